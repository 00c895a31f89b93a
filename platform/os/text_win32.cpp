#include "text_win32.h"

#include <windows.h>

#include <limits>
#include <stdexcept>

namespace sensorscope::os {

namespace {
    int checkedLength(std::size_t size)
    {
        if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::length_error("text too long for the Win32 API");
        return static_cast<int>(size);
    }
} // namespace

std::wstring Utf8ToUtf16(std::string_view text)
{
    if (text.empty())
        return {};
    const int length = checkedLength(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
    return result;
}

std::string Utf16ToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int length = checkedLength(text.size());
    const int narrow
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), narrow, nullptr, nullptr);
    return result;
}

} // namespace sensorscope::os
