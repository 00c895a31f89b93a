#!/usr/bin/env python3
"""Every subfeature that `sensors -u` (lm-sensors) prints on a fake machine, against
sensorscope-cli's `show --all --json` on the same machine.

    sensors_peer.py CLI MACHINE.umockdev...

A feature's input is the reading's value (none where the chip flags a fault, whose status is
then "fault"); its limits are the reading's limits by the subfeature's name after the
feature's ("temp1_max_hyst" is "max_hyst"); each alarm flag is in the reading's alarms when it
is 1 and absent when it is 0; each chip's name and adapter are the sensor's device heading and
adapter. Prints what it compared and what it skipped, with why.
"""
import json
import math
import os
import subprocess
import sys

# Subfeatures that bound nothing and flag nothing: left out, said so once per kind.
NOT_COMPARED = {
    "beep": "a beep enable is a setting, no reading",
    "type": "the sensor type is a text reading (TemperatureSensorType), compared by name only",
    "offset": "an offset is a setting, no reading",
    "pulses": "a fan's pulses per revolution are a setting, no reading",
    "div": "a fan's divisor is a setting, no reading",
}


def run(machine, *command):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/sensorscope-test-bus"
    done = subprocess.run(["umockdev-run", "-d", machine, "--", *command], env=env,
                          capture_output=True, encoding="utf-8", errors="replace",
                          timeout=60)
    return done.stdout


def parse_sensors(text):
    """[(chip, label, {subfeature: value})] in the order sensors prints them, and
    {chip: adapter}."""
    chips = []
    adapters = {}
    chip = None
    feature = None
    for line in text.splitlines():
        if not line.strip():
            chip = None
            continue
        if chip is None:
            chip = line.strip()
            continue
        if line.startswith("Adapter: "):
            adapters[chip] = line[len("Adapter: "):]
            continue
        if not line.startswith(" ") and line.endswith(":"):
            feature = (chip, line[:-1], {})
            chips.append(feature)
            continue
        if line.startswith("  ") and feature is not None:
            name, _, value = line.strip().partition(": ")
            feature[2][name] = float(value)
    return chips, adapters


def suffix(name):
    """temp1_max_hyst -> max_hyst; cpu0_vid -> cpu0_vid."""
    head, _, rest = name.partition("_")
    return rest if rest and any(c.isdigit() for c in head) else name


def value_reading(sensor):
    for reading in sensor["properties"]:
        if reading["name"] not in ("FanDuty", "FanControl", "PowerAverage",
                                   "TemperatureSensorType"):
            return reading
    return None


def main():
    cli = sys.argv[1]
    failures = []
    compared = 0
    skipped = {}

    def skip(what, why):
        skipped.setdefault(why, []).append(what)

    def expect(ok, what):
        nonlocal compared
        compared += 1
        if not ok:
            failures.append(what)

    for machine in sys.argv[2:]:
        features, adapters = parse_sensors(run(machine, "sensors", "-u"))
        if not features:
            raise SystemExit(f"FAIL: sensors lists nothing on {machine}")
        shown = json.loads(run(machine, cli, "show", "--all", "--json"))
        by_name = {}
        for sensor in shown:
            by_name.setdefault(sensor["name"], []).append(sensor)
        for chip, label, subs in features:
            where = f"{os.path.basename(machine)}: {chip} {label}"
            if label == "beep_enable":
                skip(where, "beep_enable is a setting of the chip, no sensor")
                continue
            sensors = by_name.get(f"{chip} {label}", [])
            if len([c for c, l, _ in features if c == chip and l == label]) > 1:
                skip(where, "two chips of one name: libsensors answers the later one with the "
                     "first one's files, sensorscope reads each chip's own")
                continue
            if len(sensors) != 1:
                failures.append(f"{where}: {len(sensors)} sensors of that name")
                continue
            device = sensors[0]["device"]
            expect(device["heading"] == chip and device["adapter"] == adapters.get(chip),
                   f"{where}: device {device}, sensors says {chip}, adapter {adapters.get(chip)!r}")
            reading = value_reading(sensors[0])
            if reading is None:
                skip(where, "a feature without input that the kind has a property for: listed "
                     "without a reading, so no limits")
                continue
            limits = reading.get("limits", {})
            alarms = reading.get("alarms", [])
            fault = any(suffix(n) == "fault" and v == 1 for n, v in subs.items())
            for name, value in subs.items():
                kind = suffix(name)
                if not math.isfinite(value):
                    skip(f"{where} {name}", "no finite number: sensors prints it, sensorscope "
                         "says why there is none")
                elif kind in NOT_COMPARED:
                    skip(f"{where} {name}", NOT_COMPARED[kind])
                elif kind == "fault":
                    expect((reading["status"] == "fault") == (value == 1),
                           f"{where}: {name} {value}, status {reading['status']}")
                elif kind in ("input", "vid") or (kind == "alarm" and reading["name"] == "SwitchState") \
                        or (kind == "average" and "input" not in [suffix(n) for n in subs]):
                    if fault:
                        expect(reading.get("value", 0) is None,
                               f"{where}: a fault shows a value {reading.get('value')}")
                    elif reading["name"] == "SwitchState":
                        expect(reading["value"] == value, f"{where}: {name} {value} != {reading}")
                    else:
                        expect(reading.get("value") is not None
                               and math.isclose(reading["value"], value, abs_tol=5e-4),
                               f"{where}: {name} {value} != {reading.get('value')}")
                elif kind == "average" and reading["name"] == "Power":
                    average = [r for r in sensors[0]["properties"] if r["name"] == "PowerAverage"]
                    expect(average and math.isclose(average[0]["value"], value, abs_tol=5e-4),
                           f"{where}: {name} {value} != {average}")
                elif kind == "alarm" or kind.endswith("_alarm"):
                    alarm = "alarm" if kind == "alarm" else kind[:-len("_alarm")]
                    expect((alarm in alarms) == (value == 1),
                           f"{where}: {name} {value}, alarms {alarms}")
                else:
                    expect(kind in limits and math.isclose(limits[kind], value, abs_tol=5e-4),
                           f"{where}: {name} {value} != {limits.get(kind)}")
    print(f"compared {compared} subfeatures with sensors -u")
    for why, what in skipped.items():
        print(f"skipped {len(what)} ({why}): {', '.join(what[:6])}{' ...' if len(what) > 6 else ''}")
    for failure in failures:
        print(f"FAIL: {failure}")
    if compared < 40:
        print(f"FAIL: only {compared} compared")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
