// JSON for machines: a sensor's identity and properties as `list --json` gives them, and the
// one way a document is written.
#pragma once

#include "output.h"

#include "platform/sensors/sensors.h"

#include <nlohmann/json.hpp>

namespace sensorscope::cli {

// A device record as JSON: {"heading", "key", "adapter", "bus"}.
nlohmann::ordered_json DeviceJson(const System::Sensors::TDeviceRecord& device);

// A sensor as `list --json` gives it: its identity, its device, its channel and label within
// it, and its available properties.
nlohmann::ordered_json SensorJson(const System::Sensors::TCustomSensor& sensor);

// `json` indented, with a final line break; bytes that are no UTF-8 replaced by U+FFFD.
void WriteJson(const TOutput& out, const nlohmann::ordered_json& json);

} // namespace sensorscope::cli
