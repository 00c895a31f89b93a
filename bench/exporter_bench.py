#!/usr/bin/env python3
"""Scrape time and memory of `sensorscope-cli serve` against prometheus-node-exporter with only
its hwmon and power-supply collectors, on the same generated machine. Run inside umockdev-run
(bench/compare.sh does): sensorscope sees the testbed through umockdev, node_exporter (a Go
program, which umockdev's preload library does not reach) through --path.sysfs.

  exporter_bench.py CLI OUT.json [SCRAPES [STARTS]]

Each scrape is a GET /metrics with Prometheus' own Accept and Accept-Encoding headers on a
kept-alive connection, timed from the request to the last byte; the exporters take turns.
A second serve answers through TLS with basic auth (--web.config.file, certificates made with
certtool), for the cost of TLS beside the plain scrape. Then serve is started STARTS times,
plain and through TLS by turns, each timed from its start to the end of its first scrape.
"""

import base64
import ssl
import tempfile

import http.client
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import time

from serve_process import start_serve

ACCEPT = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
          "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
cli, out = sys.argv[1], sys.argv[2]
scrapes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
starts = int(sys.argv[4]) if len(sys.argv) > 4 else 20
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


def tls_config(directory):
    """A web config with a server certificate for 127.0.0.1 and one basic auth user."""
    def certtool(*args):
        subprocess.run(["certtool", *args], check=True, capture_output=True)
    path = lambda name: os.path.join(directory, name)
    with open(path("ca.tmpl"), "w", encoding="ascii") as f:
        f.write('cn = "bench ca"\nca\ncert_signing_key\nexpiration_days = 2\n')
    with open(path("server.tmpl"), "w", encoding="ascii") as f:
        f.write('cn = "localhost"\nip_address = "127.0.0.1"\ntls_www_server\nexpiration_days = 2\n')
    for who in ("ca", "server"):
        certtool("--generate-privkey", "--key-type=ecdsa", "--outfile", path(f"{who}-key.pem"))
    certtool("--generate-self-signed", "--load-privkey", path("ca-key.pem"), "--template",
             path("ca.tmpl"), "--outfile", path("ca.pem"))
    certtool("--generate-certificate", "--load-privkey", path("server-key.pem"),
             "--load-ca-certificate", path("ca.pem"), "--load-ca-privkey", path("ca-key.pem"),
             "--template", path("server.tmpl"), "--outfile", path("server.pem"))
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import crypt
        hashed = crypt.crypt("bench", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10))
    with open(path("web.yml"), "w", encoding="ascii") as f:
        f.write("tls_server_config:\n  cert_file: server.pem\n  key_file: server-key.pem\n"
                f"basic_auth_users:\n  bench: '{hashed}'\n")
    return path("web.yml"), path("ca.pem")


class Scraper:
    def __init__(self, port, ca=None):
        if ca:
            context = ssl.create_default_context(cafile=ca)
            self.connection = http.client.HTTPSConnection("127.0.0.1", port, timeout=30,
                                                          context=context)
            self.auth = {"Authorization": "Basic " + base64.b64encode(b"bench:bench").decode()}
        else:
            self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            self.auth = {}

    def scrape(self):
        start = time.perf_counter()
        self.connection.request("GET", "/metrics",
                                headers={"Accept": ACCEPT, "Accept-Encoding": "gzip", **self.auth})
        response = self.connection.getresponse()
        body = response.read()
        took = time.perf_counter() - start
        if response.status != 200:
            sys.exit(f"exporter_bench: answered {response.status}")
        if response.getheader("Connection", "").lower() == "close":
            self.connection.close()
        return took, response, body


def startup(starts, web_config, ca):
    """Medians in ms from serve's start to the end of its first scrape, plain and through TLS
    with basic auth, started by turns."""
    times = {"plain": [], "tls": []}
    for _ in range(starts):
        for kind in times:
            start = time.perf_counter()
            args = ("--web.config.file", web_config) if kind == "tls" else ()
            proc, port = start_serve(cli, "exporter_bench", *args)
            Scraper(port, ca if kind == "tls" else None).scrape()
            times[kind].append(time.perf_counter() - start)
            proc.send_signal(signal.SIGTERM)
            if proc.wait(timeout=20) != 0:
                sys.exit(f"exporter_bench: serve exited {proc.returncode}")
    return {kind: statistics.median(t) * 1e3 for kind, t in times.items()}


def series(port, pattern):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request("GET", "/metrics")
    text = connection.getresponse().read().decode()
    return len(re.findall(pattern, text, re.M))


directory = tempfile.TemporaryDirectory()
web_config, ca = tls_config(directory.name)
serve, serve_port = start_serve(cli, "exporter_bench")
tls, tls_port = start_serve(cli, "exporter_bench", "--web.config.file", web_config)
node, node_port = start_node_exporter()
try:
    # Both must see the whole machine: 50 chips of ten features each.
    ours = series(serve_port, r'^sensorscope_sensor_info\{.*id="/sys/devices/platform/bench\.')
    theirs = series(node_port, r"^node_hwmon_chip_names\{")
    if ours != 500 or theirs != 50:
        sys.exit(f"exporter_bench: sensorscope sees {ours} of 500 sensors, node_exporter "
                 f"{theirs} of 50 chips")
    clients = {"sensorscope": Scraper(serve_port), "node_exporter": Scraper(node_port),
               "sensorscope_tls": Scraper(tls_port, ca)}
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
        "rss_kib": {"sensorscope": status(serve.pid, "VmRSS"), "node_exporter": status(node.pid, "VmRSS"),
                    "sensorscope_tls": status(tls.pid, "VmRSS")},
        "peak_rss_kib": {"sensorscope": status(serve.pid, "VmHWM"),
                         "node_exporter": status(node.pid, "VmHWM")},
        "response": sizes,
    }
finally:
    for proc in (serve, tls, node):
        proc.send_signal(signal.SIGTERM)
    for proc in (serve, tls, node):
        proc.wait(timeout=20)
    directory.cleanup()
if serve.returncode != 0:
    sys.exit(f"exporter_bench: serve exited {serve.returncode}")
directory = tempfile.TemporaryDirectory()
web_config, ca = tls_config(directory.name)
result["startup_ms"] = startup(starts, web_config, ca)
result["starts"] = starts
directory.cleanup()
with open(out, "w", encoding="utf-8") as f:
    json.dump(result, f, indent=1)
m = result["median_ms"]
r = result["rss_kib"]
print(f"scrape median: sensorscope {m['sensorscope']:.2f} ms, node_exporter "
      f"{m['node_exporter']:.2f} ms, ratio {m['sensorscope'] / m['node_exporter']:.2f}; "
      f"RSS: sensorscope {r['sensorscope'] / 1024:.1f} MiB, node_exporter "
      f"{r['node_exporter'] / 1024:.1f} MiB; through TLS with basic auth "
      f"{m['sensorscope_tls']:.2f} ms, {r['sensorscope_tls'] / 1024:.1f} MiB")
t = result["startup_ms"]
print(f"start to first scrape: {t['plain']:.2f} ms, through TLS with basic auth {t['tls']:.2f} ms")
