// Text that sysfs and udev hand over as it is: names and labels made valid UTF-8, and device
// names put in natural order. The input is up to three names, one per line.
#include "fuzz_check.h"

#include "platform/sensors/linux/sysfs.h"

#include <array>
#include <string>
#include <vector>

using System::Sensors::Linux::MakeValidUtf8;
using System::Sensors::Linux::NaturalCompare;

namespace {

// Whether `s` is valid UTF-8, decoded code point by code point: shortest forms only, no
// surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr std::array<char32_t, 5> smallest { 0, 0, 0x80, 0x800, 0x10000 };
        if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

int sign(int c) noexcept
{
    return (c > 0) - (c < 0);
}

void checkUtf8(std::string_view bytes)
{
    const std::string valid = MakeValidUtf8(bytes);
    FUZZ_CHECK(validUtf8(valid));
    FUZZ_CHECK(MakeValidUtf8(valid) == valid);
    if (validUtf8(bytes))
        FUZZ_CHECK(valid == bytes);
    FUZZ_CHECK(valid.size() <= 3 * bytes.size());
}

// NaturalCompare sorts device lists: it must be a total order, or std::sort may run wild.
void checkOrder(const std::vector<std::string_view>& names)
{
    for (std::string_view a : names) {
        FUZZ_CHECK(NaturalCompare(a, a) == 0);
        for (std::string_view b : names) {
            const int ab = sign(NaturalCompare(a, b));
            FUZZ_CHECK(ab == -sign(NaturalCompare(b, a)));
            FUZZ_CHECK((ab == 0) == (a == b));
            for (std::string_view c : names) {
                if (ab < 0 && NaturalCompare(b, c) < 0)
                    FUZZ_CHECK(NaturalCompare(a, c) < 0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text = sensorscope::fuzz::Text(data, size);
    checkUtf8(text);
    std::vector<std::string_view> names;
    while (names.size() < 3) {
        const std::size_t end = text.find('\n');
        names.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    checkOrder(names);
    return 0;
}
