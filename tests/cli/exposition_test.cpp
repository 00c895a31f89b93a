// The exposition of one scrape: label escaping, each unit's family and base unit, and how the
// families are written in both formats.
#include "exposition.h"
#include "metric_families.h"

#include <gmock/gmock.h>

using namespace System::Sensors;
using namespace sensorscope::cli;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TSampledSensor sampled(
    std::string id, std::vector<TReadingLine> readings, std::string category = "Environmental")
{
    TSampledSensor sensor { "chip " + id, std::move(category), "Temperature", "Acme", "T-1", "", id,
        std::move(readings), nullptr };
    sensor.Source = "hwmon";
    sensor.Device = "chip";
    sensor.Record = MakeDeviceRecord("chip", "chip");
    sensor.Channel = std::move(id);
    sensor.Listed = sensor.Readings.size();
    return sensor;
}

TReadingLine reading(std::string property, TUnit unit, TReading value)
{
    TReadingLine line;
    line.Name = std::move(property);
    line.Unit = unit;
    line.Reading = std::move(value);
    return line;
}

TReadingLine number(std::string property, TUnit unit, double value,
    TReadingMeaning meaning = TReadingMeaning::Measured)
{
    TReadingLine line = reading(std::move(property), unit, TReading::Number(value));
    line.Meaning = meaning;
    return line;
}

TReadingLine text(
    std::string property, std::string value, TReadingMeaning meaning = TReadingMeaning::Measured)
{
    TReadingLine line
        = reading(std::move(property), TUnit::None, TReading::OfText(std::move(value)));
    line.Meaning = meaning;
    return line;
}

struct TEscapeCase {
    std::string_view Text;
    std::string_view Escaped;
};

class LabelEscape : public ::testing::TestWithParam<TEscapeCase> { };

TEST_P(LabelEscape, IsExactAndValidUtf8)
{
    EXPECT_EQ(EscapeLabelValue(GetParam().Text), GetParam().Escaped);
}

INSTANTIATE_TEST_SUITE_P(Texts, LabelEscape,
    ::testing::Values(TEscapeCase { "plain", "plain" },
        TEscapeCase { "say \"hi\"", "say \\\"hi\\\"" }, TEscapeCase { "a\\b", "a\\\\b" },
        TEscapeCase { "\\n", "\\\\n" }, TEscapeCase { "one\ntwo", "one\\ntwo" },
        TEscapeCase { "tab\tcr\r", R"(tab\\x09cr\\x0d)" },
        TEscapeCase {
            "esc\x1b[2J bel\x07 del\x7f c1\xC2\x9B", R"(esc\\x1b[2J bel\\x07 del\\x7f c1\\u009b)" },
        TEscapeCase { "\xC2\xB5T", "\xC2\xB5T" },
        TEscapeCase { "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1" },
        // A lone continuation byte, a cut sequence, an overlong '/', a surrogate, past U+10FFFF.
        TEscapeCase { "a\x80z", "a\xEF\xBF\xBDz" },
        TEscapeCase { "\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        TEscapeCase { "\xFF\"", "\xEF\xBF\xBD\\\"" }));

struct TUnitCase {
    TUnit Unit;
    std::string_view Property;
    std::string_view Family;
    double Value;
    std::string_view Tail; // of the series: what follows its device label
    // What the source says the reading is, where its unit alone does not tell.
    TReadingMeaning Meaning = TReadingMeaning::Measured;
};

class UnitFamily : public ::testing::TestWithParam<TUnitCase> { };

TEST_P(UnitFamily, TakesTheValueToTheFamilysBaseUnit)
{
    const TUnitCase& c = GetParam();
    const TMetricFamily& family = FamilyOf(c.Unit, c.Meaning);
    EXPECT_EQ(family.Name, c.Family);
    EXPECT_TRUE(family.Unit.empty() || family.Name.ends_with(family.Unit))
        << "the OpenMetrics unit is no suffix of the name";

    TScrape scrape;
    scrape.Sensors = { { "s", "Motion", "Unknown", {}, {}, {}, "id",
        { number(std::string(c.Property), c.Unit, c.Value, c.Meaning) }, nullptr } };
    const std::string out = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(out, HasSubstr(std::string("# TYPE ") + std::string(c.Family) + " gauge\n"));
    EXPECT_THAT(
        out, HasSubstr(std::string(c.Family) + "{device=\"id\"" + std::string(c.Tail) + "\n"));
}

// The base units and families node_exporter's conventions ask for; the values scaled without
// float noise (83 % is 0.83, not 0.8300000000000001).
INSTANTIATE_TEST_SUITE_P(Units, UnitFamily,
    ::testing::Values(TUnitCase { TUnit::Celsius, "Temperature", "sensorscope_temperature_celsius",
                          41.5, "} 41.5" },
        TUnitCase {
            TUnit::Pascal, "Pressure", "sensorscope_pressure_pascals", 100693.36, "} 100693.36" },
        TUnitCase { TUnit::Percent, "Humidity", "sensorscope_humidity_ratio", 83, "} 0.83",
            TReadingMeaning::Humidity },
        TUnitCase { TUnit::Percent, "Capacity", "sensorscope_power_supply_capacity_ratio", 55,
            "} 0.55", TReadingMeaning::Capacity },
        TUnitCase { TUnit::Percent, "WalkingConfidence", "sensorscope_level_ratio", 55,
            ",property=\"WalkingConfidence\"} 0.55" },
        TUnitCase { TUnit::Percent, "ChargeEndLimit",
            "sensorscope_power_supply_charge_end_limit_ratio", 80, "} 0.8",
            TReadingMeaning::ChargeEndLimit },
        TUnitCase { TUnit::StandardGravity, "AccelerationX",
            "sensorscope_acceleration_meters_per_second_squared", -0.0232,
            ",property=\"AccelerationX\"} -0.22751428" },
        TUnitCase { TUnit::DegreePerSecond, "AngleAccelX",
            "sensorscope_angular_velocity_degrees_per_second", 0.12,
            ",property=\"AngleAccelX\"} 0.12" },
        TUnitCase { TUnit::DegreePerSecondSquared, "AngularAccelerationX",
            "sensorscope_angular_acceleration_degrees_per_second_squared", 2,
            ",property=\"AngularAccelerationX\"} 2" },
        TUnitCase { TUnit::Microtesla, "HeadingY", "sensorscope_magnetic_field_teslas", 53.6769,
            ",property=\"HeadingY\"} 5.36769e-05" },
        TUnitCase { TUnit::WattHour, "Energy", "sensorscope_power_supply_energy_joules", 12.4,
            "} 44640", TReadingMeaning::StoredEnergy },
        TUnitCase { TUnit::WattHour, "EnergyFullDesign",
            "sensorscope_power_supply_energy_full_design_joules", 57, "} 205200",
            TReadingMeaning::StoredEnergyFullDesign },
        TUnitCase { TUnit::AmpereHour, "Charge", "sensorscope_power_supply_charge_coulombs", 2.2,
            "} 7920", TReadingMeaning::StoredCharge },
        TUnitCase { TUnit::AmpereHour, "ChargeFull",
            "sensorscope_power_supply_charge_full_coulombs", 3, "} 10800",
            TReadingMeaning::StoredChargeFull },
        TUnitCase { TUnit::Joule, "Energy", "sensorscope_energy_stored_joules", 12.5, "} 12.5" },
        TUnitCase { TUnit::Second, "TimeToEmpty", "sensorscope_power_supply_time_to_empty_seconds",
            5400, "} 5400", TReadingMeaning::TimeToEmpty },
        TUnitCase { TUnit::None, "Online", "sensorscope_power_supply_online", 1, "} 1",
            TReadingMeaning::Online },
        TUnitCase { TUnit::None, "CycleCount", "sensorscope_power_supply_cycles", 112, "} 112",
            TReadingMeaning::CycleCount },
        TUnitCase { TUnit::Rpm, "FanSpeed", "sensorscope_fan_speed_rpm", 1200, "} 1200" },
        TUnitCase { TUnit::Kilogram, "Weight", "sensorscope_mass_grams", 0.1234, "} 123.4" },
        TUnitCase { TUnit::Degree, "Latitude", "sensorscope_latitude_degrees", 52.52, "} 52.52",
            TReadingMeaning::Latitude },
        TUnitCase { TUnit::Degree, "TrueHeading", "sensorscope_angle_degrees", 214.7,
            ",property=\"TrueHeading\"} 214.7" },
        TUnitCase { TUnit::Metre, "Altitude", "sensorscope_altitude_meters", 34.5, "} 34.5",
            TReadingMeaning::Altitude },
        TUnitCase { TUnit::Metre, "DistanceX", "sensorscope_distance_meters", 0.25,
            ",property=\"DistanceX\"} 0.25" },
        TUnitCase {
            TUnit::None, "SwitchState", "sensorscope_value", 1, ",property=\"SwitchState\"} 1" },
        // A unit without a family of its own keeps its value and says its unit.
        TUnitCase { TUnit::Second, "DgpsDataAge", "sensorscope_value", 3,
            ",property=\"DgpsDataAge\",unit=\"s\"} 3" }));

TEST(Exposition, WritesEachFamilyWholeAndOnce)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a", { number("Temperature", TUnit::Celsius, 41.5) }),
        sampled("b", { number("Humidity", TUnit::Percent, 55, TReadingMeaning::Humidity) }),
        sampled("c", { number("Temperature", TUnit::Celsius, 30) }),
        // The same key again: its series would repeat those of the first.
        sampled("a", { number("Temperature", TUnit::Celsius, 99) }) };
    scrape.ReadErrors[DeadlineExceeded] = 3;
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_EQ(out.find("# TYPE sensorscope_temperature_celsius gauge"),
        out.rfind("# TYPE sensorscope_temperature_celsius gauge"));
    const std::size_t a
        = out.find("sensorscope_temperature_celsius{device=\"chip\",channel=\"a\"} 41.5\n");
    const std::size_t c
        = out.find("sensorscope_temperature_celsius{device=\"chip\",channel=\"c\"} 30\n");
    const std::size_t humidity
        = out.find("sensorscope_humidity_ratio{device=\"chip\",channel=\"b\"} 0.55\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(humidity, std::string::npos);
    EXPECT_LT(a, c);
    EXPECT_LT(c, humidity) << "a family is interleaved with another";
    EXPECT_THAT(out, Not(HasSubstr(" 99\n")));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_sensor_info{device=\"chip\",channel=\"a\",name=\"chip a\","
                  "category=\"Environmental\",type=\"Temperature\",id=\"a\","
                  "manufacturer=\"Acme\",model=\"T-1\",source=\"hwmon\"} 1\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_read_errors_total counter\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_read_errors_total{reason=\"deadline_exceeded\"} 3\n"));
    EXPECT_THAT(out, Not(HasSubstr("# EOF")));
    EXPECT_THAT(out, Not(HasSubstr("# UNIT")));
}

// Two chips of one name whose source gave them one key: the second is told apart, never
// merged into the first's series.
TEST(Exposition, TwoDevicesOfOneKeyKeepSeriesOfTheirOwn)
{
    TSampledSensor first = sampled("temp1", { number("Temperature", TUnit::Celsius, 30) });
    TSampledSensor second = sampled("temp1", { number("Temperature", TUnit::Celsius, 31) });
    first.Id = "/sys/devices/virtual/hwmon/hwmon3/dummy:temp1";
    second.Id = "/sys/devices/virtual/hwmon/hwmon4/dummy:temp1";
    TScrape scrape;
    scrape.Sensors = { first, second };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(
        out, HasSubstr("sensorscope_temperature_celsius{device=\"chip\",channel=\"temp1\"} 30\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_temperature_celsius{device=\"chip#2\",channel=\"temp1\"} 31\n"));
    EXPECT_THAT(out,
        HasSubstr(
            "sensorscope_sensor_info{device=\"chip#2\",channel=\"temp1\",name=\"chip temp1\","));
}

TEST(Exposition, AOneShotExpositionHasNoCounters)
{
    TScrape scrape;
    scrape.ReadErrors[DeadlineExceeded] = 3;
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text, false);
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_read_errors")));
    EXPECT_THAT(out, HasSubstr("sensorscope_build_info{"));
}

TEST(Exposition, OpenMetricsNamesFamiliesWithoutSuffixesAndEnds)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a", { number("Temperature", TUnit::Celsius, 20) }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(out, HasSubstr("# UNIT sensorscope_temperature_celsius celsius\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_read_errors counter\n"));
    EXPECT_THAT(out, HasSubstr("\nsensorscope_read_errors_total{reason=\"unavailable\"} 0\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_sensor info\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_build info\nsensorscope_build_info{version="));
    EXPECT_TRUE(out.ends_with("\n# EOF\n"));
}

TEST(Exposition, TextReadingsAreInfoLabelsButScannedCodesAreLeftOut)
{
    TScrape scrape;
    scrape.Sensors = { sampled("bat", { text("Status", "Charging") }, "Electrical"),
        sampled("scan", { text("BarcodeData", "4006381333931") }, "Scanner"),
        sampled("long", { text("Address1", std::string(5000, 'x') + "\xC3\xA9") }, "Location") };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out,
        HasSubstr("sensorscope_text_info{device=\"chip\",channel=\"bat\",property=\"Status\","
                  "text=\"Charging\"} 1\n"));
    EXPECT_THAT(out, Not(HasSubstr("4006381333931")));
    EXPECT_THAT(out, HasSubstr("text=\"" + std::string(1024, 'x') + "\"} 1\n"));
}

// A supply's series carry its key only, so that one divides by another as it is; its scope
// and words are the labels of one info series.
TEST(Exposition, ASuppliesWordsAndScopeAreOneInfoSeries)
{
    TSampledSensor battery = sampled("supply",
        { number("Capacity", TUnit::Percent, 19, TReadingMeaning::Capacity),
            number("EnergyFull", TUnit::WattHour, 50, TReadingMeaning::StoredEnergyFull),
            number(
                "EnergyFullDesign", TUnit::WattHour, 57, TReadingMeaning::StoredEnergyFullDesign),
            text("Status", "Discharging", TReadingMeaning::SupplyStatus),
            text("Health", "Good", TReadingMeaning::SupplyHealth),
            text("Technology", "Li-ion", TReadingMeaning::SupplyTechnology),
            text("Scope", "Device", TReadingMeaning::SupplyScope) },
        "Electrical");
    battery.Type = "Unknown";
    battery.Record = MakeDeviceRecord("hidpp_battery_0", "hidpp_battery_0");
    battery.Id = "/sys/d/hidpp_battery_0#supply";
    TScrape scrape;
    scrape.Sensors = { battery };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    const std::string key = "{device=\"hidpp_battery_0\",channel=\"supply\"";
    EXPECT_THAT(out, HasSubstr("sensorscope_power_supply_capacity_ratio" + key + "} 0.19\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_power_supply_energy_full_joules" + key + "} 180000\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_power_supply_energy_full_design_joules" + key + "} 205200\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_power_supply_info" + key
            + ",scope=\"Device\",status=\"Discharging\",health=\"Good\",technology=\"Li-ion\"} "
              "1\n"));
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_text"))) << "a supply's words went to texts";
}

// A battery's rate and health are worked out for people from its power and capacities, which
// have series of their own: written again, a sum of power would count a battery twice.
TEST(Exposition, ReadingsWorkedOutFromOthersGiveNoSeries)
{
    TScrape scrape;
    scrape.Sensors
        = { sampled("supply",
                { number("EnergyRate", TUnit::Watt, 26.1, TReadingMeaning::Derived),
                    number("HealthPercent", TUnit::Percent, 88.6, TReadingMeaning::Derived),
                    number("EnergyFull", TUnit::WattHour, 50, TReadingMeaning::StoredEnergyFull) },
                "Electrical"),
              sampled("power", { number("Power", TUnit::Watt, 26.1) }, "Electrical") };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(
        out, HasSubstr("sensorscope_power_watts{device=\"chip\",channel=\"power\"} 26.1\n"));
    EXPECT_THAT(out, Not(HasSubstr("channel=\"supply\"} 26.1")));
    EXPECT_THAT(out, Not(HasSubstr("88.6")));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_power_supply_energy_full_joules{device=\"chip\","
                  "channel=\"supply\"} 180000\n"));
}

TEST(Exposition, EnergyThatAccumulatesIsACounter)
{
    TScrape scrape;
    TReadingLine energy = number("Energy", TUnit::Joule, 240422.366267);
    energy.Counter = true;
    scrape.Sensors = { sampled("zone", { energy, number("Power", TUnit::Watt, 12.5) }) };
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(text,
        HasSubstr("# TYPE sensorscope_energy_joules_total counter\n"
                  "sensorscope_energy_joules_total{device=\"chip\",channel=\"zone\"} "
                  "240422.366267\n"));
    EXPECT_THAT(
        text, HasSubstr("sensorscope_power_watts{device=\"chip\",channel=\"zone\"} 12.5\n"));
    const std::string open = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(open, HasSubstr("# TYPE sensorscope_energy_joules counter\n"));
    EXPECT_THAT(open, HasSubstr("# UNIT sensorscope_energy_joules joules\n"));
}

// Limits and alarm flags beside the value: labelled as the value is, so that PromQL holds them
// against it with on(device, channel); in the family's base unit; a fault keeps its limits and
// flags but gives no value.
TEST(Exposition, LimitsAndAlarmsAreSeriesBesideTheValue)
{
    TReadingLine fan = number("FanSpeed", TUnit::Rpm, 450);
    fan.Reading.Limits = { { "min", 600 }, { "target", 1200 } };
    fan.Reading.Alarms = { "min" };
    TReadingLine humidity = number("Humidity", TUnit::Percent, 55, TReadingMeaning::Humidity);
    humidity.Reading.Limits = { { "max", 90 } };
    TReading fault = TReading::Failed(TReadStatus::Fault, "the chip reports a sensor fault");
    fault.Limits = { { "crit", 100 } };
    fault.QuietAlarms = { "crit" };
    TReadingLine tilt = number("TiltX", TUnit::Degree, 3);
    tilt.Reading.Limits = { { "max", 45 } };
    TScrape scrape;
    scrape.Sensors = { sampled("fan1", { fan }, "Mechanical"), sampled("hum", { humidity }),
        sampled("t", { reading("Temperature", TUnit::Celsius, fault) }),
        sampled("incli", { tilt }, "Orientation") };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    const std::string fanKey = "{device=\"chip\",channel=\"fan1\"";
    EXPECT_THAT(out, HasSubstr("sensorscope_fan_speed_rpm" + fanKey + "} 450\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_fan_speed_limit_rpm gauge\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_fan_speed_limit_rpm" + fanKey + ",limit=\"min\"} 600\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_fan_speed_limit_rpm" + fanKey + ",limit=\"target\"} 1200\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_alarm" + fanKey + ",alarm=\"min\"} 1\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_humidity_limit_ratio{device=\"chip\",channel=\"hum\","
                  "limit=\"max\"} 0.9\n"));
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_temperature_celsius{")));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_temperature_limit_celsius{device=\"chip\",channel=\"t\","
                  "limit=\"crit\"} 100\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_alarm{device=\"chip\",channel=\"t\",alarm=\"crit\"} 0\n"));
    // A family of several readings per sensor names the reading in its limits too.
    EXPECT_THAT(out,
        HasSubstr("sensorscope_angle_limit_degrees{device=\"chip\",channel=\"incli\","
                  "property=\"TiltX\",limit=\"max\"} 45\n"));
    EXPECT_EQ(
        out.find("# TYPE sensorscope_alarm gauge"), out.rfind("# TYPE sensorscope_alarm gauge"));
}

struct TStateCase {
    std::vector<TReadStatus> Readings;
    std::size_t Unread = 0; // listed but not read
    bool Hung = false;
    std::string_view State;
};

class SensorState : public ::testing::TestWithParam<TStateCase> { };

// One state series per sensor, labelled as its values: ok where a reading gave a value and
// none failed in a way that means a fault; the gravest such failure otherwise.
TEST_P(SensorState, IsTheSensorsOneCurrentState)
{
    const TStateCase& c = GetParam();
    std::vector<TReadingLine> lines;
    for (const TReadStatus status : c.Readings)
        lines.push_back(reading("Temperature" + std::to_string(lines.size()), TUnit::Celsius,
            status == TReadStatus::Ok ? TReading::Number(20) : TReading::Failed(status)));
    TSampledSensor sensor = sampled("temp1", std::move(lines));
    sensor.Listed += c.Unread;
    sensor.Hung = c.Hung;
    TScrape scrape;
    scrape.Sensors = { sensor };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out,
        HasSubstr("# TYPE sensorscope_sensor_state gauge\nsensorscope_sensor_state{device=\"chip\","
                  "channel=\"temp1\",state=\""
            + std::string(c.State) + "\"} 1\n# "));
}

INSTANTIATE_TEST_SUITE_P(States, SensorState,
    ::testing::Values(TStateCase { { TReadStatus::Ok }, 0, false, "ok" },
        TStateCase { { TReadStatus::Fault }, 0, false, "fault" },
        TStateCase { { TReadStatus::Ok, TReadStatus::Unavailable }, 0, false, "ok" },
        TStateCase { { TReadStatus::Ok, TReadStatus::Invalid }, 0, false, "invalid" },
        TStateCase { { TReadStatus::TimedOut, TReadStatus::Fault }, 0, false, "fault" },
        TStateCase { { TReadStatus::PermissionDenied }, 0, false, "permission_denied" },
        TStateCase { { TReadStatus::Unavailable, TReadStatus::NoData }, 0, false, "unavailable" },
        TStateCase { { TReadStatus::DeviceGone }, 0, false, "device_gone" },
        TStateCase { { TReadStatus::Ok }, 1, false, "deadline_exceeded" },
        TStateCase { {}, 1, true, "hung" }));

TEST(Exposition, FailedReadingsGiveNoValueSeries)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a",
        { reading("Temperature", TUnit::Celsius, TReading::Failed(TReadStatus::DeviceGone)) }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_temperature_celsius")));
    EXPECT_THAT(out, HasSubstr("sensorscope_sensor_info{device=\"chip\",channel=\"a\","));
}

struct TKeyCase {
    std::string_view Source;
    std::string_view DeviceKey;
    std::string_view Channel;
    std::string_view Keys; // the labels of the value series
};

class SeriesKeys : public ::testing::TestWithParam<TKeyCase> { };

// A sensor's series are keyed by its device's key and its channel, whatever its source, never
// by its display name or its configured label, which only its info series carries.
TEST_P(SeriesKeys, AreTheDevicesKeyAndTheChannelOnly)
{
    const TKeyCase& c = GetParam();
    TSampledSensor sensor { "shown name", "Environmental", "Temperature", "", "", "", "the-id",
        { number("Temperature", TUnit::Celsius, 20) }, nullptr };
    sensor.Source = c.Source;
    sensor.Device = "platform-name";
    if (!c.DeviceKey.empty())
        sensor.Record = MakeDeviceRecord("platform-name", std::string(c.DeviceKey));
    sensor.Channel = c.Channel;
    sensor.Label = "Relabelled";
    sensor.Listed = 1;
    TScrape scrape;
    scrape.Sensors = { sensor };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(
        out, HasSubstr("sensorscope_temperature_celsius{" + std::string(c.Keys) + "} 20\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_sensor_info{" + std::string(c.Keys)
            + ",name=\"shown name\",label=\"Relabelled\",category=\"Environmental\","
              "type=\"Temperature\",id=\"the-id\",source=\""
            + std::string(c.Source) + "\"} 1\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_sensor_state{" + std::string(c.Keys) + ",state=\"ok\"} 1\n"));
    EXPECT_EQ(out.find("shown name"), out.rfind("shown name")) << "the name left its info series";
    EXPECT_EQ(out.find("Relabelled"), out.rfind("Relabelled"));
}

INSTANTIATE_TEST_SUITE_P(Sources, SeriesKeys,
    ::testing::Values(TKeyCase { "hwmon", "nct6798-isa-0290", "temp1",
                          "device=\"nct6798-isa-0290\",channel=\"temp1\"" },
        TKeyCase { "iio", "iio:device0", "in_temp", "device=\"iio:device0\",channel=\"in_temp\"" },
        TKeyCase { "power_supply", "BAT0", "supply", "device=\"BAT0\",channel=\"supply\"" },
        // A Windows sensor: its id names it, with no channel within.
        TKeyCase { "sensorapi", "{0E4D1B6C-0000}", "", "device=\"{0E4D1B6C-0000}\"" },
        // Nothing names the device: the unique id does.
        TKeyCase { "gpsd", "", "", "device=\"the-id\"" }));

// Per source, the time its readings took and whether all of them were read; a sensor whose
// readings were not all read (past the deadline, skipped as hung) fails its source.
TEST(Exposition, EachSourceHasItsScrapeDurationAndSuccess)
{
    const auto sensor = [](std::string id, std::string source, double seconds, std::size_t listed,
                            std::size_t read) {
        TSampledSensor s = sampled(std::move(id), {});
        for (std::size_t i = 0; i < read; ++i)
            s.Readings.push_back(number("Temperature" + std::to_string(i), TUnit::Celsius, 20));
        s.Source = std::move(source);
        s.ReadSeconds = seconds;
        s.Listed = listed;
        return s;
    };
    TScrape scrape;
    scrape.Sensors = { sensor("a", "hwmon", 0.25, 2, 2), sensor("b", "iio", 1.5, 1, 0),
        sensor("c", "hwmon", 0.5, 1, 1), sensor("d", "iio", 0.125, 1, 1) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out,
        HasSubstr("# TYPE sensorscope_scrape_source_duration_seconds gauge\n"
                  "sensorscope_scrape_source_duration_seconds{source=\"hwmon\"} 0.75\n"
                  "sensorscope_scrape_source_duration_seconds{source=\"iio\"} 1.625\n"));
    EXPECT_THAT(out,
        HasSubstr("# TYPE sensorscope_scrape_source_success gauge\n"
                  "sensorscope_scrape_source_success{source=\"hwmon\"} 1\n"
                  "sensorscope_scrape_source_success{source=\"iio\"} 0\n"));
    const std::string open = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(open, HasSubstr("# UNIT sensorscope_scrape_source_duration_seconds seconds\n"));
}

} // namespace
