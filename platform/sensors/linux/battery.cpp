#include "battery.h"

#include "linux_sensor.h"
#include "sysfs.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace System::Sensors::Linux {

namespace {
    // The texts of the kernel's POWER_SUPPLY_STATUS_* values.
    constexpr std::array<std::string_view, 5> statusWords { "Unknown", "Charging", "Discharging",
        "Not charging", "Full" };
    // POWER_SUPPLY_CAPACITY_LEVEL_*.
    constexpr std::array<std::string_view, 6> levelWords { "Unknown", "Critical", "Low", "Normal",
        "High", "Full" };
    // POWER_SUPPLY_HEALTH_*.
    constexpr std::array<std::string_view, 15> healthWords { "Unknown", "Good", "Overheat", "Dead",
        "Over voltage", "Unspecified failure", "Cold", "Watchdog timer expire",
        "Safety timer expire", "Over current", "Calibration required", "Warm", "Cool", "Hot",
        "No battery" };
    // POWER_SUPPLY_TECHNOLOGY_*.
    constexpr std::array<std::string_view, 7> technologyWords { "Unknown", "NiMH", "Li-ion",
        "Li-poly", "LiFe", "NiCd", "LiMn" };
    // POWER_SUPPLY_SCOPE_*.
    constexpr std::array<std::string_view, 3> scopeWords { "Unknown", "System", "Device" };

    TReading invalidText(std::string reason)
    {
        TReading reading = TReading::Failed(TReadStatus::Invalid, std::move(reason));
        reading.IsText = true;
        return reading;
    }

    template <std::size_t N>
    TReading oneOf(
        std::string_view text, const std::array<std::string_view, N>& words, std::string_view what)
    {
        if (std::find(words.begin(), words.end(), text) != words.end())
            return TReading::OfText(std::string(text));
        return invalidText(QuoteDeviceText(text) + " is no " + std::string(what));
    }

    TReading notNegative(std::string_view text, std::string_view what)
    {
        TReading reading = NumberFromText(text);
        if (reading.Ok() && reading.Value < 0.0)
            return TReading::Failed(TReadStatus::Invalid,
                std::string(what) + " is never negative, the supply gives "
                    + ReasonNumber(reading.Value));
        return reading;
    }
} // namespace

TReading ParseBatteryCapacity(std::string_view text)
{
    TReading reading = NumberFromText(text);
    if (reading.Ok() && (reading.Value < 0.0 || reading.Value > 100.0))
        return TReading::Failed(TReadStatus::Invalid,
            "a percentage must be 0..100 %, the supply gives " + ReasonNumber(reading.Value));
    return reading;
}

TReading ParseBatteryAmount(std::string_view text)
{
    TReading reading = NumberFromText(text);
    if (!reading.Ok())
        return reading;
    if (reading.Value < 0.0)
        return TReading::Failed(TReadStatus::Invalid,
            "a battery holds no negative amount, it gives " + ReasonNumber(reading.Value));
    reading.Value = ScaleDecimal(reading.Value, -6);
    return reading;
}

TReading ParseSupplyCount(std::string_view text)
{
    TReading reading = notNegative(text, "a count");
    if (reading.Ok() && reading.Value != std::floor(reading.Value))
        return TReading::Failed(TReadStatus::Invalid,
            "a count is a whole number, the supply gives " + ReasonNumber(reading.Value));
    return reading;
}

TReading ParseSupplySeconds(std::string_view text)
{
    return notNegative(text, "a time left");
}

TReading ParseBatteryStatus(std::string_view text)
{
    return oneOf(text, statusWords, "battery status");
}

TReading ParseBatteryCapacityLevel(std::string_view text)
{
    return oneOf(text, levelWords, "capacity level");
}

TReading ParseSupplyHealth(std::string_view text)
{
    return oneOf(text, healthWords, "supply health");
}

TReading ParseSupplyTechnology(std::string_view text)
{
    return oneOf(text, technologyWords, "battery technology");
}

TReading ParseSupplyScope(std::string_view text)
{
    return oneOf(text, scopeWords, "supply scope");
}

TReading ParseUsbType(std::string_view text)
{
    const std::size_t open = text.find('[');
    const std::size_t close = open == std::string_view::npos ? open : text.find(']', open);
    if (close != std::string_view::npos && close > open + 1)
        return TReading::OfText(MakeValidUtf8(text.substr(open + 1, close - open - 1)));
    const bool oneWord = !text.empty() && text.find_first_of(" []") == std::string_view::npos;
    if (oneWord)
        return TReading::OfText(MakeValidUtf8(text));
    return invalidText(QuoteDeviceText(text) + " names no active USB type");
}

} // namespace System::Sensors::Linux
