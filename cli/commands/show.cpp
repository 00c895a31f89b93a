// `show`: the current values of the sensors picked, a heading per device and a line per sensor as
// `sensors` prints them, or each sensor's whole identity and values; in text or JSON, bound in
// time.
#include "devices.h"
#include "errors.h"
#include "json.h"
#include "readings.h"
#include "selection.h"
#include "sensor_names.h"
#include "subcommands.h"
#include "text.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    using TInTime = std::function<bool()>;

    std::string readingText(const TOutput& out, const TReadingLine& line)
    {
        const std::string text = ReadingText(line);
        return line.Reading.Ok() && line.Reading.Alarms.empty() ? text : out.Warn(text);
    }

    void showSensorText(const TOutput& out, const TCustomSensor& sensor,
        const TShowOptions& options, const TInTime& inTime)
    {
        const TSensorIdentity id = PeopleIdentity(sensor);
        const std::string heading = id.Name.empty() ? id.UniqueId : id.Name;
        std::vector<std::vector<std::string>> rows {
            { "  Category:", std::string(CategoryName(sensor)) },
            { "  Type:", std::string(TypeText(sensor)) },
            { "  Class:", std::string(sensor.ClassName()) },
        };
        const std::pair<std::string_view, const std::string*> optional[] = {
            { "  Manufacturer:", &id.Manufacturer },
            { "  Model:", &id.Model },
            { "  Serial:", &id.SerialNo },
        };
        for (const auto& [label, value] : optional) {
            if (!value->empty())
                rows.push_back({ std::string(label), *value });
        }
        if (options.ShowIds)
            rows.push_back({ "  Unique id:", id.UniqueId });
        std::vector<TReadingLine> readings = ReadSensor(sensor, inTime);
        for (TReadingLine& line : readings) {
            line.Fahrenheit = options.Fahrenheit;
            line.Detailed = true;
            rows.push_back({ Concat({ "  ", line.Name, ":" }), readingText(out, line) });
        }
        if (readings.empty())
            rows.push_back({ "  Readings:", out.Warn("(none: the sensor reports no values)") });
        std::string text = Concat({ out.Bold(heading), "\n" });
        for (const std::string& line : AlignColumns(rows, 1))
            text.append(line).append("\n");
        out.Write(text);
    }

    // Lines of extra readings are packed to the terminal's width, or to the 80 columns of a
    // classic terminal in a pipe or a file; never narrower than this, below which a reading
    // and its name would not fit beside each other.
    constexpr std::size_t ClassicWidth = 80;
    constexpr std::size_t MinLineWidth = 40;

    std::size_t lineWidth(const TOutput& out) noexcept
    {
        const std::size_t columns = out.Io().Columns;
        return columns == 0 ? ClassicWidth : std::max(columns, MinLineWidth);
    }
    constexpr std::string_view ItemGap = "   ";

    std::string itemText(const TOutput& out, std::string_view name, const TReadingLine& line)
    {
        std::string text = readingText(out, line);
        return name.empty() ? text : Concat({ name, ": ", text });
    }

    bool sameName(std::string_view a, std::string_view b) noexcept
    {
        return a.size() == b.size()
            && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x))
                       == std::tolower(static_cast<unsigned char>(y));
               });
    }

    // What the sensor's line says after its label: its one property's value, or each of its
    // properties by the name every other output gives it, one after another.
    std::string sensorValues(const TOutput& out, const std::vector<const TReadingLine*>& lines)
    {
        if (lines.empty())
            return out.Warn("N/A");
        if (lines.size() == 1 && !lines.front()->Extra)
            return readingText(out, *lines.front());
        // One source for all of them (a mount matrix) is said once, after the last.
        const std::string& source = lines.front()->Reading.Source;
        const bool oneSource = !source.empty()
            && lines.front()->Reading.Note == TReading::TNote::None
            && std::all_of(lines.begin(), lines.end(),
                [&source](const TReadingLine* line) { return line->Reading.Source == source; });
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            TReadingLine line = *lines[i];
            if (oneSource)
                line.Reading.Source.clear();
            text.append(i == 0 ? "" : ", ").append(itemText(out, line.Name, line));
        }
        if (oneSource)
            text.append(" (").append(source).append(")");
        return text;
    }

    // The sensor's line `first`, then its extra readings: after its values where they fit in
    // the line's width, the rest indented below it, as many to a line as fit, each whole.
    std::vector<std::string> withExtras(
        const TOutput& out, std::string first, const std::vector<const TReadingLine*>& extras)
    {
        const std::size_t width = lineWidth(out);
        std::vector<std::string> lines;
        std::string current = std::move(first);
        for (const TReadingLine* extra : extras) {
            const std::string item = itemText(out, extra->Name, *extra);
            if (DisplayWidth(current) + ItemGap.size() + DisplayWidth(item) > width
                && (lines.empty() || current.size() > 2)) {
                lines.push_back(std::move(current));
                current = "  ";
            }
            current.append(current == "  " ? "" : ItemGap).append(item);
        }
        lines.push_back(std::move(current));
        return lines;
    }

    // `line` within `width`, broken between words where it is wider, as a terminal would
    // otherwise break it inside one; what follows a break is indented under the value. A pipe
    // or a file gets its lines whole (width 0), for the scripts that search them.
    void appendWrapped(std::string& text, const std::string& line, std::size_t width)
    {
        constexpr std::string_view Continued = "    ";
        if (width == 0 || DisplayWidth(line) <= width) {
            text.append(line).append("\n");
            return;
        }
        const std::vector<std::string> parts = WrapText(line, width);
        if (parts.empty())
            return;
        text.append(parts.front()).append("\n");
        std::string rest;
        for (std::size_t i = 1; i < parts.size(); ++i)
            rest.append(i == 1 ? "" : " ").append(parts[i]);
        for (const std::string& part : WrapText(rest, width - Continued.size()))
            text.append(Continued).append(part).append("\n");
    }

    // Labels no wider than this set the column the values start in; a wider one pushes only its
    // own value on, and none is cut.
    constexpr std::size_t MaxLabelColumn = 32;

    // Rows of a label and its values, the values in one column; rows of one cell (the extra
    // readings) as they are.
    std::vector<std::string> alignedLines(std::vector<std::vector<std::string>>& rows)
    {
        std::size_t column = 0;
        for (const auto& row : rows) {
            if (row.size() == 2 && DisplayWidth(row[0]) <= MaxLabelColumn)
                column = std::max(column, DisplayWidth(row[0]));
        }
        std::vector<std::string> lines;
        for (auto& row : rows) {
            if (row.size() != 2) {
                lines.push_back(std::move(row.front()));
                continue;
            }
            const std::size_t width = DisplayWidth(row[0]);
            row[0].append(column > width ? column - width : 0, ' ').append(" ").append(row[1]);
            lines.push_back(std::move(row[0]));
        }
        return lines;
    }

    // A device of one sensor that is no hwmon chip is headed on the sensor's own line: a
    // heading above one line would take three lines a sensor on a machine of batteries and
    // buttons.
    bool oneLine(const TDeviceGroup& device) noexcept
    {
        return device.Members.size() == 1 && device.Adapter.empty();
    }

    // The sensor's label; on a device of one line, which has no heading above it, the sensor's
    // whole name, in bold ("accel_3d accel", "Lid Switch"), or the device's heading where its
    // source heads it by other words than the sensor's name (a mouse's battery by its model).
    std::string label(
        const TOutput& out, const TDeviceGroup& device, std::size_t member, std::string_view name)
    {
        if (!oneLine(device))
            return PeopleText(device.Labels[member]);
        return out.Bold(PeopleText(name.starts_with(device.Heading) ? name : device.Heading));
    }

    void showDeviceText(const TOutput& out, const TDeviceGroup& device, const TSensorArray& sensors,
        const TShowOptions& options, const TInTime& inTime)
    {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::vector<TReadingLine>> read(device.Members.size());
        std::vector<std::vector<const TReadingLine*>> extrasOf(device.Members.size());
        for (std::size_t m = 0; m < device.Members.size(); ++m) {
            const TCustomSensor& sensor = *sensors[device.Members[m]];
            std::vector<TReadingLine>& lines = read[m] = ReadSensor(sensor, inTime);
            std::vector<const TReadingLine*> properties;
            std::vector<const TReadingLine*>& extras = extrasOf[m];
            std::vector<const TReadingLine*> inlines;
            for (TReadingLine& line : lines) {
                line.Fahrenheit = options.Fahrenheit;
                // An extra reading that has no value now (a discharging battery's time to
                // full) or only one assumed for it is left to -v and JSON.
                if (line.Extra
                    && (line.Reading.Status == TReadStatus::NoData
                        || line.Reading.Note == TReading::TNote::Reading))
                    continue;
                if (!line.Reading.InlineWord.empty()) {
                    if (line.Reading.Ok())
                        inlines.push_back(&line);
                    continue;
                }
                (line.Extra ? extras : properties).push_back(&line);
            }
            // A sensor of extra readings only (a supply's, a fan's) leads with its first, by
            // name but on a hwmon chip, whose label says what it reads, as `sensors` has it.
            if (properties.empty() && !extras.empty()) {
                properties.push_back(extras.front());
                extras.erase(extras.begin());
            }
            std::vector<std::string> row { Concat({ label(out, device, m, sensor.Name()), ":" }),
                properties.size() == 1
                        && (sameName(properties.front()->Name, device.Labels[m])
                            || !device.Adapter.empty())
                    ? readingText(out, *properties.front())
                    : sensorValues(out, properties) };
            // After the value and its limits, as `sensors` has it: "  sensor = thermistor".
            for (const TReadingLine* word : inlines)
                row.back().append(
                    Concat({ "  ", word->Reading.InlineWord, " = ", ReadingText(*word) }));
            if (options.ShowIds)
                row.back().append(" ").append(
                    out.Dim(Concat({ "[", PeopleText(sensor.UniqueId()), "]" })));
            rows.push_back(std::move(row));
        }
        std::string text;
        if (!oneLine(device)) {
            text = out.Bold(PeopleText(device.Heading)).append("\n");
            if (!device.Adapter.empty())
                text.append("Adapter: ").append(device.Adapter).append("\n");
        }
        std::vector<std::string> aligned = alignedLines(rows);
        for (std::size_t m = 0; m < aligned.size(); ++m) {
            for (const std::string& line : withExtras(out, std::move(aligned[m]), extrasOf[m]))
                appendWrapped(text, line, out.Io().Columns == 0 ? 0 : lineWidth(out));
        }
        out.Write(text);
    }

    nlohmann::ordered_json showSensorJson(const TCustomSensor& sensor, const TInTime& inTime)
    {
        nlohmann::ordered_json json = SensorJson(sensor);
        auto property = json["properties"].begin();
        for (const TReadingLine& line : ReadSensor(sensor, inTime)) {
            AddReadingJson(*property, line);
            ++property;
        }
        return json;
    }
    // A power from an energy counter takes two readings: every such sensor takes its first one
    // here, and all of them their second after one shared window.
    void primeRates(const TOutput& out, const TSensorArray& sensors)
    {
        bool any = false;
        for (const auto& sensor : sensors)
            any = sensor->PrimeRates() || any;
        if (!any)
            return;
        if (out.Io().Sleep)
            out.Io().Sleep(ShowRateWindow);
        else
            std::this_thread::sleep_for(ShowRateWindow);
    }
} // namespace

void RunShow(const TOutput& out, const TShowOptions& options)
{
    if (options.All && !options.Pick.Names.empty())
        throw EUsage("show takes either names or --all");
    const TSensorArray all = CurrentSensors(ActiveManager(TLook::Once));
    if (all.empty()) {
        // An empty array is still a whole document for the script that reads it.
        if (options.Json)
            WriteJson(out, nlohmann::ordered_json::array());
        throw ENoSensors();
    }
    const TSensorArray sensors = PickSensors(all, options.Pick);
    primeRates(out, sensors);
    const auto& now = out.Io().Now;
    const auto deadline = now() + ShowTimeout;
    const TInTime inTime = [&now, deadline] { return now() < deadline; };
    if (options.Json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(showSensorJson(*sensor, inTime));
        WriteJson(out, array);
        return;
    }
    if (options.Verbose) {
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            if (i > 0)
                out.Write("\n");
            showSensorText(out, *sensors[i], options, inTime);
            out.Flush();
        }
        return;
    }
    const std::vector<TDeviceGroup> devices = GroupDevices(SensorKeys(sensors));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i > 0)
            out.Write("\n");
        showDeviceText(out, devices[i], sensors, options, inTime);
        out.Flush();
    }
}

} // namespace sensorscope::cli
