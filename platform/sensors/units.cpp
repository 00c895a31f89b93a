/*
 * Scales and rounds decimal readings so that binary float noise stays out of the result.
 * ToMetricUnit chains the other two: a power of ten, the unit's multiplier, then rounding.
 */
#include "units.h"

#include <charconv>
#include <cmath>

namespace System::Sensors {

namespace {
    // The powers of ten that a double holds exactly.
    constexpr double ExactPowers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
    constexpr int LargestExact = static_cast<int>(std::size(ExactPowers)) - 1;
} // namespace

double ScaleDecimal(double count, int exponent) noexcept
{
    // Brings the exponent into table range: 25 becomes one step of 1e22, then 1e3.
    for (; exponent > LargestExact; exponent -= LargestExact)
        count *= ExactPowers[LargestExact];
    for (; exponent < -LargestExact; exponent += LargestExact)
        count /= ExactPowers[LargestExact];
    const double power = ExactPowers[std::abs(exponent)];
    return exponent < 0 ? count / power : count * power;
}

double RoundSignificant(double value, int digits) noexcept
{
    // Zero, infinities and NaN have no digits to round.
    if (!std::isfinite(value) || value == 0.0 || digits < 1)
        return value;
    char text[64];
    // Scientific precision counts digits after the point, hence one less than `digits`.
    const auto written = std::to_chars(
        std::begin(text), std::end(text), value, std::chars_format::scientific, digits - 1);
    double rounded = value;
    if (written.ec == std::errc())
        std::from_chars(std::begin(text), written.ptr, rounded);
    return rounded;
}

double ToMetricUnit(TUnit unit, double value) noexcept
{
    const TMetricScale scale = UnitInfo(unit).ToMetric;
    // Returns the value bit for bit, without rounding to 15 digits.
    if (scale.Exponent == 0 && scale.Multiplier == 1.0)
        return value;
    return RoundSignificant(ScaleDecimal(value, scale.Exponent) * scale.Multiplier);
}

} // namespace System::Sensors
