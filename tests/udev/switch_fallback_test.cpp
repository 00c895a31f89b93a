// Switch states for a user who may not read the event nodes: UPower (python-dbusmock's upower
// template on a private bus that the test makes the system bus), then the kernel's
// world-readable files in the testbed. The event node's EACCES is injected below the sysfs
// reader, since the tests run as root.
#include "testbed.h"

#include <gmock/gmock.h>

#include "../linux/child_process.h"
#include "../linux/system_bus.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <linux/input.h>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using namespace sensorscope::testing;
using ::testing::HasSubstr;
namespace Faults = System::Sensors::Linux::Testing;
using Faults::TSysfsFaultKind;

namespace {

constexpr const char* DbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* Python = "/usr/bin/python3";
constexpr const char* DenyingBus = SENSORSCOPE_UDEV_TEST_SOURCE "/denying-upower-bus.conf";
constexpr const char* LidState = "/proc/acpi/button/lid/LID0/state";

constexpr auto SwitchState
    = static_cast<std::uint8_t>(TCustomMechanicalSensor::TProperty::SwitchState);
constexpr auto SwitchArrayState
    = static_cast<std::uint8_t>(TCustomMechanicalSensor::TProperty::SwitchArrayState);

bool haveDbusmock()
{
    return HaveProgram(Python)
        && std::system((std::string(Python) + " -c 'import dbusmock' 2>/dev/null").c_str()) == 0;
}

bool upowerUp()
{
    return sensorscope::testing::SystemBusNameHasOwner("org.freedesktop.UPower");
}

enum class TBus : std::uint8_t {
    Private,
    Denying,
    Activatable, // UPower is not running, but the bus would start it when asked
    None,
};

// Runs a fixture step that may fail or skip the test, and ends the test if it did.
#define STEP(statement)                                                                            \
    do {                                                                                           \
        ASSERT_NO_FATAL_FAILURE(statement);                                                        \
        if (IsSkipped())                                                                           \
            return;                                                                                \
    } while (false)

// A laptop whose switches the user may not read from /dev/input: a lid switch (event0), the
// tablet-mode and dock switches of intel-vbtn (event6) and a headphone jack (event12).
class SwitchFallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        SENSORSCOPE_REQUIRE_UMOCKDEV();
        addInput("input0", "Lid Switch", "1");
        addInput("input6", "Intel Virtual Switches", "22");
        addInput("input12", "Headphone", "4");
    }
    void TearDown() override
    {
        service_.reset();
        bus_.reset();
        if (!busDirectory_.empty())
            std::filesystem::remove_all(busDirectory_);
    }

    void addInput(const std::string& name, const std::string& label, const std::string& sw)
    {
        const std::string input = bed_.Add(
            "input", name, { { "name", label + "\n" }, { "capabilities/sw", sw + "\n" } });
        const std::string event = "event" + name.substr(5);
        bed_.AddFromString("P: " + input.substr(4) + "/" + event + "\nN: input/" + event
            + "\nE: SUBSYSTEM=input\nE: DEVNAME=/dev/input/" + event
            + "\nA: dev=13:" + std::to_string(64 + std::stoi(name.substr(5))) + "\\n\n");
        Faults::InjectSysfsFault("/dev/input/" + event, { TSysfsFaultKind::Errno, EACCES });
    }

    void startBus(TBus kind)
    {
        if (kind == TBus::None) {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sensorscope-test-bus", 1);
            return;
        }
        if (!HaveProgram(DbusDaemon))
            GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
        std::string configuration = "--session";
        if (kind == TBus::Denying)
            configuration = std::string("--config-file=") + DenyingBus;
        if (kind == TBus::Activatable)
            configuration = "--config-file=" + activatableBus();
        std::vector<std::string> argv { DbusDaemon, "--nofork", "--print-address=1",
            configuration };
        bus_ = std::make_unique<TChildProcess>(argv, true);
        ASSERT_TRUE(bus_->Started());
        const std::string address = bus_->ReadLine();
        ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }

    // A bus configuration in a directory of its own, whose UPower service does nothing but
    // leave the file started_ behind.
    std::string activatableBus()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sensorscope-bus.XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return {};
        }
        busDirectory_ = pattern;
        started_ = busDirectory_ / "started";
        std::ofstream(busDirectory_ / "org.freedesktop.UPower.service")
            << "[D-BUS Service]\nName=org.freedesktop.UPower\nExec=/bin/touch " << started_.string()
            << "\n";
        std::ofstream(busDirectory_ / "bus.conf")
            << "<busconfig><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               "<servicedir>"
            << busDirectory_.string()
            << "</servicedir><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/>"
               "<allow send_requested_reply=\"true\" send_type=\"method_return\"/>"
               "<allow send_requested_reply=\"true\" send_type=\"error\"/>"
               "<allow receive_type=\"method_call\"/><allow receive_type=\"method_return\"/>"
               "<allow receive_type=\"error\"/><allow receive_type=\"signal\"/>"
               "</policy></busconfig>\n";
        return (busDirectory_ / "bus.conf").string();
    }

    // UPower from the template, with its parameters as JSON.
    void startUpower(const std::string& parameters)
    {
        startService({ Python, "-m", "dbusmock", "--system", "-l", "/dev/null", "--template",
            "upower", "-p", parameters });
    }

    // A service that owns UPower's name and never answers a call.
    void startSilentUpower()
    {
        startService({ Python, "-c",
            "import dbus, time\n"
            "dbus.SystemBus().request_name('org.freedesktop.UPower')\n"
            "time.sleep(60)\n" });
    }

    void startService(std::vector<std::string> argv)
    {
        if (!haveDbusmock())
            GTEST_SKIP() << "python-dbusmock is not installed (Debian package python3-dbusmock)";
        service_ = std::make_unique<TChildProcess>(std::move(argv));
        ASSERT_TRUE(service_->Started());
        ASSERT_TRUE(WaitUntil(upowerUp)) << "the UPower stand-in did not come up";
    }

    // The sensor of the input device named `label`.
    std::shared_ptr<TCustomSensor> sensor(const std::string& label)
    {
        sensors_ = OpenSource(InputSourceUnit);
        for (const auto& s : sensors_) {
            if (s->Identity().Name == label)
                return s;
        }
        ADD_FAILURE() << "no sensor " << label;
        return nullptr;
    }

    Testbed bed_;
    TSensorArray sensors_;
    std::filesystem::path busDirectory_;
    std::filesystem::path started_;
    std::unique_ptr<TChildProcess> bus_;
    std::unique_ptr<TChildProcess> service_;
};

struct LidCase {
    const char* Name;
    TBus Bus;
    std::optional<std::string> Upower; // the template's parameters; none: no UPower
    std::optional<std::string> Acpi; // the ACPI lid state file; none: no such file
    TReadStatus Status;
    double Value;
    std::string_view Source;
    const char* Reason; // a part of it, where the reading failed
};

void PrintTo(const LidCase& c, std::ostream* os)
{
    *os << c.Name;
}

class LidSources : public SwitchFallback, public ::testing::WithParamInterface<LidCase> { };

TEST_P(LidSources, AnswerInTurn)
{
    const LidCase& c = GetParam();
    STEP(startBus(c.Bus));
    if (c.Upower)
        STEP(startUpower(*c.Upower));
    if (c.Acpi) {
        Faults::ClearSysfsFaults();
        Faults::InjectSysfsFault("/dev/input/event0", { TSysfsFaultKind::Errno, EACCES });
        bed_.AddFile(LidState, *c.Acpi);
    }
    const auto lid = sensor("Lid Switch");
    ASSERT_TRUE(lid);
    const TReading r = lid->Read(SwitchState);
    EXPECT_EQ(r.Status, c.Status);
    if (c.Status == TReadStatus::Ok) {
        EXPECT_EQ(r.Value, c.Value);
        EXPECT_EQ(r.Source, c.Source);
    } else {
        EXPECT_THAT(r.Reason, HasSubstr(c.Reason));
    }
}

constexpr auto Denied = TReadStatus::PermissionDenied;
constexpr auto Ok = TReadStatus::Ok;

INSTANTIATE_TEST_SUITE_P(Laptop, LidSources,
    ::testing::Values(LidCase { "UPowerLidClosed", TBus::Private, R"({"LidIsClosed": true})",
                          "state: open\n", Ok, 1, "UPower", "" },
        LidCase { "UPowerLidOpen", TBus::Private, R"({"LidIsClosed": false})", std::nullopt, Ok, 0,
            "UPower", "" },
        LidCase { "UPowerWithoutLid", TBus::Private,
            R"({"LidIsPresent": false, "LidIsClosed": true})", std::nullopt, Denied, 0, "",
            "UPower knows of no lid; no ACPI lid state" },
        LidCase { "UPowerWithoutLidThenAcpi", TBus::Private, R"({"LidIsPresent": false})",
            "state:      closed\n", Ok, 1, "ACPI", "" },
        LidCase { "UPowerNotRunning", TBus::Private, std::nullopt, std::nullopt, Denied, 0, "",
            "UPower is not running; no ACPI lid state" },
        LidCase { "UPowerNotRunningThenAcpi", TBus::Private, std::nullopt, "state:      open\n", Ok,
            0, "ACPI", "" },
        LidCase { "DenyingBus", TBus::Denying, R"({"LidIsClosed": true})", std::nullopt, Denied, 0,
            "", "the system bus denies access to UPower" },
        LidCase { "DenyingBusThenAcpi", TBus::Denying, R"({"LidIsClosed": true})",
            "state:      closed\n", Ok, 1, "ACPI", "" },
        LidCase { "NoBus", TBus::None, std::nullopt, std::nullopt, Denied, 0, "",
            "no system bus; no ACPI lid state" },
        LidCase {
            "NoBusThenAcpi", TBus::None, std::nullopt, "state:      closed\n", Ok, 1, "ACPI", "" },
        LidCase { "WrongTypes", TBus::Private, R"({"LidIsClosed": "yes"})", std::nullopt, Denied, 0,
            "", "UPower gave LidIsClosed of another type than boolean" },
        LidCase { "WrongTypesThenAcpi", TBus::Private, R"({"LidIsPresent": 1})",
            "state:      closed\n", Ok, 1, "ACPI", "" },
        LidCase { "UnknownAcpiWord", TBus::None, std::nullopt, "state:      ajar\n", Denied, 0, "",
            "ACPI gave \"ajar\"" },
        LidCase { "AcpiWithoutField", TBus::None, std::nullopt, "closed\n", Denied, 0, "",
            "ACPI gave \"closed\"" },
        LidCase {
            "EmptyAcpiState", TBus::None, std::nullopt, "", Denied, 0, "", "ACPI gave \"\"" }),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(SwitchFallback, AServiceThatNeverAnswersIsNotWaitedForLong)
{
    STEP(startBus(TBus::Private));
    STEP(startSilentUpower());
    Faults::ClearSysfsFaults();
    Faults::InjectSysfsFault("/dev/input/event0", { TSysfsFaultKind::Errno, EACCES });
    bed_.AddFile(LidState, "state:      closed\n");
    const auto lid = sensor("Lid Switch");
    ASSERT_TRUE(lid);
    const auto start = std::chrono::steady_clock::now();
    const TReading r = lid->Read(SwitchState);
    // A safety bound, not a measurement: each call may wait 500 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(r.Status, Ok);
    EXPECT_EQ(r.Value, 1.0);
    EXPECT_EQ(r.Source, "ACPI");
}

TEST_F(SwitchFallback, AServiceThatNeverAnswersSaysSo)
{
    STEP(startBus(TBus::Private));
    STEP(startSilentUpower());
    const auto lid = sensor("Lid Switch");
    ASSERT_TRUE(lid);
    const TReading r = lid->Read(SwitchState);
    EXPECT_EQ(r.Status, Denied);
    EXPECT_THAT(r.Reason, HasSubstr("UPower did not answer in time"));
}

TEST_F(SwitchFallback, AServiceThatIsNotRunningIsNotStarted)
{
    STEP(startBus(TBus::Activatable));
    const auto lid = sensor("Lid Switch");
    ASSERT_TRUE(lid);
    const TReading r = lid->Read(SwitchState);
    EXPECT_THAT(r.Reason, HasSubstr("UPower is not running"));
    // The bus starts a service when the call comes, not later; a short look is enough.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(started_)) << "reading the lid started UPower";
}

TEST_F(SwitchFallback, AnArrayTakesWhatItCanAndNamesTheRest)
{
    STEP(startBus(TBus::Private));
    STEP(startUpower(R"({"IsDocked": true})"));
    const auto vbtn = sensor("Intel Virtual Switches");
    ASSERT_TRUE(vbtn);
    const auto extras = vbtn->ExtraReadings();
    ASSERT_EQ(extras.size(), 2U);
    EXPECT_EQ(extras[0].Name, "TabletMode");
    EXPECT_EQ(extras[1].Name, "Dock");

    const TReading tablet = vbtn->ReadExtra(0);
    EXPECT_EQ(tablet.Status, Denied);
    EXPECT_EQ(tablet.Reason, "event6: Permission denied; no tablet-mode attribute");
    const TReading dock = vbtn->ReadExtra(1);
    ASSERT_EQ(dock.Status, Ok);
    EXPECT_EQ(dock.Value, 1.0);
    EXPECT_EQ(dock.Source, "UPower");
    const TReading all = vbtn->Read(SwitchArrayState);
    EXPECT_EQ(all.Status, Denied);
    EXPECT_EQ(all.Reason, "no state for TabletMode");
}

constexpr std::string_view Kip = "/sys/bus/surface_aggregator/devices/01:0e:01:00:01/state";
constexpr std::string_view Pos = "/sys/bus/surface_aggregator/devices/01:26:01:00:01/state";

struct ArrayCase {
    const char* Name;
    std::optional<std::string> Upower;
    const char* Devices; // in umockdev's record format
    TReading TabletMode;
    TReading Dock;
    double Mask; // where both are known
    // A file the testbed has besides them, as the surface_aggregator bus' devices (which
    // umockdev lists as a class).
    std::string_view File = {};
    std::string_view FileContent = {};
};

void PrintTo(const ArrayCase& c, std::ostream* os)
{
    *os << c.Name;
}

TReading known(double value, std::string_view source)
{
    TReading r = TReading::Number(value);
    r.Source = source;
    return r;
}

// A switch of the virtual-switch device whose state no source gave: what its event node said,
// then why each fallback gave nothing.
TReading unknown(const std::string& reason)
{
    return TReading::Failed(TReadStatus::PermissionDenied, "event6: Permission denied; " + reason);
}

class ArraySources : public SwitchFallback, public ::testing::WithParamInterface<ArrayCase> { };

TEST_P(ArraySources, AnswerPerSwitch)
{
    const ArrayCase& c = GetParam();
    STEP(startBus(c.Upower ? TBus::Private : TBus::None));
    if (c.Upower)
        STEP(startUpower(*c.Upower));
    if (*c.Devices != '\0')
        bed_.AddFromString(c.Devices);
    if (!c.File.empty())
        bed_.AddFile(std::string(c.File), std::string(c.FileContent));
    const auto vbtn = sensor("Intel Virtual Switches");
    ASSERT_TRUE(vbtn);
    const std::pair<TReading, const TReading&> checks[]
        = { { vbtn->ReadExtra(0), c.TabletMode }, { vbtn->ReadExtra(1), c.Dock } };
    for (const auto& [got, want] : checks) {
        EXPECT_EQ(got.Status, want.Status);
        EXPECT_EQ(got.Reason, want.Reason);
        EXPECT_EQ(got.Source, want.Source);
        if (want.Ok()) {
            EXPECT_EQ(got.Value, want.Value);
        }
    }
    const TReading all = vbtn->Read(SwitchArrayState);
    if (c.TabletMode.Ok() && c.Dock.Ok()) {
        ASSERT_EQ(all.Status, Ok);
        EXPECT_EQ(all.Value, c.Mask);
        EXPECT_EQ(
            all.Source, c.TabletMode.Source == c.Dock.Source ? c.Dock.Source : "several sources");
    } else {
        EXPECT_EQ(all.Status, Denied);
    }
}

INSTANTIATE_TEST_SUITE_P(Laptop, ArraySources,
    ::testing::Values(ArrayCase { "ThinkPadTabletUPowerDock", R"({"IsDocked": true})",
                          "P: /devices/platform/thinkpad_acpi\nE: SUBSYSTEM=platform\n"
                          "A: hotkey_tablet_mode=1\\n\n",
                          known(1, "thinkpad_acpi hotkey_tablet_mode"), known(1, "UPower"), 3 },
        ArrayCase { "AcpiDockStation", std::nullopt,
            "P: /devices/platform/dock.0\nE: SUBSYSTEM=platform\nA: type=ata_bay\\n\n"
            "A: docked=0\\n\n\n"
            "P: /devices/platform/dock.1\nE: SUBSYSTEM=platform\nA: type=dock_station\\n\n"
            "A: docked=1\\n\n",
            unknown("no tablet-mode attribute"), known(1, "ACPI dock"), 0 },
        ArrayCase { "AnAtaBayIsNoDock", std::nullopt,
            "P: /devices/platform/dock.0\nE: SUBSYSTEM=platform\nA: type=ata_bay\\n\n"
            "A: docked=1\\n\n",
            unknown("no tablet-mode attribute"), unknown("no system bus; no ACPI dock station"),
            0 },
        ArrayCase { "SurfaceCoverFoldedBack", R"({"IsDocked": false})", "",
            known(1, "surface_aggregator_tabletsw state"), known(0, "UPower"), 1, Kip,
            "folded-back\n" },
        ArrayCase { "SurfacePostureLaptop", R"({"IsDocked": false})", "",
            known(0, "surface_aggregator_tabletsw state"), known(0, "UPower"), 0, Pos, "laptop\n" },
        ArrayCase { "SurfaceUnknownPosture", R"({"IsDocked": false})", "",
            unknown("surface_aggregator_tabletsw state gave \"<unknown>\""), known(0, "UPower"), 0,
            Kip, "<unknown>\n" },
        ArrayCase { "ThinkPadWordOutOfRange", std::nullopt,
            "P: /devices/platform/thinkpad_acpi\nE: SUBSYSTEM=platform\n"
            "A: hotkey_tablet_mode=2\\n\n",
            unknown("thinkpad_acpi hotkey_tablet_mode gave \"2\""),
            unknown("no system bus; no ACPI dock station"), 0 },
        ArrayCase { "UPowerDockOfTheWrongType", R"({"IsDocked": "yes"})", "",
            unknown("no tablet-mode attribute"),
            unknown("UPower gave IsDocked of another type than boolean; no ACPI dock station"),
            0 }),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(SwitchFallback, AnAttributeThatCannotBeReadSaysWhy)
{
    STEP(startBus(TBus::None));
    bed_.AddFromString("P: /devices/platform/thinkpad_acpi\nE: SUBSYSTEM=platform\n"
                       "A: hotkey_tablet_mode=1\\n\n");
    Faults::InjectSysfsFault(
        "/sys/devices/platform/thinkpad_acpi/hotkey_tablet_mode", { TSysfsFaultKind::Errno, EIO });
    const auto vbtn = sensor("Intel Virtual Switches");
    ASSERT_TRUE(vbtn);
    const TReading tablet = vbtn->ReadExtra(0);
    EXPECT_EQ(tablet.Status, Denied);
    EXPECT_EQ(tablet.Reason,
        "event6: Permission denied; thinkpad_acpi hotkey_tablet_mode: Input/output error");
}

TEST_F(SwitchFallback, ASwitchWithoutOtherSourcesReadsAsBefore)
{
    STEP(startBus(TBus::None));
    const auto jack = sensor("Headphone");
    ASSERT_TRUE(jack);
    const TReading r = jack->Read(SwitchState);
    EXPECT_EQ(r.Status, Denied);
    EXPECT_EQ(r.Reason, "event12: Permission denied");
    EXPECT_EQ(r.Source, "");
}

TEST_F(SwitchFallback, ADeviceThatWentIsNotAskedAbout)
{
    STEP(startBus(TBus::None));
    bed_.AddFile(LidState, "state:      closed\n");
    Faults::ClearSysfsFaults();
    Faults::InjectSysfsFault("/dev/input/event0", { TSysfsFaultKind::Errno, ENODEV });
    const auto lid = sensor("Lid Switch");
    ASSERT_TRUE(lid);
    EXPECT_EQ(lid->Read(SwitchState).Status, TReadStatus::DeviceGone);
}

} // namespace
