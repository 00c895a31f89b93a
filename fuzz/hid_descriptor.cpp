// HID report descriptors as a device gives them in report_descriptor: the usage pages declared.
#include "fuzz_check.h"

#include "platform/sensors/linux/hid_descriptor.h"

#include <algorithm>
#include <vector>

using System::Sensors::Linux::HidUsagePages;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view descriptor = sensorscope::fuzz::Text(data, size);
    const std::vector<std::uint16_t> pages = HidUsagePages(descriptor);

    std::vector<std::uint16_t> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    FUZZ_CHECK(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    // Every page takes an item of two bytes at least.
    FUZZ_CHECK(pages.size() * 2 <= size);

    // A descriptor cut short gives what came before the cut: the pages of every prefix are
    // a prefix of the pages.
    const std::size_t step = std::max<std::size_t>(1, size / 64);
    for (std::size_t cut = 0; cut < size; cut += step) {
        const std::vector<std::uint16_t> head = HidUsagePages(descriptor.substr(0, cut));
        FUZZ_CHECK(head.size() <= pages.size());
        FUZZ_CHECK(std::equal(head.begin(), head.end(), pages.begin()));
    }
    return 0;
}
