#!/usr/bin/env python3
"""Scrapes beside floods, `sensorscope-cli serve` against prometheus-node-exporter on the same
generated machine. Run inside umockdev-run (bench/run.sh does), as bench/exporter_bench.py is,
and, as root, in a network namespace of its own: the floods open tens of thousands of
connections, whose ports the machine's other work would otherwise share.

  flood_bench.py CLI OUT.json [SCRAPES]

- slow: 1,100 connections from 20 loopback addresses (55 each, under the limit per address),
  each sending a request's first bytes one a second and reopened when the server cuts it;
  meanwhile SCRAPES scrapes, each on a new connection from an address of its own.
- passwords: basic auth with a bcrypt hash of cost 10; 240 connections from four addresses send
  wrong passwords over and over (a new connection after each answer); meanwhile SCRAPES scrapes
  with the right password, each on a new connection from another address: first each as a user
  whose password has not been checked yet, then all as one user checked before (a verdict that
  each exporter remembers).

A scrape is timed from its connect to the last byte of its answer; one without an answer in
10 s counts as failed. The exporters take turns: each flood is built anew for each.
"""

import base64
import json
import os
import resource
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from serve_process import start_serve

cli, out = sys.argv[1], sys.argv[2]
scrapes = int(sys.argv[3]) if len(sys.argv) > 3 else 30
SCRAPE_TIMEOUT = 10.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_node_exporter(*args):
    port = free_port()
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    proc = subprocess.Popen(
        ["prometheus-node-exporter", "--collector.disable-defaults", "--collector.hwmon",
         "--collector.powersupplyclass", f"--path.sysfs={os.environ['UMOCKDEV_DIR']}/sys",
         f"--web.listen-address=127.0.0.1:{port}", *args],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    sys.exit("flood_bench: node_exporter did not start")


def reset_on_close(s):
    """A flood's socket ends with a reset, as a flood's would, leaving no TIME_WAIT behind."""
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def scrape(port, source, auth=None):
    """Seconds from the connect to the answer's last byte, and its status; None where none."""
    request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
    if auth:
        request += b"Authorization: Basic " + base64.b64encode(auth.encode()) + b"\r\n"
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=SCRAPE_TIMEOUT,
                                      source_address=(source, 0)) as s:
            s.sendall(request + b"\r\n")
            answer = b""
            while True:
                left = SCRAPE_TIMEOUT - (time.monotonic() - start)
                if left <= 0:
                    return None, None
                s.settimeout(left)
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
    except OSError:
        return None, None
    if not answer.startswith(b"HTTP/1.1 "):
        return None, None
    return time.monotonic() - start, int(answer[9:12])


class SlowFlood:
    """`each` connections from every address of `sources`, trickling a request's first bytes,
    reopened when cut."""

    def __init__(self, port, sources, each):
        self.port, self.quit, self.opened, self.reopened = port, threading.Event(), 0, 0
        self.slots = [[source, None] for source in sources for _ in range(each)]
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        request = b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"y" * 1000
        sent = 0
        while not self.quit.is_set():
            for slot in self.slots:
                source, s = slot
                if s is not None:
                    try:
                        s.send(request[sent % len(request):][:1])
                        if s.recv(1) == b"":
                            raise OSError("cut")
                    except BlockingIOError:
                        continue
                    except OSError:
                        s.close()
                        slot[1] = s = None
                        self.reopened += 1
                if s is None and not self.quit.is_set():
                    try:
                        s = socket.create_connection(("127.0.0.1", self.port), timeout=2,
                                                     source_address=(source, 0))
                        reset_on_close(s)
                        s.setblocking(False)
                        s.send(request[:1])
                        slot[1] = s
                        self.opened += 1
                    except OSError:
                        pass
            sent += 1
            self.quit.wait(1)

    def stop(self):
        self.quit.set()
        self.thread.join()
        for _, s in self.slots:
            if s is not None:
                s.close()


class PasswordFlood:
    """`each` clients from every address of `sources`, sending a wrong password again and again,
    a new connection each time."""

    def __init__(self, port, sources, each):
        self.port, self.quit, self.answered = port, threading.Event(), 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.run, args=(source, i))
                        for source in sources for i in range(each)]
        for t in self.threads:
            t.start()

    def run(self, source, i):
        request = (b"GET /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: Basic "
                   + base64.b64encode(f"bench:wrong{i}".encode()) + b"\r\n\r\n")
        while not self.quit.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=30,
                                              source_address=(source, 0)) as s:
                    reset_on_close(s)
                    s.sendall(request)
                    if s.recv(4096):
                        with self.lock:
                            self.answered += 1
            except OSError:
                self.quit.wait(0.05)

    def stop(self):
        self.quit.set()
        for t in self.threads:
            t.join()


def summary(times):
    done = [t for t in times if t is not None]
    return {"seconds": times, "answered": len(done), "within_1s": sum(t <= 1.0 for t in done),
            "median": statistics.median(done) if done else None,
            "slowest": max(done) if len(done) == len(times) else None}


def run_scrapes(port, first, auth=lambda i: None):
    times = []
    for i in range(scrapes):
        took, status = scrape(port, f"127.0.{first}.{1 + i}", auth(i))
        times.append(took if status == 200 else None)
        time.sleep(0.3)
    return summary(times)


def stopped(proc):
    proc.terminate()
    proc.wait(timeout=20)


def slow_round(start):
    proc, port = start()
    try:
        if scrape(port, "127.0.0.1")[1] != 200:
            sys.exit("flood_bench: no scrape before the flood")
        flood = SlowFlood(port, [f"127.0.10.{1 + i}" for i in range(20)], 55)
        try:
            time.sleep(8)  # every connection opened, the limit reached
            result = run_scrapes(port, 11)
            result["flood_opened"], result["flood_reopened"] = flood.opened, flood.reopened
        finally:
            flood.stop()
    finally:
        stopped(proc)
    return result


def password_round(start, web):
    proc, port = start(web)
    try:
        if scrape(port, "127.0.0.1", "bench:bench")[1] != 200:
            sys.exit("flood_bench: the right password is refused before the flood")
        flood = PasswordFlood(port, [f"127.0.20.{1 + i}" for i in range(4)], 60)
        try:
            time.sleep(3)
            # Each a user whose password neither has checked yet, then one checked before.
            result = {"first": run_scrapes(port, 21, lambda i: f"user{i}:bench"),
                      "again": run_scrapes(port, 22, lambda i: "bench:bench")}
            result["wrong_answered"] = flood.answered
        finally:
            flood.stop()
    finally:
        stopped(proc)
    return result


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 16384), hard))
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import crypt
        hashed = crypt.crypt("bench", crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10))
    directory = tempfile.TemporaryDirectory()
    web = os.path.join(directory.name, "web.yml")
    with open(web, "w", encoding="ascii") as f:
        f.write(f"basic_auth_users:\n  bench: '{hashed}'\n"
                + "".join(f"  user{i}: '{hashed}'\n" for i in range(scrapes)))
    ours = lambda *args: start_serve(cli, "flood_bench", *args)
    theirs = lambda *args: start_node_exporter(*args)
    result = {"scrapes": scrapes, "slow": {"connections": 1100, "addresses": 20},
              "passwords": {"connections": 240, "addresses": 4, "cost": 10}}
    for name, start in (("sensorscope", ours), ("node_exporter", theirs)):
        print(f"flood_bench: {name}, 1,100 slow connections", file=sys.stderr)
        result["slow"][name] = slow_round(start)
        print(f"flood_bench: {name}, 240 wrong-password connections", file=sys.stderr)
        result["passwords"][name] = password_round(
            lambda w: start("--web.config.file", w), web)
    directory.cleanup()
    with open(out, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=1)
    for flood, part in (("slow", None), ("passwords", "first"), ("passwords", "again")):
        for name in ("sensorscope", "node_exporter"):
            r = result[flood][name] if part is None else result[flood][name][part]
            print(f"{flood} {part or ''}: {name} answered {r['answered']} of {scrapes}, "
                  f"{r['within_1s']} within 1 s, median {r['median']}, slowest {r['slowest']}")


main()
