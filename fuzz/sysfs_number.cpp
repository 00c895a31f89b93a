// Numeric attribute text as sysfs gives it: raw values ("1234"), scales ("0.000598"),
// offsets ("-512"), and forms that are no single number, such as a quaternion's four
// ("-12312 234 5534 -23412").
#include "fuzz_check.h"

#include "platform/sensors/linux/sysfs.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

using System::Sensors::Linux::ParseNumber;

namespace {

bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool decimalCharacters(std::string_view text) noexcept
{
    return !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
}

// What the C library makes of the text, where it can tell: the value of a decimal number that
// is all of it, in range; false for anything else.
bool referenceNumber(std::string_view text, double& value, bool& certain)
{
    certain = true;
    const std::string core(trimmed(text));
    if (!decimalCharacters(core) || core.find('\0') != std::string::npos)
        return false;
    const char* begin = core.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end != begin + core.size())
        return false;
    if (errno == ERANGE) {
        certain = false; // underflow is a matter of taste
        return false;
    }
    return std::isfinite(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    double value = 0;
    const bool parsed = ParseNumber(text, value);

    double expected = 0;
    bool certain = true;
    const bool number = referenceNumber(text, expected, certain);
    if (certain) {
        FUZZ_CHECK(parsed == number);
        if (parsed)
            FUZZ_CHECK(value == expected);
    }
    if (!parsed)
        return 0;

    FUZZ_CHECK(std::isfinite(value));
    FUZZ_CHECK(decimalCharacters(trimmed(text)));

    // The newline the kernel ends the value with, and blanks around it, change nothing.
    double padded = 0;
    FUZZ_CHECK(ParseNumber(" \t" + std::string(text) + "\n", padded) && padded == value);

    // The value written out shortest reads back as itself.
    std::array<char, 64> buffer {};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    FUZZ_CHECK(written.ec == std::errc());
    double again = 0;
    FUZZ_CHECK(ParseNumber({ buffer.data(), written.ptr }, again) && again == value);
    return 0;
}
