// Reads the JSON array of `sensorscope-cli list --json` (or `show --json` with "show") from
// standard input, checks it against the documented schema, and prints the category listing it
// implies: each category as "N - Name", then " -> Type" (or "Unknown") per sensor in it, with
// the lines that only a location sensor adds left out. Exits 1 with the first violation.
#include "platform/sensors/sensors.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using nlohmann::json;
using namespace System::Sensors;

namespace {

void require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}

void checkProperty(const json& property, bool withValues, const std::string& where)
{
    require(property.is_object(), where + " is no object");
    require(property.value("name", json()).is_string(), where + ".name is no string");
    require(property.value("unit", json()).is_string(), where + ".unit is no string");
    require(property.value("extra", json()).is_boolean(), where + ".extra is no boolean");
    if (!withValues) {
        require(!property.contains("value") && !property.contains("text"),
            where + " has a value in list output");
        return;
    }
    const json& status = property.value("status", json());
    const bool text = property.contains("text");
    require(text != property.contains("value"), where + " has not exactly one of value and text");
    const std::string field = text ? "text" : "value";
    const json& value = property[field];
    require(status.is_string(), where + ".status is no string");
    if (status == "ok")
        require(text ? value.is_string() : value.is_number(),
            where + "." + field + " is no " + (text ? "string" : "number")
                + " though its status is ok");
    else
        require(value.is_null(),
            where + "." + field + " is not null though its status is " + status.dump());
}

void checkSensor(const json& sensor, bool withValues, const std::string& where)
{
    require(sensor.is_object(), where + " is no object");
    for (const char* field :
        { "category", "class", "name", "manufacturer", "model", "serial", "unique_id" })
        require(sensor.value(field, json()).is_string(), where + "." + field + " is no string");
    const json& type = sensor.value("type", json(0));
    require(type.is_string() || type.is_null(), where + ".type is neither string nor null");
    require(!sensor["unique_id"].get<std::string>().empty(), where + ".unique_id is empty");
    for (const char* field : { "channel", "label" })
        require(sensor.value(field, json()).is_string(), where + "." + field + " is no string");
    const json& device = sensor.value("device", json());
    require(device.is_object(), where + ".device is no object");
    for (const char* field : { "heading", "key", "adapter", "bus" })
        require(
            device.value(field, json()).is_string(), where + ".device." + field + " is no string");
    const std::string key = device["key"].get<std::string>();
    require(!key.empty(), where + ".device.key is empty");
    // Class indices follow the order of probing: no key that survives a reboot holds one.
    static const std::regex probeOrder("(^|[/@:])(hwmon|iio:device|input|hidraw)[0-9]+($|/)");
    require(
        !std::regex_search(key, probeOrder), where + ".device.key " + key + " has a class index");
    const json& properties = sensor.value("properties", json());
    require(properties.is_array(), where + ".properties is no array");
    for (std::size_t i = 0; i < properties.size(); ++i)
        checkProperty(properties[i], withValues, where + ".properties[" + std::to_string(i) + "]");
}

} // namespace

int main(int argc, char** argv)
{
    const bool withValues = argc > 1 && std::string(argv[1]) == "show";
    try {
        const json sensors = json::parse(std::cin);
        require(sensors.is_array(), "the output is no array");
        std::set<std::string> ids;
        // One key, one device: two devices of one machine never share a key.
        std::map<std::string, json> devices;
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            checkSensor(sensors[i], withValues, "[" + std::to_string(i) + "]");
            require(ids.insert(sensors[i]["unique_id"].get<std::string>()).second,
                "unique id " + sensors[i]["unique_id"].dump() + " is not unique");
            const json& device = sensors[i]["device"];
            const auto [at, added] = devices.try_emplace(device["key"].get<std::string>(), device);
            require(added || at->second == device,
                "two devices of key " + device["key"].dump() + ": " + at->second.dump() + ", "
                    + device.dump());
        }
        const TEnumInfo& categories = TypeInfo<TSensorCategory>();
        for (std::size_t c = 0; c < categories.Values.size(); ++c) {
            std::cout << c << " - " << categories.Values[c] << '\n';
            for (const json& sensor : sensors) {
                const json& type = sensor["type"];
                if (sensor["category"] == categories.Values[c])
                    std::cout << " -> " << (type.is_null() ? "Unknown" : type.get<std::string>())
                              << '\n';
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "json_listing: " << e.what() << '\n';
        return 1;
    }
}
