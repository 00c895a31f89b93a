// The time of a refresh as watch writes it, for people and in CSV alike.
#pragma once

#include <chrono>
#include <string>

namespace sensorscope::cli {

// ISO-8601 in UTC with milliseconds: 2026-12-20T05:54:17.123Z.
std::string IsoTimestamp(std::chrono::system_clock::time_point time);

} // namespace sensorscope::cli
