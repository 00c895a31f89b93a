#!/usr/bin/env python3
"""End-to-end cases of `sensorscope-cli metrics` and `serve` on fake machines, with the real
Prometheus server, promtool and node_exporter. Everything listens on 127.0.0.1 only.

  exporter_test.py CASE CLI DEVICES_DIR [ARGS...]

Cases: check MACHINE, peer MACHINE [every], series-size MACHINE, supply-fixture TTAR, prometheus, textfile, bad-input,
idle, load SCRAPES, deadline, signals, slow-clients, hung-scrapes, timeout-header, http-edges,
tls, web-config, web-config-files, tls-options,
output-mode, label-controls, alerts-live, relabel, linked, flags, socket-activation.
"""

import base64
import gzip
import http.client
import json
import math
import os
import re
import select
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

CASE, CLI, DEVICES = sys.argv[1], sys.argv[2], sys.argv[3]
# The exporter's own program, beside the command-line tool that runs it for `serve`.
EXPORTER = os.path.join(os.path.dirname(CLI), "sensorscope-exporter")
# umockdev's preload library comes before a sanitized binary's runtime.
os.environ["ASAN_OPTIONS"] = ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
ARGS = sys.argv[4:]
SUPERIO = os.path.join(DEVICES, "desktop-superio.umockdev")
NAMES = os.path.join(DEVICES, "exporter-names.umockdev")
OPENMETRICS_ACCEPT = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
                      "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")


def fail(what):
    print(f"FAIL: {what}", file=sys.stderr)
    sys.exit(1)


def check(condition, what):
    if not condition:
        fail(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = predicate()
        if result:
            return result
        time.sleep(0.1)
    fail(f"{what} within {seconds} s")


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


UNREAD = {}  # descriptor: what was read of it past the last line taken


def read_log_until(stream, pattern, seconds, what):
    """Lines of the exporter's log on `stream` up to the first that matches `pattern`; the
    lines and the match. Read unbuffered, so that a line is never waiting in Python's buffer
    while the descriptor has nothing more."""
    fd = stream.fileno()
    lines = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while b"\n" in UNREAD.get(fd, b""):
            line, UNREAD[fd] = UNREAD[fd].split(b"\n", 1)
            lines.append(line.decode(errors="replace") + "\n")
            found = re.search(pattern, lines[-1])
            if found:
                return lines, found
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        UNREAD[fd] = UNREAD.get(fd, b"") + chunk
    fail(f"{what} within {seconds} s; the log: {''.join(lines)!r}")


class Serve:
    """`serve` on a fake machine, on an ephemeral port of 127.0.0.1; with `exporter`, the
    exporter's program itself, listening where `args` say."""

    def __init__(self, machine, *args, setup=None, exporter=False, path="/metrics",
                 scheme="https?", env=None, listen="127.0.0.1"):
        command = ["umockdev-run", "-d", machine, "--"]
        address = f"[{listen}]:0" if ":" in listen else f"{listen}:0"
        serve = ([EXPORTER, *args] if exporter
                 else [CLI, "serve", "--web.listen-address", address, *args])
        if setup:
            command += ["sh", "-c", setup + ' && exec "$0" "$@"', *serve]
        else:
            command += serve
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True, env=env)
        UNREAD.pop(self.proc.stderr.fileno(), None)  # a closed pipe's, under the same number
        try:
            self.log, found = read_log_until(
                self.proc.stderr, rf'Serving metrics"(?: url=|,"url":"){scheme}://[^ "]*:(\d+){re.escape(path)}["\n]',
                15, "serve did not say where it listens")
        except SystemExit:
            self.kill()
            raise
        self.port = int(found.group(1))
        self.pid = wait_for(lambda: children(self.proc.pid), 5, "serve has a process")[0]

    def get(self, path="/metrics", headers=None, timeout=10, source=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout,
                                                source_address=(source, 0) if source else None)
        connection.request("GET", path, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), body

    def alive(self):
        return self.proc.poll() is None

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def stop(self):
        """SIGTERM to serve itself; its exit status, through umockdev-run."""
        os.kill(self.pid, signal.SIGTERM)
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.kill()
            fail("serve did not end within 10 s of SIGTERM")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        died = self.proc.poll() is not None
        self.kill()
        if exc[0] is not None:
            print("serve had ended" if died else "serve was killed", "; its stderr:",
                  self.proc.stderr.read().decode(errors="replace"), file=sys.stderr)


def promtool_check(text, what):
    result = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True,
                            timeout=30, check=False)
    problems = (result.stdout + result.stderr).decode(errors="replace").strip()
    check(result.returncode == 0 and not problems, f"promtool on {what}: {problems}")


def run_metrics(machine, *args):
    result = subprocess.run(["umockdev-run", "-d", machine, "--", CLI, "metrics", *args],
                            capture_output=True, timeout=30, check=False)
    check(result.returncode == 0, f"metrics exited {result.returncode}: {result.stderr!r}")
    return result.stdout


def samples(text):
    """(name, labels, value) of each sample of the text format."""
    found = []
    for line in text.decode().split("\n"):
        if not line or line.startswith("#"):
            continue
        head, value = line.rsplit(" ", 1)
        name, _, rest = head.partition("{")
        found.append((name, rest, float(value)))
    return found


def identified(text):
    """(name, labels, value) of each sample, its sensor's unique id added to the labels from the
    sensor's sensorscope_sensor_info, joined on device and channel as a query would."""
    parsed = [(name, labels_of(rest), value) for name, rest, value in samples(text)]
    ids = {(l["device"], l.get("channel", "")): l["id"]
           for name, l, _ in parsed if name == "sensorscope_sensor_info"}
    for name, labels, _ in parsed:
        key = (labels.get("device"), labels.get("channel", ""))
        if name != "sensorscope_sensor_info" and key in ids:
            labels["id"] = ids[key]
    return parsed


# --------------------------------------------------------------------------------------------


def case_check(machine):
    text = run_metrics(machine)
    promtool_check(text, f"metrics on {machine}")
    check(any(name == "sensorscope_build_info" for name, _, _ in samples(text)), "no build info")

    with tempfile.TemporaryDirectory() as directory:
        target = os.path.join(directory, "sensorscope.prom")
        with open(target, "w", encoding="utf-8") as f:
            f.write("old\n")
        run_metrics(machine, "-o", target)
        with open(target, "rb") as f:
            promtool_check(f.read(), f"metrics -o on {machine}")
        check(os.listdir(directory) == ["sensorscope.prom"], f"left {os.listdir(directory)}")

    with Serve(machine) as serve:
        status, headers, body = serve.get()
        check(status == 200, f"/metrics answered {status}")
        check(headers["Content-Type"].startswith("text/plain; version=0.0.4"), str(headers))
        promtool_check(body, f"/metrics on {machine}")

        status, headers, body = serve.get(headers={"Accept": OPENMETRICS_ACCEPT,
                                                   "Accept-Encoding": "gzip"})
        check(status == 200 and headers.get("Content-Encoding") == "gzip", str(headers))
        check(headers["Content-Type"].startswith("application/openmetrics-text; version=1.0.0"),
              str(headers))
        text = gzip.decompress(body).decode()
        check(text.endswith("\n# EOF\n"), "OpenMetrics without # EOF")
        check("# TYPE sensorscope_read_errors counter" in text, "counter family misnamed")

        status, headers, body = serve.get("/")
        check(status == 200 and b'href="/metrics"' in body, "/ does not link to /metrics")
        check(serve.get("/nothing")[0] == 404, "an unknown path is not 404")
        check(serve.stop() == 0, "serve did not end cleanly")


# Units of the reading model and their families in base units, as the man page documents them.
FAMILIES = {
    "\u00b0C": ("sensorscope_temperature_celsius", 1.0),
    "V": ("sensorscope_voltage_volts", 1.0),
    "W": ("sensorscope_power_watts", 1.0),
    "A": ("sensorscope_current_amperes", 1.0),
    "lx": ("sensorscope_illuminance_lux", 1.0),
    "Pa": ("sensorscope_pressure_pascals", 1.0),
    "%": ("sensorscope_humidity_ratio", 0.01),
    "": ("sensorscope_value", 1.0),
}
# Readings whose family their name picks within a unit.
NAMED_FAMILIES = {("%", "FanDuty"): ("sensorscope_fan_duty_ratio", 0.01)}


def show_json(machine):
    result = subprocess.run(["umockdev-run", "-d", machine, "--", CLI, "show", "--all", "--json"],
                            capture_output=True, timeout=30, check=True)
    return json.loads(result.stdout)


class Prometheus:
    """A real Prometheus server that scrapes `jobs` ({job: port}) every second, on 127.0.0.1."""

    def __init__(self, directory, jobs):
        self.port = free_port()
        config = os.path.join(directory, "prometheus.yml")
        scrapes = "".join(f"""  - job_name: {job}
    static_configs: [{{targets: ['127.0.0.1:{port}']}}]
""" for job, port in jobs.items())
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
{scrapes}""")
        self.log = open(os.path.join(directory, "prometheus.log"), "wb")
        self.proc = subprocess.Popen(
            ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={directory}/data",
             f"--web.listen-address=127.0.0.1:{self.port}"], stdout=self.log, stderr=self.log)
        self.jobs = len(jobs)

    def call(self, path, **query):
        connection = http.client.HTTPConnection(f"127.0.0.1:{self.port}", timeout=10)
        connection.request("GET", path + "?" + urllib.parse.urlencode(query))
        response = connection.getresponse()
        data = json.loads(response.read())
        connection.close()
        check("data" in data, f"Prometheus answered {path} {query}: {data}")
        return data["data"]

    def query(self, expression):
        return self.call("/api/v1/query", query=expression)["result"]

    def scraped(self):
        """The targets, once Prometheus has scraped every one."""
        def ready():
            try:
                targets = self.call("/api/v1/targets")["activeTargets"]
            except (OSError, KeyError, ValueError):
                return None
            if len(targets) == self.jobs and all(t["lastScrape"] > "0001-01-01T00:00:00Z"
                                                 and t["health"] != "unknown" for t in targets):
                return targets
            return None

        targets = wait_for(ready, 40, "Prometheus scraped every target")
        for t in targets:
            check(t["health"] == "up" and not t["lastError"],
                  f"{t['labels']['job']}: {t['health']} {t['lastError']}")
        return targets

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.log.close()


def case_prometheus():
    with tempfile.TemporaryDirectory() as directory, Serve(SUPERIO) as superio, \
            Serve(NAMES) as names, \
            Prometheus(directory, {"superio": superio.port, "names": names.port}) as prometheus:
        prometheus.scraped()
        call = prometheus.call
        def series(job):
            found = call("/api/v1/query", query=f'{{__name__=~"sensorscope_.+",job="{job}"}}')
            return found["result"]

        got = series("superio")
        sensors = show_json(SUPERIO)
        infos = [s["metric"] for s in got if s["metric"]["__name__"] == "sensorscope_sensor_info"]
        check(len(infos) == len(sensors), f"{len(infos)} sensor_info series, {len(sensors)} sensors")
        # A value's sensor is its info series', joined on device and channel.
        by_key = {}
        for s in got:
            metric = s["metric"]
            info = [i for i in infos if i["device"] == metric.get("device")
                    and i.get("channel") == metric.get("channel")]
            if info and metric["__name__"] != "sensorscope_sensor_info":
                by_key[(metric["__name__"], info[0]["id"], metric.get("property"))] = s
        compared = 0
        for sensor in sensors:
            info = [i for i in infos if i["id"] == sensor["unique_id"]]
            check(len(info) == 1, f"sensor_info of {sensor['unique_id']}")
            check(info[0]["type"] == (sensor["type"] or "Unknown"), f"type of {sensor['unique_id']}")
            for key in ("name", "category", "manufacturer", "model", "serial"):
                # Prometheus keeps no label whose value is empty.
                check(info[0].get(key, "") == (sensor[key] or ""), f"{key} of {sensor['unique_id']}")
            for reading in sensor["properties"]:
                if reading["status"] != "ok" or reading["unit"] not in FAMILIES \
                        or "value" not in reading:
                    continue
                family, factor = NAMED_FAMILIES.get((reading["unit"], reading["name"]),
                                                    FAMILIES[reading["unit"]])
                found = (by_key.get((family, sensor["unique_id"], reading["name"]))
                         or by_key.get((family, sensor["unique_id"], None)))
                check(found, f"no {family} for {sensor['unique_id']} {reading['name']}")
                labels = found["metric"]
                # Keyed by the device and channel alone; the rest is the info series'.
                check(set(labels) - {"__name__", "instance", "job", "property"}
                      == {"device", "channel"}, f"labels {labels}")
                value = float(found["value"][1])
                check(math.isclose(value, reading["value"] * factor, rel_tol=1e-9, abs_tol=1e-12),
                      f"{family} {sensor['name']}: {value} != {reading['value']}")
                compared += 1
        check(compared >= 25, f"only {compared} values compared")

        names_got = {s["metric"]["name"] for s in series("names")
                     if s["metric"]["__name__"] == "sensorscope_sensor_info"}
        expected = {'say "hi" \\ back\\slash temp', "first line\nsecond\\x0dline voltage0",
                    "bad \ufffd \ufffd\ufffd \ufffd\ufffd \ufffd\ufffd\ufffd ok \u00b5 light",
                    "BAT9", "BAT9 voltage"}
        check(names_got == expected, f"names as Prometheus stored them: {names_got!r}")
        battery = [s["metric"] for s in series("names")
                   if s["metric"]["__name__"] == "sensorscope_sensor_info"
                   and s["metric"]["name"] == "BAT9 voltage"][0]
        check(battery["manufacturer"] == 'Acme "Power" \\ Co' and battery["model"] == "Model\nTwo"
              and battery["serial"] == '\ufffd\ufffd-\\-"', f"battery identity {battery!r}")


# The two queries of the manual, on the machine with limits: Prometheus answers each with
# exactly the sensors it should.
LIMIT_QUERIES = {
    "temperatures within 5 °C of their crit limit":
        ('sensorscope_temperature_celsius > on(device, channel) group_left() '
         '(sensorscope_temperature_limit_celsius{limit="crit"} - 5)',
         {"it8686-isa-0a40 VRM", "it8686-isa-0a40 Chipset"}),
    "fans below their minimum":
        ('sensorscope_fan_speed_rpm < on(device, channel) group_left() '
         'sensorscope_fan_speed_limit_rpm{limit="min"}',
         {"it8686-isa-0a40 CPU_FAN"}),
    "alarms raised":
        ('sensorscope_alarm == 1',
         {"it8686-isa-0a40 in0", "it8686-isa-0a40 CPU_FAN", "it8686-isa-0a40 VRM",
          "it8686-isa-0a40 PCH", "dummy-virtual-0 temp1"}),
    # The names, from the info series, joined to the values that need them.
    "temperatures with their names":
        ('sensorscope_temperature_celsius * on(device, channel) group_left(name) '
         'sensorscope_sensor_info > 90',
         {"it8686-isa-0a40 VRM", "it8686-isa-0a40 Chipset"}),
}


def manual_queries():
    """The PromQL examples of sensorscope-cli(1), each on one line as Prometheus reads it."""
    manual = os.path.join(DEVICES, "..", "..", "packaging", "man", "sensorscope-cli.1")
    text = open(manual, encoding="utf-8").read()
    blocks = re.findall(r"^\.EX\n(.*?)^\.EE", text, re.MULTILINE | re.DOTALL)
    return {" ".join(b.replace("\\-", "-").split()) for b in blocks if "on(device, channel)" in b}


def case_limits():
    documented = manual_queries()
    for what in ("temperatures within 5 °C of their crit limit", "fans below their minimum",
                 "temperatures with their names"):
        check(LIMIT_QUERIES[what][0] in documented, f"the manual has no query for {what}: {documented}")
    machine = os.path.join(DEVICES, "limits-superio.umockdev")
    with tempfile.TemporaryDirectory() as directory, Serve(machine) as limits, \
            Prometheus(directory, {"limits": limits.port}) as prometheus:
        prometheus.scraped()
        names = {(s["metric"]["device"], s["metric"]["channel"]): s["metric"]["name"]
                 for s in prometheus.query("sensorscope_sensor_info")}
        for what, (expression, expected) in LIMIT_QUERIES.items():
            got = {names[(s["metric"]["device"], s["metric"]["channel"])]
                   for s in prometheus.query(expression)}
            print(f"{what}: {expression} -> {sorted(got)}")
            check(got == expected, f"{what}: {sorted(got)}, not {sorted(expected)}")


# The commands that run `script` (sh, with the config file as $1) in a mount namespace of its
# own, as root or mapped to root; none where neither is allowed.
def mount_namespace():
    for command in (["unshare", "--mount", "--"], ["unshare", "--map-root-user", "--mount", "--"]):
        if subprocess.run([*command, "true"], capture_output=True, check=False).returncode == 0:
            return command
    return None


def case_relabel():
    """A sensors.conf label statement renames a hwmon sensor: its value, limit and alarm series
    keep their labels, and only its sensorscope_sensor_info carries the new name."""
    namespace = mount_namespace()
    if namespace is None:
        print("relabel: no mount namespace here (neither root nor user namespaces)")
        sys.exit(77)
    chip = "/sys/devices/platform/nct6775.656/nct6798:"
    relabelled = {chip + "temp1": "Relabelled CPU", chip + "in0": "Vcore \"main\""}
    config = ('chip "nct6798-*"\n    label temp1 "Relabelled CPU"\n'
              '    label in0 "Vcore \\"main\\""\n')

    def scrape(text, directory):
        conf = os.path.join(directory, "sensors3.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(text)
        os.makedirs(os.path.join(directory, "sensors.d"), exist_ok=True)
        # libsensors reads /etc/sensors3.conf (else /etc/sensors.conf) and /etc/sensors.d:
        # the test's own file stands in for the first, and the host's others are hidden.
        script = ('mount --bind "$1" /etc/sensors3.conf 2>/dev/null || exit 3; '
                  '[ ! -e /etc/sensors.conf ] || mount --bind "$1" /etc/sensors.conf; '
                  '[ ! -d /etc/sensors.d ] || mount --bind "$2" /etc/sensors.d; '
                  'shift 2; exec "$@"')
        result = subprocess.run(
            [*namespace, "sh", "-c", script, "sh", conf, os.path.join(directory, "sensors.d"),
             "umockdev-run", "-d", SUPERIO, "--", CLI, "metrics"],
            capture_output=True, timeout=30, check=False)
        if result.returncode == 3:
            print("relabel: /etc/sensors3.conf cannot be stood in for here")
            sys.exit(77)
        check(result.returncode == 0, f"metrics exited {result.returncode}: {result.stderr!r}")
        promtool_check(result.stdout, "metrics with a sensors.conf label")
        series, infos = {}, {}
        for name, labels, value in samples(result.stdout):
            if name == "sensorscope_sensor_info":
                found = dict(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', labels))
                infos[found["id"]] = found
            elif 'device="' in labels:
                series[(name, labels)] = value
        return series, infos

    with tempfile.TemporaryDirectory() as directory:
        before, names_before = scrape("\n", directory)
        after, names_after = scrape(config, directory)
    check(before == after, "a relabelled sensor's series changed: "
          f"{sorted(set(before) ^ set(after))[:6]}")
    check(any('device="nct6798-isa-0290",channel="temp1"' in labels for _, labels in before),
          "no series of temp1")
    for sensor, label in relabelled.items():
        info = names_after[sensor]
        check(info["name"] == "nct6798-isa-0290 " + label.replace('"', '\\"')
              and info["label"] == label.replace('"', '\\"'), f"info after relabelling {info}")
        check(names_before[sensor]["name"] != info["name"]
              and info["channel"] == sensor.rsplit(":", 1)[1]
              and names_before[sensor]["device"] == info["device"] == "nct6798-isa-0290",
              f"info before relabelling {names_before[sensor]}")
    check({k: v for k, v in names_before.items() if k not in relabelled}
          == {k: v for k, v in names_after.items() if k not in relabelled},
          "sensors that were not relabelled changed their info")


def case_textfile():
    """metrics -o for node_exporter's textfile collector: the state series and the error
    counters, counted on over the runs that wrote the file; node_exporter passes them on, and
    names the file as the stale-file alert matches it. A host without sensors gets a valid file,
    a warning and exit status 0."""
    limits = os.path.join(DEVICES, "limits-superio.umockdev")
    with tempfile.TemporaryDirectory() as directory:
        target = os.path.join(directory, "sensorscope.prom")
        faults = []
        for _ in range(2):
            run_metrics(limits, "-o", target)
            with open(target, "rb") as f:
                text = f.read()
            promtool_check(text, "metrics -o")
            faults.append(read_errors(text, "fault"))
        check(faults[0] > 0 and faults[1] == 2 * faults[0],
              f"fault counts of two runs: {faults}, not counted on")
        check(b'sensorscope_sensor_state{device="it8686-isa-0a40",channel="temp2",state="fault"} 1'
              in text, "no fault state in the file")
        port = free_port()
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={directory}", f"--web.listen-address=127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def scrape():
                try:
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    connection.request("GET", "/metrics")
                    body = connection.getresponse().read()
                    connection.close()
                    return body
                except OSError:
                    return None
            body = wait_for(scrape, 20, "node_exporter answered")
            lines = body.decode().splitlines()
            check("node_textfile_scrape_error 0" in lines,
                  "textfile collector error: " + str([l for l in lines if "textfile" in l]))
            for family in ("sensorscope_temperature_celsius{", "sensorscope_sensor_state{",
                           "sensorscope_read_errors_total{"):
                check(any(l.startswith(family) for l in lines),
                      f"node_exporter does not pass {family} on")
            mtime = [l for l in lines if l.startswith("node_textfile_mtime_seconds{")]
            check(len(mtime) == 1 and re.search(r'file="(.*/)?sensorscope\.prom"', mtime[0]),
                  f"the file as node_exporter names it: {mtime}")
        finally:
            exporter.terminate()
            exporter.wait(timeout=10)

        empty = os.path.join(directory, "empty.prom")
        result = subprocess.run(["umockdev-run", "--", CLI, "metrics", "-o", empty],
                                capture_output=True, timeout=30, check=False)
        check(result.returncode == 0, f"metrics on a host without sensors exited "
              f"{result.returncode}: {result.stderr!r}")
        check(b"no sensors" in result.stderr, f"no warning: {result.stderr!r}")
        with open(empty, "rb") as f:
            text = f.read()
        promtool_check(text, "metrics -o without sensors")
        check(not any(name.startswith("sensorscope_sensor") for name, _, _ in samples(text)),
              "sensor series on a host without sensors")


# node_exporter's families and ours for the same reading, with the factor from node_exporter's
# unit to ours.
PEER_FAMILIES = {
    "node_hwmon_in_volts": ("sensorscope_voltage_volts", 1.0),
    "node_hwmon_temp_celsius": ("sensorscope_temperature_celsius", 1.0),
    "node_hwmon_curr_amps": ("sensorscope_current_amperes", 1.0),
    "node_hwmon_power_watt": ("sensorscope_power_watts", 1.0),
    "node_hwmon_fan_rpm": ("sensorscope_fan_speed_rpm", 1.0),
    "node_power_supply_voltage_volt": ("sensorscope_voltage_volts", 1.0),
    "node_power_supply_current_ampere": ("sensorscope_current_amperes", 1.0),
    "node_power_supply_power_watt": ("sensorscope_power_watts", 1.0),
    "node_power_supply_temp_celsius": ("sensorscope_temperature_celsius", 1.0),
    "node_power_supply_energy_watthour": ("sensorscope_power_supply_energy_joules", 3600.0),
    "node_power_supply_energy_full": ("sensorscope_power_supply_energy_full_joules", 3600.0),
    "node_power_supply_energy_full_design": ("sensorscope_power_supply_energy_full_design_joules",
                                             3600.0),
    "node_power_supply_charge_ampere": ("sensorscope_power_supply_charge_coulombs", 3600.0),
    "node_power_supply_charge_full": ("sensorscope_power_supply_charge_full_coulombs", 3600.0),
    "node_power_supply_charge_full_design": ("sensorscope_power_supply_charge_full_design_coulombs",
                                             3600.0),
    "node_power_supply_capacity": ("sensorscope_power_supply_capacity_ratio", 0.01),
    "node_power_supply_online": ("sensorscope_power_supply_online", 1.0),
    "node_power_supply_present": ("sensorscope_power_supply_present", 1.0),
    "node_power_supply_cyclecount": ("sensorscope_power_supply_cycles", 1.0),
    "node_power_supply_time_to_empty_seconds": ("sensorscope_power_supply_time_to_empty_seconds",
                                                1.0),
    "node_power_supply_time_to_full_seconds": ("sensorscope_power_supply_time_to_full_seconds",
                                               1.0),
}
# A powercap zone's counter, named by its zone: package-0 is node_rapl_package_joules_total.
PEER_FAMILIES.update({f"node_rapl_{zone}_joules_total": ("sensorscope_energy_joules_total", 1.0)
                      for zone in ("package", "core", "uncore", "dram", "psys")})
PEER_FAMILIES["node_hwmon_energy_joule_total"] = ("sensorscope_energy_joules_total", 1.0)


def labels_of(rest):
    return dict(re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', rest))


def without_noise(value):
    """The value to 15 significant digits, where float noise of scaling ends."""
    return float(f"{value:.15g}")


def node_key(labels):
    if "power_supply" in labels:
        return ("power_supply", labels["power_supply"])
    if "path" in labels:
        return ("zone", labels["path"].rsplit("/", 1)[-1])
    return (labels["chip"], labels["sensor"])


def our_key(labels):
    """node_exporter's labels for one of our series: a supply's name, a powercap zone's
    directory, or a hwmon chip by its device (the device's parent and its own directory) and the
    feature."""
    identity = labels["id"]
    supply = re.fullmatch(r".*/power_supply/([^/#]+)#\w+", identity)
    if supply:
        return ("power_supply", supply.group(1))
    zone = re.fullmatch(r".*/(intel-rapl:[0-9:]+)#\w+", identity)
    if zone:
        return ("zone", zone.group(1))
    feature = re.fullmatch(r"/sys/devices/(?:.*/)?([^/]+)/([^/]+)/[^/:]+:(\w+?\d+)(?:#\d+)?",
                           identity)
    if not feature:
        return None
    chip = "_".join(re.sub(r"[^a-z0-9:_]", "_", part.lower()).strip("_ ")
                    for part in feature.group(1, 2))
    return (chip, feature.group(3))


def case_peer_inside():
    """Runs in the testbed: our exposition and node_exporter's, which reads the same sysfs as
    the testbed's directory."""
    ours = subprocess.run([CLI, "metrics"], capture_output=True, timeout=30, check=True).stdout
    port = free_port()
    exporter = subprocess.Popen(
        ["prometheus-node-exporter", f"--path.sysfs={os.environ['UMOCKDEV_DIR']}/sys",
         "--collector.disable-defaults", "--collector.hwmon", "--collector.powersupplyclass",
         "--collector.rapl",
         f"--web.listen-address=127.0.0.1:{port}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def scrape():
            try:
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                connection.request("GET", "/metrics")
                body = connection.getresponse().read()
                connection.close()
                return body
            except OSError:
                return None
        theirs = wait_for(scrape, 20, "node_exporter answered")
    finally:
        exporter.terminate()
        exporter.wait(timeout=10)
    json.dump({"ours": ours.decode(), "theirs": theirs.decode()}, sys.stdout)


def case_peer(machine, every):
    """Each reading that node_exporter and we both give is the same, less node_exporter's float
    noise (it reads 12008 mV as 12.008000000000001 V); with `every`, we give each of its."""
    result = subprocess.run(["umockdev-run", "-d", machine, "--", sys.executable, __file__,
                             "peer-inside", CLI, DEVICES], capture_output=True, timeout=90,
                            check=False)
    check(result.returncode == 0, f"in the testbed: {result.stderr!r}")
    both = json.loads(result.stdout)
    ours = {}  # (family, node_exporter's key) -> our values
    for name, labels, value in identified(both["ours"].encode()):
        key = our_key(labels) if "id" in labels and not name.endswith(
            ("_info", "_state")) and "limit" not in labels and "alarm" not in labels else None
        if key:
            ours.setdefault((name, key), []).append(value)
    compared = 0
    for name, rest, value in samples(both["theirs"].encode()):
        if name not in PEER_FAMILIES:
            continue
        family, factor = PEER_FAMILIES[name]
        key = node_key(labels_of(rest))
        mine = ours.get((family, key), [])
        if not mine:
            # A supply that is no battery, a chip libsensors leaves out.
            check(not every, f"{name} {key}: node_exporter reads {value!r}, we read nothing")
            continue
        for value_of_ours in mine:
            check(value_of_ours == without_noise(value_of_ours),
                  f"{family} {key}: {value_of_ours!r} has float noise")
        check(any(without_noise(m / factor) == without_noise(value) for m in mine),
              f"{family} {key}: ours {mine!r}, node_exporter's {value!r}")
        compared += 1
    print(f"peer: {compared} readings the same as node_exporter's")


def bytes_per_series(text, prefix):
    """The bytes of the families named with `prefix` (their HELP and TYPE lines too) over their
    samples."""
    lines = [l for l in text.splitlines(True)
             if l.startswith((prefix, f"# HELP {prefix}", f"# TYPE {prefix}"))]
    series = sum(1 for l in lines if not l.startswith("#"))
    return sum(len(l.encode()) for l in lines) / series, series


def case_series_size(machine):
    """Our whole exposition against node_exporter's hwmon families for the same sysfs: at most
    1.3 times its bytes per series."""
    result = subprocess.run(["umockdev-run", "-d", machine, "--", sys.executable, __file__,
                             "peer-inside", CLI, DEVICES], capture_output=True, timeout=90,
                            check=False)
    check(result.returncode == 0, f"in the testbed: {result.stderr!r}")
    both = json.loads(result.stdout)
    ours, our_series = bytes_per_series(both["ours"], "sensorscope_")
    theirs, their_series = bytes_per_series(both["theirs"], "node_hwmon_")
    print(f"series-size: ours {ours:.1f} bytes a series ({our_series} series), node_exporter's "
          f"hwmon {theirs:.1f} ({their_series}): {ours / theirs:.2f}x")
    check(ours <= 1.3 * theirs, f"{ours:.1f} bytes a series, above 1.3 x {theirs:.1f}")


def fixture_files(root, classes=("power_supply", "powercap")):
    """The attributes of an unpacked sysfs tree's class devices: {"sys/class/C/D/A": bytes}."""
    files = {}
    for cls in classes:
        top = os.path.join(root, "sys", "class", cls)
        for device in sorted(os.listdir(top)) if os.path.isdir(top) else []:
            directory = os.path.join(top, device)
            for attribute in sorted(os.listdir(directory)):
                path = os.path.join(directory, attribute)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        files[f"sys/class/{cls}/{device}/{attribute}"] = f.read()
    return files


# Where the fixture's class directories go as devices of a fake machine: its supplies under one
# platform device, its powercap zones nested as the kernel nests them.
FIXTURE_SUPPLIES = "/devices/platform/node-fixture/power_supply/"
FIXTURE_POWERCAP = "/devices/virtual/powercap/"


def fixture_machine(files):
    """The supplies and powercap zones of a sysfs fixture as a umockdev description: each
    attribute in hexadecimal (H:), so that its bytes stay as they are; its uevent as properties."""
    devices = {}  # device path -> {attribute: bytes}
    subsystems = {}
    for name, content in files.items():
        parts = name.split("/")
        if len(parts) != 5 or parts[:2] != ["sys", "class"]:
            continue  # not an attribute directly below a class device
        cls, device, attribute = parts[2], parts[3], parts[4]
        if cls == "power_supply":
            path = FIXTURE_SUPPLIES + device
        elif cls == "powercap":
            # intel-rapl:0:1 lies below intel-rapl:0, which lies below its control type.
            chain = device.split(":")
            nested = [":".join(chain[:n]) for n in range(1, len(chain) + 1)]
            path = FIXTURE_POWERCAP + "/".join(nested)
        else:
            continue
        devices.setdefault(path, {})[attribute] = content
        subsystems[path] = cls
    records = []
    for path in sorted(devices, key=lambda p: -p.count("/")):
        attributes = devices[path]
        record = [f"P: {path}", f"E: SUBSYSTEM={subsystems[path]}"]
        for line in attributes.pop("uevent", b"").decode(errors="replace").splitlines():
            if "=" in line:
                record.append(f"E: {line}")
        for attribute, content in sorted(attributes.items()):
            record.append(f"H: {attribute}={content.hex()}")
        records.append("\n".join(record) + "\n")
    return "\n".join(records)


# What node_exporter exports of a supply that we do not, and why.
NODE_SKIPPED = {
    "node_power_supply_voltage_min_design": "a design limit of the battery, no reading",
    "node_power_supply_voltage_max_design": "a design limit of the battery, no reading",
    "node_power_supply_voltage_min": "the supply's limit, no reading",
    "node_power_supply_voltage_max": "the supply's limit, no reading",
    "node_power_supply_current_max": "the supply's limit, no reading",
    "node_power_supply_alarm": "a threshold the firmware warns at, no reading",
}
# The words of node_exporter's info series and ours: (our family, our label).
NODE_INFO_LABELS = {
    "status": ("sensorscope_power_supply_info", "status"),
    "health": ("sensorscope_power_supply_info", "health"),
    "technology": ("sensorscope_power_supply_info", "technology"),
    "capacity_level": ("sensorscope_power_supply_info", "capacity_level"),
    "usb_type": ("sensorscope_power_supply_info", "usb_type"),
    "scope": ("sensorscope_power_supply_info", "scope"),
    "manufacturer": ("sensorscope_sensor_info", "manufacturer"),
    "model_name": ("sensorscope_sensor_info", "model"),
    "serial_number": ("sensorscope_sensor_info", "serial"),
}
NODE_INFO_SKIPPED = {
    "power_supply": "the supply's name, which both key the series by",
    "type": "every type of supply is one sensor; the type names none of its readings",
    "charge_type": "not read: how a charger charges is no reading of the battery",
}


def case_supply_fixture(ttar):
    """node_exporter's own sysfs fixture as a fake machine: every power_supply value (and every
    powercap counter) node_exporter exports equals ours; prints what it compared and what it
    skipped, and why."""
    with tempfile.TemporaryDirectory() as directory:
        machine = os.path.join(directory, "supply-fixture.umockdev")
        unpack_ttar(ttar, os.path.join(directory, "tree"))
        with open(machine, "w", encoding="utf-8") as f:
            f.write(fixture_machine(fixture_files(os.path.join(directory, "tree"))))
        result = subprocess.run(["umockdev-run", "-d", machine, "--", sys.executable, __file__,
                                 "peer-inside", CLI, DEVICES], capture_output=True, timeout=90,
                                check=False)
    check(result.returncode == 0, f"in the testbed: {result.stderr!r}")
    both = json.loads(result.stdout)
    ours = {}  # (family, node_exporter's key) -> [(labels, value)]
    for name, labels, value in identified(both["ours"].encode()):
        key = our_key(labels) if "id" in labels and "limit" not in labels else None
        if key:
            ours.setdefault((name, key), []).append((labels, value))
    compared, skipped = [], []
    for name, rest, value in samples(both["theirs"].encode()):
        labels = labels_of(rest)
        if name == "node_power_supply_info":
            key = ("power_supply", labels["power_supply"])
            for label, text in sorted(labels.items()):
                if label in NODE_INFO_SKIPPED:
                    skipped.append(f"{name} {label}: {NODE_INFO_SKIPPED[label]}")
                    continue
                check(label in NODE_INFO_LABELS, f"{name}: a label {label} no table accounts for")
                family, ours_label = NODE_INFO_LABELS[label]
                found = [l.get(ours_label) for l, _ in ours.get((family, key), [])]
                if (label == "capacity_level" and found == [None]
                        and ours.get(("sensorscope_power_supply_capacity_ratio", key))):
                    skipped.append(f"{name} {label}: {key[1]} gives its capacity in percent, "
                                   "which we list instead of the level that stands in for it")
                    continue
                check(text in found, f"{name} {key} {label}: node_exporter {text!r}, ours {found!r}")
                compared.append(f"{key[1]} {label}: {text!r} in {family} {ours_label}")
            continue
        if not name.startswith(("node_power_supply_", "node_rapl_")):
            continue
        if name in NODE_SKIPPED:
            skipped.append(f"{name}: {NODE_SKIPPED[name]}")
            continue
        check(name in PEER_FAMILIES, f"{name}: a family no table accounts for")
        family, factor = PEER_FAMILIES[name]
        key = node_key(labels)
        mine = [v for _, v in ours.get((family, key), [])]
        check(any(without_noise(m / factor) == without_noise(value) for m in mine),
              f"{name} {key}: node_exporter {value!r}, ours {mine!r}")
        compared.append(f"{key[1]} {name}: {value!r} = {family} / {factor:g}")
    check(compared, "nothing compared")
    for line in compared:
        print(f"compared: {line}")
    for line in skipped:
        print(f"skipped: {line}")
    print(f"supply-fixture: {len(compared)} compared, {len(skipped)} skipped")


def unpack_ttar(archive, into):
    """node_exporter's text archive of a file tree: "Directory:", "Path:" with "Lines:" of
    content (a last line ending in EOF has no newline; NULLBYTE is a zero byte) or "SymlinkTo:",
    each with its "Mode:"."""
    lines = open(archive, encoding="utf-8", errors="surrogateescape").read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("Directory: "):
            os.makedirs(os.path.join(into, line[11:]), exist_ok=True)
        elif line.startswith("Path: "):
            path = os.path.join(into, line[6:])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if lines[i].startswith("SymlinkTo: "):
                os.symlink(lines[i][11:], path)
                i += 1
                continue
            count = int(lines[i][7:])
            content = "\n".join(lines[i + 1:i + 1 + count]) + ("\n" if count else "")
            i += 1 + count
            if content.endswith("EOF\n"):
                content = content[:-4]
            with open(path, "wb") as f:
                f.write(content.replace("NULLBYTE", "\0").encode("utf-8", "surrogateescape"))


def node_family(name):
    """(sensor type, property) of a node_exporter hwmon family: node_hwmon_temp_crit_celsius
    gives ("temp", "crit"), node_hwmon_in_alarm ("in", "alarm"); none for other families."""
    found = re.fullmatch(r"node_hwmon_(temp|in|fan|curr|power|energy|humidity)_(\w+?)"
                         r"(?:_(celsius|volts|rpm|amps|watts|joules|percent))?", name)
    return (found.group(1), found.group(2)) if found else None


# The value families' endings: the reading itself, compared by the peer case.
NODE_UNITS = {"celsius", "volts", "rpm", "amps", "watts", "joules", "percent"}


def node_chips(root):
    """node_exporter's chip label of each hwmon device of the tree at `root`, by the /sys paths
    our unique ids start with (the hwmon device's own, and its device's): the device's bus
    directory and name, else the chip's name, else hwmonN."""
    def clean(text):
        return re.sub(r"[^a-z0-9:_]", "_", text.lower()).strip("_ ")

    chips = {}
    hwmon = os.path.join(root, "sys", "class", "hwmon")
    for entry in sorted(os.listdir(hwmon)):
        directory = os.path.join(hwmon, entry)
        device = os.path.join(directory, "device")
        label = entry
        paths = [os.path.realpath(directory)]
        if os.path.exists(device):
            real = os.path.realpath(device)
            prefix, name = os.path.split(real)
            label = f"{clean(os.path.basename(prefix))}_{clean(name)}"
            paths.append(real)
        elif os.path.exists(os.path.join(directory, "name")):
            label = clean(open(os.path.join(directory, "name"), encoding="utf-8").read().strip())
        for path in paths:
            chips["/" + os.path.relpath(path, root)] = label
    return chips


# What node_exporter exports of a sensor that is no limit or alarm of its reading.
NODE_SETTINGS = {"beep_enabled", "manual", "output", "pulses", "tolerance", "enable", "mode",
                 "freq", "label"}


def case_node_fixture():
    """node_exporter's own sysfs fixture (collector/fixtures/sys.ttar): every limit and alarm
    that node_exporter exports for the hwmon chips libsensors lists is in our JSON, the same."""
    archive = os.path.join(DEVICES, "..", "data", "node_exporter", "sys.ttar")
    with tempfile.TemporaryDirectory() as root:
        unpack_ttar(archive, root)
        env = dict(os.environ, UMOCKDEV_DIR=root,
                   DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/sensorscope-test-bus")
        env["ASAN_OPTIONS"] = ":".join(
            filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        shown = subprocess.run(["umockdev-wrapper", CLI, "show", "--all", "--json"], env=env,
                               capture_output=True, timeout=60, check=True).stdout
        port = free_port()
        exporter = subprocess.Popen(
            ["prometheus-node-exporter", f"--path.sysfs={root}/sys",
             "--collector.disable-defaults", "--collector.hwmon",
             f"--web.listen-address=127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def scrape():
                try:
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    connection.request("GET", "/metrics")
                    body = connection.getresponse().read()
                    connection.close()
                    return body
                except OSError:
                    return None
            theirs = wait_for(scrape, 20, "node_exporter answered")
        finally:
            exporter.terminate()
            exporter.wait(timeout=10)
        chips = node_chips(root)
        hwmon = os.path.join(root, "sys", "class", "hwmon")
        named = {e for e in os.listdir(hwmon) if os.path.exists(os.path.join(hwmon, e, "name"))}
    labels_given = {}
    for path, label in chips.items():
        if re.search(r"/hwmon\d+$", path):
            labels_given[label] = labels_given.get(label, 0) + 1
    readings = {}
    for sensor in json.loads(shown):
        found = re.fullmatch(r"(/sys/.*)/[^/:]+:(\w+?\d+)(?:#\d+)?", sensor["unique_id"])
        values = [r for r in sensor["properties"] if r["name"] not in
                  ("FanDuty", "FanControl", "PowerAverage", "TemperatureSensorType")]
        if found and values and found.group(1) in chips:
            readings[(chips[found.group(1)], found.group(2))] = values[0]
    chips_listed = {chip for chip, _ in readings}
    compared, skipped = [], {}
    for name, rest, value in samples(theirs):
        family = node_family(name)
        if not family:
            continue
        kind, prop = family
        labels = labels_of(rest)
        key = (labels["chip"], labels["sensor"])
        what = f"{name}{{chip={key[0]},sensor={key[1]}}}"
        if prop in NODE_SETTINGS or prop in NODE_UNITS:
            continue
        if labels_given.get(labels["chip"], 0) > 1:
            skipped.setdefault(f"node_exporter gives {labels_given[labels['chip']]} chips the one "
                               f"label {labels['chip']}", []).append(what)
            continue
        if labels["chip"] not in chips_listed:
            # node_exporter names a chip without a device or a name by its hwmonN.
            nameless = labels["chip"].startswith("hwmon") and labels["chip"] not in named
            why = ("it has no name file, and libsensors lists no chip without one" if nameless
                   else "libsensors lists no chip there")
            skipped.setdefault(f"chip {labels['chip']}: {why}", []).append(what)
            continue
        reading = readings.get(key)
        if reading is None:
            skipped.setdefault("a feature libsensors does not list", []).append(what)
            continue
        if prop.endswith("alarm"):
            alarm = "alarm" if prop == "alarm" else prop[:-len("_alarm")]
            check((alarm in reading.get("alarms", [])) == (value == 1)
                  and prop not in reading.get("limit_errors", {}),
                  f"{what} {value}: ours {reading}")
        else:
            limit = reading.get("limits", {}).get(prop)
            check(limit is not None and math.isclose(limit, value, rel_tol=1e-9),
                  f"{what} {value}: ours {reading.get('limits')}")
        compared.append(f"{what} = {value:g}")
    print(f"node-fixture: {len(compared)} limits and alarms the same as node_exporter's:")
    for line in compared:
        print(f"  {line}")
    for why, what in skipped.items():
        print(f"skipped ({why}): {', '.join(what)}")
    check(len(compared) >= 10, f"only {len(compared)} compared")


def raw_exchange(port, data, timeout=10):
    """Everything the server sends to `data` until it closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except OSError:
            pass
        answer = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    return answer


def status_lines(answer):
    """The status lines of the header blocks in `answer`."""
    return re.findall(rb"(?:^|\r\n)(HTTP/1\.[01] \d{3} )", answer)


def raw_request(port, data, timeout=5):
    """The status code of the answer to `data`, or None where the server closed without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
        except OSError:
            pass
        answer = b""
        try:
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
    found = re.match(rb"HTTP/1\.[01] (\d{3})", answer)
    return int(found.group(1)) if found else None


def case_bad_input():
    flood = b"".join(b"X-Flood-%d: %s\r\n" % (i, b"y" * 50) for i in range(5000))
    cases = [
        ("1 MiB URL", b"GET /metrics?" + b"a" * (1 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n"),
        ("unknown method", b"BREW /metrics HTTP/1.1\r\nHost: x\r\n\r\n"),
        ("POST", b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"),
        ("header flood", b"GET /metrics HTTP/1.1\r\nHost: x\r\n" + flood + b"\r\n"),
        ("body on GET", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"),
        ("chunked body on GET", b"GET /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
                                b"\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
        ("HTTP/0.9", b"GET /metrics\r\n\r\n"),
        ("bad percent escapes", b"GET /metrics%zz%4 HTTP/1.1\r\nHost: x\r\n\r\n"),
        ("bad percent escapes in the query", b"GET /%%%?a=%G1&%=% HTTP/1.1\r\nHost: x\r\n\r\n"),
        ("no Host in HTTP/1.1", b"GET /metrics HTTP/1.1\r\n\r\n"),
        ("binary", bytes(range(256)) + b"\r\n\r\n"),
    ]
    with Serve(SUPERIO) as serve:
        for what, data in cases:
            status = raw_request(serve.port, data)
            check(status is not None and 400 <= status < 500, f"{what}: answered {status}")
            check(serve.alive(), f"serve ended after {what}")
            check(serve.get()[0] == 200, f"no scrape after {what}")
        check(serve.stop() == 0, "serve did not end cleanly")


def case_idle():
    with Serve(SUPERIO) as serve:
        idle = []
        for i in range(200):
            s = socket.create_connection(("127.0.0.1", serve.port), timeout=5,
                                         source_address=(f"127.0.0.{2 + i % 4}", 0))
            if i % 2:
                s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")  # and never the end
            idle.append(s)
        try:
            start = time.monotonic()
            status, _, body = serve.get(timeout=5)
            took = time.monotonic() - start
            check(status == 200 and b"sensorscope_temperature_celsius" in body, f"scrape {status}")
            check(took <= 1.0, f"scrape with 200 idle connections took {took:.3f} s")
        finally:
            for s in idle:
                s.close()
        check(serve.stop() == 0, "serve did not end cleanly")


def load(serve, scrapes, clients):
    """`scrapes` scrapes over `clients` keep-alive connections; the failures."""
    failures = []
    lock = threading.Lock()
    counter = iter(range(scrapes))

    def client():
        connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=30)
        while True:
            with lock:
                if next(counter, None) is None:
                    break
            try:
                connection.request("GET", "/metrics", headers={"Accept": OPENMETRICS_ACCEPT,
                                                               "Accept-Encoding": "gzip"})
                response = connection.getresponse()
                body = response.read()
                if response.status != 200 or not gzip.decompress(body).endswith(b"# EOF\n"):
                    failures.append(response.status)
                if response.getheader("Connection", "").lower() == "close":
                    connection.close()
                    connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=30)
            except (OSError, http.client.HTTPException) as e:
                failures.append(repr(e))
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=30)
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures


def settled_rss(serve):
    """RSS once the server has seen the clients go and a scrape has given back what it freed."""
    time.sleep(0.3)
    check(serve.get()[0] == 200, "no scrape after the load")
    return rss_kib(serve.pid)


def sanitized(binary):
    """Whether `binary` was built with a sanitizer: its runtime's entry point is named in it,
    linked in (clang's default) or imported from the runtime library (GCC's)."""
    with open(binary, "rb") as f:
        image = f.read()
    return any(name in image for name in
               (b"__asan_init", b"__hwasan_init", b"__msan_init", b"__tsan_init"))


def case_load(scrapes, rss_bound=True):
    clients = 50
    # One scrape at a time from each client: as many in flight as clients, above the default.
    with Serve(SUPERIO, "--web.max-requests", str(clients)) as serve:
        warm = load(serve, max(scrapes // 10, clients * 4), clients)
        check(not warm, f"warm-up failures: {warm[:5]}")
        before = settled_rss(serve)
        start = time.monotonic()
        failures = load(serve, scrapes, clients)
        took = time.monotonic() - start
        after = settled_rss(serve)
        print(json.dumps({"scrapes": scrapes, "clients": clients, "seconds": took,
                          "rss_before_kib": before, "rss_after_kib": after}))
        check(not failures, f"{len(failures)} failures, such as {failures[:5]}")
        if rss_bound:
            check(after - before <= 1024, f"RSS grew from {before} KiB to {after} KiB")
        check(serve.stop() == 0, "serve did not end cleanly")


def case_deadline():
    # A device whose attribute never answers: a FIFO without writer blocks the open for good.
    attribute = ("$UMOCKDEV_DIR/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0077/iio:device10/"
                 "in_temp_input")
    setup = f'rm "{attribute}" && mkfifo "{attribute}"'
    with Serve(os.path.join(DEVICES, "awkward.umockdev"), "--scrape-timeout", "0.5",
               setup=setup) as serve:
        for scrape in (1, 2):
            start = time.monotonic()
            status, _, body = serve.get(timeout=10)
            took = time.monotonic() - start
            check(status == 200, f"scrape {scrape} answered {status}")
            check(took < 3.0, f"scrape {scrape} with a hung device took {took:.2f} s")
            found = {(n, labels): v for n, labels, v in samples(body)}
            missed = found.get(("sensorscope_read_errors_total", 'reason="deadline_exceeded"}'), 0)
            check(missed > 0, f"scrape {scrape} counts no reading past its deadline")
            # The hung device is IIO's: that source failed, and its time counts the read that
            # hangs (in progress at the first scrape's deadline).
            check(found.get(("sensorscope_scrape_source_success", 'source="iio"}')) == 0,
                  f"scrape {scrape}: the IIO source succeeded with a read that hangs")
            if scrape == 1:
                check(any(n == "sensorscope_temperature_celsius" and "/iio:device2#" in l.get("id", "")
                          for n, l, _ in identified(body)),
                      "the readings before the hung one are missing")
                iio = found.get(("sensorscope_scrape_source_duration_seconds", 'source="iio"}'), 0)
                check(iio >= 0.3, f"the IIO source took {iio} s with a read hanging until the deadline")
        check(serve.get("/")[0] == 200, "the index page waits for the hung device")
        check(serve.stop() == 0, "serve did not end cleanly with a read hanging")

    # `metrics` too writes what it read by its deadline and ends, the hung read left behind.
    start = time.monotonic()
    result = subprocess.run(["umockdev-run", "-d", os.path.join(DEVICES, "awkward.umockdev"), "--",
                             "sh", "-c", setup + ' && exec "$0" "$@"', CLI, "metrics",
                             "--scrape-timeout", "0.5"], capture_output=True, timeout=20,
                            check=False)
    took = time.monotonic() - start
    check(result.returncode == 0, f"metrics with a hung device exited {result.returncode}")
    check(took < 10, f"metrics with a hung device took {took:.1f} s")
    check(any(n == "sensorscope_temperature_celsius" and "/iio:device2#" in l.get("id", "")
              for n, l, _ in identified(result.stdout)),
          "metrics lacks the readings before the hung one")
    # A counter that starts again with every run is no counter: on standard output; a file
    # carries the counts on from the one it replaces.
    check(b"sensorscope_read_errors" not in result.stdout, "metrics writes the read errors")
    promtool_check(result.stdout, "metrics with a hung device")


def case_signals():
    for sig in (signal.SIGINT, signal.SIGTERM):
        with Serve(SUPERIO) as serve:
            idle = socket.create_connection(("127.0.0.1", serve.port), timeout=5)
            check(serve.get()[0] == 200, "no scrape")
            os.kill(serve.pid, sig)
            try:
                status = serve.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail(f"serve did not end within 10 s of {sig.name}")
            idle.close()
            check(status == 0, f"serve exited {status} on {sig.name}")
            stderr = serve.proc.stderr.read()
            check(not re.search(rb"level=(warn|error)", stderr),
                  f"warnings on {sig.name}: {stderr!r}")


def value_series(body):
    """(family, device, channel, property) of every value sample of a text-format body."""
    found = set()
    for name, labels, _ in identified(body):
        if (name.startswith("sensorscope_") and "device" in labels and "limit" not in labels
                and "alarm" not in labels and not name.endswith(("_info", "_state"))):
            found.add((name, labels["device"], labels.get("channel", ""),
                       labels.get("property", "")))
    return found


def read_errors(body, reason):
    return {(n, l): v for n, l, v in samples(body)}.get(
        ("sensorscope_read_errors_total", f'reason="{reason}"}}'), 0)


def case_slow_clients():
    """1,100 connections from one address, each a byte every 5 s, never delay a scrape from
    another; and a client trickling its headers is cut off however often it sends."""
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    with Serve(SUPERIO) as serve:
        slow, stop = [], threading.Event()
        for _ in range(1100):
            try:
                s = socket.create_connection(("127.0.0.1", serve.port), timeout=5,
                                             source_address=("127.0.0.2", 0))
                s.setblocking(False)
                slow.append(s)
            except OSError:
                pass

        def trickle():
            request = b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
            sent = 0
            while not stop.wait(5):
                for s in slow:
                    try:
                        s.send(request[sent % len(request):][:1])
                    except OSError:
                        pass
                sent += 1
        trickler = threading.Thread(target=trickle)
        trickler.start()
        try:
            for attempt in range(3):
                start = time.monotonic()
                try:
                    status, _, body = serve.get(timeout=5, source="127.0.0.1")
                except OSError as e:
                    fail(f"scrape {attempt} beside 1,100 slow connections: {e!r}")
                took = time.monotonic() - start
                check(status == 200 and b"sensorscope_temperature_celsius" in body,
                      f"scrape {attempt} beside 1,100 slow connections: {status}")
                check(took <= 1.0, f"scrape beside 1,100 slow connections took {took:.3f} s")
                time.sleep(2)
        finally:
            stop.set()
            trickler.join()
            for s in slow:
                s.close()

        # A byte a second resets an idle timeout; the bound on the headers still holds.
        s = socket.create_connection(("127.0.0.1", serve.port), timeout=5,
                                     source_address=("127.0.0.3", 0))
        start, closed = time.monotonic(), False
        with s:
            for byte in b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"y" * 30:
                try:
                    s.send(bytes([byte]))
                    s.settimeout(1)
                    if s.recv(1) == b"":
                        closed = True
                        break
                except socket.timeout:
                    continue
                except OSError:
                    closed = True
                    break
        took = time.monotonic() - start
        check(closed and took <= 8, f"a client trickling its headers kept its connection {took:.1f} s")
        check(serve.get()[0] == 200, "no scrape after the slow clients")

        # 1,100 slow connections from 20 addresses, each under its address's limit, reopened
        # when cut: a scraper from another address still gets in, each time.
        flood = SlowFlood(serve.port, [f"127.0.0.{10 + i}" for i in range(20)], 55)
        try:
            for attempt in range(5):
                start = time.monotonic()
                try:
                    status, _, _ = serve.get(timeout=10, source=f"127.0.0.{100 + attempt}")
                except OSError as e:
                    fail(f"scrape {attempt} beside 1,100 slow connections from 20 addresses: "
                         f"{e!r}")
                took = time.monotonic() - start
                check(status == 200, f"scrape {attempt} beside 20 slow addresses: {status}")
                # Generous: the scrape is turned away or waits, without room made for it.
                check(took <= 3.0, f"scrape {attempt} beside 20 slow addresses took {took:.2f} s")
                time.sleep(0.5)
        finally:
            flood.stop()
        check(serve.stop() == 0, "serve did not end cleanly")

    # An IPv6 /64 counts as one address: its 65th connection is cut at once.
    prefix = "fd00:5e:5e:1::"
    added = subprocess.run(["ip", "-batch", "-"], input="".join(
        f"addr add {prefix}{i:x}/128 dev lo nodad\n" for i in range(1, 72)).encode(),
        capture_output=True, timeout=30, check=False)
    if added.returncode != 0:
        print("skipped (no addresses of our own to add): the IPv6 /64 limit")
        return
    with Serve(SUPERIO, listen=f"{prefix}1") as serve:
        kept = []
        for i in range(70):
            s = socket.socket(socket.AF_INET6)
            s.settimeout(5)
            s.bind((f"{prefix}{i + 2:x}", 0))
            s.connect((f"{prefix}1", serve.port))
            kept.append(s)
        time.sleep(0.5)
        cut = 0
        for s in kept:
            s.setblocking(False)
            try:
                if s.recv(1) == b"":
                    cut += 1
            except BlockingIOError:
                pass
            except OSError:
                cut += 1
        for s in kept:
            s.close()
        check(cut == 6, f"{cut} of 70 connections from one /64 were cut, not 6")
        check(serve.stop() == 0, "serve did not end cleanly")


class SlowFlood:
    """`each` connections from every address of `sources`, each sending a request's first bytes
    one at a time, reopened when the server cuts them."""

    def __init__(self, port, sources, each):
        self.port, self.quit = port, threading.Event()
        self.slots = [(source, None) for source in sources for _ in range(each)]
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        wait_for(lambda: self.opened >= len(self.slots) * 0.9 or self.quit.is_set(), 30,
                 "the slow connections opened")

    opened = 0

    def run(self):
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"y" * 200
        sent = 0
        while not self.quit.is_set():
            for i, (source, s) in enumerate(self.slots):
                if s is not None:
                    try:
                        s.send(request[sent % len(request):][:1])
                        if s.recv(1) == b"":
                            raise OSError("cut")
                    except BlockingIOError:
                        continue
                    except OSError:
                        s.close()
                        s = None
                if s is None:
                    try:
                        s = socket.create_connection(("127.0.0.1", self.port), timeout=2,
                                                     source_address=(source, 0))
                        s.setblocking(False)
                        s.send(request[:1])
                        self.opened += 1
                    except OSError:
                        s = None
                self.slots[i] = (source, s)
            sent += 1
            self.quit.wait(1)

    def stop(self):
        self.quit.set()
        self.thread.join()
        for _, s in self.slots:
            if s is not None:
                s.close()


def case_hung_scrapes():
    """With one attribute that hangs, concurrent scrapes each end at their deadline counted
    from their arrival, and the next scrape carries every other sensor."""
    awkward = os.path.join(DEVICES, "awkward.umockdev")
    with Serve(awkward) as serve:
        healthy = value_series(serve.get()[2])
    attribute = ("$UMOCKDEV_DIR/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0077/iio:device10/"
                 "in_temp_input")
    deadline = 2.0
    # The FIFO has a writer that never writes, so the read hangs in read() rather than in
    # open(): umockdev's preload library holds one lock over every open() it redirects, and
    # an open() that hangs would hang every other reader of the testbed with it.
    with Serve(awkward, "--scrape-timeout", str(deadline),
               setup=f'rm "{attribute}" && mkfifo "{attribute}" && exec 3<>"{attribute}"') as serve:
        results = [None] * 4

        def scrape(i):
            start = time.monotonic()
            status, _, _ = serve.get(timeout=30)
            results[i] = (status, time.monotonic() - start)
        threads = [threading.Thread(target=scrape, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i, (status, took) in enumerate(results):
            check(status == 200, f"concurrent scrape {i} answered {status}")
            check(took <= deadline + 1, f"concurrent scrape {i} took {took:.2f} s")

        start = time.monotonic()
        status, _, body = serve.get(timeout=30)
        took = time.monotonic() - start
        check(status == 200 and took <= deadline + 1, f"the next scrape: {status} in {took:.2f} s")
        got = value_series(body)
        lost = {(device, channel) for _, device, channel, _ in healthy - got}
        check(len(lost) == 1, f"the next scrape lacks the series of {sorted(lost)}")
        hung = read_errors(body, "hung")
        check(hung > 0, "the skipped sensor is not counted as hung")
        # The skipped sensor's state says so, by the labels of its series.
        states = {(l["device"], l.get("channel", "")): l["state"] for name, l, _ in identified(body)
                  if name == "sensorscope_sensor_state"}
        check(states.get(next(iter(lost))) == "hung", f"the hung sensor's state: {states}")
        # The source of the hung device shows as failed; every other one read all it lists.
        success = {labels: value for name, labels, value in samples(body)
                   if name == "sensorscope_scrape_source_success"}
        check(success.get('source="iio"}') == 0 and len(success) > 1
              and all(v == 1 for k, v in success.items() if k != 'source="iio"}'),
              f"the sources' success: {success}")
        check(serve.get("/")[0] == 200, "the index page waits for the hung device")
        check(serve.stop() == 0, "serve did not end cleanly with a read hanging")


def case_timeout_header():
    """The scraper's timeout header bounds a scrape, and no value of it empties one."""
    with Serve(SUPERIO) as serve:
        plain = value_series(serve.get()[2])
        check(len(plain) > 10, f"only {len(plain)} series")
        for value in ("1.1e10", "1e308", "1e-9", "0", "-1", "nan", "inf", "-inf", "abc", "",
                      "0x10", "1e400"):
            status, _, body = serve.get(headers={"X-Prometheus-Scrape-Timeout-Seconds": value})
            check(status == 200, f"timeout {value!r}: {status}")
            got = value_series(body)
            check(got == plain, f"timeout {value!r}: {len(got)} series instead of {len(plain)}")
            missed = read_errors(body, "deadline_exceeded")
            check(missed == 0, f"timeout {value!r} drove deadline_exceeded to {missed}")
        check(serve.stop() == 0, "serve did not end cleanly")


def case_strict_headers():
    """Header fields that Go's net/http refuses are refused with one 400 and one header block;
    a query of a thousand parameters is answered at once."""
    head = b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
    refused = [
        ("a space before Host's colon", b"GET /metrics HTTP/1.1\r\nHost : y\r\n\r\n"),
        ("a second Host spelt with a space", head + b"Host : y\r\n\r\n"),
        ("a space before Content-Length's colon", head + b"Content-Length : 5\r\n\r\nhello"),
        ("a space before Transfer-Encoding's colon",
         head + b"Transfer-Encoding : chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
        ("a tab before the colon", head + b"X-A\t: b\r\n\r\n"),
        ("a bare CR in a value", head + b"X-A: a\rb\r\n\r\n"),
        ("a bare CR ending a value", head + b"X-A: a\r\r\n\r\n"),
        ("a control byte in a value", head + b"X-A: a\x01b\r\n\r\n"),
        ("ESC in a value", head + b"X-A: \x1b[31m\r\n\r\n"),
        ("DEL in a value", head + b"X-A: a\x7f\r\n\r\n"),
        ("a NUL in a value", head + b"X-A: a\x00b\r\n\r\n"),
        ("a NUL in the last value", b"GET /metrics HTTP/1.1\r\nX-A: a\x00b\r\nHost: x\r\n\r\n"),
        ("a control byte in a name", head + b"X\x01A: b\r\n\r\n"),
        ("a duplicate Host", head + b"Host: y\r\n\r\n"),
        ("Content-Length -1", head + b"Content-Length: -1\r\n\r\n"),
        ("Content-Length 0, 5", head + b"Content-Length: 0, 5\r\n\r\n"),
        ("Content-Length +0", head + b"Content-Length: +0\r\n\r\n"),
        ("Content-Length 0x0", head + b"Content-Length: 0x0\r\n\r\n"),
        ("an empty Content-Length", head + b"Content-Length: \r\n\r\n"),
        ("a folded line", head + b"X-A: a\r\n b\r\n\r\n"),
        ("a control byte in the target", b"GET /metrics\x01 HTTP/1.1\r\nHost: x\r\n\r\n"),
    ]
    taken = [
        ("Content-Length 0", head + b"Content-Length: 0\r\n"),
        ("a tab in a value", head + b"X-A: a\tb\r\n"),
        ("UTF-8 in a value", head + "X-A: é\r\n".encode()),
        ("an empty value", head + b"X-A:\r\n"),
        ("a thousand query parameters",
         b"GET /metrics?" + b"&".join([b"a=1"] * 970) + b" HTTP/1.1\r\nHost: y\r\n"),
        ("3,000 query parameters",
         b"GET /metrics?" + b"&".join([b"a"] * 3000) + b" HTTP/1.1\r\nHost: y\r\n"),
    ]
    with Serve(SUPERIO) as serve:
        for what, data in refused:
            answer = raw_exchange(serve.port, data)
            check(answer.startswith(b"HTTP/1.1 400 "), f"{what}: answered {answer[:40]!r}")
            check(len(status_lines(answer)) == 1, f"{what}: more than one header block: "
                  f"{answer!r}")
            check(serve.alive(), f"serve ended after {what}")
        for what, data in taken:
            answer = raw_exchange(serve.port, data + b"Connection: close\r\n\r\n")
            check(answer.startswith(b"HTTP/1.1 200 ") and b"sensorscope_temperature" in answer,
                  f"{what}: answered {answer[:40]!r}")
        # A body that a refusal leaves unread is never taken for the next request.
        answer = raw_exchange(serve.port, head + b"Content-Length : 40\r\n\r\n"
                              b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        check(len(status_lines(answer)) == 1, f"the body of a refused request was answered: "
              f"{answer[:200]!r}")
        check(serve.stop() == 0, "serve did not end cleanly")


def case_http_edges():
    """Requests a strict reading of HTTP/1.1 answers otherwise than a lenient one would."""
    cases = [
        ("two Content-Length", b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                               b"Content-Length: 0\r\n\r\n", 400),
        ("NUL in the target", b"GET /metrics\0x HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("NUL in the query", b"GET /metrics?a\0b HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("%00 in the target", b"GET /metrics%00 HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("%00 in the query", b"GET /metrics?a=%00 HTTP/1.1\r\nHost: x\r\n\r\n", 400),
        ("absolute form", b"GET http://127.0.0.1/metrics HTTP/1.1\r\nHost: x\r\n\r\n", 200),
        ("absolute form with a port", b"GET http://x:9/metrics?y=1 HTTP/1.1\r\nHost: x\r\n\r\n", 200),
        ("identity refused", b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
                             b"Accept-Encoding: identity;q=0\r\n\r\n", 406),
        ("everything refused", b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
                               b"Accept-Encoding: *;q=0\r\n\r\n", 406),
        ("identity refused, gzip taken", b"GET /metrics HTTP/1.1\r\nHost: x\r\n"
                                         b"Accept-Encoding: identity;q=0, gzip\r\n\r\n", 200),
        ("escaped path", b"GET /%6Detrics HTTP/1.1\r\nHost: x\r\n\r\n", 200),
    ]
    with Serve(SUPERIO) as serve:
        for what, data, expected in cases:
            status = raw_request(serve.port, data)
            check(status == expected, f"{what}: answered {status}, not {expected}")
            check(serve.alive(), f"serve ended after {what}")
        check(serve.stop() == 0, "serve did not end cleanly")


TEMPLATES = {
    "ca": 'cn = "sensorscope test ca"\nca\ncert_signing_key\nexpiration_days = 2\n',
    "server": 'cn = "localhost"\nip_address = "127.0.0.1"\ntls_www_server\nexpiration_days = 2\n',
    "client": 'cn = "prometheus"\ntls_www_client\nexpiration_days = 2\n',
}


def certtool(*args):
    subprocess.run(["certtool", *args], check=True, capture_output=True, timeout=30)


def make_pki(directory):
    """A CA, a server certificate for 127.0.0.1 and a client certificate it signed, and a
    client certificate of another CA."""
    for name, text in TEMPLATES.items():
        with open(os.path.join(directory, f"{name}.tmpl"), "w", encoding="ascii") as f:
            f.write(text)
    path = lambda name: os.path.join(directory, name)
    for who in ("ca", "server", "client", "rogue-ca", "rogue"):
        certtool("--generate-privkey", "--key-type=ecdsa", "--outfile", path(f"{who}-key.pem"))
    for ca in ("ca", "rogue-ca"):
        certtool("--generate-self-signed", "--load-privkey", path(f"{ca}-key.pem"),
                 "--template", path("ca.tmpl"), "--outfile", path(f"{ca}.pem"))
    for who, ca, template in (("server", "ca", "server"), ("client", "ca", "client"),
                              ("rogue", "rogue-ca", "client")):
        certtool("--generate-certificate", "--load-privkey", path(f"{who}-key.pem"),
                 "--load-ca-certificate", path(f"{ca}.pem"), "--load-ca-privkey",
                 path(f"{ca}-key.pem"), "--template", path(f"{template}.tmpl"),
                 "--outfile", path(f"{who}.pem"))


def bcrypt(password, prefix="$2b$", cost=10):
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import crypt
        hashed = crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << cost))
    return prefix + hashed[4:]


def write_web_config(directory, users, client_auth="RequireAndVerifyClientCert", tls=True,
                     cert="server.pem"):
    text = ""
    if tls:
        text += (f"tls_server_config:\n  cert_file: {cert}\n  key_file: server-key.pem\n"
                 f"  client_auth_type: {client_auth}\n")
        if client_auth != "NoClientCert":
            text += "  client_ca_file: ca.pem\n"
    if users:
        text += "basic_auth_users:\n" + "".join(f"  {u}: '{h}'\n" for u, h in users.items())
    text += "http_server_config:\n  headers:\n    X-Content-Type-Options: nosniff\n"
    path = os.path.join(directory, "web.yml")
    with open(path + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".new", path)
    return path


def tls_get(port, directory, client="client", auth=None, path="/metrics", timeout=10):
    """The status of a GET over TLS, or the name of the error where there is no answer."""
    import base64
    import ssl
    context = ssl.create_default_context(cafile=os.path.join(directory, "ca.pem"))
    if client:
        context.load_cert_chain(os.path.join(directory, f"{client}.pem"),
                                os.path.join(directory, f"{client}-key.pem"))
    headers = {}
    if auth:
        headers["Authorization"] = "Basic " + base64.b64encode(auth.encode()).decode()
    try:
        connection = http.client.HTTPSConnection("127.0.0.1", port, context=context,
                                                 timeout=timeout)
        connection.request("GET", path, headers=headers)
        response = connection.getresponse()
        response.read()
        connection.close()
        return response.status, dict(response.getheaders())
    except (OSError, http.client.HTTPException) as e:
        return type(e).__name__, {}


def case_tls():
    """A real Prometheus scrapes through TLS with a client certificate and basic auth."""
    with tempfile.TemporaryDirectory() as directory:
        make_pki(directory)
        web = write_web_config(directory, {"prometheus": bcrypt("scrape-secret")})
        with Serve(SUPERIO, "--web.config.file", web) as serve:
            status, headers = tls_get(serve.port, directory, auth="prometheus:scrape-secret")
            check(status == 200, f"TLS with a client certificate and the password: {status}")
            check(headers.get("X-Content-Type-Options") == "nosniff", f"headers {headers}")
            for what, client, auth, expected in (
                    ("no password", "client", None, 401),
                    ("a wrong password", "client", "prometheus:wrong", 401),
                    ("an unknown user", "client", "nobody:scrape-secret", 401),
                    ("no client certificate", None, "prometheus:scrape-secret", 403),
                    ("a certificate of another CA", "rogue", "prometheus:scrape-secret", 403)):
                status, _ = tls_get(serve.port, directory, client, auth)
                check(status == expected, f"{what}: {status}, not {expected}")
            # Plain HTTP on the TLS port: told so, as Go's server tells it.
            with socket.create_connection(("127.0.0.1", serve.port), timeout=5) as s:
                s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
                answer = b""
                while chunk := s.recv(4096):
                    answer += chunk
            check(answer == b"HTTP/1.0 400 Bad Request\r\n\r\n"
                  b"Client sent an HTTP request to an HTTPS server.\n",
                  f"plain HTTP on the TLS port is answered {answer!r}")
            check(tls_get(serve.port, directory, auth="prometheus:scrape-secret")[0] == 200,
                  "no TLS scrape after a plain one")

            port = free_port()
            config = os.path.join(directory, "prometheus.yml")
            jobs = ""
            for job, password in (("good", "scrape-secret"), ("wrong", "not-it")):
                jobs += f"""  - job_name: {job}
    scheme: https
    tls_config:
      ca_file: {directory}/ca.pem
      cert_file: {directory}/client.pem
      key_file: {directory}/client-key.pem
    basic_auth:
      username: prometheus
      password: {password}
    static_configs: [{{targets: ['127.0.0.1:{serve.port}']}}]
"""
            with open(config, "w", encoding="utf-8") as f:
                f.write(f"global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                        f"scrape_configs:\n{jobs}")
            log = open(os.path.join(directory, "prometheus.log"), "wb")
            prometheus = subprocess.Popen(
                ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={directory}/data",
                 f"--web.listen-address=127.0.0.1:{port}"], stdout=log, stderr=log)
            try:
                def up():
                    try:
                        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                        connection.request("GET", "/api/v1/query?query=up")
                        result = json.loads(connection.getresponse().read())["data"]["result"]
                        connection.close()
                    except (OSError, KeyError, ValueError):
                        return None
                    found = {r["metric"]["job"]: r["value"][1] for r in result}
                    return found if len(found) == 2 else None
                found = wait_for(up, 40, "Prometheus scraped both jobs")
                check(found == {"good": "1", "wrong": "0"}, f"up by job: {found}")
            finally:
                prometheus.terminate()
                prometheus.wait(timeout=20)
                log.close()
            check(serve.stop() == 0, "serve did not end cleanly")


def case_web_config():
    """A bad file stops serve at the start, naming its line; a changed file is taken up while
    serving, and a bad change keeps the last good one."""
    with tempfile.TemporaryDirectory() as directory:
        make_pki(directory)
        bad = os.path.join(directory, "bad.yml")
        for text, line in (("basic_auth_users:\n  alice: plain\n", 2),
                           ("tls_server_config:\n  cert_file: server.pem\n  key_file: k\n"
                            "  client_auth_type: Sometimes\n", 4),
                           ("\n\nbasic_auth_user:\n  alice: x\n", 3),
                           ("tls_server_config: [\n", 2)):
            with open(bad, "w", encoding="utf-8") as f:
                f.write(text)
            result = subprocess.run(["umockdev-run", "-d", SUPERIO, "--", CLI, "serve", "--listen",
                                     "127.0.0.1:0", "--web.config.file", bad],
                                    capture_output=True, timeout=30, check=False)
            stderr = result.stderr.decode(errors="replace")
            check(result.returncode == 2, f"a bad file exited {result.returncode}: {stderr}")
            check(f"bad.yml:{line}:" in stderr, f"the line is not named: {stderr}")
            check("plain" not in stderr or "alice" in stderr, "stderr shows a secret")

        # htpasswd's $2y$ hashes are taken as they are.
        web = write_web_config(directory, {"alice": bcrypt("one", "$2y$")}, tls=False)
        with Serve(SUPERIO, "--web.config.file", web) as serve:
            def status(auth):
                return serve.get(headers={"Authorization": "Basic " + __import__("base64")
                                          .b64encode(auth.encode()).decode()})[0]
            check(status("alice:one") == 200, "a $2y$ hash is refused")
            write_web_config(directory, {"alice": bcrypt("two")}, tls=False)
            wait_for(lambda: status("alice:two") == 200, 10, "the new password is taken up")
            check(status("alice:one") == 401, "the old password still works")

            with open(web, "w", encoding="utf-8") as f:
                f.write("basic_auth_users:\n  alice: [\n")
            time.sleep(2.5)
            check(status("alice:two") == 200, "a bad change replaced the last good configuration")
            check(serve.alive(), "serve ended on a bad change")

            # TLS switched on re-listens on the same port.
            write_web_config(directory, {"alice": bcrypt("two")}, client_auth="NoClientCert")
            # A connection the plain daemon took before the switch waits for its request.
            wait_for(lambda: tls_get(serve.port, directory, None, "alice:two", timeout=2)[0] == 200,
                     30, "TLS is taken up on the same port")

            # A certificate that does not load leaves the daemon serving as it was.
            with open(os.path.join(directory, "garbage.pem"), "w", encoding="ascii") as f:
                f.write("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n")
            write_web_config(directory, {"alice": bcrypt("two")}, client_auth="NoClientCert",
                             cert="garbage.pem")
            time.sleep(2.5)
            check(tls_get(serve.port, directory, None, "alice:two")[0] == 200,
                  "a certificate that does not load stopped the TLS port")
            check(serve.stop() == 0, "serve did not end cleanly")
            stderr = serve.proc.stderr.read().decode(errors="replace")
            check(re.search(r"web\.yml:\d+: .*last good configuration", stderr),
                  f"the bad change is not told on stderr: {stderr!r}")
            check("cannot serve TLS" in stderr, f"the certificate that does not load is not told: "
                  f"{stderr!r}")
            check("two" not in stderr and "$2" not in stderr, f"stderr shows a secret: {stderr!r}")


def basic(credentials):
    return {"Authorization": "Basic " + base64.b64encode(credentials.encode()).decode()}


def memory_holds(pid, secret):
    """Whether any writable mapping of process `pid` holds `secret` (mappings of a sanitizer's
    size, its shadow memory, are left out)."""
    found = False
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps, \
            open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if "rw" not in fields[1] or end - start > (256 << 20):
                continue
            try:
                mem.seek(start)
                if secret in mem.read(end - start):
                    found = True
            except (OSError, ValueError, OverflowError):
                continue
    return found


def case_passwords():
    """Wrong passwords of a slow hash leave the HTTP threads free and a good login from another
    address gets its turn; the good verdict is remembered without the password itself; and a
    stop does not wait for a hash."""
    secret = "a correct horse battery staple"
    with tempfile.TemporaryDirectory() as directory:
        # Cost 16: one check takes seconds.
        web = write_web_config(directory, {"alice": bcrypt(secret, cost=16)}, tls=False)
        # Checks waiting for the gate are no scrapes: they take none of --web.max-requests.
        with Serve(SUPERIO, "--web.config.file", web, "--web.max-requests", "2") as serve:
            results = {}

            def attempt(name, credentials, source):
                try:
                    results[name] = serve.get(headers=basic(credentials), timeout=120,
                                              source=source)[0]
                except OSError as e:
                    results[name] = repr(e)
            wrong = [threading.Thread(target=attempt, args=(f"wrong{i}", f"alice:guess{i}",
                                                            f"127.0.0.{2 + i % 4}"))
                     for i in range(8)]
            for t in wrong:
                t.start()
            time.sleep(0.5)
            start = time.monotonic()
            try:
                status, headers, _ = serve.get(timeout=30, source="127.0.0.9")
            except (OSError, http.client.HTTPException) as e:
                fail(f"a request without credentials beside wrong passwords: {e!r}")
            took = time.monotonic() - start
            check(status == 401 and "WWW-Authenticate" in headers, f"no credentials: {status}")
            check(took <= 1.5, f"a request without credentials waited {took:.2f} s for the "
                  "checks of wrong passwords")
            good = threading.Thread(target=attempt, args=("good", f"alice:{secret}", "127.0.0.10"))
            good.start()
            good.join(timeout=120)
            for t in wrong:
                t.join(timeout=120)
            check(results.get("good") == 200, f"the good password: {results.get('good')}")
            check(all(results.get(f"wrong{i}") == 401 for i in range(8)),
                  f"the wrong passwords: {results}")
            # Remembered: answered again, under a keyed hash; the password is nowhere.
            check(serve.get(headers=basic(f"alice:{secret}"), timeout=120)[0] == 200,
                  "the good password, again")
            check(not memory_holds(serve.pid, secret.encode()),
                  "serve's memory holds the password after the login")

            # A stop while checks are under way ends serve at once; their clients are
            # answered or cut, not left waiting.
            late = [threading.Thread(target=attempt, args=(f"late{i}", f"alice:late{i}",
                                                           f"127.0.0.{2 + i % 4}"))
                    for i in range(8)]
            for t in late:
                t.start()
            time.sleep(0.5)
            start = time.monotonic()
            check(serve.stop() == 0, "serve did not end cleanly while checking passwords")
            took = time.monotonic() - start
            check(took <= 2.0, f"serve took {took:.2f} s to end while checking passwords")
            for t in late:
                t.join(timeout=30)
            check(all(results.get(f"late{i}") != 200 for i in range(8)),
                  f"a wrong password was taken at the stop: {results}")


def case_stop_waiting():
    """SIGTERM ends serve at once while scrapes wait on a hung device, also when their clients
    have gone."""
    awkward = os.path.join(DEVICES, "awkward.umockdev")
    attribute = ("$UMOCKDEV_DIR/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0077/iio:device10/"
                 "in_temp_input")
    setup = f'rm "{attribute}" && mkfifo "{attribute}" && exec 3<>"{attribute}"'
    for gone in (False, True):
        with Serve(awkward, "--scrape-timeout", "10", setup=setup) as serve:
            clients = []
            for _ in range(5):
                s = socket.create_connection(("127.0.0.1", serve.port), timeout=5)
                s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
                clients.append(s)
            time.sleep(0.5)
            if gone:
                for s in clients:
                    s.close()
                time.sleep(0.2)
            start = time.monotonic()
            os.kill(serve.pid, signal.SIGTERM)
            try:
                status = serve.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fail("serve did not end within 10 s of SIGTERM")
            took = time.monotonic() - start
            for s in clients:
                s.close()
            check(status == 0, f"serve exited {status}")
            # The stop itself takes a fraction of a second; this bound only tells a wait for
            # the clients that went (a second) from none.
            check(took <= 1.2, f"serve took {took:.2f} s to end on SIGTERM "
                  f"({'clients gone' if gone else 'clients waiting'})")


def case_linked():
    """The exporter is linked with the libraries it always needs, which the command-line tool
    is not; the web configuration's (yaml-cpp, libxcrypt) are in the module beside it, which it
    opens only for --web.config.file, and without which it says what is missing."""
    def needed(binary):
        result = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                                env=dict(os.environ, LC_ALL="C"), timeout=30, check=True)
        return {name.split(".so")[0] for name in re.findall(r"\(NEEDED\).*\[(.*)\]", result.stdout)}
    module = os.path.join(os.path.dirname(EXPORTER), "web-config.so")
    exporter, cli, web = needed(EXPORTER), needed(CLI), needed(module)
    for library in ("libmicrohttpd", "libgnutls", "libz"):
        check(library in exporter, f"sensorscope-exporter is not linked with {library}: {exporter}")
    for library in ("libyaml-cpp", "libcrypt"):
        check(library in web, f"web-config.so is not linked with {library}: {web}")
        check(library not in exporter, f"sensorscope-exporter is linked with {library}")
    for library in ("libmicrohttpd", "libgnutls", "libz", "libyaml-cpp", "libcrypt"):
        check(library not in cli, f"sensorscope-cli is linked with {library}")
    with open(CLI, "rb") as f:
        check(b"web-config.so" not in f.read(), f"{CLI} opens the exporter's module")
    with tempfile.TemporaryDirectory() as directory:
        alone = os.path.join(directory, "sensorscope-exporter")
        shutil.copy(EXPORTER, alone)
        web = write_web_config(directory, {"alice": bcrypt("one")}, tls=False)
        result = subprocess.run([alone, "--web.config.file", web, "--web.listen-address",
                                 "127.0.0.1:0"], capture_output=True, timeout=20, check=False)
        log = result.stderr.decode(errors="replace")
        check(result.returncode != 0, f"an exporter without its module started: {log!r}")
        check("web-config.so" in log and "cannot be opened" in log,
              f"an exporter without its module said {log!r}")


def exporter_run(*args, env=None, timeout=20):
    """The exporter run to its end on the superio machine: its exit status and its log."""
    result = subprocess.run(["umockdev-run", "-d", SUPERIO, "--", EXPORTER, *args],
                            capture_output=True, timeout=timeout, check=False, env=env)
    return result.returncode, result.stderr.decode(errors="replace")


def sources_of(body):
    return {labels.split('source="')[1].split('"')[0] for name, labels, _ in samples(body)
            if name == "sensorscope_scrape_source_success"}


def case_flags():
    """node_exporter's flags, each with its meaning, and bad ones refused with status 2, naming
    the flag."""
    for args, named in (
            (["--no-such-flag"], "--no-such-flag"),
            (["--web.telemetry-path", "/a", "--web.telemetry-path", "/b"], "--web.telemetry-path"),
            (["--web.config.file", "a.yml", "--web.config.file", "b.yml"], "--web.config.file"),
            (["--log.level", "info", "--log.level", "warn"], "--log.level"),
            (["--no-web.page", "--no-web.page"], "--web.page"),
            (["--no-collector.power_supply", "--collector.power_supply"],
             "--collector.power_supply"),
            (["--collector.thermal", "--no-collector.thermal_zone"], "--collector.thermal"),
            (["--web.listen-address", "no-such-host.invalid:9100"], "--web.listen-address"),
            (["--web.listen-address", "127.0.0.1"], "--web.listen-address"),
            (["--listen", "127.0.0.1:99999"], "--listen"),
            (["--collector.cpu"], "--collector.cpu"),
            (["--no-collector.netdev"], "--no-collector.netdev"),
            (["--web.telemetry-path", "metrics"], "--web.telemetry-path"),
            (["--web.max-requests", "-1"], "--web.max-requests"),
            (["--log.level", "loud"], "--log.level"),
            (["--log.format", "xml"], "--log.format"),
            (["--web.systemd-socket"], "--web.systemd-socket")):
        status, log = exporter_run(*args)
        check(status == 2, f"{args}: exited {status}, not 2: {log}")
        check(named in log, f"{args}: the message does not name {named}: {log}")
    # systemd's variables meant for another process are not this one's sockets.
    status, log = exporter_run("--web.systemd-socket",
                               env=dict(os.environ, LISTEN_PID="1", LISTEN_FDS="1"))
    check(status == 2 and "LISTEN_FDS" in log, f"another process' sockets: {status} {log}")
    status, log = exporter_run("--help")
    check(status == 0 and "--web.listen-address" in log + subprocess.run(
        [EXPORTER, "--help"], capture_output=True, text=True, timeout=10).stdout,
        "--help does not list the flags")

    # Every form of address, each listened on and logged.
    with Serve(SUPERIO, "--web.listen-address", "127.0.0.1:0", "--web.listen-address",
               "localhost:0", "--web.listen-address", "[::1]:0", "--web.listen-address", ":0",
               exporter=True) as serve:
        log = "".join(serve.log) + "".join(read_log_until(
            serve.proc.stderr, r'readings" url=http://\[::\]:\d+/api/v1/sensors', 5,
            "the last address was not logged")[0])
        bound = re.findall(r'msg="Listening on" address=(\S+) tls=false', log)
        check(len(bound) == 4, f"four addresses, not {bound}")
        check(bound[0].startswith("127.0.0.1:") and bound[1].startswith("127.0.0.1:")
              and bound[2].startswith("[::1]:") and bound[3].startswith("[::]:"),
              f"the addresses bound: {bound}")
        for address in bound + ["127.0.0.1:" + bound[3].rsplit(":", 1)[1]]:
            host, port = address.rsplit(":", 1)
            connection = http.client.HTTPConnection(host.strip("[]"), int(port), timeout=10)
            connection.request("GET", "/metrics")
            response = connection.getresponse()
            check(response.status == 200 and b"sensorscope_" in response.read(),
                  f"no scrape at {address}")
            connection.close()
        for address in bound:
            for url in (f"http://{address}/metrics", f"http://{address}/",
                        f"http://{address}/api/v1/sensors"):
                check(f"url={url}\n" in log, f"{url} is not logged: {log}")

    # Another path for the metrics; the page off, and / then only says where they are.
    with Serve(SUPERIO, "--web.telemetry-path", "/sensors/metrics", "--no-web.page",
               path="/sensors/metrics") as serve:
        check(serve.get("/sensors/metrics")[0] == 200, "no metrics at --web.telemetry-path")
        check(serve.get("/metrics")[0] == 404, "metrics still at /metrics")
        check(serve.get("/api/v1/sensors")[0] == 404, "the page's readings without the page")
        check(serve.get("/page.js")[0] == 404, "the page's script without the page")
        status, _, body = serve.get("/")
        check(status == 200 and b'href="/sensors/metrics"' in body, f"/ says {status} {body!r}")
        check(not any("live page" in line for line in serve.log), "the page is logged while off")
    with Serve(SUPERIO, "--web.page") as serve:
        check(serve.get("/api/v1/sensors")[0] == 200, "--web.page does not serve the readings")

    # The exporter's own families, as node_exporter's, and without them.
    own = ("process_cpu_seconds_total", "process_resident_memory_bytes",
           "process_start_time_seconds", "process_open_fds", "process_max_fds",
           "promhttp_metric_handler_requests_in_flight", "promhttp_metric_handler_requests_total")
    with Serve(SUPERIO) as serve:
        serve.get()
        body = serve.get()[2]
        names = {name for name, _, _ in samples(body)}
        check(set(own) <= names, f"the exporter's own families lack {set(own) - names}")
        check(b'promhttp_metric_handler_requests_total{code="200"} 2' in body,
              "the second scrape is not counted as the second answered with 200")
        rss = next(float(v) for n, _, v in samples(body) if n == "process_resident_memory_bytes")
        check(abs(rss / 1024 - rss_kib(serve.pid)) < 4096, f"process RSS {rss} B is not ours")
        promtool_check(body, "the exposition with the exporter's own families")
        status, _, body = serve.get(headers={"Accept": OPENMETRICS_ACCEPT})
        check(b"# TYPE promhttp_metric_handler_requests counter\n" in body
              and body.endswith(b"# EOF\n"), "the OpenMetrics counter is not written so")
    with Serve(SUPERIO, "--web.disable-exporter-metrics") as serve:
        names = {name for name, _, _ in samples(serve.get()[2])}
        check(not any(n.startswith(("process_", "promhttp_")) for n in names),
              f"the exporter's own families are written: {sorted(names)}")
        check("sensorscope_scrape_duration_seconds" in names, "the scrape's own families went too")

    # The log: JSON, one object a line; at warn, only the deprecation of --listen.
    with Serve(SUPERIO, "--log.format", "json", scheme="https?") as serve:
        for line in serve.log:
            event = json.loads(line)
            check({"ts", "level", "msg"} <= event.keys(), f"a JSON line lacks a field: {line}")
    with Serve(SUPERIO, "--log.level", "debug") as serve:
        serve.get()
        read_log_until(serve.proc.stderr, r'level=debug msg="Scrape answered" path=/metrics '
                       r'seconds=[0-9.e-]+ sensors=\d+ missed=0\n', 5, "no scrape at debug level")
    proc = subprocess.Popen(["umockdev-run", "-d", SUPERIO, "--", EXPORTER, "--listen",
                             "127.0.0.1:0", "--log.level", "warn"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    UNREAD.pop(proc.stderr.fileno(), None)
    try:
        lines, _ = read_log_until(proc.stderr, r"level=warn", 15, "the deprecation was not told")
        check("--web.listen-address" in lines[-1], f"the warning names no new flag: {lines}")
        check(len(lines) == 1, f"info lines at --log.level warn: {lines}")
    finally:
        # umockdev-run and the exporter under it.
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()

    # The sources, switched one by one, by node_exporter's names too, or all but some.
    laptop = os.path.join(DEVICES, "power-laptop.umockdev")
    every = {"power_supply", "powercap"}
    for args, expected in (
            ([], every),
            (["--no-collector.powercap"], {"power_supply"}),
            (["--no-collector.rapl"], {"power_supply"}),
            (["--collector.disable-defaults", "--collector.powersupplyclass"], {"power_supply"}),
            (["--collector.disable-defaults", "--collector.rapl", "--collector.hwmon"],
             {"powercap"}),
            (["--collector.disable-defaults"], set())):
        with Serve(laptop, *args) as serve:
            status, _, body = serve.get()
            check(status == 200, f"{args}: scrape answered {status}")
            check(sources_of(body) == expected, f"{args}: sources {sources_of(body)}, not {expected}")

    # At most --web.max-requests scrapes at once: one that hangs on a FIFO holds the only room.
    awkward = os.path.join(DEVICES, "awkward.umockdev")
    attribute = ("$UMOCKDEV_DIR/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0077/iio:device10/"
                 "in_temp_input")
    with Serve(awkward, "--web.max-requests", "1", "--scrape-timeout", "3",
               setup=f'rm "{attribute}" && mkfifo "{attribute}" && exec 3<>"{attribute}"') as serve:
        first = []
        holder = threading.Thread(target=lambda: first.append(serve.get(timeout=30)[0]))
        holder.start()
        time.sleep(1)
        status, _, body = serve.get()
        check(status == 503 and b"Limit of concurrent requests reached (1)" in body,
              f"a second scrape beside the first answered {status} {body!r}")
        holder.join()
        check(first == [200], f"the first scrape answered {first}")
        check(serve.get()[0] == 200, "the room is not free again")


def case_socket_activation():
    """systemd's socket activation, through systemd-socket-activate, scraped by a real
    Prometheus: the exporter starts at the first connection and serves on the sockets given."""
    port = free_port()
    command = ["umockdev-run", "-d", SUPERIO, "--", "systemd-socket-activate",
               "-l", f"127.0.0.1:{port}", EXPORTER, "--web.systemd-socket",
               "--web.listen-address", "127.0.0.1:1"]
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    UNREAD.pop(proc.stderr.fileno(), None)
    try:
        wait_for(lambda: raw_request_ok(port), 15, "the socket was not listened on")
        lines, _ = read_log_until(proc.stderr, rf'msg="Serving metrics" url=http://127\.0\.0\.1:{port}/metrics',
                                  15, "the exporter did not start on its socket")
        check(not any("address=127.0.0.1:1 " in line for line in lines),
              f"--web.listen-address is used beside the socket: {lines}")
        with tempfile.TemporaryDirectory() as directory, \
                Prometheus(directory, {"activated": port}) as prometheus:
            prometheus.scraped()
            found = wait_for(lambda: prometheus.query("sensorscope_build_info"), 20,
                             "Prometheus has the exporter's series")
            check(found[0]["metric"]["job"] == "activated", f"series {found}")
        check(proc.poll() is None, "the exporter ended")
        # SIGTERM to the exporter itself (systemd-socket-activate became it), not to
        # umockdev-run, whose own end would race the exporter's.
        exporter = wait_for(lambda: children(proc.pid), 5, "the exporter has a process")[0]
        os.kill(exporter, signal.SIGTERM)
        status = proc.wait(timeout=10)
        check(status == 0, f"the activated exporter exited {status} on SIGTERM")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def raw_request_ok(port):
    try:
        return raw_request(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", timeout=10) == 200
    except OSError:
        return False


def serve_refuses(web, what, says):
    """serve with `web` exits 2 at once, naming the file and `says`, with nothing else."""
    result = subprocess.run(["umockdev-run", "-d", SUPERIO, "--", CLI, "serve", "--listen",
                             "127.0.0.1:0", "--web.config.file", web],
                            capture_output=True, timeout=30, check=False)
    stderr = result.stderr.decode(errors="replace")
    check(result.returncode == 2, f"{what}: serve exited {result.returncode}: {stderr!r}")
    check(f"--web.config.file {web}" in stderr and says in stderr,
          f"{what}: the file or the reason ({says!r}) is not named: {stderr!r}")
    check("AddressSanitizer" not in stderr and "runtime error" not in stderr,
          f"{what}: a sanitizer spoke: {stderr!r}")
    check(stderr.isprintable() or all(c.isprintable() or c == "\n" for c in stderr),
          f"{what}: stderr has bytes no file name has: {stderr!r}")
    return stderr


def case_web_config_files():
    """A configuration serve cannot read whole from a regular file is refused at the start and,
    while serving, keeps the last good one; nothing at the path blocks a reload, and every
    change of protection is told."""
    with tempfile.TemporaryDirectory() as directory:
        make_pki(directory)
        path = lambda name: os.path.join(directory, name)
        os.mkdir(path("dir.yml"))
        os.mkfifo(path("fifo.yml"))
        # A regular file whose read fails: the kernel answers a read of offset 0 with EIO.
        for web, what, says in ((path("dir.yml"), "a directory", "it is a directory"),
                                (path("fifo.yml"), "a FIFO", "it is a FIFO"),
                                ("/dev/zero", "a device", "it is a device"),
                                ("/proc/self/mem", "a file whose read fails", "cannot be read"),
                                (path("missing.yml"), "no file", "No such file")):
            serve_refuses(web, what, says)

        # Every file the configuration names, missing: the message names it, whole.
        for field in ("cert_file", "key_file", "client_ca_file"):
            text = ("tls_server_config:\n  cert_file: server.pem\n  key_file: server-key.pem\n"
                    "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.pem\n")
            text = re.sub(rf"{field}: \S+", f"{field}: gone-{field}.pem", text)
            with open(path("missing-file.yml"), "w", encoding="utf-8") as f:
                f.write(text)
            stderr = serve_refuses(path("missing-file.yml"), f"a missing {field}",
                                   f"cannot read {directory}/gone-{field}.pem: No such file")

        # A user named twice is no user of the first hash.
        with open(path("twice.yml"), "w", encoding="utf-8") as f:
            f.write(f"basic_auth_users:\n  alice: '{bcrypt('one')}'\n  alice: '{bcrypt('two')}'\n")
        serve_refuses(path("twice.yml"), "a user named twice", "twice.yml:3: alice is given twice")

        web = write_web_config(directory, {"prometheus": bcrypt("secret")},
                               client_auth="NoClientCert")
        with Serve(SUPERIO, "--web.config.file", web) as serve:
            def protected():
                return (tls_get(serve.port, directory, None, "prometheus:secret")[0] == 200
                        and tls_get(serve.port, directory, None, None)[0] == 401)
            check(protected(), "TLS and basic auth are not in force")
            good = path("good.yml")
            shutil.copy(web, good)
            # The file replaced by what cannot be read: each is told, and TLS and the password
            # stay. A FIFO is not opened, so that the reloads (and SIGTERM) go on.
            for what, replace in (
                    ("a directory", lambda: os.mkdir(web)),
                    ("a FIFO", lambda: os.mkfifo(web)),
                    ("a missing key file", lambda: open(web, "w", encoding="utf-8").write(
                        "tls_server_config:\n  cert_file: server.pem\n  key_file: none.pem\n"))):
                if os.path.isdir(web):
                    os.rmdir(web)
                else:
                    os.unlink(web)
                replace()
                time.sleep(2.5)
                check(serve.alive(), f"serve ended on {what}")
                check(protected(), f"{what} at the path took TLS or basic auth away")
            os.unlink(web)
            shutil.copy(good, web + ".new")
            os.replace(web + ".new", web)
            # Protection taken away on purpose is told, once each.
            write_web_config(directory, {}, tls=False)
            def plain():
                try:
                    return serve.get(timeout=2)[0] == 200
                except (OSError, http.client.HTTPException):
                    return False
            wait_for(plain, 30, "plain HTTP without a password")
            write_web_config(directory, {"alice": bcrypt("one"), "bob": bcrypt("two")}, tls=False)
            auth = "Basic " + base64.b64encode(b"bob:two").decode()
            wait_for(lambda: serve.get(headers={"Authorization": auth})[0] == 200
                     and serve.get()[0] == 401, 10, "bob is taken up")
            write_web_config(directory, {"alice": bcrypt("one")}, tls=False)
            wait_for(lambda: serve.get(headers={"Authorization": auth})[0] == 401, 10,
                     "bob is removed")
            check(serve.stop() == 0, "serve did not end within 10 s of SIGTERM, or not cleanly")
            stderr = serve.proc.stderr.read().decode(errors="replace")
            for told in ("web.yml: it is a directory; the last good configuration stays in force",
                         "web.yml: it is a FIFO; the last good configuration stays in force",
                         f"cannot read {directory}/none.pem: No such file",
                         'change="TLS is now off: serving plain HTTP"',
                         'change="basic auth is now off: no password is asked"',
                         'change="basic auth is now on"',
                         'change="basic auth users added: alice, bob"',
                         'change="basic auth users removed: bob"'):
                check(told in stderr, f"not told: {told!r} in {stderr!r}")
            check(len(re.findall(r'msg="The protection changed" file=\S*web\.yml change=', stderr))
                  == 6, f"the protection changes are not told once each: {stderr!r}")
            check("AddressSanitizer" not in stderr, f"a sanitizer spoke: {stderr!r}")


def gnutls_handshake(port, directory, priority, client="client"):
    """Whether gnutls-cli completes a handshake with `priority`, with the client certificate."""
    result = subprocess.run(
        ["gnutls-cli", "--x509cafile", os.path.join(directory, "ca.pem"),
         "--x509certfile", os.path.join(directory, f"{client}.pem"),
         "--x509keyfile", os.path.join(directory, f"{client}-key.pem"),
         "--priority", priority, "-p", str(port), "127.0.0.1"],
        stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=False)
    return result.returncode == 0 and b"Handshake was completed" in result.stdout


def case_tls_options():
    """exporter-toolkit's cipher_suites, curve_preferences, max_version and client_allowed_sans
    are in force; a client certificate must be one for clients."""
    with tempfile.TemporaryDirectory() as directory:
        make_pki(directory)
        path = lambda name: os.path.join(directory, name)
        with open(path("named.tmpl"), "w", encoding="ascii") as f:
            f.write('cn = "scraper"\ndns_name = "scraper.example"\ntls_www_client\n'
                    'expiration_days = 2\n')
        certtool("--generate-privkey", "--key-type=ecdsa", "--outfile", path("named-key.pem"))
        certtool("--generate-certificate", "--load-privkey", path("named-key.pem"),
                 "--load-ca-certificate", path("ca.pem"), "--load-ca-privkey", path("ca-key.pem"),
                 "--template", path("named.tmpl"), "--outfile", path("named.pem"))
        base = ("tls_server_config:\n  cert_file: server.pem\n  key_file: server-key.pem\n"
                "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: ca.pem\n")
        web = path("web.yml")

        for extra, says in (("  cipher_suites: [TLS_RSA_WITH_RC4_128_SHA]\n",
                             "unsupported cipher_suites entry TLS_RSA_WITH_RC4_128_SHA"),
                            ("  curve_preferences: [CurveP224]\n",
                             "unsupported curve_preferences entry CurveP224"),
                            ("  min_version: TLS13\n  max_version: TLS12\n",
                             "max_version is below min_version"),
                            ("  max_version: TLS14\n", "unknown max_version TLS14")):
            with open(web, "w", encoding="utf-8") as f:
                f.write(base + extra)
            serve_refuses(web, says, says)

        # A server's certificate of the same CA is no client's.
        with open(web, "w", encoding="utf-8") as f:
            f.write(base)
        with Serve(SUPERIO, "--web.config.file", web) as serve:
            check(tls_get(serve.port, directory, "client")[0] == 200, "the client is refused")
            check(tls_get(serve.port, directory, "server")[0] == 403,
                  "a server-only certificate is taken for a client")
            check(serve.stop() == 0, "serve did not end cleanly")

        with open(web, "w", encoding="utf-8") as f:
            f.write(base.replace("RequireAndVerifyClientCert", "VerifyClientCertIfGiven")
                    + "  cipher_suites:\n    - TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256\n"
                    "  curve_preferences: [CurveP384]\n  max_version: TLS12\n"
                    "  client_allowed_sans: [scraper.example, 10.0.0.1]\n")
        with Serve(SUPERIO, "--web.config.file", web) as serve:
            tls12 = "NORMAL:-VERS-ALL:+VERS-TLS1.2"
            for what, priority, expected in (
                    ("the listed suite and curve", tls12, True),
                    ("TLS 1.3 above max_version", "NORMAL:-VERS-ALL:+VERS-TLS1.3", False),
                    ("a cipher that is not listed", tls12 + ":-CIPHER-ALL:+AES-256-GCM", False),
                    ("a curve that is not listed", tls12 + ":-GROUP-ALL:+GROUP-SECP256R1", False),
                    ("the listed curve", tls12 + ":-GROUP-ALL:+GROUP-SECP384R1", True)):
                got = gnutls_handshake(serve.port, directory, priority, "named")
                check(got == expected, f"{what}: handshake {'done' if got else 'refused'}")
            check(tls_get(serve.port, directory, "named")[0] == 200,
                  "a certificate with an allowed name is refused")
            check(tls_get(serve.port, directory, "client")[0] == 403,
                  "a certificate without an allowed name is taken")
            # Names to match need a certificate, even where the type would do without one.
            check(tls_get(serve.port, directory, None)[0] == 403,
                  "no certificate is taken where names are to be matched")
            check(serve.stop() == 0, "serve did not end cleanly")


def case_output_mode():
    """metrics -o gives the file it replaces its permissions, never a set-user-ID, set-group-ID
    or sticky bit."""
    with tempfile.TemporaryDirectory() as directory:
        target = os.path.join(directory, "sensorscope.prom")
        with open(target, "w", encoding="utf-8") as f:
            f.write("old\n")
        os.chmod(target, 0o7754)
        run_metrics(SUPERIO, "-o", target)
        mode = os.stat(target).st_mode & 0o7777
        check(mode == 0o754, f"the file replaced is mode {mode:o}, not 754")


def case_label_controls():
    """ESC, BEL, NUL, DEL and C1 in a device's name reach no label value raw."""
    with tempfile.TemporaryDirectory() as directory:
        machine = os.path.join(directory, "controls.umockdev")
        name = b"evil\x1b[2J\x07\x7f\xc2\x9b\x01na\x00me\n"
        with open(machine, "w", encoding="ascii") as f:
            f.write("P: /devices/platform/exporter-controls/iio:device0\nE: DEVTYPE=iio_device\n"
                    f"E: SUBSYSTEM=iio\nH: name={name.hex()}\nA: in_temp_input=21500\\n\n")
        for how, body in (("metrics", run_metrics(machine)), ("/metrics", None)):
            if body is None:
                with Serve(machine) as serve:
                    status, _, body = serve.get()
                    check(status == 200, f"/metrics answered {status}")
            raw = [c for c in body.decode() if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f]
            check(not raw, f"{how}: control characters in the exposition: {raw!r}")
            check('name="evil\\\\x1b[2J\\\\x07\\\\x7f\\\\u009b\\\\x01na\\\\x00me temp"' in body.decode(),
                  f"{how}: the name is not escaped as the text output escapes it: "
                  f"{[l for l in body.decode().splitlines() if 'evil' in l][:1]!r}")
            promtool_check(body, f"{how} with control characters")


def case_alerts_live():
    """The shipped alerting rules, loaded by a real Prometheus that scrapes the limits machine:
    the hot sensor's critical alert fires, its summary naming the sensor and its numbers, and
    the alerts pending beside it are those the machine's limits and flags call for, no others."""
    rules = os.path.join(os.path.dirname(DEVICES), "..", "packaging", "prometheus",
                         "sensorscope-alerts.yml")
    chip = "it8686-isa-0a40"
    hot = ("SensorscopeTemperatureCritical", chip, "temp3", None)
    expected = {hot,
                ("SensorscopeTemperatureNearCritical", chip, "temp5", None),
                ("SensorscopeAlarm", chip, "in0", "alarm"),
                ("SensorscopeAlarm", chip, "fan1", "min"),
                ("SensorscopeAlarm", chip, "temp3", "max"),
                ("SensorscopeAlarmCritical", chip, "temp3", "crit"),
                ("SensorscopeAlarm", chip, "temp4", "alarm"),
                # The second of two chips of one name.
                ("SensorscopeAlarm", "dummy-virtual-0#2", "temp1", "alarm"),
                # The chip flags these two as failed.
                ("SensorscopeSensorFault", chip, "fan2", None),
                ("SensorscopeSensorFault", chip, "temp2", None)}
    with tempfile.TemporaryDirectory() as directory, \
            Serve(os.path.join(DEVICES, "limits-superio.umockdev")) as serve:
        port = free_port()
        config = os.path.join(directory, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files: ['{os.path.abspath(rules)}']
scrape_configs:
  - job_name: sensorscope
    static_configs: [{{targets: ['127.0.0.1:{serve.port}']}}]
""")
        log = open(os.path.join(directory, "prometheus.log"), "wb")
        prometheus = subprocess.Popen(
            ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={directory}/data",
             f"--web.listen-address=127.0.0.1:{port}"], stdout=log, stderr=log)
        try:
            def alerts():
                try:
                    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                    connection.request("GET", "/api/v1/alerts")
                    found = json.loads(connection.getresponse().read())["data"]["alerts"]
                    connection.close()
                except (OSError, KeyError, ValueError):
                    return None
                key = lambda a: (a["labels"]["alertname"], a["labels"].get("device"),
                                 a["labels"].get("channel"), a["labels"].get("alarm"))
                firing = [a for a in found if key(a) == hot and a["state"] == "firing"]
                return ({key(a) for a in found}, firing[0]) if firing else None
            # The rule holds for a minute before it fires.
            got, firing = wait_for(alerts, 100, "Prometheus fired the hot sensor's alert")
            summary = firing["annotations"]["summary"]
            print(f"alerts-live: {summary!r}; {firing['annotations']['description']!r}")
            check(summary == f"{chip} temp3 at 97 °C, crit 95 °C", f"summary {summary!r}")
            check(firing["labels"]["severity"] == "critical", f"labels {firing['labels']}")
            check(firing["annotations"]["description"].startswith(f"{chip} VRM on "),
                  f"description {firing['annotations']['description']!r}")
            check(got == expected, f"alerts beyond those expected: {sorted(got - expected)}, "
                  f"missing: {sorted(expected - got)}")
        finally:
            prometheus.terminate()
            prometheus.wait(timeout=20)
            log.close()


if CASE == "check":
    case_check(ARGS[0])
elif CASE == "peer":
    case_peer(ARGS[0], "every" in ARGS[1:])
elif CASE == "series-size":
    case_series_size(ARGS[0])
elif CASE == "supply-fixture":
    case_supply_fixture(ARGS[0])
elif CASE == "peer-inside":
    case_peer_inside()
    sys.exit(0)
elif CASE == "prometheus":
    case_prometheus()
elif CASE == "limits":
    case_limits()
elif CASE == "relabel":
    case_relabel()
elif CASE == "node-fixture":
    case_node_fixture()
elif CASE == "textfile":
    case_textfile()
elif CASE == "bad-input":
    case_bad_input()
elif CASE == "idle":
    case_idle()
elif CASE == "load":
    # A sanitizer's allocator keeps freed memory on purpose (AddressSanitizer's quarantine
    # holds up to 256 MiB by default), so RSS there says nothing of a leak: the bound holds for
    # builds without one, such as the bench's Release build. The build is told from the binary
    # itself, however it was configured.
    rss_bound = not sanitized(CLI)
    if not rss_bound:
        print("load: a sanitized build; RSS is reported, not bounded")
    case_load(int(ARGS[0]), rss_bound)
elif CASE == "deadline":
    case_deadline()
elif CASE == "signals":
    case_signals()
elif CASE == "slow-clients":
    case_slow_clients()
elif CASE == "hung-scrapes":
    case_hung_scrapes()
elif CASE == "timeout-header":
    case_timeout_header()
elif CASE == "strict-headers":
    case_strict_headers()
elif CASE == "passwords":
    case_passwords()
elif CASE == "stop-waiting":
    case_stop_waiting()
elif CASE == "http-edges":
    case_http_edges()
elif CASE == "tls":
    case_tls()
elif CASE == "alerts-live":
    case_alerts_live()
elif CASE == "web-config":
    case_web_config()
elif CASE == "linked":
    case_linked()
elif CASE == "flags":
    case_flags()
elif CASE == "socket-activation":
    case_socket_activation()
elif CASE == "web-config-files":
    case_web_config_files()
elif CASE == "tls-options":
    case_tls_options()
elif CASE == "output-mode":
    case_output_mode()
elif CASE == "label-controls":
    case_label_controls()
else:
    fail(f"unknown case {CASE}")
print(f"{CASE}: passed")
