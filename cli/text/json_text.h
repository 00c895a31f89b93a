// JSON written straight into a string, for what is written many times a second (the live
// page's reading): the same bytes as the documents of json.h dumped compactly, without
// building a tree for each. Strings are escaped as those documents are, bytes that are no
// UTF-8 replaced by U+FFFD.
#pragma once

#include "readings.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);
// `value` as a JSON number in the shortest digits that read back as it; null where it is not
// finite.
void AppendJsonNumber(std::string& out, double value);

// A sensor's description (SensorJson) as text, cut where each property takes its reading:
// made once for a sensor, written for every reading of it.
struct TDescriptionText {
    struct TProperty {
        std::string Head; // `{"name":"Temperature","unit":"°C","extra":`
        std::string Tail; // `,"role":"value"`: the keys after "extra"
        bool Extra = false; // the description's: an extra reading of the sensor
    };
    std::string Head; // `{"category":...,"properties":[`
    std::vector<TProperty> Properties;
};
TDescriptionText DescriptionText(const nlohmann::ordered_json& description);

// The fields AddReadingJson adds to a property, each after a comma: "value" (or "text"),
// "word", "status", "extra" where `withExtra` (a description has its own place for it),
// "source", "reason", the limits, alarms and limit errors, and the texts for people.
void AppendReadingFields(std::string& out, const TReadingLine& line, bool withExtra);

// The description with `readings` in its properties, as SensorJson with AddReadingJson on
// each property gives it; a property past the end of `readings` reads `missing`, with the
// description's Extra.
void AppendDescribedSensor(std::string& out, const TDescriptionText& description,
    const std::vector<TReadingLine>& readings, System::Sensors::TReadStatus missing);

} // namespace sensorscope::cli
