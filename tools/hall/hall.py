#!/usr/bin/env python3
"""A hall of machines on one computer: N headless displays, each with its own controller
simulator on its own pty, all reporting to one mosquitto broker and scraped by one Prometheus
server with the scrape configuration and the alert rules of docs/fleet.md.

    tools/hall/hall.py --bin build/bin --data build/data [--sizes 10 50 100] [--work DIR]

For every size: first the same displays without MQTT and without scraping (the baseline), then
the hall. It measures what the hall costs (messages at the broker, bytes per display and topic,
samples per scrape, each display's CPU and memory with and without the hall), then makes three
faults and checks what a service engineer relies on:

- one simulator stopped: the alert on opdisplay_link_up == 0 fires for exactly that machine;
- one display killed with SIGKILL: the broker's Last Will marks exactly that one offline;
- the broker restarted: every display still running publishes again;

and that no display's tick suffers from the hall (its lateness beside the baseline's). Prints
one line a check, a table of the figures, keeps them as JSON, and ends with
"hall: N passed, N failed"; exit status 1 when a check failed.

Everything listens on loopback only: the broker and Prometheus on 127.0.0.1, display i's
remote view on 127.0.2.(i+1) (then 127.0.3.x, ...), on a port free there, so two halls can
run side by side.
"""
import argparse
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

from common import check, counts, free_port, measure, parse_duration, say, stop, summary, wait_for
from services import Prometheus, Subscriber

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
WATCHDOG_S = 6.9  # the display's link watchdog
TICK_PERIOD_US = 858  # one period of the 1165 Hz tick


def serve_addr(i):
    return "127.0.%d.%d" % (2 + i // 250, 1 + i % 250)


def name_of(i):
    return "hall-m%03d" % (i + 1)


# What the machines of the hall show: the demo tour, static screens, and screens with a
# controller message (an error, a notice, the LCD lines), in turn.
MIX = [
    ("tour", "tour-demo.txt"),
    ("scenario", "ScrJ7-logo.txt"),
    ("scenario", "ScrErr-error.txt"),
    ("scenario", "ScrB1-positions.txt"),
    ("scenario", "ScrJ5-notice.txt"),
    ("scenario", "ScrKK-running.txt"),
    ("scenario", "ScrJ5-lcd-message.txt"),
    ("scenario", "ScrC-program-msg109.txt"),
]


class Machine:
    """One simulator on its pty and the display that reads it."""

    def __init__(self, hall, i):
        self.hall, self.i, self.name = hall, i, name_of(i)
        self.dir = os.path.join(hall.work, self.name)
        os.makedirs(self.dir, exist_ok=True)
        self.sim = self.display = None
        self.addr = serve_addr(i)
        self.target = "%s:%d" % (self.addr, free_port(self.addr))

    def start_sim(self):
        kind, what = MIX[self.i % len(MIX)]
        self.sim_out = os.path.join(self.dir, "sim.out")
        args = [self.hall.bin("opdisplay-sim"), "--pty", "--" + kind,
                os.path.join(self.hall.scenarios, what)]
        with open(self.sim_out, "w") as out:
            self.sim = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.STDOUT, cwd=self.dir)
        self.kind = "%s %s" % (kind, what)

    def pty(self):
        try:
            with open(self.sim_out) as f:
                first = f.readline()
        except OSError:
            return None
        return first.strip() if first.endswith("\n") and first.startswith("/dev/") else None

    def start_display(self, with_hall):
        args = [self.hall.bin("opdisplay"), "--headless", "--controller", self.pty(),
                "--data-dir", self.hall.data, "--stats", "--record-dir", self.dir]
        if with_hall:
            args += ["--mqtt", "mqtt://127.0.0.1:%d" % self.hall.broker_port,
                     "--machine-name", self.name,
                     "--serve", self.target,
                     "--serve-token-file", self.hall.token_file]
        self.display_out = os.path.join(self.dir, "display-%s.out" % ("hall" if with_hall else "base"))
        self.display_err = self.display_out[:-4] + ".log"
        env = dict(os.environ)
        for k in [k for k in env if k.startswith("OPDISPLAY_")]:
            del env[k]
        with open(self.display_out, "w") as out, open(self.display_err, "w") as err:
            self.display = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                            cwd=self.dir, env=env)

    def stats(self):
        """The display's --stats at its end, as a dict of numbers."""
        got = {}
        try:
            with open(self.display_out) as f:
                for line in f:
                    k, sep, v = line.strip().partition("=")
                    if sep and v.lstrip("-").isdigit():
                        got[k] = int(v)
        except OSError:
            pass
        return got

    def metrics(self):
        """The display's /metrics as a dict of 'name{labels}' to value, or None."""
        req = urllib.request.Request("http://%s/metrics" % self.target,
                                     headers={"Authorization": "Bearer " + self.hall.token})
        try:
            with urllib.request.urlopen(req, timeout=5) as r:
                text = r.read().decode()
        except OSError:
            return None
        got = {}
        for line in text.splitlines():
            if line and not line.startswith("#"):
                k, _, v = line.rpartition(" ")
                try:
                    got[k] = float(v)
                except ValueError:
                    pass
        return got


# ---- one hall ----------------------------------------------------------------------------------

class Hall:
    def __init__(self, args, n):
        self.args, self.n = args, n
        self.work = os.path.join(args.work, "n%d" % n)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.scenarios = os.path.abspath(args.scenarios)
        self.data = os.path.abspath(args.data)
        self.token = secrets.token_urlsafe(24)
        self.token_file = os.path.join(self.work, "token")
        fd = os.open(self.token_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, (self.token + "\n").encode())
        os.close(fd)
        self.broker = None
        self.machines = [Machine(self, i) for i in range(n)]

    def bin(self, name):
        return os.path.join(os.path.abspath(self.args.bin), name)

    # The broker: plain MQTT on loopback, no persistence, so a restart forgets the retained
    # messages and the displays have to say their states again.
    def start_broker(self):
        conf = os.path.join(self.work, "mosquitto.conf")
        with open(conf, "w") as f:
            f.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 10000\n" % self.broker_port)
        self.broker_log = open(os.path.join(self.work, "mosquitto.log"), "a")
        self.broker = subprocess.Popen(["mosquitto", "-c", conf], stdin=subprocess.DEVNULL,
                                       stdout=self.broker_log, stderr=subprocess.STDOUT)

        def up():
            try:
                with socket.create_connection(("127.0.0.1", self.broker_port), timeout=1):
                    return True
            except OSError:
                return self.broker.poll() is not None and "exited"
        return wait_for(up, 10) is True

    def stop_broker(self):
        if self.broker:
            stop(self.broker)
            self.broker_log.close()
            self.broker = None

    def start_machines(self, with_hall):
        for m in self.machines:
            m.start_sim()
        if not wait_for(lambda: all(m.pty() for m in self.machines), 30):
            return False
        for m in self.machines:
            m.start_display(with_hall)
        return True

    def stop_machines(self):
        for m in self.machines:
            if m.sim and m.sim.poll() is None:
                m.sim.send_signal(signal.SIGCONT)
        for m in self.machines:
            if m.display:
                m.display.send_signal(signal.SIGTERM)
        for m in self.machines:
            if m.display:
                stop(m.display)
        for m in self.machines:
            if m.sim:
                stop(m.sim)

    def links_up(self, want):
        """Whether every display has its link up, read from each one's log."""
        def up():
            n = 0
            for m in self.machines:
                try:
                    with open(m.display_err, errors="replace") as f:
                        n += "link up" in f.read()
                except OSError:
                    pass
            return n >= want
        return wait_for(up, 30 + self.n * 0.3, 0.5)

    def baseline(self):
        say("%d displays without MQTT and scraping (the baseline)" % self.n)
        ok = check(self.start_machines(False), "%d simulators gave their ptys" % self.n)
        ok = ok and check(self.links_up(self.n), "%d displays have their link up" % self.n)
        cost = measure([m.display.pid for m in self.machines], self.args.window) if ok else {}
        self.stop_machines()
        lateness = [m.stats().get("tick_late_p99_us") for m in self.machines]
        missed = [m.stats().get("ticks_missed") for m in self.machines]
        bad = [m.stats().get("frames_bad") for m in self.machines]
        return {"frames_bad": summary(bad), "cpu": summary(c["cpu"] for c in cost.values()),
                "rss_kb": summary(c["rss_kb"] for c in cost.values()),
                "pss_kb": summary(c["pss_kb"] for c in cost.values()),
                "tick_late_p99_us": summary(lateness), "ticks_missed": summary(missed)}

    def run(self):
        figures = {"displays": self.n}
        figures["baseline"] = self.baseline()
        self.broker_port = free_port()
        if not check(self.start_broker(), "mosquitto listens on 127.0.0.1:%d" % self.broker_port):
            return figures
        prom = Prometheus(self, self.machines)
        prom.promtool_ok()
        sub = Subscriber(self, "a")
        try:
            return self.run_hall(figures, prom, sub)
        finally:
            self.stop_machines()
            prom.stop()
            self.stop_broker()

    def run_hall(self, figures, prom, sub):
        say("%d displays with --mqtt and --serve, one broker, one Prometheus" % self.n)
        check(self.start_machines(True), "%d simulators gave their ptys" % self.n)
        prom.start()
        check(self.links_up(self.n), "%d displays have their link up" % self.n)

        def online():
            return {m["topic"].split("/")[1] for m in sub.messages()
                    if m["topic"].endswith("/state") and '"state":"online"' in m["payload"]}
        names = {m.name for m in self.machines}
        check(wait_for(lambda: online() >= names, 30 + self.n * 0.3, 0.5),
              "every display said online on opdisplay/NAME/state")

        def scraped():
            r = prom.query('up{job="opdisplay"}')
            return len(r) == self.n and all(x["value"][1] == "1" for x in r)
        check(wait_for(scraped, 3 * prom.scrape_s + 30, 1),
              "Prometheus scrapes all %d /metrics (up == 1)" % self.n)

        # The window of figures: the broker's traffic, the displays' cost, the scrapes.
        t0 = time.time()
        cost = measure([m.display.pid for m in self.machines], self.args.window)
        t1 = time.time()
        msgs = [m for m in sub.messages() if t0 <= m["t"] < t1]
        minutes = (t1 - t0) / 60
        per_topic = {}
        for m in msgs:
            leaf = m["topic"].split("/")[-1]
            per_topic[leaf] = per_topic.get(leaf, 0) + len(m["topic"]) + m["len"]
        samples = prom.query('sum(scrape_samples_scraped{job="opdisplay"})')
        figures["hall"] = {
            "cpu": summary(c["cpu"] for c in cost.values()),
            "rss_kb": summary(c["rss_kb"] for c in cost.values()),
            "pss_kb": summary(c["pss_kb"] for c in cost.values()),
            "broker_messages_per_s": len(msgs) / (t1 - t0),
            "bytes_per_display_per_minute": {k: v / self.n / minutes for k, v in sorted(per_topic.items())},
            "prometheus_samples_per_scrape": float(samples[0]["value"][1]) if samples else None,
            "window_s": t1 - t0,
        }
        broker_cost = measure([self.broker.pid, prom.proc.pid], 5)
        figures["hall"]["broker_cpu"] = broker_cost.get(self.broker.pid, {}).get("cpu")
        figures["hall"]["prometheus_cpu"] = broker_cost.get(prom.proc.pid, {}).get("cpu")
        figures["hall"]["prometheus_rss_kb"] = broker_cost.get(prom.proc.pid, {}).get("rss_kb")

        self.faults(figures, prom, sub)
        return figures

    def faults(self, figures, prom, sub):
        quiet = self.machines[min(1, self.n - 1)]   # its simulator is stopped
        dead = self.machines[min(2, self.n - 1)]    # the display killed
        if quiet is dead:
            check(False, "the faults need at least 3 displays")
            return
        # One simulator stopped (SIGSTOP: the controller falls silent and its pty stays, so no
        # other program's new pty can take its name while the display tries to reopen it).
        t_quiet = time.monotonic()
        quiet.sim.send_signal(signal.SIGSTOP)
        say("stopped the simulator of %s" % quiet.name)
        # One display killed: the broker publishes its Last Will.
        t_kill = time.time()
        dead.display.kill()
        dead.display.wait()
        say("killed %s with SIGKILL" % dead.name)

        def offline():
            return sorted({m["topic"].split("/")[1] for m in sub.messages()
                           if m["t"] >= t_kill - 1 and m["topic"].endswith("/state")
                           and '"state":"offline"' in m["payload"]})
        got = wait_for(lambda: offline(), 15, 0.25)
        time.sleep(1)
        got = offline()
        check(got == [dead.name], "the Last Will marks exactly %s offline (got %s)" % (dead.name, got))

        lost = wait_for(lambda: any(m["topic"] == "opdisplay/%s/link" % quiet.name and
                                    '"link":"lost"' in m["payload"] for m in sub.messages()),
                        WATCHDOG_S + 10, 0.25)
        check(lost, "%s said link lost on its link topic" % quiet.name)

        # The broker restarted: it forgets everything; every display still running comes back.
        sub.close()
        self.stop_broker()
        time.sleep(1)
        t_restart = time.time()
        check(self.start_broker(), "the broker started again")
        sub_b = Subscriber(self, "b")
        alive = {m.name for m in self.machines if m is not dead}

        def republished():
            return {m["topic"].split("/")[1] for m in sub_b.messages()
                    if m["topic"].endswith("/state") and '"state":"online"' in m["payload"]}
        back = wait_for(lambda: republished() >= alive, 90, 0.5)
        took = time.time() - t_restart
        missing = sorted(alive - republished())
        check(back, "every display still running published again after the broker's restart "
              "(%.1f s%s)" % (took, "" if back else "; not: %s" % missing[:10]))
        stats_again = wait_for(lambda: {m["topic"].split("/")[1] for m in sub_b.messages()
                                        if m["topic"].endswith("/stats")} >= alive, 30, 0.5)
        check(stats_again, "and their stats come again")
        figures["broker_restart_s"] = took

        # The documented alert fires for exactly the quiet machine.
        alert = next(r for g in prom.rules["groups"] for r in g["rules"]
                     if r["expr"].strip() == "opdisplay_link_up == 0")
        for_s = parse_duration(alert.get("for", "0s"))
        bound = WATCHDOG_S + prom.scrape_s + 2 * prom.eval_s + for_s
        want = quiet.target
        fired = wait_for(lambda: prom.firing(alert["alert"]), bound + 30, 1)
        after = time.monotonic() - t_quiet
        check(fired == [want] and after <= bound,
              "%s fires for exactly %s after %.0f s (its for: %.0f s; at most %.0f s with the "
              "watchdog, one scrape and two evaluations; firing: %s)"
              % (alert["alert"], want, after, for_s, bound, fired))
        if fired != [want]:
            say("opdisplay_link_up: %s" % [(x["metric"].get("instance"), x["value"][1])
                                           for x in prom.query("opdisplay_link_up")])
            say("alerts: %s" % prom.api("alerts"))
        figures["alert_after_s"] = after
        sub_b.close()

        # The ticks and the link beside the baseline: the displays still running and whose
        # controller still talks, read from /metrics.
        late, missed, bad = [], [], []
        for m in self.machines:
            if m is dead or m is quiet:
                continue
            got = m.metrics()
            if got:
                late.append(got.get('opdisplay_tick_lateness_seconds{quantile="0.99"}', 0) * 1e6)
                missed.append(got.get("opdisplay_ticks_missed_total"))
                bad.append(got.get("opdisplay_frames_bad_total"))
        figures["hall"]["tick_late_p99_us"] = summary(late)
        figures["hall"]["ticks_missed"] = summary(missed)
        figures["hall"]["frames_bad"] = summary(bad)
        # Frames lost to a simulator that a loaded machine held up are figures, not a verdict
        # (the link tests and the soak judge the link).
        base = figures["baseline"]
        b = base["tick_late_p99_us"]
        h = summary(late)
        check(h is not None and b is not None
              and h["median"] <= 2 * b["median"] + TICK_PERIOD_US
              and h["max"] <= 2 * b["max"] + TICK_PERIOD_US,
              "no display's tick suffers: p99 lateness in the hall %s us (median, worst), baseline "
              "%s us; at most twice the baseline's and one tick period more"
              % ("%.0f, %.0f" % (h["median"], h["max"]) if h else "?",
                 "%.0f, %.0f" % (b["median"], b["max"]) if b else "?"))


# ---- the report --------------------------------------------------------------------------------

def table(results):
    rows = [("displays", lambda r: "%d" % r["displays"])]

    def fig(path, fmt, scale=1.0):
        def get(r):
            v = r
            for k in path:
                v = v.get(k) if isinstance(v, dict) else None
            if v is None:
                return "-"
            if isinstance(v, dict):
                return (fmt % (v["median"] * scale)) + " (" + (fmt % (v["min"] * scale)) + ".." + \
                    (fmt % (v["max"] * scale)) + ")"
            return fmt % (v * scale)
        return get
    rows += [
        ("messages/s at the broker", fig(["hall", "broker_messages_per_s"], "%.1f")),
    ]
    topics = sorted({t for r in results for t in r.get("hall", {}).get("bytes_per_display_per_minute", {})})
    for t in topics:
        rows.append(("bytes/display/minute, %s" % t, fig(["hall", "bytes_per_display_per_minute", t], "%.0f")))
    rows += [
        ("Prometheus samples per scrape (all displays)", fig(["hall", "prometheus_samples_per_scrape"], "%.0f")),
        ("display CPU %, baseline", fig(["baseline", "cpu"], "%.2f", 100)),
        ("display CPU %, in the hall", fig(["hall", "cpu"], "%.2f", 100)),
        ("display RSS KB, baseline", fig(["baseline", "rss_kb"], "%.0f")),
        ("display RSS KB, in the hall", fig(["hall", "rss_kb"], "%.0f")),
        ("display PSS KB, in the hall", fig(["hall", "pss_kb"], "%.0f")),
        ("tick p99 lateness us, baseline", fig(["baseline", "tick_late_p99_us"], "%.0f")),
        ("tick p99 lateness us, in the hall", fig(["hall", "tick_late_p99_us"], "%.0f")),
        ("frames bad, baseline", fig(["baseline", "frames_bad"], "%.0f")),
        ("frames bad, in the hall", fig(["hall", "frames_bad"], "%.0f")),
        ("broker CPU %", fig(["hall", "broker_cpu"], "%.2f", 100)),
        ("Prometheus CPU %", fig(["hall", "prometheus_cpu"], "%.2f", 100)),
        ("Prometheus RSS KB", fig(["hall", "prometheus_rss_kb"], "%.0f")),
        ("alert fired after s", fig(["alert_after_s"], "%.0f")),
        ("all back after the broker's restart, s", fig(["broker_restart_s"], "%.1f")),
    ]
    cells = [[name] + [get(r) for r in results] for name, get in rows]
    widths = [max(len(c[i]) for c in cells) for i in range(len(cells[0]))]
    print()
    print("== the hall (medians, min..max over the displays)")
    for c in cells:
        print("  ".join(c[i].ljust(widths[i]) if i == 0 else c[i].rjust(widths[i])
                        for i in range(len(c))))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    p.add_argument("--data", default=os.path.join(ROOT, "build", "data"))
    p.add_argument("--scenarios", default=os.path.join(ROOT, "data", "scenarios"))
    p.add_argument("--work", default=os.path.join(ROOT, "build", "hall"))
    p.add_argument("--sizes", type=int, nargs="+", default=[10, 50, 100])
    p.add_argument("--window", type=float, default=60, help="seconds of each measurement")
    p.add_argument("--json", help="the figures as JSON (default WORK/hall.json)")
    args = p.parse_args()
    for tool in ("mosquitto", "mosquitto_sub", "prometheus", "promtool"):
        if not shutil.which(tool):
            print("hall: %s is missing (./run deps)" % tool, file=sys.stderr)
            return 2
    if any(n < 3 or n > 250 * 250 for n in args.sizes):
        print("hall: a hall has 3 or more displays", file=sys.stderr)
        return 2
    os.makedirs(args.work, exist_ok=True)
    results = []
    t0 = time.monotonic()
    for n in args.sizes:
        h = Hall(args, n)
        results.append(h.run())
        say("%d displays done after %.0f s" % (n, time.monotonic() - t0))
    out = args.json or os.path.join(args.work, "hall.json")
    with open(out, "w") as f:
        json.dump(results, f, indent=1)
    table(results)
    print("hall: the figures in %s" % out)
    print("hall: %d passed, %d failed" % (counts["passed"], counts["failed"]))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
