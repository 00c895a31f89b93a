// The names of IIO channel attributes: in_<type>[N][-<type>M][_<modifier>]_<info>, and
// out_... the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace System::Sensors::Linux {

struct TIioAttribute {
    bool Output = false; // out_ rather than in_
    std::string Type; // a channel type of the kernel ("accel", "humidityrelative", ...)
    std::string Index; // "0", "0-voltage1" for a differential pair, or ""
    std::string Modifier; // "x", "from_north_true", an extended name, or ""
    std::string Info; // "raw", "input", "processed", "scale", "offset", "mean_raw", ...

    // Whether the attribute makes a channel exist: its info element is exactly raw, input or
    // processed.
    [[nodiscard]] bool DefinesChannel() const noexcept;
    // The channel's name without direction and info: "accel_x", "voltage0", "rot_from_north_true".
    [[nodiscard]] std::string Channel() const;
};

// The parts of `name`, or nothing when it is no channel attribute of a known type (a `name`
// file, `in_foo_raw`, `in_voltage0` without info, ...). Info elements other than the value and
// its scale and offset are given as found, so that they are told apart from modifiers.
std::optional<TIioAttribute> ParseIioAttribute(std::string_view name);

// The name of the extra reading that gives the confidence of the activity channel with
// `modifier` ("walking" gives "WalkingConfidence"): its runs of ASCII letters and digits, each
// capitalised, then "Confidence"; "" where the modifier has none.
std::string ActivityReadingName(std::string_view modifier);

// The name of the extra reading of a channel with `modifier` that gives `quantity`: the
// modifier's runs of ASCII letters and digits, each capitalised, then `quantity` ("co2" and
// "Concentration" give "Co2Concentration"); `quantity` alone where the modifier has none.
std::string ModifiedReadingName(std::string_view modifier, std::string_view quantity);

// Whether the activity of `modifier` is a way of moving: walking, jogging or running.
bool IsMovingActivity(std::string_view modifier) noexcept;

} // namespace System::Sensors::Linux
