/*
 * Turns a command's pick into a list of sensors, and the errors met on the way into the tool's own
 * exceptions. The manager from ActiveManager feeds CurrentSensors, whose list goes to PickSensors
 * or PickedAmong. Both run pickOf and differ only in whether a name without a match, or an empty
 * result, is an error. When a name is at fault, nearestTo adds a spelling hint to the message.
 */
#include "selection.h"

#include "errors.h"
#include "sensor_names.h"
#include "text.h"

#include <algorithm>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    std::string oneLine(std::string text)
    {
        // Messages from exceptions may span lines; a failure is promised on one, so each line
        // break becomes a space.
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }
} // namespace

TSensorManager& ActiveManager(TLook look)
{
    try {
        TSensorManager& manager = TSensorManager::Current();
        // A manager that already watches is returned untouched, even for a single look.
        if (manager.Watching())
            return manager;
        if (look == TLook::Once)
            manager.ActivateOnce();
        else
            manager.Activate();
        return manager;
    } catch (const ESensorManagerException& e) {
        throw EFailure(oneLine(Concat({ "cannot switch the sensor manager on: ", e.what() })));
    }
}

TSensorArray CurrentSensors(TSensorManager& manager)
{
    try {
        return manager.GetSensors();
    } catch (const ESensorManagerException& e) {
        throw EFailure(oneLine(Concat({ "cannot list the sensors: ", e.what() })));
    }
}

std::vector<bool> Picked(const std::vector<TSensorKey>& keys,
    const std::vector<std::string_view>& categories, const TPick& pick,
    std::vector<std::string>* unmatched)
{
    try {
        return PickFlags(keys, categories, pick, unmatched);
    } catch (const EUnknownCategory& e) {
        throw EUsage(e.what());
    }
}

namespace {
    // "; the nearest device is \"nct6798-isa-0290\"", where a device's heading or a sensor's
    // name or label is a slip of the keys away from `name`; empty where none is.
    std::string nearestTo(const TSensorArray& sensors, std::string_view name)
    {
        // The candidate lists below hold views, not copies, so `keys` and `groups` must stay alive
        // until the text is built.
        const std::vector<TSensorKey> keys = SensorKeys(sensors);
        std::vector<std::string_view> devices;
        std::vector<std::string_view> names;
        const std::vector<TDeviceGroup> groups = GroupDevices(keys);
        for (const TDeviceGroup& device : groups) {
            devices.emplace_back(device.Heading);
            for (std::size_t m = 0; m < device.Members.size(); ++m) {
                // Members holds indexes into `keys`, and Labels runs parallel to Members, so `m`
                // gives both names of one sensor.
                names.push_back(keys[device.Members[m]].Name);
                names.emplace_back(device.Labels[m]);
            }
        }
        const std::string_view device = Nearest(name, devices);
        std::string_view sensor = Nearest(name, names);
        // A sensor further off than the device is that device's, named at length.
        if (!device.empty() && !sensor.empty()
            && EditDistance(name, sensor) > EditDistance(name, device))
            sensor = {};
        std::string text;
        if (!device.empty())
            text.append("; the nearest device is \"").append(device).append("\"");
        // A sensor spelled exactly like the device would only repeat it, so it is left out.
        if (!sensor.empty() && sensor != device)
            text.append(device.empty() ? "; the nearest sensor is \"" : ", the nearest sensor \"")
                .append(sensor)
                .append("\"");
        return text;
    }

    TSensorArray pickOf(const TSensorArray& sensors, const TPick& pick, bool strict)
    {
        // This returns before the strict check, so an empty list comes back empty here instead of
        // throwing, even for PickSensors.
        if (pick.All())
            return sensors;
        std::vector<std::string_view> categories;
        categories.reserve(sensors.size());
        for (const auto& sensor : sensors)
            categories.push_back(CategoryName(*sensor));
        std::vector<std::string> unmatched;
        // Keys, categories and the returned flags all follow the order of `sensors`, so one index
        // serves them all below.
        const std::vector<bool> picked = Picked(SensorKeys(sensors), categories, pick, &unmatched);
        TSensorArray chosen;
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            if (picked[i])
                chosen.push_back(sensors[i]);
        }
        // One unmatched name fails the whole pick even if others took sensors. Only the first such
        // name gets a hint; if every name matched yet nothing is left, there is no name to search
        // for.
        if (strict && (chosen.empty() || !unmatched.empty())) {
            const std::string nearest
                = unmatched.empty() ? std::string() : nearestTo(sensors, unmatched.front());
            throw EFailure(oneLine(NothingPicked(pick, unmatched) + nearest));
        }
        return chosen;
    }
} // namespace

TSensorArray PickSensors(const TSensorArray& sensors, const TPick& pick)
{
    return pickOf(sensors, pick, true);
}

TSensorArray PickedAmong(const TSensorArray& sensors, const TPick& pick)
{
    return pickOf(sensors, pick, false);
}

} // namespace sensorscope::cli
