// GeoClue2 as the framework sees it: a stand-in service (python-dbusmock with the template
// geoclue2_mock.py) on a private bus that the test makes the system bus.
#include "child_process.h"
#include "system_bus.h"

#include "listing/commands.h"
#include "platform/sensors/backend.h"
#include "platform/sensors/linux/geoclue_source.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace System::Sensors;
using namespace sensorscope::testing;
using TProperty = TCustomLocationSensor::TProperty;

namespace {

constexpr const char* DbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* Python = "/usr/bin/python3";
constexpr const char* Template = SENSORSCOPE_TEST_SOURCE "/geoclue2_mock.py";

std::uint8_t ordinal(TProperty p)
{
    return static_cast<std::uint8_t>(p);
}

bool haveDbusmock()
{
    return HaveProgram(Python)
        && std::system((std::string(Python) + " -c 'import dbusmock' 2>/dev/null").c_str()) == 0;
}

// A D-Bus property of the stand-in, read the way a bystander would.
template <class T>
std::optional<T> peek(const char* path, const char* interface, const char* name, char type)
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return std::nullopt;
    sd_bus_error error {}; // SD_BUS_ERROR_NULL
    sd_bus_message* reply = nullptr;
    std::optional<T> value;
    const char signature[2] = { type, '\0' };
    T raw {};
    if (sd_bus_get_property(
            bus, "org.freedesktop.GeoClue2", path, interface, name, &error, &reply, signature)
            >= 0
        && sd_bus_message_read_basic(reply, type, &raw) > 0)
        value = raw;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return value;
}

bool serviceUp()
{
    return sensorscope::testing::SystemBusNameHasOwner("org.freedesktop.GeoClue2");
}

class GeoClueFixture : public ::testing::Test {
protected:
    void SetUp() override { startBus({ "--session" }); }

    void startBus(std::vector<std::string> configuration)
    {
        if (!HaveProgram(DbusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        std::vector<std::string> argv { DbusDaemon, "--nofork", "--print-address=1" };
        argv.insert(argv.end(), configuration.begin(), configuration.end());
        bus_ = std::make_unique<TChildProcess>(argv, true);
        ASSERT_TRUE(bus_->Started());
        const std::string address = bus_->ReadLine();
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override
    {
        TSensorManager::Current().Deactivate();
        Testing::SetManagerFactory({});
        service_.reset();
        bus_.reset();
    }

    // Starts the stand-in with the template's parameters as JSON.
    void startService(const std::string& parameters)
    {
        if (!haveDbusmock())
            GTEST_SKIP() << "python-dbusmock is not installed (Debian package python3-dbusmock)";
        service_ = std::make_unique<TChildProcess>(std::vector<std::string> { Python, "-m",
            "dbusmock", "--system", "-l", "/dev/null", "--template", Template, "-p", parameters });
        ASSERT_TRUE(service_->Started());
        ASSERT_TRUE(WaitUntil(serviceUp)) << "the GeoClue2 stand-in did not come up";
    }

    static TSensorArray open()
    {
        Linux::TGeoClueSource source;
        TSensorArray sensors;
        source.Open(sensors);
        source.Close();
        return sensors;
    }

    std::unique_ptr<TChildProcess> bus_;
    std::unique_ptr<TChildProcess> service_;
};

struct TLevelCase {
    std::uint32_t Level;
    std::optional<std::uint8_t> Type; // none: no sensor
};

void PrintTo(const TLevelCase& levelCase, std::ostream* os)
{
    *os << "level " << levelCase.Level;
}

class AccuracyLevels : public GeoClueFixture, public ::testing::WithParamInterface<TLevelCase> { };

TEST_P(AccuracyLevels, GiveTheSensorType)
{
    const TLevelCase& c = GetParam();
    startService(R"({"level": )" + std::to_string(c.Level) + "}");
    const TSensorArray sensors = open();
    if (!c.Type) {
        EXPECT_TRUE(sensors.empty());
        return;
    }
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_TRUE(sensors[0]->InheritsFrom(TCustomLocationSensor::StaticClass()));
    EXPECT_EQ(sensors[0]->Category(), TSensorCategory::Location);
    EXPECT_EQ(sensors[0]->SensorTypeOrdinal(), *c.Type);
}

constexpr auto type(TLocationSensorType t)
{
    return static_cast<std::uint8_t>(t);
}

INSTANTIATE_TEST_SUITE_P(GeoClue, AccuracyLevels,
    ::testing::Values(TLevelCase { 0, std::nullopt }, // NONE
        TLevelCase { 1, type(TLocationSensorType::Lookup) }, // COUNTRY
        TLevelCase { 4, type(TLocationSensorType::Lookup) }, // CITY
        TLevelCase { 5, type(TLocationSensorType::Triangulation) }, // NEIGHBORHOOD
        TLevelCase { 6, type(TLocationSensorType::Triangulation) }, // STREET
        TLevelCase { 8, type(TLocationSensorType::GPS) }, // EXACT
        TLevelCase { 7, UnknownSensorType }, // not a level GeoClue defines
        TLevelCase { 1000, UnknownSensorType }),
    [](const auto& test) { return "Level" + std::to_string(test.param.Level); });

TEST_F(GeoClueFixture, ReadingStartsAClientAndStopsItAgain)
{
    startService(R"({"level": 8})");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& sensor = *sensors[0];

    ::testing::internal::CaptureStderr();
    const TReading latitude = sensor.Read(ordinal(TProperty::Latitude));
    const TReading longitude = sensor.Read(ordinal(TProperty::Longitude));
    const TReading accuracy = sensor.Read(ordinal(TProperty::ErrorRadius));
    const TReading heading = sensor.Read(ordinal(TProperty::TrueHeading));
    const TReading altitude = sensor.Read(ordinal(TProperty::Altitude));
    const TReading speed = sensor.Read(ordinal(TProperty::Speed));
    const TReading magnetic = sensor.Read(ordinal(TProperty::MagneticHeading));
    const std::string printed = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(latitude.Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(latitude.Value, 48.8566);
    ASSERT_EQ(longitude.Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(longitude.Value, 2.3522);
    ASSERT_EQ(accuracy.Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(accuracy.Value, 25.0);
    ASSERT_EQ(heading.Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(heading.Value, 123.5);
    EXPECT_EQ(altitude.Status, TReadStatus::NoData) << "GeoClue's unknown altitude";
    EXPECT_EQ(speed.Status, TReadStatus::NoData) << "GeoClue's unknown speed";
    EXPECT_EQ(magnetic.Status, TReadStatus::Unavailable) << "GeoClue has no magnetic heading";
    EXPECT_EQ(printed, "") << "positions must not be printed";

    EXPECT_EQ(peek<int>("/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.GeoClue2.Client",
                  "Active", 'b'),
        0)
        << "the client was left running";
}

struct TReadCase {
    const char* Behaviour;
    TReadStatus Status;
};

void PrintTo(const TReadCase& readCase, std::ostream* os)
{
    *os << readCase.Behaviour;
}

class ServiceBehaviours : public GeoClueFixture,
                          public ::testing::WithParamInterface<TReadCase> { };

TEST_P(ServiceBehaviours, EndInAReadingOrAStatusNeverAnError)
{
    startService(R"({"level": 6, "behaviour": ")" + std::string(GetParam().Behaviour) + "\"}");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Read(ordinal(TProperty::Latitude)).Status, GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(GeoClue, ServiceBehaviours,
    ::testing::Values(TReadCase { "locate", TReadStatus::Ok },
        TReadCase { "quiet", TReadStatus::Ok }, TReadCase { "deny", TReadStatus::PermissionDenied },
        TReadCase { "silent", TReadStatus::NoData }, TReadCase { "stall", TReadStatus::NoData },
        TReadCase { "wrong_types", TReadStatus::NoData }),
    [](const auto& test) { return std::string(test.param.Behaviour); });

TEST_F(GeoClueFixture, LevelOfTheWrongTypeGivesNoSensor)
{
    startService(R"({"level": 8, "level_type": "s"})");
    EXPECT_TRUE(open().empty());
}

class DenyingBus : public GeoClueFixture {
protected:
    void SetUp() override
    {
        startBus({ "--config-file=" + std::string(SENSORSCOPE_TEST_SOURCE) + "/denying-bus.conf" });
    }
};

TEST_F(DenyingBus, AccessDeniedGivesNoSensor)
{
    startService(R"({"level": 8})");
    EXPECT_TRUE(open().empty());
}

// A bus that starts the stand-in on demand, as the system bus starts GeoClue: its service file
// runs the template with the given parameters and leaves a mark when the bus starts it.
class ActivatableService : public GeoClueFixture {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sensorscope-geoclue-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        mark_ = dir_ + "/started";
    }
    void TearDown() override
    {
        GeoClueFixture::TearDown();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // The bus, with the stand-in activatable; `exec` replaces the command that starts it.
    void startActivatable(const std::string& parameters, const std::string& exec = {})
    {
        if (!haveDbusmock())
            GTEST_SKIP() << "python-dbusmock is not installed (Debian package python3-dbusmock)";
        std::filesystem::create_directory(dir_ + "/services");
        std::ofstream(dir_ + "/start.sh")
            << "touch " << mark_ << "\nDBUS_SYSTEM_BUS_ADDRESS=$DBUS_STARTER_ADDRESS exec "
            << Python << " -m dbusmock --system -l /dev/null --template " << Template << " -p '"
            << parameters << "'\n";
        std::ofstream(dir_ + "/services/org.freedesktop.GeoClue2.service")
            << "[D-BUS Service]\nName=org.freedesktop.GeoClue2\nExec="
            << (exec.empty() ? "/bin/sh " + dir_ + "/start.sh" : exec) << "\n";
        std::ofstream(dir_ + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<servicedir>"
            << dir_
            << "/services</servicedir><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/><allow send_type=\"method_call\"/>"
               "<allow send_type=\"signal\"/>"
               "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
               "<allow send_requested_reply=\"true\" send_type=\"error\"/>"
               "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
               "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
               "</policy></busconfig>\n";
        startBus({ "--config-file=" + dir_ + "/bus.conf" });
    }

    [[nodiscard]] bool started() const { return std::filesystem::exists(mark_); }

    std::string dir_;
    std::string mark_;
};

TEST_F(ActivatableService, IsListedAndNotStartedByActivate)
{
    startActivatable(R"({"level": 8})");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Category(), TSensorCategory::Location);
    EXPECT_EQ(sensors[0]->SensorTypeOrdinal(), UnknownSensorType)
        << "the accuracy it offers is not known before it runs";

    Testing::SetManagerFactory({});
    sensorscope::ActivateSensorManager();
    sensorscope::TStringLines lines;
    sensorscope::ListSensorCategories(lines);
    const auto& all = lines.Lines;
    const auto begin = std::find(all.begin(), all.end(), "0 - Location");
    ASSERT_TRUE(begin != all.end() && begin + 1 != all.end());
    EXPECT_EQ(begin[1], "Unknown");

    EXPECT_FALSE(serviceUp());
    EXPECT_FALSE(started()) << "listing started the service";
}

TEST_F(ActivatableService, ReadingStartsItAndTheClientStopsAgain)
{
    startActivatable(R"({"level": 8})");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    ASSERT_FALSE(started());
    const TReading latitude = sensors[0]->Read(ordinal(TProperty::Latitude));
    ASSERT_EQ(latitude.Status, TReadStatus::Ok) << latitude.Reason;
    EXPECT_DOUBLE_EQ(latitude.Value, 48.8566);
    EXPECT_TRUE(started());
    EXPECT_TRUE(serviceUp());
    const TReading longitude = sensors[0]->Read(ordinal(TProperty::Longitude));
    ASSERT_EQ(longitude.Status, TReadStatus::Ok) << longitude.Reason;
    EXPECT_DOUBLE_EQ(longitude.Value, 2.3522);
    EXPECT_EQ(peek<int>("/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.GeoClue2.Client",
                  "Active", 'b'),
        0)
        << "the client was left running";
}

TEST_F(ActivatableService, OfferingNoLocationReadsAsUnavailable)
{
    startActivatable(R"({"level": 0})");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    const TReading latitude = sensors[0]->Read(ordinal(TProperty::Latitude));
    EXPECT_EQ(latitude.Status, TReadStatus::Unavailable);
    EXPECT_FALSE(latitude.Reason.empty());
    EXPECT_TRUE(started());
}

TEST_F(ActivatableService, ThatFailsToStartGivesAReasonInBoundedTime)
{
    startActivatable({}, "/bin/false");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    const auto before = std::chrono::steady_clock::now();
    const TReading latitude = sensors[0]->Read(ordinal(TProperty::Latitude));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(latitude.Status, TReadStatus::NoData);
    EXPECT_NE(latitude.Reason.find("did not start"), std::string::npos) << latitude.Reason;
}

TEST_F(GeoClueFixture, BusWithoutTheServiceGivesNoSensor)
{
    EXPECT_TRUE(open().empty());
}

TEST(GeoClueWithoutBus, GivesNoSensor)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
    Linux::TGeoClueSource source;
    TSensorArray sensors;
    source.Open(sensors);
    EXPECT_TRUE(sensors.empty());
}

TEST_F(GeoClueFixture, TheManagerListsTheServiceUnderLocation)
{
    startService(R"({"level": 5})");
    Testing::SetManagerFactory({});
    sensorscope::ActivateSensorManager();
    sensorscope::TStringLines lines;
    sensorscope::ListSensorCategories(lines);
    const auto& all = lines.Lines;
    const auto begin = std::find(all.begin(), all.end(), "0 - Location");
    const auto end = std::find(all.begin(), all.end(), "1 - Environmental");
    ASSERT_TRUE(begin != all.end() && end != all.end());
    const std::vector<std::string> block(begin + 1, end);
    ASSERT_EQ(block.size(), 15U);
    EXPECT_EQ(block.front(), "Triangulation");
    EXPECT_EQ(block.back(), " -> Triangulation");
}

} // namespace
