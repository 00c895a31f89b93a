// The listings: props, categories and list, in the words of the window and for scripts.
#include "errors.h"
#include "json.h"
#include "readings.h"
#include "selection.h"
#include "sensor_names.h"
#include "subcommands.h"
#include "text.h"

#include "listing/commands.h"

#include <algorithm>
#include <array>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    void writeLines(const TOutput& out, const TStringLines& lines)
    {
        out.Write(lines.Text());
        out.Flush();
    }
} // namespace

void RunProps(const TOutput& out)
{
    ActiveManager(TLook::Once);
    TStringLines lines;
    ListSensorKinds(lines);
    writeLines(out, lines);
}

void RunCategories(const TOutput& out)
{
    ActiveManager(TLook::Once);
    TStringLines lines;
    try {
        ListSensorCategories(lines);
    } catch (const ESensorManagerException& e) {
        throw EFailure(Concat({ "cannot list the sensors: ", e.what() }));
    }
    writeLines(out, lines);
}

namespace {
    // A sensor's text as people are shown it, without a copy where PeopleText would give it
    // back as it is (printable ASCII, most of any device's text); otherwise PeopleText's, kept
    // in `buffer` until the next call.
    std::string_view peopleView(std::string_view text, std::string& buffer)
    {
        if (std::all_of(text.begin(), text.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte >= 0x20 && byte < 0x7F;
            }))
            return text;
        buffer = PeopleText(text);
        return buffer;
    }
} // namespace

void RunList(const TOutput& out, bool json)
{
    const TSensorArray sensors = CurrentSensors(ActiveManager(TLook::Once));
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(SensorJson(*sensor));
        // An empty array is still a whole document for the script that reads it.
        WriteJson(out, array);
        if (sensors.empty())
            throw ENoSensors();
        return;
    }
    if (sensors.empty())
        throw ENoSensors();
    // Aligned and cut as AlignColumns does, a row at a time from the sensors' own text: on a
    // machine of thousands of sensors, a copy of every cell and line would outweigh the sensors.
    // Name and unique id are all the listing shows of a sensor's identity, so it never looks up
    // more.
    using TRow = std::array<std::string_view, 4>;
    std::string name;
    std::string id;
    const auto rowOf = [&name, &id](const TCustomSensor& sensor) {
        return TRow { CategoryName(sensor), TypeText(sensor), peopleView(sensor.Name(), name),
            peopleView(sensor.UniqueId(), id) };
    };
    const TRow heading { "CATEGORY", "TYPE", "NAME", "UNIQUE ID" };
    std::array<std::size_t, 3> widths {};
    std::size_t size = 0;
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
            if (width > MaxColumnWidth)
                text.append(FitWidth(row[c], MaxColumnWidth));
            else
                text.append(row[c]);
            text.append(widths[c] - std::min(width, MaxColumnWidth) + 2, ' ');
        }
        text.append(row[3]);
    };
    std::string first;
    line(first, heading);
    std::string text = Concat({ out.Bold(first), "\n" });
    text.reserve(text.size() + size + sensors.size() * (widths[0] + widths[1] + widths[2] + 6));
    for (const auto& sensor : sensors) {
        line(text, rowOf(*sensor));
        text.push_back('\n');
    }
    out.Write(text);
    out.Flush();
}

} // namespace sensorscope::cli
