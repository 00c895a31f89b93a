#include "selection.h"

#include "errors.h"
#include "text.h"

#include <algorithm>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    std::string oneLine(std::string text)
    {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    }

    bool hasId(std::span<const std::string> ids, const std::string& id) noexcept
    {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
} // namespace

TSensorManager& ActiveManager()
{
    try {
        TSensorManager& manager = TSensorManager::Current();
        if (!manager.Active())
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

TSensorArray SelectSensors(const TSensorArray& sensors, std::span<const std::string> ids)
{
    TSensorArray chosen;
    std::string unknown;
    for (const std::string& id : ids) {
        const auto found = std::find_if(sensors.begin(), sensors.end(),
            [&id](const auto& sensor) { return sensor->UniqueId() == id; });
        if (found != sensors.end()) {
            chosen.push_back(*found);
            continue;
        }
        unknown.append(unknown.empty() ? "" : ", ").append("\"").append(id).append("\"");
    }
    if (!unknown.empty())
        throw EFailure(oneLine(Concat({ "no sensor has the unique id ", unknown })));
    return chosen;
}

TSensorArray SensorsAmong(const TSensorArray& sensors, std::span<const std::string> ids)
{
    if (ids.empty())
        return sensors;
    TSensorArray chosen;
    for (const auto& sensor : sensors) {
        if (hasId(ids, sensor->UniqueId()))
            chosen.push_back(sensor);
    }
    return chosen;
}

} // namespace sensorscope::cli
