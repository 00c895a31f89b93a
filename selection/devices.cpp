/*
 * Gathers sensors into devices in one pass, identifying a device by the address of its record and
 * not by its text, so two records with equal headings stay apart. A map remembers which group each
 * record opened.
 */
#include "devices.h"

#include <unordered_map>

namespace sensorscope {

std::vector<TDeviceGroup> GroupDevices(const std::vector<TSensorKey>& keys)
{
    std::vector<TDeviceGroup> groups;
    std::unordered_map<const System::Sensors::TDeviceRecord*, std::size_t> byRecord;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const TSensorKey& key = keys[i];
        // try_emplace stores the index the new group is about to get. A sensor without a record
        // skips the map, so two such sensors never share a group.
        const auto [at, added] = key.Device == nullptr
            ? std::pair { byRecord.end(), true }
            : byRecord.try_emplace(key.Device, groups.size());
        if (added) {
            TDeviceGroup group;
            if (key.Device != nullptr)
                group = { key.Device->Key, key.Device->Heading, key.Device->Adapter, {}, {} };
            else
                group = { std::string(key.UniqueId), std::string(key.Name), {}, {}, {} };
            groups.push_back(std::move(group));
        }
        TDeviceGroup& group = groups[added ? groups.size() - 1 : at->second];
        group.Members.push_back(i);
        group.Labels.emplace_back(!key.Label.empty() ? key.Label
                : !key.Type.empty()                  ? key.Type
                                                     : std::string_view("value"));
    }
    return groups;
}

} // namespace sensorscope
