// The unit vocabulary: one row per unit, symbols as the outputs print them, prefix ladders a
// value can walk down, and scaling without float noise.
#include "platform/sensors/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

using namespace System::Sensors;

namespace {

// The text is the shortest one that reads back as the same double, so float noise shows up as
// extra digits: 12.4 prints as 12.4, a double just below it as 12.399999999999999. The longest
// result, such as -1.7976931348623157e+308, takes 24 characters, so the buffer holds it. to_chars
// writes no terminating zero, which is why the string is built from the returned end.
std::string shortest(double value)
{
    char text[32];
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return std::string(text, end);
}

TEST(Units, EveryUnitButNoneHasItsOwnSymbolAndABaseUnit)
{
    // A repeated symbol makes insert return false in its second member. The row of None leaves the
    // loop body before that, so its empty symbol takes no part.
    std::set<std::string_view> symbols;
    for (const TUnitInfo& info : Units) {
        SCOPED_TRACE(std::string(info.Symbol));
        if (info.Unit == TUnit::None) {
            EXPECT_EQ(info.Symbol, "");
            EXPECT_EQ(info.MetricUnit, "");
            continue;
        }
        EXPECT_FALSE(info.Symbol.empty());
        EXPECT_TRUE(symbols.insert(info.Symbol).second) << "two units share a symbol";
        EXPECT_FALSE(info.MetricUnit.empty());
        EXPECT_NE(info.ToMetric.Multiplier, 0.0);
    }
}

TEST(Units, PrefixLaddersDescendToZero)
{
    for (const TUnitInfo& info : Units) {
        if (info.Prefixes.empty())
            continue;
        SCOPED_TRACE(std::string(info.Symbol));
        // Both comparisons are strict, so two rungs with equal factors or equal thresholds fail
        // too. A ladder of one rung skips this loop and is held only to the checks below it.
        for (std::size_t i = 1; i < info.Prefixes.size(); ++i) {
            EXPECT_LT(info.Prefixes[i].Factor, info.Prefixes[i - 1].Factor);
            EXPECT_LT(info.Prefixes[i].From, info.Prefixes[i - 1].From);
        }
        // With thresholds that fall to exactly 0, a magnitude of 0 or more is at or above at least
        // one of them.
        EXPECT_EQ(info.Prefixes.back().From, 0.0) << "a small magnitude finds no rung";
        const bool hasItself = std::any_of(info.Prefixes.begin(), info.Prefixes.end(),
            [](const TUnitPrefix& p) { return p.Prefix.empty() && p.Factor == 1.0; });
        EXPECT_TRUE(hasItself) << "the unit itself is no rung of its ladder";
    }
}

// A rung's factor is the double its decimal literal reads as: 1e-3 for m, not 0.1 * 0.1 * 0.1,
// so that a value divided by it shows no float noise.
TEST(Units, PowersOfTenAreTheirDecimalLiterals)
{
    for (int exponent = -12; exponent <= 12; ++exponent) {
        SCOPED_TRACE(exponent);
        EXPECT_EQ(UnitLadders::PowerOfTen(exponent), std::stod("1e" + std::to_string(exponent)));
    }
}

// Scale is a plain function pointer, so the lambdas in the table can capture nothing and carry
// their constants themselves.
struct TScaleCase {
    const char* Name;
    double Given;
    double (*Scale)(double);
    std::string_view Text; // the shortest text of the result
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TScaleCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const TScaleCase& c, std::ostream* os)
{
    *os << c.Name;
}

class Scaling : public ::testing::TestWithParam<TScaleCase> { };

TEST_P(Scaling, GivesTheDecimalTheDeviceMeant)
{
    EXPECT_EQ(shortest(GetParam().Scale(GetParam().Given)), GetParam().Text);
}

// Some results by hand: 31999 × 0.0625 is 1999.9375 mV, so 1.9999375 V; -0.0232 × 9.80665 is
// -0.22751428; 12.4 × 3600 is 44640. The Celsius reading has 16 significant digits, so a rounding
// to 15 on the way would change it. The largest double would round to 1.79769313486232e+308 at 15
// digits, which is past the range of a double, so that row expects its input back.
INSTANTIATE_TEST_SUITE_P(Numbers, Scaling,
    ::testing::Values(
        // 12400000 × 1e-6 is 12.399999999999999.
        TScaleCase { "a battery's voltage_now in µV", 12400000,
            [](double v) { return ScaleDecimal(v, -6); }, "12.4" },
        TScaleCase { "a battery's energy in µWh", 57020000,
            [](double v) { return ScaleDecimal(v, -6); }, "57.02" },
        TScaleCase {
            "tenths of a degree", 296, [](double v) { return ScaleDecimal(v, -1); }, "29.6" },
        TScaleCase { "hwmon's in0_input in mV", 12207, [](double v) { return ScaleDecimal(v, -3); },
            "12.207" },
        TScaleCase {
            "kilopascals up", 101.325, [](double v) { return ScaleDecimal(v, 3); }, "101325" },
        TScaleCase {
            "past the exact powers", 5, [](double v) { return ScaleDecimal(v, -30); }, "5e-30" },
        // An ADC's 31999 counts of 0.0625 mV, in volts.
        TScaleCase { "an ADC count times its scale", 31999,
            [](double v) { return RoundSignificant(v * 0.0625 * 1e-3); }, "1.9999375" },
        TScaleCase { "a raw count plus its offset, times its scale", 23,
            [](double v) { return RoundSignificant((v + 0.1) * 0.3); }, "6.93" },
        TScaleCase { "a heading's raw count", 2147,
            [](double v) { return RoundSignificant(v * 0.1); }, "214.7" },
        TScaleCase { "percent to a ratio", 83,
            [](double v) { return ToMetricUnit(TUnit::Percent, v); }, "0.83" },
        TScaleCase { "microtesla to tesla", 53.6769,
            [](double v) { return ToMetricUnit(TUnit::Microtesla, v); }, "5.36769e-05" },
        TScaleCase { "g to m/s²", -0.0232,
            [](double v) { return ToMetricUnit(TUnit::StandardGravity, v); }, "-0.22751428" },
        TScaleCase { "watt-hours to joules", 12.4,
            [](double v) { return ToMetricUnit(TUnit::WattHour, v); }, "44640" },
        TScaleCase { "a unit already in its base unit keeps every digit", 25.53573608211185,
            [](double v) { return ToMetricUnit(TUnit::Celsius, v); }, "25.53573608211185" },
        TScaleCase { "zero", 0, [](double v) { return RoundSignificant(v); }, "0" },
        TScaleCase { "rounding past the largest double keeps it",
            std::numeric_limits<double>::max(), [](double v) { return RoundSignificant(v); },
            "1.7976931348623157e+308" }));

TEST(Units, RoundingKeepsWhatIsNoNumber)
{
    // NaN compares unequal to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(RoundSignificant(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(RoundSignificant(-std::numeric_limits<double>::infinity()),
        -std::numeric_limits<double>::infinity());
}

// A value with at most 15 significant digits survives the rounding unchanged: the rounding
// takes off noise, never a digit the device gave.
TEST(Units, RoundingKeepsFifteenDigitValues)
{
    // The fixed seed makes the engine give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937_64 random(20261221);
    // Fifteen nines are below 2^53, so the cast of a mantissa to double loses nothing.
    std::uniform_int_distribution<std::int64_t> mantissa(-999'999'999'999'999, 999'999'999'999'999);
    std::uniform_int_distribution<int> exponent(-20, 20);
    for (int i = 0; i < 10000; ++i) {
        const double value = ScaleDecimal(static_cast<double>(mantissa(random)), exponent(random));
        ASSERT_EQ(RoundSignificant(value), value) << shortest(value);
    }
}

} // namespace
