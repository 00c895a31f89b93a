#!/usr/bin/env python3
"""Scrape time and memory of `sensorscope-cli serve` against prometheus-node-exporter with only
its hwmon and power-supply collectors, on the same generated machine. Run inside umockdev-run
(bench/compare.sh does): sensorscope sees the testbed through umockdev, node_exporter (a Go
program, which umockdev's preload library does not reach) through --path.sysfs.

  exporter_bench.py CLI OUT.json [SCRAPES]

Each scrape is a GET /metrics with Prometheus' own Accept and Accept-Encoding headers on a
kept-alive connection, timed from the request to the last byte; the two exporters take turns.
"""

import http.client
import json
import os
import re
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import time

ACCEPT = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
          "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
cli, out = sys.argv[1], sys.argv[2]
scrapes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
warmup = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def status(pid, field):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def start_serve():
    proc = subprocess.Popen([cli, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE)
    selector = selectors.DefaultSelector()
    selector.register(proc.stdout, selectors.EVENT_READ)
    if not selector.select(timeout=30):
        sys.exit("exporter_bench: serve did not start")
    port = int(re.search(rb":(\d+)/metrics", proc.stdout.readline()).group(1))
    return proc, port


def start_node_exporter():
    port = free_port()
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    proc = subprocess.Popen(
        ["prometheus-node-exporter", "--collector.disable-defaults", "--collector.hwmon",
         "--collector.powersupplyclass", f"--path.sysfs={os.environ['UMOCKDEV_DIR']}/sys",
         f"--web.listen-address=127.0.0.1:{port}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    sys.exit("exporter_bench: node_exporter did not start")


class Scraper:
    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)

    def scrape(self):
        start = time.perf_counter()
        self.connection.request("GET", "/metrics",
                                headers={"Accept": ACCEPT, "Accept-Encoding": "gzip"})
        response = self.connection.getresponse()
        body = response.read()
        took = time.perf_counter() - start
        if response.status != 200:
            sys.exit(f"exporter_bench: answered {response.status}")
        if response.getheader("Connection", "").lower() == "close":
            self.connection.close()
        return took, response, body


def series(port, pattern):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", "/metrics")
    text = connection.getresponse().read().decode()
    return len(re.findall(pattern, text, re.M))


serve, serve_port = start_serve()
node, node_port = start_node_exporter()
try:
    # Both must see the whole machine: 50 chips of ten features each.
    ours = series(serve_port, r'^sensorscope_sensor_info\{.*id="/sys/devices/platform/bench\.')
    theirs = series(node_port, r"^node_hwmon_chip_names\{")
    if ours != 500 or theirs != 50:
        sys.exit(f"exporter_bench: sensorscope sees {ours} of 500 sensors, node_exporter "
                 f"{theirs} of 50 chips")
    clients = {"sensorscope": Scraper(serve_port), "node_exporter": Scraper(node_port)}
    times = {name: [] for name in clients}
    sizes = {}
    for i in range(warmup + scrapes):
        for name, client in clients.items():
            took, response, body = client.scrape()
            if i >= warmup:
                times[name].append(took)
            sizes[name] = (len(body), response.getheader("Content-Type"),
                           response.getheader("Content-Encoding"))
    result = {
        "scrapes": scrapes,
        "median_ms": {n: statistics.median(t) * 1e3 for n, t in times.items()},
        "rss_kib": {"sensorscope": status(serve.pid, "VmRSS"), "node_exporter": status(node.pid, "VmRSS")},
        "peak_rss_kib": {"sensorscope": status(serve.pid, "VmHWM"),
                         "node_exporter": status(node.pid, "VmHWM")},
        "response": sizes,
    }
finally:
    serve.send_signal(signal.SIGTERM)
    node.send_signal(signal.SIGTERM)
    serve.wait(timeout=20)
    node.wait(timeout=20)
if serve.returncode != 0:
    sys.exit(f"exporter_bench: serve exited {serve.returncode}")
with open(out, "w", encoding="utf-8") as f:
    json.dump(result, f, indent=1)
m = result["median_ms"]
r = result["rss_kib"]
print(f"scrape median: sensorscope {m['sensorscope']:.2f} ms, node_exporter "
      f"{m['node_exporter']:.2f} ms, ratio {m['sensorscope'] / m['node_exporter']:.2f}; "
      f"RSS: sensorscope {r['sensorscope'] / 1024:.1f} MiB, node_exporter "
      f"{r['node_exporter'] / 1024:.1f} MiB")
