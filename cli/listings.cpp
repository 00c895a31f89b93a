/*
 * Carries out the listing commands: the kinds of sensors, their categories, the table of sensors,
 * and the details of chosen ones with their readings. Each command gets the manager first, builds
 * its text or JSON, and hands it to TOutput to be written and flushed. RunShow is the one that
 * reads values: it primes the energy counters, waits once for all of them, and then reads the
 * sensors one after another against a shared deadline.
 */
#include "readings.h"
#include "subcommands.h"

#include "sensors/commands.h"

#include <algorithm>
#include <array>
#include <thread>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    constexpr int JsonIndent = 2;

    void writeLines(const TOutput& out, const TStringLines& lines)
    {
        out.Write(lines.Text());
        out.Flush();
    }

    void writeJson(const TOutput& out, const nlohmann::ordered_json& json)
    {
        // Device names may hold bytes that are not UTF-8. With the replace handler they come out
        // as U+FFFD, where the default handler would throw.
        out.Write(
            json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        out.Write("\n");
        out.Flush();
    }

    // A failed reading still has a text, which is marked as a warning instead of being left out.
    std::string readingText(const TOutput& out, const TReadingLine& line)
    {
        const std::string text = ReadingText(line);
        return line.Reading.Ok() ? text : out.Warn(text);
    }

    using TInTime = std::function<bool()>;

    void showSensorText(
        const TOutput& out, const TCustomSensor& sensor, bool showIds, const TInTime& inTime)
    {
        const TSensorIdentity id = PeopleIdentity(sensor);
        // A sensor without a name is headed by its unique id, so the heading still tells which one
        // it is.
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
        if (showIds)
            rows.push_back({ "  Unique id:", id.UniqueId });
        const std::vector<TReadingLine> readings = ReadSensor(sensor, inTime);
        for (const TReadingLine& line : readings)
            rows.push_back({ Concat({ "  ", line.Name, ":" }), readingText(out, line) });
        if (readings.empty())
            rows.push_back({ "  Readings:", out.Warn("(none: the sensor reports no values)") });
        std::string text = Concat({ out.Bold(heading), "\n" });
        for (const std::string& line : AlignColumns(rows, 1))
            text.append(line).append("\n");
        out.Write(text);
    }

    nlohmann::ordered_json showSensorJson(const TCustomSensor& sensor, const TInTime& inTime)
    {
        nlohmann::ordered_json json = SensorJson(sensor);
        // The properties and the reading lines are walked in step, so SensorJson must give an
        // entry for each line of ReadSensor, in the same order.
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
        // The call stands left of the || on purpose: the other way round, the first sensor that
        // returned true would keep the rest from being primed.
        for (const auto& sensor : sensors)
            any = sensor->PrimeRates() || any;
        // Without a sensor that needs a second reading, the command does not wait.
        if (!any)
            return;
        // The caller's own Sleep is used where one is set, else the thread really sleeps.
        if (out.Io().Sleep)
            out.Io().Sleep(ShowRateWindow);
        else
            std::this_thread::sleep_for(ShowRateWindow);
    }
} // namespace

void RunProps(const TOutput& out)
{
    ActiveManager();
    TStringLines lines;
    ListSensorKinds(lines);
    writeLines(out, lines);
}

void RunCategories(const TOutput& out)
{
    ActiveManager();
    TStringLines lines;
    try {
        ListSensorCategories(lines);
    } catch (const ESensorManagerException& e) {
        throw EFailure(Concat({ "cannot list the sensors: ", e.what() }));
    }
    // Reached only once the listing is complete, so a failure leaves no partial output.
    writeLines(out, lines);
}

void RunList(const TOutput& out, bool json)
{
    const TSensorArray sensors = CurrentSensors(ActiveManager());
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(SensorJson(*sensor));
        writeJson(out, array);
        return;
    }
    // Aligned and cut as AlignColumns does, a row at a time from the sensors' own text: on a
    // machine of thousands of sensors, a copy of every cell and line would outweigh the sensors.
    // Name and unique id are all the listing shows of a sensor's identity, so it never looks up
    // more.
    using TRow = std::array<std::string, 4>;
    // Called twice for each sensor, once to measure and once to write, so that only one row's
    // cells are held at a time.
    const auto rowOf = [](const TCustomSensor& sensor) {
        return TRow { std::string(CategoryName(sensor)), std::string(TypeText(sensor)),
            PeopleText(sensor.Name()), PeopleText(sensor.UniqueId()) };
    };
    const TRow heading { "CATEGORY", "TYPE", "NAME", "UNIQUE ID" };
    std::array<std::size_t, 3> widths {};
    std::size_t size = 0;
    // Raises each column's width to the widest cell so far, capped at MaxColumnWidth. The last
    // column has no width, since nothing follows it; its bytes and a line feed are summed for the
    // reservation below.
    const auto measure = [&](const TRow& row) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], std::min(DisplayWidth(row[c]), MaxColumnWidth));
        size += row[3].size() + 1;
    };
    measure(heading);
    for (const auto& sensor : sensors)
        measure(rowOf(*sensor));
    const auto line = [&](std::string& text, const TRow& row) {
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::size_t width = DisplayWidth(row[c]);
            text.append(width > MaxColumnWidth ? FitWidth(row[c], MaxColumnWidth) : row[c]);
            // Pads to the column's width and adds two spaces: in a column 11 wide, the heading
            // CATEGORY takes 8 and gets 5 spaces. The subtraction is unsigned, so each row written
            // must have been measured before.
            text.append(widths[c] - std::min(width, MaxColumnWidth) + 2, ' ');
        }
        text.append(row[3]);
    };
    std::string first;
    line(first, heading);
    std::string text = Concat({ out.Bold(first), "\n" });
    // The 6 is the two spaces after each of three columns. Widths count display columns and not
    // bytes, so this is an estimate, and the string may still grow.
    text.reserve(text.size() + size + sensors.size() * (widths[0] + widths[1] + widths[2] + 6));
    for (const auto& sensor : sensors) {
        line(text, rowOf(*sensor));
        text.push_back('\n');
    }
    out.Write(text);
    out.Flush();
}

void RunShow(const TOutput& out, const TShowOptions& options)
{
    // The two sides are equal when both --all and ids are given (true, true) or neither is (false,
    // false), and both cases are refused.
    if (options.All == !options.Ids.empty())
        throw EUsage("show takes either sensor ids or --all");
    const TSensorArray all = CurrentSensors(ActiveManager());
    const TSensorArray sensors = options.All ? all : SelectSensors(all, options.Ids);
    primeRates(out, sensors);
    const auto& now = out.Io().Now;
    // Taken after the priming wait, so that the wait uses up none of the time for reading. The
    // deadline is one for all sensors, not one for each.
    const auto deadline = now() + ShowTimeout;
    const TInTime inTime = [&now, deadline] { return now() < deadline; };
    if (options.Json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(showSensorJson(*sensor, inTime));
        writeJson(out, array);
        return;
    }
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        if (i > 0)
            out.Write("\n");
        showSensorText(out, *sensors[i], options.ShowIds, inTime);
        // Flushed after each sensor, so that one already read is shown while the next is still
        // being read. The JSON form is a single array and is written at the end.
        out.Flush();
    }
}

} // namespace sensorscope::cli
