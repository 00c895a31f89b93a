// sensorscope-cli: the listings, sensor details and live readings for terminals and scripts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1; // a runtime failure, reported by one line on stderr
inline constexpr int ExitUsage = 2; // bad usage, reported by a short usage on stderr

// Where the tool writes and what it asks of its surroundings. ConsoleIo() is the real process;
// tests replace any part.
struct TCliIo {
    // Each returns false when the stream could not take all of the text.
    std::function<bool(std::string_view)> Out;
    std::function<bool(std::string_view)> Err;
    std::function<bool()> Flush;
    bool StdoutIsTerminal = false;
    std::size_t Columns = 0; // the terminal's width, where standard output is one that says
    std::optional<std::string> NoColor; // the NO_COLOR variable, where it is set
    // Waits `duration`; false when the wait was cut short by a request to stop (SIGINT,
    // SIGTERM), after which the caller ends. Empty: the tool waits on the process's signals.
    std::function<bool(std::chrono::nanoseconds duration)> Sleep;
    std::function<std::chrono::system_clock::time_point()> Now;
    // The clock that schedules refreshes; empty: std::chrono::steady_clock.
    std::function<std::chrono::steady_clock::time_point()> Steady;
};

// Standard output and error of this process, its terminal, its environment and its clock.
TCliIo ConsoleIo();

// Whether output gets colour: only on a terminal, and never when NO_COLOR is set non-empty.
bool UseColour(const TCliIo& io) noexcept;

// Runs the tool on `argv` (argv[0] is the program's name) and returns its exit code.
int RunCli(int argc, const char* const* argv, const TCliIo& io);
int RunCli(int argc, const char* const* argv);

} // namespace sensorscope::cli
