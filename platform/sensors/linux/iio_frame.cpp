/*
 * Reads a mount matrix from text, turns vectors with it, and derives the screen's orientation and
 * a proximity sensor's near or far. A matrix that parses goes to ApplyMountMatrix, whose result is
 * the vector that ScreenOrientationOf expects. The functions hold no state: both decisions with
 * hysteresis take the previous result or value as an argument, so the caller has to keep it
 * between readings and guard it.
 */
#include "iio_frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace System::Sensors::Linux {

namespace {
    // Indexed by the enumerator's value, so the order here has to follow TScreenOrientation.
    constexpr std::array<std::string_view, ScreenOrientationCount> orientationNames {
        "undefined",
        "normal",
        "bottom-up",
        "left-up",
        "right-up",
    };
    static_assert(
        orientationNames.size() == static_cast<std::size_t>(TScreenOrientation::RightUp) + 1);

    constexpr double orthonormalTolerance = 1e-3;

    std::string_view trimmed(std::string_view s) noexcept
    {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
            s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
            s.remove_suffix(1);
        return s;
    }

    // Empty parts are kept, so that the shape check sees them: "1,,0" gives three parts, and a
    // matrix that ends in ';' has a fourth, empty row. The parts are views into `s` and must not
    // outlive its text.
    std::vector<std::string_view> split(std::string_view s, char separator)
    {
        std::vector<std::string_view> parts;
        for (std::size_t at = 0;;) {
            const std::size_t end = s.find(separator, at);
            parts.push_back(trimmed(s.substr(at, end == std::string_view::npos ? end : end - at)));
            if (end == std::string_view::npos)
                return parts;
            at = end + 1;
        }
    }

    std::optional<double> number(std::string_view s) noexcept
    {
        // std::from_chars takes no leading plus sign. It does take "inf" and "nan", hence the test
        // for a finite value below, and it stops at the first foreign character, hence the test of
        // `end`.
        if (s.starts_with('+'))
            s.remove_prefix(1);
        double value = 0.0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    bool orthonormal(const TMountMatrix& m) noexcept
    {
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                // Each row times itself must give 1 and times another row 0. A row of 0.999, 0, 0
                // gives 0.998001, which is off by about 0.002 and refused; 0.9996, 0, 0 is off by
                // 0.0008 and passes.
                const double dot = m[i][0] * m[j][0] + m[i][1] * m[j][1] + m[i][2] * m[j][2];
                if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > orthonormalTolerance)
                    return false;
            }
        }
        return true;
    }

    // The thresholds of iio-sensor-proxy, whose integer arithmetic (1 g as 256, gravity 9.81
    // m/s², angles rounded to whole degrees) is kept so that a reading on a threshold falls on
    // the same side.
    constexpr int tiltThreshold = 35;
    constexpr double proxyOneG = 256.0;
    constexpr double proxyGravity = 9.81;
    constexpr double standardGravity = 9.80665;
    // Large enough for any real reading, small enough that the squares stay exact.
    constexpr double proxyLimit = 1e6;

    // The peer truncates its counts to integers; a count that our conversion to g and back
    // leaves a rounding error below a whole number is that whole number.
    double proxyUnits(double g) noexcept
    {
        // 1 g gives 9.80665 * 256 / 9.81 = 255.91, which is truncated to 255.
        const double units = g * standardGravity * proxyOneG / proxyGravity;
        return std::trunc(std::clamp(units * (1 + 1e-12), -proxyLimit, proxyLimit));
    }

    int degreesTowards(double along, double a, double b) noexcept
    {
        // The angle between the vector and the plane across `along`, from -90 to 90. Rounding
        // comes before the comparison with the threshold, so 35.4° counts as 35 and does not turn
        // the screen, while 35.6° counts as 36 and does. A vector of zeros gives 0, as atan2
        // accepts two zeros.
        return static_cast<int>(
            std::lround(std::atan2(along, std::sqrt(a * a + b * b)) * 180.0 / std::numbers::pi));
    }

    constexpr double nearMarginBelow = 0.9;
    constexpr double nearMarginAbove = 1.1;
} // namespace

TMountMatrixParse ParseMountMatrix(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        return { TMountMatrix { { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }, {} };
    const std::vector<std::string_view> rows = split(text, ';');
    std::vector<std::vector<std::string_view>> fields;
    std::size_t count = 0;
    for (std::string_view row : rows) {
        fields.push_back(split(row, ','));
        count += fields.back().size();
    }
    // The shape has to be settled before the loops below index three rows of three fields.
    bool shaped = rows.size() == 3;
    for (const auto& row : fields)
        shaped = shaped && row.size() == 3;
    if (!shaped)
        return { std::nullopt,
            "not 3 rows of 3 numbers (" + std::to_string(rows.size()) + " rows, "
                + std::to_string(count) + " numbers)" };
    TMountMatrix m {};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            const std::optional<double> value = number(fields[i][j]);
            if (!value)
                return { std::nullopt,
                    "row " + std::to_string(i + 1) + " has no number at column "
                        + std::to_string(j + 1) };
            m[i][j] = *value;
        }
    }
    if (!orthonormal(m))
        return { std::nullopt, "no rotation (rows not orthonormal within 1e-3)" };
    return { m, {} };
}

std::array<double, 3> ApplyMountMatrix(const TMountMatrix& m, const std::array<double, 3>& v)
{
    std::array<double, 3> out {};
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

std::string_view ScreenOrientationName(TScreenOrientation o) noexcept
{
    const auto i = static_cast<std::size_t>(o);
    return i < orientationNames.size() ? orientationNames[i] : std::string_view();
}

TScreenOrientation ScreenOrientationOf(
    TScreenOrientation previous, const std::array<double, 3>& acceleration) noexcept
{
    const double x = proxyUnits(acceleration[0]);
    const double y = proxyUnits(acceleration[1]);
    const double z = proxyUnits(acceleration[2]);
    const int portrait = degreesTowards(x, y, z);
    const int landscape = degreesTowards(y, x, z);
    // With 0.7 g on both x and y and none on z, both angles are 45° and neither edge wins. Past
    // this test at most one angle exceeds the threshold; -1 g on y alone gives a landscape angle
    // of -90 and so Normal.
    if (std::abs(portrait) > tiltThreshold && std::abs(landscape) > tiltThreshold)
        return previous;
    if (std::abs(portrait) > tiltThreshold)
        return portrait > 0 ? TScreenOrientation::LeftUp : TScreenOrientation::RightUp;
    if (std::abs(landscape) > tiltThreshold)
        return landscape > 0 ? TScreenOrientation::BottomUp : TScreenOrientation::Normal;
    return previous;
}

bool IsNear(double value, double nearLevel, double previousValue) noexcept
{
    // With a near level of 200, a value has to exceed 220 after a reading of 200 or less, but only
    // 180 after one above 200. The previous raw value decides, not the previous answer: a steady
    // 210 that follows 190 is far at first and near at the next reading.
    return value > nearLevel * (previousValue > nearLevel ? nearMarginBelow : nearMarginAbove);
}

} // namespace System::Sensors::Linux
