#!/usr/bin/env python3
"""Boots the virtual panel PC and checks the packaged display from outside.

    check.py --work DIR --gpu VGA|virtio-vga --mode 1280x960 --sim BIN --render BIN
             --data DIR --scenario FILE [--full | --usb]
             [--qemu PROGRAM --machine ARGS --console TTY --ports isa|pci-serial
              --keyboard DEVICE --triplet TRIPLET]

DIR holds vmlinuz, initrd.img and disk.img (tools/panelpc/image.sh). The guest boots in QEMU with
TCG; its controller port (ttyS1) is a pty that the host's simulator drives, the harness reaches
the guest through an agent on the virtio console, and reads the screen off QEMU's monitor. The
machine is a PC unless the options from tools/panelpc/arch.sh name another.
With --usb the controller line is an emulated FTDI adapter on a USB host controller instead, and
a USB tablet stands for the touch panel (peripherals.py).
Prints one line per check ("ok", "FAIL", "skip") and "panel-pc: N passed, N failed, N skipped".
"""
import argparse
import os
import re
import socket
import struct
import subprocess
import sys
import time
import traceback
import zlib

# peripherals.py imports this module by its name, also when it runs as the program: one verdict.
sys.modules.setdefault("check", sys.modules[__name__])
import peripherals as usb  # noqa: E402  (the --usb boot's checks)

PASSED = FAILED = SKIPPED = 0


def ok(what):
    global PASSED
    PASSED += 1
    print("ok   " + what, flush=True)


def bad(what, detail=""):
    global FAILED
    FAILED += 1
    print("FAIL " + what, flush=True)
    for line in detail.splitlines():
        print("     " + line, flush=True)


def skip(what):
    global SKIPPED
    SKIPPED += 1
    print("skip " + what, flush=True)


def check(what, cond, detail=""):
    if cond:
        ok(what)
    else:
        bad(what, detail)
    return cond


# --- pictures -------------------------------------------------------------------------------

def read_png_rgb(path):
    """The PNG that opdisplay-render writes: 8-bit RGB, not interlaced."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG")
    pos, idat, w = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or ctype != 2 or interlace:
                raise ValueError(path + ": only 8-bit RGB without interlace is read here")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = w * 3
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, b"".join(rows)


def read_ppm(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise ValueError(path + " is no binary PPM")
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():m.end() + w * h * 3]


def compare(screen, expected):
    """Points of the 640 x 480 picture that differ on the screen, where the display centres it
    integer-scaled, and the screen pixels around it that are not black."""
    sw, sh, s = screen
    ew, eh, e = expected
    k = min(sw // ew, sh // eh)
    if k < 1:
        return ew * eh, 0, 0
    ox, oy = (sw - ew * k) // 2, (sh - eh * k) // 2
    differ = set()
    for y in range(eh):
        erow = e[y * ew * 3:(y + 1) * ew * 3]
        grown = erow if k == 1 else b"".join(erow[x * 3:x * 3 + 3] * k for x in range(ew))
        for dy in range(k):
            base = ((oy + y * k + dy) * sw + ox) * 3
            srow = s[base:base + ew * k * 3]
            if srow == grown:
                continue
            for x in range(ew * k):
                if srow[x * 3:x * 3 + 3] != grown[x * 3:x * 3 + 3]:
                    differ.add((x // k, y))
    border = 0
    for y in range(sh):
        row = s[y * sw * 3:(y + 1) * sw * 3]
        parts = [row] if not oy <= y < oy + eh * k else [row[:ox * 3], row[(ox + ew * k) * 3:]]
        for part in parts:
            if part.count(0) != len(part):
                border += sum(1 for i in range(0, len(part), 3) if part[i:i + 3] != b"\0\0\0")
    return len(differ), border, k


# --- the guest ------------------------------------------------------------------------------

class Guest:
    def __init__(self, a):
        self.a = a
        self.work = a.work
        self.mon_path = os.path.join(self.work, "monitor.sock")
        self.agent_path = os.path.join(self.work, "agent.sock")
        self.qmp_path = os.path.join(self.work, "qmp.sock")
        self.qemu = self.sim = None
        self.qmp = None
        self.mon = self.agent = None
        self.agent_buf = b""
        self.seq = 0
        # More QEMU arguments, after the machine's own (tools/panelpc/upgrade.py: a second disk).
        self.extra = []

    def start(self):
        for p in (self.mon_path, self.agent_path, self.qmp_path):
            if os.path.exists(p):
                os.unlink(p)
        xres, yres = self.a.mode.split("x")
        cmd = [self.a.qemu] + self.a.machine.split() + [
               "-nodefaults", "-no-user-config", "-no-reboot",
               "-accel", "tcg,thread=multi", "-smp", "2", "-m", "1536",
               "-kernel", os.path.join(self.work, "vmlinuz"),
               "-initrd", os.path.join(self.work, "initrd.img"),
               "-append", "root=/dev/vda rw console=%s loglevel=4 panic=-1" % self.a.console,
               "-drive", "file=%s,format=raw,if=virtio,snapshot=on"
               % os.path.join(self.work, "disk.img"),
               "-device", "%s,xres=%s,yres=%s" % (self.a.gpu, xres, yres),
               "-display", "none", "-nic", "none",
               "-serial", "file:" + os.path.join(self.work, "console-%s.log" % self.a.name),
               "-chardev", "pty,id=ctl"]
        if self.a.ports == "pci-serial":
            # The machine's own port is the console: ttyS0 and ttyS1 are two PCI cards.
            cmd += ["-chardev", "null,id=com1", "-device", "pci-serial,chardev=com1",
                    "-device", "pci-serial,chardev=ctl"]
        else:
            cmd += ["-serial", "chardev:ctl"]
        if self.a.keyboard:
            cmd += ["-device", self.a.keyboard]
        cmd += ["-device", "virtio-serial-pci",
               "-chardev", "socket,id=agent,path=%s,server=on,wait=off" % self.agent_path,
               "-device", "virtconsole,chardev=agent",
               "-monitor", "unix:%s,server=on,wait=off" % self.mon_path] + self.extra
        if self.a.usb:
            cmd += usb.USB_DEVICES + ["-qmp", "unix:%s,server=on,wait=off" % self.qmp_path]
        # The adapter's run times the guest's serial line: its machine gets the host's CPU
        # before the builds of a busy machine (a real panel PC runs its display alone).
        self.qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                     stdout=open(os.path.join(self.work, "qemu.log"), "w"),
                                     stderr=subprocess.STDOUT,
                                     preexec_fn=(lambda: os.nice(-10)) if self.a.usb else None)
        deadline = time.time() + 30
        while not (os.path.exists(self.mon_path) and os.path.exists(self.agent_path)):
            if self.qemu.poll() is not None or time.time() > deadline:
                raise RuntimeError("QEMU did not start: " +
                                   open(os.path.join(self.work, "qemu.log")).read())
            time.sleep(0.1)
        self.mon = socket.socket(socket.AF_UNIX)
        self.mon.connect(self.mon_path)
        self.hmp_read()
        self.agent = socket.socket(socket.AF_UNIX)
        self.agent.connect(self.agent_path)
        chardev = "usbctl" if self.a.usb else "ctl"
        pty = re.search(r"%s: filename=pty:(\S+)" % chardev, self.hmp("info chardev"))
        if not pty:
            raise RuntimeError("QEMU gave no pty for the controller port")
        self.pty = pty.group(1)
        self.sim_out = os.path.join(self.work, "sim-%s.log" % self.a.name)
        self.start_sim()
        if self.a.usb:
            self.qmp = usb.Qmp(self.qmp_path)

    def start_sim(self, *args):
        """The controller simulator on the guest's controller line, with the scenario; its
        output goes on in the same log."""
        self.sim = subprocess.Popen([self.a.sim, "--device", self.pty, "--scenario",
                                     self.a.scenario] + list(args), stdin=subprocess.DEVNULL,
                                    stdout=open(self.sim_out, "a"), stderr=subprocess.STDOUT)

    def stop_sim(self):
        if self.sim and self.sim.poll() is None:
            self.sim.terminate()
            self.sim.wait(10)

    def stop(self):
        self.stop_sim()
        if self.qemu and self.qemu.poll() is None:
            try:
                self.hmp("quit")
            except OSError:
                pass
            try:
                self.qemu.wait(15)
            except subprocess.TimeoutExpired:
                self.qemu.kill()
                self.qemu.wait()

    def hmp_read(self, timeout=60):
        buf = b""
        self.mon.settimeout(timeout)
        while not buf.endswith(b"(qemu) "):
            chunk = self.mon.recv(65536)
            if not chunk:
                raise OSError("the QEMU monitor closed")
            buf += chunk
        return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", buf.decode(errors="replace"))

    def hmp(self, cmd, timeout=60):
        self.mon.sendall(cmd.encode() + b"\n")
        return self.hmp_read(timeout)

    def run(self, cmd, timeout=60):
        """Runs a shell command in the guest as root: (status, output); status None on a time-out."""
        self.seq += 1
        tag = "c%d" % self.seq
        self.agent.sendall(("\n%s %s\n" % (tag, cmd)).encode())
        out, deadline = [], time.time() + timeout
        while True:
            while b"\n" in self.agent_buf:
                line, self.agent_buf = self.agent_buf.split(b"\n", 1)
                text = line.decode(errors="replace").rstrip("\r")
                if text.startswith(tag + "| "):
                    out.append(text[len(tag) + 2:])
                elif text.startswith(tag + "= "):
                    return int(text[len(tag) + 2:]), "\n".join(out)
            left = deadline - time.time()
            if left <= 0:
                return None, "\n".join(out)
            self.agent.settimeout(left)
            try:
                chunk = self.agent.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise OSError("the guest's agent console closed")
            self.agent_buf += chunk

    def out(self, cmd, timeout=60):
        rc, text = self.run(cmd, timeout)
        return text.strip() if rc == 0 else None

    def wait_agent(self, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.qemu.poll() is not None:
                return False
            rc, _ = self.run("true", timeout=5)
            if rc == 0:
                return True
        return False

    def screen(self, name):
        path = os.path.join(self.work, name + ".ppm")
        if os.path.exists(path):
            os.unlink(path)
        self.hmp("screendump " + path)
        return read_ppm(path)

    def sim_log(self):
        try:
            return open(self.sim_out).read()
        except OSError:
            return ""


def service(g, prop):
    return g.out("systemctl show -p %s --value opdisplay" % prop) or ""


def main_pid(g):
    pid = service(g, "MainPID")
    return int(pid) if pid.isdigit() and int(pid) > 0 else 0


def journal(g):
    return g.out("journalctl -b -u opdisplay -o cat --no-pager") or ""


def wait_until(fn, timeout, step=1.0):
    deadline = time.time() + timeout
    while True:
        v = fn()
        if v or time.time() >= deadline:
            return v
        time.sleep(step)


def check_picture(g, a, what, expected, tries=6):
    """The screen against the rendering; a few tries while the display comes up."""
    for i in range(tries):
        shot = g.screen("screen-%s-%s" % (a.name, what.split()[0]))
        differ, border, k = compare(shot, expected)
        if differ == 0 and border == 0:
            ok("%s: the screen (%d x %d) shows the rendering %dx, centred: 0 of %d points differ"
               % (what, shot[0], shot[1], k, expected[0] * expected[1]))
            return True
        if i + 1 < tries:
            time.sleep(3)
    black = shot[2].count(0) == len(shot[2])
    detail = "%s of %d points differ, %s pixels around the picture are not black" % (
        differ, expected[0] * expected[1], border)
    if black:
        detail += ("\nthe screen is all black: the renderer draws nothing (a desktop OpenGL "
                   "renderer without libGL?); the display said: " +
                   " / ".join(l for l in journal(g).splitlines() if "video:" in l))
    bad("%s: the screen shows the rendering" % what, detail)
    return False


# What SDL's KMS back end loads at run time: EGL, GLES 2 and a Mesa driver that can draw
# on any KMS card (kms_swrast), all brought by the package's Depends.
KMS_STACK = ["libEGL.so.1", "libEGL_mesa.so.0", "libGLESv2.so.2", "libgbm.so.1",
             "dri/kms_swrast_dri.so"]


def guest_checks(g, a, expected):
    """Everything after the boot, in the order a machine builder would look."""
    stack = ["/usr/lib/%s/%s" % (a.triplet, f) for f in KMS_STACK]
    missing = [f for f in stack if g.run("test -e " + f)[0] != 0]
    check("the package's Depends brought the KMS stack (EGL, GLES 2, Mesa's drivers)",
          not missing, "missing in the guest: %s\nthe package must depend on libegl1, libgles2 "
          "and libgl1-mesa-dri" % " ".join(missing))
    # Up with the link, or given up on: a display that fails to start is restarted every 3 s.
    wait_until(lambda: "link up" in journal(g) or int(service(g, "NRestarts") or 0) >= 2, 120, 2)
    j = journal(g)
    active = service(g, "ActiveState")
    if not check("the service is active", active == "active",
                 "state %s, %s restarts; the display's last words:\n%s" % (
                     active, service(g, "NRestarts"),
                     "\n".join([l for l in journal(g).splitlines() if " exit " in l][-2:]))):
        j = journal(g)
        if "EGL" in j or "GL library" in j:
            bad("the KMS stack is missing from the guest: the package's Depends must bring "
                "EGL, GLES and Mesa's drivers (libegl1, libgles2, libgl1-mesa-dri)")
        return
    check("'link up' in the journal", bool(j) and "link up" in j, journal(g)[-2000:])
    video = [l for l in journal(g).splitlines() if "video:" in l]
    check("the display names its video driver and renderer: " + (video[0] if video else "-"),
          len(video) == 1 and "KMSDRM" in video[0], "\n".join(video))
    alsa = sum(1 for l in journal(g).splitlines() if l.startswith("ALSA lib "))
    if alsa:
        print("note the display's start wrote %d ALSA lines on this guest without a sound card"
              % alsa, flush=True)
    pid = main_pid(g)
    user = g.out("stat -c %%U /proc/%d" % pid)
    check("the display runs as user opdisplay", user == "opdisplay", "user %s" % user)
    if not a.full:
        check_picture(g, a, "start", expected)
        return
    starts = journal(g).count("start (pid ")
    check("no restart after the first start", service(g, "NRestarts") == "0" and starts == 1,
          "NRestarts=%s, %d starts in the journal" % (service(g, "NRestarts"), starts))
    after = service(g, "After").split()
    if "dev-dri-card0.device" in after:
        dev = g.out("systemctl show -p ActiveEnterTimestampMonotonic --value dev-dri-card0.device")
        run = service(g, "ExecMainStartTimestampMonotonic")
        check("the service started after the DRM card appeared",
              dev and run and dev.isdigit() and run.isdigit() and 0 < int(dev) <= int(run),
              "card at %s us, display at %s us" % (dev, run))
    else:
        bad("the unit is ordered after the DRM card (After=dev-dri-card0.device)")
    check_picture(g, a, "start", expected)

    # The soft key: F1 on the guest's keyboard reaches the simulator as button 0x01.
    g.hmp("sendkey f1 600")
    got = wait_until(lambda: "button 0x01" in g.sim_log(), 10, 0.5)
    check("F1 on the panel PC's keyboard reaches the controller as button 0x01", got,
          g.sim_log()[-500:])

    # Real-time priority of the tick and reader threads.
    # The unit grants it by LimitRTPRIO= or by the capability CAP_SYS_NICE.
    rt = service(g, "LimitRTPRIO")
    ambient_caps = service(g, "AmbientCapabilities")
    if rt in ("", "0") and "cap_sys_nice" not in ambient_caps.lower():
        skip("SCHED_FIFO tick and reader threads: not applicable, the unit grants neither "
             "LimitRTPRIO= nor CAP_SYS_NICE")
    else:
        right = ("LimitRTPRIO=%s" % rt) if rt not in ("", "0") else "CAP_SYS_NICE"
        # One line per thread: its name and its policy.
        fifo = g.out("for t in /proc/%d/task/*; do echo \"$(cat $t/comm) $(chrt -p ${t##*/} | "
                     "sed -n 's/.*policy: //p')\"; done" % pid) or ""
        threads = dict(l.split(" ", 1) for l in fifo.splitlines() if " " in l)
        check("the tick and reader threads run SCHED_FIFO (%s)" % right,
              threads.get("tick") == "SCHED_FIFO" and threads.get("reader-ctl") == "SCHED_FIFO",
              fifo)

    # The unit's security settings, seen from the running process.
    status = g.out("cat /proc/%d/status" % pid) or ""
    if service(g, "NoNewPrivileges") == "yes":
        check("NoNewPrivileges in force", "NoNewPrivs:\t1" in status)
    if service(g, "SystemCallFilter") not in ("", "~"):  # "~": an empty deny list, no filter
        check("SystemCallFilter in force (seccomp)", "Seccomp:\t2" in status,
              "SystemCallFilter=%s\n%s" % (service(g, "SystemCallFilter")[:200],
                                            re.findall(r"Seccomp.*", status)))
    ps = service(g, "ProtectSystem")
    if ps in ("yes", "full", "strict"):
        rc, _ = g.run("nsenter -t %d -m -- touch /usr/.panelpc" % pid)
        check("ProtectSystem=%s in force: /usr is read-only for the display" % ps, rc != 0)
    if ps == "strict" or ps == "full":
        rc, _ = g.run("nsenter -t %d -m -- touch /etc/.panelpc" % pid)
        check("ProtectSystem=%s in force: /etc is read-only for the display" % ps, rc != 0)
    if service(g, "ProtectHome") in ("yes", "read-only", "tmpfs"):
        g.run("touch /root/.panelpc-mark")
        rc, _ = g.run("nsenter -t %d -m -- test -e /root/.panelpc-mark" % pid)
        check("ProtectHome in force: /root is out of the display's reach", rc != 0)
    if service(g, "PrivateTmp") == "yes":
        mine = g.out("stat -c %i /tmp")
        theirs = g.out("nsenter -t %d -m -- stat -c %%i /tmp" % pid)
        check("PrivateTmp in force: the display has a /tmp of its own",
              mine and theirs and mine != theirs, "%s %s" % (mine, theirs))
    capeff = re.search(r"CapEff:\t([0-9a-f]+)", status)
    ambient = service(g, "AmbientCapabilities")
    if capeff and not ambient:
        check("the display holds no capability", int(capeff.group(1), 16) == 0, capeff.group(0))
    elif capeff:
        # Only what the unit grants: CAP_SYS_NICE is bit 23.
        allowed = (1 << 23) if "cap_sys_nice" in ambient.lower() else 0
        check("the display holds no capability but %s" % ambient,
              int(capeff.group(1), 16) & ~allowed == 0, capeff.group(0))

    # A bad setting: the display ends with status 2 and is not started again (the unit's
    # RestartPreventExitStatus=2), and the panel's console says why: the text of tty1 is
    # /dev/vcs1 (rows without line ends). Then the settings as they were, and the picture back.
    restarts = service(g, "NRestarts")
    g.run("cp -p /etc/default/opdisplay /etc/default/opdisplay.panelpc && "
          "echo OPDISPLAY_TOUCH=perhaps >>/etc/default/opdisplay && systemctl restart opdisplay")
    ended = wait_until(lambda: service(g, "ActiveState") != "active", 60)
    time.sleep(8)  # well past RestartSec=3
    shown = " ".join((g.out("cat /dev/vcs1") or "").split())
    status, state = service(g, "ExecMainStatus"), service(g, "ActiveState")
    check("a bad setting: exit status 2, not started again, the reason on the panel's console",
          ended and status == "2" and state != "active" and service(g, "NRestarts") == restarts
          and "opdisplay did not start:" in shown
          and "OPDISPLAY_TOUCH=perhaps needs yes or no" in shown,
          "status %s, %s, NRestarts %s (before %s); console: %s" % (
              status, state, service(g, "NRestarts"), restarts, shown[:400]))
    links = journal(g).count("link up")
    g.run("mv /etc/default/opdisplay.panelpc /etc/default/opdisplay && "
          "systemctl restart opdisplay")
    if check("the setting corrected: the display starts again",
             wait_until(lambda: journal(g).count("link up") > links, 90, 2), journal(g)[-1500:]):
        check_picture(g, a, "after-bad-setting", expected)

    # A crash: systemd starts the display again and the picture comes back.
    pid = main_pid(g)
    links = journal(g).count("link up")
    g.run("kill -9 %d" % pid)
    new = wait_until(lambda: (lambda p: p if p and p != pid and
                              service(g, "ActiveState") == "active" else 0)(main_pid(g)), 60)
    if check("kill -9 of the display: systemd starts it again", new,
             journal(g)[-1500:]):
        wait_until(lambda: journal(g).count("link up") > links, 60, 2)
        check_picture(g, a, "after-kill (kill -9)", expected)

    # A hung main loop: the watchdog restarts it.
    wd = service(g, "WatchdogUSec")
    if wd in ("", "0", "infinity"):
        skip("the watchdog restarts a hung display: not applicable, the unit has no WatchdogSec=")
        return
    pid = main_pid(g)
    links = journal(g).count("link up")
    g.run("kill -STOP %d" % pid)
    new = wait_until(lambda: (lambda p: p if p and p != pid and
                              service(g, "ActiveState") == "active" else 0)(main_pid(g)), 180, 2)
    fired = "Watchdog timeout" in journal(g)
    check("a stopped main loop: the watchdog (WatchdogSec=%s) has systemd start it again" % wd,
          new and fired, "new main process %s, watchdog timeout in the journal: %s\n%s" % (
              new, fired, "\n".join(journal(g).splitlines()[-12:])))
    if new:
        wait_until(lambda: journal(g).count("link up") > links, 60, 2)
        check_picture(g, a, "after-watchdog", expected)


def boot_and_check(g, a, name, checks):
    """Boots the guest, runs checks() once its agent answers, and stops the guest whatever
    happens; the display's journal follows a failed check."""
    t0 = time.time()
    try:
        g.start()
        if not check("the guest boots to its agent (%s)" % a.mode, g.wait_agent(a.boot_timeout),
                     "console: " + os.path.join(a.work, "console-%s.log" % a.name)):
            return
        print("%s: guest up after %.0f s" % (name, time.time() - t0), flush=True)
        checks()
        if FAILED:
            print("--- the display's journal in the guest", flush=True)
            print("\n".join(journal(g).splitlines()[-30:]), flush=True)
    except (OSError, RuntimeError, ValueError) as e:
        # Where it broke off, and whether QEMU itself had ended (a crash shows as a signal).
        where = traceback.extract_tb(e.__traceback__)[-3:]
        ended = g.qemu.poll() if g.qemu else None
        bad("the guest run", "%s\n     at %s%s" % (
            e, " <- ".join("%s:%d %s" % (os.path.basename(f.filename), f.lineno, f.name)
                           for f in reversed(where)),
            "" if ended is None else "\n     QEMU had ended with status %d" % ended))
    finally:
        g.stop()


def machine_arguments(p):
    """The options of the machine (tools/panelpc/arch.sh) on parser p; the defaults are the PC's
    boot with every check (tools/panelpc/upgrade.py takes them as they are)."""
    p.add_argument("--gpu", default="VGA")
    p.add_argument("--mode", default="1280x960")
    p.add_argument("--usb", action="store_true")
    p.add_argument("--boot-timeout", type=float, default=300)
    p.add_argument("--qemu", default="qemu-system-x86_64")
    p.add_argument("--machine", default="-cpu max")
    p.add_argument("--console", default="ttyS0")
    p.add_argument("--ports", choices=("isa", "pci-serial"), default="isa")
    p.add_argument("--keyboard", default="")
    p.add_argument("--triplet", default="x86_64-linux-gnu")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--sim", required=True)
    p.add_argument("--render", required=True)
    p.add_argument("--data", required=True)
    p.add_argument("--scenario", required=True)
    p.add_argument("--full", action="store_true")
    machine_arguments(p)
    a = p.parse_args()
    a.name = a.mode + ("-usb" if a.usb else "")

    png = os.path.join(a.work, "expected.png")
    subprocess.run([a.render, "--data-dir", a.data, "--scale", "2", a.scenario, "-o", png],
                   check=True)
    expected = read_png_rgb(png)
    g = Guest(a)
    t0 = time.time()
    print("panel-pc: booting the guest (%s, %s, %s%s, TCG)" % (
        a.qemu, a.gpu, a.mode, ", the controller on a USB adapter, a USB tablet" if a.usb else ""),
        flush=True)
    boot_and_check(g, a, "panel-pc",
                   lambda: usb.usb_checks(g, a, expected) if a.usb else guest_checks(g, a, expected))
    print("panel-pc: %s case done after %.0f s" % (a.name, time.time() - t0), flush=True)
    print("panel-pc: %d passed, %d failed, %d skipped" % (PASSED, FAILED, SKIPPED), flush=True)
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
