// Numbers as people read them: one table of values, units and resolutions.
#include "readings.h"
#include "text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using sensorscope::cli::FormatValue;
using sensorscope::cli::MachineNumber;
using System::Sensors::TUnit;

namespace {

struct FormatCase {
    double Value;
    TUnit Unit;
    double Resolution;
    const char* Text;
};

class Format : public ::testing::TestWithParam<FormatCase> { };

TEST_P(Format, WritesTheValueAsAPersonWould)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatValue(c.Value, c.Unit, c.Resolution), c.Text);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(FourSignificantDigits, Format,
    ::testing::Values(FormatCase { 41.5, TUnit::Celsius, 0, "41.5 °C" },
        FormatCase { 0.1199993639, TUnit::DegreePerSecond, 0, "0.12 °/s" },
        FormatCase { 1.9999375, TUnit::Volt, 0, "2 V" },
        FormatCase { 12.3456, TUnit::Volt, 0, "12.35 V" },
        FormatCase { 87, TUnit::Percent, 0, "87 %" },
        FormatCase { 12345.6, TUnit::Lux, 0, "12346 lx" },
        FormatCase { 0.000123, TUnit::None, 0, "0.000123" },
        FormatCase { -3.25, TUnit::Metre, 0, "-3.25 m" },
        FormatCase { -0.02321, TUnit::StandardGravity, 0, "-0.02321 g" },
        FormatCase { 3101, TUnit::None, 0, "3101" }));

INSTANTIATE_TEST_SUITE_P(Prefixes, Format,
    ::testing::Values(FormatCase { 100693.3594, TUnit::Pascal, 0, "1007 hPa" },
        FormatCase { 99000, TUnit::Pascal, 0, "990 hPa" },
        FormatCase { 250000, TUnit::Pascal, 0, "250 kPa" },
        FormatCase { 12, TUnit::Pascal, 0, "12 Pa" },
        FormatCase { 0.0123, TUnit::Volt, 0, "12.3 mV" },
        FormatCase { -0.0123, TUnit::Ampere, 0, "-12.3 mA" },
        FormatCase { 0.00004, TUnit::Volt, 0, "40 µV" },
        FormatCase { 4.7e-9, TUnit::Farad, 0, "4.7 nF" },
        FormatCase { 22000, TUnit::Ohm, 0, "22 kΩ" }, FormatCase { 1500, TUnit::Watt, 0, "1.5 kW" },
        FormatCase { 0.0071, TUnit::Watt, 0, "7.1 mW" },
        // Rounding that reaches the next prefix is shown in it.
        FormatCase { 0.99996, TUnit::Volt, 0, "1 V" },
        FormatCase { 999.96, TUnit::Watt, 0, "1 kW" }));

INSTANTIATE_TEST_SUITE_P(Resolutions, Format,
    ::testing::Values(FormatCase { 21.1234, TUnit::Celsius, 0.001, "21.123 °C" },
        FormatCase { 20, TUnit::Celsius, 0.001, "20 °C" },
        FormatCase { 21.5, TUnit::Celsius, 0.25, "21.5 °C" },
        FormatCase { 0.98326, TUnit::StandardGravity, 0.000598, "0.9833 g" },
        FormatCase { 1234.6, TUnit::Lux, 1, "1235 lx" },
        FormatCase { 1234.6, TUnit::Lux, 10, "1235 lx" },
        FormatCase { 0.01234, TUnit::Volt, 0.001, "12 mV" },
        FormatCase { 100693.3594, TUnit::Pascal, 0.01, "1006.9336 hPa" },
        FormatCase { 0.1199993639, TUnit::DegreePerSecond, 0.0174533, "0.12 °/s" }));

INSTANTIATE_TEST_SUITE_P(Edges, Format,
    ::testing::Values(FormatCase { 0, TUnit::Volt, 0, "0 V" },
        FormatCase { -0.0, TUnit::Volt, 0, "0 V" },
        FormatCase { -0.00001, TUnit::Celsius, 0.001, "0 °C" },
        FormatCase { 0, TUnit::None, 0.5, "0" },
        FormatCase { nan, TUnit::Volt, 0, "(invalid value)" },
        FormatCase { inf, TUnit::Pascal, 0, "(invalid value)" },
        FormatCase { -inf, TUnit::None, 0, "(invalid value)" },
        FormatCase { 5, TUnit::Volt, nan, "5 V" }, FormatCase { 1e300, TUnit::None, 0, "1e+300" },
        FormatCase { 1e-300, TUnit::None, 0, "1e-300" }));

// Numbers for machines: the shortest text that reads back as the same double.
struct MachineCase {
    double Value;
    const char* Text;
    const char* Json; // as the JSON writer gives it
};

class Machine : public ::testing::TestWithParam<MachineCase> { };

TEST_P(Machine, WritesTheShortestTextAsTheJsonWriterDoes)
{
    EXPECT_EQ(MachineNumber(GetParam().Value), GetParam().Text);
    EXPECT_EQ(nlohmann::json(GetParam().Value).dump(), GetParam().Json);
}

INSTANTIATE_TEST_SUITE_P(Values, Machine,
    ::testing::Values(MachineCase { 12.4, "12.4", "12.4" },
        MachineCase { 1.9999375, "1.9999375", "1.9999375" },
        MachineCase { 12.207, "12.207", "12.207" },
        MachineCase { 5.36769e-05, "5.36769e-05", "5.36769e-05" },
        MachineCase { 25.53573608211185, "25.53573608211185", "25.53573608211185" },
        MachineCase { 12400000, "12400000", "12400000.0" }, MachineCase { 0, "0", "0.0" },
        MachineCase { -0.5, "-0.5", "-0.5" }, MachineCase { 1e21, "1e+21", "1e+21" },
        MachineCase { std::numeric_limits<double>::max(), "1.7976931348623157e+308",
            "1.7976931348623157e+308" },
        MachineCase { std::numeric_limits<double>::denorm_min(), "5e-324", "5e-324" }));

double readBack(const std::string& text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}

TEST(Machine, EveryDoubleReadsBackAsItself)
{
    std::mt19937_64 random(20261221);
    for (int i = 0; i < 100000; ++i) {
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value))
            continue;
        const std::string text = MachineNumber(value);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(readBack(text)), std::bit_cast<std::uint64_t>(value))
            << text;
        const std::string json = nlohmann::json(value).dump();
        ASSERT_EQ(readBack(json), value) << json;
    }
}

} // namespace

namespace {

using System::Sensors::TLimit;
using System::Sensors::TReading;
using System::Sensors::TReadStatus;

// A reading with what bounds it, as `show` and plain `watch` write it: the limits in the words
// of `sensors`, in the device's order, then its flags in capitals.
struct BoundsTextCase {
    const char* What;
    TReading Reading;
    TUnit Unit;
    const char* Text;
    const char* WithoutLimits; // the live view's column: the flag's word alone
};

void PrintTo(const BoundsTextCase& c, std::ostream* os)
{
    *os << c.What;
}

TReading bounded(TReading reading, std::vector<TLimit> limits, std::vector<std::string> alarms)
{
    reading.Limits = std::move(limits);
    reading.Alarms = std::move(alarms);
    return reading;
}

class BoundsText : public ::testing::TestWithParam<BoundsTextCase> { };

TEST_P(BoundsText, FollowsTheValueAsSensorsPrintsThem)
{
    const BoundsTextCase& c = GetParam();
    sensorscope::cli::TReadingLine line;
    line.Unit = c.Unit;
    line.Reading = c.Reading;
    EXPECT_EQ(sensorscope::cli::ReadingText(line), c.Text);
    EXPECT_EQ(sensorscope::cli::ReadingText(line, false), c.WithoutLimits);
}

INSTANTIATE_TEST_SUITE_P(Readings, BoundsText,
    ::testing::Values(
        BoundsTextCase { "temperature with its limits",
            bounded(
                TReading::Number(45), { { "max", 80 }, { "max_hyst", 75 }, { "crit", 100 } }, {}),
            TUnit::Celsius, "45 °C (high = 80 °C, hyst = 75 °C, crit = 100 °C)", "45 °C" },
        BoundsTextCase { "an alarm naming its limit",
            bounded(TReading::Number(101), { { "crit", 100 } }, { "crit" }), TUnit::Celsius,
            "101 °C (crit = 100 °C) ALARM (CRIT)", "101 °C ALARM" },
        BoundsTextCase { "two alarms",
            bounded(TReading::Number(97), { { "max", 90 }, { "crit", 95 } }, { "max", "crit" }),
            TUnit::Celsius, "97 °C (high = 90 °C, crit = 95 °C) ALARM (HIGH, CRIT)",
            "97 °C ALARM" },
        BoundsTextCase { "a plain alarm names no limit",
            bounded(TReading::Number(1.2), { { "min", 1 }, { "max", 1.1 } }, { "alarm" }),
            TUnit::Volt, "1.2 V (low = 1 V, high = 1.1 V) ALARM", "1.2 V ALARM" },
        BoundsTextCase { "a fan below its minimum, with its target",
            bounded(TReading::Number(450), { { "min", 600 }, { "target", 1200 } }, { "min" }),
            TUnit::Rpm, "450 rpm (low = 600 rpm, target = 1200 rpm) ALARM (LOW)", "450 rpm ALARM" },
        BoundsTextCase { "a fault keeps its limits, shows no value",
            bounded(TReading::Failed(TReadStatus::Fault, "the chip reports a sensor fault"),
                { { "max", 80 } }, {}),
            TUnit::Celsius, "FAULT (high = 80 °C)", "FAULT" },
        BoundsTextCase { "a trip point by its kernel type",
            bounded(TReading::Number(52), { { "passive", 95 }, { "active1", 60 } }, {}),
            TUnit::Celsius, "52 °C (passive = 95 °C, active1 = 60 °C)", "52 °C" },
        BoundsTextCase { "what the chip says, however odd",
            bounded(TReading::Number(49), { { "crit_hyst", -273.15 } }, {}), TUnit::Celsius,
            "49 °C (crit hyst = -273.1 °C)", "49 °C" },
        BoundsTextCase { "a failed value keeps its limits",
            bounded(TReading::Failed(TReadStatus::Unavailable, "the zone is disabled"),
                { { "critical", 115 } }, {}),
            TUnit::Celsius, "N/A (critical = 115 °C)", "N/A" },
        BoundsTextCase {
            "no limits, no flags", TReading::Number(3.3), TUnit::Volt, "3.3 V", "3.3 V" }));

} // namespace
