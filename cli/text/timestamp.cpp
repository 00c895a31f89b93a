/*
 * Formats a time point as fixed-width UTC text by splitting it into a calendar day and the time
 * within that day.
 */
#include "timestamp.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace sensorscope::cli {

std::string IsoTimestamp(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Flooring, unlike truncation, keeps the time of day non-negative before 1970: one millisecond
    // before the epoch gives 23:59:59.999 on 31 December 1969.
    const auto millis = floor<milliseconds>(time);
    const auto day = floor<days>(millis);
    const year_month_day date { day };
    const hh_mm_ss clock { millis - day };
    std::array<char, 32> buffer {};
    const int n = std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
        static_cast<int>(clock.subseconds().count()));
    return std::string(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
}

} // namespace sensorscope::cli
