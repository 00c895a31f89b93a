// How the features that libsensors reports for a hwmon chip become sensors of the framework.
#pragma once

#include "platform/sensors/sensors.h"

#include <sensors/sensors.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace System::Sensors::Linux {

struct THwmonFeatureMapping {
    sensors_feature_type Feature;
    TSensorCategory Category;
    std::uint8_t SensorType; // ordinal in the kind's sensor types, or UnknownSensorType
    // The TProperty ordinal the feature's value is reported as; none where the kind has no
    // property for it (fan speed, energy).
    std::optional<std::uint8_t> Property;
    TUnit Unit;
    double Scale; // from libsensors' unit to Unit
    // The extra reading the value is reported as where the kind has no property for it; "" for
    // none.
    std::string_view Extra;
    // The subfeatures that carry the value, the preferred one first; SENSORS_SUBFEATURE_UNKNOWN
    // fills unused places.
    std::array<sensors_subfeature_type, 2> ValueSubfeatures;
};

// The mapping of a feature type, or null for features that are no sensor (beep_enable, ...).
const THwmonFeatureMapping* FindHwmonMapping(sensors_feature_type feature) noexcept;

} // namespace System::Sensors::Linux
