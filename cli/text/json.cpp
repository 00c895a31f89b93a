/*
 * Turns a sensor into a JSON object and writes finished documents to the output. The object nests
 * its device's object and one array of properties, the kind's own first and the extra readings
 * after them, told apart by "extra". Keys keep the order they are given in, and DescriptionText
 * later cuts the properties apart at "extra", so that order matters beyond looks.
 */
#include "json.h"

#include "sensor_names.h"

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    constexpr int JsonIndent = 2;

    std::string_view RoleName(TReadingMeaning meaning) noexcept
    {
        // Value shares the return after the switch, which also answers for a role that is none of
        // these three.
        switch (MeaningInfo(meaning).Role) {
        case TReadingRole::Limit:
            return "limit";
        case TReadingRole::State:
            return "state";
        case TReadingRole::Value:
            break;
        }
        return "value";
    }
} // namespace

nlohmann::ordered_json DeviceJson(const TDeviceRecord& device)
{
    return { { "heading", device.Heading }, { "key", device.Key }, { "adapter", device.Adapter },
        { "bus", device.Bus } };
}

nlohmann::ordered_json SensorJson(const TCustomSensor& sensor)
{
    const TSensorIdentity& id = sensor.Identity();
    const std::optional<std::string_view> type = TypeName(sensor);
    nlohmann::ordered_json properties = nlohmann::ordered_json::array();
    for (const TSensorProperty& property : sensor.AvailableProperties()) {
        // "role" comes after "extra" here and in the loop below; DescriptionText puts the keys
        // after "extra" into a property's Tail.
        properties.push_back({ { "name", PropertyName(sensor, property.Ordinal) },
            { "unit", std::string(UnitSymbol(property.Unit)) }, { "extra", false },
            { "role", std::string(RoleName(property.Meaning)) } });
    }
    for (const TExtraReading& extra : sensor.ExtraReadings())
        properties.push_back(
            { { "name", extra.Name }, { "unit", std::string(UnitSymbol(extra.Unit)) },
                { "extra", true }, { "role", std::string(RoleName(extra.Meaning)) } });
    // A sensor without a type gets "type": null, so the key is there either way.
    return {
        { "category", std::string(CategoryName(sensor)) },
        { "type",
            type ? nlohmann::ordered_json(std::string(*type)) : nlohmann::ordered_json(nullptr) },
        { "class", std::string(sensor.ClassName()) },
        { "name", id.Name },
        { "manufacturer", id.Manufacturer },
        { "model", id.Model },
        { "serial", id.SerialNo },
        { "unique_id", id.UniqueId },
        { "device", DeviceJson(sensor.Device()) },
        { "channel", id.Channel },
        { "label", id.Label },
        { "properties", std::move(properties) },
    };
}

void WriteJson(const TOutput& out, const nlohmann::ordered_json& json)
{
    // With the library's default handler, dump would throw on a string that is no valid UTF-8.
    out.Write(json.dump(JsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    out.Write("\n");
    out.Flush();
}

} // namespace sensorscope::cli
