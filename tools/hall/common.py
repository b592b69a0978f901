"""What the hall's parts share: the verdict's counts, waiting, and what a process costs."""
import os
import re
import signal
import socket
import statistics
import subprocess
import time

counts = {"passed": 0, "failed": 0}


def check(ok, what):
    if ok:
        counts["passed"] += 1
        print("PASS " + what, flush=True)
    else:
        counts["failed"] += 1
        print("FAIL " + what, flush=True)
    return ok


def say(text):
    print("hall: " + text, flush=True)


def free_port(addr="127.0.0.1"):
    """A port that nothing listens on at addr just now."""
    with socket.socket() as s:
        s.bind((addr, 0))
        return s.getsockname()[1]


def wait_for(what, deadline_s, step_s=0.25):
    """Calls what() until it gives something true or the deadline passes; returns its value."""
    end = time.monotonic() + deadline_s
    while True:
        value = what()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step_s)


# ---- processes and what they cost --------------------------------------------------------------

def cpu_ns(pid):
    """CPU time of every thread of the process so far, from the scheduler's own accounting."""
    total = 0
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
    except OSError:
        return None
    return total


def memory_kb(pid):
    """(RSS, PSS) of the process in KB."""
    rss = pss = None
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def measure(pids, seconds):
    """Each process's share of a core over the window, and its memory at the end."""
    t0 = time.monotonic()
    c0 = {p: cpu_ns(p) for p in pids}
    time.sleep(seconds)
    dt = time.monotonic() - t0
    out = {}
    for p in pids:
        c1 = cpu_ns(p)
        if c0[p] is None or c1 is None:
            continue
        rss, pss = memory_kb(p)
        out[p] = {"cpu": (c1 - c0[p]) / 1e9 / dt, "rss_kb": rss, "pss_kb": pss}
    return out


def summary(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    return {"median": statistics.median(values), "min": values[0], "max": values[-1]}


def stop(proc, sig=signal.SIGTERM, wait_s=10):
    if proc.poll() is not None:
        return proc.returncode
    try:
        proc.send_signal(sig)
        return proc.wait(wait_s)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def parse_duration(text):
    m = re.fullmatch(r"(\d+)(ms|s|m|h)", str(text))
    if not m:
        return 60.0
    return int(m.group(1)) * {"ms": 0.001, "s": 1, "m": 60, "h": 3600}[m.group(2)]
