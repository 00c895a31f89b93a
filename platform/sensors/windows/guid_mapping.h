// How the Windows Sensor API's category and type GUIDs map onto the framework's categories and
// sensor types.
#pragma once

#include "../sensors.h"

#include <guiddef.h>

#include <cstdint>
#include <optional>

namespace System::Sensors::Windows {

// Sensor types of Windows 10 that mingw-w64's <sensors.h> lacks; the values of the Windows SDK's
// <sensorsdef.h>.
inline constexpr GUID GUID_SensorType_LinearAccelerometer { 0x038b0283, 0x97b4, 0x41c8,
    { 0xbc, 0x24, 0x5f, 0xf1, 0xaa, 0x48, 0xfe, 0xc7 } };
inline constexpr GUID GUID_SensorType_GravityVector { 0x03b52c73, 0xbb76, 0x463f,
    { 0x95, 0x24, 0x38, 0xde, 0x76, 0xeb, 0x70, 0x0b } };

struct TSensorKindOf {
    TSensorCategory Category;
    std::uint8_t SensorType; // UnknownSensorType where the type is not one of the category's
};

// The category and type of a sensor that reports `category` and `type`, or nothing for a sensor
// the framework does not list: categories OTHER and UNSUPPORTED, vendor-defined categories.
// GUIDs are compared by value, so every name a GUID has maps alike.
std::optional<TSensorKindOf> MapSensorKind(const GUID& category, const GUID& type) noexcept;

} // namespace System::Sensors::Windows
