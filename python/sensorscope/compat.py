"""psutil's sensor calls over sensorscope's framework.

    from sensorscope import compat as psutil   # instead of: import psutil

    psutil.sensors_temperatures()   # {"coretemp": [shwtemp(label, current, high, critical)]}
    psutil.sensors_fans()           # {"nct6798": [sfan(label, current)]}
    psutil.sensors_battery()        # sbattery(percent, secsleft, power_plugged) or None

Each call gives what psutil 5.9 gives on Linux: the same keys (a hwmon chip's ``name``, a
thermal zone's ``type``), labels, order, merging, namedtuples, units (degrees Celsius, rpm,
percent and seconds) and the constants POWER_TIME_UNLIMITED and POWER_TIME_UNKNOWN, so that
a program switches by changing an import. The values come from sensorscope's readings of the
same files, read by the framework (the user's sensors.conf labels included).

Where a Manager is entered in the process, a call uses it and costs a read of the sensors
it needs; otherwise it enters one for the call, which lists the machine's sensors first.

psutil's answers lose what the framework knows: read sensorscope.Manager().sensors() for
every sensor (IIO, thermal zones beside hwmon, powercap, USB-C supplies, switches), each with
its device, its unique label and every limit and alarm.
"""

from __future__ import annotations

import collections
import enum
import os
from typing import Dict, List, Optional

from . import Manager, Sensor, _sensorscope

__all__ = [
    "POWER_TIME_UNKNOWN",
    "POWER_TIME_UNLIMITED",
    "sbattery",
    "sensors_battery",
    "sensors_fans",
    "sensors_temperatures",
    "sfan",
    "shwtemp",
]

shwtemp = collections.namedtuple("shwtemp", ["label", "current", "high", "critical"])
sfan = collections.namedtuple("sfan", ["label", "current"])
sbattery = collections.namedtuple("sbattery", ["percent", "secsleft", "power_plugged"])


class BatteryTime(enum.IntEnum):
    """sbattery.secsleft where it is no time: psutil's values and names."""

    POWER_TIME_UNKNOWN = -1
    POWER_TIME_UNLIMITED = -2


POWER_TIME_UNKNOWN = BatteryTime.POWER_TIME_UNKNOWN
POWER_TIME_UNLIMITED = BatteryTime.POWER_TIME_UNLIMITED

THERMAL = "/sys/class/thermal"


def _sysname(sensor: Sensor) -> str:
    """The sysfs name of a sensor's device ("BAT0", "thermal_zone2"), from its unique id."""
    return os.path.basename(sensor.unique_id.partition("#")[0])


def _read(sensor: Sensor) -> Dict[str, object]:
    return {reading.name: reading for reading in sensor.read()}


def _hwmon_features(kind: str, reading: str):
    """(psutil's path of the feature, chip name, label, reading) of each hwmon feature of `kind`
    ("temp", "fan"), in psutil's order: by that path as text."""
    return _sensorscope._hwmon_features(kind, reading)


def _temperature_features(manager: Manager):
    """(key, label, reading, (high, critical), input) of every temperature psutil would look
    at, in its order, each reading None where the framework has no Temperature for it, with the
    names of the limits psutil takes for high and critical (hwmon's max and crit, else, where
    hwmon has no temperature at all, the thermal zones' trip points of type high and critical)
    and the file psutil reads the value from."""
    features = [(chip, label, reading, ("max", "crit"), path + "_input")
                for path, chip, label, reading in _hwmon_features("temp", "Temperature")]
    if features:
        return features
    zones = []
    for sensor in manager._sensors_of("thermal"):
        zone = _sysname(sensor)
        if zone.startswith("thermal_zone"):
            zones.append((f"{THERMAL}/{zone}", sensor))
    zones.sort(key=lambda zone: zone[0])
    return [(sensor.name, "", _read(sensor).get("Temperature"), ("high", "critical"), path + "/temp")
            for path, sensor in zones]


def _temperatures_raw(manager: Manager) -> Dict[str, list]:
    result = collections.defaultdict(list)
    for key, label, temperature, (high, critical), _ in _temperature_features(manager):
        if temperature is None or not temperature.ok:
            continue
        limits = temperature.limits
        result[key].append((label, temperature.value, limits.get(high), limits.get(critical)))
    return dict(result)


def _fan_features(manager: Manager):
    """(key, label, reading, input) of every fan psutil would look at, in its order, with the
    file psutil reads the speed from."""
    return [(chip, label, reading, path + "_input")
            for path, chip, label, reading in _hwmon_features("fan", "FanSpeed")]


def sensors_temperatures(fahrenheit: bool = False) -> Dict[str, List[shwtemp]]:
    """Hardware temperatures as psutil.sensors_temperatures() gives them: {chip name:
    [shwtemp(label, current, high, critical)]}, in degrees Celsius, or Fahrenheit where asked.

    Keys are hwmon chips' names, so that chips of one driver share a key (two coretemp
    packages in one list); a feature without a label has label "". high and critical are the
    feature's max and crit limits, each standing in for the other where only one is given;
    None where neither is. Only where hwmon has no temperature at all, the thermal zones are
    listed instead, by type, with their critical trip point.

    Lossy: Manager().sensors(category="Environmental") gives each sensor with its own device
    (sensor.device.heading: "coretemp-isa-0000", "coretemp-isa-0001"), a label for every
    sensor, every limit (min, lcrit, emergency, hysteresis, trip points) and alarm, thermal
    zones beside hwmon and IIO temperatures.
    """

    def convert(n):
        if n is not None:
            return (float(n) * 9 / 5) + 32 if fahrenheit else n
        return None

    result = collections.defaultdict(list)
    with Manager() as manager:
        raw = _temperatures_raw(manager)
    for name, values in raw.items():
        for label, current, high, critical in values:
            current, high, critical = convert(current), convert(high), convert(critical)
            if high and not critical:
                critical = high
            elif critical and not high:
                high = critical
            result[name].append(shwtemp(label, current, high, critical))
    return dict(result)


def sensors_fans() -> Dict[str, List[sfan]]:
    """Fan speeds as psutil.sensors_fans() gives them: {chip name: [sfan(label, current)]},
    current in rpm as an int; label "" for a fan without one.

    Lossy: Manager().sensors(name="*fan*") gives each fan with its chip (sensor.device), its
    limits (min, max, target), alarms and faults, and the duty and control mode of its pwm.
    """
    result = collections.defaultdict(list)
    with Manager() as manager:
        features = _fan_features(manager)
    for chip, label, speed, _ in features:
        if speed is not None and speed.ok:
            result[chip].append(sfan(label, int(speed.value)))
    return dict(result)


def _own(reading) -> Optional[float]:
    """A reading's value where the device gave it itself (not computed, not another source's)."""
    if reading is None or not reading.ok or reading.source is not None or reading.is_text:
        return None
    return reading.value


def _micro(value: Optional[float]) -> Optional[int]:
    """What sysfs wrote, in micro-units, back from the framework's base unit."""
    return None if value is None else int(round(value * 1e6))


def sensors_battery() -> Optional[sbattery]:
    """The battery as psutil.sensors_battery() gives it: sbattery(percent, secsleft,
    power_plugged), or None where the machine has no battery.

    As psutil: the battery is the first power supply by name whose name starts with "BAT" or
    holds "battery"; percent is its energy (or charge) now over full, else its capacity;
    power_plugged is the "online" of the supply AC0 or AC, else what its status says (None
    where neither tells); secsleft is POWER_TIME_UNLIMITED while plugged, else energy (or
    charge) over power (or current), else its time_to_empty_now read as minutes, else
    POWER_TIME_UNKNOWN. Unlike psutil, a machine without any power supply gives None rather
    than FileNotFoundError.

    Lossy: Manager().sensors(name="BAT*") gives every battery and supply (USB-C, UPS, a
    mouse's), each with its status, health, technology, energy, charge limits, cycle count
    and time to empty or full in seconds.
    """
    with Manager() as manager:
        return _battery(manager._sensors_of("power_supply"))


def _battery(sensors: List[Sensor]) -> Optional[sbattery]:
    supplies = {}
    for sensor in sensors:
        if sensor.channel == "supply":
            supplies.setdefault(_sysname(sensor), sensor)
    batteries = [name for name in supplies if name.startswith("BAT") or "battery" in name.lower()]
    if not batteries:
        return None
    name = sorted(batteries)[0]
    battery = _read(supplies[name])
    measures = {}
    for sensor in sensors:
        if sensor.channel != "supply" and _sysname(sensor) == name:
            for reading in sensor.read():
                measures.setdefault(reading.name, reading)

    def first(*values):
        for value in values:
            if value is not None:
                return value
        return None

    energy_now = first(_micro(_own(battery.get("Energy"))), _micro(_own(battery.get("Charge"))))
    power_now = first(_micro(_own(measures.get("Power"))), _micro(_own(measures.get("Current"))))
    energy_full = first(_micro(_own(battery.get("EnergyFull"))),
                        _micro(_own(battery.get("ChargeFull"))))
    time_to_empty = _own(battery.get("TimeToEmpty"))

    if energy_full is not None and energy_now is not None:
        try:
            percent = 100.0 * energy_now / energy_full
        except ZeroDivisionError:
            percent = 0.0
    else:
        capacity = _own(battery.get("Capacity"))
        if capacity is None:
            return None
        percent = int(capacity)

    power_plugged = None
    online = None
    for ac in ("AC0", "AC"):
        if ac in supplies:
            online = _own(_read(supplies[ac]).get("Online"))
            if online is not None:
                break
    if online is not None:
        power_plugged = int(online) == 1
    else:
        status = battery.get("Status")
        status = status.value.strip().lower() if status is not None and status.ok else ""
        if status == "discharging":
            power_plugged = False
        elif status in ("charging", "full"):
            power_plugged = True

    if power_plugged:
        secsleft = POWER_TIME_UNLIMITED
    elif energy_now is not None and power_now is not None:
        try:
            secsleft = int(energy_now / power_now * 3600)
        except ZeroDivisionError:
            secsleft = POWER_TIME_UNKNOWN
    elif time_to_empty is not None:
        secsleft = int(time_to_empty * 60)
        if secsleft < 0:
            secsleft = POWER_TIME_UNKNOWN
    else:
        secsleft = POWER_TIME_UNKNOWN
    return sbattery(percent, secsleft, power_plugged)
