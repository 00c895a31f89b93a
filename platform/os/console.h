// Standard output and error for the command-line tool: UTF-8 text written as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace sensorscope::os {

// Writes `text` (UTF-8) to standard output or standard error. In a pipe or a file these are
// exactly the bytes of `text`, with "\n" line ends; on a console the characters show intact.
// Returns false when the stream could not take all of it (a closed pipe, a full disk).
bool WriteOut(std::string_view text);
bool WriteErr(std::string_view text);
// Flushes standard output; false when buffered text could not be written.
bool FlushOut();

// Whether standard output is a terminal (colour and alignment for people, not scripts).
bool StdoutIsTerminal();
// The width of the terminal standard output is, in columns; 0 where it is none or does not say.
std::size_t TerminalColumns();

} // namespace sensorscope::os
