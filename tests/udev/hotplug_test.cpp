// The Linux manager while on: devices that come, change and go, and activating again.
#include "testbed.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::Testbed;

namespace {

// One name and one finished value make a device that lists exactly one sensor, with an id ending
// in #temp. The counts in the tests below rest on that step from one device to one sensor.
sensorscope::testing::TAttributes thermometer()
{
    return { { "name", "therm\n" }, { "in_temp_input", "1\n" } };
}

std::vector<std::string> ids(const TSensorArray& sensors)
{
    std::vector<std::string> out;
    for (const auto& s : sensors)
        out.push_back(s->Identity().UniqueId);
    return out;
}

class Hotplug : public ::testing::Test {
protected:
    void SetUp() override
    {
        SENSORSCOPE_REQUIRE_UMOCKDEV();
        manager = CreatePlatformSensorManager();
    }

    // The sensors once the events sent so far have arrived. umockdev delivers them through a
    // socket, so they may need a moment; the listing must then be the one given.
    TSensorArray sensorsOnceSettled(std::size_t expected)
    {
        TSensorArray sensors = manager->GetSensors();
        // Up to 200 waits of 5 ms make about one second, and the last listing is returned even
        // when its size is still wrong, so the caller's check fails on the real list. Only the
        // size ends the wait: an event that leaves the count as it was cannot be waited for this
        // way.
        for (int i = 0; i < 200 && sensors.size() != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sensors = manager->GetSensors();
        }
        return sensors;
    }

    Testbed bed;
    std::unique_ptr<TSensorManager> manager;
};

TEST_F(Hotplug, AddedDevicesJoinInNaturalOrder)
{
    const std::string two = bed.Add("iio", "iio:device2", thermometer());
    manager->Activate();
    ASSERT_EQ(manager->GetSensors().size(), 1U);

    // The devices come as 2, 10, 1, and plain text order would give 1, 10, 2. The expected 1, 2,
    // 10 is neither, so it shows that the number is compared as a number.
    const std::string ten = bed.Add("iio", "iio:device10", thermometer());
    bed.Uevent(ten, "add");
    const std::string one = bed.Add("iio", "iio:device1", thermometer());
    bed.Uevent(one, "add");
    const TSensorArray sensors = sensorsOnceSettled(3);
    EXPECT_EQ(
        ids(sensors), (std::vector<std::string> { one + "#temp", two + "#temp", ten + "#temp" }));
}

TEST_F(Hotplug, AChangedDeviceIsListedAsItIsNow)
{
    const std::string path = bed.Add("iio", "iio:device0", thermometer());
    manager->Activate();
    ASSERT_EQ(manager->GetSensors().size(), 1U);

    // A second channel appears on a device already listed, and the change event makes the manager
    // look at it anew. Pressure then stands before temperature although it came later.
    bed.SetAttribute(path, "in_pressure_input", "101.3\n");
    bed.Uevent(path, "change");
    const TSensorArray sensors = sensorsOnceSettled(2);
    ASSERT_EQ(sensors.size(), 2U);
    EXPECT_EQ(sensors[0]->Category(), TSensorCategory::Environmental);
    EXPECT_EQ(sensors[0]->SensorTypeOrdinal(),
        static_cast<std::uint8_t>(TEnvironmentalSensorType::AtmosphericPressure));
    EXPECT_EQ(sensors[1]->SensorTypeOrdinal(),
        static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature));
}

TEST_F(Hotplug, ARemovedDeviceLeavesTheListButNotTheArraysHandedOut)
{
    const std::string keep = bed.Add("iio", "iio:device0", thermometer());
    const std::string gone = bed.Add(
        "power_supply", "BAT0", { { "type", "Battery\n" }, { "voltage_now", "12000000\n" } });
    manager->Activate();
    const TSensorArray held = manager->GetSensorsByCategory(TSensorCategory::Electrical);
    ASSERT_EQ(held.size(), 2U); // the supply and its voltage
    // This reading must succeed first, so that DeviceGone further down can only come from the
    // removal.
    ASSERT_EQ(held[1]
                  ->Read(static_cast<std::uint8_t>(TCustomElectricalSensor::TProperty::Voltage))
                  .Status,
        TReadStatus::Ok);

    bed.Remove(gone);
    const TSensorArray sensors = sensorsOnceSettled(1);
    EXPECT_EQ(ids(sensors), std::vector<std::string> { keep + "#temp" });
    // A sensor in an array handed out stays usable: its identity still answers, and a reading
    // tells that the device is gone instead of giving an old value.
    EXPECT_EQ(held[1]->Identity().Name, "BAT0 voltage");
    EXPECT_EQ(held[1]
                  ->Read(static_cast<std::uint8_t>(TCustomElectricalSensor::TProperty::Voltage))
                  .Status,
        TReadStatus::DeviceGone);
}

TEST_F(Hotplug, AnAddEventForAListedDeviceListsItOnce)
{
    const std::string path
        = bed.Add("input", "input3", { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } });
    manager->Activate();
    // Activate has already listed the device, so both events must replace its entry and not append
    // one. They leave the count at one, which gives sensorsOnceSettled nothing to wait for; the
    // marker device provides the change of size.
    bed.Uevent(path, "add");
    bed.Uevent(path, "change");
    // Events arrive in order: once this one is applied, so are those before it.
    const std::string marker
        = bed.Add("input", "input9", { { "name", "Dock\n" }, { "capabilities/sw", "1\n" } });
    bed.Uevent(marker, "add");
    EXPECT_EQ(
        ids(sensorsOnceSettled(2)), (std::vector<std::string> { path + "#sw", marker + "#sw" }));
}

TEST_F(Hotplug, ActivatingAgainFindsEachSensorOnce)
{
    bed.Add("iio", "iio:device0", thermometer());
    bed.Add("input", "input3", { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } });
    manager->Activate();
    const std::string late = bed.Add("iio", "iio:device1", thermometer());
    bed.Uevent(late, "add");
    // Waiting here makes sure that the late device was applied as an event before the manager goes
    // off, so the next activation has to find it by itself.
    ASSERT_EQ(sensorsOnceSettled(3).size(), 3U);

    manager->Deactivate();
    EXPECT_TRUE(manager->GetSensors().empty());
    manager->Activate();
    // Activating a manager that is already active must start its list over, not add to it.
    manager->Activate();
    std::vector<std::string> found = ids(manager->GetSensors());
    EXPECT_EQ(found.size(), 3U);
    // adjacent_find sees equal neighbours only, hence the sort. Three ids without a double mean
    // each sensor once.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
}

TEST_F(Hotplug, EventsWhileOffAreNotApplied)
{
    const std::string path = bed.Add("iio", "iio:device0", thermometer());
    manager->Activate();
    manager->Deactivate();
    // The removal falls between two activations. The second one has to list what is there now, not
    // bring back the thermometer it knew before.
    bed.Remove(path);
    EXPECT_TRUE(manager->GetSensors().empty());
    manager->Activate();
    EXPECT_TRUE(manager->GetSensors().empty());
}

struct StartFailure {
    Linux::Testing::TUdevFault Fault;
    const char* Message;
};

void PrintTo(const StartFailure& f, std::ostream* os)
{
    *os << f.Message;
}

class UdevCannotStart : public ::testing::TestWithParam<StartFailure> {
protected:
    // An injected fault outlives the manager, so it is taken back even when the test ends early;
    // otherwise later tests would fail to activate.
    void TearDown() override { Linux::Testing::InjectUdevFault(Linux::Testing::TUdevFault::None); }
};

TEST_P(UdevCannotStart, ActivateSaysWhatFailed)
{
    const auto manager = CreatePlatformSensorManager();
    Linux::Testing::InjectUdevFault(GetParam().Fault);
    try {
        manager->Activate();
        ADD_FAILURE() << "no exception";
    } catch (const ESensorManagerException& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(GetParam().Message));
    }
    // A failed start leaves the manager off and empty, and the same object must start once the
    // fault is gone. No testbed is set up here, so the second half checks only the state and no
    // listing.
    EXPECT_FALSE(manager->Active());
    EXPECT_TRUE(manager->GetSensors().empty());

    Linux::Testing::InjectUdevFault(Linux::Testing::TUdevFault::None);
    EXPECT_NO_THROW(manager->Activate());
    EXPECT_TRUE(manager->Active());
}

INSTANTIATE_TEST_SUITE_P(Steps, UdevCannotStart,
    ::testing::Values(StartFailure { Linux::Testing::TUdevFault::Context,
                          "udev: cannot create a libudev context" },
        StartFailure { Linux::Testing::TUdevFault::Monitor,
            "udev: cannot open the hotplug monitor for iio devices" }));

// A look once (a listing that ends with its command) opens no hotplug monitor: where none can be
// opened it still lists, the same sensors as an activation that watches.
TEST(LookOnce, ListsAsWatchingDoesWithoutAMonitor)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    bed.Add("iio", "iio:device0", thermometer());
    bed.Add("power_supply", "BAT0", { { "type", "Battery\n" }, { "voltage_now", "1\n" } });
    const auto manager = CreatePlatformSensorManager();
    manager->Activate();
    EXPECT_TRUE(manager->Watching());
    const std::vector<std::string> watched = ids(manager->GetSensors());
    ASSERT_EQ(watched.size(), 3U);

    // With this fault in place an attempt to open a monitor would throw, as the second case above
    // shows. The manager is also still watching from the first activation, so ActivateOnce has to
    // end that too.
    Linux::Testing::InjectUdevFault(Linux::Testing::TUdevFault::Monitor);
    EXPECT_NO_THROW(manager->ActivateOnce());
    Linux::Testing::InjectUdevFault(Linux::Testing::TUdevFault::None);
    EXPECT_TRUE(manager->Active());
    EXPECT_FALSE(manager->Watching());
    EXPECT_EQ(ids(manager->GetSensors()), watched);
}

// The devices of a subsystem come from the kernel's list of them. A list that cannot be read
// hides that subsystem's devices only: the other sources still list theirs.
TEST(SubsystemList, AnUnreadableListHidesOnlyItsOwnDevices)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    bed.Add("iio", "iio:device0", thermometer());
    bed.Add("power_supply", "BAT0", { { "type", "Battery\n" }, { "voltage_now", "1\n" } });
    Linux::Testing::InjectSysfsFault(
        "/sys/bus/iio/devices", { Linux::Testing::TSysfsFaultKind::Errno, EACCES });
    const auto manager = CreatePlatformSensorManager();
    manager->Activate();
    const std::vector<std::string> listed = ids(manager->GetSensors());
    EXPECT_EQ(Linux::Testing::SysfsFaultHits("/sys/bus/iio/devices"), 1);
    ASSERT_EQ(listed.size(), 2U); // the supply and its voltage
    EXPECT_THAT(listed, ::testing::Each(::testing::HasSubstr("BAT0")));

    Linux::Testing::ClearSysfsFaults();
    manager->Activate();
    EXPECT_EQ(manager->GetSensors().size(), 3U);
}

} // namespace

namespace {

// Activating reads what each sensor is, never what it measures: a value read can block for
// seconds on a sensor hub.
TEST(ActivateReadsNoValue, OnlyReadingDoes)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    Testbed bed;
    const std::string iio = bed.Add("iio", "iio:device0",
        { { "name", "accel_3d\n" }, { "in_accel_x_raw", "1\n" }, { "in_accel_scale", "0.1\n" },
            { "in_accel_offset", "0\n" } });
    const std::string battery = bed.Add("power_supply", "BAT0",
        { { "type", "Battery\n" }, { "voltage_now", "1\n" }, { "capacity", "50\n" } });
    const std::string zone = bed.Add("powercap", "intel-rapl:0",
        { { "name", "package-0\n" }, { "energy_uj", "1\n" }, { "max_energy_range_uj", "9\n" } });
    const std::string input
        = bed.Add("input", "input3", { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } });
    // The switch gets an event node as a child device, so its state has a file in /dev to be read
    // from. umockdev's P: line wants the path below /sys, so substr(4) drops those four
    // characters. Inside the A: value a newline is written as a backslash and n.
    bed.AddFromString("P: " + input.substr(4)
        + "/event3\nN: input/event3\nE: SUBSYSTEM=input\nE: DEVNAME=/dev/input/event3\n"
          "A: dev=13:67\\n\n");
    const std::vector<std::string> values { iio + "/in_accel_x_raw", iio + "/in_accel_scale",
        iio + "/in_accel_offset", battery + "/voltage_now", battery + "/capacity",
        zone + "/energy_uj", "/dev/input/event3" };
    // The fault does two jobs: it makes the access fail and it counts it. The names and
    // max_energy_range_uj carry no fault, so the test does not forbid reading them.
    for (const std::string& path : values)
        Linux::Testing::InjectSysfsFault(path, { Linux::Testing::TSysfsFaultKind::Errno, EIO });

    const auto manager = CreatePlatformSensorManager();
    manager->Activate();
    const TSensorArray sensors = manager->GetSensors();
    // Accelerometer, supply, its voltage, power zone and switch; the capacity is an extra reading
    // of the supply, not a sensor of its own.
    ASSERT_EQ(sensors.size(), 5U);
    for (const std::string& path : values)
        EXPECT_EQ(Linux::Testing::SysfsFaultHits(path), 0) << path;

    // One reading of each: a supply's own sensor has extra readings only.
    for (const auto& sensor : sensors) {
        if (!sensor->AvailableProperties().empty())
            (void)sensor->Read(sensor->AvailableProperties()[0].Ordinal);
        else
            (void)sensor->ReadExtra(0);
    }
    // These hits show that the zeros above mean something: the same faults do count once a value
    // is read.
    EXPECT_EQ(Linux::Testing::SysfsFaultHits(iio + "/in_accel_x_raw"), 1);
    EXPECT_EQ(Linux::Testing::SysfsFaultHits(battery + "/voltage_now"), 1);
    EXPECT_EQ(Linux::Testing::SysfsFaultHits(battery + "/capacity"), 1);
    EXPECT_EQ(Linux::Testing::SysfsFaultHits(zone + "/energy_uj"), 1);
    EXPECT_EQ(Linux::Testing::SysfsFaultHits("/dev/input/event3"), 1);
}

} // namespace
