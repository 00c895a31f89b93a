#!/usr/bin/env python3
"""psutil's three sensor calls against sensorscope.compat's, side by side in one process, on
the machine this runs in (bench/run.sh: the hwmon testbed of 50 chips, in umockdev-run):

  python_bench.py PACKAGE_DIR OUT.json [ROUNDS]

PACKAGE_DIR is where `import sensorscope` is found (BUILD/python). First the cost of compat's
first call in the process (sensors_temperatures(), which switches the manager on for the call
and off again); then,
with a Manager entered, ROUNDS rounds in which psutil's three calls and compat's three take
turns (which goes first alternates), each timed as one batch of three calls. Medians in ms."""

import json
import os
import statistics
import sys
import time

sys.path.insert(0, sys.argv[1])
OUT = sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 200

import psutil  # noqa: E402

import sensorscope  # noqa: E402
from sensorscope import compat  # noqa: E402


def three(module):
    module.sensors_temperatures()
    module.sensors_fans()
    try:
        module.sensors_battery()
    except OSError:
        pass  # psutil 5.9 on a machine without /sys/class/power_supply


def timed(call):
    start = time.perf_counter()
    call()
    return (time.perf_counter() - start) * 1e3


def main():
    # The answers first: timing two calls that give different things would compare nothing.
    theirs = psutil.sensors_temperatures()
    first = timed(compat.sensors_temperatures)
    if compat.sensors_temperatures() != theirs or compat.sensors_fans() != psutil.sensors_fans():
        sys.exit("compat and psutil answer differently on this machine: nothing to compare")
    with sensorscope.Manager():
        entered_first = timed(lambda: three(compat))
        samples = {"psutil": [], "compat": []}
        for i in range(ROUNDS):
            order = ("psutil", "compat") if i % 2 == 0 else ("compat", "psutil")
            for name in order:
                samples[name].append(timed(lambda: three(psutil if name == "psutil" else compat)))
    without = [timed(lambda: three(compat)) for _ in range(max(5, ROUNDS // 20))]
    result = {
        "rounds": ROUNDS,
        "temperatures": sum(len(v) for v in theirs.values()),
        "fans": sum(len(v) for v in psutil.sensors_fans().values()),
        "median_ms": {name: statistics.median(values) for name, values in samples.items()},
        "first_call_ms": first,  # sensors_temperatures() alone, first in the process
        "first_call_entered_ms": entered_first,
        "without_manager_median_ms": statistics.median(without),
        "psutil": psutil.__version__,
    }
    result["ratio"] = result["median_ms"]["compat"] / result["median_ms"]["psutil"]
    with open(OUT, "w", encoding="utf-8") as f:
        json.dump(result, f, indent=2)
    print(f"psutil {result['median_ms']['psutil']:.2f} ms, compat with a Manager entered "
          f"{result['median_ms']['compat']:.2f} ms ({result['ratio']:.2f}x); compat's first "
          f"sensors_temperatures() (switching the manager on) {first:.2f} ms, the three calls "
          f"without a Manager entered {result['without_manager_median_ms']:.2f} ms; "
          f"{result['temperatures']} temperatures, {result['fans']} fans, {ROUNDS} rounds")


if __name__ == "__main__":
    main()
