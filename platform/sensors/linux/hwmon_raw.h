// The text of a hwmon value attribute, read once and checked against the hwmon ABI, and which
// attributes the configuration computes. libsensors reads an attribute as a C floating-point
// number, so "0x10" gives 16 and "12abc" gives 12; the kernel writes a decimal integer and
// nothing else. The source reads each value itself, one open each, and leaves a value to
// libsensors only where sensors.conf computes it, as its compute needs libsensors' own read.
#pragma once

#include "platform/sensors/sensors.h"

#include <sensors/sensors.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace System::Sensors::Linux {

// Whether `text` is a decimal integer as the hwmon ABI gives one: an optional minus sign and
// digits, with surrounding whitespace (the kernel's newline) allowed.
bool IsHwmonInteger(std::string_view text) noexcept;

// The value of the attribute at `path`, divided by `divisor` as libsensors divides it: what
// libsensors gives for the text, but Invalid where the text is a number but no decimal
// integer, and NoData where it holds no number or one too large.
TReading ReadHwmonValue(const std::string& path, double divisor);

// The features a libsensors configuration computes, by the chips its chip statements name.
// Found by a scan of its statements that errs towards "computed": a chip pattern is matched by
// its prefix, bus type and address (a bus statement may renumber buses), and text the scan
// cannot follow computes everything.
class THwmonComputes {
public:
    // The configuration libsensors reads from `configFile`, or with none (""), from its default
    // files and the directory beside them.
    static THwmonComputes Read(const std::string& configFile);
    static THwmonComputes Parse(std::string_view text);

    [[nodiscard]] bool Computes(const sensors_chip_name& chip, std::string_view feature) const;

private:
    struct TPattern {
        std::optional<std::string> Prefix; // none: any
        int BusType = SENSORS_BUS_TYPE_ANY;
        int Addr = SENSORS_CHIP_NAME_ADDR_ANY;
    };
    struct TBlock {
        std::vector<TPattern> Chips;
        std::vector<std::string> Features;
    };
    void add(std::string_view text);

    std::vector<TBlock> blocks_;
    bool everything_ = false;
};

} // namespace System::Sensors::Linux
