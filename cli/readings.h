// The one reading model of the command-line tool: what a sensor reads now, as lines for people
// and as values for machines. Every writer (show, watch, CSV, JSON, the exporter) goes through
// it; none reads, formats or escapes on its own.
#pragma once

#include "platform/sensors/sensors.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// One reading of a sensor: one of its kind's properties, or one of its extra readings.
struct TReadingLine {
    std::string Name; // the property's name, or the extra reading's
    std::string_view Unit; // empty for text readings and unitless numbers
    bool Extra = false;
    std::uint8_t Ordinal = 0; // the property's ordinal, where not Extra
    std::size_t ExtraIndex = 0; // the index into ExtraReadings(), where Extra
    System::Sensors::TReading Reading;
};

// The lines of what `sensor` reports, without reading them: its kind's properties in its
// order, then its extra readings.
std::vector<TReadingLine> ReadingLines(const System::Sensors::TCustomSensor& sensor);
// The same, each read now.
std::vector<TReadingLine> ReadSensor(const System::Sensors::TCustomSensor& sensor);
// Reads `line` again now.
void Reread(const System::Sensors::TCustomSensor& sensor, TReadingLine& line);
// ReadSensor for a command bound in time: each line is read only while `inTime()` holds, and
// reads TimedOut, unread, once it no longer does.
std::vector<TReadingLine> ReadSensor(
    const System::Sensors::TCustomSensor& sensor, const std::function<bool()>& inTime);

// Device text made safe for a terminal: control characters (C0, DEL, C1), bidirectional
// controls and bytes that are no UTF-8 shown escaped (\x1b, \u202e), everything else as it is.
std::string PeopleText(std::string_view text);

// "(unavailable)", or "(unavailable: why)" where the reading says why.
std::string FailureText(const System::Sensors::TReading& reading);
// The reading for people: the number with its unit, the text made safe, or FailureText.
std::string ReadingText(const TReadingLine& line);

// The reading's fields for machines, added to `entry`: "value" (or "text"), "status", "extra",
// and "source" and "reason" where the reading has them.
void AddReadingJson(nlohmann::ordered_json& entry, const TReadingLine& line);

} // namespace sensorscope::cli
