/*
 * Turns a parsed channel attribute into the table entry that says what it measures and how to
 * convert it. findRow searches rows for the kind of sensor with its properties, unit and factor,
 * and extraRowOf searches extraRows for a reading with a name of its own; the searches are
 * independent, so steps has entries in both tables. Both stop at the first match, which makes the
 * order of entries part of the rules. axisOf gives the index into a row's Types-independent Axes.
 * The tables are constant data, so the returned pointers stay valid for the whole program and are
 * not owned by the caller.
 */
#include "iio_mapping.h"

namespace System::Sensors::Linux::Iio {

namespace {

    // A row for a type whose channels have no axes: the type is its own family, channel indexes
    // still count, and the empty modifier takes whatever comes. With the defaults it has no
    // property and a factor of 1, as the unknownType rows are left. The factor starts from the
    // kernel's unit: temp comes in thousandths of a degree, so 23500 times 1e-3 is 23.5 °C, and
    // pressure in kilopascals, so 101.3 times 1e3 is 101300 Pa.
    constexpr Row row(std::string_view type, TSensorCategory category,
        std::array<std::uint8_t, 3> sensorTypes, std::uint8_t property = NoProperty,
        TUnit unit = TUnit::None, double factor = 1.0)
    {
        return { false, type, {}, type, false, category, sensorTypes, noAxes, property, unit,
            factor };
    }
    // A row whose x, y and z channels belong to one sensor, with sensorTypes[0] for one axis up to
    // sensorTypes[2] for three. Where a row is given one fixed type, that type fills all three
    // slots and the number of axes makes no difference.
    constexpr Row axisRow(std::string_view type, std::string_view modifier, std::string_view family,
        TSensorCategory category, std::array<std::uint8_t, 3> sensorTypes,
        std::array<std::uint8_t, 3> properties, TUnit unit, double factor)
    {
        // A channel without an axis modifier, such as in_incli_raw, takes the x property, so
        // Property repeats properties[0].
        return { false, type, modifier, family, false, category, sensorTypes, properties,
            properties[0], unit, factor };
    }
    // A row for channels of different types or modifiers that belong to one sensor: illuminance,
    // intensity, cct, colortemp and chromaticity all name the family light, and the four
    // from_north rows name heading.
    constexpr Row familyRow(std::string_view type, std::string_view modifier,
        std::string_view family, TSensorCategory category, std::uint8_t sensorType,
        std::uint8_t property, TUnit unit)
    {
        // PerDevice is true, so channel indexes do not split the family. The factor is fixed at 1,
        // so this helper suits only types whose kernel unit is already the row's unit.
        return { false, type, modifier, family, true, category,
            { sensorType, sensorType, sensorType }, noAxes, property, unit, 1.0 };
    }

    using C = TSensorCategory;
    using MT = TMotionSensorType;
    using OT = TOrientationSensorType;
    using ET = TElectricalSensorType;

    // Acceleration along the axes, in g from the kernel's m/s².
    constexpr Row accelerationRow(std::string_view type, std::string_view modifier,
        std::string_view family, std::array<std::uint8_t, 3> sensorTypes)
    {
        // The factor is the inverse of standard gravity, so 9.80665 m/s² comes out as 1 g.
        return axisRow(type, modifier, family, C::Motion, sensorTypes,
            axes(Motion::AccelerationX, Motion::AccelerationY, Motion::AccelerationZ),
            TUnit::StandardGravity, gPerMs2);
    }

    // First match wins: rows with a modifier come before the row of their type.
    constexpr std::array<Row, 40> rows { {
        accelerationRow("accel", "linear_*", "accel_linear", types(MT::LinearAccelerometer3D)),
        accelerationRow("accel", "", "accel",
            types(MT::Accelerometer1D, MT::Accelerometer2D, MT::Accelerometer3D)),
        accelerationRow("gravity", "", "gravity", types(MT::GravityAccelerometer3D)),
        axisRow("anglvel", "", "anglvel", C::Motion,
            types(MT::Gyrometer1D, MT::Gyrometer2D, MT::Gyrometer3D),
            axes(Motion::AngleAccelX, Motion::AngleAccelY, Motion::AngleAccelZ),
            TUnit::DegreePerSecond, degPerRad),
        row("velocity", C::Motion, types(MT::Speedometer), ord(Motion::Speed),
            TUnit::MetrePerSecond),
        // The unit of each activity's confidence; Motion itself is 0 or 1.
        row("activity", C::Motion, types(MT::MotionDetector), ord(Motion::Motion), TUnit::Percent),
        row("steps", C::Motion, unknownType),
        axisRow("magn", "", "magn", C::Orientation,
            types(OT::Compass1D, OT::Compass2D, OT::Compass3D),
            axes(Orientation::HeadingX, Orientation::HeadingY, Orientation::HeadingZ),
            TUnit::Microtesla, microteslaPerGauss),
        familyRow("rot", "from_north_magnetic", "heading", C::Orientation, ord(OT::Compass1D),
            ord(Orientation::MagHeading), TUnit::Degree),
        familyRow("rot", "from_north_magnetic_tilt_comp", "heading", C::Orientation,
            ord(OT::Compass1D), ord(Orientation::CompMagHeading), TUnit::Degree),
        familyRow("rot", "from_north_true", "heading", C::Orientation, ord(OT::Compass1D),
            ord(Orientation::TrueHeading), TUnit::Degree),
        familyRow("rot", "from_north_true_tilt_comp", "heading", C::Orientation, ord(OT::Compass1D),
            ord(Orientation::CompTrueHeading), TUnit::Degree),
        row("rot", C::Orientation, unknownType),
        axisRow("incli", "", "incli", C::Orientation,
            types(OT::Inclinometer1D, OT::Inclinometer2D, OT::Inclinometer3D),
            axes(Orientation::TiltX, Orientation::TiltY, Orientation::TiltZ), TUnit::Degree, 1.0),
        axisRow("distance", "", "distance", C::Orientation,
            types(OT::Distance1D, OT::Distance2D, OT::Distance3D),
            axes(Orientation::DistanceX, Orientation::DistanceY, Orientation::DistanceZ),
            TUnit::Metre, 1.0),
        row("angl", C::Orientation, unknownType),
        familyRow("illuminance", "", "light", C::Light, ord(TLightSensorType::AmbientLight),
            ord(Light::Lux), TUnit::Lux),
        familyRow("intensity", "", "light", C::Light, ord(TLightSensorType::AmbientLight),
            NoProperty, TUnit::None),
        familyRow("cct", "", "light", C::Light, ord(TLightSensorType::AmbientLight),
            ord(Light::Temperature), TUnit::Kelvin),
        familyRow("colortemp", "", "light", C::Light, ord(TLightSensorType::AmbientLight),
            ord(Light::Temperature), TUnit::Kelvin),
        familyRow("chromaticity", "", "light", C::Light, ord(TLightSensorType::AmbientLight),
            ord(Light::Chromacity), TUnit::None),
        row("uvindex", C::Light, unknownType),
        row("proximity", C::Biometric, types(TBiometricSensorType::HumanProximity),
            ord(Biometric::HumanProximity)),
        row("attention", C::Biometric, types(TBiometricSensorType::HumanPresence),
            ord(Biometric::HumanPresence), TUnit::Percent),
        row("temp", C::Environmental, types(TEnvironmentalSensorType::Temperature),
            ord(Environmental::Temperature), TUnit::Celsius, 1e-3),
        row("pressure", C::Environmental, types(TEnvironmentalSensorType::AtmosphericPressure),
            ord(Environmental::Pressure), TUnit::Pascal, 1e3),
        row("humidityrelative", C::Environmental, types(TEnvironmentalSensorType::Humidity),
            ord(Environmental::Humidity), TUnit::Percent, 1e-3),
        row("concentration", C::Environmental, unknownType),
        row("massconcentration", C::Environmental, unknownType),
        row("ph", C::Environmental, unknownType),
        row("electricalconductivity", C::Environmental, unknownType),
        row("voltage", C::Electrical, types(ET::Voltage), ord(Electrical::Voltage), TUnit::Volt,
            1e-3),
        row("altvoltage", C::Electrical, types(ET::Voltage), ord(Electrical::Voltage), TUnit::Volt,
            1e-3),
        row("current", C::Electrical, types(ET::Current), ord(Electrical::Current), TUnit::Ampere,
            1e-3),
        row("altcurrent", C::Electrical, types(ET::Current), ord(Electrical::Current),
            TUnit::Ampere, 1e-3),
        row("power", C::Electrical, types(ET::ElectricalPower), ord(Electrical::Power), TUnit::Watt,
            1e-3),
        row("capacitance", C::Electrical, types(ET::Capacitance), ord(Electrical::Capacitance),
            TUnit::Farad, 1e-9),
        row("resistance", C::Electrical, types(ET::Resistance), ord(Electrical::Resistance),
            TUnit::Ohm),
        { true, "resistance", {}, "resistance", false, C::Electrical, types(ET::Potentiometer),
            noAxes, ord(Electrical::Resistance), TUnit::Ohm, 1.0 },
        row("energy", C::Electrical, unknownType),
    } };

    bool modifierMatches(std::string_view pattern, std::string_view modifier) noexcept
    {
        // An empty pattern also takes modifiers the table does not know, so such a row would hide
        // a narrower one of its type placed after it. A rot channel with the modifier quaternion
        // reaches the plain rot row only after the four from_north rows have failed.
        if (pattern.empty())
            return true;
        // The text before the star is compared as a prefix: linear_* takes linear_x but not x.
        if (pattern.ends_with('*'))
            return modifier.starts_with(pattern.substr(0, pattern.size() - 1));
        // Whole words are compared, so from_north_true does not take from_north_true_tilt_comp and
        // the heading rows may stand in either order among themselves.
        return modifier == pattern;
    }

    // Here an empty Modifier means an attribute without one, unlike in rows. The starred steps
    // entry must stay behind the plain one, or it would take the unmodified channel too. The
    // array's size has to follow its entries: too small does not compile, and too large leaves
    // blank entries at the end.
    constexpr std::array<ExtraRow, 14> extraRows { {
        { "angl", "", "Angle", TUnit::Degree, degPerRad, true },
        { "steps", "", "Steps", TUnit::None, 1.0, false },
        { "rot", "yaw", "Yaw", TUnit::Degree, 1.0, true },
        { "rot", "pitch", "Pitch", TUnit::Degree, 1.0, true },
        { "rot", "roll", "Roll", TUnit::Degree, 1.0, true },
        // The CIE 1931 coordinates, without a unit: x is the kind's Chromacity.
        { "chromaticity", "y", "ChromaticityY", TUnit::None, 1.0, false },
        // The kernel's units for what no kind's property names.
        { "intensity", byModifier, "Intensity", TUnit::None, 1.0, false },
        { "uvindex", "", "UVIndex", TUnit::None, 1.0, false },
        { "concentration", byModifier, "Concentration", TUnit::Percent, 1.0, false },
        { "massconcentration", byModifier, "MassConcentration", TUnit::MicrogramPerCubicMetre, 1.0,
            false },
        { "electricalconductivity", "", "ElectricalConductivity", TUnit::SiemensPerMetre, 1.0,
            false },
        { "ph", "", "PH", TUnit::None, 1.0, false },
        { "energy", "", "Energy", TUnit::Joule, 1.0, false },
        { "steps", byModifier, "Steps", TUnit::None, 1.0, false },
    } };
} // namespace

// Direction, type and modifier must all agree. Resistance is the one type with an output row:
// out_resistance0_raw passes the input row because Output differs and lands on the potentiometer,
// while out_voltage0_raw gives null.
const Row* findRow(const TIioAttribute& a) noexcept
{
    for (const Row& r : rows) {
        if (r.Output == a.Output && r.Type == a.Type && modifierMatches(r.Modifier, a.Modifier))
            return &r;
    }
    return nullptr;
}

int axisOf(std::string_view modifier) noexcept
{
    // The prefix is seven characters long, so linear_y becomes y and gives 1, the same slot as a
    // plain y. The view is a copy, and the caller's modifier stays whole.
    if (modifier.starts_with("linear_"))
        modifier.remove_prefix(7);
    // The size is tested first, so an empty modifier never reaches modifier[0]. Longer ones, such
    // as from_north_true, are no axis either.
    if (modifier.size() != 1 || modifier[0] < 'x' || modifier[0] > 'z')
        return -1;
    return modifier[0] - 'x';
}

// Compares modifiers directly instead of through modifierMatches, because the empty one means
// something else here: rot with yaw gives Yaw, but rot with quaternion gives null. The star takes
// every modifier, the empty one included. Output is not compared, so the direction of the
// attribute has no say in the result.
const ExtraRow* extraRowOf(const TIioAttribute& a) noexcept
{
    for (const ExtraRow& r : extraRows) {
        if (r.Type == a.Type && (r.Modifier == a.Modifier || r.Modifier == byModifier))
            return &r;
    }
    return nullptr;
}

} // namespace System::Sensors::Linux::Iio
