"""The hall's broker subscriber and its Prometheus server, configured from docs/fleet.md."""
import json
import os
import re
import shutil
import subprocess
import urllib.parse
import urllib.request

from common import check, free_port, parse_duration, stop

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


# ---- the broker, its one subscriber, Prometheus -------------------------------------------------

class Subscriber:
    """mosquitto_sub on opdisplay/#: every message with its time, retained flag, topic, length."""

    def __init__(self, hall, tag):
        self.path = os.path.join(hall.work, "sub-%s.log" % tag)
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(hall.broker_port), "-t", "opdisplay/#",
             "-q", "1", "-F", "%U %r %l %t %p", "-i", "hall-sub-" + tag],
            stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT)

    def messages(self):
        out = []
        with open(self.path, errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 4)
                if len(parts) < 5 or not parts[2].isdigit():
                    continue
                try:
                    t = float(parts[0])
                except ValueError:
                    continue
                out.append({"t": t, "retained": parts[1] == "1", "len": int(parts[2]),
                            "topic": parts[3], "payload": parts[4]})
        return out

    def close(self):
        stop(self.proc)
        self.out.close()


def fleet_yaml_blocks():
    """The scrape configuration and the alert rules as docs/fleet.md gives them."""
    with open(os.path.join(ROOT, "docs", "fleet.md"), encoding="utf-8") as f:
        blocks = re.findall(r"```yaml\n(.*?)```", f.read(), re.S)
    scrape = next(b for b in blocks if "scrape_configs:" in b)
    rules = next(b for b in blocks if "groups:" in b)
    return scrape, rules


class Prometheus:
    def __init__(self, hall, machines):
        import yaml
        self.dir = os.path.join(hall.work, "prometheus")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        scrape, rules = fleet_yaml_blocks()
        conf = yaml.safe_load(scrape)
        job = conf["scrape_configs"][0]
        job["authorization"]["credentials_file"] = hall.token_file
        job["static_configs"] = [{"targets": [m.target for m in machines],
                                  "labels": {"hall": "sim"}}]
        conf["rule_files"] = [os.path.join(self.dir, "opdisplay.yml")]
        self.scrape_s = parse_duration(job.get("scrape_interval", "1m"))
        self.eval_s = parse_duration(conf.get("global", {}).get("evaluation_interval", "1m"))
        self.rules = yaml.safe_load(rules)
        with open(conf["rule_files"][0], "w") as f:
            f.write(rules)
        self.conf = os.path.join(self.dir, "prometheus.yml")
        with open(self.conf, "w") as f:
            yaml.safe_dump(conf, f, sort_keys=False)
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port

    def promtool_ok(self):
        ok = True
        for what, path in (("config", self.conf), ("rules", os.path.join(self.dir, "opdisplay.yml"))):
            r = subprocess.run(["promtool", "check", what, path], capture_output=True, text=True)
            ok &= check(r.returncode == 0, "promtool check %s of docs/fleet.md's %s%s" % (
                what, "scrape configuration" if what == "config" else "alert rules",
                "" if r.returncode == 0 else ": " + (r.stdout + r.stderr).strip()[-400:]))
        return ok

    def start(self):
        self.log = open(os.path.join(self.dir, "prometheus.log"), "w")
        self.proc = subprocess.Popen(
            ["prometheus", "--config.file=" + self.conf,
             "--storage.tsdb.path=" + os.path.join(self.dir, "data"),
             "--web.listen-address=127.0.0.1:%d" % self.port, "--web.enable-lifecycle"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def api(self, path, **query):
        url = self.url + "/api/v1/" + path
        if query:
            url += "?" + urllib.parse.urlencode(query)
        try:
            with urllib.request.urlopen(url, timeout=10) as r:
                return json.load(r).get("data")
        except (OSError, ValueError):
            return None

    def query(self, expr):
        data = self.api("query", query=expr)
        return data["result"] if data else []

    def firing(self, alert):
        data = self.api("alerts")
        if not data:
            return []
        return [a["labels"].get("instance") for a in data.get("alerts", [])
                if a["labels"].get("alertname") == alert and a.get("state") == "firing"]

    def stop(self):
        stop(self.proc)
        self.log.close()
