// watch: refreshes on a schedule, sensors that come and go, the CSV log, and how it stops.
#include "cli_fixture.h"

#include "stop_signals.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <sstream>

using namespace sensorscope::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Watch : public Cli { };

// Two refreshes of values 40, 44, 42 with a sensor that appears after the first and one that
// vanishes after the second.
TEST_F(Watch, WatchCountsRefreshesSeesHotplugAndLogsCsv)
{
    const auto csvPath = tempCsv("sensorscope-cli-watch-test");
    auto reader = addTwoSensors();
    reader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 40 };
    auto [added, addedReader] = MakeReadSensor(TSensorCategory::Electrical,
        ord(TElectricalSensorType::Voltage), Identity("in0", "hwmon:in0"),
        { { ord(TCustomElectricalSensor::TProperty::Voltage), TUnit::Volt } });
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
    EXPECT_THAT(out.substr(third),
        HasSubstr("    Temperature  42 °C  lowest 40 °C  highest 44 °C  avg 42 °C\n"));
    EXPECT_THAT(out.substr(third), HasSubstr("    Humidity     (permission denied)\n"));
    EXPECT_THAT(
        out.substr(second, third - second), HasSubstr("    Voltage  12.1 V  lowest 12.1 V"));

    std::ifstream csv(csvPath, std::ios::binary);
    std::stringstream csvText;
    csvText << csv.rdbuf();
    EXPECT_EQ(csvText.str(),
        "timestamp,sensor_id,name,property,value,unit,status,state,word\n"
        "2026-12-20T05:54:18.000Z,hwmon:temp1,Température CPU,Temperature,40,°C,ok,ok,\n"
        "2026-12-20T05:54:18.000Z,hwmon:temp1,Température CPU,Humidity,,%,permission denied,,\n"
        "2026-12-20T05:54:19.000Z,hwmon:temp1,Température CPU,Temperature,44,°C,ok,ok,\n"
        "2026-12-20T05:54:19.000Z,hwmon:temp1,Température CPU,Humidity,,%,permission denied,,\n"
        "2026-12-20T05:54:19.000Z,hwmon:in0,in0,Voltage,12.1,V,ok,ok,\n"
        "2026-12-20T05:54:20.000Z,hwmon:temp1,Température CPU,Temperature,42,°C,ok,ok,\n"
        "2026-12-20T05:54:20.000Z,hwmon:temp1,Température CPU,Humidity,,%,permission denied,,\n"
        "2026-12-20T05:54:20.000Z,hwmon:in0,in0,Voltage,12.1,V,ok,ok,\n");
    std::filesystem::remove(csvPath);
}

// Lines, not a screen: a value with long limits keeps them and its flag whole, and the log
// says which limit is in alarm.
TEST_F(Watch, PlainLinesCutNoValueAndTheLogNamesTheAlarm)
{
    const auto csvPath = tempCsv("sensorscope-cli-watch-alarm");
    auto reader = addTwoSensors();
    TReading hot = TReading::Number(97);
    hot.Limits = { { "min", 10 }, { "max", 90 }, { "max_hyst", 85 }, { "crit", 95 },
        { "crit_hyst", 92 }, { "emergency", 105 }, { "lcrit", 5 } };
    hot.Alarms = { "max", "crit" };
    reader->Readings[ord(TEnv::Temperature)] = hot;
    ASSERT_EQ(
        run({ "watch", "--count", "1", "--csv", csvPath.string(), "hwmon:temp1" }), ExitSuccess)
        << err;
    EXPECT_THAT(out,
        HasSubstr("97 °C (low = 10 °C, high = 90 °C, hyst = 85 °C, crit = 95 °C, crit hyst = 92 "
                  "°C, emerg = 105 °C, crit low = 5 °C) ALARM (HIGH, CRIT)  lowest 97 °C"));
    std::ifstream csv(csvPath, std::ios::binary);
    std::stringstream csvText;
    csvText << csv.rdbuf();
    EXPECT_THAT(csvText.str(), HasSubstr(",Temperature,97,°C,ok,alarm max crit,\n"));
    std::filesystem::remove(csvPath);
}

TEST_F(Watch, WatchOfChosenIdsShowsOnlyThoseAndAnnouncesTheirReturn)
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

TEST_F(Watch, WatchEndsCleanlyWhenStoppedWithTheCsvComplete)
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

TEST_F(Watch, WatchOfAnUnknownIdFails)
{
    addTwoSensors();
    EXPECT_EQ(run({ "watch", "--count", "1", "nope" }), ExitFailure);
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("\"nope\""));
}

TEST_F(Watch, WatchCsvThatCannotBeOpenedFailsWithOneLineAndNoPosition)
{
    auto [gps, reader] = MakeReadSensor(TSensorCategory::Location, ord(TLocationSensorType::GPS),
        Identity("gps", "gpsd:0"), { { ord(TLoc::Latitude), TUnit::Degree } });
    reader->Readings[ord(TLoc::Latitude)] = { TReadStatus::Ok, 48.8584 };
    backend->Sensors = { gps };
    EXPECT_EQ(run({ "watch", "--count", "1", "--csv", "/nonexistent-dir/log.csv" }), ExitFailure);
    EXPECT_EQ(lineCount(err), 1U);
    EXPECT_THAT(err, HasSubstr("/nonexistent-dir/log.csv"));
    EXPECT_THAT(err, Not(HasSubstr("48.8584")));
    EXPECT_EQ(out, "");
}

// Refreshes that take longer than the interval: each is followed by a wait for the next tick
// on the schedule, never by a run of refreshes to catch up.
TEST_F(Watch, WatchSkipsTheTicksALateRefreshMissed)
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

} // namespace
