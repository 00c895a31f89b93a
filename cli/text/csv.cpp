/*
 * Writes readings as rows of a CSV file and derives the word for their state column. Without a
 * path the file stays closed, and rows and flushes then do nothing. Writing a row does not check
 * the stream; a failed write surfaces as an exception at the next flush.
 */
#include "csv.h"

#include "errors.h"
#include "text.h"

#include <cerrno>
#include <cstring>

namespace sensorscope::cli {

using namespace System::Sensors;

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside a field is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

TCsvLog::TCsvLog(const std::optional<std::string>& path)
{
    if (!path)
        return;
    path_ = *path;
    file_.open(path_, std::ios::binary | std::ios::trunc);
    if (!file_)
        fail("cannot open");
    // The column order has to match the order in which Row writes its fields.
    file_ << "timestamp,sensor_id,name,property,value,unit,status,state,word\n";
}

void TCsvLog::Row(std::string_view time, const TCustomSensor& sensor, const TReadingLine& line)
{
    if (!file_.is_open())
        return;
    const TReading& reading = line.Reading;
    // Stays empty for a failed reading, whose row is still written so that its status is logged.
    std::string value;
    if (reading.Ok())
        value = reading.IsText ? CsvField(reading.Text) : MachineNumber(reading.Value);
    file_ << time << ',' << CsvField(sensor.UniqueId()) << ',' << CsvField(sensor.Name()) << ','
          << CsvField(line.Name) << ',' << value << ',' << CsvField(UnitSymbol(line.Unit)) << ','
          << CsvField(ReadStatusText(reading.Status)) << ',' << CsvField(StateText(reading)) << ','
          << CsvField(reading.Word) << '\n';
}

std::string StateText(const TReading& reading)
{
    // Tested first, so a fault hides any alarms reported with it.
    if (reading.Status == TReadStatus::Fault)
        return "fault";
    if (!reading.Alarms.empty()) {
        std::string text = "alarm";
        for (const std::string& limit : reading.Alarms) {
            // PlainAlarm names no limit and adds nothing: alone it gives "alarm", together with
            // "max" it gives "alarm max".
            if (limit != PlainAlarm)
                text.append(" ").append(limit);
        }
        return text;
    }
    return reading.Ok() ? "ok" : "";
}

void TCsvLog::Flush()
{
    if (file_.is_open() && !file_.flush())
        fail("cannot write");
}

void TCsvLog::fail(std::string_view what) const
{
    throw EFailure(Concat({ what, " the CSV file \"", path_, "\": ", std::strerror(errno) }));
}

} // namespace sensorscope::cli
