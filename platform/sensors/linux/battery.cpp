#include "battery.h"

#include "linux_sensor.h"

#include <algorithm>
#include <array>

namespace System::Sensors::Linux {

namespace {
    // The texts of the kernel's POWER_SUPPLY_STATUS_* values.
    constexpr std::array<std::string_view, 5> statusWords { "Unknown", "Charging", "Discharging",
        "Not charging", "Full" };
    // The texts of POWER_SUPPLY_CAPACITY_LEVEL_*.
    constexpr std::array<std::string_view, 6> levelWords { "Unknown", "Critical", "Low", "Normal",
        "High", "Full" };

    template <std::size_t N>
    TReading oneOf(
        std::string_view text, const std::array<std::string_view, N>& words, std::string_view what)
    {
        if (std::find(words.begin(), words.end(), text) != words.end())
            return TReading::OfText(std::string(text));
        TReading reading = TReading::Failed(
            TReadStatus::Invalid, QuoteDeviceText(text) + " is no " + std::string(what));
        reading.IsText = true;
        return reading;
    }

} // namespace

TReading ParseBatteryCapacity(std::string_view text)
{
    TReading reading = NumberFromText(text);
    if (reading.Ok() && (reading.Value < 0.0 || reading.Value > 100.0))
        return TReading::Failed(TReadStatus::Invalid,
            "capacity must be 0..100 %, the battery gives " + ReasonNumber(reading.Value));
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

TReading ParseBatteryStatus(std::string_view text)
{
    return oneOf(text, statusWords, "battery status");
}

TReading ParseBatteryCapacityLevel(std::string_view text)
{
    return oneOf(text, levelWords, "capacity level");
}

} // namespace System::Sensors::Linux
