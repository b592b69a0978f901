#!/usr/bin/env python3
"""Upgrades of the display on the virtual panel PC, from a signed apt repository on a second disk.

    upgrade.py --work DIR --repo-disk IMG --prev VERSION --new VERSION --deb NEW.deb
               [--scenario NAME]

DIR holds vmlinuz, initrd.img and disk.img with the previous version installed (upgrade.sh made
them), IMG the repositories: opdisplay/ (both versions, signed by the test key, with the client's
keyring and .sources in opdisplay/client/) and other/ (the same, signed by another key). The
guest boots as check.py boots it (VGA, 1280 x 960), with IMG as its second disk, and goes
through, checking each step from outside:

1. the previous version runs; a setting is changed in /etc/default/opdisplay;
2. a repository signed by another key is refused by apt;
3. apt-get upgrade to the new version; 4. back with apt-get install opdisplay=PREV;
5. unattended-upgrades to the new version (the repository's origin allowed);
6. a power cut (the guest reset) while dpkg unpacks the new version, the next boot, and what
   brings the display back.

After each upgrade or rollback: the setting kept, no conffile prompt, the service started once
more and by the version installed (its start line, the --version line, in the journal), the
picture back. Prints one line per check and "panel-pc-upgrade: N passed, N failed, N skipped".
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check as base  # noqa: E402  (the guest, the pictures and the counts of check.py)
from check import check, journal, service, wait_until  # noqa: E402

SETTING = "OPDISPLAY_LOG=/var/log/opdisplay/display.log"
REPO = "/srv/opdisplay-repo"
# apt without a terminal, as a remote update runs it: a conffile question would end dpkg with an
# error here instead of waiting (no --force-conf* option helps it along).
APT = "DEBIAN_FRONTEND=noninteractive apt-get -q -y"


def starts(g):
    """The display's start lines of this boot, in order."""
    return [l for l in journal(g).splitlines() if "start (pid " in l]


def running_version(line):
    """The version a start line names: 'start (pid N) of opdisplay VERSION (commit ...): ...'."""
    tail = line.split(") of opdisplay ", 1)
    return tail[1].split(" ", 1)[0] if len(tail) == 2 else ""


def installed(g):
    """'VERSION STATUS' of the package as dpkg has it, e.g. '0.1.0 ii' (installed)."""
    return " ".join((g.out("dpkg-query -W -f '${Version} ${db:Status-Abbrev}' opdisplay")
                     or "").split())


class Upgrade:
    def __init__(self, g, a, expected):
        self.g, self.a, self.expected = g, a, expected
        self.settings_sum = ""

    def step(self, what, cmd, version, timeout=900):
        """cmd (an upgrade or a rollback) to version, then every check of a changed version."""
        g = self.g
        before = len(starts(g))
        links = journal(g).count("link up")
        restarts = service(g, "NRestarts")
        t0 = time.time()
        rc, out = g.run("{ %s; } </dev/null 2>&1" % cmd, timeout)
        took = time.time() - t0
        if not check("%s: %s ends well (%.0f s)" % (what, cmd.split(" opdisplay")[0][:60], took),
                     rc == 0, "status %s\n%s" % (rc, out[-3000:])):
            return False
        self.after(what, version, before, links, restarts, out)
        return True

    def after(self, what, version, before, links, restarts, out=None, once=True):
        g = self.g
        check("%s: opdisplay %s is installed" % (what, version),
              installed(g) == "%s ii" % version, installed(g))
        if out is not None:
            asked = [l for l in out.splitlines() if "Configuration file" in l or "conffile" in l]
            check("%s: no question about a configuration file" % what, not asked,
                  "\n".join(asked))
        now = g.out("sha256sum /etc/default/opdisplay") or ""
        left = g.out("ls /etc/default/ | grep -E 'opdisplay\\.(dpkg|ucf)' || true") or ""
        check("%s: /etc/default/opdisplay kept as it was changed (%s)" % (what, SETTING),
              now == self.settings_sum and not left,
              "sha256 %s, was %s; beside it: %s\n%s" % (
                  now, self.settings_sum, left, g.out("cat /etc/default/opdisplay")))
        deadline = time.time() + 180
        while time.time() < deadline:
            new = starts(g)[before:]
            if (new and service(g, "ActiveState") == "active"
                    and journal(g).count("link up") > links):
                break
            time.sleep(2)
        new = starts(g)[before:]
        check("%s: the service started %s, by opdisplay %s, its --version in the journal"
              % (what, "once more" if once else "again", version),
              (len(new) == 1 or (new and not once)) and running_version(new[-1]) == version
              and service(g, "NRestarts") == restarts,
              "start lines since: %s\nNRestarts %s, was %s" % (
                  "\n".join(new) or "none", service(g, "NRestarts"), restarts))
        check("%s: the changed setting is in force (log file /var/log/opdisplay/display.log)"
              % what, bool(new) and "log file /var/log/opdisplay/display.log" in new[-1],
              "\n".join(new))
        rc, shown = g.run("runuser -u opdisplay -- opdisplay --version")
        check("%s: opdisplay --version says %s" % (what, version),
              rc == 0 and shown.startswith("opdisplay %s (" % version), shown)
        base.check_picture(g, self.a, "%s: the picture is back" % what, self.expected)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--repo-disk", required=True)
    p.add_argument("--prev", required=True)
    p.add_argument("--new", required=True)
    p.add_argument("--deb", required=True, help="the new version: its simulator and renderer")
    p.add_argument("--scenario", default="ScrB1-positions.txt")
    base.machine_arguments(p)
    a = p.parse_args()
    a.name = "upgrade"
    a.full = True
    # The simulator, the renderer and the data of the package itself, run on the host.
    pkg = os.path.join(a.work, "pkg")
    subprocess.run(["rm", "-rf", pkg], check=True)
    subprocess.run(["dpkg-deb", "-x", a.deb, pkg], check=True)
    a.sim, a.render = pkg + "/usr/bin/opdisplay-sim", pkg + "/usr/bin/opdisplay-render"
    a.data = pkg + "/usr/share/opdisplay"
    a.scenario = os.path.join(a.data, "scenarios", a.scenario)

    png = os.path.join(a.work, "expected.png")
    subprocess.run([a.render, "--data-dir", a.data, "--scale", "2", a.scenario, "-o", png],
                   check=True)
    expected = base.read_png_rgb(png)
    g = base.Guest(a)
    # The repositories as a second disk, read-only; a reset starts the machine again (the
    # power cut) instead of ending QEMU.
    g.extra = ["-drive", "file=%s,format=raw,if=virtio,readonly=on" % a.repo_disk,
               "-action", "reboot=reset"]
    t0 = time.time()
    print("panel-pc-upgrade: booting the guest with opdisplay %s (VGA, %s, TCG)"
          % (a.prev, a.mode), flush=True)
    base.boot_and_check(g, a, "panel-pc-upgrade", lambda: steps(g, a, expected))
    print("panel-pc-upgrade: done after %.0f s" % (time.time() - t0), flush=True)
    print("panel-pc-upgrade: %d passed, %d failed, %d skipped"
          % (base.PASSED, base.FAILED, base.SKIPPED), flush=True)
    return 1 if base.FAILED else 0


def steps(g, a, expected):
    u = Upgrade(g, a, expected)
    t = time.time()

    def lap(what):
        nonlocal t
        print("panel-pc-upgrade: %s took %.0f s" % (what, time.time() - t), flush=True)
        t = time.time()

    # 1. The previous version runs, as the package installed it; a setting changed.
    wait_until(lambda: "link up" in journal(g), 120, 2)
    first = starts(g)
    if not check("opdisplay %s is installed and runs" % a.prev,
                 installed(g) == "%s ii" % a.prev and service(g, "ActiveState") == "active"
                 and len(first) == 1 and running_version(first[0]) == a.prev,
                 "%s; %s\n%s" % (installed(g), service(g, "ActiveState"), "\n".join(first))):
        return
    before = len(starts(g))
    links = journal(g).count("link up")
    rc, out = g.run("echo '%s' >>/etc/default/opdisplay && systemctl restart opdisplay" % SETTING)
    check("a setting changed in /etc/default/opdisplay and the display restarted", rc == 0, out)
    u.settings_sum = g.out("sha256sum /etc/default/opdisplay") or ""
    wait_until(lambda: len(starts(g)) > before and journal(g).count("link up") > links, 120, 2)
    check("the display writes the log file the setting names",
          g.run("test -s /var/log/opdisplay/display.log")[0] == 0,
          "\n".join(starts(g)[before:]))

    # The panel PC's only source: the machine builder's repository (no network, no Debian mirror).
    rc, out = g.run(
        "mkdir -p %s && mount -o ro /dev/vdb %s && "
        "echo '/dev/vdb %s ext4 ro,nofail 0 0' >>/etc/fstab && "
        "mv /etc/apt/sources.list /etc/apt/sources.list.offline && "
        "install -d -m 0755 /etc/apt/keyrings && "
        "install -m 0644 %s/opdisplay/client/opdisplay-archive-keyring.gpg /etc/apt/keyrings/"
        % (REPO, REPO, REPO, REPO))
    if not check("the repository's disk mounted, the machine builder's keyring in "
                 "/etc/apt/keyrings", rc == 0, out):
        return
    lap("the previous version and the setting")

    # 2. A repository that says it is the machine builder's, signed by another key.
    g.run("cp %s/other/client/opdisplay.sources /etc/apt/sources.list.d/other.sources" % REPO)
    rc, out = g.run("apt-get update </dev/null 2>&1", 300)
    check("a repository signed by another key: apt-get update refuses it",
          rc != 0 and ("NO_PUBKEY" in out or "not signed" in out), "status %s\n%s" % (rc, out))
    rc, out = g.run("%s install opdisplay=%s </dev/null 2>&1" % (APT, a.new), 300)
    check("... and apt installs nothing from it", rc != 0 and installed(g) == "%s ii" % a.prev,
          "status %s, installed %s\n%s" % (rc, installed(g), out[-1500:]))
    g.run("rm -f /etc/apt/sources.list.d/other.sources")
    lap("the repository signed by another key")

    # 3. The upgrade with apt-get.
    rc, out = g.run("cp %s/opdisplay/client/opdisplay.sources /etc/apt/sources.list.d/ && "
                    "apt-get update </dev/null 2>&1" % REPO, 300)
    check("the repository signed by the machine builder's key: apt-get update takes it",
          rc == 0 and "\nW:" not in "\n" + out and "\nE:" not in "\n" + out, out)
    policy = g.out("apt-cache policy opdisplay") or ""
    check("apt offers %s from it, %s installed" % (a.new, a.prev),
          ("Candidate: %s" % a.new) in policy and ("Installed: %s" % a.prev) in policy, policy)
    if u.step("apt-get upgrade", APT + " upgrade", a.new):
        lap("apt-get upgrade")

    # 4. Back to the previous version.
    if u.step("back to %s" % a.prev, "%s --allow-downgrades install opdisplay=%s"
              % (APT, a.prev), a.prev):
        lap("the rollback")

    # 5. unattended-upgrades, with the repository's origin allowed.
    g.run("printf '%s\\n' 'Unattended-Upgrade::Origins-Pattern { \"origin=opdisplay,"
          "codename=bookworm\"; };' >/etc/apt/apt.conf.d/51opdisplay-upgrades && sync")
    if u.step("unattended-upgrades", "apt-get update -q && unattended-upgrade -v", a.new):
        lap("unattended-upgrades")

    # 6. A power cut while dpkg unpacks the new version, and the two ways back.
    for repair in REPAIRS:
        power_cut(g, a, u, repair)
        lap("the power cut and %s" % repair[0])


# The two ways back after a power cut: the next run of unattended-upgrades by itself, or by hand.
REPAIRS = [("unattended-upgrades at its next run",
            "{ apt-get update -q && unattended-upgrade -v; } </dev/null 2>&1"),
           ("by hand: apt-get -f install, apt-get upgrade",
            "%s -f install </dev/null 2>&1 && %s upgrade </dev/null 2>&1" % (APT, APT))]


def power_cut(g, a, u, repair):
    what, cmd = repair
    tag = "power cut, then %s" % what
    rc, out = g.run("%s --allow-downgrades install opdisplay=%s </dev/null 2>&1" % (APT, a.prev),
                    900)
    if not check("%s: back to %s first" % (tag, a.prev), rc == 0, out[-2000:]):
        return
    wait_until(lambda: service(g, "ActiveState") == "active", 120, 2)
    # The upgrade in the background; as soon as dpkg writes the new display (its .dpkg-new file,
    # before it renames anything), dpkg is held where it is and the machine is reset.
    # The watch is a loop of the shell's own (no process started per look), bounded in time.
    g.run("setsid sh -c '%s upgrade' </dev/null >/root/cut.log 2>&1 &" % APT)
    rc, out = g.run("end=$((SECONDS + 120)); until [ -e /usr/bin/opdisplay.dpkg-new ]; do "
                    "[ $SECONDS -lt $end ] || exit 1; done; held=0; for p in /proc/[0-9]*; do "
                    "read -r c <$p/comm 2>/dev/null; [ \"$c\" = dpkg ] && kill -STOP ${p#/proc/} "
                    "&& held=$((held + 1)); done; [ $held -gt 0 ] || exit 1; "
                    "echo \"dpkg held with $(ls -d /usr/bin/*.dpkg-new /usr/share/opdisplay/*.dpkg-new "
                    "/usr/share/opdisplay/*/*.dpkg-new 2>/dev/null | wc -l) new files written\"", 180)
    if not check("%s: the machine reset while dpkg unpacks (%s)" % (tag, out.strip()), rc == 0,
                 (g.out("cat /root/cut.log") or "")[-2000:]):
        return
    t0 = time.time()
    g.hmp("system_reset")
    # The next boot: the agent answers again once the guest is up.
    time.sleep(5)
    if not check("%s: the guest boots again" % tag, g.wait_agent(300)):
        return
    print("panel-pc-upgrade: up again %.0f s after the cut" % (time.time() - t0), flush=True)
    state = installed(g)
    audit = g.out("dpkg --audit") or ""
    print("note dpkg after the cut: opdisplay %s; dpkg --audit: %s"
          % (state, " / ".join(l for l in audit.splitlines() if l.strip())[:300]), flush=True)
    came = wait_until(lambda: "link up" in journal(g) and service(g, "ActiveState") == "active",
                      120, 2)
    first = starts(g)
    version = running_version(first[-1]) if first else "none"
    check("%s: the display comes back by itself at boot (opdisplay %s)" % (tag, version),
          came and version in (a.prev, a.new),
          "%s\n%s" % (service(g, "ActiveState"), "\n".join(journal(g).splitlines()[-15:])))
    base.check_picture(g, a, "%s: the picture at boot" % tag, u.expected)

    # What repairs it: dpkg --configure -a (which leaves a package cut while unpacking as it
    # is), then the repair.
    before = len(starts(g))
    links = journal(g).count("link up")
    restarts = service(g, "NRestarts")
    rc, out = g.run("dpkg --configure -a </dev/null 2>&1", 600)
    check("%s: dpkg --configure -a ends well" % tag, rc == 0, out[-2000:])
    print("note after dpkg --configure -a: opdisplay %s" % installed(g), flush=True)
    rc, out2 = g.run(cmd, 900)
    check("%s: ends well" % tag, rc == 0, out2[-2000:])
    u.after(tag, a.new, before, links, restarts, out + out2, once=False)
    rest = g.out("dpkg --audit") or ""
    check("%s: dpkg has nothing left half done (dpkg --audit)" % tag, not rest.strip(), rest)


if __name__ == "__main__":
    sys.exit(main())
