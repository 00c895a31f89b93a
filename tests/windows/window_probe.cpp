// Prints what another process's top-level window shows: its client size and each child's
// class and text. For the window test under Wine, where X tools see neither.
//   window_probe TITLE
#include "platform/os/console.h"
#include "platform/os/text_win32.h"

#include <windows.h>

#include <string>

namespace {

std::string textOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return sensorscope::os::Utf16ToUtf8(text);
}

BOOL CALLBACK printChild(HWND child, LPARAM)
{
    wchar_t className[64] {};
    GetClassNameW(child, className, 64);
    sensorscope::os::WriteOut(
        "child " + sensorscope::os::Utf16ToUtf8(className) + " " + textOf(child) + "\n");
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::wstring title = sensorscope::os::Utf8ToUtf16(argv[1]);
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window == nullptr || !IsWindowVisible(window))
        return 1;
    RECT client {};
    GetClientRect(window, &client);
    sensorscope::os::WriteOut(
        "client " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + "\n");
    EnumChildWindows(window, &printChild, 0);
    return sensorscope::os::FlushOut() ? 0 : 1;
}
