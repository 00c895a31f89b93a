#include "describe.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sensorscope::cli {

namespace {
    constexpr int SignificantDigits = 10;
} // namespace

std::string FormatNumber(double value)
{
    std::array<char, 64> buffer {};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
        std::chars_format::general, SignificantDigits);
    return std::string(buffer.data(), result.ptr);
}

namespace {
    constexpr int PeopleDigits = 4;
    constexpr int MaxDecimals = 12;

    struct TPrefix {
        std::string_view Unit; // the base unit
        std::string_view Shown; // the unit with its prefix, or the base unit
        double Factor; // of the shown unit in the base unit
        double From; // the smallest magnitude, in the base unit, shown in this unit
    };

    // Per base unit, from the largest magnitude down: a value is shown in the first unit whose
    // From it reaches. Pressures follow the weather (hPa) up to tyres and pipes (kPa).
    constexpr TPrefix Prefixes[] = {
        { "Pa", "MPa", 1e6, 1e7 },
        { "Pa", "kPa", 1e3, 2e5 },
        { "Pa", "hPa", 1e2, 1e2 },
        { "Pa", "Pa", 1, 0 },
        { "V", "kV", 1e3, 1e3 },
        { "V", "V", 1, 1 },
        { "V", "mV", 1e-3, 1e-3 },
        { "V", "\u00B5V", 1e-6, 0 },
        { "A", "kA", 1e3, 1e3 },
        { "A", "A", 1, 1 },
        { "A", "mA", 1e-3, 1e-3 },
        { "A", "\u00B5A", 1e-6, 0 },
        { "W", "MW", 1e6, 1e6 },
        { "W", "kW", 1e3, 1e3 },
        { "W", "W", 1, 1 },
        { "W", "mW", 1e-3, 1e-3 },
        { "W", "\u00B5W", 1e-6, 0 },
        { "\u03A9", "M\u03A9", 1e6, 1e6 },
        { "\u03A9", "k\u03A9", 1e3, 1e3 },
        { "\u03A9", "\u03A9", 1, 1 },
        { "\u03A9", "m\u03A9", 1e-3, 0 },
        { "F", "F", 1, 1 },
        { "F", "mF", 1e-3, 1e-3 },
        { "F", "\u00B5F", 1e-6, 1e-6 },
        { "F", "nF", 1e-9, 1e-9 },
        { "F", "pF", 1e-12, 0 },
        { "J", "MJ", 1e6, 1e6 },
        { "J", "kJ", 1e3, 1e3 },
        { "J", "J", 1, 1 },
        { "J", "mJ", 1e-3, 1e-3 },
        { "J", "\u00B5J", 1e-6, 0 },
    };

    // The unit for `magnitude` of `unit`; null where `unit` takes no prefix or for zero.
    const TPrefix* prefixFor(std::string_view unit, double magnitude) noexcept
    {
        if (magnitude == 0.0)
            return nullptr;
        for (const TPrefix& prefix : Prefixes) {
            if (prefix.Unit == unit && magnitude >= prefix.From)
                return &prefix;
        }
        return nullptr;
    }

    // Decimals that show a step of `resolution`: those down to its first significant digit.
    int decimalsOf(double resolution) noexcept
    {
        if (resolution >= 1.0)
            return 0;
        return std::min(MaxDecimals, static_cast<int>(std::ceil(-std::log10(resolution) - 1e-9)));
    }

    int significantDecimals(double magnitude) noexcept
    {
        if (magnitude == 0.0)
            return 0;
        const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        return std::max(0, PeopleDigits - 1 - exponent);
    }

    // `value` to `decimals`, without trailing zeros or a lone minus sign.
    std::string fixed(double value, int decimals)
    {
        std::array<char, 512> buffer {};
        const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
        std::string text(buffer.data(), static_cast<std::size_t>(std::clamp(n, 0, 511)));
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.')
                text.pop_back();
        }
        if (text.find_first_not_of("-0") == std::string::npos)
            return "0";
        return text;
    }
} // namespace

std::string FormatValue(double value, std::string_view unit, double resolution)
{
    if (!std::isfinite(value))
        return "(invalid value)";
    const bool stepKnown = std::isfinite(resolution) && resolution > 0.0;
    const int baseDecimals = stepKnown ? decimalsOf(resolution) : 0;
    const TPrefix* prefix = prefixFor(unit, std::fabs(value));
    std::string text;
    // A number that rounds up to the next prefix's range is shown in that prefix.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double factor = prefix != nullptr ? prefix->Factor : 1.0;
        const double shown = value / factor;
        const int shift = static_cast<int>(std::lround(std::log10(factor)));
        const int decimals = stepKnown
            ? std::clamp(baseDecimals + shift, 0, MaxDecimals)
            : std::min(significantDecimals(std::fabs(shown)), MaxDecimals);
        const double magnitude = std::fabs(shown);
        if (magnitude >= 1e15 || (!stepKnown && magnitude != 0.0 && magnitude < 1e-6)) {
            std::array<char, 64> buffer {};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), shown,
                std::chars_format::general, PeopleDigits);
            text.assign(buffer.data(), result.ptr);
            break;
        }
        text = fixed(shown, decimals);
        const double rounded = std::fabs(std::strtod(text.c_str(), nullptr)) * factor;
        const TPrefix* better = prefixFor(unit, rounded);
        if (better == prefix || rounded <= std::fabs(value))
            break;
        prefix = better;
    }
    const std::string_view shownUnit = prefix != nullptr ? prefix->Shown : unit;
    if (!shownUnit.empty())
        text.append(" ").append(shownUnit);
    return text;
}

} // namespace sensorscope::cli
