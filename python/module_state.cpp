/*
 * Turns the manager's sensors into records the Python side can keep, and holds the one shared
 * framework state they are checked against. A caller takes the lock, passes that state to the
 * listing, and gets back each sensor stamped with the current activation count. A later read
 * compares the stamp to tell whether its sensor is still open.
 */
#include "module_state.h"

#include <algorithm>
#include <utility>

namespace sensorscope::python {

using namespace System::Sensors;

PyObject* errorClasses[ErrorKindCount] = {};

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

TFramework& framework()
{
    // Never destroyed: a Manager left entered at interpreter exit must not meet a dead lock.
    static auto* instance = new TFramework;
    return *instance;
}

std::vector<TListed> listAll(const TFramework& f, std::optional<std::string_view> source)
{
    if (f.Manager == nullptr || f.Entered == 0)
        throw EModule(TErrorKind::Closed, "the sensor manager is off: enter a Manager first");
    TSensorArray sensors;
    try {
        sensors = f.Manager->GetSensors();
    } catch (const ESensorManagerException& e) {
        throw EModule(
            TErrorKind::Error, oneLine(std::string("cannot list the sensors: ") + e.what()));
    }
    if (source)
        std::erase_if(sensors,
            [&f, source](const auto& sensor) { return f.Manager->SourceOf(*sensor) != *source; });
    std::vector<TListed> listed(sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const TDeviceRecord& device = sensors[i]->Device();
        listed[i].Device = { device.Key, device.Heading, device.Adapter, device.Bus };
        listed[i].Label = sensors[i]->Label();
        listed[i].Source = std::string(f.Manager->SourceOf(*sensors[i]));
        // Moved last: the device, label and source above are still read through this pointer,
        // which is null afterwards.
        listed[i].Sensor = std::move(sensors[i]);
        listed[i].Generation = f.Generation;
    }
    return listed;
}

} // namespace sensorscope::python
