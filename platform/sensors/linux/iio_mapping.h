// The table of IIO channels the IIO source maps onto the framework's kinds: by channel type and
// modifier, a sensor's category, types, properties and units; and the channels that give
// extra readings instead. Within the IIO source only.
#pragma once

#include "iio_channel.h"
#include "iio_readers.h"

#include "platform/sensors/sensors.h"

#include <array>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace System::Sensors::Linux::Iio {

using namespace Properties;

constexpr std::uint8_t NoProperty = NoIioProperty;

template <class E> constexpr std::uint8_t ord(E e) noexcept
{
    return static_cast<std::uint8_t>(e);
}
template <class E> constexpr std::array<std::uint8_t, 3> types(E d1, E d2, E d3) noexcept
{
    return { ord(d1), ord(d2), ord(d3) };
}
template <class E> constexpr std::array<std::uint8_t, 3> types(E fixed) noexcept
{
    return { ord(fixed), ord(fixed), ord(fixed) };
}
constexpr std::array<std::uint8_t, 3> unknownType { UnknownSensorType, UnknownSensorType,
    UnknownSensorType };
template <class P> constexpr std::array<std::uint8_t, 3> axes(P x, P y, P z) noexcept
{
    return { ord(x), ord(y), ord(z) };
}
constexpr std::array<std::uint8_t, 3> noAxes { NoProperty, NoProperty, NoProperty };

constexpr double gPerMs2 = 1.0 / 9.80665;
constexpr double degPerRad = 180.0 / std::numbers::pi;
constexpr double microteslaPerGauss = 100.0;
constexpr std::string_view activityType = "activity";

struct Row {
    bool Output;
    std::string_view Type;
    std::string_view Modifier; // "" matches any; "x*" matches what starts with "x"
    std::string_view Family; // the channels of one family on one device form one sensor
    bool PerDevice; // the family ignores channel indexes
    TSensorCategory Category;
    std::array<std::uint8_t, 3> Types; // for 1, 2 and 3 axes
    std::array<std::uint8_t, 3> Axes; // the properties of the x, y and z channels
    std::uint8_t Property; // the property of a channel with no axis
    TUnit Unit;
    double Factor; // from the unit of the kernel's ABI to Unit
};

// The row of a channel's attribute; null for a channel the table does not map.
const Row* findRow(const TIioAttribute& a) noexcept;

// 0, 1, 2 for the axes x, y, z (plain or linear_), -1 for anything else.
int axisOf(std::string_view modifier) noexcept;

// Channels whose values the kind's property list has no name for: extra readings.
struct ExtraRow {
    std::string_view Type;
    std::string_view Modifier;
    std::string_view Name;
    TUnit Unit;
    double Factor; // from the kernel's ABI (radians for angles) to Unit
    bool NeedsScale;
};

// Matches any modifier, which names the reading: "co2" gives Co2Concentration.
constexpr std::string_view byModifier = "*";

// The extra reading a channel's attribute gives; null for none.
const ExtraRow* extraRowOf(const TIioAttribute& a) noexcept;

} // namespace System::Sensors::Linux::Iio
