#!/usr/bin/env python3
"""Compares two Debian packages byte for byte and, where they differ, says where and why.

    tests/compare_debs.py A.deb B.deb

Exit status 0 when the two files are the same, 1 when they differ (one line a difference, at
most a few per member), 2 when one cannot be read. The reasons go down as far as they can:
the ar members (name, order, time, owner, mode, size), the compressed archives inside (their
compression headers), the members of the control and data archives (order, type, mode, owner,
time, link target, size, contents) and, for a file whose contents differ, what differs in it:
the strings only one of two programs holds (a build path, a date), the first lines that
differ in a text, or the first byte that differs.
"""
import gzip
import hashlib
import io
import lzma
import os
import re
import sys
import tarfile
import time

MAX_PER_MEMBER = 6  # files only in one package, named
MAX_LINES = 24  # differences named of one archive


def ar_members(data, name):
    """The members of an ar archive: (name, mtime, uid, gid, mode, bytes) in their order."""
    if data[:8] != b"!<arch>\n":
        raise ValueError("%s is no ar archive (no Debian package)" % name)
    pos, out = 8, []
    while pos < len(data):
        head = data[pos:pos + 60]
        if len(head) < 60 or head[58:60] != b"`\n":
            raise ValueError("%s: a damaged ar header at byte %d" % (name, pos))
        size = int(head[48:58].decode().strip())
        out.append((head[0:16].decode().strip().rstrip("/"), head[16:28].decode().strip(),
                    head[28:34].decode().strip(), head[34:40].decode().strip(),
                    head[40:48].decode().strip(), data[pos + 60:pos + 60 + size]))
        pos += 60 + size + (size & 1)
    return out


def unpack(member, blob):
    """The tar inside a control.tar.* or data.tar.* member, and notes on its compression."""
    notes = []
    if member.endswith(".gz"):
        if blob[:2] == b"\x1f\x8b":
            mtime = int.from_bytes(blob[4:8], "little")
            flags = blob[3]
            if mtime:
                notes.append("gzip header time " + stamp(mtime))
            if flags & 8:
                notes.append("gzip header holds a file name")
        return gzip.decompress(blob), notes
    if member.endswith(".xz"):
        return lzma.decompress(blob), notes
    if member.endswith(".zst"):
        import subprocess
        return subprocess.run(["zstd", "-dc"], input=blob, capture_output=True,
                              check=True).stdout, notes
    return blob, notes


def tar_members(raw):
    with tarfile.open(fileobj=io.BytesIO(raw), mode="r:") as t:
        out = []
        for m in t.getmembers():
            body = t.extractfile(m).read() if m.isfile() else b""
            out.append((m, body))
        return out


def strings(blob, least=6):
    return set(s.decode() for s in re.findall(rb"[\x20-\x7e]{%d,}" % least, blob))


def content_reasons(path, a, b):
    """Why two contents of one file differ, as short lines."""
    if a[:4] == b"\x7fELF" and b[:4] == b"\x7fELF":
        only_a = sorted(strings(a) - strings(b), key=len, reverse=True)
        only_b = sorted(strings(b) - strings(a), key=len, reverse=True)
        why = ["%s: the programs differ (%d and %d bytes)" % (path, len(a), len(b))]
        if only_a or only_b:
            why.append("%s: strings only in the first: %s" % (path, ", ".join(
                repr(s) for s in only_a[:3]) or "none"))
            why.append("%s: strings only in the second: %s" % (path, ", ".join(
                repr(s) for s in only_b[:3]) or "none"))
        else:
            why.append("%s: the same strings; the code or a number differs, first at byte %d"
                       % (path, first_difference(a, b)))
        return why
    try:
        ta, tb = a.decode("utf-8").splitlines(), b.decode("utf-8").splitlines()
    except UnicodeDecodeError:
        return ["%s: contents differ (%d and %d bytes), first at byte %d"
                % (path, len(a), len(b), first_difference(a, b))]
    for n, (la, lb) in enumerate(zip(ta, tb), 1):
        if la != lb:
            return ["%s: line %d differs: %r against %r" % (path, n, la[:160], lb[:160])]
    return ["%s: %d lines against %d" % (path, len(ta), len(tb))]


def stamp(t):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t))


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare_tars(member, ta, tb):
    why = []
    names_a = [m.name for m, _ in ta]
    names_b = [m.name for m, _ in tb]
    if set(names_a) != set(names_b):
        for n in sorted(set(names_a) - set(names_b))[:MAX_PER_MEMBER]:
            why.append("%s: %s only in the first" % (member, n))
        for n in sorted(set(names_b) - set(names_a))[:MAX_PER_MEMBER]:
            why.append("%s: %s only in the second" % (member, n))
    elif names_a != names_b:
        i = next(i for i, (x, y) in enumerate(zip(names_a, names_b)) if x != y)
        why.append("%s: the members are in another order, from member %d on (%s against %s)"
                   % (member, i + 1, names_a[i], names_b[i]))
    by_b = {m.name: (m, body) for m, body in tb}
    for m, body in ta:
        if m.name not in by_b:
            continue
        n, nbody = by_b[m.name]
        path = "%s: %s" % (member, m.name)
        for what, x, y in (("type", m.type, n.type), ("mode", oct(m.mode), oct(n.mode)),
                           ("owner", "%s/%s %d/%d" % (m.uname, m.gname, m.uid, m.gid),
                            "%s/%s %d/%d" % (n.uname, n.gname, n.uid, n.gid)),
                           ("time", stamp(m.mtime), stamp(n.mtime)),
                           ("link", m.linkname, n.linkname)):
            if x != y:
                why.append("%s: %s %s against %s" % (path, what, x, y))
        if body != nbody:
            why += content_reasons(path, body, nbody)
    return why


def compare(a_path, b_path):
    a, b = open(a_path, "rb").read(), open(b_path, "rb").read()
    if a == b:
        return []
    why = []
    ma, mb = ar_members(a, a_path), ar_members(b, b_path)
    if [m[0] for m in ma] != [m[0] for m in mb]:
        why.append("the packages' members differ: %s against %s"
                   % (" ".join(m[0] for m in ma), " ".join(m[0] for m in mb)))
    for x in ma:
        y = next((m for m in mb if m[0] == x[0]), None)
        if y is None:
            continue
        for what, i in (("time", 1), ("owner", 2), ("group", 3), ("mode", 4)):
            if x[i] != y[i]:
                shown = (stamp(int(x[i])), stamp(int(y[i]))) if what == "time" else (x[i], y[i])
                why.append("%s: ar %s %s against %s" % ((x[0], what) + shown))
        if x[5] == y[5]:
            continue
        if not (x[0].startswith("control.tar") or x[0].startswith("data.tar")):
            why += content_reasons(x[0], x[5], y[5])
            continue
        ra, na = unpack(x[0], x[5])
        rb, nb = unpack(x[0], y[5])
        if na != nb:
            why.append("%s: compression: %s against %s"
                       % (x[0], ", ".join(na) or "no time or name", ", ".join(nb) or
                          "no time or name"))
        inner = compare_tars(x[0], tar_members(ra), tar_members(rb))
        if not inner and ra != rb:
            inner = ["%s: the archives differ in their headers only, first at byte %d"
                     % (x[0], first_difference(ra, rb))]
        if not inner and not na and not nb:
            inner = ["%s: the same archive, compressed differently" % x[0]]
        why += inner[:MAX_LINES]
        if len(inner) > MAX_LINES:
            why.append("%s: and %d more differences" % (x[0], len(inner) - MAX_LINES))
    return why or ["the files differ (%d and %d bytes), first at byte %d"
                   % (len(a), len(b), first_difference(a, b))]


def main():
    if len(sys.argv) != 3:
        print("usage: compare_debs.py A.deb B.deb", file=sys.stderr)
        return 2
    try:
        why = compare(sys.argv[1], sys.argv[2])
    except (OSError, ValueError, tarfile.TarError, lzma.LZMAError) as e:
        print("compare_debs: %s" % e, file=sys.stderr)
        return 2
    if not why:
        print("the same: %s (sha256 %s)" % (os.path.basename(sys.argv[1]), hashlib.sha256(
            open(sys.argv[1], "rb").read()).hexdigest()[:16]))
        return 0
    for line in why:
        print(line)
    return 1


if __name__ == "__main__":
    sys.exit(main())
