// The capability bitmaps of input devices (capabilities/sw, capabilities/abs, ...).
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux {

// The bit numbers set in a capabilities bitmap, in increasing order: words of at most
// 2 * sizeof(unsigned long) hexadecimal digits, separated by spaces, the most significant first,
// each word sizeof(unsigned long) * CHAR_BIT bits wide. Nothing for garbage or no word at all.
std::optional<std::vector<unsigned>> CapabilityBits(std::string_view text);

} // namespace System::Sensors::Linux
