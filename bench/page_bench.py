#!/usr/bin/python3
"""The live page's cost in `sensorscope-cli serve`: a page poll (GET /api/v1/sensors, as the
page asks it) against a scrape (GET /metrics, as Prometheus asks it) of the same machine, side
by side, and serve's memory with the page open in headless chromium. Run inside umockdev-run
(bench/run.sh does); the browser is started without umockdev's preload library.

  page_bench.py CLI OUT.json [REQUESTS] [PAGE_SECONDS]

REQUESTS of each kind (default 400) take turns on two kept-alive connections; each is timed
from the request to the last byte, and serve's CPU time is summed per kind. Then the page
stays open PAGE_SECONDS (default 600) polling once a second, serve's RSS sampled every 10 s
after a minute of warm-up.
"""

import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from serve_process import start_serve

ACCEPT = ("application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
          "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
KINDS = {
    "scrape": ("/metrics", {"Accept": ACCEPT, "Accept-Encoding": "gzip"}),
    "poll": ("/api/v1/sensors", {"Accept": "application/json", "Accept-Encoding": "gzip, deflate"}),
}
cli, out = sys.argv[1], sys.argv[2]
requests = int(sys.argv[3]) if len(sys.argv) > 3 else 400
page_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 600.0
warmup = 20
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def timed(connection, kind):
    path, headers = KINDS[kind]
    start = time.perf_counter()
    connection.request("GET", path, headers=headers)
    response = connection.getresponse()
    body = response.read()
    took = time.perf_counter() - start
    if response.status != 200:
        sys.exit(f"page_bench: {path} answered {response.status}")
    return took, len(body)


def side_by_side(proc, port):
    connections = {k: http.client.HTTPConnection("127.0.0.1", port, timeout=30) for k in KINDS}
    for _ in range(warmup):
        for kind, connection in connections.items():
            timed(connection, kind)
    times = {k: [] for k in KINDS}
    cpu = {k: 0.0 for k in KINDS}
    size = {}
    for i in range(requests):
        # Each kind first in turn, so that neither always follows the other.
        order = list(KINDS) if i % 2 == 0 else list(reversed(KINDS))
        for kind in order:
            before = cpu_seconds(proc.pid)
            took, size[kind] = timed(connections[kind], kind)
            cpu[kind] += cpu_seconds(proc.pid) - before
            times[kind].append(took)
    result = {}
    for kind in KINDS:
        result[kind] = {"median_ms": statistics.median(times[kind]) * 1000,
                        "mean_ms": statistics.fmean(times[kind]) * 1000,
                        "cpu_ms_per_request": cpu[kind] / requests * 1000,
                        "bytes": size[kind]}
    result["ratio_median"] = result["poll"]["median_ms"] / result["scrape"]["median_ms"]
    result["ratio_cpu"] = (result["poll"]["cpu_ms_per_request"]
                           / max(result["scrape"]["cpu_ms_per_request"], 1e-9))
    return result


def page_open(proc, port):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "UMOCKDEV_DIR")}
    profile = tempfile.mkdtemp(prefix="sensorscope-bench-")
    options = webdriver.ChromeOptions()
    for argument in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", f"--user-data-dir={profile}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver"), env=env),
                              options=options)
    samples = []
    try:
        driver.get(f"http://127.0.0.1:{port}/")
        start = time.monotonic()
        settle = min(60.0, page_seconds / 10)
        time.sleep(settle)
        while time.monotonic() - start < page_seconds:
            samples.append((round(time.monotonic() - start), rss_kib(proc.pid)))
            time.sleep(10)
        samples.append((round(time.monotonic() - start), rss_kib(proc.pid)))
        polls = driver.execute_script(
            "return document.querySelectorAll('article.sensor').length;")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    first, last = samples[0][1], samples[-1][1]
    return {"seconds": page_seconds, "sensors_on_page": polls, "rss_kib_first": first,
            "rss_kib_last": last, "rss_kib_max": max(s[1] for s in samples),
            "growth_kib": last - first, "samples": samples}


proc, port = start_serve(cli, "page_bench")
try:
    report = {"requests": requests, "side_by_side": side_by_side(proc, port)}
    print(json.dumps(report["side_by_side"], indent=1), file=sys.stderr)
    if page_seconds > 0:
        report["page_open"] = page_open(proc, port)
        page = report["page_open"]
        print(f"RSS with the page open {page['seconds']:.0f} s: {page['rss_kib_first']} -> "
              f"{page['rss_kib_last']} KiB (max {page['rss_kib_max']})", file=sys.stderr)
finally:
    proc.terminate()
    proc.wait()
with open(out, "w", encoding="utf-8") as f:
    json.dump(report, f, indent=1)
