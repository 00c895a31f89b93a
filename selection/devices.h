// The devices sensors belong to, as their sources record them: each device's heading and
// adapter, and each sensor's label within it.
#pragma once

#include "platform/sensors/device.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope {

// What the grouping needs of a sensor: the framework's names, raw (not yet made safe).
struct TSensorKey {
    std::string_view Name;
    std::string_view UniqueId;
    std::string_view Type; // the type's name: the label of a sensor that has none
    const System::Sensors::TDeviceRecord* Device = nullptr; // none: a device of its own
    std::string_view Label; // within its device
};

struct TDeviceGroup {
    std::string Key; // the record's
    std::string Heading; // "coretemp-isa-0000", "BAT0", "Lid Switch"
    std::string Adapter; // "ISA adapter" for a hwmon chip on the ISA bus; empty elsewhere
    std::vector<std::size_t> Members; // indices into the keys, in their order
    std::vector<std::string> Labels; // one per member: "Core 0", "voltage"
};

// The devices of `keys`, in the order each first appears: the sensors that share a device
// record are one device, headed and labelled as the record and their identities say.
std::vector<TDeviceGroup> GroupDevices(const std::vector<TSensorKey>& keys);

} // namespace sensorscope
