// How the Windows Sensor API's category and type GUIDs map onto the framework's categories and
// sensor types.
#pragma once

#include "../sensors.h"

#include <guiddef.h>

#include <cstdint>
#include <optional>

namespace System::Sensors::Windows {

struct TSensorKindOf {
    TSensorCategory Category;
    std::uint8_t SensorType; // UnknownSensorType where the type is not one of the category's
};

// The category and type of a sensor that reports `category` and `type`, or nothing for a sensor
// the framework does not list: categories OTHER and UNSUPPORTED, vendor-defined categories.
// GUIDs are compared by value, so every name a GUID has maps alike.
std::optional<TSensorKindOf> MapSensorKind(const GUID& category, const GUID& type) noexcept;

} // namespace System::Sensors::Windows
