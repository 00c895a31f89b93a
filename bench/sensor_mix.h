// The in-memory machine of the listing benchmarks: N sensors spread over the nine categories,
// every tenth a location sensor.
#pragma once

#include "platform/sensors/testing/test_backend.h"

#include <cstddef>
#include <string>

namespace sensorscope::bench {

inline System::Sensors::TSensorArray SensorMix(std::size_t count)
{
    using namespace System::Sensors;
    TSensorArray sensors;
    sensors.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto category = static_cast<TSensorCategory>(i % 10 == 0 ? 0 : 1 + i % 8);
        sensors.push_back(Testing::MakeSensor(category, 0, "sensor" + std::to_string(i)));
    }
    return sensors;
}

} // namespace sensorscope::bench
