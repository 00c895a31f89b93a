// UTF-8, the text of the program, to and from UTF-16, the text of the Win32 API.
#pragma once

#include <string>
#include <string_view>

namespace sensorscope::os {

// Invalid sequences become U+FFFD.
std::wstring Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::wstring_view text);

} // namespace sensorscope::os
