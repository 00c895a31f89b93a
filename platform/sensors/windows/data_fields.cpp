/*
 * Translates the property keys of Windows sensor data into the framework's properties, names and
 * units by way of one constant table. Small constexpr builders make its rows, so that an entry
 * states just what sets it apart. PlanFields holds the table against the keys a sensor supports
 * and divides the matches into properties of the sensor's own category and named extras.
 * UsualFields goes the other way, from a category and type to keys, and FindDataField looks up a
 * single key. Where several keys give the same value the earlier row wins, so the order of the
 * table is part of the behaviour. Nothing here reads a sensor or applies a factor; the rows only
 * describe how.
 */
#include "data_fields.h"

#include "platform/os/text_win32.h"
#include "sensors_def.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace System::Sensors::Windows {

namespace {
    using C = TSensorCategory;
    using namespace Properties;
    using MT = TMotionSensorType;
    using OT = TOrientationSensorType;

    // Packs sensor types into a bit mask, bit n standing for the type with ordinal n, which
    // UsualFields tests later. Types with ordinals 1 and 3 give 0b1010, which is 10. The types
    // must belong to the category of the row that takes the mask, because the mask itself does not
    // record whose ordinals it holds.
    template <class... E> constexpr std::uint16_t usual(E... types)
    {
        // The 0U at the end of the fold makes an empty argument list valid, with mask 0. The cast
        // keeps 16 bits, so a type with ordinal 16 or higher would vanish from the mask without an
        // error.
        return static_cast<std::uint16_t>(((1U << static_cast<unsigned>(types)) | ... | 0U));
    }
    // For fields expected of a category whatever the type is. It covers ordinals 0 to 15;
    // UsualFields returns nothing for higher ones, even where a row has this mask.
    constexpr std::uint16_t allTypes = 0xFFFF;

    // A nautical mile of 1852 m per hour of 3600 s, about 0.5144: 10 knots are 5.144 m/s. Like the
    // next two constants, it is the size of the key's unit in the unit the row names.
    constexpr double knot = 1852.0 / 3600.0; // m/s
    // One gauss is 100 µT, so 500 milligauss are 50 µT.
    constexpr double milligauss = 0.1; // µT
    // A reading of 1.013 bar is 101300 Pa.
    constexpr double bar = 1e5; // Pa

    // Builds a row for a numeric value that has a property of its own in the framework. The key is
    // taken by reference and its address is stored, so it has to be an object that outlives the
    // table; a temporary would leave a dangling pointer. `unit` is the unit after scaling, not the
    // one the key is given in: speed in knots is entered as MetrePerSecond with the factor `knot`.
    template <class P>
    constexpr TDataFieldRow number(const PROPERTYKEY& key, C category, P property,
        std::string_view name, TUnit unit, double factor = 1.0, std::uint16_t usualFor = 0)
    {
        // Property types differ between categories, so the ordinal is stored as a plain byte. It
        // means something only together with the category beside it. A mask of 0 keeps the row out
        // of UsualFields, but PlanFields still uses it when the sensor lists the key.
        return { &key, category, static_cast<std::uint8_t>(property), name, unit,
            TFieldValue::Number, factor, usualFor };
    }
    // Builds a row for a number the framework has no property for, known by its name alone.
    // PlanFields drops a second extra with the same name, so two rows may share a name only when
    // they mean the same value, as the two MagnetometerAccuracy rows do.
    constexpr TDataFieldRow extra(const PROPERTYKEY& key, C category, std::string_view name,
        TUnit unit, std::uint16_t usualFor = 0)
    {
        // NoProperty is what sends the row to the extras even for a sensor of its own category.
        // The factor is fixed at 1.0, so the key must already deliver its value in `unit`.
        return { &key, category, NoProperty, name, unit, TFieldValue::Number, 1.0, usualFor };
    }
    // Builds a row for a value that is not a plain number but has a property. `value` tells how
    // the content is to be taken: the address rows keep the default Text, while the RFID row
    // passes Tag.
    template <class P>
    constexpr TDataFieldRow text(const PROPERTYKEY& key, C category, P property,
        std::string_view name, TFieldValue value = TFieldValue::Text, std::uint16_t usualFor = 0)
    {
        // Neither unit nor scale applies to text, hence None and a neutral factor of 1.0.
        return { &key, category, static_cast<std::uint8_t>(property), name, TUnit::None, value, 1.0,
            usualFor };
    }
    // Text without a property: it goes to the extras by name, as the NMEA sentence does. The mask
    // is fixed at 0, so UsualFields does not return such a key.
    constexpr TDataFieldRow extraText(const PROPERTYKEY& key, C category, std::string_view name)
    {
        return { &key, category, NoProperty, name, TUnit::None, TFieldValue::Text, 1.0, 0 };
    }

    constexpr TUnit deg = TUnit::Degree;
    // Turns a proximity distance of 250 mm into 0.25 m, so that both HumanProximity rows deliver
    // metres.
    constexpr double millimetre = 1e-3; // m

    // `row` for the value at `element` of a vector of VT_R4 values.
    constexpr TDataFieldRow element(TDataFieldRow row, std::uint8_t element)
    {
        // `row` is a copy, so the builders can be nested inside the table. The chromaticity vector
        // needs this: its first row keeps the default element for x, and a second row with the
        // same key takes y at element 1.
        row.Element = element;
        return row;
    }
    // Marks a direction for which the sense of rotation matters. It wraps the wind direction row,
    // whose key counts degrees anticlockwise. The factor stays 1.0 there, so the turn is carried
    // by this mark alone and would be lost if the wrapper were dropped.
    constexpr TDataFieldRow clockwise(TDataFieldRow row)
    {
        row.Turn = TFieldTurn::Clockwise;
        return row;
    }

    // Order matters where rows share a property or an extra's name, since PlanFields keeps the
    // first one the sensor lists. The SENSOR_DATA_TYPE_ rows therefore win over the PKEY_ rows for
    // the same value, and plain acceleration wins over linear acceleration. Such rows must agree
    // in unit after scaling: pressure comes in bar from both keys and both carry the factor `bar`.
    // The array's size is deduced, so a new row needs no count changed, but each entry has to be a
    // TDataFieldRow.
    const std::array rows {
        number(SENSOR_DATA_TYPE_LATITUDE_DEGREES, C::Location, Location::Latitude, "Latitude", deg,
            1.0, allTypes),
        number(SENSOR_DATA_TYPE_LONGITUDE_DEGREES, C::Location, Location::Longitude, "Longitude",
            deg, 1.0, allTypes),
        number(SENSOR_DATA_TYPE_ERROR_RADIUS_METERS, C::Location, Location::ErrorRadius,
            "ErrorRadius", TUnit::Metre, 1.0, allTypes),
        number(SENSOR_DATA_TYPE_ALTITUDE_SEALEVEL_METERS, C::Location, Location::Altitude,
            "Altitude", TUnit::Metre),
        number(SENSOR_DATA_TYPE_SPEED_KNOTS, C::Location, Location::Speed, "SpeedOverGround",
            TUnit::MetrePerSecond, knot),
        number(SENSOR_DATA_TYPE_TRUE_HEADING_DEGREES, C::Location, Location::TrueHeading,
            "TrueCourse", deg),
        number(SENSOR_DATA_TYPE_MAGNETIC_HEADING_DEGREES, C::Location, Location::MagneticHeading,
            "MagneticCourse", deg),
        text(SENSOR_DATA_TYPE_ADDRESS1, C::Location, Location::Address1, "Address1"),
        text(SENSOR_DATA_TYPE_ADDRESS2, C::Location, Location::Address2, "Address2"),
        text(SENSOR_DATA_TYPE_CITY, C::Location, Location::City, "City"),
        text(
            SENSOR_DATA_TYPE_STATE_PROVINCE, C::Location, Location::StateProvince, "StateProvince"),
        text(SENSOR_DATA_TYPE_POSTALCODE, C::Location, Location::PostalCode, "PostalCode"),
        text(
            SENSOR_DATA_TYPE_COUNTRY_REGION, C::Location, Location::CountryRegion, "CountryRegion"),
        extra(SENSOR_DATA_TYPE_ALTITUDE_ELLIPSOID_METERS, C::Location, "AltitudeEllipsoid",
            TUnit::Metre),
        extra(SENSOR_DATA_TYPE_ALTITUDE_SEALEVEL_ERROR_METERS, C::Location, "AltitudeError",
            TUnit::Metre),
        extra(SENSOR_DATA_TYPE_ALTITUDE_ELLIPSOID_ERROR_METERS, C::Location,
            "AltitudeEllipsoidError", TUnit::Metre),
        extra(SENSOR_DATA_TYPE_GEOIDAL_SEPARATION, C::Location, "GeoidalSeparation", TUnit::Metre),
        extra(SENSOR_DATA_TYPE_MAGNETIC_VARIATION, C::Location, "MagneticVariation", deg),
        extra(SENSOR_DATA_TYPE_FIX_QUALITY, C::Location, "FixQuality", TUnit::None),
        extra(SENSOR_DATA_TYPE_FIX_TYPE, C::Location, "FixType", TUnit::None),
        extra(SENSOR_DATA_TYPE_POSITION_DILUTION_OF_PRECISION, C::Location,
            "PositionDilutionOfPrecision", TUnit::None),
        extra(SENSOR_DATA_TYPE_HORIZONAL_DILUTION_OF_PRECISION, C::Location,
            "HorizontalDilutionOfPrecision", TUnit::None),
        extra(SENSOR_DATA_TYPE_VERTICAL_DILUTION_OF_PRECISION, C::Location,
            "VerticalDilutionOfPrecision", TUnit::None),
        extra(SENSOR_DATA_TYPE_SATELLITES_USED_COUNT, C::Location, "SatellitesUsed", TUnit::None),
        extra(SENSOR_DATA_TYPE_SATELLITES_IN_VIEW, C::Location, "SatellitesInView", TUnit::None),
        extra(SENSOR_DATA_TYPE_DGPS_DATA_AGE, C::Location, "DgpsDataAge", TUnit::Second),
        extraText(SENSOR_DATA_TYPE_NMEA_SENTENCE, C::Location, "NmeaSentence"),

        number(SENSOR_DATA_TYPE_TEMPERATURE_CELSIUS, C::Environmental, Environmental::Temperature,
            "AmbientTemperature", TUnit::Celsius, 1.0,
            usual(TEnvironmentalSensorType::Temperature)),
        number(SENSOR_DATA_TYPE_ATMOSPHERIC_PRESSURE_BAR, C::Environmental, Environmental::Pressure,
            "AtmosphericPressure", TUnit::Pascal, bar,
            usual(TEnvironmentalSensorType::AtmosphericPressure)),
        number(SENSOR_DATA_TYPE_RELATIVE_HUMIDITY_PERCENT, C::Environmental,
            Environmental::Humidity, "Humidity", TUnit::Percent, 1.0,
            usual(TEnvironmentalSensorType::Humidity)),
        clockwise(number(SENSOR_DATA_TYPE_WIND_DIRECTION_DEGREES_ANTICLOCKWISE, C::Environmental,
            Environmental::WindDirection, "WindDirection", deg, 1.0,
            usual(TEnvironmentalSensorType::WindDirection))),
        number(SENSOR_DATA_TYPE_WIND_SPEED_METERS_PER_SECOND, C::Environmental,
            Environmental::WindSpeed, "WindSpeed", TUnit::MetrePerSecond, 1.0,
            usual(TEnvironmentalSensorType::WindSpeed)),
        number(PKEY_SensorData_Temperature_Celsius, C::Environmental, Environmental::Temperature,
            "AmbientTemperature", TUnit::Celsius),
        number(PKEY_SensorData_AtmosphericPressure_Bars, C::Environmental, Environmental::Pressure,
            "AtmosphericPressure", TUnit::Pascal, bar),
        number(PKEY_SensorData_RelativeHumidity_Percent, C::Environmental, Environmental::Humidity,
            "Humidity", TUnit::Percent),

        number(SENSOR_DATA_TYPE_ACCELERATION_X_G, C::Motion, Motion::AccelerationX, "AccelerationX",
            TUnit::StandardGravity, 1.0,
            usual(MT::Accelerometer1D, MT::Accelerometer2D, MT::Accelerometer3D,
                MT::LinearAccelerometer3D, MT::GravityAccelerometer3D)),
        number(SENSOR_DATA_TYPE_ACCELERATION_Y_G, C::Motion, Motion::AccelerationY, "AccelerationY",
            TUnit::StandardGravity, 1.0,
            usual(MT::Accelerometer2D, MT::Accelerometer3D, MT::LinearAccelerometer3D,
                MT::GravityAccelerometer3D)),
        number(SENSOR_DATA_TYPE_ACCELERATION_Z_G, C::Motion, Motion::AccelerationZ, "AccelerationZ",
            TUnit::StandardGravity, 1.0,
            usual(MT::Accelerometer3D, MT::LinearAccelerometer3D, MT::GravityAccelerometer3D)),
        // Gyrometers give angular velocity, which the Linux sources report in these properties.
        number(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_X_DEGREES_PER_SECOND, C::Motion,
            Motion::AngleAccelX, "AngularVelocityX", TUnit::DegreePerSecond, 1.0,
            usual(MT::Gyrometer1D, MT::Gyrometer2D, MT::Gyrometer3D)),
        number(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_Y_DEGREES_PER_SECOND, C::Motion,
            Motion::AngleAccelY, "AngularVelocityY", TUnit::DegreePerSecond, 1.0,
            usual(MT::Gyrometer2D, MT::Gyrometer3D)),
        number(SENSOR_DATA_TYPE_ANGULAR_VELOCITY_Z_DEGREES_PER_SECOND, C::Motion,
            Motion::AngleAccelZ, "AngularVelocityZ", TUnit::DegreePerSecond, 1.0,
            usual(MT::Gyrometer3D)),
        number(SENSOR_DATA_TYPE_SPEED_METERS_PER_SECOND, C::Motion, Motion::Speed, "MotionSpeed",
            TUnit::MetrePerSecond, 1.0, usual(MT::Speedometer)),
        number(SENSOR_DATA_TYPE_MOTION_STATE, C::Motion, Motion::Motion, "MotionState", TUnit::None,
            1.0, usual(MT::MotionDetector)),
        number(PKEY_SensorData_AccelerationX_Gs, C::Motion, Motion::AccelerationX, "AccelerationX",
            TUnit::StandardGravity),
        number(PKEY_SensorData_AccelerationY_Gs, C::Motion, Motion::AccelerationY, "AccelerationY",
            TUnit::StandardGravity),
        number(PKEY_SensorData_AccelerationZ_Gs, C::Motion, Motion::AccelerationZ, "AccelerationZ",
            TUnit::StandardGravity),
        number(PKEY_SensorData_LinearAccelerationX_Gs, C::Motion, Motion::AccelerationX,
            "AccelerationX", TUnit::StandardGravity),
        number(PKEY_SensorData_LinearAccelerationY_Gs, C::Motion, Motion::AccelerationY,
            "AccelerationY", TUnit::StandardGravity),
        number(PKEY_SensorData_LinearAccelerationZ_Gs, C::Motion, Motion::AccelerationZ,
            "AccelerationZ", TUnit::StandardGravity),
        number(PKEY_SensorData_AngularVelocityX_DegreesPerSecond, C::Motion, Motion::AngleAccelX,
            "AngularVelocityX", TUnit::DegreePerSecond),
        number(PKEY_SensorData_AngularVelocityY_DegreesPerSecond, C::Motion, Motion::AngleAccelY,
            "AngularVelocityY", TUnit::DegreePerSecond),
        number(PKEY_SensorData_AngularVelocityZ_DegreesPerSecond, C::Motion, Motion::AngleAccelZ,
            "AngularVelocityZ", TUnit::DegreePerSecond),
        extra(PKEY_SensorData_PedometerStepCount, C::Motion, "Steps", TUnit::None),
        extra(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_X_DEGREES_PER_SECOND_SQUARED, C::Motion,
            "AngularAccelerationX", TUnit::DegreePerSecondSquared),
        extra(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_Y_DEGREES_PER_SECOND_SQUARED, C::Motion,
            "AngularAccelerationY", TUnit::DegreePerSecondSquared),
        extra(SENSOR_DATA_TYPE_ANGULAR_ACCELERATION_Z_DEGREES_PER_SECOND_SQUARED, C::Motion,
            "AngularAccelerationZ", TUnit::DegreePerSecondSquared),

        number(SENSOR_DATA_TYPE_TILT_X_DEGREES, C::Orientation, Orientation::TiltX, "TiltX", deg,
            1.0, usual(OT::Inclinometer1D, OT::Inclinometer2D, OT::Inclinometer3D)),
        number(SENSOR_DATA_TYPE_TILT_Y_DEGREES, C::Orientation, Orientation::TiltY, "TiltY", deg,
            1.0, usual(OT::Inclinometer2D, OT::Inclinometer3D)),
        number(SENSOR_DATA_TYPE_TILT_Z_DEGREES, C::Orientation, Orientation::TiltZ, "TiltZ", deg,
            1.0, usual(OT::Inclinometer3D)),
        number(SENSOR_DATA_TYPE_DISTANCE_X_METERS, C::Orientation, Orientation::DistanceX,
            "DistanceX", TUnit::Metre, 1.0, usual(OT::Distance1D, OT::Distance2D, OT::Distance3D)),
        number(SENSOR_DATA_TYPE_DISTANCE_Y_METERS, C::Orientation, Orientation::DistanceY,
            "DistanceY", TUnit::Metre, 1.0, usual(OT::Distance2D, OT::Distance3D)),
        number(SENSOR_DATA_TYPE_DISTANCE_Z_METERS, C::Orientation, Orientation::DistanceZ,
            "DistanceZ", TUnit::Metre, 1.0, usual(OT::Distance3D)),
        // HeadingX/Y/Z: the magnetic field's component along each axis.
        number(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_X_MILLIGAUSS, C::Orientation,
            Orientation::HeadingX, "MagneticFieldX", TUnit::Microtesla, milligauss,
            usual(OT::Compass1D, OT::Compass2D, OT::Compass3D)),
        number(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_Y_MILLIGAUSS, C::Orientation,
            Orientation::HeadingY, "MagneticFieldY", TUnit::Microtesla, milligauss,
            usual(OT::Compass2D, OT::Compass3D)),
        number(SENSOR_DATA_TYPE_MAGNETIC_FIELD_STRENGTH_Z_MILLIGAUSS, C::Orientation,
            Orientation::HeadingZ, "MagneticFieldZ", TUnit::Microtesla, milligauss,
            usual(OT::Compass3D)),
        number(SENSOR_DATA_TYPE_MAGNETIC_HEADING_MAGNETIC_NORTH_DEGREES, C::Orientation,
            Orientation::MagHeading, "MagHeading", deg, 1.0,
            usual(OT::Compass1D, OT::Compass2D, OT::Compass3D)),
        number(SENSOR_DATA_TYPE_MAGNETIC_HEADING_TRUE_NORTH_DEGREES, C::Orientation,
            Orientation::TrueHeading, "CompassTrueHeading", deg),
        number(SENSOR_DATA_TYPE_MAGNETIC_HEADING_COMPENSATED_MAGNETIC_NORTH_DEGREES, C::Orientation,
            Orientation::CompMagHeading, "CompMagHeading", deg),
        number(SENSOR_DATA_TYPE_MAGNETIC_HEADING_COMPENSATED_TRUE_NORTH_DEGREES, C::Orientation,
            Orientation::CompTrueHeading, "CompTrueHeading", deg),
        number(PKEY_SensorData_MagneticFieldStrengthX_Microteslas, C::Orientation,
            Orientation::HeadingX, "MagneticFieldX", TUnit::Microtesla),
        number(PKEY_SensorData_MagneticFieldStrengthY_Microteslas, C::Orientation,
            Orientation::HeadingY, "MagneticFieldY", TUnit::Microtesla),
        number(PKEY_SensorData_MagneticFieldStrengthZ_Microteslas, C::Orientation,
            Orientation::HeadingZ, "MagneticFieldZ", TUnit::Microtesla),
        extra(SENSOR_DATA_TYPE_MAGNETIC_HEADING_X_DEGREES, C::Orientation, "MagneticHeadingX", deg),
        extra(SENSOR_DATA_TYPE_MAGNETIC_HEADING_Y_DEGREES, C::Orientation, "MagneticHeadingY", deg),
        extra(SENSOR_DATA_TYPE_MAGNETIC_HEADING_Z_DEGREES, C::Orientation, "MagneticHeadingZ", deg),
        extra(SENSOR_DATA_TYPE_QUADRANT_ANGLE_DEGREES, C::Orientation, "QuadrantAngle", deg),
        extra(SENSOR_DATA_TYPE_SIMPLE_DEVICE_ORIENTATION, C::Orientation, "SimpleOrientation",
            TUnit::None),
        extra(SENSOR_DATA_TYPE_MAGNETOMETER_ACCURACY, C::Orientation, "MagnetometerAccuracy",
            TUnit::None),
        extra(PKEY_SensorData_MagnetometerAccuracy, C::Orientation, "MagnetometerAccuracy",
            TUnit::None),
        extra(PKEY_SensorData_QuaternionW, C::Orientation, "QuaternionW", TUnit::None),
        extra(PKEY_SensorData_QuaternionX, C::Orientation, "QuaternionX", TUnit::None),
        extra(PKEY_SensorData_QuaternionY, C::Orientation, "QuaternionY", TUnit::None),
        extra(PKEY_SensorData_QuaternionZ, C::Orientation, "QuaternionZ", TUnit::None),

        number(SENSOR_DATA_TYPE_BOOLEAN_SWITCH_STATE, C::Mechanical, Mechanical::SwitchState,
            "SwitchState", TUnit::None, 1.0, usual(TMechanicalSensorType::BooleanSwitch)),
        number(SENSOR_DATA_TYPE_BOOLEAN_SWITCH_ARRAY_STATES, C::Mechanical,
            Mechanical::SwitchArrayState, "SwitchArrayState", TUnit::None, 1.0,
            usual(TMechanicalSensorType::BooleanSwitchArray)),
        number(SENSOR_DATA_TYPE_MULTIVALUE_SWITCH_STATE, C::Mechanical, Mechanical::MultiValueState,
            "MultiValueState", TUnit::None, 1.0, usual(TMechanicalSensorType::MultiValueSwitch)),
        number(SENSOR_DATA_TYPE_FORCE_NEWTONS, C::Mechanical, Mechanical::Force, "Force",
            TUnit::Newton, 1.0, usual(TMechanicalSensorType::Force)),
        number(SENSOR_DATA_TYPE_ABSOLUTE_PRESSURE_PASCAL, C::Mechanical, Mechanical::AbsPressure,
            "AbsPressure", TUnit::Pascal, 1.0, usual(TMechanicalSensorType::Pressure)),
        number(SENSOR_DATA_TYPE_GAUGE_PRESSURE_PASCAL, C::Mechanical, Mechanical::GaugePressure,
            "GaugePressure", TUnit::Pascal),
        number(SENSOR_DATA_TYPE_STRAIN, C::Mechanical, Mechanical::Strain, "Strain", TUnit::None,
            1.0, usual(TMechanicalSensorType::Strain)),
        number(SENSOR_DATA_TYPE_WEIGHT_KILOGRAMS, C::Mechanical, Mechanical::Weight, "Weight",
            TUnit::Kilogram, 1.0, usual(TMechanicalSensorType::Scale)),

        number(SENSOR_DATA_TYPE_CAPACITANCE_FARAD, C::Electrical, Electrical::Capacitance,
            "Capacitance", TUnit::Farad, 1.0, usual(TElectricalSensorType::Capacitance)),
        number(SENSOR_DATA_TYPE_RESISTANCE_OHMS, C::Electrical, Electrical::Resistance,
            "Resistance", TUnit::Ohm, 1.0, usual(TElectricalSensorType::Resistance)),
        number(SENSOR_DATA_TYPE_INDUCTANCE_HENRY, C::Electrical, Electrical::Inductance,
            "Inductance", TUnit::Henry, 1.0, usual(TElectricalSensorType::Inductance)),
        number(SENSOR_DATA_TYPE_CURRENT_AMPS, C::Electrical, Electrical::Current, "Current",
            TUnit::Ampere, 1.0, usual(TElectricalSensorType::Current)),
        number(SENSOR_DATA_TYPE_VOLTAGE_VOLTS, C::Electrical, Electrical::Voltage, "Voltage",
            TUnit::Volt, 1.0, usual(TElectricalSensorType::Voltage)),
        number(SENSOR_DATA_TYPE_ELECTRICAL_POWER_WATTS, C::Electrical, Electrical::Power, "Power",
            TUnit::Watt, 1.0, usual(TElectricalSensorType::ElectricalPower)),
        extra(SENSOR_DATA_TYPE_ELECTRICAL_PERCENT_OF_RANGE, C::Electrical, "PercentOfRange",
            TUnit::Percent, usual(TElectricalSensorType::Potentiometer)),
        extra(
            SENSOR_DATA_TYPE_ELECTRICAL_FREQUENCY_HERTZ, C::Electrical, "Frequency", TUnit::Hertz),

        number(SENSOR_DATA_TYPE_HUMAN_PRESENCE, C::Biometric, Biometric::HumanPresence,
            "HumanPresence", TUnit::None, 1.0, usual(TBiometricSensorType::HumanPresence)),
        number(SENSOR_DATA_TYPE_HUMAN_PROXIMITY_METERS, C::Biometric, Biometric::HumanProximity,
            "HumanProximity", TUnit::Metre, 1.0, usual(TBiometricSensorType::HumanProximity)),
        number(PKEY_SensorData_ProximityDistanceMillimeters, C::Biometric,
            Biometric::HumanProximity, "HumanProximity", TUnit::Metre, millimetre),
        extra(PKEY_SensorData_ProximityDetection, C::Biometric, "ProximityDetected", TUnit::None),
        number(SENSOR_DATA_TYPE_TOUCH_STATE, C::Biometric, Biometric::Touch, "Touch", TUnit::None,
            1.0, usual(TBiometricSensorType::Touch)),

        number(SENSOR_DATA_TYPE_LIGHT_LEVEL_LUX, C::Light, Light::Lux, "Lux", TUnit::Lux, 1.0,
            usual(TLightSensorType::AmbientLight)),
        number(SENSOR_DATA_TYPE_LIGHT_TEMPERATURE_KELVIN, C::Light, Light::Temperature,
            "ColorTemperature", TUnit::Kelvin),
        // Windows 7 packs x and y into one vector; Windows 10 gives each its own key.
        number(SENSOR_DATA_TYPE_LIGHT_CHROMACITY, C::Light, Light::Chromacity, "Chromacity",
            TUnit::None),
        element(
            extra(SENSOR_DATA_TYPE_LIGHT_CHROMACITY, C::Light, "ChromaticityY", TUnit::None), 1),
        number(PKEY_SensorData_LightLevel_Lux, C::Light, Light::Lux, "Lux", TUnit::Lux),
        number(PKEY_SensorData_LightTemperature_Kelvins, C::Light, Light::Temperature,
            "ColorTemperature", TUnit::Kelvin),
        number(PKEY_SensorData_LightChromaticityX, C::Light, Light::Chromacity, "Chromacity",
            TUnit::None),
        extra(PKEY_SensorData_LightChromaticityY, C::Light, "ChromaticityY", TUnit::None),

        text(SENSOR_DATA_TYPE_RFID_TAG_40_BIT, C::Scanner, Scanner::RFIDTag, "RFIDTag",
            TFieldValue::Tag, usual(TScannerSensorType::RFID)),
    };
} // namespace

// Gives a view of the static table without copying it. Callers see the rows in the order that
// decides precedence, including those that share a key or a property.
std::span<const TDataFieldRow> DataFieldRows() noexcept
{
    return rows;
}

// Searches the table from the start and compares keys by value, so a key copied from a sensor's
// own list matches as well as the constant does. The pointer refers to the static table and must
// not be freed.
const TDataFieldRow* FindDataField(const PROPERTYKEY& key) noexcept
{
    // The first match is returned. For the Windows 7 chromaticity key, which has two rows, that is
    // the row for x; the one for y is reached through DataFieldRows or PlanFields.
    const auto* found = std::find_if(
        rows.begin(), rows.end(), [&key](const TDataFieldRow& row) { return *row.Key == key; });
    // A key that no row describes is an ordinary result, reported as null, so callers have to test
    // for it.
    return found == rows.end() ? nullptr : &*found;
}

// Chooses which fields of a sensor are read, and as what. A light sensor that lists both lux keys
// and the Celsius temperature key gets one property, Lux, and one extra, AmbientTemperature. Keys
// unknown to the table are ignored, and an empty list gives an empty plan. The plan points into
// the static table, not into `supported`, so the caller may discard that list afterwards.
TFieldPlan PlanFields(TSensorCategory category, std::span<const PROPERTYKEY> supported)
{
    TFieldPlan plan;
    // The outer loop runs over the table rather than over `supported`, so precedence does not
    // depend on the order in which a driver lists its keys, and a key listed twice has no further
    // effect.
    for (const TDataFieldRow& row : rows) {
        const bool listed = std::any_of(supported.begin(), supported.end(),
            [&row](const PROPERTYKEY& key) { return key == *row.Key; });
        if (!listed)
            continue;
        // Ordinals are counted per category, so a property of another category must not enter
        // Properties, where its number would be taken for one of this sensor's own. Such a row is
        // not lost: it becomes an extra under its name, like the rows with NoProperty.
        if (row.Category == category && row.Property != NoProperty) {
            // A later row for a property already planned is dropped, not moved to the extras. The
            // braces around this inner test ensure that: without them the else below would belong
            // to it, and the second lux key would turn up as an extra named Lux.
            if (std::none_of(plan.Properties.begin(), plan.Properties.end(),
                    [&row](const auto& p) { return p.Ordinal == row.Property; }))
                plan.Properties.push_back({ row.Property, &row });
        } else if (std::none_of(plan.Extras.begin(), plan.Extras.end(),
                       [&row](const TDataFieldRow* e) { return e->Name == row.Name; })) {
            // Extras are matched by name and stay in table order. A light sensor listing both the
            // Windows 7 vector and the Windows 10 y key gets ChromaticityY once, from element 1 of
            // the vector.
            plan.Extras.push_back(&row);
        }
    }
    // Table order is by key family, not by ordinal, so the properties are sorted here. Each
    // ordinal occurs once after the test above, so there are no ties and an unstable sort still
    // gives one definite order.
    std::sort(plan.Properties.begin(), plan.Properties.end(),
        [](const auto& a, const auto& b) { return a.Ordinal < b.Ordinal; });
    return plan;
}

// Lists the keys expected of a sensor type, in table order, from the masks made by `usual`. For a
// potentiometer that is the PercentOfRange key, an extra, so the result is not limited to
// properties. The PKEY_ rows have no mask, so only SENSOR_DATA_TYPE_ keys come back. The result
// can be passed to PlanFields as its list of supported keys.
std::vector<PROPERTYKEY> UsualFields(TSensorCategory category, std::uint8_t sensorType)
{
    std::vector<PROPERTYKEY> keys;
    // The masks have 16 bits, so no higher ordinal can be marked. Returning early also keeps the
    // shift below defined: an ordinal such as 255 would shift a 32-bit value by more than its
    // width.
    if (sensorType >= 16)
        return keys;
    for (const TDataFieldRow& row : rows) {
        // The category has to match as well, because the same bit stands for a different type in
        // each category. Ordinal 3 tests the mask against 0b1000.
        if (row.Category == category && (row.UsualFor & (1U << sensorType)) != 0)
            keys.push_back(*row.Key);
    }
    // Empty when no row names the type, which callers should expect for types without a typical
    // field.
    return keys;
}

} // namespace System::Sensors::Windows
