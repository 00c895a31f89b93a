// How a subcommand fails: each ends the tool with its exit code and one message.
#pragma once

#include <stdexcept>

namespace sensorscope::cli {

// A runtime failure: ends the tool with ExitFailure and what() as the one line on stderr.
class EFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine has no sensor at all (none listed, whatever was asked for): ends the tool with
// ExitFailure and the one line "No sensors found", as `sensors` says it.
class ENoSensors : public EFailure {
public:
    ENoSensors()
        : EFailure("No sensors found")
    { }
};

// Bad usage that the parser cannot see: ends the tool with ExitUsage and a short usage.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sensorscope::cli
