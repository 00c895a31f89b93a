// The IIO source: which channel attributes give which sensors, and how values are computed.
#include "testbed.h"

#include "platform/sensors/linux/sysfs.h"

#include <cctype>
#include <cerrno>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::o;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;

namespace {

// Rows that use it expect a sensor with a category but no type within it. Such a sensor offers no
// standard property, so its readings show up under Extras alone, as with the step counter.
constexpr std::uint8_t U = UnknownSensorType;

// What one opened sensor must look like. The test compares whole vectors, so the order of
// Properties and Extras counts as much as their content. A row that leaves Extras out still
// asserts that the sensor has none.
struct Expected {
    TSensorCategory Category;
    std::uint8_t Type;
    std::vector<std::uint8_t> Properties;
    std::vector<std::string> Extras = {};
};

// One device and the sensors it must give. Sensors lists them in the order the source returns
// them, and an empty list asserts that the device gives no sensor at all.
struct MappingCase {
    const char* Name;
    std::vector<std::string> Channels; // attribute names; each file holds "1"
    std::vector<Expected> Sensors;
    // When null, the device is added with no parent. The one row that sets it shows that the
    // parent's name can change the sensor type.
    const char* Parent = nullptr; // a parent device's name, if any
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// MappingCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.Name;
}

using C = TSensorCategory;
using namespace Properties;

// The fixture holds no state: each row builds its own Testbed in the test body, so rows cannot
// affect one another.
class IioMapping : public ::testing::TestWithParam<MappingCase> { };

// Builds the device from the row, opens the IIO source once and compares every sensor with its
// Expected by position. Only names are under test here; IioValue covers the computed values.
TEST_P(IioMapping, ChannelsGiveTheseSensors)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const MappingCase& c = GetParam();
    Testbed bed;
    // The values end in a newline, as sysfs files commonly do, so reading them also exercises its
    // removal.
    TAttributes attributes { { "name", "testdrv\n" } };
    // Scales and other describing attributes in the row get the value 1 too, so a row can list
    // them beside real channels without choosing values.
    for (const std::string& channel : c.Channels)
        attributes.emplace_back(channel, "1\n");
    // The parent has to be added first, because the path that Add returns for it is what ties the
    // IIO device to it below.
    std::string parent;
    if (c.Parent != nullptr)
        parent = bed.Add("platform", c.Parent, {});
    bed.Add("iio", "iio:device0", attributes, {}, parent);

    // Opening comes after the whole device is in place, since the attributes found there decide
    // which sensors exist.
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    // This must be an ASSERT: the loop indexes c.Sensors with the position in sensors, and a
    // surplus sensor would run past the end of the row.
    ASSERT_EQ(sensors.size(), c.Sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        // Adds the sensor's name to each failure in this round of the loop, which tells apart the
        // sensors of a device that gives several.
        SCOPED_TRACE(sensors[i]->Identity().Name);
        EXPECT_EQ(sensors[i]->Category(), c.Sensors[i].Category);
        // Checks the class of the object besides the category it reports, so that the two cannot
        // drift apart.
        EXPECT_TRUE(sensors[i]->InheritsFrom(SensorClassOf(c.Sensors[i].Category)));
        EXPECT_EQ(sensors[i]->SensorTypeOrdinal(), c.Sensors[i].Type);
        std::vector<std::uint8_t> properties;
        // Reduces each property to its ordinal, the form the rows use. Units are checked in the
        // tests further down.
        for (const TSensorProperty& p : sensors[i]->AvailableProperties())
            properties.push_back(p.Ordinal);
        EXPECT_EQ(properties, c.Sensors[i].Properties);
        std::vector<std::string> extras;
        for (const TExtraReading& e : sensors[i]->ExtraReadings())
            extras.push_back(e.Name);
        EXPECT_EQ(extras, c.Sensors[i].Extras);
        // The prefix is enough here, as the full path depends on the test bed. The identity test
        // at the end checks the whole form, path and channel suffix.
        EXPECT_TRUE(sensors[i]->Identity().UniqueId.starts_with("/sys/devices/"));
    }
}

// The full sensor expected from three acceleration axes, shared by two rows. The two extras are
// expected although no row lists an attribute for them; linear acceleration and gravity sensors
// have neither.
Expected accel3()
{
    return { C::Motion, o(TMotionSensorType::Accelerometer3D),
        { o(Motion::AccelerationX), o(Motion::AccelerationY), o(Motion::AccelerationZ) },
        { "Orientation", "Location" } };
}

// Sensors are expected in the sorted order of their attribute names, not in the row's order:
// capacitance comes before current although current is listed first. Axes of one kind join into
// one sensor, while indexed channels stay apart, so in_voltage0, in_voltage1 and their difference
// give three. Some channels depend on their neighbours: in_intensity_both becomes Lux when there
// is no illuminance channel, but an extra reading beside one. Likewise in_proximity gives
// HumanPresence rather than HumanProximity under the HID parent. A new row must follow the same
// order.
INSTANTIATE_TEST_SUITE_P(Rows, IioMapping,
    ::testing::Values(
        MappingCase { "accel3d",
            { "in_accel_x_raw", "in_accel_y_raw", "in_accel_z_raw", "in_accel_scale" },
            { accel3() } },
        MappingCase { "accel2d", { "in_accel_x_raw", "in_accel_y_raw" },
            { { C::Motion, o(TMotionSensorType::Accelerometer2D),
                { o(Motion::AccelerationX), o(Motion::AccelerationY) },
                { "Orientation", "Location" } } } },
        MappingCase { "accel without axis", { "in_accel_raw" },
            { { C::Motion, o(TMotionSensorType::Accelerometer1D), { o(Motion::AccelerationX) },
                { "Orientation", "Location" } } } },
        MappingCase { "linear accel apart from accel",
            { "in_accel_linear_x_raw", "in_accel_linear_y_raw", "in_accel_linear_z_raw",
                "in_accel_x_raw", "in_accel_y_raw", "in_accel_z_raw" },
            { { C::Motion, o(TMotionSensorType::LinearAccelerometer3D),
                  { o(Motion::AccelerationX), o(Motion::AccelerationY),
                      o(Motion::AccelerationZ) } },
                accel3() } },
        MappingCase { "gravity", { "in_gravity_x_raw", "in_gravity_y_raw", "in_gravity_z_raw" },
            { { C::Motion, o(TMotionSensorType::GravityAccelerometer3D),
                { o(Motion::AccelerationX), o(Motion::AccelerationY),
                    o(Motion::AccelerationZ) } } } },
        MappingCase { "gyro 1D on z", { "in_anglvel_z_raw" },
            { { C::Motion, o(TMotionSensorType::Gyrometer1D), { o(Motion::AngleAccelZ) } } } },
        MappingCase { "gyro 3D", { "in_anglvel_x_raw", "in_anglvel_y_raw", "in_anglvel_z_raw" },
            { { C::Motion, o(TMotionSensorType::Gyrometer3D),
                { o(Motion::AngleAccelX), o(Motion::AngleAccelY), o(Motion::AngleAccelZ) } } } },
        MappingCase { "speed", { "in_velocity_sqrt(x^2+y^2+z^2)_input" },
            { { C::Motion, o(TMotionSensorType::Speedometer), { o(Motion::Speed) } } } },
        MappingCase { "activities form one detector",
            { "in_activity_walking_input", "in_activity_running_input", "in_activity_still_input",
                "in_activity_jogging_input" },
            { { C::Motion, o(TMotionSensorType::MotionDetector), { o(Motion::Motion) },
                { "JoggingConfidence", "RunningConfidence", "StillConfidence",
                    "WalkingConfidence" } } } },
        MappingCase { "activity names made CamelCase, the unnamed and doubles left out",
            { "in_activity_input", "in_activity_stair_climbing_input",
                "in_activity_stair-climbing_input", "in_activity_%%_input" },
            { { C::Motion, o(TMotionSensorType::MotionDetector), { o(Motion::Motion) },
                { "StairClimbingConfidence" } } } },
        MappingCase {
            "steps", { "in_steps_input", "in_steps_en" }, { { C::Motion, U, {}, { "Steps" } } } },
        MappingCase { "magnetometer", { "in_magn_x_raw", "in_magn_y_raw", "in_magn_z_raw" },
            { { C::Orientation, o(TOrientationSensorType::Compass3D),
                { o(Orientation::HeadingX), o(Orientation::HeadingY),
                    o(Orientation::HeadingZ) } } } },
        MappingCase { "magnetometer 2D beside its headings",
            { "in_magn_x_raw", "in_magn_y_raw", "in_rot_from_north_magnetic_raw" },
            { { C::Orientation, o(TOrientationSensorType::Compass2D),
                  { o(Orientation::HeadingX), o(Orientation::HeadingY) } },
                { C::Orientation, o(TOrientationSensorType::Compass1D),
                    { o(Orientation::MagHeading) } } } },
        MappingCase { "magnetometer 1D on z", { "in_magn_z_raw" },
            { { C::Orientation, o(TOrientationSensorType::Compass1D),
                { o(Orientation::HeadingZ) } } } },
        MappingCase { "headings form one compass",
            { "in_rot_from_north_magnetic_tilt_comp_raw", "in_rot_from_north_true_tilt_comp_raw",
                "in_rot_from_north_magnetic_raw", "in_rot_from_north_true_raw" },
            { { C::Orientation, o(TOrientationSensorType::Compass1D),
                { o(Orientation::MagHeading), o(Orientation::TrueHeading),
                    o(Orientation::CompMagHeading), o(Orientation::CompTrueHeading) } } } },
        MappingCase { "quaternion", { "in_rot_quaternion_raw" },
            { { C::Orientation, U, {},
                { "QuaternionW", "QuaternionX", "QuaternionY", "QuaternionZ" } } } },
        MappingCase { "yaw, pitch and roll",
            { "in_rot_yaw_raw", "in_rot_pitch_raw", "in_rot_roll_raw" },
            { { C::Orientation, U, {}, { "Pitch", "Roll", "Yaw" } } } },
        MappingCase { "inclinometer", { "in_incli_x_raw", "in_incli_y_raw" },
            { { C::Orientation, o(TOrientationSensorType::Inclinometer2D),
                { o(Orientation::TiltX), o(Orientation::TiltY) } } } },
        MappingCase { "distance", { "in_distance_raw" },
            { { C::Orientation, o(TOrientationSensorType::Distance1D),
                { o(Orientation::DistanceX) } } } },
        MappingCase { "hinge angles, one each", { "in_angl0_raw", "in_angl1_raw", "in_angl2_raw" },
            { { C::Orientation, U, {}, { "Angle" } }, { C::Orientation, U, {}, { "Angle" } },
                { C::Orientation, U, {}, { "Angle" } } } },
        MappingCase { "light channels form one sensor",
            { "in_illuminance_input", "in_intensity_both_raw", "in_intensity_ir_raw",
                "in_cct_input", "in_chromaticity_x_raw", "in_chromaticity_y_raw" },
            { { C::Light, o(TLightSensorType::AmbientLight),
                { o(Light::Lux), o(Light::Temperature), o(Light::Chromacity) },
                { "ChromaticityY", "BothIntensity", "IrIntensity" } } } },
        MappingCase { "light from intensity_both where no illuminance channel is",
            { "in_intensity_both_raw", "in_intensity_ir_raw", "in_colortemp_raw" },
            { { C::Light, o(TLightSensorType::AmbientLight),
                { o(Light::Lux), o(Light::Temperature) }, { "IrIntensity" } } } },
        MappingCase { "colour temperature", { "in_colortemp_raw" },
            { { C::Light, o(TLightSensorType::AmbientLight), { o(Light::Temperature) } } } },
        MappingCase { "uv index", { "in_uvindex_input" }, { { C::Light, U, {}, { "UVIndex" } } } },
        MappingCase { "proximity", { "in_proximity_raw", "in_proximity_scale" },
            { { C::Biometric, o(TBiometricSensorType::HumanProximity),
                { o(Biometric::HumanProximity) }, { "Near" } } } },
        MappingCase { "attention", { "in_attention_raw" },
            { { C::Biometric, o(TBiometricSensorType::HumanPresence),
                { o(Biometric::HumanPresence) } } } },
        MappingCase { "presence sensor of a HID hub", { "in_proximity_raw" },
            { { C::Biometric, o(TBiometricSensorType::HumanPresence),
                { o(Biometric::HumanPresence) } } },
            "HID-SENSOR-200011.3.auto" },
        MappingCase { "temperature", { "in_temp_input" },
            { { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                { o(Environmental::Temperature) } } } },
        MappingCase { "indexed temperatures, one each", { "in_temp0_input", "in_temp1_input" },
            { { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                  { o(Environmental::Temperature) } },
                { C::Environmental, o(TEnvironmentalSensorType::Temperature),
                    { o(Environmental::Temperature) } } } },
        MappingCase { "pressure", { "in_pressure_input" },
            { { C::Environmental, o(TEnvironmentalSensorType::AtmosphericPressure),
                { o(Environmental::Pressure) } } } },
        MappingCase { "humidity", { "in_humidityrelative_raw" },
            { { C::Environmental, o(TEnvironmentalSensorType::Humidity),
                { o(Environmental::Humidity) } } } },
        MappingCase { "gas and chemistry",
            { "in_concentration_co2_raw", "in_electricalconductivity_raw",
                "in_massconcentration_pm2p5_input", "in_ph_raw" },
            { { C::Environmental, U, {}, { "Co2Concentration" } },
                { C::Environmental, U, {}, { "ElectricalConductivity" } },
                { C::Environmental, U, {}, { "Pm2p5MassConcentration" } },
                { C::Environmental, U, {}, { "PH" } } } },
        MappingCase { "voltages, one per index and pair",
            { "in_voltage0_raw", "in_voltage1_raw", "in_voltage0-voltage1_raw",
                "in_voltage_scale" },
            { { C::Electrical, o(TElectricalSensorType::Voltage), { o(Electrical::Voltage) } },
                { C::Electrical, o(TElectricalSensorType::Voltage), { o(Electrical::Voltage) } },
                { C::Electrical, o(TElectricalSensorType::Voltage),
                    { o(Electrical::Voltage) } } } },
        MappingCase { "alternating voltage and current",
            { "in_altvoltage0_raw", "in_altcurrent0_raw" },
            { { C::Electrical, o(TElectricalSensorType::Current), { o(Electrical::Current) } },
                { C::Electrical, o(TElectricalSensorType::Voltage),
                    { o(Electrical::Voltage) } } } },
        MappingCase { "current, power, capacitance, resistance",
            { "in_current0_raw", "in_power0_raw", "in_capacitance0_raw", "in_resistance0_raw" },
            { { C::Electrical, o(TElectricalSensorType::Capacitance),
                  { o(Electrical::Capacitance) } },
                { C::Electrical, o(TElectricalSensorType::Current), { o(Electrical::Current) } },
                { C::Electrical, o(TElectricalSensorType::ElectricalPower),
                    { o(Electrical::Power) } },
                { C::Electrical, o(TElectricalSensorType::Resistance),
                    { o(Electrical::Resistance) } } } },
        MappingCase { "digital potentiometer", { "out_resistance0_raw", "out_resistance_scale" },
            { { C::Electrical, o(TElectricalSensorType::Potentiometer),
                { o(Electrical::Resistance) } } } },
        MappingCase {
            "other output channels give nothing", { "out_voltage0_raw", "out_current0_raw" }, {} },
        MappingCase { "energy", { "in_energy_input" }, { { C::Electrical, U, {}, { "Energy" } } } },
        MappingCase { "channels of no kind",
            { "in_timestamp_raw", "in_count0_raw", "in_index0_raw", "in_phase0_raw",
                "in_positionrelative_x_raw" },
            {} },
        MappingCase { "describing attributes alone make no channel",
            { "in_accel_x_mean_raw", "in_accel_x_peak_raw", "in_accel_scale",
                "in_accel_x_calibbias", "in_illuminance_calibscale" },
            {} },
        MappingCase { "unknown channel types give nothing",
            { "in_flux_capacitance_raw", "in_wibble0_input" }, {} }));

// One reading to compute. The attributes must give exactly one sensor, because the test reads the
// first and requires that there be no other.
struct ValueCase {
    const char* Name;
    TAttributes Attributes;
    // An ordinal within the category of the sensor. It may name a property the sensor does not
    // offer, as the last row does to expect Unavailable.
    std::uint8_t Property;
    TReadStatus Status;
    // Compared only when Status is Ok, so rows that expect a failure leave it at its default.
    double Value = 0;
    // A processed row leaves this at 0, and the test then requires the reading's resolution to be
    // 0 as well.
    double Resolution = 0; // one step of a raw count; none for processed values
};

// Shows the row by name in failure messages, by the same lookup as the overload for MappingCase.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.Name;
}

class IioValue : public ::testing::TestWithParam<ValueCase> { };

// Goes the whole way from attribute text to converted reading: a device with the row's attributes
// is opened and one property is read through the public interface.
TEST_P(IioValue, IsComputedInTheUnitOfItsProperty)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const ValueCase& c = GetParam();
    Testbed bed;
    // A copy, because the parameter is const and shared, and the name still has to be appended.
    TAttributes attributes = c.Attributes;
    attributes.emplace_back("name", "drv\n");
    bed.Add("iio", "iio:device0", attributes);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    // Attributes such as in_scale or scale must not turn into sensors of their own; this would
    // catch it. It also guards the access to the first element.
    ASSERT_EQ(sensors.size(), 1U);
    const TReading r = sensors[0]->Read(c.Property);
    EXPECT_EQ(r.Status, c.Status);
    // A reading without Ok status carries no value to rely on, so neither number is compared then.
    if (c.Status == TReadStatus::Ok) {
        // The tolerance is relative with a small fixed part for values near zero. For 101325 Pa it
        // allows about 0.0001, enough for rounding in the unit conversion but not for a wrong
        // factor.
        EXPECT_NEAR(r.Value, c.Value, 1e-9 + std::abs(c.Value) * 1e-9);
        // The fixed part is smaller than for the value because steps can be tiny: 0.019154 / g is
        // about 0.00195. With an expected step of 0 it leaves just 1e-12.
        EXPECT_NEAR(r.Resolution, c.Resolution, 1e-12 + c.Resolution * 1e-9);
    }
}

// Metres per second squared in one standard gravity. IIO gives acceleration in the former and the
// sensor reports the latter, hence the divisions by g in the rows.
constexpr double g = 9.80665;

// A raw value becomes (raw + offset) * scale, then the unit is converted. For the offset row, (100
// - 50) * 10 = 500 millidegrees, which is 0.5 degrees, and one raw step is 10 / 1000 = 0.01; the
// offset does not enter the step. In the magnetic row, (20 - 10) * 0.5 = 5 gauss, or 500
// microtesla. The nearest scale wins: the channel's own, then the type's, the direction's and the
// device's. Text that is no number, in value or scale, gives Unavailable instead of a fallback
// such as 0 or 1.
INSTANTIATE_TEST_SUITE_P(Values, IioValue,
    ::testing::Values(
        ValueCase { "raw times shared scale in g",
            { { "in_accel_x_raw", "-512\n" }, { "in_accel_scale", "0.019154\n" } },
            o(Motion::AccelerationX), TReadStatus::Ok, -512 * 0.019154 / g, 0.019154 / g },
        ValueCase { "the channel's own scale wins",
            { { "in_accel_x_raw", "100\n" }, { "in_accel_x_scale", "0.5\n" },
                { "in_accel_scale", "7\n" }, { "in_scale", "9\n" }, { "scale", "11\n" } },
            o(Motion::AccelerationX), TReadStatus::Ok, 50 / g, 0.5 / g },
        ValueCase { "the direction's scale before the device's",
            { { "in_temp_raw", "1000\n" }, { "in_scale", "2\n" }, { "scale", "5\n" } },
            o(Environmental::Temperature), TReadStatus::Ok, 2.0, 0.002 },
        ValueCase { "indexed scale before the type's",
            { { "in_voltage3_raw", "10\n" }, { "in_voltage3_scale", "100\n" },
                { "in_voltage_scale", "1\n" } },
            o(Electrical::Voltage), TReadStatus::Ok, 1.0, 0.1 },
        ValueCase { "offset added before scaling",
            { { "in_temp_raw", "100\n" }, { "in_temp_offset", "-50\n" },
                { "in_temp_scale", "10\n" } },
            o(Environmental::Temperature), TReadStatus::Ok, 0.5, 0.01 },
        ValueCase { "input wins over raw and ignores scale",
            { { "in_illuminance_input", "321.5\n" }, { "in_illuminance_raw", "7\n" },
                { "in_illuminance_scale", "3\n" } },
            o(Light::Lux), TReadStatus::Ok, 321.5 },
        ValueCase { "processed pressure in pascal", { { "in_pressure_processed", "101.325\n" } },
            o(Environmental::Pressure), TReadStatus::Ok, 101325 },
        ValueCase { "angular velocity in degrees per second",
            { { "in_anglvel_y_raw", "1\n" }, { "in_anglvel_scale", "0.017453292519943295\n" } },
            o(Motion::AngleAccelY), TReadStatus::Ok, 1.0, 1.0 },
        ValueCase { "magnetic field in microtesla, from gauss",
            { { "in_magn_y_raw", "-312\n" }, { "in_magn_scale", "0.001000\n" } },
            o(Orientation::HeadingY), TReadStatus::Ok, -31.2, 0.1 },
        ValueCase { "magnetic field with an offset",
            { { "in_magn_z_raw", "20\n" }, { "in_magn_z_offset", "-10\n" },
                { "in_magn_scale", "0.5\n" } },
            o(Orientation::HeadingZ), TReadStatus::Ok, 500, 50 },
        ValueCase { "garbage value", { { "in_humidityrelative_raw", "n/a\n" } },
            o(Environmental::Humidity), TReadStatus::Unavailable },
        ValueCase { "garbage scale", { { "in_temp_raw", "5\n" }, { "in_temp_scale", "fast\n" } },
            o(Environmental::Temperature), TReadStatus::Unavailable },
        ValueCase { "empty value", { { "in_proximity_raw", "\n" } }, o(Biometric::HumanProximity),
            TReadStatus::Unavailable },
        ValueCase { "a property the sensor lacks", { { "in_accel_x_raw", "1\n" } },
            o(Motion::AccelerationZ), TReadStatus::Unavailable }));

// One set of confidences and the Motion reading drawn from them. Every row must still open as one
// sensor, even where no activity has a name.
struct ActivityCase {
    const char* Name;
    TAttributes Attributes;
    TReadStatus Status; // of Motion
    // Either 1 or 0, and compared only when Status is Ok.
    double Motion = 0;
};

// Prints the row's name, which here keeps the spaces that the generated test name loses.
void PrintTo(const ActivityCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Also without state of its own. The suite runs under the prefix Activities, which keeps it apart
// from the plain test of the same suite name below.
class IioActivity : public ::testing::TestWithParam<ActivityCase> { };

// Motion is derived from several files at once, so one bad confidence decides the status of the
// whole reading. Compare the test of the extra readings, where each stands alone.
TEST_P(IioActivity, MotionIsAWayOfMovingBeingLikeliest)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const ActivityCase& c = GetParam();
    Testbed bed;
    TAttributes attributes = c.Attributes;
    attributes.emplace_back("name", "hid-sensor-activity\n");
    bed.Add("iio", "iio:device0", attributes);
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TReading r = sensors[0]->Read(o(Motion::Motion));
    // The reason is streamed in so that a row failing with the wrong status says what the source
    // objected to.
    EXPECT_EQ(r.Status, c.Status) << r.Reason;
    if (c.Status == TReadStatus::Ok) {
        // Exact comparison is right here, since the value is a flag of 0 or 1 and not a computed
        // quantity.
        EXPECT_EQ(r.Value, c.Motion);
    } else {
        // A failed Motion reading must explain itself; the wording is left open.
        EXPECT_FALSE(r.Reason.empty());
    }
}

// Motion is 1 when walking, running or jogging has the highest confidence, and it must beat still
// outright: 31 against 30 gives 1, 40 against 40 gives 0. Other activities compete without
// counting as motion, so stair climbing at 70 over walking at 20 gives 0. Scaling comes before
// comparing: raw 25 * 2 = 50 beats 30. A confidence outside 0 to 100 makes the reading Invalid
// even if another would win, and unreadable text makes it Unavailable. When the best confidence is
// 0, the answer is no motion, not an error.
INSTANTIATE_TEST_SUITE_P(Activities, IioActivity,
    ::testing::Values(
        ActivityCase { "walking likeliest",
            { { "in_activity_still_input", "10\n" }, { "in_activity_walking_input", "80\n" },
                { "in_activity_running_input", "5\n" } },
            TReadStatus::Ok, 1 },
        ActivityCase { "jogging likeliest",
            { { "in_activity_still_input", "30\n" }, { "in_activity_jogging_input", "31\n" } },
            TReadStatus::Ok, 1 },
        ActivityCase { "still likeliest",
            { { "in_activity_still_input", "90\n" }, { "in_activity_walking_input", "10\n" },
                { "in_activity_running_input", "60\n" } },
            TReadStatus::Ok, 0 },
        ActivityCase { "a tie with still is no motion",
            { { "in_activity_still_input", "40\n" }, { "in_activity_running_input", "40\n" } },
            TReadStatus::Ok, 0 },
        ActivityCase { "an activity of no motion likeliest",
            { { "in_activity_walking_input", "20\n" },
                { "in_activity_stair_climbing_input", "70\n" } },
            TReadStatus::Ok, 0 },
        ActivityCase { "no confidence at all", { { "in_activity_walking_input", "0\n" } },
            TReadStatus::Ok, 0 },
        ActivityCase { "raw confidence times its scale",
            { { "in_activity_still_input", "30\n" }, { "in_activity_walking_raw", "25\n" },
                { "in_activity_scale", "2\n" } },
            TReadStatus::Ok, 1 },
        ActivityCase { "confidence above 100",
            { { "in_activity_still_input", "10\n" }, { "in_activity_walking_input", "250\n" } },
            TReadStatus::Invalid },
        ActivityCase { "negative confidence",
            { { "in_activity_still_input", "-1\n" }, { "in_activity_walking_input", "50\n" } },
            TReadStatus::Invalid },
        ActivityCase { "garbage confidence",
            { { "in_activity_still_input", "n/a\n" }, { "in_activity_walking_input", "50\n" } },
            TReadStatus::Unavailable },
        ActivityCase {
            "no named activity", { { "in_activity_input", "50\n" } }, TReadStatus::Unavailable }),
    [](const auto& test) {
        // GoogleTest accepts only letters, digits and underscores in these names and requires them
        // to be unique. "jogging likeliest" becomes jogging_likeliest, so two rows may not differ
        // in spaces or punctuation alone.
        std::string name = test.param.Name;
        // The cast to unsigned char below is needed because isalnum is undefined for negative
        // values other than EOF, which a plain char may hold.
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Mixes good, out-of-range and unreadable confidences in one device to show that a bad one spoils
// its own extra reading and not its neighbours'.
TEST(IioActivity, EachConfidenceIsAnExtraReadingOfItsOwn)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // The channels are listed out of alphabetical order on purpose of the check below: the extras
    // come back sorted as jogging, running, still, walking, and the indices 0 to 3 rely on that.
    bed.Add("iio", "iio:device0",
        { { "name", "hid-sensor-activity\n" }, { "in_activity_running_input", "250\n" },
            { "in_activity_still_input", "20\n" }, { "in_activity_walking_input", "zap\n" },
            { "in_activity_jogging_input", "7.5\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& sensor = *sensors[0];
    // Must hold before the reads below, whose fixed indices assume four extras. It also shows that
    // a channel with bad content is still listed: content matters when reading, not when opening.
    ASSERT_EQ(sensor.ExtraReadings().size(), 4U);
    for (const TExtraReading& e : sensor.ExtraReadings())
        EXPECT_EQ(e.Unit, TUnit::Percent) << e.Name;
    // Motion is the single standard property and has no unit, unlike the percentages it is drawn
    // from.
    ASSERT_EQ(sensor.AvailableProperties().size(), 1U);
    EXPECT_EQ(sensor.AvailableProperties()[0].Unit, TUnit::None);

    // Index 0 is jogging, the last one listed above. Its fraction must survive, so confidences are
    // not cut to whole numbers.
    const TReading jogging = sensor.ReadExtra(0);
    ASSERT_EQ(jogging.Status, TReadStatus::Ok);
    EXPECT_EQ(jogging.Value, 7.5);
    // 250 parses as a number but lies outside the range of a percentage, hence Invalid rather than
    // Unavailable.
    const TReading running = sensor.ReadExtra(1);
    EXPECT_EQ(running.Status, TReadStatus::Invalid);
    // Looks for the range alone, so the rest of the message can change without breaking the test.
    EXPECT_NE(running.Reason.find("0..100"), std::string::npos) << running.Reason;
    const TReading still = sensor.ReadExtra(2);
    ASSERT_EQ(still.Status, TReadStatus::Ok);
    EXPECT_EQ(still.Value, 20);
    // Text that does not parse is Unavailable. The quoted text in the reason has lost its trailing
    // newline.
    const TReading walking = sensor.ReadExtra(3);
    EXPECT_EQ(walking.Status, TReadStatus::Unavailable);
    EXPECT_EQ(walking.Reason, "\"zap\" is no number");
    // One past the last extra. An index out of range must give a status like any other failed
    // read.
    EXPECT_EQ(sensor.ReadExtra(4).Status, TReadStatus::Unavailable);
}

// One failure while reading a temperature and the status it must turn into.
struct FaultCase {
    const char* Name;
    std::string Attribute; // the faulted one
    // A kind and an errno value. The second part matters for the Errno kind; the other kinds in
    // the rows pass 0.
    Linux::Testing::TSysfsFault Fault;
    TReadStatus Status;
};

// Without this the fault rows would appear as bytes too, as they have no generated names.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class IioReadFault : public ::testing::TestWithParam<FaultCase> { };

// The device is sound when opened and breaks afterwards, as when permissions change or hardware is
// unplugged during use. Read must report that through its status.
TEST_P(IioReadFault, GivesAStatusNotAValue)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const FaultCase& c = GetParam();
    Testbed bed;
    // Without a fault this would read as 1234 * 1 millidegrees, or 1.234 degrees, so each status
    // expected below comes from the fault alone.
    const std::string path = bed.Add("iio", "iio:device0",
        { { "name", "drv\n" }, { "in_temp_raw", "1234\n" }, { "in_temp_scale", "1\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    // Must come after OpenSource, or discovery would meet the fault first. Add returns the
    // device's path, so the attribute is named by its full path. The row that faults the scale
    // also shows that Read goes to the scale file itself and does not rely on what was seen at
    // opening.
    Linux::Testing::InjectSysfsFault(path + "/" + c.Attribute, c.Fault);
    const TReading r = sensors[0]->Read(o(Environmental::Temperature));
    EXPECT_EQ(r.Status, c.Status);
}

using K = Linux::Testing::TSysfsFaultKind;
// ENOENT and ENODEV mean the device has gone, ENODATA that there is no sample, and EACCES a lack
// of permission, whether on the value or its scale. The remaining errors say nothing so definite
// and give Unavailable, EBUSY included. Oversized or non-UTF-8 content fails without an errno and
// is treated the same way.
INSTANTIATE_TEST_SUITE_P(Faults, IioReadFault,
    ::testing::Values(
        FaultCase { "EACCES", "in_temp_raw", { K::Errno, EACCES }, TReadStatus::PermissionDenied },
        FaultCase { "EACCES on the scale", "in_temp_scale", { K::Errno, EACCES },
            TReadStatus::PermissionDenied },
        FaultCase { "EIO", "in_temp_raw", { K::Errno, EIO }, TReadStatus::Unavailable },
        FaultCase { "EINVAL", "in_temp_raw", { K::Errno, EINVAL }, TReadStatus::Unavailable },
        FaultCase { "ENODATA", "in_temp_raw", { K::Errno, ENODATA }, TReadStatus::NoData },
        FaultCase { "EBUSY", "in_temp_raw", { K::Errno, EBUSY }, TReadStatus::Unavailable },
        FaultCase { "ENOENT: gone", "in_temp_raw", { K::Errno, ENOENT }, TReadStatus::DeviceGone },
        FaultCase { "ENODEV: gone", "in_temp_raw", { K::Errno, ENODEV }, TReadStatus::DeviceGone },
        FaultCase { "ELOOP", "in_temp_raw", { K::Errno, ELOOP }, TReadStatus::Unavailable },
        FaultCase { "oversized", "in_temp_raw", { K::Huge, 0 }, TReadStatus::Unavailable },
        FaultCase { "not UTF-8", "in_temp_raw", { K::NonUtf8, 0 }, TReadStatus::Unavailable }));

// A short read is not detected as an error: what arrived is parsed as if it were the whole number,
// and the status stays Ok.
TEST(IioRead, AShortReadGivesTheDigitsThatCame)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // This device has no name attribute, yet it must still give its sensor.
    const std::string path = bed.Add("iio", "iio:device0", { { "in_temp_input", "123456\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    // As in the fault test, the fault is set after opening, so it affects the read alone.
    Linux::Testing::InjectSysfsFault(path + "/in_temp_input", { K::ShortRead, 0 });
    const TReading r = sensors[0]->Read(o(Environmental::Temperature));
    ASSERT_EQ(r.Status, TReadStatus::Ok);
    // The digits 123 came through, read as 123 millidegrees. The full text would have given
    // 123.456 degrees.
    EXPECT_DOUBLE_EQ(r.Value, 0.123);
}

// Indexed channels of one device share its driver name, so the label, or failing that the channel
// name, has to tell them apart.
TEST(IioIdentity, ChannelLabelsNameIndexedChannels)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // The second label holds just a newline. It is there to show that a blank label counts as
    // none.
    bed.Add("iio", "iio:device0",
        { { "name", "hinge\n" }, { "in_angl0_raw", "1\n" }, { "in_angl0_label", "screen\n" },
            { "in_angl1_raw", "1\n" }, { "in_angl1_label", "\n" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 2U);
    // The driver's name, a space and the label, which takes the place of the channel name.
    EXPECT_EQ(sensors[0]->Identity().Name, "hinge screen");
    // With the label blank, the name falls back to the channel including its index.
    EXPECT_EQ(sensors[1]->Identity().Name, "hinge angl1");
}

// Covers each part of the identity: the name from sysfs, the ID from the path, and the maker's
// details from udev properties.
TEST(IioIdentity, IsTheDriverAndChannelAndTheSysfsPath)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    // The second list holds udev properties, not sysfs attributes. The path is kept because the
    // expected ID is built from it.
    const std::string path = bed.Add("iio", "iio:device0",
        { { "name", "hub\n" }, { "in_accel_x_raw", "1\n" }, { "in_accel_scale", "1\n" } },
        { { "ID_VENDOR", "Acme" }, { "ID_MODEL", "Tilt" }, { "ID_SERIAL_SHORT", "42" } });
    const TSensorArray sensors = OpenSource(IioSourceUnit);
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Identity().Name, "hub accel");
    // The suffix after the path is needed for uniqueness, as one device can give several sensors
    // that share the path.
    EXPECT_EQ(sensors[0]->Identity().UniqueId, path + "#accel");
    EXPECT_EQ(sensors[0]->Identity().Manufacturer, "Acme");
    EXPECT_EQ(sensors[0]->Identity().Model, "Tilt");
    EXPECT_EQ(sensors[0]->Identity().SerialNo, "42");
    // A single axis gives a single property, and the check guards the access to the first element.
    ASSERT_EQ(sensors[0]->AvailableProperties().size(), 1U);
    // The unit has to agree with the value rows above, which divide acceleration by g.
    EXPECT_EQ(sensors[0]->AvailableProperties()[0].Unit, TUnit::StandardGravity);
}

} // namespace
