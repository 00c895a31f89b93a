/*
 * Looks up display names in the framework's class tables. A sensor's class may leave a table out,
 * so the search climbs through its parents, and the sensor's ordinal then indexes the table found.
 */
#include "sensor_names.h"

namespace sensorscope {

using namespace System::Sensors;

namespace {
    // The nearest class, from the sensor's own up through its parents, that names `member`.
    template <class Member>
    const TEnumInfo* classInfo(const TCustomSensor& sensor, Member member) noexcept
    {
        for (const TSensorClass* cls = &sensor.ClassType(); cls != nullptr; cls = cls->Parent) {
            if (cls->*member != nullptr)
                return cls->*member;
        }
        return nullptr;
    }
} // namespace

std::string_view CategoryName(const TCustomSensor& sensor) noexcept
{
    return GetEnumName(sensor.Category());
}

std::optional<std::string_view> TypeName(const TCustomSensor& sensor) noexcept
{
    const TEnumInfo* types = classInfo(sensor, &TSensorClass::SensorTypes);
    const std::size_t ordinal = sensor.SensorTypeOrdinal();
    // An ordinal past the table gives no name instead of reading out of bounds.
    if (types == nullptr || ordinal >= types->Values.size())
        return std::nullopt;
    return types->Values[ordinal];
}

std::string_view TypeText(const TCustomSensor& sensor) noexcept
{
    return TypeName(sensor).value_or("Unknown");
}

std::string PropertyName(const TCustomSensor& sensor, std::uint8_t ordinal)
{
    const TEnumInfo* properties = classInfo(sensor, &TSensorClass::Properties);
    // No class on the way up names properties: fall back to the table of the sensor's category,
    // which may be missing too.
    if (properties == nullptr)
        properties = SensorClassOf(sensor.Category()).Properties;
    if (properties != nullptr && ordinal < properties->Values.size())
        return std::string(properties->Values[ordinal]);
    return "Property" + std::to_string(ordinal);
}

} // namespace sensorscope
