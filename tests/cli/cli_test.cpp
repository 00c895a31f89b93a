#include "../unit/test_support.h"

#include "cli/cli.h"
#include "cli/subcommands.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <random>

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;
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
            { { ord(TEnv::Temperature), "°C" }, { ord(TEnv::Humidity), "%" } } });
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
    init.Properties = { { ord(TCustomElectricalSensor::TProperty::Voltage), "V" } };
    init.Extras = { { "Capacity", "%" }, { "Status", "" }, { "EnergyFull", "Wh" } };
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

TEST_F(Cli, ShowGivesIdentityAndValuesInTheOrderOfTheIds)
{
    addTwoSensors();
    ASSERT_EQ(run({ "show", "iio:dev,\"0\"", "hwmon:temp1" }), ExitSuccess);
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
        init.Properties = { { ord(TEnv::Temperature), "°C" }, { ord(TEnv::Humidity), "%" } };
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
    auto [gps, reader] = makeSensor({ TSensorCategory::Location, ord(TLocationSensorType::GPS),
        "gps", "gpsd:0", { { ord(TLoc::Latitude), "°" }, { ord(TLoc::Altitude), "m" } } });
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
            "hwmon:in0", { { ord(TCustomElectricalSensor::TProperty::Voltage), "V" } } });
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

    ASSERT_EQ(run({ "watch", "--count", "3", "--interval", "0.5", "--csv", csvPath.string() }),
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
    EXPECT_THAT(out, HasSubstr("- vanished: steps"));
    EXPECT_THAT(out, HasSubstr("+ appeared: steps"));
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
        "gps", "gpsd:0", { { ord(TLoc::Latitude), "°" } } });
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
