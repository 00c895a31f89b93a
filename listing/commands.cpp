#include "commands.h"

#include "kind_table.h"

#include <string>

namespace sensorscope {

using namespace System::Sensors;

namespace {
    // Every property list ends well before this; a longer one is cut here, without separator.
    constexpr int MaxPropertyLines = 26;

    std::string concat(std::string_view a, std::string_view b)
    {
        std::string s;
        s.reserve(a.size() + b.size());
        s.append(a).append(b);
        return s;
    }

    void listLocationProperties(gui::TLineList& lines)
    {
        const TEnumInfo& properties = TypeInfo<TCustomLocationSensor::TProperty>();
        for (std::string_view name : properties.Values)
            lines.Add(concat("  ...", name));
    }

    void listSensor(gui::TLineList& lines, const TCustomSensor& sensor)
    {
        const int type = sensor.SensorTypeOrdinal();
        std::string_view typeText;
        const TSensorClass& location = TCustomLocationSensor::StaticClass();
        if (sensor.InheritsFrom(location)) {
            typeText = SensorTypeName(location, type);
            lines.Add(typeText);
            listLocationProperties(lines);
        }
        for (const TSensorClass* cls : SensorKindTable) {
            if (cls != &location && sensor.InheritsFrom(*cls))
                typeText = SensorTypeName(*cls, type);
        }
        lines.Add(concat(" -> ", typeText));
    }
} // namespace

std::string TStringLines::Text() const
{
    std::string text;
    for (const auto& line : Lines)
        text.append(line).push_back('\n');
    return text;
}

void ActivateSensorManager()
{
    TSensorManager::Current().Activate();
}

void DeactivateSensorManager()
{
    TSensorManager::Current().Deactivate();
}

void ListSensorKinds(gui::TLineList& lines)
{
    ListSensorKinds(lines, SensorKindTable);
}

void ListSensorKinds(gui::TLineList& lines, std::span<const TSensorClass* const> kinds)
{
    lines.Clear();
    TSensorManager& manager = TSensorManager::Current();
    if (!manager.Active())
        manager.Activate();

    for (const TSensorClass* cls : kinds) {
        lines.Add(concat("ClassName: ", cls->ClassName));
        for (int ordinal = 0; ordinal < MaxPropertyLines; ++ordinal) {
            const std::string_view name = GetEnumName(*cls->Properties, ordinal);
            if (name == UnitName || name.empty()) {
                lines.Add(SeparatorLine);
                break;
            }
            lines.Add(concat("  ", name));
        }
    }
}

void ListSensorCategories(gui::TLineList& lines)
{
    lines.Clear();
    const TEnumInfo& categories = TypeInfo<TSensorCategory>();
    for (int c = 0; c < SensorCategoryCount; ++c) {
        lines.Add(std::to_string(c) + " - " + std::string(GetEnumName(categories, c)));
        const TSensorArray sensors
            = TSensorManager::Current().GetSensorsByCategory(static_cast<TSensorCategory>(c));
        for (const auto& sensor : sensors)
            listSensor(lines, *sensor);
    }
}

} // namespace sensorscope
