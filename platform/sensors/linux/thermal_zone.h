// What a thermal zone (/sys/class/thermal/thermal_zoneN) says of the temperature it measures:
// whether it is switched on, and its trip points as the limits of that temperature. The thermal
// source reads zones that no hwmon device lists; hwmon reads the trip points of the zones it
// lists itself.
#pragma once

#include "platform/sensors/sensors.h"

#include <string>
#include <vector>

namespace System::Sensors::Linux {

// Appends the trip points of the zone at `zonePath` to `into`'s limits, in °C, each named by
// its kernel type (critical, hot, passive, active); a second trip of one type is numbered
// ("active1"). A trip that cannot be read goes to the limit errors with its reason.
void ReadTripPoints(const std::string& zonePath, TReading& into);

// Whether the zone's mode says it is switched off. A zone without a mode is on.
bool ZoneDisabled(const std::string& zonePath);

// The zones of /sys/class/thermal whose type is `type`, in natural order of their names: the
// kernel gives one hwmon device to all zones of a type, its tempN being the Nth of them.
std::vector<std::string> ZonesOfType(const std::string& type);

} // namespace System::Sensors::Linux
