// Which sensors a command works on: the manager switched on, its sensors, those chosen by id.
#pragma once

#include "platform/sensors/sensors.h"

#include <span>
#include <string>

namespace sensorscope::cli {

// The manager, switched on where it is off. Throws EFailure when it cannot start.
System::Sensors::TSensorManager& ActiveManager();
// Every sensor the manager knows now. Throws EFailure when the manager fails.
System::Sensors::TSensorArray CurrentSensors(System::Sensors::TSensorManager& manager);
// The sensors of `sensors` with the unique ids `ids`, in the order of `ids`. Throws EFailure
// naming every id that no sensor has.
System::Sensors::TSensorArray SelectSensors(
    const System::Sensors::TSensorArray& sensors, std::span<const std::string> ids);
// The sensors of `sensors`, in their order, whose unique id is among `ids`; all of them where
// `ids` is empty. Unlike SelectSensors, an id that no sensor has now is no failure.
System::Sensors::TSensorArray SensorsAmong(
    const System::Sensors::TSensorArray& sensors, std::span<const std::string> ids);

} // namespace sensorscope::cli
