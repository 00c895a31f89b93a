#!/usr/bin/env python3
"""Readings that overflow, through every output of sensorscope-cli on a fake machine.

    non_finite.py CLI MACHINE.umockdev

The machine's "overflow" IIO device has channels whose (raw + offset) x scale is +inf, -inf
or NaN, and one whose value is -0. No output may give a non-finite number as a reading: text
says "invalid value" with its reason, JSON has a null value with that status, CSV an empty
value with it, and watch keeps its minimum, maximum and average clean. -0 is shown as 0.
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

NON_FINITE = ["voltage0", "voltage1", "voltage2", "voltage3", "temp"]
NEGATIVE_ZERO = "voltage4"
ID = "/sys/devices/platform/overflow/iio:device1#"
NUMBER_WORDS = re.compile(r"(?<![A-Za-z])-?(inf|infinity|nan)(?![A-Za-z])", re.IGNORECASE)


def run(cli, machine, *args):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    done = subprocess.run(["umockdev-run", "-d", machine, "--", cli, *args], env=env,
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise SystemExit(f"FAIL: {args} exited {done.returncode}: {done.stderr}")
    return done.stdout


def main():
    cli, machine = sys.argv[1], sys.argv[2]
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    show = run(cli, machine, "show", "-v", "--all")
    blocks = {block.split("\n", 1)[0]: block for block in show.split("\n\n")}
    for channel in NON_FINITE:
        block = blocks.get(f"overflow {channel}", "")
        expect("(invalid value: not a finite number)" in block, f"show, {channel}: {block!r}")
    zero = blocks.get(f"overflow {NEGATIVE_ZERO}", "")
    expect(re.search(r"Voltage: +0 V\n", zero + "\n"), f"show, -0: {zero!r}")

    text = run(cli, machine, "show", "--all", "--json")
    expect("-0.0" not in text and "NaN" not in text and "Infinity" not in text,
           "show --json holds -0.0, NaN or Infinity")
    sensors = {s["unique_id"]: s for s in json.loads(text)}
    for channel in NON_FINITE:
        reading = sensors[ID + channel]["properties"][0]
        expect(reading["value"] is None and reading["status"] == "invalid value"
               and reading.get("reason"), f"show --json, {channel}: {reading}")
    reading = sensors[ID + NEGATIVE_ZERO]["properties"][0]
    expect(reading["value"] == 0 and reading["status"] == "ok", f"show --json, -0: {reading}")

    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log.csv")
        watch = run(cli, machine, "watch", "--count", "3", "--interval", "0.01", "--csv", log)
        with open(log, newline="", encoding="utf-8") as f:
            rows = [r for r in csv.DictReader(f) if r["sensor_id"].startswith(ID)]
    expect(len(rows) == 3 * (len(NON_FINITE) + 1), f"CSV rows of the device: {len(rows)}")
    for row in rows:
        channel = row["sensor_id"][len(ID):]
        if channel == NEGATIVE_ZERO:
            expect(row["value"] == "0" and row["status"] == "ok", f"CSV, -0: {row}")
        else:
            expect(row["value"] == "" and row["status"] == "invalid value", f"CSV: {row}")
    expect("lowest 0 V  highest 0 V  avg 0 V" in watch, "watch, -0: no clean statistics")
    expect(watch.count("(invalid value: not a finite number)") == 3 * len(NON_FINITE),
           "watch: the non-finite readings are not each shown invalid")

    for name, output in (("show", show), ("watch", watch)):
        for match in NUMBER_WORDS.finditer(output):
            failures.append(f"{name}: {output[max(match.start() - 40, 0):match.end()]!r}")
        expect(not re.search(r"(?<![\w.])-0(?![\w.])", output), f"{name} shows -0")

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
