// The names by which a sensor is shown: its category, its type and its properties, from the
// framework's name tables.
#pragma once

#include "platform/sensors/sensors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sensorscope {

std::string_view CategoryName(const System::Sensors::TCustomSensor& sensor) noexcept;
// The name of the sensor's type; none for UnknownSensorType or a sensor of no kind.
std::optional<std::string_view> TypeName(const System::Sensors::TCustomSensor& sensor) noexcept;
// TypeName, or "Unknown".
std::string_view TypeText(const System::Sensors::TCustomSensor& sensor) noexcept;
// The name of property `ordinal` in the sensor's kind ("Property7" past the kind's list).
std::string PropertyName(const System::Sensors::TCustomSensor& sensor, std::uint8_t ordinal);

} // namespace sensorscope
