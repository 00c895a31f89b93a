/*
 * Passes text to the given TCliIo and turns a failed write or flush into EFailure; colour is
 * decided once, at construction, and the TCliIo is held by reference, so it must outlive the
 * object.
 */
#include "output.h"

#include "errors.h"

namespace sensorscope::cli {

TOutput::TOutput(const TCliIo& io)
    : io_(io)
    , colour_(UseColour(io))
{ }

void TOutput::Write(std::string_view text) const
{
    if (!io_.Out(text))
        throw EFailure("cannot write to standard output");
}

void TOutput::Flush() const
{
    if (!io_.Flush())
        throw EFailure("cannot write to standard output");
}

std::string TOutput::styled(std::string_view sgr, std::string_view text) const
{
    if (!colour_ || text.empty())
        return std::string(text);
    // The closing code resets every style, so styled text placed inside other styled text ends the
    // outer style too.
    std::string s = "\x1b[";
    s.append(sgr).append("m").append(text).append("\x1b[0m");
    return s;
}

std::string TOutput::Bold(std::string_view text) const
{
    return styled("1", text);
}
std::string TOutput::Dim(std::string_view text) const
{
    return styled("2", text);
}
std::string TOutput::Good(std::string_view text) const
{
    return styled("32", text);
}
std::string TOutput::Warn(std::string_view text) const
{
    return styled("33", text);
}

} // namespace sensorscope::cli
