"""On one fake machine: the module's sensors and readings are show --json's, and compat's
answers are psutil's (a peer test that prints what it compared and what it skipped, and why)."""

import psutil
import pytest

import sensorscope
from sensorscope import compat


def reading_json(reading):
    """A Reading as show --json writes a property: the same keys, left out where it does."""
    entry = {"name": reading.name, "unit": reading.unit, "extra": reading.extra,
             "role": reading.role,
             "text" if reading.is_text else "value": reading.value, "status": reading.status}
    if reading.word is not None:
        entry["word"] = reading.word
    if reading.source is not None:
        entry["source"] = reading.source
    if reading.reason is not None:
        entry["reason"] = reading.reason
    if reading.limits:
        entry["limits"] = dict(reading.limits)
    if reading.alarms:
        entry["alarms"] = list(reading.alarms)
    if reading.limit_errors:
        entry["limit_errors"] = dict(reading.limit_errors)
    return entry


def sensor_json(sensor):
    return {"category": sensor.category, "type": sensor.type, "class": sensor.class_name,
            "name": sensor.name, "manufacturer": sensor.maker, "model": sensor.model,
            "serial": sensor.serial, "unique_id": sensor.unique_id,
            "device": {"heading": sensor.device.heading, "key": sensor.device.key,
                       "adapter": sensor.device.adapter, "bus": sensor.device.bus},
            "channel": sensor.channel, "label": sensor.label,
            "properties": [reading_json(r) for r in sensor.read()]}


# What show --json adds for people (the value and limits as text writes them, whether numbers
# stand for words): the module gives the data they are made from.
PEOPLE_KEYS = ("display", "display_limits", "states")


def machine_fields(sensor):
    sensor = dict(sensor)
    sensor["properties"] = [{k: v for k, v in p.items() if k not in PEOPLE_KEYS}
                            for p in sensor["properties"]]
    return sensor


def test_readings_are_shows(shown, machine):
    with sensorscope.Manager() as manager:
        ours = [sensor_json(sensor) for sensor in manager.sensors()]
    assert [s["unique_id"] for s in ours] == [s["unique_id"] for s in shown]
    for mine, theirs in zip(ours, map(machine_fields, shown)):
        assert mine == theirs, mine["unique_id"]
    print(f"{machine}: {len(ours)} sensors, "
          f"{sum(len(s['properties']) for s in ours)} readings the same as show --json's")


def test_devices_are_shows_headings(shown):
    """Each sensor's device heading and label are the ones `show NAME` picks it by."""
    with sensorscope.Manager() as manager:
        sensors = manager.sensors()
        for sensor in sensors:
            assert sensor in manager.sensors(name=sensor.device.heading)
            assert sensor.label
            assert sensor.device.key


def psutil_call(name, *args):
    try:
        return getattr(psutil, name)(*args), None
    except OSError as e:
        return None, e


def not_utf8(text):
    try:
        text.encode("utf-8")
        return False
    except UnicodeEncodeError:
        return True


def psutil_reads(path, parse):
    """Whether psutil takes the feature whose value is in `path`: it skips what it cannot
    read or parse."""
    try:
        with open(path, "rb") as f:
            parse(f.read())
        return True
    except (OSError, ValueError):
        return False


def compare_features(what, theirs, features, make, parse, compared, skipped):
    """psutil's {key: [entries]} against compat's features (key, label, reading, ..., input)
    in the same order: each of psutil's entries is the next feature of its key that psutil
    can read."""
    by_key = {}
    for feature in features:
        if psutil_reads(feature[-1], parse):
            by_key.setdefault(feature[0], []).append(feature)
        else:
            skipped.append(f"{what} {feature[0]} {feature[1]!r}: psutil cannot read "
                           f"{feature[-1]} either; ours reads {feature[2].status if feature[2] else 'nothing'}")
    for key, entries in theirs.items():
        ours = by_key.get(key, [])
        assert len(ours) == len(entries), f"{what} {key}: psutil {entries}, ours {ours}"
        for entry, feature in zip(entries, ours):
            reading = feature[2]
            where = f"{what} {key} {entry.label!r}"
            if reading is None or not reading.ok:
                why = reading.reason if reading is not None and reading.reason else (
                    reading.status if reading is not None else "no reading")
                skipped.append(f"{where} = {entry.current!r}: psutil takes the input as it is; "
                               f"ours is {reading.status if reading else 'none'} ({why})")
                continue
            mine = make(feature)
            if entry.label != mine.label and not_utf8(entry.label):
                skipped.append(f"{where}: the label is no UTF-8; the framework repairs it "
                               f"({mine.label!r}), compared without it")
                entry = entry._replace(label=mine.label)
            assert mine == entry, f"{where}: psutil {entry}, ours {mine}"
            compared.append(f"{where}: {entry}")


def test_compat_is_psutils(machine):
    compared, skipped = [], []
    for fahrenheit in (False, True):
        theirs, error = psutil_call("sensors_temperatures", fahrenheit)
        assert error is None
        ours = compat.sensors_temperatures(fahrenheit)
        with sensorscope.Manager() as manager:
            features = compat._temperature_features(manager)
            by_key = {}
            for key, label, reading, _, _ in features:
                by_key.setdefault(key, []).append(reading)

            def make(feature, fahrenheit=fahrenheit):
                key, label, reading, (high, critical), _ = feature
                values = [reading.value, reading.limits.get(high), reading.limits.get(critical)]
                values = [None if v is None else (v * 9 / 5 + 32 if fahrenheit else v) for v in values]
                current, hi, crit = values
                if hi and not crit:
                    crit = hi
                elif crit and not hi:
                    hi = crit
                return compat.shwtemp(label, current, hi, crit)

            compare_features("temperature" + (" °F" if fahrenheit else ""), theirs, features,
                             make, lambda data: float(data) / 1000.0, compared, skipped)
        # compat's answer holds each feature the framework reads, in that order.
        for key in set(ours) | set(by_key):
            assert [t.current for t in ours.get(key, [])] == [
                make(f).current for f in features if f[0] == key and f[2] and f[2].ok], key
        assert set(ours) <= set(theirs)

    theirs, error = psutil_call("sensors_fans")
    assert error is None
    with sensorscope.Manager() as manager:
        features = compat._fan_features(manager)
        compare_features("fan", theirs, features, lambda f: compat.sfan(f[1], int(f[2].value)),
                         int, compared, skipped)
    ours = compat.sensors_fans()
    assert set(ours) <= set(theirs)

    theirs, error = psutil_call("sensors_battery")
    ours = compat.sensors_battery()
    if error is not None:
        assert isinstance(error, FileNotFoundError) and ours is None
        skipped.append(f"battery: psutil raises {error!r} on a machine without "
                       "/sys/class/power_supply; compat gives None, as psutil does for a machine "
                       "without a battery")
    else:
        assert ours == theirs, f"battery: psutil {theirs}, ours {ours}"
        if ours is not None:
            # The same types: a float or an int percent, an int or a named constant of time.
            assert [type(v).__name__ for v in ours] == [type(v).__name__ for v in theirs]
        compared.append(f"battery: {theirs}")

    for line in compared:
        print(f"compared: {line}")
    for line in skipped:
        print(f"skipped: {line}")
    print(f"{machine}: compat against psutil {psutil.__version__}: {len(compared)} compared, "
          f"{len(skipped)} skipped")
