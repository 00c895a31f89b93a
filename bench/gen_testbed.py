#!/usr/bin/env python3
"""Writes a umockdev description of a generated machine, in the format of tests/devices/.

  gen_testbed.py --hwmon CHIPS --iio DEVICES -o FILE

Each hwmon chip is a Super I/O chip on the platform bus with ten features (four voltages,
three fans, three labelled temperatures); each IIO device is a 3-axis accelerometer, one
sensor. The benchmarks and bench/compare.sh use these files, so that every tool sees the
same machine.
"""

import argparse
import sys

HWMON_FEATURES_PER_CHIP = 10


def hwmon_chip(n: int) -> str:
    parent = f"/devices/platform/bench.{n}"
    lines = [f"P: {parent}/hwmon/hwmon{n}", "E: SUBSYSTEM=hwmon", "A: name=bench\\n"]
    for i in range(4):
        lines += [f"A: in{i}_input={1000 + 8 * i}\\n", f"A: in{i}_min=0\\n", f"A: in{i}_max=2000\\n"]
    for i in range(1, 4):
        lines += [f"A: fan{i}_input={900 + i}\\n", f"A: fan{i}_min=0\\n"]
    for i in range(1, 4):
        lines += [
            f"A: temp{i}_input={40000 + 500 * i}\\n",
            f"A: temp{i}_max=80000\\n",
            f"A: temp{i}_label=Zone {i}\\n",
        ]
    # libsensors names a chip without a device link "virtual" and gives it no bus.
    lines.append(f"L: device=../../../bench.{n}")
    lines += ["", f"P: {parent}", "E: DRIVER=bench", "E: SUBSYSTEM=platform",
              f"A: modalias=platform:bench\\n", ""]
    return "\n".join(lines) + "\n"


def iio_device(n: int) -> str:
    parent = f"/devices/platform/bench-accel.{n}"
    name = f"iio:device{n}"
    # No "N:" record: umockdev backs each device node with a pty, and there are not 10,000.
    lines = [f"P: {parent}/{name}", f"E: DEVNAME=/dev/{name}",
             "E: DEVTYPE=iio_device", "E: MAJOR=241", f"E: MINOR={n}", "E: SUBSYSTEM=iio",
             "A: name=accel_3d\\n"]
    for axis, raw in (("x", 12), ("y", -3), ("z", 1020)):
        lines.append(f"A: in_accel_{axis}_raw={raw}\\n")
    lines += ["A: in_accel_scale=0.009582\\n", "A: in_accel_offset=0\\n",
              "A: in_accel_sampling_frequency=10.000000\\n", "",
              f"P: {parent}", "E: DRIVER=bench-accel", "E: SUBSYSTEM=platform",
              "A: modalias=platform:bench-accel\\n", ""]
    return "\n".join(lines) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hwmon", type=int, default=0, metavar="CHIPS")
    parser.add_argument("--iio", type=int, default=0, metavar="DEVICES")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    with open(args.output, "w", encoding="utf-8") as out:
        for n in range(args.iio):
            out.write(iio_device(n))
        for n in range(args.hwmon):
            out.write(hwmon_chip(n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
