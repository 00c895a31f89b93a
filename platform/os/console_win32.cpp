#include "console.h"
#include "text_win32.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace sensorscope::os {

namespace {
    bool isConsole(HANDLE handle)
    {
        DWORD mode = 0;
        return handle != INVALID_HANDLE_VALUE && handle != nullptr
            && GetConsoleMode(handle, &mode) != 0;
    }

    // A console shows UTF-16 intact whatever its code page; bytes would go through that code
    // page and lose U+00B7 in most of them.
    bool writeConsole(HANDLE handle, std::string_view text)
    {
        const std::wstring wide = Utf8ToUtf16(text);
        const wchar_t* next = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            const DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (WriteConsoleW(handle, next, chunk, &written, nullptr) == 0 || written == 0)
                return false;
            next += written;
            left -= written;
        }
        return true;
    }

    // Pipes and files get the bytes as they are: binary mode keeps "\n" from becoming "\r\n".
    bool writeBytes(std::FILE* stream, std::string_view text)
    {
        static const bool binary = [] {
            _setmode(_fileno(stdout), _O_BINARY);
            _setmode(_fileno(stderr), _O_BINARY);
            return true;
        }();
        (void)binary;
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }

    bool write(DWORD which, std::FILE* stream, std::string_view text)
    {
        const HANDLE handle = GetStdHandle(which);
        if (isConsole(handle)) {
            std::fflush(stream);
            return writeConsole(handle, text);
        }
        return writeBytes(stream, text);
    }
} // namespace

bool WriteOut(std::string_view text)
{
    return write(STD_OUTPUT_HANDLE, stdout, text);
}
bool WriteErr(std::string_view text)
{
    return write(STD_ERROR_HANDLE, stderr, text) && std::fflush(stderr) == 0;
}
bool FlushOut()
{
    return std::fflush(stdout) == 0;
}
bool StdoutIsTerminal()
{
    return isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}
std::size_t TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

} // namespace sensorscope::os
