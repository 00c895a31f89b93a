// gpsd as the framework sees it: the real gpsd replaying receiver logs through gpsfake, and a
// stand-in that answers badly or not at all. Every test runs in a network namespace of its
// own (netns-run.sh), so port 2947 is ours.
#include "child_process.h"
#include "fake_gpsd.h"
#include "gpsfake.h"

#include "listing/commands.h"
#include "platform/sensors/backend.h"
#include "platform/sensors/linux/gpsd_protocol.h"
#include "platform/sensors/linux/gpsd_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>

using namespace System::Sensors;
using namespace sensorscope::testing;
using TProperty = TCustomLocationSensor::TProperty;

namespace {

std::uint8_t ordinal(TProperty p)
{
    return static_cast<std::uint8_t>(p);
}

class PlatformManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GeoClue stays out of these listings.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
        Testing::SetManagerFactory({});
    }
    void TearDown() override
    {
        TSensorManager::Current().Deactivate();
        Testing::SetManagerFactory({});
    }

    static TSensorArray locationSensors()
    {
        return TSensorManager::Current().GetSensorsByCategory(TSensorCategory::Location);
    }
    static std::shared_ptr<TCustomSensor> gpsdSensor(std::size_t n)
    {
        TSensorArray gps;
        for (auto& sensor : locationSensors()) {
            if (sensor->Identity().UniqueId.starts_with("gpsd:"))
                gps.push_back(sensor);
        }
        return n < gps.size() ? gps[n] : nullptr;
    }
    // The lines of the "Categ." listing between "0 - Location" and "1 - Environmental".
    static std::vector<std::string> locationBlock()
    {
        sensorscope::TStringLines lines;
        sensorscope::ListSensorCategories(lines);
        const auto& all = lines.Lines;
        const auto begin = std::find(all.begin(), all.end(), "0 - Location");
        const auto end = std::find(all.begin(), all.end(), "1 - Environmental");
        if (begin == all.end() || end == all.end() || end < begin)
            return { "(listing without its Location section)" };
        return { begin + 1, end };
    }
};

class GpsfakeFixture : public PlatformManagerFixture {
protected:
    void SetUp() override
    {
        if (!HaveProgram(Gpsfake))
            GTEST_SKIP() << "gpsfake is not installed (Debian package gpsd-clients)";
        PlatformManagerFixture::SetUp();
    }
    void start(const std::vector<std::string>& logs, bool openAtOnce = true)
    {
        ASSERT_EQ(StartGpsfake(gpsfake_, logs, openAtOnce), "");
    }
    void stop() { gpsfake_.reset(); }

    // The first reading of `property` that is not NoData, while gpsd settles on the log.
    static TReading settledRead(const TCustomSensor& sensor, TProperty property)
    {
        TReading reading;
        WaitUntil([&] {
            reading = sensor.Read(ordinal(property));
            return reading.Status != TReadStatus::NoData;
        });
        return reading;
    }

    std::unique_ptr<TGpsfake> gpsfake_;
};

const std::vector<std::string>& gpsBlock()
{
    static const std::vector<std::string> block = {
        "GPS",
        "  ...Latitude",
        "  ...Longitude",
        "  ...ErrorRadius",
        "  ...Altitude",
        "  ...Speed",
        "  ...TrueHeading",
        "  ...MagneticHeading",
        "  ...Address1",
        "  ...Address2",
        "  ...City",
        "  ...StateProvince",
        "  ...PostalCode",
        "  ...CountryRegion",
        " -> GPS",
    };
    return block;
}

TEST_F(GpsfakeFixture, ReceiverWithFixIsListedAsGpsAndReadsTheLoggedPosition)
{
    ASSERT_NO_FATAL_FAILURE(start({ "fix-3d.nmea" }));
    sensorscope::ActivateSensorManager();
    EXPECT_EQ(locationBlock(), gpsBlock());

    const auto sensor = gpsdSensor(0);
    ASSERT_TRUE(sensor);
    EXPECT_TRUE(sensor->Identity().UniqueId.starts_with("gpsd:/dev/pts/"));
    ::testing::internal::CaptureStderr();
    const TReading latitude = sensor->Read(ordinal(TProperty::Latitude));
    const TReading longitude = sensor->Read(ordinal(TProperty::Longitude));
    const TReading altitude = sensor->Read(ordinal(TProperty::Altitude));
    const TReading speed = sensor->Read(ordinal(TProperty::Speed));
    const TReading track = sensor->Read(ordinal(TProperty::TrueHeading));
    const TReading error = sensor->Read(ordinal(TProperty::ErrorRadius));
    const TReading magnetic = sensor->Read(ordinal(TProperty::MagneticHeading));
    const std::string printed = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(latitude.Status, TReadStatus::Ok);
    EXPECT_NEAR(latitude.Value, 52.52, 1e-6);
    ASSERT_EQ(longitude.Status, TReadStatus::Ok);
    EXPECT_NEAR(longitude.Value, 13.41, 1e-6);
    ASSERT_EQ(altitude.Status, TReadStatus::Ok);
    EXPECT_NEAR(altitude.Value, 34.5, 1e-3);
    ASSERT_EQ(speed.Status, TReadStatus::Ok);
    EXPECT_NEAR(speed.Value, 12.3 * 1852.0 / 3600.0, 1e-3);
    ASSERT_EQ(track.Status, TReadStatus::Ok);
    EXPECT_NEAR(track.Value, 84.4, 1e-3);
    ASSERT_EQ(error.Status, TReadStatus::Ok);
    EXPECT_GT(error.Value, 0.0);
    ASSERT_EQ(magnetic.Status, TReadStatus::Ok);
    EXPECT_GE(magnetic.Value, 0.0);
    EXPECT_LT(magnetic.Value, 360.0);
    EXPECT_EQ(printed, "") << "positions must not be printed";
}

TEST_F(GpsfakeFixture, ReceiverWithoutFixIsListedButHasNoPosition)
{
    ASSERT_NO_FATAL_FAILURE(start({ "no-fix.nmea" }));
    sensorscope::ActivateSensorManager();
    EXPECT_EQ(locationBlock(), gpsBlock());
    const auto sensor = gpsdSensor(0);
    ASSERT_TRUE(sensor);
    for (TProperty p : { TProperty::Latitude, TProperty::Longitude, TProperty::Altitude })
        EXPECT_EQ(sensor->Read(ordinal(p)).Status, TReadStatus::NoData);
}

TEST_F(GpsfakeFixture, TwoReceiversAreTwoSensorsEachWithItsOwnFix)
{
    ASSERT_NO_FATAL_FAILURE(start({ "fix-3d.nmea", "no-fix.nmea" }));
    sensorscope::ActivateSensorManager();
    std::vector<std::string> twice = gpsBlock();
    twice.insert(twice.end(), gpsBlock().begin(), gpsBlock().end());
    EXPECT_EQ(locationBlock(), twice);

    const auto first = gpsdSensor(0);
    const auto second = gpsdSensor(1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->Identity().UniqueId, second->Identity().UniqueId);
    int withFix = 0;
    int withoutFix = 0;
    WaitUntil([&] {
        withFix = withoutFix = 0;
        for (const auto& sensor : { first, second }) {
            const TReadStatus status = sensor->Read(ordinal(TProperty::Latitude)).Status;
            withFix += status == TReadStatus::Ok;
            withoutFix += status == TReadStatus::NoData;
        }
        return withFix == 1;
    });
    EXPECT_EQ(withFix, 1);
    EXPECT_EQ(withoutFix, 1);
}

// As gpsd runs by default: it opens a device only once a client watches, and answers that
// client only after the device is open, a second later.
TEST_F(GpsfakeFixture, ReceiverGpsdHasNotOpenedYetIsListedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start({ "fix-3d.nmea" }, false));
    sensorscope::ActivateSensorManager();
    EXPECT_EQ(locationBlock(), gpsBlock());
    const auto sensor = gpsdSensor(0);
    ASSERT_TRUE(sensor);
    EXPECT_EQ(settledRead(*sensor, TProperty::Latitude).Status, TReadStatus::Ok);
}

TEST_F(GpsfakeFixture, GpsdGoingAndComingBackIsFollowed)
{
    ASSERT_NO_FATAL_FAILURE(start({ "fix-3d.nmea" }));
    sensorscope::ActivateSensorManager();
    ASSERT_TRUE(gpsdSensor(0));
    const auto held = gpsdSensor(0);

    stop();
    EXPECT_TRUE(WaitUntil([] { return locationSensors().empty(); }));
    EXPECT_EQ(held->Read(ordinal(TProperty::Latitude)).Status, TReadStatus::DeviceGone);

    ASSERT_NO_FATAL_FAILURE(start({ "no-fix.nmea" }));
    EXPECT_TRUE(WaitUntil([] { return gpsdSensor(0) != nullptr; }));
}

TEST_F(PlatformManagerFixture, WithoutGpsdNothingIsListed)
{
    sensorscope::ActivateSensorManager();
    EXPECT_EQ(locationBlock(), std::vector<std::string> {});
}

// What a stand-in gpsd sends in answer to the watch request, and how many sensors it gives.
struct TGpsdAnswer {
    const char* Name;
    std::string Reply;
    bool Close;
    std::size_t Sensors;
};

void PrintTo(const TGpsdAnswer& answer, std::ostream* os)
{
    *os << answer.Name;
}

std::string devices(const std::string& entries)
{
    return R"({"class":"DEVICES","devices":[)" + entries + "]}\n";
}

constexpr const char* Device = R"({"class":"DEVICE","path":"/dev/ttyACM0","driver":"u-blox"})";

std::string overlongDevices()
{
    return devices(R"({"class":"DEVICE","path":"/dev/ttyACM0","subtype":")"
        + std::string(100'000, 'x') + "\"}");
}

// `count` DEVICE reports of distinct receivers, one a line, as gpsd announces opened devices.
std::string deviceLines(std::size_t count)
{
    std::string lines;
    for (std::size_t i = 0; i < count; ++i)
        lines += R"({"class":"DEVICE","path":"/dev/ttyUSB)" + std::to_string(i)
            + R"(","activated":"2026-01-01T00:00:00.000Z"})"
              "\n";
    return lines;
}

std::string deviceList(std::size_t count)
{
    std::string entries;
    for (std::size_t i = 0; i < count; ++i)
        entries += (i > 0 ? R"(,{"path":"/dev/ttyS)" : R"({"path":"/dev/ttyS)") + std::to_string(i)
            + "\"}";
    return devices(entries);
}

class FaultyGpsd : public PlatformManagerFixture,
                   public ::testing::WithParamInterface<TGpsdAnswer> { };

TEST_P(FaultyGpsd, ActivateReturnsAndListsOnlyWhatWasWellFormed)
{
    const TGpsdAnswer& answer = GetParam();
    TFakeGpsd gpsd([&](const std::string&) {
        return TFakeGpsd::TAnswer { answer.Reply, answer.Close };
    });
    ASSERT_TRUE(gpsd.Listening());
    sensorscope::ActivateSensorManager();
    EXPECT_EQ(locationSensors().size(), answer.Sensors);
    EXPECT_EQ(locationSensors().size(), answer.Sensors);
}

const std::vector<TGpsdAnswer>& faultyAnswers()
{
    static const std::vector<TGpsdAnswer> answers = {
        { "Silent", "", false, 0 },
        { "HangsUp", "", true, 0 },
        { "Binary", std::string("\x00\xff\x1b[2J\x80\x81\n\n", 9), false, 0 },
        { "NotJson", "GPSD,O=?\r\n{\"class\":\n", false, 0 },
        { "JsonButNotAnObject", "[1,2,3]\n\"DEVICES\"\n42\n", false, 0 },
        { "DevicesNotAList",
            R"({"class":"DEVICES","devices":"/dev/ttyACM0"})"
            "\n",
            false, 0 },
        { "DeviceEntriesOfWrongTypes", devices(R"(1,"/dev/ttyACM0",null,{"path":5},{"path":""})"),
            false, 0 },
        { "ClassOfWrongType",
            R"({"class":7,"devices":[{"path":"/dev/ttyACM0"}]})"
            "\n",
            false, 0 },
        { "CutOffMidLine", R"({"class":"DEVICES","devices":[{"path":"/dev/ttyACM0"}]})", true, 0 },
        { "DeeplyNested", std::string(60'000, '[') + "\n" + std::string(60'000, '{') + "\n", false,
            0 },
        { "OverlongLine", overlongDevices(), false, 0 },
        { "WellFormedAfterOverlongLine", overlongDevices() + devices(Device), false, 1 },
        { "WellFormedAmongGarbage", "}{\n" + devices(Device) + "\x01\x02\n", false, 1 },
        { "DeviceReportsUpToTheCap", deviceLines(Linux::Gpsd::MaxDevices), false,
            Linux::Gpsd::MaxDevices },
        { "DeviceReportsBeyondTheCap", deviceLines(Linux::Gpsd::MaxDevices + 1), false, 0 },
        { "DeviceReportsByTheThousand", deviceLines(5000), false, 0 },
        { "DeviceListUpToTheCap", deviceList(Linux::Gpsd::MaxDevices), false,
            Linux::Gpsd::MaxDevices },
        { "DeviceListBeyondTheCap", deviceList(Linux::Gpsd::MaxDevices + 1), false, 0 },
        { "DeviceWithWrongTypedExtras",
            devices(R"({"path":"/dev/ttyACM0","driver":17,"subtype":[],"activated":{}})"), false,
            1 },
    };
    return answers;
}

INSTANTIATE_TEST_SUITE_P(Answers, FaultyGpsd, ::testing::ValuesIn(faultyAnswers()),
    [](const auto& test) { return std::string(test.param.Name); });

// The watch connection of a stand-in gpsd, driven by the test.
class ScriptedGpsd : public PlatformManagerFixture {
protected:
    void SetUp() override
    {
        PlatformManagerFixture::SetUp();
        ASSERT_TRUE(gpsd.Listening());
    }
    static std::string device(const std::string& path, const std::string& activated)
    {
        return R"({"class":"DEVICE","path":")" + path + R"(","activated":)" + activated + "}\n";
    }
    std::vector<std::string> ids()
    {
        std::vector<std::string> result;
        for (const auto& sensor : locationSensors())
            result.push_back(sensor->Identity().UniqueId);
        return result;
    }

    TFakeGpsd gpsd { [](const std::string&) { return TFakeGpsd::TAnswer { devices(""), false }; } };
};

TEST_F(ScriptedGpsd, DevicesAppearAndVanishInNaturalOrder)
{
    sensorscope::ActivateSensorManager();
    EXPECT_TRUE(ids().empty());

    gpsd.SendToWatcher(device("/dev/ttyUSB10", R"("2026-01-01T00:00:00.000Z")"));
    gpsd.SendToWatcher(device("/dev/ttyUSB2", R"("2026-01-01T00:00:00.000Z")"));
    using V = std::vector<std::string>;
    EXPECT_TRUE(WaitUntil([&] {
        return ids() == V { "gpsd:/dev/ttyUSB2", "gpsd:/dev/ttyUSB10" };
    })) << ::testing::PrintToString(ids());
    const auto kept = locationSensors().front();

    gpsd.SendToWatcher(device("/dev/ttyUSB10", "0"));
    EXPECT_TRUE(WaitUntil([&] { return ids() == V { "gpsd:/dev/ttyUSB2" }; }));
    EXPECT_EQ(locationSensors().front(), kept) << "a device still listed keeps its sensor";

    gpsd.DropWatcher();
    EXPECT_TRUE(WaitUntil([&] { return ids().empty(); }));
}

TEST(ScriptedGpsdStill, HangingUpOnASettledWatcherKeepsTheDevicesGpsdStillLists)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
    TFakeGpsd gpsd([](const std::string&) {
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd.Listening());
    Linux::TGpsdSource source;
    TSensorArray sensors;
    source.Open(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    const auto kept = sensors[0];
    // As gpsd does with a watcher whose window sat idle for minutes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    gpsd.DropWatcher();

    bool alwaysListed = true;
    for (int i = 0; i < 20; ++i) {
        source.Poll(sensors);
        alwaysListed = alwaysListed && sensors.size() == 1 && sensors[0] == kept;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(alwaysListed);
    source.Close();
}

TEST_F(ScriptedGpsd, APartialLineWaitsForItsEnd)
{
    sensorscope::ActivateSensorManager();
    const std::string line = device("/dev/ttyS0", R"("2026-01-01T00:00:00.000Z")");
    gpsd.SendToWatcher(line.substr(0, 20));
    EXPECT_TRUE(locationSensors().empty());
    gpsd.SendToWatcher(line.substr(20));
    EXPECT_TRUE(WaitUntil([&] { return ids() == std::vector<std::string> { "gpsd:/dev/ttyS0" }; }));
}

// What a peer that never stops talking sends: gpsd's greeting, over and over.
std::string versionFlood()
{
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines
            += R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14})"
               "\n";
    return lines;
}

TEST_F(PlatformManagerFixture, ActivateEndsWhileThePeerKeepsSending)
{
    TFakeGpsd gpsd([](const std::string&) {
        return TFakeGpsd::TAnswer { "", false, versionFlood() };
    });
    ASSERT_TRUE(gpsd.Listening());
    sensorscope::ActivateSensorManager();
    EXPECT_TRUE(gpsd.Streaming()) << "Activate waited for the peer to stop";
    EXPECT_TRUE(locationSensors().empty());
}

TEST_F(PlatformManagerFixture, AReadEndsWhileThePeerKeepsSendingAndTimesOut)
{
    TFakeGpsd gpsd([](const std::string& request) {
        if (request.find("?POLL") != std::string::npos)
            return TFakeGpsd::TAnswer { "", false, versionFlood() };
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd.Listening());
    sensorscope::ActivateSensorManager();
    const auto sensor = gpsdSensor(0);
    ASSERT_TRUE(sensor);
    const TReading reading = sensor->Read(ordinal(TProperty::Latitude));
    EXPECT_TRUE(gpsd.Streaming()) << "the read waited for the peer to stop";
    EXPECT_EQ(reading.Status, TReadStatus::TimedOut);
}

// gpsd itself, as the source follows it while on; each test drives Poll.
class FollowedGpsd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
    }
    void TearDown() override { source.Close(); }

    // Polls, as often as a window repaints, until `ready` holds of the sensors, within a
    // safety bound.
    bool pollUntil(const std::function<bool(const TSensorArray&)>& ready)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            source.Poll(sensors);
            if (ready(sensors))
                return true;
            if (std::chrono::steady_clock::now() >= giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    // Until the watch has lasted long enough that a hang-up is renewed at once.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

    Linux::TGpsdSource source;
    TSensorArray sensors;
};

TEST_F(FollowedGpsd, AGpsdStartedAfterOpenIsListed)
{
    source.Open(sensors);
    EXPECT_TRUE(sensors.empty());
    TFakeGpsd gpsd([](const std::string&) {
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd.Listening());
    EXPECT_TRUE(pollUntil([](const TSensorArray& s) { return s.size() == 1; }));
}

TEST_F(FollowedGpsd, AStoppedGpsdsDevicesGoAtTheNextPoll)
{
    auto gpsd = std::make_unique<TFakeGpsd>([](const std::string&) {
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd->Listening());
    source.Open(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    settle();
    gpsd.reset();
    source.Poll(sensors);
    EXPECT_TRUE(sensors.empty());
}

// Whatever answers in gpsd's place once it has hung up, its devices go unless it lists them.
TEST_F(FollowedGpsd, ARenewedWatchThatListsNothingTakesTheDevices)
{
    std::atomic<int> connections = 0;
    TFakeGpsd gpsd([&](const std::string&) {
        return TFakeGpsd::TAnswer { ++connections == 1 ? devices(Device) : "", false };
    });
    ASSERT_TRUE(gpsd.Listening());
    source.Open(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    settle();
    gpsd.DropWatcher();
    EXPECT_TRUE(pollUntil([](const TSensorArray& s) { return s.empty(); }));
    EXPECT_GE(connections, 2) << "the watch was not renewed";
}

TEST_F(FollowedGpsd, AFloodingWatchIsDropped)
{
    TFakeGpsd gpsd([](const std::string&) {
        return TFakeGpsd::TAnswer { devices(Device), false, versionFlood() };
    });
    ASSERT_TRUE(gpsd.Listening());
    source.Open(sensors);
    EXPECT_TRUE(pollUntil([](const TSensorArray& s) { return s.empty(); }));
    EXPECT_TRUE(gpsd.Streaming());
}

TEST_F(FollowedGpsd, DeviceReportsBeyondTheCapOnAListedWatchDropIt)
{
    TFakeGpsd gpsd([](const std::string&) {
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd.Listening());
    source.Open(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    gpsd.SendToWatcher(deviceLines(Linux::Gpsd::MaxDevices));
    EXPECT_TRUE(pollUntil([](const TSensorArray& s) { return s.empty(); }))
        << sensors.size() << " sensors";
}

// A TPV report as a read gets it, and what one property reads from it.
struct TTpvCase {
    const char* Name;
    std::string Reply;
    TProperty Property;
    TReadStatus Status;
    double Value;
};

void PrintTo(const TTpvCase& tpvCase, std::ostream* os)
{
    *os << tpvCase.Name;
}

class TpvReports : public PlatformManagerFixture,
                   public ::testing::WithParamInterface<TTpvCase> { };

TEST_P(TpvReports, EachFieldIsCheckedOnItsOwn)
{
    const TTpvCase& c = GetParam();
    TFakeGpsd gpsd([&](const std::string& request) {
        if (request.find("?POLL") != std::string::npos)
            return TFakeGpsd::TAnswer { c.Reply, false };
        return TFakeGpsd::TAnswer { devices(Device), false };
    });
    ASSERT_TRUE(gpsd.Listening());
    sensorscope::ActivateSensorManager();
    const TSensorArray sensors = locationSensors();
    ASSERT_EQ(sensors.size(), 1U);
    const TReading reading = sensors[0]->Read(ordinal(c.Property));
    EXPECT_EQ(reading.Status, c.Status);
    if (c.Status == TReadStatus::Ok) {
        EXPECT_DOUBLE_EQ(reading.Value, c.Value);
    }
    if (c.Status == TReadStatus::Invalid) {
        EXPECT_NE(reading.Reason, "");
    }
}

std::string tpv(const std::string& fields, const std::string& path = "/dev/ttyACM0")
{
    return R"({"class":"TPV","device":")" + path + "\"," + fields + "}\n";
}

const std::vector<TTpvCase>& tpvCases()
{
    static const std::vector<TTpvCase> cases = {
        { "Latitude", tpv(R"("mode":3,"lat":1.5,"lon":2.5)"), TProperty::Latitude, TReadStatus::Ok,
            1.5 },
        { "FixWithoutLatitude", tpv(R"("mode":3,"lon":2.5)"), TProperty::Latitude,
            TReadStatus::NoData, 0 },
        { "LatitudeOfWrongType", tpv(R"("mode":3,"lat":"52.5")"), TProperty::Latitude,
            TReadStatus::NoData, 0 },
        { "LatitudeWithoutFix", tpv(R"("mode":1,"lat":1.5)"), TProperty::Latitude,
            TReadStatus::NoData, 0 },
        { "ModeOfWrongType", tpv(R"("mode":"3","lat":1.5)"), TProperty::Latitude,
            TReadStatus::NoData, 0 },
        { "AltitudeAboveSeaLevel", tpv(R"("mode":3,"altMSL":30.0,"alt":99.0,"altHAE":75.0)"),
            TProperty::Altitude, TReadStatus::Ok, 30.0 },
        { "AltitudeOfOlderGpsd", tpv(R"("mode":3,"alt":99.0)"), TProperty::Altitude,
            TReadStatus::Ok, 99.0 },
        { "ErrorRadiusFromEph", tpv(R"("mode":2,"eph":7.25)"), TProperty::ErrorRadius,
            TReadStatus::Ok, 7.25 },
        { "TrueHeadingFromTrack", tpv(R"("mode":2,"track":271.0,"magtrack":268.0)"),
            TProperty::TrueHeading, TReadStatus::Ok, 271.0 },
        { "MagneticHeading", tpv(R"("mode":2,"track":271.0,"magtrack":268.0)"),
            TProperty::MagneticHeading, TReadStatus::Ok, 268.0 },
        { "Speed", tpv(R"("mode":2,"speed":3.5)"), TProperty::Speed, TReadStatus::Ok, 3.5 },
        { "FromPollAnswer",
            R"({"class":"POLL","active":1,"tpv":[{"class":"TPV","device":"/dev/other","mode":3,"lat":9.0},)"
            R"({"class":"TPV","device":"/dev/ttyACM0","mode":3,"lat":4.0}]})"
            "\n",
            TProperty::Latitude, TReadStatus::Ok, 4.0 },
        { "OtherDeviceOnly", tpv(R"("mode":3,"lat":9.0)", "/dev/other"), TProperty::Latitude,
            TReadStatus::NoData, 0 },
        { "OtherDeviceFirst",
            tpv(R"("mode":3,"lat":9.0)", "/dev/other") + tpv(R"("mode":3,"lat":4.0)"),
            TProperty::Latitude, TReadStatus::Ok, 4.0 },
        { "FieldInALaterReportOfTheCycle",
            tpv(R"("mode":3,"lat":1.5)") + tpv(R"("mode":3,"lat":1.5,"speed":2.25)"),
            TProperty::Speed, TReadStatus::Ok, 2.25 },
        { "LatitudeAtThePole", tpv(R"("mode":2,"lat":-90.0)"), TProperty::Latitude, TReadStatus::Ok,
            -90.0 },
        { "LatitudeBeyondThePole", tpv(R"("mode":2,"lat":90.5)"), TProperty::Latitude,
            TReadStatus::Invalid, 0 },
        { "LongitudeAtTheDateLine", tpv(R"("mode":2,"lon":180.0)"), TProperty::Longitude,
            TReadStatus::Ok, 180.0 },
        { "LongitudeBeyondTheDateLine", tpv(R"("mode":2,"lon":-180.5)"), TProperty::Longitude,
            TReadStatus::Invalid, 0 },
        { "ZeroErrorRadius", tpv(R"("mode":2,"eph":0)"), TProperty::ErrorRadius, TReadStatus::Ok,
            0.0 },
        { "NegativeErrorRadius", tpv(R"("mode":2,"eph":-1.5)"), TProperty::ErrorRadius,
            TReadStatus::Invalid, 0 },
        { "HeadingOfAFullTurn", tpv(R"("mode":2,"track":360)"), TProperty::TrueHeading,
            TReadStatus::Ok, 360.0 },
        { "HeadingBeyondAFullTurn", tpv(R"("mode":2,"track":360.5)"), TProperty::TrueHeading,
            TReadStatus::Invalid, 0 },
        { "NegativeMagneticHeading", tpv(R"("mode":2,"magtrack":-0.5)"), TProperty::MagneticHeading,
            TReadStatus::Invalid, 0 },
        { "AltitudeBelowSeaLevel", tpv(R"("mode":3,"altMSL":-28.0)"), TProperty::Altitude,
            TReadStatus::Ok, -28.0 },
        { "Silence", "", TProperty::Latitude, TReadStatus::TimedOut, 0 },
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fields, TpvReports, ::testing::ValuesIn(tpvCases()),
    [](const auto& test) { return std::string(test.param.Name); });

// What a stand-in gpsd answers a sensor's reads with, and what each of the sensor's properties
// (Latitude to MagneticHeading) then reads.
struct TSensorReadCase {
    const char* Name;
    TFakeGpsd::TAnswer Answer;
    std::array<TReadStatus, Linux::Gpsd::FixFields> Statuses;
};

void PrintTo(const TSensorReadCase& readCase, std::ostream* os)
{
    *os << readCase.Name;
}

// A stand-in gpsd that counts the connections asking for a fix.
class SensorReads : public PlatformManagerFixture,
                    public ::testing::WithParamInterface<TSensorReadCase> {
protected:
    void SetUp() override
    {
        PlatformManagerFixture::SetUp();
        ASSERT_TRUE(gpsd.Listening());
        sensorscope::ActivateSensorManager();
        ASSERT_EQ(locationSensors().size(), 1U);
        sensor = locationSensors()[0];
    }
    std::vector<TReadStatus> readAll() const
    {
        std::vector<TReadStatus> statuses;
        for (const TSensorProperty& property : sensor->AvailableProperties())
            statuses.push_back(sensor->Read(property.Ordinal).Status);
        return statuses;
    }

    std::atomic<int> fixRequests = 0;
    TFakeGpsd gpsd { [this](const std::string& request) {
        if (request.find("?POLL") == std::string::npos)
            return TFakeGpsd::TAnswer { devices(Device), false };
        ++fixRequests;
        return GetParam().Answer;
    } };
    std::shared_ptr<TCustomSensor> sensor;
};

TEST_P(SensorReads, EveryPropertyReadsFromOneConnection)
{
    const std::vector<TReadStatus> statuses = readAll();
    const auto& expected = GetParam().Statuses;
    EXPECT_EQ(statuses, std::vector<TReadStatus>(expected.begin(), expected.end()));
    EXPECT_EQ(fixRequests, 1);
}

TEST_P(SensorReads, APropertyReadAgainAsksGpsdAnew)
{
    const TReading first = sensor->Read(ordinal(TProperty::Latitude));
    const TReading second = sensor->Read(ordinal(TProperty::Latitude));
    EXPECT_EQ(second.Status, first.Status);
    EXPECT_EQ(fixRequests, 2);
}

constexpr TReadStatus Ok = TReadStatus::Ok;
constexpr TReadStatus NoData = TReadStatus::NoData;

const std::vector<TSensorReadCase>& sensorReadCases()
{
    static const std::vector<TSensorReadCase> cases = {
        { "FixWithEveryField",
            { tpv(R"("mode":3,"lat":1.5,"lon":2.5,"eph":4.0,"altMSL":30.0,"speed":1.0,)"
                  R"("track":90.0,"magtrack":88.0)") },
            { Ok, Ok, Ok, Ok, Ok, Ok, Ok } },
        { "FixLackingTwoFields",
            { tpv(R"("mode":3,"lat":1.5,"lon":2.5,"altMSL":30.0,"speed":1.0,"track":90.0)") },
            { Ok, Ok, NoData, Ok, Ok, Ok, NoData } },
        { "FieldsSpreadOverTheCycle",
            { tpv(R"("mode":3,"lat":1.5,"lon":2.5)")
                + tpv(R"("mode":3,"lat":1.5,"lon":2.5,"eph":4.0,"altMSL":30.0,"speed":1.0,)"
                      R"("track":90.0,"magtrack":88.0)") },
            { Ok, Ok, Ok, Ok, Ok, Ok, Ok } },
        { "NoFix", { tpv(R"("mode":1,"lat":1.5)") },
            { NoData, NoData, NoData, NoData, NoData, NoData, NoData } },
        { "Silence", { "" },
            { TReadStatus::TimedOut, TReadStatus::TimedOut, TReadStatus::TimedOut,
                TReadStatus::TimedOut, TReadStatus::TimedOut, TReadStatus::TimedOut,
                TReadStatus::TimedOut } },
        { "HangsUp", { "", true },
            { TReadStatus::DeviceGone, TReadStatus::DeviceGone, TReadStatus::DeviceGone,
                TReadStatus::DeviceGone, TReadStatus::DeviceGone, TReadStatus::DeviceGone,
                TReadStatus::DeviceGone } },
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, SensorReads, ::testing::ValuesIn(sensorReadCases()),
    [](const auto& test) { return std::string(test.param.Name); });

} // namespace
