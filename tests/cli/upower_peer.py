#!/usr/bin/env python3
"""The batteries of a fake machine as upower and show --json read them.

upower_peer.py CLI UPOWERD UPOWER MACHINE.umockdev...

For each machine, upowerd runs under umockdev on a system bus of its own (a private
dbus-daemon in a temporary directory), as upower's own tests run it, and `upower -d` prints
each battery. Percentage, time to empty or full, health (upower's "capacity"), the energy
rate and a peripheral battery's heading (upower's model) must agree with what show --json reads on the same machine, within the rounding of
upower's text. A battery that counts in charge has its rate from its current: upower gives
current × design voltage.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

# What upower prints, to how many places, so what differs by less than half of the last place
# agrees.
TIME_UNITS = {"seconds": 1, "minutes": 60, "hours": 3600, "days": 86400}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def parse_upower(text):
    """{native-path: {field: text}} of the battery devices in `upower -d`."""
    devices = {}
    for block in text.split("\nDevice: "):
        fields = {}
        for line in block.splitlines():
            match = re.match(r"\s+([a-z -]+):\s+(.*)$", line)
            if match:
                fields[match.group(1).strip()] = match.group(2).strip()
        if "native-path" in fields and "percentage" in fields:
            devices[fields["native-path"]] = fields
    return devices


def number(text):
    return float(re.match(r"[-0-9.]+", text).group(0))


def design_voltage(machine, native):
    """voltage_min_design of the supply `native` in the machine's description, in V."""
    current = None
    with open(machine, encoding="utf-8") as f:
        for line in f:
            if line.startswith("P: "):
                current = line.rstrip("\n").rsplit("/", 1)[-1]
            elif current == native and line.startswith("A: voltage_min_design="):
                return int(line.split("=", 1)[1].replace("\\n", "").strip()) / 1e6
    return None


def run_machine(cli, upowerd, upower, machine, tmp):
    socket = os.path.join(tmp, "bus")
    config = os.path.join(tmp, "bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(BUS_CONFIG.format(socket=socket))
    history = os.path.join(tmp, "history")
    os.makedirs(history, exist_ok=True)
    address = "unix:path=" + socket
    # One umockdev session for the bus, upowerd and both readers: upowerd and the CLI see the
    # same fake sysfs. Every wait in it is bounded.
    script = f"""
set -u
dbus-daemon --config-file={config} --nofork & bus=$!
for i in $(seq 100); do [ -S {socket} ] && break; sleep 0.05; done
[ -S {socket} ] || {{ echo "no bus socket after 5 s" >&2; kill $bus; exit 3; }}
export DBUS_SYSTEM_BUS_ADDRESS={address} UPOWER_HISTORY_DIR={history}
{upowerd} >{tmp}/upowerd.log 2>&1 & daemon=$!
up=
for i in $(seq 100); do
  if timeout 5 {upower} -e 2>/dev/null | grep -q battery_; then up=1; break; fi
  sleep 0.1
done
[ -n "$up" ] || {{ echo "upowerd listed no battery within 10 s" >&2; kill $daemon $bus; exit 3; }}
timeout 10 {upower} -d >{tmp}/upower.txt
rc=$?
kill $daemon $bus
wait
exit $rc
"""
    peer = subprocess.run(["umockdev-run", "-d", machine, "--", "bash", "-c", script],
                          timeout=60, capture_output=True, text=True)
    if peer.returncode != 0:
        raise SystemExit(f"upower on {machine} failed ({peer.returncode}): {peer.stderr}")
    with open(os.path.join(tmp, "upower.txt"), encoding="utf-8") as f:
        upower_text = f.read()
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/sensorscope-test-bus")
    # umockdev's preload comes before the sanitizer build's runtime.
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    ours = subprocess.run(["umockdev-run", "-d", machine, "--", cli, "show", "--all", "--json"],
                          timeout=60, capture_output=True, text=True, env=env, check=True)
    return parse_upower(upower_text), json.loads(ours.stdout)


def supplies(sensors):
    """{supply name: {reading name: property}} and {sensor name: property} of show --json."""
    readings = {}
    for sensor in sensors:
        if sensor["unique_id"].endswith("#supply"):
            readings[sensor["unique_id"].rsplit("/", 1)[-1].split("#")[0]] = {
                p["name"]: p for p in sensor["properties"]}
    return readings


def value(readings, name):
    entry = readings.get(name)
    if entry is None or entry.get("status") != "ok":
        return None
    return entry.get("value")


def compare(machine, upower, sensors):
    ours = supplies(sensors)
    by_name = {s["name"]: s for s in sensors}
    compared = 0
    for native, fields in upower.items():
        readings = ours.get(native)
        if readings is None:
            fail(f"{machine}: upower reads battery {native}, show lists no such supply")
            continue
        label = f"{os.path.basename(machine)} {native}"
        # A peripheral's battery is headed by its model, as upower names it; its key stays
        # the supply's.
        scope = readings.get("Scope", {}).get("text")
        device = by_name.get(native, {}).get("device", {})
        if scope == "Device" and "model" in fields:
            if device.get("heading") != fields["model"]:
                fail(f"{label}: headed {device.get('heading')!r}, upower's model is "
                     f"{fields['model']!r}")
            if device.get("key") != native:
                fail(f"{label}: keyed {device.get('key')!r}, not by the supply")
            compared += 1
        # Percentage: upower prints up to four places ("97.4997%"); ours is to 0.1. A battery
        # that gives only a level has upower's stand-in percentage "(should be ignored)".
        if "battery-level" in fields:
            level = readings.get("CapacityLevel", {}).get("text")
            if level is None or level.lower() != fields["battery-level"]:
                fail(f"{label}: level {level} against upower's {fields['battery-level']}")
            if "Capacity" in readings:
                fail(f"{label}: show gives a percentage where upower reads a level")
        else:
            theirs = number(fields["percentage"])
            mine = value(readings, "Capacity")
            if mine is None or abs(mine - theirs) > 0.05 + 1e-9:
                fail(f"{label}: percentage {mine} against upower's {theirs}")
        compared += 1
        # Health: upower's capacity.
        if "capacity" in fields:
            theirs = number(fields["capacity"])
            mine = value(readings, "HealthPercent")
            if mine is None or abs(mine - theirs) > 0.05 + 1e-9:
                fail(f"{label}: health {mine} % against upower's capacity {theirs} %")
            compared += 1
        elif "HealthPercent" in readings:
            fail(f"{label}: show gives a health upower does not")
        # Time left: "2.0 hours", to a tenth of its unit.
        for key, name in (("time to empty", "TimeToEmpty"), ("time to full", "TimeToFull")):
            mine = value(readings, name)
            if key not in fields:
                if mine is not None:
                    fail(f"{label}: show gives {name} {mine} s, upower no {key}")
                continue
            amount, unit = fields[key].split()
            theirs = float(amount) * TIME_UNITS[unit]
            if mine is None or abs(mine - theirs) > 0.05 * TIME_UNITS[unit] + 1:
                fail(f"{label}: {name} {mine} s against upower's {fields[key]}")
            compared += 1
        # The rate: ours in W where the battery counts in energy, else the current.
        theirs = number(fields["energy-rate"])
        mine = value(readings, "EnergyRate")
        if theirs == 0.0:
            if mine not in (None, 0.0):
                fail(f"{label}: energy rate {mine} W where upower reads none")
            continue
        if mine is None:
            current = by_name.get(native + " current")
            volts = design_voltage(machine, native)
            amps = current and current["properties"][0].get("value")
            if amps is None or volts is None:
                fail(f"{label}: no energy rate and no current against upower's {theirs} W")
                continue
            mine = amps * volts
        if abs(mine - theirs) > 0.005 + 1e-9:
            fail(f"{label}: energy rate {mine} W against upower's {theirs} W")
        compared += 1
    return compared


def main():
    cli, upowerd, upower = sys.argv[1:4]
    machines = sys.argv[4:]
    if shutil.which("dbus-daemon") is None:
        print("SKIP: no dbus-daemon", file=sys.stderr)
        return 77
    compared = 0
    for machine in machines:
        with tempfile.TemporaryDirectory(prefix="sensorscope-upower-") as tmp:
            start = time.monotonic()
            upower_devices, sensors = run_machine(cli, upowerd, upower, machine, tmp)
            if not upower_devices:
                fail(f"{machine}: upower -d lists no battery")
            compared += compare(machine, upower_devices, sensors)
            print(f"{os.path.basename(machine)}: {len(upower_devices)} batteries, "
                  f"{time.monotonic() - start:.1f} s")
    if compared == 0:
        fail("nothing compared")
    if failures:
        return 1
    print(f"{compared} figures agree with upower")
    return 0


if __name__ == "__main__":
    sys.exit(main())
