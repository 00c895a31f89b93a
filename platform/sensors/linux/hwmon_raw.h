// The text of a hwmon value attribute, checked against the hwmon ABI before a value libsensors
// parsed from it is believed. libsensors reads an attribute as a C floating-point number, so
// "0x10" gives 16 and "12abc" gives 12; the kernel writes a decimal integer and nothing else.
#pragma once

#include "platform/sensors/sensors.h"

#include <optional>
#include <string>
#include <string_view>

namespace System::Sensors::Linux {

// Whether `text` is a decimal integer as the hwmon ABI gives one: an optional minus sign and
// digits, with surrounding whitespace (the kernel's newline) allowed.
bool IsHwmonInteger(std::string_view text) noexcept;

// The Invalid reading for the value attribute at `path` where its text is no such integer;
// none where it is one or where it cannot be read, so that libsensors' own outcome stands.
std::optional<TReading> HwmonRawProblem(const std::string& path);

} // namespace System::Sensors::Linux
