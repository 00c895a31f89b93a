"""sensorscope: what the machine's sensor framework knows of its sensors.

One model over the machine's hardware monitoring chips (hwmon), industrial I/O devices (IIO),
thermal zones, power supplies, powercap (RAPL) zones, input switches, HID devices and location
services: each sensor with its category, type, device and identity, each reading with its unit,
status, limits and alarms, the same as ``sensorscope-cli show --json`` gives them.

    import sensorscope

    with sensorscope.Manager() as manager:
        for sensor in manager.sensors(category="Environmental"):
            for reading in sensor.read():
                print(sensor.device.heading, sensor.label, reading.name,
                      reading.value, reading.unit, reading.status, reading.limits)

Manager() enters the process-wide sensor manager: the first one entered switches it on, the
last one left switches it off, so that several users in one process do not stop each other.
A Sensor stays valid while its Manager is entered. Errors are sensorscope.Error or one of its
subclasses: NoManagerError, ActivationError, ClosedError, NoMatchError, UsageError. A sensor
whose device went away reads status "device gone"; a value that is no number reads status
"invalid value"; neither raises.

Threads: every call is safe from any thread. Calls into the framework run one at a time, with
the GIL released while they wait and while sensors are read, so other Python threads go on.
A Manager object is entered and left by one thread at a time; sensors() and read() may be
called from any thread while it is entered.

sensorscope.compat gives psutil's sensors_temperatures(), sensors_fans() and
sensors_battery() over the same framework, so that a program switches by changing an import.
"""

from ._sensorscope import (
    CATEGORIES,
    STATUSES,
    ActivationError,
    Changes,
    ClosedError,
    Device,
    Error,
    Manager,
    NoManagerError,
    NoMatchError,
    Reading,
    Sensor,
    UsageError,
)

__all__ = [
    "CATEGORIES",
    "STATUSES",
    "ActivationError",
    "Changes",
    "ClosedError",
    "Device",
    "Error",
    "Manager",
    "NoManagerError",
    "NoMatchError",
    "Reading",
    "Sensor",
    "UsageError",
]
