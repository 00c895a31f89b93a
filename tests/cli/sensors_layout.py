#!/usr/bin/env python3
"""The chips of `sensors` (lm-sensors) against sensorscope-cli's `show` on the same fake
machine: each chip `sensors` prints is a device that `show` heads by the same name, with the
same adapter (an I2C adapter's own name included) and the same labels in the same order.
A machine on which `sensors` finds no chip is passed over, said so.

    sensors_layout.py CLI MACHINE.umockdev...
"""
import os
import subprocess
import sys

# What `sensors` prints as a feature that is no reading.
NO_READING = {"beep_enable": "the chip's beep enable is a setting"}


def run(machine, *command):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/sensorscope-test-bus"
    env["NO_COLOR"] = "1"
    done = subprocess.run(["umockdev-run", "-d", machine, "--", *command], env=env,
                          capture_output=True, encoding="utf-8", errors="replace", timeout=60)
    return done.stdout


def blocks(text):
    """[(heading, adapter, [label])] of text laid out as `sensors` lays it out."""
    found = []
    for block in text.split("\n\n"):
        lines = [line for line in block.splitlines() if line.strip()]
        if not lines:
            continue
        adapter = ""
        labels = []
        for line in lines[1:]:
            if line.startswith("Adapter: "):
                adapter = line[len("Adapter: "):]
            elif not line.startswith(" ") and ":" in line:
                labels.append(line.split(":", 1)[0])
        found.append((lines[0], adapter, labels))
    return found


def safe(text):
    """text as show makes device text safe for a terminal: control characters as \\xNN."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7f else c for c in text)


def main():
    cli, machines = sys.argv[1], sys.argv[2:]
    failures = 0
    for machine in machines:
        name = os.path.basename(machine)
        ours = blocks(run(machine, cli, "show"))
        theirs = blocks(run(machine, "sensors"))
        if not theirs:
            print(f"{name}: sensors finds no chip")
        for chip, adapter, labels in [(safe(c), safe(a), [safe(l) for l in ls])
                                      for c, a, ls in theirs]:
            match = next((b for b in ours if b[0] == chip), None)
            if match is None:
                print(f"FAIL {name}: show has no heading {chip}")
                failures += 1
                continue
            ours.remove(match)
            if match[1] != adapter:
                print(f"FAIL {name} {chip}: adapter {match[1]!r}, sensors says {adapter!r}")
                failures += 1
            for label in [label for label in labels if label in NO_READING]:
                print(f"{name} {chip}: {label} left out: {NO_READING[label]}")
                labels.remove(label)
            if match[2] != labels:
                print(f"FAIL {name} {chip}: labels {match[2]}, sensors says {labels}")
                failures += 1
            else:
                print(f"{name} {chip}: {adapter}, {len(labels)} labels as sensors prints them")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
