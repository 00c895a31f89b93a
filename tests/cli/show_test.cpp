// show: identity and values in text and JSON, why a value is missing, and the time it may take.
#include "cli_fixture.h"

#include "subcommands.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstring>

using namespace sensorscope::testing;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Show : public Cli { };

struct ReasonCase {
    TReadStatus Status;
    const char* Text; // what show -v prints after "Temperature:"
    const char* JsonStatus;
    const char* Plain; // what show prints for it, as `sensors` does
};

class ShowReason : public Cli, public ::testing::WithParamInterface<ReasonCase> { };

TEST_P(ShowReason, SaysWhyAValueCannotBeRead)
{
    auto reader = addTwoSensors();
    reader->Readings[ord(TEnv::Temperature)] = { GetParam().Status, 41.5 };

    ASSERT_EQ(run({ "show", "-v", "hwmon:temp1" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr(std::string("  Temperature:  ") + GetParam().Text + "\n"));
    EXPECT_THAT(out, HasSubstr("  Humidity:     (permission denied)\n"));

    out.clear();
    ASSERT_EQ(run({ "show", "hwmon:temp1" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr(std::string("Temperature: ") + GetParam().Plain + ", Humidity"));

    out.clear();
    ASSERT_EQ(run({ "show", "--json", "hwmon:temp1" }), ExitSuccess);
    const auto value = nlohmann::json::parse(out)[0]["properties"][0];
    EXPECT_EQ(value["status"], GetParam().JsonStatus);
    if (GetParam().Status == TReadStatus::Ok)
        EXPECT_EQ(value["value"], 41.5);
    else
        EXPECT_TRUE(value["value"].is_null());
    EXPECT_EQ(value["unit"], "°C");
}

INSTANTIATE_TEST_SUITE_P(Statuses, ShowReason,
    ::testing::Values(ReasonCase { TReadStatus::Ok, "41.5 °C", "ok", "41.5 °C" },
        ReasonCase { TReadStatus::PermissionDenied, "(permission denied)", "permission denied",
            "(permission denied)" },
        ReasonCase { TReadStatus::DeviceGone, "(device gone)", "device gone", "(device gone)" },
        ReasonCase { TReadStatus::NoData, "(no data)", "no data", "N/A" },
        ReasonCase { TReadStatus::Unavailable, "(unavailable)", "unavailable", "N/A" }));

TEST_F(Show, ExtraReadingsFollowTheKindsPropertiesInTextAndJson)
{
    TSensorInit init;
    init.SensorType = ord(TElectricalSensorType::Voltage);
    init.Identity = { "BAT0 voltage", "", "", "", "power_supply:BAT0:voltage" };
    init.Properties = { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } };
    init.Extras = { { "Capacity", TUnit::Percent, false, TReadingMeaning::Capacity },
        { "Status", TUnit::None }, { "EnergyFull", TUnit::WattHour } };
    auto [battery, reader] = MakeReadSensor(TSensorCategory::Electrical, std::move(init));
    reader->Readings[ord(TCustomElectricalSensor::TProperty::Voltage)] = { TReadStatus::Ok, 12.5 };
    reader->ExtraReadings[0] = TReading::Number(87);
    reader->ExtraReadings[1] = TReading::OfText("Discharging\x1b[2J");
    reader->ExtraReadings[2] = TReading::Failed(TReadStatus::Invalid, "\"abc\" is no number");
    backend->Sensors = { battery };

    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_THAT(out,
        HasSubstr("  Voltage:    12.5 V\n"
                  "  Capacity:   87 %\n"
                  "  Status:     Discharging\\x1b[2J\n"
                  "  EnergyFull: (invalid value: \"abc\" is no number)\n"));

    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto properties = nlohmann::json::parse(out)[0]["properties"];
    ASSERT_EQ(properties.size(), 4U);
    EXPECT_EQ(properties[0]["extra"], false);
    EXPECT_EQ(properties[1],
        nlohmann::json::parse(
            R"({"name":"Capacity","unit":"%","extra":true,"role":"value","value":87.0,"status":"ok",
                "display":"87 %"})"));
    EXPECT_EQ(properties[2]["text"], "Discharging\x1b[2J") << "JSON keeps the text as it is";
    EXPECT_FALSE(properties[2].contains("value"));
    EXPECT_EQ(properties[3]["status"], "invalid value");
    EXPECT_EQ(properties[3]["reason"], "\"abc\" is no number");
    EXPECT_TRUE(properties[3]["value"].is_null());

    out.clear();
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][2],
        nlohmann::json::parse(R"({"name":"Status","unit":"","extra":true,"role":"value"})"));
}

TEST_F(Show, AValueSaysWhichSourceGaveIt)
{
    using TMech = TCustomMechanicalSensor::TProperty;
    auto [lid, reader] = MakeReadSensor(TSensorCategory::Mechanical,
        ord(TMechanicalSensorType::BooleanSwitch), { "Lid Switch", "", "", "", "input:lid" },
        { { ord(TMech::SwitchState), TUnit::None } });
    TReading closed = TReading::Number(1);
    closed.Source = "UPower";
    reader->Readings[ord(TMech::SwitchState)] = closed;
    backend->Sensors = { lid };

    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_THAT(out, ContainsRegex("\n  SwitchState: +[^ \n]+ \\(UPower\\)\n"));

    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto property = nlohmann::json::parse(out)[0]["properties"][0];
    EXPECT_EQ(property["source"], "UPower");
    EXPECT_EQ(property["value"], 1.0) << "the source is no part of the value";
}

TEST_F(Show, ShowVerboseGivesTheWholeIdentityAndValuesInTheMachinesOrder)
{
    addTwoSensors();
    ASSERT_EQ(run({ "show", "-v", "--ids", "iio:dev,\"0\"", "hwmon:temp1" }), ExitSuccess);
    EXPECT_EQ(out,
        "Température CPU\n"
        "  Category:     Environmental\n"
        "  Type:         Temperature\n"
        "  Class:        TCustomEnvironmentalSensor\n"
        "  Manufacturer: Acme\n"
        "  Model:        T-1000\n"
        "  Serial:       SN42\n"
        "  Unique id:    hwmon:temp1\n"
        "  Temperature:  41.5 °C\n"
        "  Humidity:     (permission denied)\n"
        "\n"
        "steps\n"
        "  Category:     Motion\n"
        "  Type:         Unknown\n"
        "  Class:        TCustomMotionSensor\n"
        "  Manufacturer: Acme\n"
        "  Model:        T-1000\n"
        "  Serial:       SN42\n"
        "  Unique id:    iio:dev,\"0\"\n"
        "  Readings:     (none: the sensor reports no values)\n");

    out.clear();
    ASSERT_EQ(run({ "show", "-v", "hwmon:temp1" }), ExitSuccess);
    EXPECT_THAT(out, Not(HasSubstr("hwmon:temp1"))) << "ids only with --ids";
    EXPECT_THAT(out, HasSubstr("  Temperature:  41.5 °C\n"));
}

TEST_F(Show, ShowOfASensorThatVanishedSaysDeviceGone)
{
    auto reader = addTwoSensors();
    reader->Readings.clear();
    reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::DeviceGone, 0 };
    reader->Readings[ord(TEnv::Humidity)] = { TReadStatus::DeviceGone, 0 };
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto json = nlohmann::json::parse(out);
    ASSERT_EQ(json.size(), 2U);
    for (const auto& property : json[0]["properties"]) {
        EXPECT_EQ(property["status"], "device gone");
        EXPECT_TRUE(property["value"].is_null());
    }
}

// A reader that counts the reads it is asked for.
class TCountingReader final : public TTestReader {
public:
    TReading Read(std::uint8_t property) const override
    {
        ++Reads;
        return TTestReader::Read(property);
    }
    mutable int Reads = 0;
};

// show asks the tool's clock before each reading; the fixture's goes on a second at each
// request, so that more readings than ShowTimeout has seconds overrun it.
TEST_F(Show, ShowReadsWithinItsTimeAndShowsWhatIsLeftAsTimedOut)
{
    constexpr int Sensors = 8;
    constexpr int Readings = 2 * Sensors;
    static_assert(Readings > ShowTimeout.count());
    auto reader = std::make_shared<TCountingReader>();
    reader->Readings[ord(TEnv::Temperature)] = TReading::Number(21.5);
    reader->Readings[ord(TEnv::Humidity)] = TReading::Number(40);
    for (int i = 0; i < Sensors; ++i) {
        TSensorInit init;
        init.SensorType = ord(TEnvironmentalSensorType::Temperature);
        init.Identity = { "probe" + std::to_string(i), "", "", "", "test:" + std::to_string(i) };
        init.Properties = { { ord(TEnv::Temperature), TUnit::Celsius },
            { ord(TEnv::Humidity), TUnit::Percent } };
        init.Reader = reader;
        backend->Sensors.push_back(MakeSensor(TSensorCategory::Environmental, std::move(init)));
    }

    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    for (int i = 0; i < Sensors; ++i)
        EXPECT_THAT(out, HasSubstr("probe" + std::to_string(i) + "\n")) << "every sensor is shown";
    const auto count = [this](const std::string& what) {
        int n = 0;
        for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    const int read = count(" 21.5 °C\n") + count(" 40 %\n");
    const int timedOut = count("(timed out: ");
    EXPECT_GT(read, 0);
    EXPECT_GT(timedOut, 0);
    EXPECT_EQ(read + timedOut, Readings);
    EXPECT_EQ(reader->Reads, read) << "a reading past the time is not taken";
    EXPECT_LT(out.rfind(" 40 %\n"), out.find("(timed out: ")) << "what was read comes first";

    out.clear();
    reader->Reads = 0;
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto json = nlohmann::json::parse(out);
    ASSERT_EQ(json.size(), static_cast<std::size_t>(Sensors));
    int ok = 0;
    int late = 0;
    for (const auto& sensor : json) {
        for (const auto& property : sensor["properties"]) {
            ok += property["status"] == "ok";
            late += property["status"] == "timed out";
        }
    }
    EXPECT_EQ(ok, reader->Reads);
    EXPECT_GT(late, 0);
    EXPECT_EQ(ok + late, Readings);
}

TEST_F(Show, ShowOfUnknownIdsFailsNamingEachOfThem)
{
    addTwoSensors();
    EXPECT_EQ(run({ "show", "hwmon:temp1", "nope", "gone,too" }), ExitFailure);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("\"nope\""));
    EXPECT_THAT(err, HasSubstr("\"gone,too\""));
}

TEST_F(Show, ShowJsonGivesNumbersAsNumbers)
{
    auto [gps, reader] = MakeReadSensor(TSensorCategory::Location, ord(TLocationSensorType::GPS),
        Identity("gps", "gpsd:0"),
        { { ord(TLoc::Latitude), TUnit::Degree }, { ord(TLoc::Altitude), TUnit::Metre } });
    reader->Readings[ord(TLoc::Latitude)] = { TReadStatus::Ok, 52.520006599 };
    reader->Readings[ord(TLoc::Altitude)] = { TReadStatus::Ok, -3.25 };
    backend->Sensors = { gps };
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto properties = nlohmann::json::parse(out)[0]["properties"];
    EXPECT_TRUE(properties[0]["value"].is_number_float());
    EXPECT_EQ(properties[0]["value"].get<double>(), 52.520006599) << "no digits lost";
    EXPECT_EQ(properties[0]["name"], "Latitude");
    EXPECT_EQ(properties[1]["value"].get<double>(), -3.25);
    EXPECT_EQ(properties[1]["unit"], "m");

    out.clear();
    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr("  Latitude:     52.520007 °\n")) << "a position to a decimetre";
    EXPECT_THAT(out, HasSubstr("  Altitude:     -3.25 m\n"));
}

struct SwitchCase {
    TReadingMeaning Meaning; // what the source says the switch is
    double Value;
    const char* Text;
};

class SwitchWords : public Cli, public ::testing::WithParamInterface<SwitchCase> { };

// Whatever the sensor is called: the words are the source's.
TEST_P(SwitchWords, AreWordsInTextAndNumbersWithTheirWordsInJson)
{
    using TMech = TCustomMechanicalSensor::TProperty;
    const SwitchCase& c = GetParam();
    auto [sw, reader] = MakeReadSensor(TSensorCategory::Mechanical,
        ord(TMechanicalSensorType::BooleanSwitch), Identity("Microscope Switch", "x#sw"),
        { { ord(TMech::SwitchState), TUnit::None, c.Meaning } });
    reader->Readings[ord(TMech::SwitchState)] = TReading::Number(c.Value);
    backend->Sensors = { sw };
    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr(std::string("  SwitchState:  ") + c.Text + "\n"));
    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const nlohmann::json property = nlohmann::json::parse(out)[0]["properties"][0];
    EXPECT_EQ(property["value"], c.Value);
    EXPECT_EQ(property.value("word", std::string(c.Text)), c.Text);
    EXPECT_EQ(property.contains("word"), c.Text != std::to_string(static_cast<int>(c.Value)));
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchWords,
    ::testing::Values(SwitchCase { TReadingMeaning::OpenClosed, 1, "closed" },
        SwitchCase { TReadingMeaning::OpenClosed, 0, "open" },
        SwitchCase { TReadingMeaning::Detection, 1, "detected" },
        SwitchCase { TReadingMeaning::Detection, 0, "not detected" },
        SwitchCase { TReadingMeaning::Plugging, 1, "plugged" },
        SwitchCase { TReadingMeaning::Plugging, 0, "not plugged" },
        SwitchCase { TReadingMeaning::FanControl, 2, "automatic" },
        SwitchCase { TReadingMeaning::FanControl, 5, "mode 5" },
        // Unknown meanings, and values no switch word fits, stay numbers.
        SwitchCase { TReadingMeaning::Measured, 1, "1" },
        SwitchCase { TReadingMeaning::OpenClosed, 2, "2" }));

// A reader of a rate (a power from an energy counter) that logs when it is primed and read.
class TRateReader final : public TSensorReader {
public:
    explicit TRateReader(std::vector<std::string>& log, std::string name)
        : log_(log)
        , name_(std::move(name))
    { }
    TReading Read(std::uint8_t) const override
    {
        log_.push_back("read " + name_);
        return TReading::Number(12.5);
    }
    bool PrimeRates() const override
    {
        log_.push_back("prime " + name_);
        return true;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Every zone's first reading, then one wait of 250 ms for all, then their second: the power
// over that window.
TEST_F(Show, TakesEveryRatesFirstReadingThenWaitsOneWindowForAll)
{
    std::vector<std::string> log;
    for (const char* name : { "package-0", "core" }) {
        TSensorInit init;
        init.SensorType = ord(TElectricalSensorType::ElectricalPower);
        init.Identity = { name, "", "", "", std::string("powercap:") + name };
        init.Properties = { { ord(TCustomElectricalSensor::TProperty::Power), TUnit::Watt } };
        init.Reader = std::make_shared<TRateReader>(log, name);
        backend->Sensors.push_back(MakeSensor(TSensorCategory::Electrical, std::move(init)));
    }
    std::vector<std::chrono::nanoseconds> waits;
    io.Sleep = [&](std::chrono::nanoseconds wait) {
        waits.push_back(wait);
        log.push_back("wait");
        return true;
    };
    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_EQ(log,
        (std::vector<std::string> {
            "prime package-0", "prime core", "wait", "read package-0", "read core" }));
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds> { std::chrono::milliseconds(250) }));
    EXPECT_THAT(out, HasSubstr("  Power:    12.5 W\n"));

    // Without such a sensor, show does not wait.
    log.clear();
    waits.clear();
    addTwoSensors();
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_TRUE(waits.empty());
}

// A supply's flags are numbers for machines and words for people; a USB port's 2 (a
// programmable supply) has no word and stays a number.
TEST_F(Show, ASuppliesFlagsReadYesOrNoForPeople)
{
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.Identity = { "BAT0", "", "", "", "power_supply:BAT0:supply" };
    init.Extras = { { "Present", TUnit::None, false, TReadingMeaning::Present },
        { "Online", TUnit::None, false, TReadingMeaning::Online },
        { "Online", TUnit::None, false, TReadingMeaning::Online },
        { "CycleCount", TUnit::None, false, TReadingMeaning::CycleCount } };
    init.Reader = reader;
    reader->ExtraReadings = { { 0, TReading::Number(1) }, { 1, TReading::Number(0) },
        { 2, TReading::Number(2) }, { 3, TReading::Number(1) } };
    backend->Sensors = { MakeSensor(TSensorCategory::Electrical, std::move(init)) };
    ASSERT_EQ(run({ "show", "--all", "-v" }), ExitSuccess);
    EXPECT_THAT(
        out, HasSubstr("  Present:    yes\n  Online:     no\n  Online:     2\n  CycleCount: 1\n"));
    out.clear();
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_EQ(out, "BAT0: Present: yes   Online: no   Online: 2   CycleCount: 1\n")
        << "a sensor of extra readings only leads with its first";
    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][0]["value"], 1);
}

} // namespace

namespace {

// A chip of two temperatures and a fan, and a battery of one voltage with extra readings, as
// the hwmon and power supply sources name them.
class CompactShow : public Cli {
protected:
    void SetUp() override
    {
        Cli::SetUp();
        const auto chip
            = MakeDeviceRecord("coretemp-isa-0000", "coretemp-isa-0000", "ISA adapter", "isa");
        const auto thermometer = [this, chip](const char* name, const char* id, double celsius) {
            TSensorInit init;
            init.SensorType = ord(TEnvironmentalSensorType::Temperature);
            init.Identity = Identity(name, id);
            init.Identity.Label = std::string_view(name).substr(std::strlen("coretemp-isa-0000 "));
            init.Properties = { { ord(TEnv::Temperature), TUnit::Celsius } };
            init.Device = chip;
            auto [sensor, reader] = MakeReadSensor(TSensorCategory::Environmental, std::move(init));
            reader->Readings[ord(TEnv::Temperature)] = TReading::Number(celsius);
            backend->Sensors.push_back(sensor);
        };
        thermometer("coretemp-isa-0000 Package id 0",
            "/sys/devices/platform/coretemp.0/coretemp:temp1", 41.5);
        TSensorInit init;
        init.SensorType = ord(TElectricalSensorType::Voltage);
        init.Identity = Identity("BAT0 voltage", "/sys/devices/ACPI/power_supply/BAT0#voltage");
        init.Properties = { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } };
        init.Extras = { { "Capacity", TUnit::Percent }, { "Status", TUnit::None } };
        auto [battery, reader] = MakeReadSensor(TSensorCategory::Electrical, std::move(init));
        reader->Readings[ord(TCustomElectricalSensor::TProperty::Voltage)] = TReading::Number(12.5);
        reader->ExtraReadings[0] = TReading::Number(87);
        reader->ExtraReadings[1] = TReading::OfText("Discharging");
        backend->Sensors.push_back(battery);
        thermometer(
            "coretemp-isa-0000 Core 0", "/sys/devices/platform/coretemp.0/coretemp:temp2", -40);
    }
};

TEST_F(CompactShow, HeadsEachDeviceAndGivesALinePerSensorWithItsExtrasAfter)
{
    ASSERT_EQ(run({ "show" }), ExitSuccess) << err;
    EXPECT_EQ(out,
        "coretemp-isa-0000\n"
        "Adapter: ISA adapter\n"
        "Package id 0: 41.5 °C\n"
        "Core 0:       -40 °C\n"
        "\n"
        "BAT0 voltage: 12.5 V   Capacity: 87 %   Status: Discharging\n");
    const std::string all = out;
    out.clear();
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_EQ(out, all) << "--all means what no name means";
}

struct FahrenheitCase {
    double Celsius;
    const char* Shown;
};

class Fahrenheit : public CompactShow, public ::testing::WithParamInterface<FahrenheitCase> { };

TEST_P(Fahrenheit, WritesTemperaturesInDegreesFahrenheitAndNothingElse)
{
    auto [sensor, reader] = MakeReadSensor(TSensorCategory::Environmental,
        ord(TEnvironmentalSensorType::Temperature), Identity("probe temp", "/sys/devices/p#temp"),
        { { ord(TEnv::Temperature), TUnit::Celsius }, { ord(TEnv::Humidity), TUnit::Percent } });
    reader->Readings[ord(TEnv::Temperature)] = TReading::Number(GetParam().Celsius);
    reader->Readings[ord(TEnv::Humidity)] = TReading::Number(40);
    backend->Sensors = { sensor };
    ASSERT_EQ(run({ "show", "-f" }), ExitSuccess) << err;
    EXPECT_EQ(
        out, std::string("probe temp: Temperature: ") + GetParam().Shown + ", Humidity: 40 %\n");
    out.clear();
    ASSERT_EQ(run({ "show", "--fahrenheit", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][0]["value"], GetParam().Celsius)
        << "JSON stays in the framework's unit";
}

INSTANTIATE_TEST_SUITE_P(Cases, Fahrenheit,
    ::testing::Values(FahrenheitCase { 41.5, "106.7 °F" }, FahrenheitCase { 0, "32 °F" },
        FahrenheitCase { -40, "-40 °F" }, FahrenheitCase { 100, "212 °F" }));

} // namespace

namespace {

class AxesShow : public Cli { };

// A sensor of three axes reads on one line, each axis by the end of its property's name; a
// source that all of them share is said once, after the last.
TEST_F(AxesShow, ReadOnOneLineWithTheirSharedSourceOnce)
{
    using TMotion = TCustomMotionSensor::TProperty;
    auto [accel, reader] = MakeReadSensor(TSensorCategory::Motion,
        ord(TMotionSensorType::Accelerometer3D), Identity("bmc150_accel accel", "/sys/d#accel"),
        { { ord(TMotion::AccelerationX), TUnit::StandardGravity },
            { ord(TMotion::AccelerationY), TUnit::StandardGravity },
            { ord(TMotion::AccelerationZ), TUnit::StandardGravity } });
    for (const auto& [axis, value] :
        { std::pair { TMotion::AccelerationX, 0.5 }, std::pair { TMotion::AccelerationY, -1.0 },
            std::pair { TMotion::AccelerationZ, 0.0 } }) {
        TReading reading = TReading::Number(value);
        reading.Source = "mount matrix M";
        reader->Readings[ord(axis)] = reading;
    }
    backend->Sensors = { accel };
    ASSERT_EQ(run({ "show" }), ExitSuccess) << err;
    EXPECT_EQ(out,
        "bmc150_accel accel: AccelerationX: 0.5 g, AccelerationY: -1 g, AccelerationZ: 0 g "
        "(mount matrix M)\n")
        << "each reading by the name every other output gives it";

    reader->Readings[ord(TMotion::AccelerationZ)].Source = "chip frame";
    out.clear();
    ASSERT_EQ(run({ "show" }), ExitSuccess) << err;
    EXPECT_EQ(out,
        "bmc150_accel accel: AccelerationX: 0.5 g (mount matrix M), AccelerationY: -1 g (mount "
        "matrix M), AccelerationZ: 0 g (chip frame)\n");
}

} // namespace

namespace {

class ExtrasShow : public Cli { };

// Extra readings that do not fit after a sensor's values go on indented lines below it, each
// within 80 columns.
TEST_F(ExtrasShow, WrapBelowTheSensorsLineWithin80Columns)
{
    TSensorInit init;
    init.SensorType = ord(TElectricalSensorType::Voltage);
    init.Identity = Identity("BAT0 voltage", "/sys/devices/ACPI/power_supply/BAT0#voltage");
    init.Properties = { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } };
    for (int i = 0; i < 8; ++i)
        init.Extras.push_back({ "EnergyFullDesign" + std::to_string(i), TUnit::WattHour });
    auto [battery, reader] = MakeReadSensor(TSensorCategory::Electrical, std::move(init));
    reader->Readings[ord(TCustomElectricalSensor::TProperty::Voltage)] = TReading::Number(12.5);
    for (std::size_t i = 0; i < 8; ++i)
        reader->ExtraReadings[i] = TReading::Number(57);
    backend->Sensors = { battery };
    ASSERT_EQ(run({ "show" }), ExitSuccess) << err;
    EXPECT_EQ(out,
        "BAT0 voltage: 12.5 V   EnergyFullDesign0: 57 Wh   EnergyFullDesign1: 57 Wh\n"
        "  EnergyFullDesign2: 57 Wh   EnergyFullDesign3: 57 Wh   EnergyFullDesign4: 57 Wh\n"
        "  EnergyFullDesign5: 57 Wh   EnergyFullDesign6: 57 Wh   EnergyFullDesign7: 57 Wh\n");
}

} // namespace
