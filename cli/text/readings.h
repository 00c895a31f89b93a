// The one reading model of the command-line tool: what a sensor reads now, as lines for people
// and as values for machines. Every writer (show, watch, CSV, JSON, the exporter) goes through
// it; none reads, formats or escapes on its own.
#pragma once

#include "platform/sensors/sensors.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sensorscope::cli {

// One reading of a sensor: one of its kind's properties, or one of its extra readings. A record
// of its own: nothing in it refers to the sensor or the manager, so that a scrape keeps it past
// the read, on another thread than the manager's.
struct TReadingLine {
    std::string Name; // the property's name, or the extra reading's
    System::Sensors::TUnit Unit = System::Sensors::TUnit::None;
    bool Extra = false;
    bool Counter = false; // a total that only grows (TExtraReading::Counter)
    std::uint8_t Ordinal = 0; // the property's ordinal, where not Extra
    std::size_t ExtraIndex = 0; // the index into ExtraReadings(), where Extra
    System::Sensors::TReading Reading;
    // What the source says the reading means: a state's words (in Reading.Word once read), the
    // quantity the exporter files it under.
    System::Sensors::TReadingMeaning Meaning = System::Sensors::TReadingMeaning::Measured;
    // The step people expect where the source gives no Resolution: a position's degrees to
    // a decimetre; 0 for four significant digits.
    double Step = 0.0;
    // Text for people writes a temperature in degrees Fahrenheit.
    bool Fahrenheit = false;
    // Text for people says how a value was found and why one is missing ("computed", "no data:
    // libsensors: Can't read"), as show -v asks; otherwise a value that is not there (no data,
    // unavailable) reads "N/A", as `sensors` has it.
    bool Detailed = false;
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
// The sensor's identity for people: every field through PeopleText. What a text writer shows
// of a device's names, ids and makers comes from here, never from Identity() directly.
System::Sensors::TSensorIdentity PeopleIdentity(const System::Sensors::TCustomSensor& sensor);

// Whether `line` is an enumerated state (a switch, a supply online, a fan's control mode): its
// number stands for a word, and has no lowest, highest or average.
bool IsState(const TReadingLine& line) noexcept;

// The step `line`'s numbers are written to: the reading's Resolution, else the line's Step.
double ReadingStep(const TReadingLine& line) noexcept;

// `value`, in `line`'s unit, as FormatValue writes it to the line's step; in °F where the line
// asks for Fahrenheit and holds a temperature; a time of a minute or more in hours and minutes
// ("5 h 24 min").
std::string PeopleValue(const TReadingLine& line, double value);

// "(unavailable)", or "(unavailable: why)" where the reading says why.
std::string FailureText(const System::Sensors::TReading& reading);
// The reading for people: the number with its unit as FormatValue writes it (a known switch's
// state in words), the text made safe, or FailureText; a value says its source after it in
// parentheses where the reading names one ("closed (UPower)").
// After a number, what bounds it and how its device flags it, as `sensors` prints them:
// "45 °C (high = 80 °C, hyst = 75 °C, crit = 100 °C) ALARM (CRIT)"; a fault reads "FAULT" with
// the limits after it. `withLimits` false leaves out the limits and which limit an alarm
// names: "97 °C ALARM", for the live view's narrow column.
std::string ReadingText(const TReadingLine& line, bool withLimits = true);
// "(high = 80 °C, crit = 100 °C)", the limits in the device's order and the words `sensors`
// users know; empty where the reading has none.
std::string LimitsText(const TReadingLine& line);
// "FAULT", "ALARM", "ALARM (CRIT)", "ALARM (LOW, HIGH)", or empty.
std::string FlagsText(const System::Sensors::TReading& reading);

// A number for machines (CSV, the exposition): the shortest text that reads back as the same
// double, "12.4", "5.36769e-05". The JSON writer gives the same digits on its own.
std::string MachineNumber(double value);

// The reading's fields for machines, added to `entry`: "value" (or "text"), "status", "extra",
// and "source" and "reason" where the reading has them; then the same for people, as text
// writes it: "display" (the value without its limits and alarms), "display_limits" ("high =
// 80 °C, crit = 100 °C") where it has limits, and "states" where its numbers stand for words.
void AddReadingJson(nlohmann::ordered_json& entry, const TReadingLine& line);

} // namespace sensorscope::cli
