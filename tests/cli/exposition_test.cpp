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
    sensor.Channel = std::move(id);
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
    std::string_view Tail; // of the series: what follows its id label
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
    EXPECT_THAT(out,
        HasSubstr(std::string(c.Family) + "{category=\"Motion\",type=\"Unknown\"," + "property=\""
            + std::string(c.Property) + "\",id=\"id\"" + std::string(c.Tail) + "\n"));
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
        TUnitCase { TUnit::Percent, "WalkingConfidence", "sensorscope_level_ratio", 55, "} 0.55" },
        TUnitCase { TUnit::Percent, "ChargeEndLimit",
            "sensorscope_power_supply_charge_end_limit_ratio", 80, "} 0.8",
            TReadingMeaning::ChargeEndLimit },
        TUnitCase { TUnit::StandardGravity, "AccelerationX",
            "sensorscope_acceleration_meters_per_second_squared", -0.0232, "} -0.22751428" },
        TUnitCase { TUnit::DegreePerSecond, "AngleAccelX",
            "sensorscope_angular_velocity_degrees_per_second", 0.12, "} 0.12" },
        TUnitCase { TUnit::DegreePerSecondSquared, "AngularAccelerationX",
            "sensorscope_angular_acceleration_degrees_per_second_squared", 2, "} 2" },
        TUnitCase { TUnit::Microtesla, "HeadingY", "sensorscope_magnetic_field_teslas", 53.6769,
            "} 5.36769e-05" },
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
        TUnitCase { TUnit::Joule, "Energy", "sensorscope_energy_joules", 12.5, "} 12.5" },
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
        TUnitCase { TUnit::Degree, "TrueHeading", "sensorscope_angle_degrees", 214.7, "} 214.7" },
        TUnitCase { TUnit::Metre, "Altitude", "sensorscope_altitude_meters", 34.5, "} 34.5",
            TReadingMeaning::Altitude },
        TUnitCase { TUnit::Metre, "DistanceX", "sensorscope_distance_meters", 0.25, "} 0.25" },
        TUnitCase { TUnit::None, "SwitchState", "sensorscope_value", 1, "} 1" },
        // A unit without a family of its own keeps its value and says its unit.
        TUnitCase { TUnit::Second, "DgpsDataAge", "sensorscope_value", 3, ",unit=\"s\"} 3" }));

TEST(Exposition, WritesEachFamilyWholeAndOnce)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a", { number("Temperature", TUnit::Celsius, 41.5) }),
        sampled("b", { number("Humidity", TUnit::Percent, 55) }),
        sampled("c", { number("Temperature", TUnit::Celsius, 30) }),
        // The same id again: its series would repeat those of the first.
        sampled("a", { number("Temperature", TUnit::Celsius, 99) }) };
    scrape.ReadErrors[DeadlineExceeded] = 3;
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_EQ(out.find("# TYPE sensorscope_temperature_celsius gauge"),
        out.rfind("# TYPE sensorscope_temperature_celsius gauge"));
    const std::size_t a = out.find("sensorscope_temperature_celsius{chip=\"chip\",sensor=\"a\"");
    const std::size_t c = out.find("sensorscope_temperature_celsius{chip=\"chip\",sensor=\"c\"");
    const std::size_t humidity = out.find("sensorscope_humidity_ratio{");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, c);
    EXPECT_LT(c, humidity) << "a family is interleaved with another";
    EXPECT_THAT(out, HasSubstr(",property=\"Temperature\",id=\"a\"} 41.5\n"));
    EXPECT_THAT(out, HasSubstr(",property=\"Humidity\",id=\"b\"} 0.55\n"));
    EXPECT_THAT(out, Not(HasSubstr(" 99\n")));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_sensor_info{chip=\"chip\",sensor=\"a\",category=\"Environmental\","
                  "type=\"Temperature\",id=\"a\",name=\"chip a\",manufacturer=\"Acme\","
                  "model=\"T-1\",serial=\"\"} 1\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_read_errors_total counter\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_read_errors_total{reason=\"deadline_exceeded\"} 3\n"));
    EXPECT_THAT(out, Not(HasSubstr("# EOF")));
    EXPECT_THAT(out, Not(HasSubstr("# UNIT")));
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
    EXPECT_THAT(out, HasSubstr(",property=\"Status\",id=\"bat\",text=\"Charging\"} 1\n"));
    EXPECT_THAT(out, Not(HasSubstr("4006381333931")));
    EXPECT_THAT(out, HasSubstr("text=\"" + std::string(1024, 'x') + "\"} 1\n"));
}

// A supply's series, and those of the sensors of its device (and of a hwmon device below it),
// say its scope; its words are the labels of one info series.
TEST(Exposition, ASuppliesSeriesCarryItsScopeAndItsWordsAreOneInfoSeries)
{
    const auto sensor = [](std::string name, std::string id, std::string type,
                            std::vector<TReadingLine> readings) {
        return TSampledSensor { std::move(name), "Electrical", std::move(type), "", "", "",
            std::move(id), std::move(readings), nullptr };
    };
    TScrape scrape;
    scrape.Sensors = {
        sensor("hidpp_battery_0", "/sys/d/hidpp_battery_0#supply", "Unknown",
            { number("Capacity", TUnit::Percent, 19, TReadingMeaning::Capacity),
                text("Status", "Discharging", TReadingMeaning::SupplyStatus),
                text("Health", "Good", TReadingMeaning::SupplyHealth),
                text("Technology", "Li-ion", TReadingMeaning::SupplyTechnology),
                text("Scope", "Device", TReadingMeaning::SupplyScope) }),
        sensor("hidpp_battery_0 voltage", "/sys/d/hidpp_battery_0#voltage", "Voltage",
            { number("Voltage", TUnit::Volt, 3.9) }),
        sensor("gauge in0", "/sys/d/hidpp_battery_0/hwmon3:in0", "Voltage",
            { number("Voltage", TUnit::Volt, 3.8) }),
        // Another device whose path the first one's begins.
        sensor("hidpp_battery_01 voltage", "/sys/d/hidpp_battery_01#voltage", "Voltage",
            { number("Voltage", TUnit::Volt, 4.1) }),
    };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out,
        HasSubstr("sensorscope_power_supply_capacity_ratio{"
                  "category=\"Electrical\",type=\"Unknown\",scope=\"Device\","
                  "property=\"Capacity\",id=\"/sys/d/hidpp_battery_0#supply\"} 0.19\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_power_supply_info{category=\"Electrical\","
                  "type=\"Unknown\",scope=\"Device\",id=\"/sys/d/hidpp_battery_0#supply\","
                  "status=\"Discharging\",health=\"Good\",technology=\"Li-ion\"} 1\n"));
    EXPECT_THAT(out,
        HasSubstr("type=\"Voltage\",scope=\"Device\",property=\"Voltage\","
                  "id=\"/sys/d/hidpp_battery_0#voltage\"} 3.9\n"));
    EXPECT_THAT(out,
        HasSubstr("type=\"Voltage\",scope=\"Device\",property=\"Voltage\","
                  "id=\"/sys/d/hidpp_battery_0/hwmon3:in0\"} 3.8\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_voltage_volts{category=\"Electrical\",type=\"Voltage\","
                  "property=\"Voltage\",id=\"/sys/d/hidpp_battery_01#voltage\"} 4.1\n"));
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_text"))) << "a supply's words went to texts";
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_level_ratio")));
}

TEST(Exposition, AnEnergyCounterIsACounter)
{
    TScrape scrape;
    TReadingLine energy = number("Energy", TUnit::Joule, 240422.366267);
    energy.Counter = true;
    scrape.Sensors = { sampled("zone", { energy, number("Power", TUnit::Watt, 12.5) }) };
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(text, HasSubstr("# TYPE sensorscope_powercap_energy_joules_total counter\n"));
    EXPECT_THAT(
        text, HasSubstr("sensorscope_powercap_energy_joules_total{chip=\"chip\",sensor=\"zone\","));
    EXPECT_THAT(text, HasSubstr(",property=\"Energy\",id=\"zone\"} 240422.366267\n"));
    EXPECT_THAT(text, HasSubstr(",property=\"Power\",id=\"zone\"} 12.5\n"));
    const std::string open = WriteExposition(scrape, TExpositionFormat::OpenMetrics);
    EXPECT_THAT(open, HasSubstr("# TYPE sensorscope_powercap_energy_joules counter\n"));
    EXPECT_THAT(open, HasSubstr("# UNIT sensorscope_powercap_energy_joules joules\n"));
}

// Limits and alarm flags beside the value: labelled as the value is, so that PromQL can hold
// them against it with on(id, property); in the family's base unit; a fault keeps its limits
// and flags but gives no value.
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
    TScrape scrape;
    scrape.Sensors = { sampled("fan", { fan }, "Mechanical"), sampled("hum", { humidity }),
        sampled("t", { reading("Temperature", TUnit::Celsius, fault) }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    const std::string fanLabels
        = "{chip=\"chip\",sensor=\"fan\",category=\"Mechanical\",type=\"Temperature\","
          "property=\"FanSpeed\",id=\"fan\"";
    EXPECT_THAT(out, HasSubstr("sensorscope_fan_speed_rpm" + fanLabels + "} 450\n"));
    EXPECT_THAT(out, HasSubstr("# TYPE sensorscope_fan_speed_limit_rpm gauge\n"));
    EXPECT_THAT(
        out, HasSubstr("sensorscope_fan_speed_limit_rpm" + fanLabels + ",limit=\"min\"} 600\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_fan_speed_limit_rpm" + fanLabels + ",limit=\"target\"} 1200\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_alarm" + fanLabels + ",alarm=\"min\"} 1\n"));
    EXPECT_THAT(out, HasSubstr("sensorscope_humidity_limit_ratio{"));
    EXPECT_THAT(out, HasSubstr(",id=\"hum\",limit=\"max\"} 0.9\n"));
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_temperature_celsius{")));
    EXPECT_THAT(out, HasSubstr(",id=\"t\",limit=\"crit\"} 100\n"));
    EXPECT_THAT(out, HasSubstr(",id=\"t\",alarm=\"crit\"} 0\n"));
    EXPECT_EQ(
        out.find("# TYPE sensorscope_alarm gauge"), out.rfind("# TYPE sensorscope_alarm gauge"));
}

TEST(Exposition, FailedReadingsGiveNoSeries)
{
    TScrape scrape;
    scrape.Sensors = { sampled("a",
        { reading("Temperature", TUnit::Celsius, TReading::Failed(TReadStatus::DeviceGone)) }) };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out, Not(HasSubstr("sensorscope_temperature_celsius")));
    EXPECT_THAT(out, HasSubstr("sensorscope_sensor_info{chip=\"chip\",sensor=\"a\","));
}

struct TKeyCase {
    std::string_view Source;
    std::string_view Device;
    std::string_view Channel;
    std::string_view Keys; // what the value series begins with
};

class SeriesKeys : public ::testing::TestWithParam<TKeyCase> { };

// A sensor's series are keyed by its source's stable names for it, never by its display name
// or its configured label, which only its info series carries.
TEST_P(SeriesKeys, AreTheSourcesStableNamesAndNotTheDisplayName)
{
    const TKeyCase& c = GetParam();
    TSampledSensor sensor { "shown name", "Environmental", "Temperature", "", "", "", "the-id",
        { number("Temperature", TUnit::Celsius, 20) }, nullptr };
    sensor.Source = c.Source;
    sensor.Device = c.Device;
    sensor.Channel = c.Channel;
    sensor.Label = "Relabelled";
    TScrape scrape;
    scrape.Sensors = { sensor };
    const std::string out = WriteExposition(scrape, TExpositionFormat::Text);
    EXPECT_THAT(out,
        HasSubstr("sensorscope_temperature_celsius{" + std::string(c.Keys)
            + "category=\"Environmental\",type=\"Temperature\",property=\"Temperature\","
              "id=\"the-id\"} 20\n"));
    EXPECT_THAT(out,
        HasSubstr("sensorscope_sensor_info{" + std::string(c.Keys)
            + "category=\"Environmental\",type=\"Temperature\",id=\"the-id\",name=\"shown "
              "name\",label=\"Relabelled\","));
    EXPECT_EQ(out.find("shown name"), out.rfind("shown name")) << "the name left its info series";
    EXPECT_EQ(out.find("Relabelled"), out.rfind("Relabelled"));
}

INSTANTIATE_TEST_SUITE_P(Sources, SeriesKeys,
    ::testing::Values(TKeyCase { "hwmon", "nct6798-isa-0290", "temp1",
                          "chip=\"nct6798-isa-0290\",sensor=\"temp1\"," },
        TKeyCase { "iio", "iio:device0", "in_temp", "device=\"iio:device0\",channel=\"in_temp\"," },
        TKeyCase { "power_supply", "BAT0", "supply", "device=\"BAT0\",channel=\"supply\"," },
        // A Windows sensor: its id names it, with no channel within.
        TKeyCase { "sensorapi", "{0E4D1B6C-0000}", "", "device=\"{0E4D1B6C-0000}\"," }));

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
