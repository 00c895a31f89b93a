// Names of the framework's enumerations and its sensor classes.
#include "sensors.h"

#include <array>

namespace System::Sensors {

namespace {
    // The size is part of the type, so the checks below can compare it with an enumeration's last
    // value at compile time. The names are string literals, so views handed out from a table stay
    // valid for the whole run.
    template <std::size_t N> using Names = std::array<std::string_view, N>;

    // A name is found by using the enumerator's value as an index, so the names in every table
    // here must stand in the order of the enumerators. The checks further down compare how many
    // names there are, not which name stands where, so a reordered enumeration needs its table
    // reordered by hand.
    constexpr Names<9> categoryNames { "Location", "Environmental", "Motion", "Orientation",
        "Mechanical", "Electrical", "Biometric", "Light", "Scanner" };

    constexpr Names<7> locationTypes { "GPS", "Static", "Lookup", "Triangulation", "Broadcast",
        "DeadReckoning", "Other" };
    constexpr Names<5> environmentalTypes { "Temperature", "AtmosphericPressure", "Humidity",
        "WindSpeed", "WindDirection" };
    constexpr Names<10> motionTypes { "Accelerometer1D", "Accelerometer2D", "Accelerometer3D",
        "MotionDetector", "Gyrometer1D", "Gyrometer2D", "Gyrometer3D", "Speedometer",
        "LinearAccelerometer3D", "GravityAccelerometer3D" };
    constexpr Names<9> orientationTypes { "Compass1D", "Compass2D", "Compass3D", "Inclinometer1D",
        "Inclinometer2D", "Inclinometer3D", "Distance1D", "Distance2D", "Distance3D" };
    // The electrical tables stand before the mechanical ones here, although Mechanical comes first
    // among the categories. That is harmless, because kindClasses joins tables to categories by
    // name and not by their position here.
    constexpr Names<7> electricalTypes { "Voltage", "Current", "Capacitance", "Resistance",
        "Inductance", "ElectricalPower", "Potentiometer" };
    constexpr Names<7> mechanicalTypes { "BooleanSwitch", "BooleanSwitchArray", "MultiValueSwitch",
        "Force", "Scale", "Pressure", "Strain" };
    constexpr Names<3> biometricTypes { "HumanPresence", "HumanProximity", "Touch" };
    constexpr Names<1> lightTypes { "AmbientLight" };
    constexpr Names<2> scannerTypes { "RFID", "Barcode" };

    constexpr Names<13> locationProperties { "Latitude", "Longitude", "ErrorRadius", "Altitude",
        "Speed", "TrueHeading", "MagneticHeading", "Address1", "Address2", "City", "StateProvince",
        "PostalCode", "CountryRegion" };
    // The order differs from environmentalTypes: index 3 is "WindDirection" here but "WindSpeed"
    // there. A sensor type's ordinal must therefore not be used as a property's ordinal.
    constexpr Names<5> environmentalProperties { "Temperature", "Pressure", "Humidity",
        "WindDirection", "WindSpeed" };
    constexpr Names<8> motionProperties { "AccelerationX", "AccelerationY", "AccelerationZ",
        "AngleAccelX", "AngleAccelY", "AngleAccelZ", "Motion", "Speed" };
    constexpr Names<13> orientationProperties { "TiltX", "TiltY", "TiltZ", "DistanceX", "DistanceY",
        "DistanceZ", "HeadingX", "HeadingY", "HeadingZ", "MagHeading", "TrueHeading",
        "CompMagHeading", "CompTrueHeading" };
    // There are seven electrical types but six properties: "Potentiometer" has no property of its
    // own name.
    constexpr Names<6> electricalProperties { "Capacitance", "Resistance", "Inductance", "Current",
        "Voltage", "Power" };
    constexpr Names<8> mechanicalProperties { "SwitchState", "SwitchArrayState", "MultiValueState",
        "Force", "AbsPressure", "GaugePressure", "Strain", "Weight" };
    constexpr Names<3> biometricProperties { "HumanPresence", "HumanProximity", "Touch" };
    // "Temperature" also occurs among the environmental properties, as "Speed" does under both
    // location and motion, so a property name identifies a property only together with its
    // category.
    constexpr Names<3> lightProperties { "Lux", "Temperature", "Chromacity" };
    constexpr Names<2> scannerProperties { "RFIDTag", "BarcodeData" };

    // A name table covers its enumeration when it has one name for each value up to `Last`, the
    // enumeration's last value: a value added before it without a name stops the build.
    template <auto Last, std::size_t N> constexpr bool namesEach(const Names<N>& /*names*/)
    {
        // Last is given by the caller and N is deduced from the table. With nine category names
        // the check holds when Scanner has the value 8, since 8 + 1 = 9. It relies on the
        // enumerators running from 0 without gaps.
        return N == static_cast<std::size_t>(Last) + 1;
    }
    static_assert(namesEach<TSensorCategory::Scanner>(categoryNames));
    // Ties the separately declared count to the names as well, because kindClasses takes its size
    // from SensorCategoryCount and is indexed by category.
    static_assert(categoryNames.size() == SensorCategoryCount);
    static_assert(namesEach<TLocationSensorType::Other>(locationTypes));
    static_assert(namesEach<TEnvironmentalSensorType::WindDirection>(environmentalTypes));
    static_assert(namesEach<TMotionSensorType::GravityAccelerometer3D>(motionTypes));
    static_assert(namesEach<TOrientationSensorType::Distance3D>(orientationTypes));
    static_assert(namesEach<TElectricalSensorType::Potentiometer>(electricalTypes));
    static_assert(namesEach<TMechanicalSensorType::Strain>(mechanicalTypes));
    static_assert(namesEach<TBiometricSensorType::Touch>(biometricTypes));
    static_assert(namesEach<TLightSensorType::AmbientLight>(lightTypes));
    static_assert(namesEach<TScannerSensorType::Barcode>(scannerTypes));
    static_assert(namesEach<TCustomLocationSensor::TProperty::CountryRegion>(locationProperties));
    static_assert(
        namesEach<TCustomEnvironmentalSensor::TProperty::WindSpeed>(environmentalProperties));
    static_assert(namesEach<TCustomMotionSensor::TProperty::Speed>(motionProperties));
    static_assert(
        namesEach<TCustomOrientationSensor::TProperty::CompTrueHeading>(orientationProperties));
    static_assert(namesEach<TCustomElectricalSensor::TProperty::Power>(electricalProperties));
    static_assert(namesEach<TCustomMechanicalSensor::TProperty::Weight>(mechanicalProperties));
    static_assert(namesEach<TCustomBiometricSensor::TProperty::Touch>(biometricProperties));
    static_assert(namesEach<TCustomLightSensor::TProperty::Chromacity>(lightProperties));
    static_assert(namesEach<TCustomScannerSensor::TProperty::BarcodeData>(scannerProperties));

    // Indexed by TReadStatus.
    constexpr Names<8> readStatusNames { "ok", "unavailable", "permission denied", "device gone",
        "no data", "invalid value", "timed out", "fault" };
    // ReadStatusText indexes this table by status, so a new status needs its text here, at the
    // position of its value.
    static_assert(namesEach<TReadStatus::Fault>(readStatusNames));

    // These objects live as long as the program. Sensor classes keep their addresses and TypeInfo
    // returns references to them, so they must remain namespace-scope objects.
    constexpr TEnumInfo categoryInfo { "TSensorCategory", categoryNames };
    constexpr TEnumInfo locationTypeInfo { "TLocationSensorType", locationTypes };
    constexpr TEnumInfo environmentalTypeInfo { "TEnvironmentalSensorType", environmentalTypes };
    constexpr TEnumInfo motionTypeInfo { "TMotionSensorType", motionTypes };
    constexpr TEnumInfo orientationTypeInfo { "TOrientationSensorType", orientationTypes };
    constexpr TEnumInfo electricalTypeInfo { "TElectricalSensorType", electricalTypes };
    constexpr TEnumInfo mechanicalTypeInfo { "TMechanicalSensorType", mechanicalTypes };
    constexpr TEnumInfo biometricTypeInfo { "TBiometricSensorType", biometricTypes };
    constexpr TEnumInfo lightTypeInfo { "TLightSensorType", lightTypes };
    constexpr TEnumInfo scannerTypeInfo { "TScannerSensorType", scannerTypes };

    // All nine property enumerations carry the same type name, because each is called TProperty
    // inside its own class. To tell them apart, compare the info objects or go through the owning
    // sensor class, not through this name.
    constexpr TEnumInfo locationPropertyInfo { "TProperty", locationProperties };
    constexpr TEnumInfo environmentalPropertyInfo { "TProperty", environmentalProperties };
    constexpr TEnumInfo motionPropertyInfo { "TProperty", motionProperties };
    constexpr TEnumInfo orientationPropertyInfo { "TProperty", orientationProperties };
    constexpr TEnumInfo electricalPropertyInfo { "TProperty", electricalProperties };
    constexpr TEnumInfo mechanicalPropertyInfo { "TProperty", mechanicalProperties };
    constexpr TEnumInfo biometricPropertyInfo { "TProperty", biometricProperties };
    constexpr TEnumInfo lightPropertyInfo { "TProperty", lightProperties };
    constexpr TEnumInfo scannerPropertyInfo { "TProperty", scannerProperties };

    // The root of the class chain. It is given no parent, which is what ends the walk in
    // InheritsFrom.
    constexpr TSensorClass customSensorClass { "TCustomSensor" };

    // Keeps the addresses of `types` and `properties`, so both must be objects that outlive the
    // class, like the infos above; a temporary would leave a dangling pointer. The parent is fixed
    // to customSensorClass, so the hierarchy is exactly two levels deep.
    constexpr TSensorClass kindClass(std::string_view name, TSensorCategory category,
        const TEnumInfo& types, const TEnumInfo& properties)
    {
        return TSensorClass { name, &customSensorClass, category, &types, &properties };
    }

    // Indexed by TSensorCategory.
    constexpr std::array<TSensorClass, SensorCategoryCount> kindClasses {
        kindClass("TCustomLocationSensor", TSensorCategory::Location, locationTypeInfo,
            locationPropertyInfo),
        kindClass("TCustomEnvironmentalSensor", TSensorCategory::Environmental,
            environmentalTypeInfo, environmentalPropertyInfo),
        kindClass(
            "TCustomMotionSensor", TSensorCategory::Motion, motionTypeInfo, motionPropertyInfo),
        kindClass("TCustomOrientationSensor", TSensorCategory::Orientation, orientationTypeInfo,
            orientationPropertyInfo),
        kindClass("TCustomMechanicalSensor", TSensorCategory::Mechanical, mechanicalTypeInfo,
            mechanicalPropertyInfo),
        kindClass("TCustomElectricalSensor", TSensorCategory::Electrical, electricalTypeInfo,
            electricalPropertyInfo),
        kindClass("TCustomBiometricSensor", TSensorCategory::Biometric, biometricTypeInfo,
            biometricPropertyInfo),
        kindClass("TCustomLightSensor", TSensorCategory::Light, lightTypeInfo, lightPropertyInfo),
        kindClass(
            "TCustomScannerSensor", TSensorCategory::Scanner, scannerTypeInfo, scannerPropertyInfo),
    };

    // The category must be a real enumerator, since it is used as an index without a check. The
    // result refers to the table's own element, so repeated calls for one category give the same
    // address, on which InheritsFrom depends.
    constexpr const TSensorClass& classOf(TSensorCategory category)
    {
        return kindClasses[static_cast<std::size_t>(category)];
    }
} // namespace

// Accepts any int and never reads outside the table. For TLightSensorType, which has one name,
// ordinal 0 gives "AmbientLight", 1 gives UnitName, and -1 or 2 gives an empty view.
std::string_view GetEnumName(const TEnumInfo& info, int ordinal) noexcept
{
    // Converted to int so that a negative ordinal is compared as a negative number and not as a
    // huge unsigned one.
    const auto count = static_cast<int>(info.Values.size());
    if (ordinal >= 0 && ordinal < count)
        return info.Values[static_cast<std::size_t>(ordinal)];
    // The ordinal just past the last enumerator has a meaning of its own here and must be tested
    // apart from the values beyond it.
    if (ordinal == count)
        return UnitName;
    return {};
}

// Maps an enumeration to its info through an explicit specialization, so the choice is made at
// compile time. A new enumeration needs a name table, a namesEach check, a TEnumInfo and a line in
// this list.
#define SENSORSCOPE_DEFINE_TYPEINFO(E, info)                                                       \
    template <> const TEnumInfo& TypeInfo<E>() noexcept                                            \
    {                                                                                              \
        return info;                                                                               \
    }
SENSORSCOPE_DEFINE_TYPEINFO(TSensorCategory, categoryInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TLocationSensorType, locationTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TEnvironmentalSensorType, environmentalTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TMotionSensorType, motionTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TOrientationSensorType, orientationTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TElectricalSensorType, electricalTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TMechanicalSensorType, mechanicalTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TBiometricSensorType, biometricTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TLightSensorType, lightTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TScannerSensorType, scannerTypeInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomLocationSensor::TProperty, locationPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomEnvironmentalSensor::TProperty, environmentalPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomMotionSensor::TProperty, motionPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomOrientationSensor::TProperty, orientationPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomElectricalSensor::TProperty, electricalPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomMechanicalSensor::TProperty, mechanicalPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomBiometricSensor::TProperty, biometricPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomLightSensor::TProperty, lightPropertyInfo)
SENSORSCOPE_DEFINE_TYPEINFO(TCustomScannerSensor::TProperty, scannerPropertyInfo)
#undef SENSORSCOPE_DEFINE_TYPEINFO

bool TSensorClass::InheritsFrom(const TSensorClass& other) const noexcept
{
    // Starts at the class itself, so a class inherits from itself. For the location class the walk
    // visits that class, then customSensorClass, then stops at null; asked the other way round,
    // the root finds no match and the result is false.
    for (const TSensorClass* cls = this; cls != nullptr; cls = cls->Parent) {
        // Classes are compared by address, not by name, so a copy of a TSensorClass would not be
        // recognized as the same class.
        if (cls == &other)
            return true;
    }
    return false;
}

const TSensorClass& SensorClassOf(TSensorCategory category) noexcept
{
    return classOf(category);
}

const TSensorClass& TCustomSensor::StaticClass() noexcept
{
    return customSensorClass;
}

// Returns the same table element as SensorClassOf for that category, so a class obtained either
// way passes the address comparison in InheritsFrom.
#define SENSORSCOPE_DEFINE_STATIC_CLASS(Class, category)                                           \
    const TSensorClass& Class::StaticClass() noexcept                                              \
    {                                                                                              \
        return classOf(category);                                                                  \
    }
// Each line names its category, so the order of this list is free, unlike that of kindClasses.
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomLocationSensor, TSensorCategory::Location)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomEnvironmentalSensor, TSensorCategory::Environmental)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomMotionSensor, TSensorCategory::Motion)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomOrientationSensor, TSensorCategory::Orientation)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomElectricalSensor, TSensorCategory::Electrical)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomMechanicalSensor, TSensorCategory::Mechanical)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomBiometricSensor, TSensorCategory::Biometric)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomLightSensor, TSensorCategory::Light)
SENSORSCOPE_DEFINE_STATIC_CLASS(TCustomScannerSensor, TSensorCategory::Scanner)
#undef SENSORSCOPE_DEFINE_STATIC_CLASS

std::string_view ReadStatusText(TReadStatus status) noexcept
{
    // The cast turns a negative value into a very large index, so the single comparison below
    // rejects values on both sides of the range.
    const auto index = static_cast<std::size_t>(status);
    // A value outside the table, such as 8, reads as "unavailable", the text at index 1. That
    // entry must keep its place if the statuses are rearranged.
    return index < readStatusNames.size() ? readStatusNames[index] : readStatusNames[1];
}

} // namespace System::Sensors
