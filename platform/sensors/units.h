// The units of the framework's readings, as one vocabulary: every number a source reports is in
// one TUnit, and whoever shows or exports it asks this table how. A unit is a value of TUnit,
// never a text compared; its symbol is for output only.
//
// Each unit knows:
//   - its symbol as people read it ("°C", "µT", "Ω"), which every output writes as it is;
//   - the SI prefixes people expect in text (volts as mV and kV, pressures as hPa and kPa), from
//     the largest magnitude down; none for units that are never prefixed (°C, %, rpm);
//   - its Prometheus base unit and the scale that takes a value there (percent to a 0-1 ratio,
//     g to m/s², µT to T).
//
// Adding a unit: a value at the end of TUnit, UnitCount one more, and its row at the same place
// in Units below.
//
// Also here: the arithmetic that scales a device's numbers without float noise. 12400000 µV
// times 1e-6 is 12.399999999999999 V; divided by 1e6 it is 12.4 V.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

namespace System::Sensors {

enum class TUnit : std::uint8_t {
    None, // a text reading, or a number without a unit (a switch's state, a count)
    Celsius,
    Kelvin,
    Volt,
    Ampere,
    Watt,
    Joule,
    WattHour,
    AmpereHour,
    Farad,
    Ohm,
    Henry,
    Pascal,
    Percent,
    Lux,
    Rpm,
    StandardGravity, // g, 9.80665 m/s²
    MetrePerSecond,
    DegreePerSecond,
    DegreePerSecondSquared,
    Degree,
    Microtesla,
    Metre,
    Kilogram,
    Newton,
    Hertz,
    Second,
    MicrogramPerCubicMetre, // a particle matter's mass concentration
    SiemensPerMetre, // electrical conductivity
};
inline constexpr std::size_t UnitCount = 29;

// One rung of a unit's prefixes for people: a magnitude of at least From (in the unit) is shown
// divided by Factor with Prefix before the symbol. The last rung of a ladder has From 0.
struct TUnitPrefix {
    std::string_view Prefix; // "k", "m", "\u00B5"; "" for the unit itself
    double Factor; // of the prefixed unit, in the unit
    double From;
};

// value in the metric unit = value × 10^Exponent × Multiplier. Apply it with ToMetricUnit.
struct TMetricScale {
    int Exponent = 0;
    double Multiplier = 1.0;
};

struct TUnitInfo {
    TUnit Unit;
    std::string_view Symbol; // "" for None
    std::span<const TUnitPrefix> Prefixes; // empty: the unit takes no prefix
    std::string_view MetricUnit; // the Prometheus base unit ("celsius", "ratio"); "" for None
    TMetricScale ToMetric;
};

namespace UnitLadders {
    struct TSiPrefix {
        int Exponent;
        std::string_view Symbol;
    };
    inline constexpr TSiPrefix SiPrefixes[] = { { 6, "M" }, { 3, "k" }, { 2, "h" }, { 0, "" },
        { -3, "m" }, { -6, "\u00B5" }, { -9, "n" }, { -12, "p" } };

    // The index of the prefix of 10^exponent in SiPrefixes, -1 where there is none. An index
    // rather than a pointer: GCC evaluates no pointer comparison in a constant expression when
    // built with -fsanitize.
    constexpr int SiPrefixIndex(int exponent) noexcept
    {
        for (int i = 0; i < static_cast<int>(std::size(SiPrefixes)); ++i) {
            if (SiPrefixes[i].Exponent == exponent)
                return i;
        }
        return -1;
    }

    // 10^exponent as the literal of that power reads: a division for negative exponents, so
    // that 10^-3 is the double nearest to 0.001, as 1e-3 is.
    constexpr double PowerOfTen(int exponent) noexcept
    {
        double power = 1.0;
        for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i)
            power *= 10.0;
        return exponent < 0 ? 1.0 / power : power;
    }

    // The rungs of the SI prefixes 10^Exponents, from the largest down: each is taken from its
    // own magnitude on, the last for anything smaller.
    template <int... Exponents> constexpr std::array<TUnitPrefix, sizeof...(Exponents)> SiLadder()
    {
        static_assert(((SiPrefixIndex(Exponents) >= 0) && ...), "no SI prefix for an exponent");
        std::array<TUnitPrefix, sizeof...(Exponents)> ladder { TUnitPrefix {
            SiPrefixes[SiPrefixIndex(Exponents)].Symbol, PowerOfTen(Exponents),
            PowerOfTen(Exponents) }... };
        ladder.back().From = 0;
        return ladder;
    }

    // Electric potential and current: mV to kV.
    inline constexpr auto Milli = SiLadder<3, 0, -3, -6>();
    // Power and energy: µW to MW.
    inline constexpr auto Mega = SiLadder<6, 3, 0, -3, -6>();
    inline constexpr auto Resistance = SiLadder<6, 3, 0, -3>();
    // Capacitors are rated in µF, nF and pF; a farad is already large.
    inline constexpr auto Capacitance = SiLadder<0, -3, -6, -9, -12>();
    // Pressures follow the weather (hPa) up to tyres and pipes (kPa).
    inline constexpr TUnitPrefix Pressure[] = {
        { "M", 1e6, 1e7 },
        { "k", 1e3, 2e5 },
        { "h", 1e2, 1e2 },
        { "", 1, 0 },
    };
} // namespace UnitLadders

// Indexed by TUnit.
inline constexpr TUnitInfo Units[] = {
    { TUnit::None, "", {}, "", {} },
    { TUnit::Celsius, "\u00B0C", {}, "celsius", {} },
    { TUnit::Kelvin, "K", {}, "kelvin", {} },
    { TUnit::Volt, "V", UnitLadders::Milli, "volts", {} },
    { TUnit::Ampere, "A", UnitLadders::Milli, "amperes", {} },
    { TUnit::Watt, "W", UnitLadders::Mega, "watts", {} },
    { TUnit::Joule, "J", UnitLadders::Mega, "joules", {} },
    { TUnit::WattHour, "Wh", {}, "joules", { 0, 3600.0 } },
    { TUnit::AmpereHour, "Ah", {}, "coulombs", { 0, 3600.0 } },
    { TUnit::Farad, "F", UnitLadders::Capacitance, "farads", {} },
    { TUnit::Ohm, "\u03A9", UnitLadders::Resistance, "ohms", {} },
    { TUnit::Henry, "H", {}, "henries", {} },
    { TUnit::Pascal, "Pa", UnitLadders::Pressure, "pascals", {} },
    { TUnit::Percent, "%", {}, "ratio", { -2, 1.0 } },
    { TUnit::Lux, "lx", {}, "lux", {} },
    { TUnit::Rpm, "rpm", {}, "rpm", {} },
    { TUnit::StandardGravity, "g", {}, "meters_per_second_squared", { 0, 9.80665 } },
    { TUnit::MetrePerSecond, "m/s", {}, "meters_per_second", {} },
    { TUnit::DegreePerSecond, "\u00B0/s", {}, "degrees_per_second", {} },
    { TUnit::DegreePerSecondSquared, "\u00B0/s\u00B2", {}, "degrees_per_second_squared", {} },
    { TUnit::Degree, "\u00B0", {}, "degrees", {} },
    { TUnit::Microtesla, "\u00B5T", {}, "teslas", { -6, 1.0 } },
    { TUnit::Metre, "m", {}, "meters", {} },
    { TUnit::Kilogram, "kg", {}, "grams", { 3, 1.0 } },
    { TUnit::Newton, "N", {}, "newtons", {} },
    { TUnit::Hertz, "Hz", {}, "hertz", {} },
    { TUnit::Second, "s", {}, "seconds", {} },
    { TUnit::MicrogramPerCubicMetre, "\u00B5g/m\u00B3", {}, "grams_per_cubic_meter", { -6, 1.0 } },
    { TUnit::SiemensPerMetre, "S/m", {}, "siemens_per_meter", {} },
};
static_assert(std::size(Units) == UnitCount && UnitCount == std::size_t(TUnit::SiemensPerMetre) + 1,
    "every TUnit has one row in Units");
static_assert(
    [] {
        for (std::size_t i = 0; i < UnitCount; ++i) {
            if (Units[i].Unit != static_cast<TUnit>(i))
                return false;
        }
        return true;
    }(),
    "Units is in the order of TUnit");

constexpr const TUnitInfo& UnitInfo(TUnit unit) noexcept
{
    return Units[static_cast<std::size_t>(unit)];
}

// "°C", "V", ...; "" for TUnit::None.
constexpr std::string_view UnitSymbol(TUnit unit) noexcept
{
    return UnitInfo(unit).Symbol;
}

// `value` in the unit's Prometheus base unit (UnitInfo(unit).MetricUnit), without float noise.
double ToMetricUnit(TUnit unit, double value) noexcept;

// `count` × 10^exponent, as an exact division where the exponent is negative: for integers a
// device gives in a fraction of the unit (µV, tenths of °C), so that they read as the decimal
// they are.
double ScaleDecimal(double count, int exponent) noexcept;

// `value` rounded to `digits` significant decimal digits: for the product of a device's
// decimals (a raw count times its scale, plus an offset), whose last bits are only float noise.
double RoundSignificant(double value, int digits = 15) noexcept;

} // namespace System::Sensors
