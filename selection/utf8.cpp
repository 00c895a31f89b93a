/*
 * Decodes one code point strictly: the lead byte fixes the length, the bits of the following bytes
 * are gathered, and a result that UTF-8 does not allow is refused.
 */
#include "utf8.h"

namespace sensorscope {

std::pair<std::uint32_t, std::size_t> DecodeUtf8(std::string_view s) noexcept
{
    if (s.empty())
        return { 0, 0 };
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t c = 0;
    std::uint32_t least = 0;
    if (lead < 0x80U)
        return { lead, 1 };
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        c = lead & 0x1FU;
        least = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        c = lead & 0x0FU;
        least = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        c = lead & 0x07U;
        least = 0x10000;
    } else {
        return { 0, 0 };
    }
    if (s.size() < length)
        return { 0, 0 };
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U)
            return { 0, 0 };
        // Each further byte adds six bits: C2 B0 starts as 2 and becomes 2 * 64 + 0x30 = 0xB0.
        c = (c << 6U) | (byte(i) & 0x3FU);
    }
    // Overlong forms are refused: C0 80 would give 0, below the 0x80 that two bytes must reach.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return { 0, 0 };
    return { c, length };
}

} // namespace sensorscope
