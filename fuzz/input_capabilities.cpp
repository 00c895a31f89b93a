// Capability bitmaps of input devices (capabilities/sw, capabilities/abs): hexadecimal words,
// the most significant first.
#include "fuzz_check.h"

#include "platform/sensors/linux/input_capabilities.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using System::Sensors::Linux::CapabilityBits;

namespace {

constexpr unsigned WordBits = sizeof(unsigned long) * CHAR_BIT;

int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bits as the kernel means them, worked out digit by digit from the least significant.
std::optional<std::vector<unsigned>> expectedBits(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            if (i > start)
                words.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (words.empty())
        return std::nullopt;
    std::vector<unsigned> bits;
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[words.size() - 1 - w];
        if (word.size() > WordBits / 4)
            return std::nullopt;
        for (std::size_t d = 0; d < word.size(); ++d) {
            const int digit = hexDigit(word[word.size() - 1 - d]);
            if (digit < 0)
                return std::nullopt;
            for (unsigned b = 0; b < 4; ++b) {
                if ((digit >> b) & 1)
                    bits.push_back(static_cast<unsigned>(w * WordBits + d * 4 + b));
            }
        }
    }
    std::sort(bits.begin(), bits.end());
    return bits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    const std::optional<std::vector<unsigned>> bits = CapabilityBits(text);
    FUZZ_CHECK(bits == expectedBits(text));
    if (bits)
        FUZZ_CHECK(
            std::adjacent_find(bits->begin(), bits->end(), std::greater_equal<>()) == bits->end());
    return 0;
}
