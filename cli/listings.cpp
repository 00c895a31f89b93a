#include "readings.h"
#include "subcommands.h"

#include "sensors/commands.h"

#include <algorithm>
#include <array>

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
        out.Write(
            json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        out.Write("\n");
        out.Flush();
    }

    std::string readingText(const TOutput& out, const TReadingLine& line)
    {
        const std::string text = ReadingText(line);
        return line.Reading.Ok() ? text : out.Warn(text);
    }

    void showSensorText(const TOutput& out, const TCustomSensor& sensor)
    {
        const TSensorIdentity& id = sensor.Identity();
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
        rows.push_back({ "  Unique id:", id.UniqueId });
        const std::vector<TReadingLine> readings = ReadSensor(sensor);
        for (const TReadingLine& line : readings)
            rows.push_back({ Concat({ "  ", line.Name, ":" }), readingText(out, line) });
        if (readings.empty())
            rows.push_back({ "  Readings:", out.Warn("(none: the sensor reports no values)") });
        std::string text = Concat({ out.Bold(heading), "\n" });
        for (const std::string& line : AlignColumns(rows, 1))
            text.append(line).append("\n");
        out.Write(text);
    }

    nlohmann::ordered_json showSensorJson(const TCustomSensor& sensor)
    {
        nlohmann::ordered_json json = SensorJson(sensor);
        auto property = json["properties"].begin();
        for (const TReadingLine& line : ReadSensor(sensor)) {
            AddReadingJson(*property, line);
            ++property;
        }
        return json;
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
    // Aligned as AlignColumns does, from views of the sensors' own text: on a machine of
    // thousands of sensors, a copy of every cell and line would outweigh the sensors.
    using TRow = std::array<std::string_view, 4>;
    const auto rowOf = [](const TCustomSensor& sensor) {
        return TRow { CategoryName(sensor), TypeText(sensor), sensor.Name(), sensor.UniqueId() };
    };
    const TRow heading { "CATEGORY", "TYPE", "NAME", "UNIQUE ID" };
    std::array<std::size_t, 3> widths {};
    std::size_t size = 0;
    const auto measure = [&](const TRow& row) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        size += row[3].size() + 1;
    };
    measure(heading);
    for (const auto& sensor : sensors)
        measure(rowOf(*sensor));
    const auto line = [&](std::string& text, const TRow& row) {
        for (std::size_t c = 0; c < widths.size(); ++c)
            text.append(row[c]).append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        text.append(row[3]);
    };
    std::string first;
    line(first, heading);
    std::string text = Concat({ out.Bold(first), "\n" });
    text.reserve(text.size() + size + (sensors.size()) * (widths[0] + widths[1] + widths[2] + 6));
    for (const auto& sensor : sensors) {
        line(text, rowOf(*sensor));
        text.push_back('\n');
    }
    out.Write(text);
    out.Flush();
}

void RunShow(const TOutput& out, const TShowOptions& options)
{
    if (options.All == !options.Ids.empty())
        throw EUsage("show takes either sensor ids or --all");
    const TSensorArray all = CurrentSensors(ActiveManager());
    const TSensorArray sensors = options.All ? all : SelectSensors(all, options.Ids);
    if (options.Json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(showSensorJson(*sensor));
        writeJson(out, array);
        return;
    }
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        if (i > 0)
            out.Write("\n");
        showSensorText(out, *sensors[i]);
    }
    out.Flush();
}

} // namespace sensorscope::cli
