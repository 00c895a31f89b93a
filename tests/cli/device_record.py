#!/usr/bin/env python3
"""Who made a sensor and what device it belongs to, from `list --json` on the machine with a USB
to I2C bridge: a sensor behind the bridge is not the bridge's maker's, udev's encoded names are
decoded, and the sensors of one chip share one device record.

    device_record.py CLI usb-bridge.umockdev
"""
import json
import os
import subprocess
import sys

# name: (manufacturer, model, serial, device heading, adapter, bus)
EXPECTED = {
    "bme280 temp": ("", "", "", "bme280", "", "i2c"),
    "ina219-i2c-13-40 in1": ("", "", "", "ina219-i2c-13-40", "MCP2221 usb-i2c bridge", "i2c"),
    "DYMO M10 10 lb Digital Postal Scale scale": (
        "Dymo-CoStar Corp.", "M10 Postal Scale", "0081700041337",
        "DYMO M10 10 lb Digital Postal Scale", "", "hid"),
}


def main():
    cli, machine = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/sensorscope-test-bus"
    done = subprocess.run(["umockdev-run", "-d", machine, "--", cli, "list", "--json"], env=env,
                          capture_output=True, encoding="utf-8", timeout=60, check=True)
    sensors = {s["name"]: s for s in json.loads(done.stdout)}
    failures = []
    for name, want in EXPECTED.items():
        s = sensors.get(name)
        if s is None:
            failures.append(f"no sensor {name!r}")
            continue
        d = s["device"]
        got = (s["manufacturer"], s["model"], s["serial"], d["heading"], d["adapter"], d["bus"])
        if got != want:
            failures.append(f"{name}: {got}, expected {want}")
    keys = {s["device"]["key"] for n, s in sensors.items() if n.startswith("ina219-i2c-13-40 ")}
    if len(keys) != 1 or "13" in next(iter(keys)).split("/")[-1]:
        failures.append(f"ina219's sensors have keys {keys}: one, without the adapter's number")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"checked {len(EXPECTED)} sensors")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
