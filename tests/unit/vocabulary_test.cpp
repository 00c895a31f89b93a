/*
 * Pins down the sensor vocabulary that the listings print: the value names of each enumeration,
 * the order of the kind table, the class chain and the names of sensor types. The enumeration
 * checks run once per row of a table that gives the expected count and the first and last name.
 * The other tests compare ordinals, class objects and created sensors with each other, so that a
 * value inserted or moved in one place but not in the others is noticed.
 */
#include "listing/kind_table.h"
#include "platform/sensors/sensors.h"

#include <gtest/gtest.h>

using namespace System::Sensors;

namespace {

// One enumeration with its expected size and end names; a value moved in the middle is not noticed
// by this row alone.
struct EnumCase {
    const TEnumInfo* Info;
    int Count;
    std::string_view First;
    std::string_view Last;
};

// GoogleTest calls this to describe a row in its output instead of dumping the bytes of the
// struct.
void PrintTo(const EnumCase& c, std::ostream* os)
{
    *os << c.Info->Name << " (" << c.First << "…" << c.Last << ")";
}

class EnumNames : public ::testing::TestWithParam<EnumCase> { };

TEST_P(EnumNames, EndsWithTheUnitNameThenNothing)
{
    const EnumCase& c = GetParam();
    // This must stop the test on a mismatch, because the checks below use Count as an index.
    ASSERT_EQ(static_cast<int>(c.Info->Values.size()), c.Count);
    EXPECT_EQ(GetEnumName(*c.Info, 0), c.First);
    EXPECT_EQ(GetEnumName(*c.Info, c.Count - 1), c.Last);
    // One past the last value gives the unit name and anything further gives nothing. For the
    // light types, with one value, index 0 is "AmbientLight", 1 is "System.Sensors" and 2 is
    // empty.
    EXPECT_EQ(GetEnumName(*c.Info, c.Count), "System.Sensors");
    EXPECT_EQ(GetEnumName(*c.Info, c.Count + 1), "");
    EXPECT_EQ(GetEnumName(*c.Info, 255), "");
    EXPECT_EQ(GetEnumName(*c.Info, -1), "");
}

INSTANTIATE_TEST_SUITE_P(Vocabulary, EnumNames,
    ::testing::Values(EnumCase { &TypeInfo<TSensorCategory>(), 9, "Location", "Scanner" },
        EnumCase { &TypeInfo<TLocationSensorType>(), 7, "GPS", "Other" },
        EnumCase { &TypeInfo<TEnvironmentalSensorType>(), 5, "Temperature", "WindDirection" },
        EnumCase {
            &TypeInfo<TMotionSensorType>(), 10, "Accelerometer1D", "GravityAccelerometer3D" },
        EnumCase { &TypeInfo<TOrientationSensorType>(), 9, "Compass1D", "Distance3D" },
        EnumCase { &TypeInfo<TElectricalSensorType>(), 7, "Voltage", "Potentiometer" },
        EnumCase { &TypeInfo<TMechanicalSensorType>(), 7, "BooleanSwitch", "Strain" },
        EnumCase { &TypeInfo<TBiometricSensorType>(), 3, "HumanPresence", "Touch" },
        EnumCase { &TypeInfo<TLightSensorType>(), 1, "AmbientLight", "AmbientLight" },
        EnumCase { &TypeInfo<TScannerSensorType>(), 2, "RFID", "Barcode" },
        EnumCase { &TypeInfo<TCustomLocationSensor::TProperty>(), 13, "Latitude", "CountryRegion" },
        EnumCase {
            &TypeInfo<TCustomEnvironmentalSensor::TProperty>(), 5, "Temperature", "WindSpeed" },
        EnumCase { &TypeInfo<TCustomMotionSensor::TProperty>(), 8, "AccelerationX", "Speed" },
        EnumCase {
            &TypeInfo<TCustomOrientationSensor::TProperty>(), 13, "TiltX", "CompTrueHeading" },
        EnumCase { &TypeInfo<TCustomElectricalSensor::TProperty>(), 6, "Capacitance", "Power" },
        EnumCase { &TypeInfo<TCustomMechanicalSensor::TProperty>(), 8, "SwitchState", "Weight" },
        EnumCase { &TypeInfo<TCustomBiometricSensor::TProperty>(), 3, "HumanPresence", "Touch" },
        EnumCase { &TypeInfo<TCustomLightSensor::TProperty>(), 3, "Lux", "Chromacity" },
        EnumCase { &TypeInfo<TCustomScannerSensor::TProperty>(), 2, "RFIDTag", "BarcodeData" }));

TEST(EnumNames, TypedValuesMatchTheirOrdinals)
{
    // Mechanical is ordinal 4 and electrical 5, the reverse of their order in the kind table, so a
    // swap of the two would show here.
    EXPECT_EQ(GetEnumName(TSensorCategory::Mechanical), "Mechanical");
    EXPECT_EQ(GetEnumName(TSensorCategory::Electrical), "Electrical");
    EXPECT_EQ(GetEnumName(TMotionSensorType::LinearAccelerometer3D), "LinearAccelerometer3D");
    EXPECT_EQ(GetEnumName(TCustomOrientationSensor::TProperty::CompMagHeading), "CompMagHeading");
    EXPECT_EQ(GetEnumName(TCustomMechanicalSensor::TProperty::Weight), "Weight");
}

TEST(SensorKindTable, HoldsTheNineClassesWithElectricalBeforeMechanical)
{
    const std::array<std::pair<std::string_view, TSensorCategory>, 9> expected { {
        { "TCustomLocationSensor", TSensorCategory::Location },
        { "TCustomEnvironmentalSensor", TSensorCategory::Environmental },
        { "TCustomMotionSensor", TSensorCategory::Motion },
        { "TCustomOrientationSensor", TSensorCategory::Orientation },
        { "TCustomElectricalSensor", TSensorCategory::Electrical },
        { "TCustomMechanicalSensor", TSensorCategory::Mechanical },
        { "TCustomBiometricSensor", TSensorCategory::Biometric },
        { "TCustomLightSensor", TSensorCategory::Light },
        { "TCustomScannerSensor", TSensorCategory::Scanner },
    } };
    // The loop indexes both arrays, so their sizes must agree first.
    ASSERT_EQ(sensorscope::SensorKindTable.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TSensorClass& cls = *sensorscope::SensorKindTable[i];
        EXPECT_EQ(cls.ClassName, expected[i].first) << "position " << i + 1;
        EXPECT_EQ(cls.Category, expected[i].second) << "position " << i + 1;
        // Compares addresses: the table and the lookup by category must give the same class
        // object, not merely equal ones.
        EXPECT_EQ(&SensorClassOf(cls.Category), &cls);
        EXPECT_TRUE(cls.InheritsFrom(TCustomSensor::StaticClass()));
        // A sensor created for the category must report this very class, which ties the factory to
        // the table as well.
        const auto sensor = CreateKindSensor(cls.Category, TSensorInit {});
        EXPECT_EQ(&sensor->ClassType(), &cls);
        EXPECT_EQ(sensor->Category(), cls.Category);
    }
}

TEST(SensorClass, KindTestFollowsTheClassChainOnly)
{
    const TSensorClass& motion = TCustomMotionSensor::StaticClass();
    // Only a name and a parent are given, so the kind tests below can succeed through the parent
    // link alone.
    const TSensorClass descendant { "TLinuxMotionSensor", &motion };
    EXPECT_TRUE(descendant.InheritsFrom(motion));
    EXPECT_TRUE(descendant.InheritsFrom(TCustomSensor::StaticClass()));
    EXPECT_FALSE(descendant.InheritsFrom(TCustomLightSensor::StaticClass()));
    // The relation runs from descendant to ancestor and not back.
    EXPECT_FALSE(motion.InheritsFrom(descendant));
}

TEST(SensorTypeName, OutOfRangeOrdinalsAreUnknown)
{
    const TSensorClass& light = TCustomLightSensor::StaticClass();
    EXPECT_EQ(sensorscope::SensorTypeName(light, 0), "AmbientLight");
    // Light has a single type, so 1 is the first ordinal out of range. GetEnumName would give the
    // unit name for it, so SensorTypeName has to check the range itself.
    EXPECT_EQ(sensorscope::SensorTypeName(light, 1), "Unknown");
    EXPECT_EQ(sensorscope::SensorTypeName(light, UnknownSensorType), "Unknown");
    // The common base class is of no kind, so even ordinal 0 has no name.
    EXPECT_EQ(sensorscope::SensorTypeName(TCustomSensor::StaticClass(), 0), "Unknown");
}

} // namespace
