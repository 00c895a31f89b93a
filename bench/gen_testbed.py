#!/usr/bin/env python3
"""Writes a generated machine: a umockdev description in the format of tests/devices/, or the
same devices as a sysfs tree.

  gen_testbed.py --hwmon CHIPS --iio DEVICES -o FILE
  gen_testbed.py --hwmon CHIPS --iio DEVICES --sysfs DIR

DIR is what is then mounted on /sys (bench/namespace.sh): the device directories below
DIR/devices with their attributes, uevent files and links, each device's `subsystem` link, and
the kernel's lists of a subsystem's devices (DIR/bus/<name>/devices, DIR/class/<name>), as
umockdev builds them from the description.

Each hwmon chip is a Super I/O chip on the platform bus with ten features (four voltages,
three fans, three labelled temperatures); each IIO device is a 3-axis accelerometer, one
sensor. The benchmarks and bench/compare.sh use these files, so that every tool sees the
same machine.
"""

import argparse
import os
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


# Subsystems the kernel lists under /sys/class; the others are buses, as umockdev has it.
CLASS_SUBSYSTEMS = {"hwmon", "input", "power_supply", "hidraw", "thermal"}


def write_sysfs(description: str, root: str) -> None:
    """Writes the devices of a umockdev description as a sysfs tree below root."""
    for record in description.split("\n\n"):
        lines = [line for line in record.split("\n") if line]
        if not lines:
            continue
        assert lines[0].startswith("P: "), lines[0]
        path = lines[0][3:]
        device = root + path
        os.makedirs(device, exist_ok=True)
        properties = []
        for line in lines[1:]:
            kind, rest = line.split(": ", 1)
            if kind == "E":
                properties.append(rest)
            elif kind == "A":
                name, value = rest.split("=", 1)
                with open(f"{device}/{name}", "w", encoding="utf-8") as f:
                    f.write(value.encode().decode("unicode_escape"))
            elif kind == "L":
                name, target = rest.split("=", 1)
                os.symlink(target, f"{device}/{name}")
        with open(f"{device}/uevent", "w", encoding="utf-8") as f:
            f.write("".join(p + "\n" for p in properties if not p.startswith("SUBSYSTEM=")))
        subsystem = next(p.split("=", 1)[1] for p in properties if p.startswith("SUBSYSTEM="))
        if subsystem in CLASS_SUBSYSTEMS:
            listing = f"{root}/class/{subsystem}"
            home = listing
        else:
            home = f"{root}/bus/{subsystem}"
            listing = f"{home}/devices"
        os.makedirs(listing, exist_ok=True)
        os.symlink(os.path.relpath(home, device), f"{device}/subsystem")
        os.symlink(os.path.relpath(device, listing), f"{listing}/{os.path.basename(path)}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hwmon", type=int, default=0, metavar="CHIPS")
    parser.add_argument("--iio", type=int, default=0, metavar="DEVICES")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("-o", "--output", help="the umockdev description to write")
    where.add_argument("--sysfs", metavar="DIR", help="the empty directory to write the tree into")
    args = parser.parse_args()
    description = "".join(iio_device(n) for n in range(args.iio)) + "".join(
        hwmon_chip(n) for n in range(args.hwmon))
    if args.sysfs:
        write_sysfs(description, args.sysfs.rstrip("/"))
        return 0
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(description)
    return 0


if __name__ == "__main__":
    sys.exit(main())
