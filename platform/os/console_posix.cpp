#include "console.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sensorscope::os {

namespace {
    bool write(std::FILE* stream, std::string_view text)
    {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
} // namespace

bool WriteOut(std::string_view text)
{
    return write(stdout, text);
}
bool WriteErr(std::string_view text)
{
    return write(stderr, text) && std::fflush(stderr) == 0;
}
bool FlushOut()
{
    return std::fflush(stdout) == 0;
}
bool StdoutIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}
std::size_t TerminalColumns()
{
    winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

} // namespace sensorscope::os
