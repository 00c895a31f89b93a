#include "kind_table.h"

namespace sensorscope {

using namespace System::Sensors;

const std::array<const TSensorClass*, SensorKindCount> SensorKindTable {
    &TCustomLocationSensor::StaticClass(),
    &TCustomEnvironmentalSensor::StaticClass(),
    &TCustomMotionSensor::StaticClass(),
    &TCustomOrientationSensor::StaticClass(),
    &TCustomElectricalSensor::StaticClass(),
    &TCustomMechanicalSensor::StaticClass(),
    &TCustomBiometricSensor::StaticClass(),
    &TCustomLightSensor::StaticClass(),
    &TCustomScannerSensor::StaticClass(),
};

std::string_view SensorTypeName(const TSensorClass& cls, int ordinal) noexcept
{
    if (cls.SensorTypes == nullptr || ordinal < 0
        || ordinal >= static_cast<int>(cls.SensorTypes->Values.size()))
        return "Unknown";
    return GetEnumName(*cls.SensorTypes, ordinal);
}

} // namespace sensorscope
