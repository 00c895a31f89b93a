// The devices sensors belong to, as people who know `sensors` read them: a chip or device name
// for a heading, its adapter for a hwmon chip, and each sensor's label within it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// What the grouping needs of a sensor: the framework's names, raw (not yet made safe).
struct TSensorKey {
    std::string_view Name;
    std::string_view UniqueId;
    std::string_view Type; // the type's name; the label of a sensor whose name is its device's
};

struct TDeviceGroup {
    std::string Key; // the device part of the members' unique ids
    std::string Heading; // "coretemp-isa-0000", "BAT0", "Lid Switch"
    std::string Adapter; // "ISA adapter" for a hwmon chip on the ISA bus; empty elsewhere
    std::vector<std::size_t> Members; // indices into the keys, in their order
    std::vector<std::string> Labels; // one per member: "Core 0", "voltage"
};

// The devices of `keys`, in the order each first appears. A hwmon sensor ("/sys/…/coretemp:temp2")
// belongs to its chip, headed by the libsensors chip name that begins its name; a sensor of a
// device node ("/sys/…/iio:device3#magn") to that node, headed by what its sensors' names share;
// any other sensor (gpsd, GeoClue, the Windows Sensor API) is a device of its own.
std::vector<TDeviceGroup> GroupDevices(const std::vector<TSensorKey>& keys);

// What libsensors calls the adapter of a chip by the bus in its name ("nct6798-isa-0290": "ISA
// adapter"); empty for a name that is no libsensors chip name.
std::string AdapterOf(std::string_view chipName);

} // namespace sensorscope::cli
