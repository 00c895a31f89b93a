#include "../unit/test_support.h"

#include "cli/cli.h"
#include "cli/stop_signals.h"
#include "cli/subcommands.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using TEnv = TCustomEnvironmentalSensor::TProperty;
using TLoc = TCustomLocationSensor::TProperty;

std::uint8_t ord(auto property)
{
    return static_cast<std::uint8_t>(property);
}

struct TSensorSpec {
    TSensorCategory Category;
    std::uint8_t Type;
    std::string Name;
    std::string UniqueId;
    std::vector<TSensorProperty> Properties;
};

// A sensor with identity and properties whose values its returned reader gives.
std::pair<std::shared_ptr<TCustomSensor>, std::shared_ptr<TTestReader>> makeSensor(TSensorSpec spec)
{
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.SensorType = spec.Type;
    init.Identity = { spec.Name, "Acme", "T-1000", "SN42", spec.UniqueId };
    init.Properties = std::move(spec.Properties);
    init.Reader = reader;
    return { MakeSensor(spec.Category, std::move(init)), reader };
}

// A file name in the temporary directory that no other run of the test uses.
std::filesystem::path tempCsv(const std::string& name)
{
    return std::filesystem::temp_directory_path()
        / (name + "-" + std::to_string(std::random_device {}()) + ".csv");
}

std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Cli : public sensorscope::testing::TestBackendFixture {
protected:
    Cli()
    {
        io.Out = [this](std::string_view text) { return out.append(text), true; };
        io.Err = [this](std::string_view text) { return err.append(text), true; };
        io.Flush = [] { return true; };
        io.Now = [this] { return clock += std::chrono::seconds(1); };
        io.Sleep = [this](std::chrono::nanoseconds) {
            if (++sleeps > MaxSleeps)
                return ADD_FAILURE() << "watch does not end", false;
            if (onSleep)
                return onSleep(sleeps);
            return true;
        };
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sensorscope-cli");
        std::vector<const char*> argv;
        argv.reserve(args.size());
        for (const auto& arg : args)
            argv.push_back(arg.c_str());
        return RunCli(static_cast<int>(argv.size()), argv.data(), io);
    }

    // A Temperature sensor and a Motion sensor of type 255 whose id holds a comma and a quote.
    std::shared_ptr<TTestReader> addTwoSensors()
    {
        auto [thermo, thermoReader] = makeSensor({ TSensorCategory::Environmental,
            ord(TEnvironmentalSensorType::Temperature), "Température CPU", "hwmon:temp1",
            { { ord(TEnv::Temperature), TUnit::Celsius },
                { ord(TEnv::Humidity), TUnit::Percent } } });
        auto [steps, stepsReader] = makeSensor(
            { TSensorCategory::Motion, UnknownSensorType, "steps", "iio:dev,\"0\"", {} });
        backend->Sensors = { thermo, steps };
        thermoReader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 41.5 };
        thermoReader->Readings[ord(TEnv::Humidity)] = { TReadStatus::PermissionDenied, 0 };
        return thermoReader;
    }

    static constexpr int MaxSleeps = 100;
    TCliIo io;
    std::string out;
    std::string err;
    int sleeps = 0;
    std::function<bool(int)> onSleep;
    // 2026-12-20T05:54:17Z, one second on at each request.
    std::chrono::system_clock::time_point clock { std::chrono::seconds(1797746057) };
};

TEST_F(Cli, PropsIsTheWindowsListingByteForByte)
{
    EXPECT_EQ(run({ "props" }), ExitSuccess);
    EXPECT_EQ(out, sensorscope::testing::ReadTestData("props.txt"));
    EXPECT_EQ(err, "");
}

TEST_F(Cli, CategoriesSwitchesTheManagerOnThenListsEachCategory)
{
    addTwoSensors();
    EXPECT_EQ(run({ "categories" }), ExitSuccess);
    EXPECT_EQ(backend->OpenCalls, 1);
    EXPECT_EQ(out,
        "0 - Location\n1 - Environmental\n -> Temperature\n2 - Motion\n -> Unknown\n"
        "3 - Orientation\n4 - Mechanical\n5 - Electrical\n6 - Biometric\n7 - Light\n"
        "8 - Scanner\n");
}

TEST_F(Cli, ListAlignsColumnsByCharactersNotBytes)
{
    addTwoSensors();
    EXPECT_EQ(run({ "list" }), ExitSuccess);
    EXPECT_EQ(out,
        "CATEGORY       TYPE         NAME             UNIQUE ID\n"
        "Environmental  Temperature  Température CPU  hwmon:temp1\n"
        "Motion         Unknown      steps            iio:dev,\"0\"\n");
}

TEST_F(Cli, ListJsonHasTheDocumentedFields)
{
    addTwoSensors();
    backend->Sensors.push_back(
        std::make_shared<TUnkindSensor>(TSensorCategory::Light, TSensorInit {}));
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    const auto json = nlohmann::json::parse(out);
    ASSERT_TRUE(json.is_array());
    ASSERT_EQ(json.size(), 3U);

    const auto& thermo = json[0];
    EXPECT_EQ(thermo["category"], "Environmental");
    EXPECT_EQ(thermo["type"], "Temperature");
    EXPECT_EQ(thermo["class"], "TCustomEnvironmentalSensor");
    EXPECT_EQ(thermo["name"], "Température CPU");
    EXPECT_EQ(thermo["manufacturer"], "Acme");
    EXPECT_EQ(thermo["model"], "T-1000");
    EXPECT_EQ(thermo["serial"], "SN42");
    EXPECT_EQ(thermo["unique_id"], "hwmon:temp1");
    EXPECT_EQ(thermo["properties"],
        nlohmann::json::parse(
            R"([{"name":"Temperature","unit":"°C","extra":false},{"name":"Humidity","unit":"%","extra":false}])"));
    EXPECT_FALSE(thermo["properties"][0].contains("value")) << "list reads no values";

    EXPECT_TRUE(json[1]["type"].is_null()) << "type 255";
    EXPECT_EQ(json[1]["unique_id"], "iio:dev,\"0\"");
    EXPECT_EQ(json[1]["properties"], nlohmann::json::array());
    EXPECT_TRUE(json[2]["type"].is_null()) << "a sensor of no kind";
    EXPECT_EQ(json[2]["class"], "TUnkindSensor");
    EXPECT_EQ(json[2]["category"], "Light");
}

TEST_F(Cli, ListJsonOfNoSensorsIsAnEmptyArray)
{
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out), nlohmann::json::array());
}

struct ReasonCase {
    TReadStatus Status;
    const char* Text; // what show prints after "Temperature:"
    const char* JsonStatus;
};

class ShowReason : public Cli, public ::testing::WithParamInterface<ReasonCase> { };

TEST_P(ShowReason, SaysWhyAValueCannotBeRead)
{
    auto reader = addTwoSensors();
    reader->Readings[ord(TEnv::Temperature)] = { GetParam().Status, 41.5 };

    ASSERT_EQ(run({ "show", "hwmon:temp1" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr(std::string("  Temperature:  ") + GetParam().Text + "\n"));
    EXPECT_THAT(out, HasSubstr("  Humidity:     (permission denied)\n"));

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
    ::testing::Values(ReasonCase { TReadStatus::Ok, "41.5 °C", "ok" },
        ReasonCase { TReadStatus::PermissionDenied, "(permission denied)", "permission denied" },
        ReasonCase { TReadStatus::DeviceGone, "(device gone)", "device gone" },
        ReasonCase { TReadStatus::NoData, "(no data)", "no data" },
        ReasonCase { TReadStatus::Unavailable, "(unavailable)", "unavailable" }));

TEST_F(Cli, ExtraReadingsFollowTheKindsPropertiesInTextAndJson)
{
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.SensorType = ord(TElectricalSensorType::Voltage);
    init.Identity = { "BAT0 voltage", "", "", "", "power_supply:BAT0:voltage" };
    init.Properties = { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } };
    init.Extras = { { "Capacity", TUnit::Percent }, { "Status", TUnit::None },
        { "EnergyFull", TUnit::WattHour } };
    init.Reader = reader;
    reader->Readings[ord(TCustomElectricalSensor::TProperty::Voltage)] = { TReadStatus::Ok, 12.5 };
    reader->ExtraReadings[0] = TReading::Number(87);
    reader->ExtraReadings[1] = TReading::OfText("Discharging\x1b[2J");
    reader->ExtraReadings[2] = TReading::Failed(TReadStatus::Invalid, "\"abc\" is no number");
    backend->Sensors = { MakeSensor(TSensorCategory::Electrical, std::move(init)) };

    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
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
            R"({"name":"Capacity","unit":"%","extra":true,"value":87.0,"status":"ok"})"));
    EXPECT_EQ(properties[2]["text"], "Discharging\x1b[2J") << "JSON keeps the text as it is";
    EXPECT_FALSE(properties[2].contains("value"));
    EXPECT_EQ(properties[3]["status"], "invalid value");
    EXPECT_EQ(properties[3]["reason"], "\"abc\" is no number");
    EXPECT_TRUE(properties[3]["value"].is_null());

    out.clear();
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][2],
        nlohmann::json::parse(R"({"name":"Status","unit":"","extra":true})"));
}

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
TEST_F(Cli, ShowTakesEveryRatesFirstReadingThenWaitsOneWindowForAll)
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
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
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
TEST_F(Cli, ASuppliesFlagsReadYesOrNoForPeople)
{
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.Identity = { "BAT0", "", "", "", "power_supply:BAT0:supply" };
    init.Extras = { { "Present", TUnit::None }, { "Online", TUnit::None },
        { "Online", TUnit::None }, { "CycleCount", TUnit::None } };
    init.Reader = reader;
    reader->ExtraReadings = { { 0, TReading::Number(1) }, { 1, TReading::Number(0) },
        { 2, TReading::Number(2) }, { 3, TReading::Number(1) } };
    backend->Sensors = { MakeSensor(TSensorCategory::Electrical, std::move(init)) };
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_THAT(
        out, HasSubstr("  Present:    yes\n  Online:     no\n  Online:     2\n  CycleCount: 1\n"));
    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][0]["value"], 1);
}

TEST_F(Cli, AValueSaysWhichSourceGaveIt)
{
    using TMech = TCustomMechanicalSensor::TProperty;
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.SensorType = ord(TMechanicalSensorType::BooleanSwitch);
    init.Identity = { "Lid Switch", "", "", "", "input:lid" };
    init.Properties = { { ord(TMech::SwitchState), TUnit::None } };
    init.Reader = reader;
    TReading closed = TReading::Number(1);
    closed.Source = "UPower";
    reader->Readings[ord(TMech::SwitchState)] = closed;
    backend->Sensors = { MakeSensor(TSensorCategory::Mechanical, std::move(init)) };

    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_THAT(out, ContainsRegex("\n  SwitchState: +[^ \n]+ \\(UPower\\)\n"));

    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    const auto property = nlohmann::json::parse(out)[0]["properties"][0];
    EXPECT_EQ(property["source"], "UPower");
    EXPECT_EQ(property["value"], 1.0) << "the source is no part of the value";
}

TEST_F(Cli, ShowGivesIdentityAndValuesInTheOrderOfTheIds)
{
    addTwoSensors();
    ASSERT_EQ(run({ "show", "--ids", "iio:dev,\"0\"", "hwmon:temp1" }), ExitSuccess);
    EXPECT_EQ(out,
        "steps\n"
        "  Category:     Motion\n"
        "  Type:         Unknown\n"
        "  Class:        TCustomMotionSensor\n"
        "  Manufacturer: Acme\n"
        "  Model:        T-1000\n"
        "  Serial:       SN42\n"
        "  Unique id:    iio:dev,\"0\"\n"
        "  Readings:     (none: the sensor reports no values)\n"
        "\n"
        "Température CPU\n"
        "  Category:     Environmental\n"
        "  Type:         Temperature\n"
        "  Class:        TCustomEnvironmentalSensor\n"
        "  Manufacturer: Acme\n"
        "  Model:        T-1000\n"
        "  Serial:       SN42\n"
        "  Unique id:    hwmon:temp1\n"
        "  Temperature:  41.5 °C\n"
        "  Humidity:     (permission denied)\n");

    out.clear();
    ASSERT_EQ(run({ "show", "hwmon:temp1" }), ExitSuccess);
    EXPECT_THAT(out, Not(HasSubstr("hwmon:temp1"))) << "ids only with --ids";
    EXPECT_THAT(out, HasSubstr("  Temperature:  41.5 °C\n"));
}

TEST_F(Cli, ShowOfASensorThatVanishedSaysDeviceGone)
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
TEST_F(Cli, ShowReadsWithinItsTimeAndShowsWhatIsLeftAsTimedOut)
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

    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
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

TEST_F(Cli, ShowOfUnknownIdsFailsNamingEachOfThem)
{
    addTwoSensors();
    EXPECT_EQ(run({ "show", "hwmon:temp1", "nope", "gone,too" }), ExitFailure);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("\"nope\""));
    EXPECT_THAT(err, HasSubstr("\"gone,too\""));
}

TEST_F(Cli, ShowJsonGivesNumbersAsNumbers)
{
    auto [gps, reader]
        = makeSensor({ TSensorCategory::Location, ord(TLocationSensorType::GPS), "gps", "gpsd:0",
            { { ord(TLoc::Latitude), TUnit::Degree }, { ord(TLoc::Altitude), TUnit::Metre } } });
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
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr("  Latitude:     52.520007 °\n")) << "a position to a decimetre";
    EXPECT_THAT(out, HasSubstr("  Altitude:     -3.25 m\n"));
}

// Two refreshes of values 40, 44, 42 with a sensor that appears after the first and one that
// vanishes after the second.
TEST_F(Cli, WatchCountsRefreshesSeesHotplugAndLogsCsv)
{
    const auto csvPath = tempCsv("sensorscope-cli-watch-test");
    auto reader = addTwoSensors();
    reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 40 };
    auto [added, addedReader]
        = makeSensor({ TSensorCategory::Electrical, ord(TElectricalSensorType::Voltage), "in0",
            "hwmon:in0", { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } } });
    addedReader->Readings[ord(TCustomElectricalSensor::TProperty::Voltage)]
        = { TReadStatus::Ok, 12.1 };
    onSleep = [&, added = added](int n) {
        reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, n == 1 ? 44.0 : 42.0 };
        if (n == 1)
            backend->Sensors.push_back(added);
        if (n == 2)
            backend->Sensors.erase(backend->Sensors.begin() + 1);
        return true;
    };

    ASSERT_EQ(
        run({ "watch", "--ids", "--count", "3", "--interval", "0.5", "--csv", csvPath.string() }),
        ExitSuccess)
        << err;
    EXPECT_EQ(sleeps, 2) << "no wait after the last refresh";
    EXPECT_EQ(err, "");
    EXPECT_EQ(backend->PollCalls, 3);

    const auto second = out.find("2026-12-20T05:54:19.000Z\n");
    const auto third = out.find("2026-12-20T05:54:20.000Z\n");
    ASSERT_NE(second, std::string::npos) << out;
    ASSERT_NE(third, std::string::npos) << out;
    EXPECT_EQ(out.find("+ appeared"), out.find("+ appeared: in0 [hwmon:in0]\n", second)) << out;
    EXPECT_EQ(out.find("- vanished"), out.find("- vanished: steps [iio:dev,\"0\"]\n", third))
        << out;
    EXPECT_THAT(
        out.substr(third), HasSubstr("    Temperature  42 °C  min 40 °C  max 44 °C  avg 42 °C\n"));
    EXPECT_THAT(out.substr(third), HasSubstr("    Humidity     (permission denied)\n"));
    EXPECT_THAT(out.substr(second, third - second), HasSubstr("    Voltage  12.1 V  min 12.1 V"));

    std::ifstream csv(csvPath, std::ios::binary);
    std::stringstream csvText;
    csvText << csv.rdbuf();
    EXPECT_EQ(csvText.str(),
        "timestamp,sensor_id,property,value,unit,status\n"
        "2026-12-20T05:54:18.000Z,hwmon:temp1,Temperature,40,°C,ok\n"
        "2026-12-20T05:54:18.000Z,hwmon:temp1,Humidity,,%,permission denied\n"
        "2026-12-20T05:54:19.000Z,hwmon:temp1,Temperature,44,°C,ok\n"
        "2026-12-20T05:54:19.000Z,hwmon:temp1,Humidity,,%,permission denied\n"
        "2026-12-20T05:54:19.000Z,hwmon:in0,Voltage,12.1,V,ok\n"
        "2026-12-20T05:54:20.000Z,hwmon:temp1,Temperature,42,°C,ok\n"
        "2026-12-20T05:54:20.000Z,hwmon:temp1,Humidity,,%,permission denied\n"
        "2026-12-20T05:54:20.000Z,hwmon:in0,Voltage,12.1,V,ok\n");
    std::filesystem::remove(csvPath);
}

TEST_F(Cli, WatchOfChosenIdsShowsOnlyThoseAndAnnouncesTheirReturn)
{
    addTwoSensors();
    const auto steps = backend->Sensors[1];
    onSleep = [&](int n) {
        if (n == 1)
            backend->Sensors.pop_back();
        else
            backend->Sensors.push_back(steps);
        return true;
    };
    ASSERT_EQ(run({ "watch", "--count", "3", "iio:dev,\"0\"" }), ExitSuccess);
    EXPECT_THAT(out, Not(HasSubstr("hwmon:temp1")));
    EXPECT_THAT(out, Not(HasSubstr("[iio:dev"))) << "ids only with --ids";
    EXPECT_THAT(out, HasSubstr("- vanished: steps\n"));
    EXPECT_THAT(out, HasSubstr("+ appeared: steps\n"));
}

TEST_F(Cli, WatchEndsCleanlyWhenStoppedWithTheCsvComplete)
{
    const auto csvPath = tempCsv("sensorscope-cli-stop-test");
    addTwoSensors();
    onSleep = [](int) { return false; };
    ASSERT_EQ(run({ "watch", "--csv", csvPath.string() }), ExitSuccess);
    EXPECT_EQ(sleeps, 1);
    std::ifstream csv(csvPath, std::ios::binary);
    std::stringstream csvText;
    csvText << csv.rdbuf();
    EXPECT_EQ(lineCount(csvText.str()), 3U) << "the header and both rows of the one refresh";
    std::filesystem::remove(csvPath);
}

TEST_F(Cli, WatchOfAnUnknownIdFails)
{
    addTwoSensors();
    EXPECT_EQ(run({ "watch", "--count", "1", "nope" }), ExitFailure);
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("\"nope\""));
}

TEST_F(Cli, WatchCsvThatCannotBeOpenedFailsWithOneLineAndNoPosition)
{
    auto [gps, reader] = makeSensor({ TSensorCategory::Location, ord(TLocationSensorType::GPS),
        "gps", "gpsd:0", { { ord(TLoc::Latitude), TUnit::Degree } } });
    reader->Readings[ord(TLoc::Latitude)] = { TReadStatus::Ok, 48.8584 };
    backend->Sensors = { gps };
    EXPECT_EQ(run({ "watch", "--count", "1", "--csv", "/nonexistent-dir/log.csv" }), ExitFailure);
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("/nonexistent-dir/log.csv"));
    EXPECT_THAT(err, Not(HasSubstr("48.8584")));
    EXPECT_EQ(out, "");
}

class BadUsage : public Cli, public ::testing::WithParamInterface<std::vector<std::string>> { };

TEST_P(BadUsage, ExitsWithTwoAndAShortUsage)
{
    EXPECT_EQ(run(GetParam()), ExitUsage);
    EXPECT_EQ(out, "");
    EXPECT_THAT(err, HasSubstr("Usage: sensorscope-cli"));
    EXPECT_LE(lineCount(err), 4U);
    EXPECT_EQ(backend->OpenCalls, 0) << "nothing is started on bad usage";
}

INSTANTIATE_TEST_SUITE_P(Cases, BadUsage,
    ::testing::Values(std::vector<std::string> {}, std::vector<std::string> { "frobnicate" },
        std::vector<std::string> { "--frobnicate" }, std::vector<std::string> { "list", "--xml" },
        std::vector<std::string> { "props", "extra" }, std::vector<std::string> { "show" },
        std::vector<std::string> { "show", "--all", "some:id" },
        std::vector<std::string> { "watch", "--interval", "0" },
        std::vector<std::string> { "watch", "--interval", "-1" },
        std::vector<std::string> { "watch", "--interval", "nan" },
        std::vector<std::string> { "watch", "--interval", "3601" },
        std::vector<std::string> { "watch", "--interval", "soon" },
        std::vector<std::string> { "watch", "--count", "0" },
        std::vector<std::string> { "watch", "--count", "-2" },
        std::vector<std::string> { "watch", "--csv" }));

struct FailureCase {
    const char* Why;
    std::function<void(TTestBackendState&)> Break;
};

class ManagerFailure
    : public Cli,
      public ::testing::WithParamInterface<std::tuple<FailureCase, std::vector<std::string>>> { };

TEST_P(ManagerFailure, ExitsWithOneAndOneLineOnStderr)
{
    const auto& [failure, args] = GetParam();
    failure.Break(*backend);
    EXPECT_EQ(run(args), ExitFailure);
    EXPECT_EQ(out, "");
    EXPECT_EQ(lineCount(err), 1U) << err;
    EXPECT_EQ(err.rfind("sensorscope-cli: ", 0), 0U) << err;
    EXPECT_THAT(err, HasSubstr("sensor"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerFailure,
    ::testing::Combine(
        ::testing::Values(
            FailureCase { "no manager", [](TTestBackendState&) { InstallFailingAccessor({}); } },
            FailureCase { "activation fails",
                [](TTestBackendState& state) {
                    state.OnOpen
                        = [] { throw ESensorManagerException("the iio source failed\nbadly"); };
                } },
            FailureCase { "listing fails",
                [](TTestBackendState& state) {
                    state.OnPoll = [] { throw ESensorManagerException("udev went away"); };
                } }),
        ::testing::Values(std::vector<std::string> { "categories" },
            std::vector<std::string> { "list" }, std::vector<std::string> { "list", "--json" },
            std::vector<std::string> { "show", "--all" },
            std::vector<std::string> { "watch", "--count", "1" })));

TEST_F(Cli, PropsFailsWithOneLineWhenTheManagerCannotStart)
{
    backend->OnOpen
        = [] { throw ESensorManagerException("No SensorManager implementation found"); };
    EXPECT_EQ(run({ "props" }), ExitFailure);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err,
        "sensorscope-cli: cannot switch the sensor manager on: No SensorManager implementation "
        "found\n");
}

TEST_F(Cli, OutputThatCannotBeWrittenIsAFailure)
{
    addTwoSensors();
    io.Flush = [] { return false; };
    EXPECT_EQ(run({ "list" }), ExitFailure);
    EXPECT_EQ(err, "sensorscope-cli: cannot write to standard output\n");
}

TEST_F(Cli, VersionIsTheProjectVersion)
{
    EXPECT_EQ(run({ "--version" }), ExitSuccess);
    EXPECT_EQ(out, "sensorscope-cli " SENSORSCOPE_PROJECT_VERSION "\n");
    EXPECT_EQ(backend->OpenCalls, 0);
}

TEST_F(Cli, HelpNamesEverySubcommand)
{
    EXPECT_EQ(run({ "--help" }), ExitSuccess);
    for (const char* name : { "props", "categories", "list", "show", "watch" })
        EXPECT_THAT(out, HasSubstr(std::string("  ") + name + " "));
    out.clear();
    EXPECT_EQ(run({ "watch", "--help" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr("--interval"));
    EXPECT_THAT(out, HasSubstr("--csv"));
}

// The control characters in `text` that reach a terminal raw: C0 but the line break, DEL, C1
// and the bidirectional controls, each named with its offset.
std::string rawControls(std::string_view text)
{
    std::string found;
    const auto at = [&](std::size_t i, std::string_view what) {
        found.append(what).append(" at ").append(std::to_string(i)).append("; ");
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U;
        };
        if ((byte(0) < 0x20 && byte(0) != '\n') || byte(0) == 0x7F)
            at(i, "C0/DEL");
        else if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
            at(i, "C1");
        else if (byte(0) == 0xE2 && byte(1) == 0x80
            && ((byte(2) >= 0xAA && byte(2) <= 0xAE) || byte(2) == 0x8E || byte(2) == 0x8F))
            at(i, "bidi");
        else if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
            at(i, "bidi isolate");
    }
    return found;
}

struct HostileCase {
    std::string Name;
    std::vector<std::string> Args;
    int Exit;
    std::vector<std::string> Shown; // what must be there, escaped
};

class HostileText : public Cli, public ::testing::WithParamInterface<HostileCase> { };

// A device naming itself with escape sequences, controls, NUL, a right-to-left override and
// bytes that are no UTF-8 in every field of its identity.
TEST_P(HostileText, ReachesPeopleEscapedInEveryTextOutput)
{
    using namespace std::string_literals;
    auto reader = std::make_shared<TTestReader>();
    TSensorInit init;
    init.SensorType = ord(TEnvironmentalSensorType::Temperature);
    init.Identity = { "Lid\x1b]0;TITLE\a\x1b[2J\x1b[HFAKE: all sensors nominal", "Maker\r\b\b\x7f",
        "Model\u202Etxt.exe", "Serial\0\xC2\x9B"s + "2J\xFF", "gps\x1b[1mid" };
    init.Properties = { { ord(TEnv::Temperature), TUnit::Celsius } };
    init.Reader = reader;
    reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 20.0 };
    const auto hostile = MakeSensor(TSensorCategory::Environmental, std::move(init));
    addTwoSensors();
    backend->Sensors.push_back(hostile);
    // For watch: the sensor is gone at the second refresh and back at the third.
    onSleep = [&](int n) {
        if (n == 1)
            backend->Sensors.pop_back();
        else
            backend->Sensors.push_back(hostile);
        return true;
    };
    io.StdoutIsTerminal = true;
    io.NoColor = "1"; // the tool's own colours aside: tests/cli/terminal.py has them
    EXPECT_EQ(run(GetParam().Args), GetParam().Exit) << err;
    const std::string all = out + err;
    EXPECT_EQ(rawControls(all), "") << all;
    for (const std::string& shown : GetParam().Shown)
        EXPECT_THAT(all, HasSubstr(shown));
}

const std::string escapedName = R"(Lid\x1b]0;TITLE\x07\x1b[2J\x1b[HFAKE: all sensors nominal)";
const std::string escapedId = R"(gps\x1b[1mid)";

INSTANTIATE_TEST_SUITE_P(Writers, HostileText,
    ::testing::Values(HostileCase { "list", { "list" }, ExitSuccess, { escapedName, escapedId } },
        HostileCase { "show", { "show", "--all", "--ids" }, ExitSuccess,
            { escapedName, escapedId, R"(Maker\x0d\x08\x08\x7f)", R"(Model\u202etxt.exe)",
                R"(Serial\x00\u009b2J\xff)" } },
        HostileCase { "watch", { "watch", "--count", "3", "--ids" }, ExitSuccess,
            { "- vanished: " + escapedName + " [" + escapedId + "]",
                "+ appeared: " + escapedName + " [" + escapedId + "]" } },
        HostileCase { "unknown_id", { "show", "no\x1b]0;X\asuch\u202Eid" }, ExitFailure,
            { R"("no\x1b]0;X\x07such\u202eid")" } }),
    [](const auto& test) { return test.param.Name; });

// 5,000 sensors and one whose name is 64 KiB long.
TEST_F(Cli, ListCutsALongNameInsteadOfPaddingEveryRow)
{
    const std::string longName(std::size_t { 64 } * 1024, 'n');
    for (int i = 0; i < 5000; ++i)
        backend->Sensors.push_back(makeSensor(
            { TSensorCategory::Motion, UnknownSensorType, "s" + std::to_string(i),
                "id" + std::to_string(i),
                {} }).first);
    backend->Sensors.push_back(
        makeSensor({ TSensorCategory::Motion, UnknownSensorType, longName, "long", {} }).first);
    ASSERT_EQ(run({ "list" }), ExitSuccess);
    EXPECT_EQ(lineCount(out), 5002U);
    EXPECT_LT(out.size(), std::size_t { 5002 } * 120) << "rows padded to the long name";
    const std::string cut = std::string(MaxColumnWidth - 1, 'n') + "\u2026  long\n";
    EXPECT_THAT(out, HasSubstr("Motion    Unknown  " + cut));

    out.clear();
    ASSERT_EQ(run({ "list", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out).back()["name"], longName) << "JSON keeps it whole";
}

struct FitCase {
    std::string Text;
    std::size_t Width;
    std::string Fitted;
};

class FitWidthOf : public ::testing::TestWithParam<FitCase> { };

TEST_P(FitWidthOf, CutsByCharactersOnScreen)
{
    EXPECT_EQ(FitWidth(GetParam().Text, GetParam().Width), GetParam().Fitted);
    EXPECT_LE(DisplayWidth(FitWidth(GetParam().Text, GetParam().Width)), GetParam().Width);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitWidthOf,
    ::testing::Values(FitCase { "abcdef", 6, "abcdef" }, FitCase { "abcdefg", 6, "abcde\u2026" },
        FitCase { "ééééééé", 4, "ééé\u2026" },
        FitCase { "\x1b[1mabcdefg\x1b[0m", 4, "\x1b[1mabc\u2026\x1b[0m" }));

struct ColourCase {
    bool Terminal;
    std::optional<std::string> NoColor;
    bool Coloured;
};

class Colour : public Cli, public ::testing::WithParamInterface<ColourCase> { };

TEST_P(Colour, OnlyOnATerminalAndNotWithNoColor)
{
    addTwoSensors();
    io.StdoutIsTerminal = GetParam().Terminal;
    io.NoColor = GetParam().NoColor;
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_EQ(out.find('\x1b') != std::string::npos, GetParam().Coloured);
}

INSTANTIATE_TEST_SUITE_P(Cases, Colour,
    ::testing::Values(ColourCase { false, std::nullopt, false },
        ColourCase { true, std::nullopt, true }, ColourCase { true, "1", false },
        ColourCase { true, "", true }, ColourCase { false, "", false }));

// Records which sensors had their identity completed.
class TRecordingDetails final : public TIdentityDetails {
public:
    explicit TRecordingDetails(std::vector<std::string>& completed, std::string id)
        : completed_(completed)
        , id_(std::move(id))
    { }
    void Complete(TSensorIdentity& identity) const noexcept override
    {
        completed_.push_back(id_);
        identity.Manufacturer = "Acme";
    }

private:
    std::vector<std::string>& completed_;
    std::string id_;
};

struct TIdentityCase {
    std::vector<std::string> Args;
    std::vector<std::string> Completed; // the sensors whose manufacturer was looked up
};

void PrintTo(const TIdentityCase& c, std::ostream* out)
{
    for (const auto& arg : c.Args)
        *out << arg << ' ';
}

class IdentityOnDemand : public Cli, public ::testing::WithParamInterface<TIdentityCase> { };

// Listings that print no manufacturer, model or serial never look them up; those that do,
// only for the sensors they print.
TEST_P(IdentityOnDemand, OnlyWhatPrintsTheDetailsLooksThemUp)
{
    std::vector<std::string> completed;
    for (const std::string id : { "t:a", "t:b" }) {
        TSensorInit init;
        init.Identity.Name = id;
        init.Identity.UniqueId = id;
        init.IdentityDetails = std::make_shared<TRecordingDetails>(completed, id);
        backend->Sensors.push_back(MakeSensor(TSensorCategory::Environmental, std::move(init)));
    }
    ASSERT_EQ(run(GetParam().Args), ExitSuccess) << err;
    EXPECT_EQ(completed, GetParam().Completed);
    EXPECT_EQ(out.find("Acme") != std::string::npos, !completed.empty()) << out;
}

INSTANTIATE_TEST_SUITE_P(Commands, IdentityOnDemand,
    ::testing::Values(TIdentityCase { { "list" }, {} }, TIdentityCase { { "categories" }, {} },
        TIdentityCase { { "watch", "--count", "1" }, {} },
        TIdentityCase { { "watch", "--count", "1", "t:b" }, {} },
        TIdentityCase { { "list", "--json" }, { "t:a", "t:b" } },
        TIdentityCase { { "show", "--all" }, { "t:a", "t:b" } },
        TIdentityCase { { "show", "t:b" }, { "t:b" } }));

struct SwitchCase {
    const char* Name;
    const char* UniqueId;
    double Value;
    const char* Text;
};

class SwitchWords : public Cli, public ::testing::WithParamInterface<SwitchCase> { };

TEST_P(SwitchWords, AreWordsInTextAndNumbersInJson)
{
    using TMech = TCustomMechanicalSensor::TProperty;
    const SwitchCase& c = GetParam();
    auto [sw, reader]
        = makeSensor({ TSensorCategory::Mechanical, ord(TMechanicalSensorType::BooleanSwitch),
            c.Name, c.UniqueId, { { ord(TMech::SwitchState), TUnit::None } } });
    reader->Readings[ord(TMech::SwitchState)] = TReading::Number(c.Value);
    backend->Sensors = { sw };
    ASSERT_EQ(run({ "show", "--all" }), ExitSuccess);
    EXPECT_THAT(out, HasSubstr(std::string("  SwitchState:  ") + c.Text + "\n"));
    out.clear();
    ASSERT_EQ(run({ "show", "--all", "--json" }), ExitSuccess);
    EXPECT_EQ(nlohmann::json::parse(out)[0]["properties"][0]["value"], c.Value);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwitchWords,
    ::testing::Values(
        SwitchCase { "Lid Switch", "/sys/devices/PNP0C0D:00/input/input0#sw", 1, "closed" },
        SwitchCase { "Lid Switch", "/sys/devices/PNP0C0D:00/input/input0#sw", 0, "open" },
        SwitchCase {
            "nct6798-isa-0290 intrusion0", "/sys/devices/platform/nct:intrusion0", 1, "detected" },
        SwitchCase { "nct6798-isa-0290 intrusion1", "/sys/devices/platform/nct:intrusion1", 0,
            "not detected" },
        SwitchCase { "sof-hda-dsp Headphone", "/sys/devices/card0/input18#sw", 1, "plugged" },
        SwitchCase { "HDA Intel Front Mic", "/sys/devices/card1/input20#sw", 0, "not plugged" },
        // Unknown meanings, and values no switch word fits, stay numbers.
        SwitchCase { "Microscope Switch", "/sys/devices/x/input9#sw", 1, "1" },
        SwitchCase { "Lid Switch", "/sys/devices/PNP0C0D:00/input/input0#sw", 2, "2" }));

// Refreshes that take longer than the interval: each is followed by a wait for the next tick
// on the schedule, never by a run of refreshes to catch up.
TEST_F(Cli, WatchSkipsTheTicksALateRefreshMissed)
{
    addTwoSensors();
    std::chrono::steady_clock::time_point steady {};
    io.Steady = [&steady] { return steady; };
    std::vector<std::chrono::nanoseconds> waits;
    io.Sleep = [&](std::chrono::nanoseconds wait) {
        waits.push_back(wait);
        steady += wait;
        return true;
    };
    int polls = 0;
    backend->OnPoll = [&] {
        // The third refresh takes 3.5 intervals, the others a tenth.
        steady += std::chrono::milliseconds(++polls == 3 ? 3500 : 100);
    };
    ASSERT_EQ(run({ "watch", "--count", "6", "--interval", "1" }), ExitSuccess) << err;
    using std::chrono::milliseconds;
    EXPECT_EQ(waits,
        (std::vector<std::chrono::nanoseconds> { milliseconds(900), milliseconds(900),
            milliseconds(500), milliseconds(900), milliseconds(900) }));
}

// A stop requested while watch was busy refreshing, with the next refresh already due.
TEST(StopSignals, APendingStopEndsAWaitOfNoTime)
{
    for (const int signal : { SIGINT, SIGTERM }) {
        TStopSignals signals;
        EXPECT_TRUE(signals.Sleep(std::chrono::nanoseconds::zero()));
        std::raise(signal);
        EXPECT_FALSE(signals.Sleep(std::chrono::nanoseconds::zero())) << signal;
        EXPECT_FALSE(signals.Sleep(-std::chrono::seconds(1))) << signal;
    }
}

TEST(CsvField, QuotesOnlyWhereNeeded)
{
    EXPECT_EQ(CsvField("iio:device0"), "iio:device0");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(CsvField(""), "");
}

TEST(IsoTimestamp, IsUtcWithMilliseconds)
{
    using namespace std::chrono;
    EXPECT_EQ(IsoTimestamp(system_clock::time_point {}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(IsoTimestamp(system_clock::time_point { milliseconds(951782400999) }),
        "2000-02-29T00:00:00.999Z");
}

} // namespace
