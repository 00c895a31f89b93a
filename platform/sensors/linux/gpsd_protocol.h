// What the gpsd source makes of gpsd's replies, as plain functions over their text, so that
// tests and fuzzers can feed it any bytes without a gpsd.
#pragma once

#include "platform/sensors/sensors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux::Gpsd {

// The most devices a gpsd is followed with, far beyond any real receiver count: a peer that
// lists more is flooding, and the source hangs up on it.
inline constexpr std::size_t MaxDevices = 256;

struct TListedDevice {
    std::string Path;
    std::string Driver;
    std::string Subtype;
};

// The devices listed once the bytes of `chunks` have arrived, in order, on a watch connection
// that started with none listed; in list order (PathLess). Lines are split across chunks as
// they come; an overlong line is dropped. None once the peer has listed more than MaxDevices:
// the source hangs up on such a peer.
std::vector<TListedDevice> DevicesAfter(const std::vector<std::string_view>& chunks);

// The reading of `property` that one reply line gives the sensor of the device at `path`: its
// value from a TPV report or POLL answer for that device, Invalid where the value cannot be
// one of a position or heading on Earth, NoData for such a fix without it, and nothing for any
// other line.
std::optional<TReading> FixReading(
    std::string_view line, std::string_view path, std::uint8_t property);

// The order of device paths in the list: runs of digits by their value.
bool PathLess(std::string_view a, std::string_view b);

} // namespace System::Sensors::Linux::Gpsd
