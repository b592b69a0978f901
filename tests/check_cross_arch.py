#!/usr/bin/env python3
"""The same pictures and traces on two architectures.

    tests/check_cross_arch.py HOST_BUILD OTHER_BUILD [--jobs N]

Every scenario of data/scenarios (tours aside), as it is and with every value at the most
negative and the largest its field holds (--extreme min, --extreme max), is drawn by the
renderer of each build: the palette indices (--raw), the trace of every call (--trace=all) and
the exit status must be the same byte for byte. So must the files the builds generated: the font
tables, the texts and the logo. A build directory has bin/opdisplay-render, data/ and
generated/; the other build's renderer runs here through binfmt_misc (qemu-user, with
QEMU_LD_PREFIX naming its sysroot). Plain char, alignment or byte order that a screen depends on
shows here as a difference. Prints each difference and "cross-arch: N passed, N failed"; exit
status 1 on any difference.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VARIANTS = ([], ["--extreme", "min"], ["--extreme", "max"])
GENERATED = ["generated/fontdata.cpp", "data/TEXTS/INDEX.BIN", "data/TEXTS/TEXT.BIN",
             "data/LOGO/LOGO.BIN"]
WIDTH = 320


def render(build, scenario, variant, tmp):
    """(exit status, trace, picture) of one scenario drawn by one build's renderer."""
    raw = os.path.join(tmp, "picture.raw")
    p = subprocess.run([os.path.join(build, "bin", "opdisplay-render"), "--data-dir",
                        os.path.join(build, "data"), "--raw", raw, "--trace=all"] + variant +
                       [scenario], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    picture = b""
    if os.path.exists(raw):
        with open(raw, "rb") as f:
            picture = f.read()
    return p.returncode, p.stdout.decode(errors="replace"), picture


def first_difference(a, b):
    """Where two renderings part: the status, the first trace line, or the first point."""
    if a[0] != b[0]:
        return "exit status %d and %d" % (a[0], b[0])
    la, lb = a[1].splitlines(), b[1].splitlines()
    for n, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            return "trace line %d: %r and %r" % (n, x, y)
    if len(la) != len(lb):
        return "trace of %d and %d lines" % (len(la), len(lb))
    if len(a[2]) != len(b[2]):
        return "picture of %d and %d bytes" % (len(a[2]), len(b[2]))
    for i, (x, y) in enumerate(zip(a[2], b[2])):
        if x != y:
            return "picture at x=%d y=%d: colour %d and %d (and %d points in all)" % (
                i % WIDTH, i // WIDTH, x, y, sum(1 for p, q in zip(a[2], b[2]) if p != q))
    return None


def one_case(host, other, scenario, variant):
    with tempfile.TemporaryDirectory() as tmp:
        a = render(host, scenario, variant, tmp)
        b = render(other, scenario, variant, tmp)
    if not a[2]:
        return "%s gave no picture: %s" % (os.path.join(host, "bin", "opdisplay-render"),
                                            a[1].strip()[-300:])
    return first_difference(a, b)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("host")
    p.add_argument("other")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args()
    passed = failed = 0

    for f in GENERATED:
        paths = [os.path.join(b, f) for b in (a.host, a.other)]
        try:
            same = open(paths[0], "rb").read() == open(paths[1], "rb").read()
        except OSError as e:
            same = False
            print("FAIL %s: %s" % (f, e))
        if same:
            passed += 1
        else:
            failed += 1
            print("FAIL %s differs between %s and %s" % (f, a.host, a.other))

    scenarios = sorted(os.path.join(ROOT, "data", "scenarios", n)
                       for n in os.listdir(os.path.join(ROOT, "data", "scenarios"))
                       if n.endswith(".txt") and not n.startswith("tour-"))
    cases = [(s, v) for s in scenarios for v in VARIANTS]
    with concurrent.futures.ThreadPoolExecutor(max(1, a.jobs)) as pool:
        found = pool.map(lambda c: one_case(a.host, a.other, *c), cases)
        for (scenario, variant), diff in zip(cases, found):
            if diff is None:
                passed += 1
                continue
            failed += 1
            print("FAIL %s %s: %s" % (os.path.basename(scenario), " ".join(variant) or "plain",
                                      diff), flush=True)
    print("cross-arch: %d scenarios x %d variants and %d generated files compared"
          % (len(scenarios), len(VARIANTS), len(GENERATED)))
    print("cross-arch: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
