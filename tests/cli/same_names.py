#!/usr/bin/env python3
"""Every output names each reading the same way and gives a state the same word: on each fake
machine, `show --json` against `list --json`, `show -v`, `show`, `watch` (its lines and its CSV) and
`metrics`, sensor by sensor (by unique id). The page's API writes readings as `show --json`
does.

    same_names.py CLI MACHINE.umockdev...
"""
import csv
import io
import json
import os
import re
import subprocess
import sys
import tempfile


def run(machine, *command):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/sensorscope-test-bus"
    env["NO_COLOR"] = "1"
    done = subprocess.run(["umockdev-run", "-d", machine, "--", *command], env=env,
                          capture_output=True, encoding="utf-8", errors="replace", timeout=60)
    return done.stdout


def safe(text):
    """text as the text outputs make it safe: control characters as \\xNN."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7f else c for c in text)


def verbose_readings(text):
    """{unique id: [(name, value text)]} from show -v --ids."""
    found = {}
    for block in text.split("\n\n"):
        rows = [line[2:] for line in block.splitlines()[1:] if line.startswith("  ")]
        ids = [i for i, row in enumerate(rows) if row.startswith("Unique id:")]
        if not ids:
            continue
        uid = rows[ids[0]].split(":", 1)[1].strip()
        readings = []
        for row in rows[ids[0] + 1:]:
            name, _, value = row.partition(":")
            if name == "Readings" and value.strip().startswith("(none"):
                continue  # a sensor that reports no values says so
            readings.append((name, value.strip()))
        found[uid] = readings
    return found


def watch_readings(text):
    """{unique id: [(name, value text)]} from watch --plain --ids --count 1."""
    found = {}
    current = None
    for line in text.splitlines():
        if line.strip().startswith("(") and current is not None:
            continue  # a sensor that reports no values says so
        if line.startswith("    ") and current is not None:
            name, _, value = line.strip().partition("  ")
            found[current].append((name, value.strip()))
        elif line.startswith("  ") and line.endswith("]") and " [" in line:
            current = line[line.rindex(" [") + 2:-1]
            found.setdefault(current, [])
    return found


def main():
    cli, machines = sys.argv[1], sys.argv[2:]
    failures = []
    compared = 0
    for machine in machines:
        where = os.path.basename(machine)
        shown = json.loads(run(machine, cli, "show", "--all", "--json") or "[]")
        listed = {s["unique_id"]: s for s in json.loads(run(machine, cli, "list", "--json") or "[]")}
        verbose = verbose_readings(run(machine, cli, "show", "--all", "-v", "--ids"))
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "log.csv")
            watched = watch_readings(run(machine, cli, "watch", "--plain", "--ids", "--count", "1",
                                         "--csv", log))
            with open(log, encoding="utf-8", errors="replace") as f:
                rows = list(csv.DictReader(f))
        compact = run(machine, cli, "show")
        metrics = run(machine, cli, "metrics")
        metric_names = {}
        for m in re.finditer(r'property="([^"]*)",id="((?:[^"\\]|\\.)*)"', metrics):
            metric_names.setdefault(m.group(2), set()).add(m.group(1))
        logged = {}
        for row in rows:
            logged.setdefault(row["sensor_id"], []).append((row["property"], row["word"]))
        for sensor in shown:
            uid = sensor["unique_id"]
            names = [p["name"] for p in sensor["properties"]]
            words = [p.get("word", "") for p in sensor["properties"]]
            what = f"{where}: {uid}"
            compared += 1
            if [p["name"] for p in listed.get(uid, {}).get("properties", [])] != names:
                failures.append(f"{what}: list --json names {listed.get(uid)}, show --json {names}")
            for output, readings in (("show -v", verbose.get(safe(uid))),
                                     ("watch", watched.get(safe(uid)))):
                if readings is None:
                    failures.append(f"{what}: {output} does not list it")
                    continue
                if [n for n, _ in readings] != names:
                    failures.append(f"{what}: {output} names {[n for n, _ in readings]}, "
                                    f"JSON {names}")
                    continue
                for (name, text), word in zip(readings, words):
                    if word and not text.startswith(word):
                        failures.append(f"{what}: {output} gives {name} as {text!r}, "
                                        f"JSON's word is {word!r}")
            # show's lines name a sensor's one property by the sensor's label alone.
            for name, word in zip(names, words):
                if word and not re.search(rf"(^|\s){re.escape(name)}:\s+{re.escape(word)}"
                                          rf"|:\s+{re.escape(word)}(\s|$)", compact, re.M):
                    failures.append(f"{what}: show does not give {name} as {word!r}")
            if logged.get(uid, []) != list(zip(names, words)):
                failures.append(f"{what}: CSV {logged.get(uid)}, JSON {list(zip(names, words))}")
            stray = metric_names.get(uid.replace("\\", "\\\\"), set()) - set(names)
            if stray:
                failures.append(f"{what}: metrics name readings {sorted(stray)} JSON does not have")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"compared {compared} sensors on {len(machines)} machines")
    if compared < 50:
        print("FAIL: too few sensors compared")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
