#include "hwmon_mapping.h"

#include <algorithm>

namespace System::Sensors::Linux {

namespace {
    constexpr auto u8(auto value)
    {
        return static_cast<std::uint8_t>(value);
    }

    using Env = TCustomEnvironmentalSensor;
    using Elec = TCustomElectricalSensor;
    using Mech = TCustomMechanicalSensor;
    constexpr sensors_subfeature_type None = SENSORS_SUBFEATURE_UNKNOWN;

    constexpr THwmonFeatureMapping Mappings[] = {
        { SENSORS_FEATURE_TEMP, TSensorCategory::Environmental,
            u8(TEnvironmentalSensorType::Temperature), u8(Env::TProperty::Temperature),
            TUnit::Celsius, 1.0, {}, { SENSORS_SUBFEATURE_TEMP_INPUT, None } },
        { SENSORS_FEATURE_HUMIDITY, TSensorCategory::Environmental,
            u8(TEnvironmentalSensorType::Humidity), u8(Env::TProperty::Humidity), TUnit::Percent,
            1.0, {}, { SENSORS_SUBFEATURE_HUMIDITY_INPUT, None } },
        { SENSORS_FEATURE_IN, TSensorCategory::Electrical, u8(TElectricalSensorType::Voltage),
            u8(Elec::TProperty::Voltage), TUnit::Volt, 1.0, {},
            { SENSORS_SUBFEATURE_IN_INPUT, None } },
        { SENSORS_FEATURE_VID, TSensorCategory::Electrical, u8(TElectricalSensorType::Voltage),
            u8(Elec::TProperty::Voltage), TUnit::Volt, 1.0, {}, { SENSORS_SUBFEATURE_VID, None } },
        { SENSORS_FEATURE_CURR, TSensorCategory::Electrical, u8(TElectricalSensorType::Current),
            u8(Elec::TProperty::Current), TUnit::Ampere, 1.0, {},
            { SENSORS_SUBFEATURE_CURR_INPUT, None } },
        { SENSORS_FEATURE_POWER, TSensorCategory::Electrical,
            u8(TElectricalSensorType::ElectricalPower), u8(Elec::TProperty::Power), TUnit::Watt,
            1.0, {}, { SENSORS_SUBFEATURE_POWER_INPUT, SENSORS_SUBFEATURE_POWER_AVERAGE } },
        { SENSORS_FEATURE_ENERGY, TSensorCategory::Electrical, UnknownSensorType, std::nullopt,
            TUnit::Joule, 1.0, "Energy", { SENSORS_SUBFEATURE_ENERGY_INPUT, None } },
        { SENSORS_FEATURE_INTRUSION, TSensorCategory::Mechanical,
            u8(TMechanicalSensorType::BooleanSwitch), u8(Mech::TProperty::SwitchState), TUnit::None,
            1.0, {}, { SENSORS_SUBFEATURE_INTRUSION_ALARM, None } },
        { SENSORS_FEATURE_FAN, TSensorCategory::Mechanical, UnknownSensorType, std::nullopt,
            TUnit::Rpm, 1.0, "FanSpeed", { SENSORS_SUBFEATURE_FAN_INPUT, None } },
    };

} // namespace

const THwmonFeatureMapping* FindHwmonMapping(sensors_feature_type feature) noexcept
{
    const auto* found = std::find_if(std::begin(Mappings), std::end(Mappings),
        [feature](const THwmonFeatureMapping& m) { return m.Feature == feature; });
    return found == std::end(Mappings) ? nullptr : found;
}

} // namespace System::Sensors::Linux
