// watch's CSV log: one row per reading and refresh, for spreadsheets and scripts.
#pragma once

#include "readings.h"

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

// One CSV field, quoted where it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

// What the device says of a reading, for the log's state column: "fault", "alarm" followed by
// the limits it names ("alarm max crit"), "ok", or empty for a value that could not be read.
std::string StateText(const System::Sensors::TReading& reading);

// The log at a path, truncated and headed when it opens; none where no path is given, and
// then every row is dropped. Throws EFailure when the file cannot be opened or written.
class TCsvLog {
public:
    explicit TCsvLog(const std::optional<std::string>& path);

    // The reading `line` of `sensor` at `time`: its value exactly, its unit, its status and its
    // state.
    void Row(std::string_view time, const System::Sensors::TCustomSensor& sensor,
        const TReadingLine& line);
    void Flush();

private:
    [[noreturn]] void fail(std::string_view what) const;

    std::string path_;
    std::ofstream file_;
};

} // namespace sensorscope::cli
