// The metric families of the exposition: one family per physical quantity, named with its base
// unit (sensorscope_temperature_celsius), which family each unit of the framework goes to, and
// the exporter's own families. A new quantity is a family here, listed in ValueFamilies, and a
// row of UnitFamilies for each unit it takes; where one unit holds several quantities (a
// battery's charge and a humidity are both percent), the reading's TReadingMeaning, which its
// source gives, picks the row.
//
// Every series of a value, its limits and alarms is keyed by the device's key and the sensor's
// channel only, which survive reboots, probe orders and relabelling; a family whose sensors give
// several readings of it (a vector's axes, an activity's confidences) adds the reading's name.
// Everything else about a sensor is on sensorscope_sensor_info, joined with group_left.
#pragma once

#include "platform/sensors/sensors.h"
#include "platform/sensors/units.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace sensorscope::cli {

struct TMetricFamily {
    std::string_view Name;
    std::string_view Unit; // the OpenMetrics UNIT, a suffix of Name; empty for none
    std::string_view Help;
    // One sensor may give several readings of the family: its series carry the label property.
    bool ByProperty = false;
};

namespace MetricFamilies {
    using System::Sensors::TUnit;
    using System::Sensors::UnitInfo;

    // Families of values, in the order they are written.
    inline constexpr TMetricFamily Temperature { "sensorscope_temperature_celsius", "celsius",
        "Temperature in degrees Celsius." };
    inline constexpr TMetricFamily ColorTemperature { "sensorscope_color_temperature_kelvin",
        "kelvin", "Correlated colour temperature of the light in kelvin." };
    inline constexpr TMetricFamily Voltage { "sensorscope_voltage_volts", "volts",
        "Electric potential difference in volts." };
    inline constexpr TMetricFamily Current { "sensorscope_current_amperes", "amperes",
        "Electric current in amperes." };
    inline constexpr TMetricFamily Power { "sensorscope_power_watts", "watts", "Power in watts." };
    // A counter: energy used only grows, but for wrapping at a powercap zone's range or at a
    // chip's reset.
    inline constexpr TMetricFamily Energy { "sensorscope_energy_joules", "joules",
        "The energy a chip or powercap zone (package, core, uncore, dram, psys) has measured, in "
        "joules; it wraps at the device's range." };
    inline constexpr TMetricFamily StoredEnergy { "sensorscope_energy_stored_joules", "joules",
        "Energy held, in joules (watt-hours times 3600)." };
    inline constexpr TMetricFamily Charge { "sensorscope_charge_coulombs", "coulombs",
        "Electric charge in coulombs (a battery's ampere-hours times 3600)." };
    inline constexpr TMetricFamily Capacitance { "sensorscope_capacitance_farads", "farads",
        "Capacitance in farads." };
    inline constexpr TMetricFamily Resistance { "sensorscope_resistance_ohms", "ohms",
        "Electrical resistance in ohms." };
    inline constexpr TMetricFamily Inductance { "sensorscope_inductance_henries", "henries",
        "Inductance in henries." };
    inline constexpr TMetricFamily Pressure { "sensorscope_pressure_pascals", "pascals",
        "Pressure in pascals." };
    inline constexpr TMetricFamily Humidity { "sensorscope_humidity_ratio", "ratio",
        "Relative humidity as a ratio from 0 to 1." };
    inline constexpr TMetricFamily FanDuty { "sensorscope_fan_duty_ratio", "ratio",
        "A fan's duty cycle (its pwm output) as a ratio from 0 to 1." };
    inline constexpr TMetricFamily Level { "sensorscope_level_ratio", "ratio",
        "A percentage reading (confidence, attention) as a ratio from 0 to 1.", true };
    inline constexpr TMetricFamily Illuminance { "sensorscope_illuminance_lux", "lux",
        "Illuminance in lux." };
    inline constexpr TMetricFamily FanSpeed { "sensorscope_fan_speed_rpm", "rpm",
        "Fan speed in revolutions per minute." };
    inline constexpr TMetricFamily Acceleration {
        "sensorscope_acceleration_meters_per_second_squared", "meters_per_second_squared",
        "Acceleration along one axis in metres per second squared (1 g = 9.80665).", true
    };
    inline constexpr TMetricFamily AngularVelocity {
        "sensorscope_angular_velocity_degrees_per_second", "degrees_per_second",
        "Angular velocity about one axis in degrees per second.", true
    };
    inline constexpr TMetricFamily AngularAcceleration {
        "sensorscope_angular_acceleration_degrees_per_second_squared", "degrees_per_second_squared",
        "Angular acceleration about one axis in degrees per second squared.", true
    };
    inline constexpr TMetricFamily Speed { "sensorscope_speed_meters_per_second",
        "meters_per_second", "Speed in metres per second." };
    inline constexpr TMetricFamily Angle { "sensorscope_angle_degrees", "degrees",
        "An angle (heading, tilt) in degrees.", true };
    inline constexpr TMetricFamily Latitude { "sensorscope_latitude_degrees", "degrees",
        "Latitude in degrees north." };
    inline constexpr TMetricFamily Longitude { "sensorscope_longitude_degrees", "degrees",
        "Longitude in degrees east." };
    inline constexpr TMetricFamily MagneticField { "sensorscope_magnetic_field_teslas", "teslas",
        "Magnetic flux density along one axis in teslas.", true };
    inline constexpr TMetricFamily Altitude { "sensorscope_altitude_meters", "meters",
        "Altitude in metres." };
    inline constexpr TMetricFamily ErrorRadius { "sensorscope_location_error_radius_meters",
        "meters", "Radius of the location's uncertainty in metres." };
    inline constexpr TMetricFamily Distance { "sensorscope_distance_meters", "meters",
        "Distance in metres.", true };
    inline constexpr TMetricFamily Mass { "sensorscope_mass_grams", "grams", "Mass in grams." };
    inline constexpr TMetricFamily Force { "sensorscope_force_newtons", "newtons",
        "Force in newtons." };
    inline constexpr TMetricFamily Frequency { "sensorscope_frequency_hertz", "hertz",
        "Frequency in hertz." };
    // A power supply's own sensor: an adapter's, a USB port's, a battery's (node_exporter's
    // node_power_supply_* in base units).
    inline constexpr TMetricFamily SupplyOnline { "sensorscope_power_supply_online", "",
        "Whether a power supply feeds the machine: 1 or 0 (a USB port's 2: a programmable one)." };
    inline constexpr TMetricFamily SupplyPresent { "sensorscope_power_supply_present", "",
        "Whether a battery is in its bay: 1 or 0." };
    inline constexpr TMetricFamily SupplyCapacity { "sensorscope_power_supply_capacity_ratio",
        "ratio", "A battery's charge as a ratio of its full charge, from 0 to 1." };
    inline constexpr TMetricFamily SupplyEnergy { "sensorscope_power_supply_energy_joules",
        "joules", "The energy a battery holds now, in joules (watt-hours times 3600)." };
    inline constexpr TMetricFamily SupplyEnergyFull { "sensorscope_power_supply_energy_full_joules",
        "joules", "The energy a battery holds when full, in joules." };
    inline constexpr TMetricFamily SupplyEnergyFullDesign {
        "sensorscope_power_supply_energy_full_design_joules", "joules",
        "The energy a battery was designed to hold when full, in joules."
    };
    inline constexpr TMetricFamily SupplyCharge { "sensorscope_power_supply_charge_coulombs",
        "coulombs", "The charge a battery holds now, in coulombs (ampere-hours times 3600)." };
    inline constexpr TMetricFamily SupplyChargeFull {
        "sensorscope_power_supply_charge_full_coulombs", "coulombs",
        "The charge a battery holds when full, in coulombs."
    };
    inline constexpr TMetricFamily SupplyChargeFullDesign {
        "sensorscope_power_supply_charge_full_design_coulombs", "coulombs",
        "The charge a battery was designed to hold when full, in coulombs."
    };
    inline constexpr TMetricFamily SupplyCycles { "sensorscope_power_supply_cycles", "",
        "The charge cycles a battery has been through." };
    inline constexpr TMetricFamily SupplyTimeToEmpty {
        "sensorscope_power_supply_time_to_empty_seconds", "seconds",
        "The time a discharging battery has left, in seconds."
    };
    inline constexpr TMetricFamily SupplyTimeToFull {
        "sensorscope_power_supply_time_to_full_seconds", "seconds",
        "The time a charging battery takes to be full, in seconds."
    };
    inline constexpr TMetricFamily SupplyChargeStart {
        "sensorscope_power_supply_charge_start_limit_ratio", "ratio",
        "The charge below which a battery starts charging, as a ratio of full."
    };
    inline constexpr TMetricFamily SupplyChargeEnd {
        "sensorscope_power_supply_charge_end_limit_ratio", "ratio",
        "The charge at which a battery stops charging, as a ratio of full."
    };
    inline constexpr TMetricFamily Value { "sensorscope_value", "",
        "A reading without a unit (switch state, proximity), or in a unit named by its label.",
        true };

    inline constexpr auto ValueFamilies = std::to_array<const TMetricFamily*>(
        { &Temperature, &ColorTemperature, &Voltage, &Current, &Power, &Energy, &StoredEnergy,
            &Charge, &Capacitance, &Resistance, &Inductance, &Pressure, &Humidity, &FanDuty, &Level,
            &Illuminance, &FanSpeed, &Acceleration, &AngularVelocity, &AngularAcceleration, &Speed,
            &Angle, &Latitude, &Longitude, &MagneticField, &Altitude, &ErrorRadius, &Distance,
            &Mass, &Force, &Frequency, &SupplyOnline, &SupplyPresent, &SupplyCapacity,
            &SupplyEnergy, &SupplyEnergyFull, &SupplyEnergyFullDesign, &SupplyCharge,
            &SupplyChargeFull, &SupplyChargeFullDesign, &SupplyCycles, &SupplyTimeToEmpty,
            &SupplyTimeToFull, &SupplyChargeStart, &SupplyChargeEnd, &Value });
    // The value families written as counters.
    inline constexpr auto CounterFamilies = std::to_array<const TMetricFamily*>({ &Energy });

    using System::Sensors::TReadingMeaning;
    struct TUnitFamily {
        TUnit Unit;
        // What the reading's source says it is (TReadingMeaning); Measured: any reading.
        TReadingMeaning Meaning;
        const TMetricFamily* Family;
        bool Counter = false; // for counters only (TExtraReading::Counter)
    };
    // The family of each unit; rows of a meaning come before the row for any reading of the
    // same unit. A unit without a row goes to sensorscope_value.
    inline constexpr TUnitFamily UnitFamilies[] = {
        { TUnit::Celsius, TReadingMeaning::Measured, &Temperature },
        { TUnit::Kelvin, TReadingMeaning::Measured, &ColorTemperature },
        { TUnit::Volt, TReadingMeaning::Measured, &Voltage },
        { TUnit::Ampere, TReadingMeaning::Measured, &Current },
        { TUnit::Watt, TReadingMeaning::Measured, &Power },
        { TUnit::Joule, TReadingMeaning::Measured, &Energy, true },
        { TUnit::Joule, TReadingMeaning::Measured, &StoredEnergy },
        { TUnit::WattHour, TReadingMeaning::StoredEnergy, &SupplyEnergy },
        { TUnit::WattHour, TReadingMeaning::StoredEnergyFull, &SupplyEnergyFull },
        { TUnit::WattHour, TReadingMeaning::StoredEnergyFullDesign, &SupplyEnergyFullDesign },
        { TUnit::WattHour, TReadingMeaning::Measured, &StoredEnergy },
        { TUnit::AmpereHour, TReadingMeaning::StoredCharge, &SupplyCharge },
        { TUnit::AmpereHour, TReadingMeaning::StoredChargeFull, &SupplyChargeFull },
        { TUnit::AmpereHour, TReadingMeaning::StoredChargeFullDesign, &SupplyChargeFullDesign },
        { TUnit::AmpereHour, TReadingMeaning::Measured, &Charge },
        { TUnit::Farad, TReadingMeaning::Measured, &Capacitance },
        { TUnit::Ohm, TReadingMeaning::Measured, &Resistance },
        { TUnit::Henry, TReadingMeaning::Measured, &Inductance },
        { TUnit::Pascal, TReadingMeaning::Measured, &Pressure },
        { TUnit::Percent, TReadingMeaning::Humidity, &Humidity },
        { TUnit::Percent, TReadingMeaning::Capacity, &SupplyCapacity },
        { TUnit::Percent, TReadingMeaning::ChargeStartLimit, &SupplyChargeStart },
        { TUnit::Percent, TReadingMeaning::ChargeEndLimit, &SupplyChargeEnd },
        { TUnit::Percent, TReadingMeaning::FanDuty, &FanDuty },
        { TUnit::Percent, TReadingMeaning::Measured, &Level },
        { TUnit::Lux, TReadingMeaning::Measured, &Illuminance },
        { TUnit::Rpm, TReadingMeaning::Measured, &FanSpeed },
        { TUnit::StandardGravity, TReadingMeaning::Measured, &Acceleration },
        { TUnit::MetrePerSecond, TReadingMeaning::Measured, &Speed },
        { TUnit::DegreePerSecond, TReadingMeaning::Measured, &AngularVelocity },
        { TUnit::DegreePerSecondSquared, TReadingMeaning::Measured, &AngularAcceleration },
        { TUnit::Degree, TReadingMeaning::Latitude, &Latitude },
        { TUnit::Degree, TReadingMeaning::Longitude, &Longitude },
        { TUnit::Degree, TReadingMeaning::Measured, &Angle },
        { TUnit::Microtesla, TReadingMeaning::Measured, &MagneticField },
        { TUnit::Metre, TReadingMeaning::Altitude, &Altitude },
        { TUnit::Metre, TReadingMeaning::ErrorRadius, &ErrorRadius },
        { TUnit::Metre, TReadingMeaning::Measured, &Distance },
        { TUnit::Kilogram, TReadingMeaning::Measured, &Mass },
        { TUnit::Newton, TReadingMeaning::Measured, &Force },
        { TUnit::Hertz, TReadingMeaning::Measured, &Frequency },
        { TUnit::Second, TReadingMeaning::TimeToEmpty, &SupplyTimeToEmpty },
        { TUnit::Second, TReadingMeaning::TimeToFull, &SupplyTimeToFull },
        { TUnit::None, TReadingMeaning::Online, &SupplyOnline },
        { TUnit::None, TReadingMeaning::Present, &SupplyPresent },
        { TUnit::None, TReadingMeaning::CycleCount, &SupplyCycles },
    };
    static_assert(std::all_of(std::begin(UnitFamilies), std::end(UnitFamilies),
                      [](const TUnitFamily& row) {
                          return row.Family->Unit == UnitInfo(row.Unit).MetricUnit;
                      }),
        "a family's unit is not the Prometheus base unit of the units it takes");

    // By name: a sanitizer build does not compare the addresses of two objects in a constant
    // expression.
    constexpr bool IsValueFamily(const TMetricFamily* family)
    {
        return std::any_of(ValueFamilies.begin(), ValueFamilies.end(),
            [family](const TMetricFamily* f) { return f->Name == family->Name; });
    }
    static_assert(std::all_of(std::begin(UnitFamilies), std::end(UnitFamilies),
                      [](const TUnitFamily& row) { return IsValueFamily(row.Family); }),
        "a unit's family is missing from ValueFamilies");

    // An alarm flag beside the value it concerns.
    inline constexpr TMetricFamily Alarm { "sensorscope_alarm", "",
        "An alarm flag of a reading, by the limit it names (label alarm): 1 raised, 0 quiet." };

    // The exporter's own families, written after those of values.
    inline constexpr TMetricFamily TextInfo { "sensorscope_text", "",
        "A reading that is a text, in the label text; always 1." };
    inline constexpr TMetricFamily SupplyInfo { "sensorscope_power_supply", "",
        "A power supply's words in its labels (status, health, technology, capacity_level, "
        "usb_type) beside its scope; always 1." };
    inline constexpr TMetricFamily SensorInfo { "sensorscope_sensor", "",
        "A sensor, by the device and channel of its series: its name, label, category, type, id, "
        "maker, model, serial and source; always 1." };
    inline constexpr TMetricFamily SensorState { "sensorscope_sensor_state", "",
        "A sensor's state (label state: ok, fault, unavailable, hung, ...): 1, its current one "
        "only." };
    inline constexpr TMetricFamily ReadErrors { "sensorscope_read_errors", "",
        "Readings that gave no value, by reason." };
    inline constexpr TMetricFamily ScrapeDuration { "sensorscope_scrape_duration_seconds",
        "seconds", "Time this scrape took to list and read the sensors." };
    inline constexpr TMetricFamily SourceDuration { "sensorscope_scrape_source_duration_seconds",
        "seconds", "Time this scrape spent reading the sensors of one source (label source)." };
    inline constexpr TMetricFamily SourceSuccess { "sensorscope_scrape_source_success", "",
        "Whether this scrape read every reading of one source: 1, or 0 when some missed the "
        "deadline or were skipped behind a read that hangs." };
    inline constexpr TMetricFamily BuildInfo { "sensorscope_build", "",
        "The version of sensorscope that serves these metrics; always 1." };
} // namespace MetricFamilies

// The family of a reading in `unit` that its source says is `meaning`, whose base unit is the
// unit's MetricUnit (units.h); the value is taken there with ToMetricUnit. A reading in a unit
// without a family goes to sensorscope_value, its unit's symbol as the label unit. A counter
// goes to a counter family where its unit has one.
constexpr const TMetricFamily& FamilyOf(System::Sensors::TUnit unit,
    System::Sensors::TReadingMeaning meaning, bool counter = false) noexcept
{
    for (const MetricFamilies::TUnitFamily& row : MetricFamilies::UnitFamilies) {
        if (row.Counter && !counter)
            continue;
        if (row.Unit == unit
            && (row.Meaning == System::Sensors::TReadingMeaning::Measured
                || row.Meaning == meaning))
            return *row.Family;
    }
    return MetricFamilies::Value;
}

} // namespace sensorscope::cli
