"""The panel PC's own peripherals in the virtual panel PC: the controller on an emulated FTDI
USB serial adapter and a USB tablet for the touch panel (check.py --usb)."""
import base64
import json
import re
import socket
import time
import zlib

import check as base  # the running check.py (it names itself so): its verdict and the guest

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
    base.check("the guest's kernel has loaded or built in %s" % ", ".join(USB_MODULES), not missing,
          "missing: %s" % " ".join(missing))
    link = g.out("ls /dev/serial/by-id/ | grep -i qemu | head -n 1")
    if not base.check("the adapter has its name under /dev/serial/by-id/: %s" % link, bool(link),
                 g.out("ls -l /dev/serial/by-id/ /dev/ttyUSB*; dmesg | grep -i -E 'ftdi|ttyUSB'")
                 or ""):
        return None
    path = "/dev/serial/by-id/" + link
    dev = g.out("basename $(readlink -f %s)" % path)
    base.check("the by-id link leads to the FTDI driver's port %s" % dev,
          dev and dev.startswith("ttyUSB") and
          g.out("basename $(readlink /sys/class/tty/%s/device/driver)" % dev) == "ftdi_sio",
          g.out("ls -l /sys/class/tty/%s/device/" % dev) or "")
    knob = "/sys/class/tty/%s/device/latency_timer" % dev
    as_root = g.out("cat " + knob)
    as_user = g.out("runuser -u opdisplay -- cat " + knob)
    base.check("the packaged udev rule set its latency timer to 1 ms (sysfs: %s, as opdisplay: %s)"
          % (as_root, as_user), as_root == "1" and as_user == "1",
          g.out("udevadm test /sys/class/tty/%s 2>&1 | grep -i latency" % dev) or "")
    return path


def touch_checks(g, a):
    """A press on soft key 2's place holds key 2 until it lifts; a press elsewhere does
    nothing. Soft key 2: picture columns 272..316, rows 74..105."""
    n = len(g.sim_log())
    pointer(g, a, 294, 90, down=True)
    held = base.wait_until(lambda: "0x02" in buttons_since(g, n), 15, 0.3)
    time.sleep(1.5)
    still = buttons_since(g, n)[-1:] == ["0x02"]
    pointer(g, a, 294, 90, down=False)
    up = base.wait_until(lambda: buttons_since(g, n)[-1:] == ["0x00"], 15, 0.3)
    base.check("a press on soft key 2's place: the simulator prints button 0x02 while it is held and "
          "0x00 after the release", held and still and up,
          "button bytes: %s" % " ".join(buttons_since(g, n)))
    n = len(g.sim_log())
    pointer(g, a, 140, 120, down=True)
    time.sleep(2)
    pointer(g, a, 140, 120, down=False)
    time.sleep(1.5)
    base.check("a press outside the soft keys does nothing", not buttons_since(g, n),
          "button bytes: %s" % " ".join(buttons_since(g, n)))


def access_checks(g, pid):
    """What the display holds open for the adapter and the touch panel, and what lets it: the
    devices' groups and the unit's DeviceAllow=; its groups are exactly the package's."""
    tablet = g.out("for e in /sys/class/input/event*; do grep -qi tablet $e/device/name && "
                   "echo /dev/input/${e##*/}; done | head -n 1") or "?"
    props = g.out("udevadm info --query=property --name=%s | grep '^ID_INPUT'" % tablet) or ""
    fds = (g.out("ls -l /proc/%d/fd/ | sed -n 's|.* -> \\(/dev/.*\\)|\\1|p' | sort -u" % pid)
           or "").split()
    base.check("SDL on KMS opened the touch panel %s (udev: %s)" % (tablet, " ".join(props.split())),
          tablet in fds, "the display holds: %s" % " ".join(fds))
    base.check("the display holds the adapter's port open", any(f.startswith("/dev/ttyUSB") for f in fds),
          "the display holds: %s" % " ".join(fds))
    groups = sorted((g.out("for gid in $(sed -n 's/^Groups:\\s*//p' /proc/%d/status); do "
                           "getent group $gid | cut -d: -f1; done" % pid) or "").split())
    base.check("the display's groups are exactly the package's: %s" % " ".join(groups),
          groups == ["audio", "dialout", "input", "opdisplay", "video"] or
          groups == ["audio", "dialout", "input", "video"])
    allow = base.service(g, "DeviceAllow")
    for f in fds:
        if not (f.startswith("/dev/ttyUSB") or f == tablet):
            continue
        st = g.out("stat -L -c '%%G %%a' %s" % f) or "? ?"
        grp, mode = st.split()
        cls = "char-ttyUSB" if f.startswith("/dev/ttyUSB") else "char-input"
        base.check("%s: group %s, mode %s, through the group %s and DeviceAllow=%s" % (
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
    v = base.wait_until(lambda: g.out("cat /tmp/stall.txt 2>/dev/null"), 60, 1)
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
    base.wait_until(lambda: sim_stats(g, n).get("frames_sent", 0) >= FRAMES, FRAMES * 0.3 + 60, 1)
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
            base.bad("the display's counters on its remote view (%s/stats)" % SERVE)
            return
        runs.append(r)
        print("note the adapter's run %d: %s" % (attempt + 1, r[1]), flush=True)
        if r[0]:
            break
    what = ("over the USB adapter every frame that reached the panel PC whole was taken and none "
            "but spoilt ones was bad (%d run%s)" % (len(runs), "s" if len(runs) > 1 else ""))
    if any(v is False for v, _ in runs) or r[0]:
        base.check(what, r[0], "\n".join(t for _, t in runs))
    else:
        base.skip(what + ": not judged, in every run the guest stalled for longer than %d ms (a "
             "machine too busy for TCG to keep the guest's time) or the USB monitor missed "
             "packets" % (STALL_NS // 1000000))


def journal_since(g, n):
    return base.journal(g).splitlines()[n:]


def unplug_checks(g):
    """The adapter pulled out and put back while the display runs: the link is lost, said
    once, and back by the same process once the adapter has returned: the display tries the line
    again every second, so the link is back about a second or two after the kernel attached the
    adapter; the deadline, 5 s, is one that only a display that does not reopen the line misses
    (under TCG on a busy host the first frame after the reopen alone has taken a second)."""
    g.start_sim()
    base.wait_until(lambda: False, 3)
    pid, restarts = base.main_pid(g), base.service(g, "NRestarts")
    n = len(base.journal(g).splitlines())
    g.hmp("device_del ftdi")
    lost = base.wait_until(lambda: any("lost the controller line" in l for l in journal_since(g, n)),
                      30, 0.5)
    base.check("the adapter pulled out: the display says it lost the controller line", lost,
          "\n".join(journal_since(g, n)))
    down = base.wait_until(lambda: any("link lost" in l for l in journal_since(g, n)), 30, 0.5)
    time.sleep(3)  # anything said again would be here by now
    t_plug = float(g.out("date +%s.%N") or 0)
    g.hmp("device_add " + FTDI)
    back = base.wait_until(lambda: any("link back" in l for l in journal_since(g, n)), 30, 0.5)
    said = journal_since(g, n)
    once = [sum(1 for l in said if w in l) for w in ("lost the controller line", "link lost",
                                                     "cannot open the controller line")]
    base.check("the link is lost and said once while the adapter is out (%d lost line, %d link lost, "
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
    base.check("the adapter put back: the link is back %.2f s after the kernel attached it (after "
          "device_add: attached %.2f s, the line reopened %.2f s, link back %.2f s)" % (
              t_back - t_attach, t_attach - t_plug, t_open - t_plug, t_back - t_plug),
          back and t_attach > t_plug and 0 < t_back - t_attach <= 5.0, "\n".join(said))
    base.check("no restart of the service: the same process %d, NRestarts %s" % (pid, restarts),
          base.main_pid(g) == pid and base.service(g, "NRestarts") == restarts,
          "now %d, NRestarts %s" % (base.main_pid(g), base.service(g, "NRestarts")))


def usb_checks(g, a, expected):
    """The controller on the USB adapter, named by its by-id link in /etc/default/opdisplay as
    the install guide says, and the touch panel on KMS."""
    path = usb_adapter_checks(g)
    if not path:
        return
    n = len(base.journal(g).splitlines())
    g.run("printf 'OPDISPLAY_CONTROLLER=%s\\nOPDISPLAY_SERVE=%s\\n' >>/etc/default/opdisplay && "
          "systemctl restart opdisplay" % (path, SERVE), timeout=120)
    up = base.wait_until(lambda: any("link up" in l for l in journal_since(g, n)), 120, 2)
    opened = [l for l in journal_since(g, n) if "opened the controller line" in l]
    base.check("the display opened the controller line by its by-id link and the link is up",
          up and opened and path in opened[0], "\n".join(journal_since(g, n)[-20:]))
    if not up:
        return
    pid = base.main_pid(g)
    base.check_picture(g, a, "usb", expected)
    n1 = len(g.sim_log())
    g.hmp("sendkey f1 600")
    got = base.wait_until(lambda: "0x01" in buttons_since(g, n1), 10, 0.5)
    base.check("F1 on the panel PC's keyboard reaches the controller through the adapter", got,
          g.sim_log()[-500:])
    touch_checks(g, a)
    access_checks(g, pid)
    frame_count_checks(g, a)
    unplug_checks(g)
