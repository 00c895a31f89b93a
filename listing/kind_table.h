// The nine sensor kinds in the order the property listing shows them.
#pragma once

#include "platform/sensors/sensors.h"

#include <array>

namespace sensorscope {

inline constexpr std::size_t SensorKindCount = 9;

// Positions 1 to 9 of the kind table are indexes 0 to 8. Electrical stands before Mechanical
// here, unlike the category enumeration.
extern const std::array<const System::Sensors::TSensorClass*, SensorKindCount> SensorKindTable;

// The name of `ordinal` in the sensor-type list of `cls`, or "Unknown" where it names no value
// of that list (the platform did not recognise the sensor's type).
std::string_view SensorTypeName(const System::Sensors::TSensorClass& cls, int ordinal) noexcept;

} // namespace sensorscope
