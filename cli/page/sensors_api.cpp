#include "sensors_api.h"

#include "timestamp.h"

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    nlohmann::ordered_json sensorJson(const TSampledSensor& sensor)
    {
        nlohmann::ordered_json json = *sensor.Description;
        auto& properties = json["properties"];
        for (std::size_t i = 0; i < properties.size(); ++i) {
            TReadingLine line;
            line.Extra = properties[i]["extra"].get<bool>();
            line.Reading = TReading(TReadStatus::TimedOut);
            AddReadingJson(properties[i], i < sensor.Readings.size() ? sensor.Readings[i] : line);
        }
        return json;
    }
} // namespace

std::string SensorsDocument(const TScrape& scrape)
{
    nlohmann::ordered_json sensors = nlohmann::ordered_json::array();
    for (const TSampledSensor& sensor : scrape.Sensors) {
        if (sensor.Description)
            sensors.push_back(sensorJson(sensor));
    }
    const nlohmann::ordered_json document {
        { "time", IsoTimestamp(scrape.Time) },
        { "sensors", std::move(sensors) },
    };
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace sensorscope::cli
