"""The module's behaviour on a machine that changes under it (umockdev's testbed in this
process): the counted manager, its errors, hotplug, bad values, sensors that go, threads."""

import gc
import threading
import time

import gi
import pytest

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

import sensorscope  # noqa: E402


def thermometer(value="21500"):
    return ["name", "therm\n", "in_temp_input", f"{value}\n"]


@pytest.fixture
def bed():
    # The testbed of the test before is gone first: its finalizer unsets UMOCKDEV_DIR, which a
    # collection after the new testbed is made would take from that one.
    gc.collect()
    testbed = UMockdev.Testbed.new()
    yield testbed
    # Every test leaves the manager off: a Manager still entered would carry over.
    with pytest.raises(sensorscope.ClosedError):
        sensorscope.Manager().sensors()
    del testbed
    gc.collect()


def add_iio(bed, name, attributes):
    return bed.add_device("iio", name, None, attributes, [])


def until(predicate, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = predicate()
        if result:
            return result
        time.sleep(0.02)
    pytest.fail(f"{what} within {seconds} s")


def test_managers_are_counted(bed):
    add_iio(bed, "iio:device0", thermometer())
    outer = sensorscope.Manager()
    with outer:
        with sensorscope.Manager() as inner:
            sensor = inner.sensors()[0]
        # The inner one left; the outer one still holds the manager on.
        assert outer.active and not inner.active
        assert sensor.read()[0].value == pytest.approx(21.5)
        with pytest.raises(sensorscope.ClosedError):
            inner.sensors()
    assert not outer.active
    with pytest.raises(sensorscope.ClosedError, match="closed since"):
        sensor.read()
    with pytest.raises(sensorscope.ClosedError, match="not entered"):
        outer.wait_for_changes(0)
    # Switched on again: a new listing, and the old sensor stays closed.
    with sensorscope.Manager() as again:
        assert again.sensors()[0].read()[0].ok
        with pytest.raises(sensorscope.ClosedError):
            sensor.read()


def test_a_manager_dropped_while_entered_gives_its_entry_back(bed):
    add_iio(bed, "iio:device0", thermometer())
    dropped = sensorscope.Manager()
    dropped.__enter__()
    sensor = dropped.sensors()[0]
    del dropped
    gc.collect()
    with pytest.raises(sensorscope.ClosedError):
        sensor.read()


@pytest.mark.parametrize("call, error, words", [
    (lambda m: m.sensors(name="nothing-*"), sensorscope.NoMatchError, 'no sensor matches "nothing-*"'),
    (lambda m: m.sensors(name=["therm", "gone", "lost"]), sensorscope.NoMatchError,
     '"gone", "lost"'),
    (lambda m: m.sensors(category="Weather"), sensorscope.UsageError, 'no category is called "Weather"'),
    (lambda m: m.sensors(name=b"therm"), sensorscope.UsageError, "not bytes"),
    (lambda m: m.sensors(name=[1]), sensorscope.UsageError, "each name is a str"),
])
def test_bad_input_raises_the_modules_errors(bed, call, error, words):
    add_iio(bed, "iio:device0", thermometer())
    with sensorscope.Manager() as manager:
        with pytest.raises(error) as raised:
            call(manager)
        assert words in str(raised.value)
        assert isinstance(raised.value, sensorscope.Error)
        # The manager stays usable.
        assert len(manager.sensors()) == 1


def test_picking(bed):
    add_iio(bed, "iio:device0", thermometer())
    add_iio(bed, "iio:device1", ["name", "als\n", "in_illuminance_input", "300\n"])
    with sensorscope.Manager() as manager:
        everything = manager.sensors()
        assert [s.category for s in everything] == ["Environmental", "Light"]
        assert manager.sensors(category="light") == everything[1:]
        assert manager.sensors(category="Scanner") == []
        assert manager.sensors(name="therm") == everything[:1]
        assert manager.sensors(name=everything[1].unique_id) == everything[1:]
        assert manager.sensors(name="*") == everything
        assert manager.sensors(category="Light", name="*") == everything[1:]


def test_a_value_that_is_no_number_reads_a_status(bed):
    add_iio(bed, "iio:device0", thermometer("warm"))
    add_iio(bed, "iio:device1", ["name", "baro\n", "in_pressure_input", "101.3\n"])
    with sensorscope.Manager() as manager:
        bad, good = manager.sensors()
        reading = bad.read()[0]
        # The framework's status for it, with why, as show gives them; no exception.
        assert (reading.status, reading.value, reading.ok) == ("unavailable", None, False)
        assert reading.reason == '"warm" is no number'
        assert good.read()[0].value == pytest.approx(101300.0)


def test_a_sensor_gone_between_listing_and_reading(bed):
    gone = add_iio(bed, "iio:device0", thermometer())
    add_iio(bed, "iio:device1", ["name", "baro\n", "in_pressure_input", "101.3\n"])
    with sensorscope.Manager() as manager:
        listed, stays = manager.sensors()
        bed.remove_device(gone)
        reading = listed.read()[0]
        assert reading.status == "device gone"
        assert reading.value is None
        assert stays.read()[0].ok


def test_waits_for_sensors_that_come_and_go(bed):
    add_iio(bed, "iio:device0", thermometer())
    with sensorscope.Manager() as manager:
        start = time.monotonic()
        assert not manager.wait_for_changes(timeout=0.2)
        assert 0.15 < time.monotonic() - start < 5
        assert not manager.wait_for_changes(timeout=-1)

        path = add_iio(bed, "iio:device1", ["name", "baro\n", "in_pressure_input", "101.3\n"])
        bed.uevent(path, "add")
        changes = manager.wait_for_changes(timeout=10)
        assert [s.name for s in changes.appeared] == ["baro pressure"] and changes.vanished == []
        assert changes.appeared[0].read()[0].value == pytest.approx(101300.0)

        bed.uevent(path, "remove")
        bed.remove_device(path)
        changes = manager.wait_for_changes(timeout=10)
        assert changes.appeared == [] and changes.vanished == [path + "#pressure"]
        assert [s.name for s in manager.sensors()] == ["therm temp"]


def test_threads_share_the_manager(bed):
    for n in range(4):
        add_iio(bed, f"iio:device{n}", thermometer(str(20000 + n)))
    errors, reads = [], []
    with sensorscope.Manager() as manager:
        def worker():
            try:
                for _ in range(50):
                    with sensorscope.Manager() as own:
                        for sensor in own.sensors():
                            reads.append(sensor.read()[0].value)
                    for sensor in manager.sensors():
                        reads.append(sensor.read()[0].value)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        threads = [threading.Thread(target=worker) for _ in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
        assert not any(thread.is_alive() for thread in threads)
    assert errors == []
    assert len(reads) == 6 * 50 * 8
    assert set(reads) == {20.0, 20.001, 20.002, 20.003}


def test_the_gil_is_released_while_waiting(bed):
    add_iio(bed, "iio:device0", thermometer())
    ticks = []
    with sensorscope.Manager() as manager:
        waiter = threading.Thread(target=manager.wait_for_changes, kwargs={"timeout": 0.5})
        waiter.start()
        while waiter.is_alive():
            ticks.append(1)
            time.sleep(0.005)
        waiter.join()
    assert len(ticks) > 20


def test_the_stubs_name_what_the_module_has():
    import ast
    import pathlib

    stub = pathlib.Path(sensorscope._sensorscope.__file__).with_name("_sensorscope.pyi")
    declared_names = set()
    for node in ast.parse(stub.read_text(encoding="utf-8")).body:
        if isinstance(node, ast.ClassDef):
            declared_names.add(node.name)
            cls = getattr(sensorscope, node.name)
            declared = {n.name for n in node.body
                        if isinstance(n, ast.FunctionDef) and not n.name.startswith("_")}
            inherited = set(dir(ValueError)) | set(dir(LookupError))
            public = {n for n in dir(cls) if not n.startswith("_")} - inherited
            assert declared == public, node.name
        elif isinstance(node, ast.AnnAssign):
            declared_names.add(node.target.id)
    assert declared_names == set(sensorscope.__all__)


def test_the_gil_is_released_while_a_rate_is_sampled(bed):
    """A powercap zone's first read samples its energy counter twice, a quarter second apart:
    other threads run meanwhile, and other sensors can be read."""
    import os

    assert bed.add_from_file(os.path.join(os.environ["SENSORSCOPE_DEVICES"], "power-laptop.umockdev"))
    with sensorscope.Manager() as manager:
        zones = [s for s in manager.sensors() if s.source == "powercap"]
        others = [s for s in manager.sensors() if s.source == "power_supply"]
        assert zones and others
        ticks, readings = [], []
        reader = threading.Thread(target=lambda: readings.append(zones[0].read()))
        start = time.monotonic()
        reader.start()
        while reader.is_alive():
            ticks.append(others[0].read()[0].status)
            time.sleep(0.005)
        reader.join()
        assert time.monotonic() - start >= 0.2
        assert len(ticks) > 10 and set(ticks) == {"ok"}
        assert [r.name for r in readings[0]][:1] == ["Power"]


def test_compat_falls_back_to_the_zones_as_psutil_does(bed):
    """A machine whose hwmon has no temperature: psutil lists the thermal zones by type, with
    their critical trip point as high and critical (one trip point each: psutil divides a
    critical trip by 1000 again for each trip point after it)."""
    import psutil

    from sensorscope import compat

    for n, (kind, temp, trip) in enumerate([("x86_pkg_temp", "45000", "100000"),
                                            ("acpitz", "27800", "119000"),
                                            ("acpitz", "29800", "119000")]):
        bed.add_device("thermal", f"thermal_zone{n}", None,
                       ["type", f"{kind}\n", "temp", f"{temp}\n", "trip_point_0_type", "critical\n",
                        "trip_point_0_temp", f"{trip}\n"], [])
    theirs = psutil.sensors_temperatures()
    assert theirs == {"x86_pkg_temp": [(
        "", 45.0, 100.0, 100.0)], "acpitz": [("", 27.8, 119.0, 119.0), ("", 29.8, 119.0, 119.0)]}
    assert compat.sensors_temperatures() == theirs
    assert compat.sensors_temperatures(fahrenheit=True) == psutil.sensors_temperatures(fahrenheit=True)
