#include "hid_descriptor.h"

#include <algorithm>

namespace System::Sensors::Linux {

namespace {
    constexpr unsigned char LongItem = 0xFE;
    constexpr unsigned TypeGlobal = 1;
    constexpr unsigned TypeLocal = 2;
    constexpr unsigned TagUsagePage = 0;
    constexpr unsigned TagUsage = 0;

    std::uint32_t littleEndian(std::string_view bytes) noexcept
    {
        std::uint32_t value = 0;
        for (std::size_t i = bytes.size(); i-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        return value;
    }
} // namespace

std::vector<std::uint16_t> HidUsagePages(std::string_view descriptor)
{
    std::vector<std::uint16_t> pages;
    const auto add = [&pages](std::uint32_t page) {
        const auto p = static_cast<std::uint16_t>(page & 0xFFFF);
        if (std::find(pages.begin(), pages.end(), p) == pages.end())
            pages.push_back(p);
    };
    while (!descriptor.empty()) {
        const auto prefix = static_cast<unsigned char>(descriptor[0]);
        if (prefix == LongItem) {
            if (descriptor.size() < 3)
                break;
            const std::size_t length = 3 + static_cast<unsigned char>(descriptor[1]);
            if (descriptor.size() < length)
                break;
            descriptor.remove_prefix(length);
            continue;
        }
        const std::size_t size = (prefix & 3U) == 3U ? 4 : (prefix & 3U);
        if (descriptor.size() < 1 + size)
            break;
        const unsigned type = (prefix >> 2) & 3U;
        const unsigned tag = prefix >> 4;
        const std::uint32_t data = littleEndian(descriptor.substr(1, size));
        if (type == TypeGlobal && tag == TagUsagePage && size > 0)
            add(data);
        else if (type == TypeLocal && tag == TagUsage && size == 4)
            add(data >> 16);
        descriptor.remove_prefix(1 + size);
    }
    return pages;
}

} // namespace System::Sensors::Linux
