// HID report descriptors: the usage pages a device declares.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux {

// The distinct usage pages of `descriptor`, in order of first appearance: those of Usage Page
// items and the pages of extended (32-bit) Usage items. A truncated item ends the parse; what
// came before it counts.
std::vector<std::uint16_t> HidUsagePages(std::string_view descriptor);

} // namespace System::Sensors::Linux
