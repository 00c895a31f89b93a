// What the gpsd source says to gpsd and makes of its replies, as plain functions and records
// over their text, so that tests and fuzzers can feed it any bytes without a gpsd.
#pragma once

#include "platform/sensors/sensors.h"
#include "sysfs.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux::Gpsd {

// The most devices a gpsd is followed with, far beyond any real receiver count: a peer that
// lists more is flooding, and the source hangs up on it.
inline constexpr std::size_t MaxDevices = 256;

// gpsd answers a watch only after it has opened every device, which can take a second; the
// device list alone comes at once.
inline constexpr std::string_view DevicesRequest = "?DEVICES;\n";
inline constexpr std::string_view WatchRequest
    = "?WATCH={\"enable\":true,\"json\":true};?DEVICES;\n";
// Asks for the fixes of the device at `path`: its latest at once, then each one as it comes.
std::string FixRequest(std::string_view path);

struct TListedDevice {
    std::string Path;
    std::string Driver;
    std::string Subtype;
};

// The order of device paths in the list: runs of digits by their value (NaturalLess).
bool PathLess(std::string_view a, std::string_view b);

using TDeviceMap = std::map<std::string, TListedDevice, TNaturalLess>;

// The devices a watch connection has listed so far.
struct TDeviceListing {
    TDeviceMap Devices;
    bool Listed = false; // a DEVICES list has come
    bool Flooded = false; // the peer listed more than MaxDevices; nothing more is taken
    std::uint64_t Version = 0; // counts the changes of Devices

    // Applies one line of gpsd's device reports.
    void Apply(std::string_view line);
    void Clear() noexcept;
    void Forget() noexcept;
};

// The devices listed once the bytes of `chunks` have arrived, in order, on a watch connection
// that started with none listed; in list order (PathLess). Lines are split across chunks as
// they come; an overlong line is dropped. None once the peer has listed more than MaxDevices:
// the source hangs up on such a peer.
std::vector<TListedDevice> DevicesAfter(const std::vector<std::string_view>& chunks);

// The properties of a receiver's fix, in the order its sensor reports them, with their units.
inline constexpr std::size_t FixFields = 7;
std::span<const TSensorProperty, FixFields> FixProperties() noexcept;

// The reading of `property` that one reply line gives the sensor of the device at `path`: its
// value from a TPV report or POLL answer for that device, Invalid where the value cannot be
// one of a position or heading on Earth, NoData for such a fix without it, and nothing for any
// other line.
std::optional<TReading> FixReading(
    std::string_view line, std::string_view path, std::uint8_t property);

// What the reply lines on one connection tell of the fix of the device at `path`, property by
// property. gpsd reports a fix as its sentences come in, so one report may lack a field that
// the next one of the same cycle has: each property keeps the reading of the first report that
// has its field, or that is of no fix, and until then that of the latest report.
class TFixReport {
public:
    explicit TFixReport(std::string path)
        : path_(std::move(path))
    { }

    void Apply(std::string_view line);
    // Whether every property has a reading that no later report changes.
    [[nodiscard]] bool Complete() const noexcept;
    // The reading of `property` (FixReading); none while gpsd has answered with neither a fix
    // nor a POLL answer of any device.
    [[nodiscard]] std::optional<TReading> Reading(std::uint8_t property) const;

private:
    struct TField {
        std::optional<TReading> Reading;
        bool Settled = false;
    };

    std::string path_;
    std::array<TField, FixFields> fields_ {};
    bool answered_ = false;
};

} // namespace System::Sensors::Linux::Gpsd
