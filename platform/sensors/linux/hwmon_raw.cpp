#include "hwmon_raw.h"

#include "sysfs.h"

#include <algorithm>

namespace System::Sensors::Linux {

bool IsHwmonInteger(std::string_view text) noexcept
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    if (text.front() == '-')
        text.remove_prefix(1);
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<TReading> HwmonRawProblem(const std::string& path)
{
    const TSysfsText text = ReadAttribute(path);
    if (!text.Ok() || IsHwmonInteger(text.Value))
        return std::nullopt;
    const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    return TReading::Failed(TReadStatus::Invalid, "not a decimal integer in " + std::string(name));
}

} // namespace System::Sensors::Linux
