// A power supply's state attributes as the power-supply class gives them: capacity ("74"),
// energy and charge in micro-units ("38140000"), counts ("112"), times ("5400"), the kernel's
// words (status "Not charging", capacity level "Low", health "Over voltage", technology, scope)
// and a USB port's types ("C [PD] PD_PPS").
#include "fuzz_check.h"

#include "platform/sensors/linux/battery.h"
#include "platform/sensors/linux/sysfs.h"
#include "platform/sensors/units.h"

#include <array>
#include <cmath>
#include <string>

using namespace System::Sensors;
using namespace System::Sensors::Linux;

namespace {

constexpr std::size_t LongestReason = 160;

// A failure says why, briefly and in valid UTF-8, whatever the device gave.
void checkFailure(const TReading& r)
{
    FUZZ_CHECK(r.Status == TReadStatus::Invalid || r.Status == TReadStatus::Unavailable);
    FUZZ_CHECK(!r.Reason.empty());
    FUZZ_CHECK(r.Reason.size() <= LongestReason);
    FUZZ_CHECK(MakeValidUtf8(r.Reason) == r.Reason);
}

void checkNumber(std::string_view text, const TReading& r, double low, double high, int exponent)
{
    double parsed = 0;
    const bool number = ParseNumber(text, parsed);
    FUZZ_CHECK(!r.IsText);
    if (!r.Ok()) {
        checkFailure(r);
        // Invalid where the text is a number out of range, Unavailable where it is none.
        FUZZ_CHECK((r.Status == TReadStatus::Invalid) == number);
        if (number)
            FUZZ_CHECK(parsed < low || parsed > high);
        return;
    }
    FUZZ_CHECK(number && parsed >= low && parsed <= high);
    // Scaled by the exact power of ten, so a count of micro-units reads as its decimal.
    FUZZ_CHECK(std::isfinite(r.Value) && r.Value == ScaleDecimal(parsed, exponent));
}

// A text reading, Ok exactly where the text is one of the kernel's words.
template <std::size_t N>
void checkWord(
    std::string_view text, const TReading& r, const std::array<std::string_view, N>& words)
{
    FUZZ_CHECK(r.IsText);
    bool known = false;
    for (std::string_view word : words)
        known = known || text == word;
    FUZZ_CHECK(r.Ok() == known);
    if (r.Ok())
        FUZZ_CHECK(r.Text == text);
    else
        checkFailure(r);
}

// The active USB type: the text in the first brackets, or the whole text where it is one word.
void checkUsbType(std::string_view text, const TReading& r)
{
    FUZZ_CHECK(r.IsText);
    if (!r.Ok()) {
        checkFailure(r);
        return;
    }
    FUZZ_CHECK(!r.Text.empty() && MakeValidUtf8(r.Text) == r.Text);
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos)
        FUZZ_CHECK(text.find(' ') == std::string_view::npos && r.Text == MakeValidUtf8(text));
    else {
        // The bracketed word, repaired: a byte that is no UTF-8 becomes U+FFFD, three bytes.
        const std::size_t close = text.find(']', open);
        FUZZ_CHECK(close != std::string_view::npos
                ? r.Text == MakeValidUtf8(text.substr(open + 1, close - open - 1))
                : text.find(' ') == std::string_view::npos && r.Text == MakeValidUtf8(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    checkNumber(text, ParseBatteryCapacity(text), 0.0, 100.0, 0);
    checkNumber(text, ParseBatteryAmount(text), 0.0, HUGE_VAL, -6);
    checkNumber(text, ParseSupplySeconds(text), 0.0, HUGE_VAL, 0);
    // A count is a whole number as well: a fraction in range is invalid too.
    const TReading count = ParseSupplyCount(text);
    double parsed = 0;
    if (count.Status == TReadStatus::Invalid && ParseNumber(text, parsed) && parsed >= 0.0
        && parsed != std::floor(parsed))
        checkFailure(count);
    else
        checkNumber(text, count, 0.0, HUGE_VAL, 0);
    if (count.Ok())
        FUZZ_CHECK(count.Value == std::floor(count.Value));
    checkUsbType(text, ParseUsbType(text));

    checkWord(text, ParseBatteryStatus(text),
        std::array<std::string_view, 5> {
            "Unknown", "Charging", "Discharging", "Not charging", "Full" });
    checkWord(text, ParseBatteryCapacityLevel(text),
        std::array<std::string_view, 6> { "Unknown", "Critical", "Low", "Normal", "High", "Full" });
    checkWord(text, ParseSupplyHealth(text),
        std::array<std::string_view, 15> { "Unknown", "Good", "Overheat", "Dead", "Over voltage",
            "Unspecified failure", "Cold", "Watchdog timer expire", "Safety timer expire",
            "Over current", "Calibration required", "Warm", "Cool", "Hot", "No battery" });
    checkWord(text, ParseSupplyTechnology(text),
        std::array<std::string_view, 7> {
            "Unknown", "NiMH", "Li-ion", "Li-poly", "LiFe", "NiCd", "LiMn" });
    checkWord(text, ParseSupplyScope(text),
        std::array<std::string_view, 3> { "Unknown", "System", "Device" });
    return 0;
}
