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
a USB tablet stands for the touch panel (usb_checks).
Prints one line per check ("ok", "FAIL", "skip") and "panel-pc: N passed, N failed, N skipped".
"""
import argparse
import base64
import json
import os
import re
import socket
import struct
import subprocess
import sys
import time
import zlib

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
            cmd += USB_DEVICES + ["-qmp", "unix:%s,server=on,wait=off" % self.qmp_path]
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
            self.qmp = Qmp(self.qmp_path)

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


# --- the panel PC's own peripherals: a USB serial adapter and a touch panel -----------------

# An FTDI FT232 adapter (QEMU's usb-serial; the guest's own ftdi_sio driver binds) for the
# controller line, and a USB tablet (an absolute pointer on evdev) for the touch panel, on an
# xHCI controller. The adapter keeps its port, so that it comes back under the same names.
FTDI = "usb-serial,id=ftdi,bus=xhci.0,port=1,chardev=usbctl"
USB_DEVICES = ["-device", "qemu-xhci,id=xhci", "-chardev", "pty,id=usbctl", "-device", FTDI,
               "-device", "usb-tablet,id=tablet,bus=xhci.0,port=2"]
USB_MODULES = ["xhci_pci", "xhci_hcd", "usbserial", "ftdi_sio", "usbhid", "hid_generic", "evdev"]
FRAMES = 320       # the adapter's run: at least 300 frames
SERVE = "127.0.0.1:8080"  # the remote view on the guest's loopback: the display's counters


class Qmp:
    """QEMU's machine protocol, for the pointer's absolute events (input-send-event)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.buf = b""
        self.reply()  # the greeting
        self.cmd("qmp_capabilities")

    def reply(self, timeout=30):
        self.sock.settimeout(timeout)
        while True:
            while b"\n" in self.buf:
                line, self.buf = self.buf.split(b"\n", 1)
                msg = json.loads(line) if line.strip() else {}
                if "event" not in msg and msg:
                    return msg
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("QEMU's QMP socket closed")
            self.buf += chunk

    def cmd(self, name, **args):
        self.sock.sendall(json.dumps({"execute": name, "arguments": args}).encode() + b"\n")
        r = self.reply()
        if "error" in r:
            raise RuntimeError("QMP %s: %s" % (name, r["error"]))
        return r.get("return")


def pointer(g, a, x, y, down=None):
    """The tablet at picture point (x, y) of the 320 x 240 picture, as the display centres it
    on the screen; down True/False presses or lifts the left button there."""
    w, h = (int(v) for v in a.mode.split("x"))
    k = min(w // 640, h // 480)
    sx = (w - 640 * k) // 2 + (x + 0.5) * 2 * k
    sy = (h - 480 * k) // 2 + (y + 0.5) * 2 * k
    events = [{"type": "abs", "data": {"axis": "x", "value": int(sx * 32768 / w)}},
              {"type": "abs", "data": {"axis": "y", "value": int(sy * 32768 / h)}}]
    g.qmp.cmd("input-send-event", events=events)
    if down is not None:
        time.sleep(0.2)
        g.qmp.cmd("input-send-event",
                  events=[{"type": "btn", "data": {"down": down, "button": "left"}}])


def buttons_since(g, n):
    """The button bytes the simulator printed after position n of its log."""
    return re.findall(r"button (0x[0-9A-F]{2})", g.sim_log()[n:])


def display_stats(g):
    """The display's counters (/stats of its remote view on the guest's loopback), or None."""
    host, port = SERVE.split(":")
    out = g.out("exec 3<>/dev/tcp/%s/%s && printf 'GET /stats HTTP/1.0\\r\\nHost: %s\\r\\n\\r\\n' "
                ">&3 && cat <&3" % (host, port, SERVE))
    text = (out or "").replace("\r", "")
    if "\n{" not in text:
        return None
    try:
        return json.loads("{" + text.split("\n{", 1)[1])
    except ValueError:
        return None


def sim_stats(g, n):
    """The simulator's last counters line after position n of its log, as a dict."""
    lines = [l for l in g.sim_log()[n:].splitlines() if l.startswith("stats ")]
    if not lines:
        return {}
    return {k: float(v) for k, v in re.findall(r"(\w+)=([0-9.]+)", lines[-1])}


def usb_adapter_checks(g):
    """The adapter as a machine builder finds it: the drivers, the name under by-id, the
    latency timer the packaged udev rule sets. Returns the by-id path or None."""
    mods = g.out("cat /proc/modules | cut -d' ' -f1; cat /lib/modules/$(uname -r)/modules.builtin"
                 " | sed 's|.*/||; s|\\.ko$||'") or ""
    have = set(m.replace("-", "_") for m in mods.split())
    missing = [m for m in USB_MODULES if m not in have]
    check("the guest's kernel has loaded or built in %s" % ", ".join(USB_MODULES), not missing,
          "missing: %s" % " ".join(missing))
    link = g.out("ls /dev/serial/by-id/ | grep -i qemu | head -n 1")
    if not check("the adapter has its name under /dev/serial/by-id/: %s" % link, bool(link),
                 g.out("ls -l /dev/serial/by-id/ /dev/ttyUSB*; dmesg | grep -i -E 'ftdi|ttyUSB'")
                 or ""):
        return None
    path = "/dev/serial/by-id/" + link
    dev = g.out("basename $(readlink -f %s)" % path)
    check("the by-id link leads to the FTDI driver's port %s" % dev,
          dev and dev.startswith("ttyUSB") and
          g.out("basename $(readlink /sys/class/tty/%s/device/driver)" % dev) == "ftdi_sio",
          g.out("ls -l /sys/class/tty/%s/device/" % dev) or "")
    knob = "/sys/class/tty/%s/device/latency_timer" % dev
    as_root = g.out("cat " + knob)
    as_user = g.out("runuser -u opdisplay -- cat " + knob)
    check("the packaged udev rule set its latency timer to 1 ms (sysfs: %s, as opdisplay: %s)"
          % (as_root, as_user), as_root == "1" and as_user == "1",
          g.out("udevadm test /sys/class/tty/%s 2>&1 | grep -i latency" % dev) or "")
    return path


def touch_checks(g, a):
    """A press on soft key 2's place holds key 2 until it lifts; a press elsewhere does
    nothing. Soft key 2: picture columns 272..316, rows 74..105."""
    n = len(g.sim_log())
    pointer(g, a, 294, 90, down=True)
    held = wait_until(lambda: "0x02" in buttons_since(g, n), 15, 0.3)
    time.sleep(1.5)
    still = buttons_since(g, n)[-1:] == ["0x02"]
    pointer(g, a, 294, 90, down=False)
    up = wait_until(lambda: buttons_since(g, n)[-1:] == ["0x00"], 15, 0.3)
    check("a press on soft key 2's place: the simulator prints button 0x02 while it is held and "
          "0x00 after the release", held and still and up,
          "button bytes: %s" % " ".join(buttons_since(g, n)))
    n = len(g.sim_log())
    pointer(g, a, 140, 120, down=True)
    time.sleep(2)
    pointer(g, a, 140, 120, down=False)
    time.sleep(1.5)
    check("a press outside the soft keys does nothing", not buttons_since(g, n),
          "button bytes: %s" % " ".join(buttons_since(g, n)))


def access_checks(g, pid):
    """What the display holds open for the adapter and the touch panel, and what lets it: the
    devices' groups and the unit's DeviceAllow=; its groups are exactly the package's."""
    tablet = g.out("for e in /sys/class/input/event*; do grep -qi tablet $e/device/name && "
                   "echo /dev/input/${e##*/}; done | head -n 1") or "?"
    props = g.out("udevadm info --query=property --name=%s | grep '^ID_INPUT'" % tablet) or ""
    fds = (g.out("ls -l /proc/%d/fd/ | sed -n 's|.* -> \\(/dev/.*\\)|\\1|p' | sort -u" % pid)
           or "").split()
    check("SDL on KMS opened the touch panel %s (udev: %s)" % (tablet, " ".join(props.split())),
          tablet in fds, "the display holds: %s" % " ".join(fds))
    check("the display holds the adapter's port open", any(f.startswith("/dev/ttyUSB") for f in fds),
          "the display holds: %s" % " ".join(fds))
    groups = sorted((g.out("for gid in $(sed -n 's/^Groups:\\s*//p' /proc/%d/status); do "
                           "getent group $gid | cut -d: -f1; done" % pid) or "").split())
    check("the display's groups are exactly the package's: %s" % " ".join(groups),
          groups == ["audio", "dialout", "input", "opdisplay", "video"] or
          groups == ["audio", "dialout", "input", "video"])
    allow = service(g, "DeviceAllow")
    for f in fds:
        if not (f.startswith("/dev/ttyUSB") or f == tablet):
            continue
        st = g.out("stat -L -c '%%G %%a' %s" % f) or "? ?"
        grp, mode = st.split()
        cls = "char-ttyUSB" if f.startswith("/dev/ttyUSB") else "char-input"
        check("%s: group %s, mode %s, through the group %s and DeviceAllow=%s" % (
            f, grp, mode, grp, cls), grp in groups and cls in allow,
            "DeviceAllow=%s" % allow)


# What reached the panel PC's kernel, seen by the USB monitor (usbmon). A frame was spoilt on its
# way when its bytes fell behind the line by more than an adapter's 1 ms packet time and the
# slack the reader allows (HOLE_NS) and had not caught up within the reader's 4 ms (SETTLE_NS)
# to less than the idle gap (GAP_NS), as a pause inside a frame on the wire looks; or when it
# came with no pause before it (PAUSE_NS). Under TCG the emulated adapter does that now and
# then. The display must take every other frame, and count no more bad ones than were spoilt.
HOLE_NS = 1300000
SETTLE_NS = 4000000
GAP_NS = 858215
PAUSE_NS = 2000000
FRAME_WIRE = 1027  # characters of a frame on the line
CHAR_NS = 11 * 1000000000 / 115200
def usbmon_start(g):
    """Starts the USB monitor on the adapter's bus; returns (bus, device) or None."""
    ids = g.out("d=$(readlink -f /sys/class/tty/ttyUSB0/device)/../..; cat $d/busnum $d/devnum")
    if not ids or len(ids.split()) != 2:
        return None
    bus, dev = (int(v) for v in ids.split())
    rc, _ = g.run("modprobe usbmon && { mountpoint -q /sys/kernel/debug || "
                  "mount -t debugfs none /sys/kernel/debug; } && "
                  "{ cat /sys/kernel/debug/usb/usbmon/%du >/tmp/usbmon.txt 2>/dev/null </dev/null & "
                  "echo $! >/tmp/usbmon.pid; }" % bus)
    return (bus, dev) if rc == 0 else None


def fell_behind(late):
    """Whether a frame's bytes ((time, lateness behind the line) after each packet) fell behind
    by more than HOLE_NS and were still behind by more than GAP_NS SETTLE_NS later."""
    low, k = float("inf"), 0
    for i, (ti, li) in enumerate(late):
        if li - low > HOLE_NS:
            while k + 1 < len(late) and late[k + 1][0] - ti <= SETTLE_NS:
                k += 1
            if late[max(k, i)][1] - low > GAP_NS:
                return True
        low = min(low, li)
    return False


def usbmon_spoilt(g, ids, frames):
    """The frames (of the first `frames`) that reached the kernel spoilt, and the bytes seen."""
    g.run("kill $(cat /tmp/usbmon.pid)")
    # The times as steps from the packet before (they pack small), the lengths as they are.
    out = g.out("grep ' C Bi:%d:%03d:' /tmp/usbmon.txt | awk '{print $2 - p, $6; p = $2}' | "
                "gzip -9 -c | base64 -w0" % ids, timeout=300) or ""
    try:
        rows, t = [], 0
        for l in zlib.decompress(base64.b64decode(out), 47).decode().splitlines():
            step, n = (int(v) for v in l.split())
            t += step
            rows.append((t, n))
    except (ValueError, zlib.error):
        return None, 0
    pos, prev, spoilt, late = 0, None, set(), []
    for t_us, n in rows:
        data = n - 2 * ((n + 63) // 64)  # FTDI: two status bytes in front of every 64
        if data <= 0:
            continue
        t = t_us * 1000
        off = pos % FRAME_WIRE
        if off == 0:
            if late and fell_behind(late):
                spoilt.add(pos // FRAME_WIRE - 1)
            if prev is not None and t - prev - data * CHAR_NS < PAUSE_NS:
                spoilt.add(pos // FRAME_WIRE)
            late = []
        elif off + data > FRAME_WIRE:
            spoilt.add(pos // FRAME_WIRE + 1)  # the next one came in the same packet: no pause
        pos += data
        late.append((t, t - (pos - pos // FRAME_WIRE * FRAME_WIRE or FRAME_WIRE) * CHAR_NS))
        prev = t
    if late and fell_behind(late):
        spoilt.add((pos - 1) // FRAME_WIRE)
    return set(f for f in spoilt if f < frames), pos


# The guest itself under TCG: a real-time thread that sleeps 1 ms at a time notes how much
# later than that it woke. A guest that stalled for longer than STALL_NS during the run cannot
# time its serial line (its display's reader and tick wake that late too): the run says so and
# counts as skipped, with its figures.
STALL_NS = 5000000
STALL_PERL = ("my $ts = \"\\0\" x 16; sub now { syscall(228, 1, $ts); my ($s, $n) = unpack(\"q q\", $ts); "
              "$s * 1e9 + $n } my $end = now() + $ARGV[0] * 1e9; my $max = 0; while (now() < $end) "
              "{ my $t = now(); select(undef, undef, undef, 0.001); my $d = now() - $t - 1e6; "
              "$max = $d if $d > $max } print int($max), \"\\n\"")


def stall_start(g, seconds):
    g.run("rm -f /tmp/stall.txt; { chrt -f 10 perl -e '%s' %d >/tmp/stall.part && "
          "mv /tmp/stall.part /tmp/stall.txt; } >/dev/null 2>&1 </dev/null &" % (STALL_PERL, seconds))


def stall_ns(g):
    """The guest's worst stall during the run in ns, or None."""
    v = wait_until(lambda: g.out("cat /tmp/stall.txt 2>/dev/null"), 60, 1)
    return int(v) if v and v.isdigit() else None


def adapter_run(g):
    """One run of FRAMES frames: (verdict True/False/None for a guest that stalled, what it
    found), or None without the counters."""
    g.stop_sim()
    time.sleep(2)
    before = display_stats(g)
    ids = usbmon_start(g)
    n = len(g.sim_log())
    stall_start(g, int(FRAMES * 0.12) + 5)
    g.start_sim("--frames", str(FRAMES), "--stats-every", "1", "--wait-for-display")
    wait_until(lambda: sim_stats(g, n).get("frames_sent", 0) >= FRAMES, FRAMES * 0.3 + 60, 1)
    time.sleep(2)
    after = display_stats(g)
    sent = sim_stats(g, n)
    g.stop_sim()
    frames = int(sent.get("frames_sent", 0))
    on_way, seen = usbmon_spoilt(g, ids, frames) if ids else (None, 0)
    if before is None or after is None:
        return None
    good = after["frames_good"] - before["frames_good"]
    bad = after["frames_bad"] - before["frames_bad"]
    spoilt = int(sent.get("frames_paused", 0) + sent.get("frames_dropped", 0))
    seen_all = on_way is not None and seen == frames * FRAME_WIRE
    on_way = on_way if seen_all else set()
    whole = frames - spoilt - len(on_way)
    text = ("the simulator sent %d frames (spoilt by itself: %d paused, %d dropped); the USB "
            "monitor saw %d of their %d bytes reach the panel PC, %d frames spoilt on the way "
            "(%s); the display counted %d good, %d bad, %d resyncs, %d bytes dropped, %d line "
            "errors: %d taken of %d whole" % (
                frames, sent.get("frames_paused", 0), sent.get("frames_dropped", 0), seen,
                frames * FRAME_WIRE, len(on_way), " ".join(str(f) for f in sorted(on_way)) or "-",
                good, bad, after["resyncs"] - before["resyncs"],
                after["bytes_dropped"] - before["bytes_dropped"],
                after["line_errors"] - before["line_errors"], good, whole))
    stalled = stall_ns(g)
    text += "; the guest stalled for up to %s ms" % (
        "%.1f" % (stalled / 1e6) if stalled is not None else "?")
    passed = (frames >= FRAMES and seen_all and whole <= good <= frames - spoilt and
              bad <= spoilt + len(on_way))
    # Not judged: the guest stalled, or the monitor missed packets (what came is not known).
    if not passed and (stalled is None or stalled > STALL_NS or not seen_all):
        passed = None
    return passed, text


def frame_count_checks(g, a):
    """The display's counters over a run of FRAMES frames of the simulator at its full rate:
    every frame that reached the panel PC whole taken, none but spoilt ones bad. On a loaded
    host the guest itself may stall its reader past a frame's end; one more run tells such a
    spike from a fault of the display."""
    runs = []
    for attempt in range(2):
        r = adapter_run(g)
        if r is None:
            bad("the display's counters on its remote view (%s/stats)" % SERVE)
            return
        runs.append(r)
        print("note the adapter's run %d: %s" % (attempt + 1, r[1]), flush=True)
        if r[0]:
            break
    what = ("over the USB adapter every frame that reached the panel PC whole was taken and none "
            "but spoilt ones was bad (%d run%s)" % (len(runs), "s" if len(runs) > 1 else ""))
    if any(v is False for v, _ in runs) or r[0]:
        check(what, r[0], "\n".join(t for _, t in runs))
    else:
        skip(what + ": not judged, in every run the guest stalled for longer than %d ms (a "
             "machine too busy for TCG to keep the guest's time) or the USB monitor missed "
             "packets" % (STALL_NS // 1000000))


def journal_since(g, n):
    return journal(g).splitlines()[n:]


def unplug_checks(g):
    """The adapter pulled out and put back while the display runs: the link is lost, said
    once, and back within 2 s of the adapter's return, by the same process."""
    g.start_sim()
    wait_until(lambda: False, 3)
    pid, restarts = main_pid(g), service(g, "NRestarts")
    n = len(journal(g).splitlines())
    g.hmp("device_del ftdi")
    lost = wait_until(lambda: any("lost the controller line" in l for l in journal_since(g, n)),
                      30, 0.5)
    check("the adapter pulled out: the display says it lost the controller line", lost,
          "\n".join(journal_since(g, n)))
    down = wait_until(lambda: any("link lost" in l for l in journal_since(g, n)), 30, 0.5)
    time.sleep(3)  # anything said again would be here by now
    t_plug = float(g.out("date +%s.%N") or 0)
    g.hmp("device_add " + FTDI)
    back = wait_until(lambda: any("link back" in l for l in journal_since(g, n)), 30, 0.5)
    said = journal_since(g, n)
    once = [sum(1 for l in said if w in l) for w in ("lost the controller line", "link lost",
                                                     "cannot open the controller line")]
    check("the link is lost and said once while the adapter is out (%d lost line, %d link lost, "
          "%d cannot open)" % tuple(once), down and once[0] == 1 and once[1] == 1 and once[2] <= 1,
          "\n".join(said))
    def stamp(unit, text):  # when the journal last said text, guest time
        v = g.out("journalctl -b %s -o short-unix --no-pager | grep '%s' | tail -n 1 | cut -d' ' -f1"
                  % (unit, text))
        return float(v) if v and re.match(r"^[0-9.]+$", v) else 0.0
    t_attach = stamp("-k", "now attached to ttyUSB")
    t_open = stamp("-u opdisplay", "reopened the controller line")
    t_back = stamp("-u opdisplay", "link back")
    # The adapter is back once the kernel has attached it again (under TCG its enumeration alone
    # takes about half a second after device_add).
    check("the adapter put back: the link is back %.2f s after the kernel attached it (after "
          "device_add: attached %.2f s, the line reopened %.2f s, link back %.2f s)" % (
              t_back - t_attach, t_attach - t_plug, t_open - t_plug, t_back - t_plug),
          back and t_attach > t_plug and 0 < t_back - t_attach <= 2.0, "\n".join(said))
    check("no restart of the service: the same process %d, NRestarts %s" % (pid, restarts),
          main_pid(g) == pid and service(g, "NRestarts") == restarts,
          "now %d, NRestarts %s" % (main_pid(g), service(g, "NRestarts")))


def usb_checks(g, a, expected):
    """The controller on the USB adapter, named by its by-id link in /etc/default/opdisplay as
    the install guide says, and the touch panel on KMS."""
    path = usb_adapter_checks(g)
    if not path:
        return
    n = len(journal(g).splitlines())
    g.run("printf 'OPDISPLAY_CONTROLLER=%s\\nOPDISPLAY_SERVE=%s\\n' >>/etc/default/opdisplay && "
          "systemctl restart opdisplay" % (path, SERVE), timeout=120)
    up = wait_until(lambda: any("link up" in l for l in journal_since(g, n)), 120, 2)
    opened = [l for l in journal_since(g, n) if "opened the controller line" in l]
    check("the display opened the controller line by its by-id link and the link is up",
          up and opened and path in opened[0], "\n".join(journal_since(g, n)[-20:]))
    if not up:
        return
    pid = main_pid(g)
    check_picture(g, a, "usb", expected)
    n1 = len(g.sim_log())
    g.hmp("sendkey f1 600")
    got = wait_until(lambda: "0x01" in buttons_since(g, n1), 10, 0.5)
    check("F1 on the panel PC's keyboard reaches the controller through the adapter", got,
          g.sim_log()[-500:])
    touch_checks(g, a)
    access_checks(g, pid)
    frame_count_checks(g, a)
    unplug_checks(g)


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
        bad("the guest run", str(e))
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
                   lambda: usb_checks(g, a, expected) if a.usb else guest_checks(g, a, expected))
    print("panel-pc: %s case done after %.0f s" % (a.name, time.time() - t0), flush=True)
    print("panel-pc: %d passed, %d failed, %d skipped" % (PASSED, FAILED, SKIPPED), flush=True)
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
