#include "sensors_api.h"

#include "timestamp.h"

namespace sensorscope::cli {

using namespace System::Sensors;

std::string SensorsDocument(const TScrape& scrape)
{
    // Written straight out, many times a second for every open page: the same bytes as the
    // document's tree dumped, without the tree.
    std::string document;
    document.reserve(256 + scrape.Sensors.size() * 1024);
    document += "{\"time\":";
    AppendJsonString(document, IsoTimestamp(scrape.Time));
    document += ",\"sensors\":[";
    bool first = true;
    for (const TSampledSensor& sensor : scrape.Sensors) {
        if (!sensor.Description)
            continue;
        if (!first)
            document += ',';
        first = false;
        AppendDescribedSensor(
            document, *sensor.Description, sensor.Readings, TReadStatus::TimedOut);
    }
    document += "]}";
    return document;
}

} // namespace sensorscope::cli
