/*
 * Turns the category and type GUIDs that a Windows sensor reports into a framework category and a
 * sensor type ordinal, by searching one constant table. The table mixes category rows and type
 * rows, and a role in each row keeps the two apart. The category is looked up first and decides
 * whether the sensor is listed at all; the type is looked up second and can only refine the
 * result. A type that is missing from the table, or that belongs to a different category, still
 * leaves a listed sensor, with its type unknown.
 */
#include "guid_mapping.h"

// The GUIDs of <sensors.h> are defined in this translation unit.
#include <initguid.h>

#include "sensor_api.h"
#include "sensors_def.h"

#include <array>

namespace System::Sensors::Windows {

namespace {
    // The role does two jobs: `find` uses it to tell type rows from category rows, and
    // `MapSensorKind` uses it to turn away categories that are known but not listed.
    enum class TRole : std::uint8_t {
        Category, // a category the framework lists
        Skipped, // a category the framework does not list
        Type,
    };

    // One GUID and what it maps to. Several rows may map to the same type, as the 3D compass and
    // the 3D magnetometer do, but a GUID should have one row per lookup kind, because `find` stops
    // at the first match.
    struct TGuidRow {
        // Points at the GUID itself and does not own a copy, so it must refer to an object that
        // lives as long as the table, as the constants from the headers do.
        const GUID* Guid;
        TRole Role;
        // For a type row, the category the type belongs to, which the sensor's own category must
        // equal before the type is accepted. For a skipped row it carries no meaning.
        TSensorCategory Category;
        // An ordinal within the enumeration of the row's category. On its own it is ambiguous,
        // since the enumerations number their values independently; read it together with
        // Category.
        std::uint8_t SensorType;
    };

    // Takes any of the per-category enumerations. The compiler does not check that `value` comes
    // from the enumeration that goes with `category`, so a new row has to pair them correctly.
    template <class E> constexpr TGuidRow type(const GUID& guid, TSensorCategory category, E value)
    {
        return { &guid, TRole::Type, category, static_cast<std::uint8_t>(value) };
    }
    constexpr TGuidRow category(const GUID& guid, TSensorCategory value)
    {
        return { &guid, TRole::Category, value, UnknownSensorType };
    }
    // Location only fills the field here: `MapSensorKind` tests the role and returns before it
    // reads the category of such a row.
    constexpr TGuidRow skipped(const GUID& guid)
    {
        return { &guid, TRole::Skipped, TSensorCategory::Location, UnknownSensorType };
    }

    using C = TSensorCategory;
    using Loc = TLocationSensorType;
    using Env = TEnvironmentalSensorType;
    using Mot = TMotionSensorType;
    using Ori = TOrientationSensorType;
    using Ele = TElectricalSensorType;
    using Mec = TMechanicalSensorType;
    using Bio = TBiometricSensorType;
    using Lig = TLightSensorType;
    using Sca = TScannerSensorType;

    // Type GUIDs without a framework type (SENSOR_TYPE_FREQUENCY, the aggregated orientations,
    // SENSOR_TYPE_CUSTOM, ...) are absent and so give UnknownSensorType.
    const std::array rows {
        category(SENSOR_CATEGORY_LOCATION, C::Location),
        category(SENSOR_CATEGORY_ENVIRONMENTAL, C::Environmental),
        category(SENSOR_CATEGORY_MOTION, C::Motion),
        category(SENSOR_CATEGORY_ORIENTATION, C::Orientation),
        category(SENSOR_CATEGORY_MECHANICAL, C::Mechanical),
        category(SENSOR_CATEGORY_ELECTRICAL, C::Electrical),
        category(SENSOR_CATEGORY_BIOMETRIC, C::Biometric),
        category(SENSOR_CATEGORY_LIGHT, C::Light),
        category(SENSOR_CATEGORY_SCANNER, C::Scanner),
        skipped(SENSOR_CATEGORY_OTHER),
        skipped(SENSOR_CATEGORY_UNSUPPORTED),

        type(SENSOR_TYPE_LOCATION_GPS, C::Location, Loc::GPS),
        type(SENSOR_TYPE_LOCATION_STATIC, C::Location, Loc::Static),
        type(SENSOR_TYPE_LOCATION_LOOKUP, C::Location, Loc::Lookup),
        type(SENSOR_TYPE_LOCATION_TRIANGULATION, C::Location, Loc::Triangulation),
        type(SENSOR_TYPE_LOCATION_BROADCAST, C::Location, Loc::Broadcast),
        type(SENSOR_TYPE_LOCATION_DEAD_RECKONING, C::Location, Loc::DeadReckoning),
        type(SENSOR_TYPE_LOCATION_OTHER, C::Location, Loc::Other),

        type(SENSOR_TYPE_ENVIRONMENTAL_TEMPERATURE, C::Environmental, Env::Temperature),
        type(SENSOR_TYPE_ENVIRONMENTAL_ATMOSPHERIC_PRESSURE, C::Environmental,
            Env::AtmosphericPressure),
        type(SENSOR_TYPE_ENVIRONMENTAL_HUMIDITY, C::Environmental, Env::Humidity),
        type(SENSOR_TYPE_ENVIRONMENTAL_WIND_SPEED, C::Environmental, Env::WindSpeed),
        type(SENSOR_TYPE_ENVIRONMENTAL_WIND_DIRECTION, C::Environmental, Env::WindDirection),

        type(SENSOR_TYPE_ACCELEROMETER_1D, C::Motion, Mot::Accelerometer1D),
        type(SENSOR_TYPE_ACCELEROMETER_2D, C::Motion, Mot::Accelerometer2D),
        type(SENSOR_TYPE_ACCELEROMETER_3D, C::Motion, Mot::Accelerometer3D),
        type(SENSOR_TYPE_MOTION_DETECTOR, C::Motion, Mot::MotionDetector),
        type(SENSOR_TYPE_GYROMETER_1D, C::Motion, Mot::Gyrometer1D),
        type(SENSOR_TYPE_GYROMETER_2D, C::Motion, Mot::Gyrometer2D),
        type(SENSOR_TYPE_GYROMETER_3D, C::Motion, Mot::Gyrometer3D),
        type(SENSOR_TYPE_SPEEDOMETER, C::Motion, Mot::Speedometer),
        type(GUID_SensorType_LinearAccelerometer, C::Motion, Mot::LinearAccelerometer3D),
        type(GUID_SensorType_GravityVector, C::Motion, Mot::GravityAccelerometer3D),

        type(SENSOR_TYPE_COMPASS_1D, C::Orientation, Ori::Compass1D),
        type(SENSOR_TYPE_COMPASS_2D, C::Orientation, Ori::Compass2D),
        type(SENSOR_TYPE_COMPASS_3D, C::Orientation, Ori::Compass3D),
        type(GUID_SensorType_Magnetometer3D, C::Orientation, Ori::Compass3D),
        type(SENSOR_TYPE_INCLINOMETER_1D, C::Orientation, Ori::Inclinometer1D),
        type(SENSOR_TYPE_INCLINOMETER_2D, C::Orientation, Ori::Inclinometer2D),
        type(SENSOR_TYPE_INCLINOMETER_3D, C::Orientation, Ori::Inclinometer3D),
        type(SENSOR_TYPE_DISTANCE_1D, C::Orientation, Ori::Distance1D),
        type(SENSOR_TYPE_DISTANCE_2D, C::Orientation, Ori::Distance2D),
        type(SENSOR_TYPE_DISTANCE_3D, C::Orientation, Ori::Distance3D),

        type(SENSOR_TYPE_VOLTAGE, C::Electrical, Ele::Voltage),
        type(SENSOR_TYPE_CURRENT, C::Electrical, Ele::Current),
        type(SENSOR_TYPE_CAPACITANCE, C::Electrical, Ele::Capacitance),
        type(SENSOR_TYPE_RESISTANCE, C::Electrical, Ele::Resistance),
        type(SENSOR_TYPE_INDUCTANCE, C::Electrical, Ele::Inductance),
        type(SENSOR_TYPE_ELECTRICAL_POWER, C::Electrical, Ele::ElectricalPower),
        type(SENSOR_TYPE_POTENTIOMETER, C::Electrical, Ele::Potentiometer),

        type(SENSOR_TYPE_BOOLEAN_SWITCH, C::Mechanical, Mec::BooleanSwitch),
        type(SENSOR_TYPE_BOOLEAN_SWITCH_ARRAY, C::Mechanical, Mec::BooleanSwitchArray),
        type(SENSOR_TYPE_MULTIVALUE_SWITCH, C::Mechanical, Mec::MultiValueSwitch),
        type(SENSOR_TYPE_FORCE, C::Mechanical, Mec::Force),
        type(SENSOR_TYPE_SCALE, C::Mechanical, Mec::Scale),
        type(SENSOR_TYPE_PRESSURE, C::Mechanical, Mec::Pressure),
        type(SENSOR_TYPE_STRAIN, C::Mechanical, Mec::Strain),

        type(SENSOR_TYPE_HUMAN_PRESENCE, C::Biometric, Bio::HumanPresence),
        type(SENSOR_TYPE_HUMAN_PROXIMITY, C::Biometric, Bio::HumanProximity),
        type(SENSOR_TYPE_TOUCH, C::Biometric, Bio::Touch),

        type(SENSOR_TYPE_AMBIENT_LIGHT, C::Light, Lig::AmbientLight),

        type(SENSOR_TYPE_RFID_SCANNER, C::Scanner, Sca::RFID),
        type(SENSOR_TYPE_BARCODE_SCANNER, C::Scanner, Sca::Barcode),
    };

    // Searches the table from the top for a type row, or for a category row when `wantType` is
    // false, and gives null when nothing matches. The pointer stays valid because the table is
    // constant and has static lifetime.
    const TGuidRow* find(const GUID& guid, bool wantType) noexcept
    {
        for (const TGuidRow& row : rows) {
            // Comparing the role test with `wantType` makes skipped rows count as categories: for
            // SENSOR_CATEGORY_OTHER and false, both sides are false, so the row is found and the
            // caller sees its role.
            if ((row.Role == TRole::Type) == wantType && IsEqualGUID(*row.Guid, guid))
                return &row;
        }
        return nullptr;
    }
} // namespace

std::optional<TSensorKindOf> MapSensorKind(const GUID& category, const GUID& type) noexcept
{
    const TGuidRow* categoryRow = find(category, false);
    // An unknown category and a skipped one end alike, before the type is looked at, so a known
    // type cannot bring a sensor into the list by itself.
    if (categoryRow == nullptr || categoryRow->Role == TRole::Skipped)
        return std::nullopt;
    // Starts from the unknown type, which stands unless the type row below fits.
    TSensorKindOf kind { categoryRow->Category, UnknownSensorType };
    const TGuidRow* typeRow = find(type, true);
    // The category check keeps an ordinal from being read in the wrong enumeration.
    // SENSOR_TYPE_LOCATION_GPS under the location category gives Location with GPS; under the
    // motion category it gives Motion with the unknown type.
    if (typeRow != nullptr && typeRow->Category == kind.Category)
        kind.SensorType = typeRow->SensorType;
    return kind;
}

} // namespace System::Sensors::Windows
