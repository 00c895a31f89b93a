// What compat reads of hwmon and how it takes sensor names.
#pragma once

#include "module_state.h"
#include "readings.h"

#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::python {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

// What compat reads of hwmon: one reading of each feature of a kind, with the class path that
// psutil orders and keys by, in one pass under the lock and with no Sensor object made.
struct TCompatFeature {
    std::string Path; // "/sys/class/hwmon/hwmon3/temp1", psutil's order
    std::string Chip; // the chip's name, psutil's key
    std::string Label; // "" where the feature has none
    cli::TReadingLine Line;
};
std::vector<TCompatFeature> hwmonFeatures(std::string_view kind, std::string_view reading);

std::vector<std::string> namesOf(const py::object& name);

} // namespace sensorscope::python
