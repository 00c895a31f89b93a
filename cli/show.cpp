// `show`: the identity and current values of chosen sensors, in text or JSON, bound in time.
#include "json.h"
#include "readings.h"
#include "selection.h"
#include "sensor_names.h"
#include "subcommands.h"
#include "text.h"

#include <thread>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    using TInTime = std::function<bool()>;

    std::string readingText(const TOutput& out, const TReadingLine& line)
    {
        const std::string text = ReadingText(line);
        // A good value with an active alarm is highlighted just like a failed reading.
        return line.Reading.Ok() && line.Reading.Alarms.empty() ? text : out.Warn(text);
    }

    void showSensorText(
        const TOutput& out, const TCustomSensor& sensor, bool showIds, const TInTime& inTime)
    {
        const TSensorIdentity id = PeopleIdentity(sensor);
        const std::string heading = id.Name.empty() ? id.UniqueId : id.Name;
        std::vector<std::vector<std::string>> rows {
            { "  Category:", std::string(CategoryName(sensor)) },
            { "  Type:", std::string(TypeText(sensor)) },
            { "  Class:", std::string(sensor.ClassName()) },
        };
        // Points into `id`, which has to outlive the loop. Fields that are empty get no row.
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
        // Read before anything is written, because the column widths depend on the reading rows as
        // well as the identity rows.
        const std::vector<TReadingLine> readings = ReadSensor(sensor, inTime);
        for (const TReadingLine& line : readings)
            rows.push_back({ Concat({ "  ", line.Name, ":" }), readingText(out, line) });
        if (readings.empty())
            rows.push_back({ "  Readings:", out.Warn("(none: the sensor reports no values)") });
        std::string text = Concat({ out.Bold(heading), "\n" });
        // The heading is not among the rows, so a long sensor name does not widen the label
        // column.
        for (const std::string& line : AlignColumns(rows, 1))
            text.append(line).append("\n");
        out.Write(text);
    }

    nlohmann::ordered_json showSensorJson(const TCustomSensor& sensor, const TInTime& inTime)
    {
        nlohmann::ordered_json json = SensorJson(sensor);
        // Walks the properties in step with the readings. This relies on SensorJson listing them
        // in the order ReadSensor returns them, and at least as many; otherwise values would land
        // on the wrong property or past the end.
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
        // The call stands left of `||` so that it runs for every sensor. The other way round, the
        // first true would leave the later sensors without a first reading.
        for (const auto& sensor : sensors)
            any = sensor->PrimeRates() || any;
        if (!any)
            return;
        // A Sleep supplied through Io takes the place of the real wait.
        if (out.Io().Sleep)
            out.Io().Sleep(ShowRateWindow);
        else
            std::this_thread::sleep_for(ShowRateWindow);
    }
} // namespace

void RunShow(const TOutput& out, const TShowOptions& options)
{
    // The two sides are equal when both ids and --all are given, or neither is; both cases are
    // refused.
    if (options.All == !options.Ids.empty())
        throw EUsage("show takes either sensor ids or --all");
    const TSensorArray all = CurrentSensors(ActiveManager());
    const TSensorArray sensors = options.All ? all : SelectSensors(all, options.Ids);
    // Done before the deadline is set, so the rate window does not use up ShowTimeout.
    primeRates(out, sensors);
    const auto& now = out.Io().Now;
    const auto deadline = now() + ShowTimeout;
    // One deadline serves all the sensors: time spent on an early one is gone for those after it.
    const TInTime inTime = [&now, deadline] { return now() < deadline; };
    // JSON is collected whole and written once, so an empty selection still gives an array.
    if (options.Json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& sensor : sensors)
            array.push_back(showSensorJson(*sensor, inTime));
        WriteJson(out, array);
        return;
    }
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        if (i > 0)
            out.Write("\n");
        showSensorText(out, *sensors[i], options.ShowIds, inTime);
        // Each sensor's text goes out before the next one is read, so a slow sensor does not hold
        // back finished ones.
        out.Flush();
    }
}

} // namespace sensorscope::cli
