// The hwmon source on testbeds built in the test (libumockdev; runs under umockdev-wrapper):
// its mapping table through libsensors, read outcomes, hotplug and sensors.conf handling.
#include "platform/sensors/linux/hwmon_raw.h"
#include "platform/sensors/linux/hwmon_source.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace System::Sensors;
using System::Sensors::Linux::THwmonComputes;
using System::Sensors::Linux::THwmonSource;

constexpr std::uint8_t u8(auto value)
{
    return static_cast<std::uint8_t>(value);
}

// One hwmon chip "<name>" on the platform device <name>.<n>, as umockdev text.
std::string chipText(const std::string& name, int n, const std::vector<std::string>& attributes)
{
    const std::string device = "/devices/platform/" + name + "." + std::to_string(n);
    std::string text
        = "P: " + device + "/hwmon/hwmon" + std::to_string(n) + "\nE: SUBSYSTEM=hwmon\n";
    text += "A: name=" + name + "\\n\n";
    for (const std::string& attribute : attributes)
        text += "A: " + attribute + "\\n\n";
    text += "L: device=../../../" + name + "." + std::to_string(n) + "\n\n";
    text += "P: " + device + "\nE: SUBSYSTEM=platform\n";
    return text;
}

class HwmonTestbed : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run this test under umockdev-wrapper";
    }
    void TearDown() override
    {
        source.reset();
        if (testbed)
            g_object_unref(testbed);
        if (!configFile.empty())
            std::remove(configFile.c_str());
    }

    void addChip(const std::string& name, int n, const std::vector<std::string>& attributes)
    {
        GError* error = nullptr;
        const bool added = umockdev_testbed_add_from_string(
            testbed, chipText(name, n, attributes).c_str(), &error);
        ASSERT_TRUE(added) << (error ? error->message : "");
    }

    std::string devicePath(const std::string& name, int n) const
    {
        return "/sys/devices/platform/" + name + "." + std::to_string(n) + "/hwmon/hwmon"
            + std::to_string(n);
    }

    // The file behind a sysfs path, outside the mock environment's redirection.
    std::string realFile(const std::string& sysPath) const
    {
        const std::unique_ptr<gchar, decltype(&g_free)> root(
            umockdev_testbed_get_root_dir(testbed), g_free);
        return root.get() + sysPath;
    }

    static std::string missingConfig()
    {
        return std::string(::testing::TempDir()) + "hwmon_source_test_missing.conf";
    }

    void writeConfig(const std::string& text)
    {
        configFile = std::string(::testing::TempDir()) + "hwmon_source_test.conf";
        std::ofstream(configFile) << text;
    }

    // Without a configuration of the test's own, the host's sensors.conf stays out of it.
    TSensorArray open(std::string config = {})
    {
        if (config.empty())
            config = configFile.empty() ? missingConfig() : configFile;
        source = std::make_unique<THwmonSource>(config);
        TSensorArray sensors;
        source->Open(sensors);
        return sensors;
    }

    static std::shared_ptr<TCustomSensor> find(const TSensorArray& sensors, const std::string& name)
    {
        for (const auto& sensor : sensors) {
            if (sensor->Identity().Name == name)
                return sensor;
        }
        return nullptr;
    }

    static TReading read(const TCustomSensor& sensor)
    {
        if (sensor.AvailableProperties().empty())
            return {};
        return sensor.Read(sensor.AvailableProperties()[0].Ordinal);
    }

    UMockdevTestbed* testbed = nullptr;
    std::string configFile;
    std::unique_ptr<THwmonSource> source;
};

// What one feature of a chip must give.
struct TExpectedSensor {
    TSensorCategory Category;
    std::uint8_t Type;
    std::string Name;
    std::optional<std::uint8_t> Property; // none: the sensor reports no value
    std::string_view Unit; // its symbol
    double Value;
};

struct TMappingCase {
    std::string Description;
    std::vector<std::string> Attributes;
    std::vector<TExpectedSensor> Sensors;
};

void PrintTo(const TMappingCase& c, std::ostream* out)
{
    *out << c.Description;
}

using Env = TCustomEnvironmentalSensor::TProperty;
using Elec = TCustomElectricalSensor::TProperty;
using Mech = TCustomMechanicalSensor::TProperty;
constexpr auto Environmental = TSensorCategory::Environmental;
constexpr auto Electrical = TSensorCategory::Electrical;
constexpr auto Mechanical = TSensorCategory::Mechanical;

const std::vector<TMappingCase>& mappingCases()
{
    static const std::vector<TMappingCase> cases = {
        { "temperature with label", { "temp1_input=42500", "temp1_label=CPU", "temp1_max=90000" },
            { { Environmental, u8(TEnvironmentalSensorType::Temperature), "chip-isa-0000 CPU",
                u8(Env::Temperature), "\u00B0C", 42.5 } } },
        { "humidity", { "humidity1_input=45500" },
            { { Environmental, u8(TEnvironmentalSensorType::Humidity), "chip-isa-0000 humidity1",
                u8(Env::Humidity), "%", 45.5 } } },
        { "voltage", { "in1_input=1200", "in1_min=1000" },
            { { Electrical, u8(TElectricalSensorType::Voltage), "chip-isa-0000 in1",
                u8(Elec::Voltage), "V", 1.2 } } },
        { "CPU core voltage identification", { "cpu0_vid=1100" },
            { { Electrical, u8(TElectricalSensorType::Voltage), "chip-isa-0000 cpu0_vid",
                u8(Elec::Voltage), "V", 1.1 } } },
        { "current", { "curr1_input=1500" },
            { { Electrical, u8(TElectricalSensorType::Current), "chip-isa-0000 curr1",
                u8(Elec::Current), "A", 1.5 } } },
        { "power input wins over average", { "power1_input=2500000", "power1_average=2000000" },
            { { Electrical, u8(TElectricalSensorType::ElectricalPower), "chip-isa-0000 power1",
                u8(Elec::Power), "W", 2.5 } } },
        { "average power only", { "power1_average=9000000" },
            { { Electrical, u8(TElectricalSensorType::ElectricalPower), "chip-isa-0000 power1",
                u8(Elec::Power), "W", 9.0 } } },
        { "energy has no property", { "energy1_input=123000000" },
            { { Electrical, UnknownSensorType, "chip-isa-0000 energy1", std::nullopt, "", 0 } } },
        { "case intrusion", { "intrusion0_alarm=1", "intrusion0_beep=0" },
            { { Mechanical, u8(TMechanicalSensorType::BooleanSwitch), "chip-isa-0000 intrusion0",
                u8(Mech::SwitchState), "", 1.0 } } },
        { "fan has no property", { "fan1_input=1200", "fan1_min=300" },
            { { Mechanical, UnknownSensorType, "chip-isa-0000 fan1", std::nullopt, "", 0 } } },
        { "feature without input still counts", { "temp2_max=90000", "temp2_crit=100000" },
            { { Environmental, u8(TEnvironmentalSensorType::Temperature), "chip-isa-0000 temp2",
                std::nullopt, "", 0 } } },
        { "beep_enable is no sensor", { "beep_enable=1", "in0_input=3300" },
            { { Electrical, u8(TElectricalSensorType::Voltage), "chip-isa-0000 in0",
                u8(Elec::Voltage), "V", 3.3 } } },
        { "attributes libsensors does not know give nothing", { "pwm1=128", "freq1_input=500" },
            {} },
        { "features in libsensors' order: voltages, fans, temperatures",
            { "temp1_input=30000", "fan1_input=900", "in0_input=1000" },
            { { Electrical, u8(TElectricalSensorType::Voltage), "chip-isa-0000 in0",
                  u8(Elec::Voltage), "V", 1.0 },
                { Mechanical, UnknownSensorType, "chip-isa-0000 fan1", std::nullopt, "", 0 },
                { Environmental, u8(TEnvironmentalSensorType::Temperature), "chip-isa-0000 temp1",
                    u8(Env::Temperature), "\u00B0C", 30.0 } } },
    };
    return cases;
}

class HwmonMapping : public HwmonTestbed, public ::testing::WithParamInterface<TMappingCase> { };

TEST_P(HwmonMapping, FeaturesGiveTheirSensors)
{
    const TMappingCase& c = GetParam();
    addChip("chip", 0, c.Attributes);
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), c.Sensors.size());
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const TExpectedSensor& expected = c.Sensors[i];
        const TCustomSensor& sensor = *sensors[i];
        SCOPED_TRACE(expected.Name);
        EXPECT_EQ(sensor.Category(), expected.Category);
        EXPECT_TRUE(sensor.InheritsFrom(SensorClassOf(expected.Category)));
        EXPECT_EQ(sensor.SensorTypeOrdinal(), expected.Type);
        EXPECT_EQ(sensor.Identity().Name, expected.Name);
        if (!expected.Property) {
            EXPECT_TRUE(sensor.AvailableProperties().empty());
            continue;
        }
        ASSERT_EQ(sensor.AvailableProperties().size(), 1U);
        EXPECT_EQ(sensor.AvailableProperties()[0].Ordinal, *expected.Property);
        EXPECT_EQ(UnitSymbol(sensor.AvailableProperties()[0].Unit), expected.Unit);
        const TReading reading = read(sensor);
        EXPECT_EQ(reading.Status, TReadStatus::Ok);
        EXPECT_DOUBLE_EQ(reading.Value, expected.Value);
    }
}

INSTANTIATE_TEST_SUITE_P(Features, HwmonMapping, ::testing::ValuesIn(mappingCases()));

// A value that goes wrong after activation, and the reading it must give.
struct TReadFaultCase {
    std::string Description;
    std::string Value; // what the attribute holds at activation
    void (*Break)(const std::string& file); // applied to the attribute's file afterwards
    TReadStatus Status;
};

void PrintTo(const TReadFaultCase& c, std::ostream* out)
{
    *out << c.Description;
}

const std::vector<TReadFaultCase>& readFaultCases()
{
    static const std::vector<TReadFaultCase> cases = {
        { "garbage text", "hot", nullptr, TReadStatus::NoData },
        { "empty text", "", nullptr, TReadStatus::NoData },
        { "number too large for a double", std::string(400, '9'), nullptr, TReadStatus::NoData },
        { "attribute removed", "40000", [](const std::string& file) { ::unlink(file.c_str()); },
            TReadStatus::DeviceGone },
        { "attribute turned to garbage", "40000",
            [](const std::string& file) { std::ofstream(file) << "N/A\n"; }, TReadStatus::NoData },
        // libsensors reads these as 16, 12 and 1000; the hwmon ABI has no such values.
        { "hexadecimal", "0x10", nullptr, TReadStatus::Invalid },
        { "digits and then text", "12abc", nullptr, TReadStatus::Invalid },
        { "an exponent", "1e3", nullptr, TReadStatus::Invalid },
        { "attribute turned hexadecimal", "40000",
            [](const std::string& file) { std::ofstream(file) << "0x10\n"; },
            TReadStatus::Invalid },
        { "a negative integer", "-5000", nullptr, TReadStatus::Ok },
    };
    return cases;
}

class HwmonReadFault : public HwmonTestbed,
                       public ::testing::WithParamInterface<TReadFaultCase> { };

TEST_P(HwmonReadFault, GivesItsReadStatus)
{
    const TReadFaultCase& c = GetParam();
    addChip("chip", 0, { "temp1_input=" + c.Value, "in0_input=1500" });
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 2U);
    if (c.Break)
        c.Break(realFile(devicePath("chip", 0) + "/temp1_input"));
    EXPECT_EQ(read(*find(sensors, "chip-isa-0000 temp1")).Status, c.Status);
    EXPECT_EQ(read(*find(sensors, "chip-isa-0000 in0")).Status, TReadStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(Faults, HwmonReadFault, ::testing::ValuesIn(readFaultCases()));

// libsensors takes the file mode, not the caller's rights, for readability: this shows the
// permission failure even when the test runs as root.
TEST_F(HwmonTestbed, UnreadableAttributeIsPermissionDenied)
{
    addChip("chip", 0, { "temp1_input=40000" });
    ASSERT_EQ(::chmod(realFile(devicePath("chip", 0) + "/temp1_input").c_str(), 0200), 0);
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(read(*sensors[0]).Status, TReadStatus::PermissionDenied);
}

// A feature's limits, alarms and fault flag are found at its first read, which readers of several
// threads (the exporter's) may make at once: each gets all of them, once each.
TEST_F(HwmonTestbed, FirstReadsFromSeveralThreadsEachGiveEveryBound)
{
    addChip("chip", 0,
        { "temp1_input=40000", "temp1_max=80000", "temp1_crit=95000", "temp1_max_alarm=1",
            "temp1_crit_alarm=0", "temp1_fault=0" });
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    constexpr int Readers = 8;
    std::vector<TReading> readings(Readers);
    {
        std::latch start(Readers);
        std::vector<std::jthread> threads;
        for (int i = 0; i < Readers; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                readings[static_cast<std::size_t>(i)] = read(*sensors[0]);
            });
    }
    for (const TReading& r : readings) {
        ASSERT_EQ(r.Status, TReadStatus::Ok);
        EXPECT_DOUBLE_EQ(r.Value, 40.0);
        ASSERT_EQ(r.Limits.size(), 2U);
        EXPECT_EQ(r.Limits[0].Name, "max");
        EXPECT_DOUBLE_EQ(r.Limits[0].Value, 80.0);
        EXPECT_EQ(r.Limits[1].Name, "crit");
        EXPECT_DOUBLE_EQ(r.Limits[1].Value, 95.0);
        EXPECT_EQ(r.Alarms, std::vector<std::string> { "max" });
        EXPECT_EQ(r.QuietAlarms, std::vector<std::string> { "crit" });
        EXPECT_TRUE(r.LimitErrors.empty());
    }
}

TEST_F(HwmonTestbed, ChipsComeInNaturalOrderOfTheirHwmonName)
{
    addChip("ten", 10, { "temp1_input=10000" });
    addChip("two", 2, { "temp1_input=2000" });
    addChip("one", 1, { "temp1_input=1000" });
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 3U);
    EXPECT_EQ(sensors[0]->Identity().Name, "one-isa-0001 temp1");
    EXPECT_EQ(sensors[1]->Identity().Name, "two-isa-0002 temp1");
    EXPECT_EQ(sensors[2]->Identity().Name, "ten-isa-000a temp1");
}

struct TFanCase {
    std::string Description;
    std::vector<std::string> Attributes;
    TReadStatus Status;
    double Rpm = 0.0;
    bool Unreadable = false; // fan1_input is made write-only
};

void PrintTo(const TFanCase& c, std::ostream* out)
{
    *out << c.Description;
}

class HwmonFan : public HwmonTestbed, public ::testing::WithParamInterface<TFanCase> { };

// A fan has no property of its kind: its speed is the extra reading FanSpeed, in rpm.
TEST_P(HwmonFan, ReportsItsSpeedAsAnExtraReading)
{
    const TFanCase& c = GetParam();
    addChip("chip", 0, c.Attributes);
    if (c.Unreadable) {
        ASSERT_EQ(::chmod(realFile(devicePath("chip", 0) + "/fan1_input").c_str(), 0200), 0);
    }
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& fan = *sensors[0];
    EXPECT_EQ(fan.Name(), "chip-isa-0000 fan1");
    EXPECT_TRUE(fan.AvailableProperties().empty());
    ASSERT_EQ(fan.ExtraReadings().size(), 1U);
    EXPECT_EQ(fan.ExtraReadings()[0].Name, "FanSpeed");
    EXPECT_EQ(fan.ExtraReadings()[0].Unit, TUnit::Rpm);
    const TReading reading = fan.ReadExtra(0);
    EXPECT_EQ(reading.Status, c.Status) << reading.Reason;
    if (reading.Ok())
        EXPECT_DOUBLE_EQ(reading.Value, c.Rpm);
    else
        EXPECT_FALSE(reading.Reason.empty());
    EXPECT_EQ(fan.ReadExtra(1).Status, TReadStatus::Unavailable);
}

INSTANTIATE_TEST_SUITE_P(Fans, HwmonFan,
    ::testing::Values(
        TFanCase { "spinning", { "fan1_input=1450", "fan1_min=300" }, TReadStatus::Ok, 1450.0 },
        TFanCase { "a stopped fan reads 0 rpm", { "fan1_input=0" }, TReadStatus::Ok, 0.0 },
        TFanCase { "garbage", { "fan1_input=spinning" }, TReadStatus::NoData },
        TFanCase { "empty", { "fan1_input=" }, TReadStatus::NoData },
        TFanCase { "no input, only a limit", { "fan1_min=300" }, TReadStatus::Unavailable },
        TFanCase {
            "unreadable input", { "fan1_input=1200" }, TReadStatus::PermissionDenied, 0.0, true }));

// Without a name of its own, the hwmon device's attributes live on the device it belongs to,
// and libsensors names the chip by that device's path; the chip still comes by its hwmonN.
TEST_F(HwmonTestbed, AChipWithItsAttributesOnItsDeviceComesByItsHwmonName)
{
    addChip("ten", 10, { "temp1_input=10000" });
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed,
        "P: /devices/platform/two.2/hwmon/hwmon2\nE: SUBSYSTEM=hwmon\n"
        "L: device=../../../two.2\n\n"
        "P: /devices/platform/two.2\nE: SUBSYSTEM=platform\nA: name=two\\n\n"
        "A: temp1_input=2000\\n\n",
        &error))
        << (error ? error->message : "");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 2U);
    EXPECT_EQ(sensors[0]->Name(), "two-isa-0002 temp1");
    EXPECT_EQ(sensors[0]->UniqueId(), "/sys/devices/platform/two.2/two:temp1");
    EXPECT_EQ(sensors[1]->Name(), "ten-isa-000a temp1");
}

TEST_F(HwmonTestbed, ConfigLabelsIgnoresAndComputesApply)
{
    addChip("chip", 0, { "temp1_input=20000", "temp1_label=SYSTIN", "in0_input=1000" });
    writeConfig("chip \"chip-*\"\n"
                "    label temp1 \"Board\"\n"
                "    compute temp1 @*2, @/2\n"
                "    ignore in0\n");
    const TSensorArray sensors = open();
    EXPECT_EQ(source->Problem(), "");
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Identity().Name, "chip-isa-0000 Board");
    EXPECT_DOUBLE_EQ(read(*sensors[0]).Value, 40.0);
    // What keys the sensor stays as it was: the chip and the feature, not the label.
    EXPECT_EQ(sensors[0]->Identity().Device, "chip-isa-0000");
    EXPECT_EQ(sensors[0]->Identity().Channel, "temp1");
    EXPECT_EQ(sensors[0]->Identity().Label, "Board");
}

// A feature without a label of the driver's or the configuration's has none, and the chip
// and feature name it.
TEST_F(HwmonTestbed, AnUnlabelledFeatureIsNamedByChipAndFeature)
{
    addChip("chip", 0, { "temp2_input=20000", "fan1_input=900", "fan1_label=CPU_FAN" });
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 2U);
    const TSensorIdentity& temp = find(sensors, "chip-isa-0000 temp2")->Identity();
    EXPECT_EQ(temp.Device, "chip-isa-0000");
    EXPECT_EQ(temp.Channel, "temp2");
    EXPECT_EQ(temp.Label, "temp2") << "a feature without a label is labelled by its name";
    const auto fan = find(sensors, "chip-isa-0000 CPU_FAN");
    ASSERT_TRUE(fan);
    EXPECT_EQ(fan->Identity().Channel, "fan1");
    EXPECT_EQ(fan->Identity().Label, "CPU_FAN");
}

// Chips walked through libsensors' records list as through its per-feature calls, which a
// configuration that may ignore features falls back to; that includes two chips of one name
// ("chip-isa-0000", from the devices a.0 and b.0), which the per-feature calls resolve to the
// first.
TEST_F(HwmonTestbed, RecordWalkListsAsThePerFeatureCalls)
{
    const auto add = [this](const std::string& device, int n, const std::string& attributes) {
        const std::string text = "P: /devices/platform/" + device + "/hwmon/hwmon"
            + std::to_string(n) + "\nE: SUBSYSTEM=hwmon\nA: name=chip\\n\n" + attributes
            + "L: device=../../../" + device + "\n\nP: /devices/platform/" + device
            + "\nE: SUBSYSTEM=platform\n";
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, text.c_str(), &error))
            << (error ? error->message : "");
    };
    add("a.0", 0, "A: temp1_input=20000\\n\nA: fan1_input=900\\n\n");
    add("b.0", 1, "A: temp1_input=30000\\n\nA: temp2_input=31000\\n\nA: in0_input=5\\n\n");
    add("c.7", 2, "A: temp1_input=40000\\n\nA: temp1_label=CPU\\n\nA: curr1_input=7\\n\n");
    const auto listing = [](const TSensorArray& sensors) {
        std::vector<std::string> lines;
        for (const auto& sensor : sensors)
            lines.push_back(sensor->Identity().Name + " | " + sensor->UniqueId() + " | "
                + std::to_string(sensor->AvailableProperties().size()) + " "
                + std::to_string(sensor->ExtraReadings().size()));
        return lines;
    };
    const std::vector<std::string> walked = listing(open());
    source.reset();
    writeConfig("# ignore nothing here\n");
    const std::vector<std::string> perFeature = listing(open());
    EXPECT_EQ(walked, perFeature);
    EXPECT_EQ(walked.size(), 6U);
}

struct TConfigCase {
    std::string Description;
    std::optional<std::string> Text; // none: the file does not exist
    std::vector<std::string> Names; // what is listed
    bool Directory = false; // the configuration path names a directory
    bool Problem = false;
};

void PrintTo(const TConfigCase& c, std::ostream* out)
{
    *out << c.Description;
}

const std::vector<TConfigCase>& configCases()
{
    static const std::vector<TConfigCase> cases = {
        { "missing file: no configuration", std::nullopt, { "chip-isa-0000 temp1" } },
        { "empty file", "", { "chip-isa-0000 temp1" } },
        { "a configuration that may ignore: the same listing", "# ignore nothing here\n",
            { "chip-isa-0000 temp1" } },
        { "syntax error: that statement is skipped",
            "chip \"chip-*\"\n    label\n    label temp1 \"Board\"\n", { "chip-isa-0000 Board" },
            false, true },
        { "unknown keyword", "frobnicate everything\n", { "chip-isa-0000 temp1" }, false, true },
        { "unterminated string", "chip \"chip-*\"\n    label temp1 \"Board\n",
            { "chip-isa-0000 temp1" }, false, true },
        { "not UTF-8", "\xFF\xFE\x01\n", { "chip-isa-0000 temp1" }, false, true },
        { "a directory: nothing is listed", std::nullopt, {}, true, true },
    };
    return cases;
}

class HwmonConfig : public HwmonTestbed, public ::testing::WithParamInterface<TConfigCase> { };

TEST_P(HwmonConfig, GivesACleanOutcome)
{
    const TConfigCase& c = GetParam();
    addChip("chip", 0, { "temp1_input=20000" });
    std::string path = missingConfig();
    if (c.Directory)
        path = ::testing::TempDir();
    if (c.Text) {
        writeConfig(*c.Text);
        path = configFile;
    }
    TSensorArray sensors;
    ASSERT_NO_THROW(sensors = open(path));
    std::vector<std::string> names;
    for (const auto& sensor : sensors)
        names.push_back(sensor->Identity().Name);
    EXPECT_EQ(names, c.Names);
    EXPECT_EQ(!source->Problem().empty(), c.Problem) << source->Problem();
}

INSTANTIATE_TEST_SUITE_P(Configs, HwmonConfig, ::testing::ValuesIn(configCases()));

class HwmonHotplug : public HwmonTestbed {
protected:
    void SetUp() override
    {
        HwmonTestbed::SetUp();
        addChip("first", 1, { "temp1_input=30000" });
        sensors = open();
        ASSERT_EQ(sensors.size(), 1U);
    }

    void addSecond()
    {
        addChip("second", 2, { "temp1_input=31000", "in0_input=1000" });
        umockdev_testbed_uevent(testbed, devicePath("second", 2).c_str(), "add");
    }

    void removeSecond()
    {
        umockdev_testbed_uevent(testbed, devicePath("second", 2).c_str(), "remove");
        umockdev_testbed_remove_device(testbed, devicePath("second", 2).c_str());
    }

    TSensorArray sensors;
};

TEST_F(HwmonHotplug, AddedChipIsListedAndKnownSensorsKeepTheirObject)
{
    const auto first = sensors[0];
    addSecond();
    source->Poll(sensors);
    ASSERT_EQ(sensors.size(), 3U);
    EXPECT_EQ(sensors[0], first);
    EXPECT_EQ(sensors[1]->Identity().Name, "second-isa-0002 in0");
    EXPECT_EQ(sensors[2]->Identity().Name, "second-isa-0002 temp1");
    EXPECT_DOUBLE_EQ(read(*first).Value, 30.0);
}

TEST_F(HwmonHotplug, RemovedChipGoesAndItsHeldSensorsReadDeviceGone)
{
    addSecond();
    source->Poll(sensors);
    const TSensorArray held = sensors;
    removeSecond();
    source->Poll(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Identity().Name, "first-isa-0001 temp1");
    ASSERT_EQ(held.size(), 3U);
    EXPECT_EQ(read(*held[2]).Status, TReadStatus::DeviceGone);
    EXPECT_EQ(read(*held[0]).Status, TReadStatus::Ok);
}

TEST_F(HwmonHotplug, ChipGoneBeforeThePollReadsDeviceGone)
{
    addSecond();
    source->Poll(sensors);
    const auto second = sensors[2];
    removeSecond();
    EXPECT_EQ(read(*second).Status, TReadStatus::DeviceGone);
}

TEST_F(HwmonHotplug, PollWithoutEventsDoesNotRescan)
{
    const auto first = sensors[0];
    std::ofstream(realFile(devicePath("first", 1) + "/temp1_label")) << "Renamed\n";
    source->Poll(sensors);
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_EQ(sensors[0]->Identity().Name, "first-isa-0001 temp1");
}

TEST_F(HwmonHotplug, ReopeningListsEachSensorOnce)
{
    const auto before = sensors[0];
    source->Close();
    EXPECT_EQ(read(*before).Status, TReadStatus::DeviceGone);
    addSecond();
    source->Open(sensors);
    source->Open(sensors);
    ASSERT_EQ(sensors.size(), 3U);
    EXPECT_EQ(sensors[0]->Identity().Name, "first-isa-0001 temp1");
    source->Poll(sensors);
    EXPECT_EQ(sensors.size(), 3U);
}

TEST_F(HwmonHotplug, SecondSourceListsNothingWhileTheFirstHoldsLibsensors)
{
    THwmonSource other;
    TSensorArray otherSensors;
    other.Open(otherSensors);
    EXPECT_TRUE(otherSensors.empty());
    EXPECT_FALSE(other.Problem().empty());
    other.Close();
    EXPECT_EQ(read(*sensors[0]).Status, TReadStatus::Ok);
}

// Whether the thread `tid` of this process is blocked in read() of the file at `path`.
bool blockedReading(pid_t tid, const std::string& path)
{
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string fd;
    if (!(syscall >> number >> fd) || number != SYS_read)
        return false;
    std::error_code error;
    const auto target = std::filesystem::read_symlink(
        "/proc/self/fd/" + std::to_string(std::stol(fd, nullptr, 16)), error);
    return !error && target == path;
}

// A read that hangs in the kernel while a hotplug event has the source rescan: the rescan goes
// ahead, and the read, once it returns, ends on what its own scan listed; nothing it holds was
// freed under it.
TEST_F(HwmonHotplug, RescanBesideAHungReadLeavesTheReadWhole)
{
    addChip("hung", 3,
        { "temp1_input=40000", "temp1_max=80000", "temp1_crit=95000", "temp1_max_alarm=0" });
    source->Poll(sensors);
    umockdev_testbed_uevent(testbed, devicePath("hung", 3).c_str(), "add");
    source->Poll(sensors);
    const auto hung = find(sensors, "hung-isa-0003 temp1");
    ASSERT_TRUE(hung);
    // A FIFO whose writer has not written: a read blocks in read(), as on a chip that does not
    // answer (not in open(): umockdev's preload holds one lock over every open it redirects).
    const std::string fifo = realFile(devicePath("hung", 3) + "/temp1_input");
    ASSERT_EQ(::unlink(fifo.c_str()), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    std::atomic<pid_t> readerTid = 0;
    std::promise<TReading> done;
    std::future<TReading> result = done.get_future();
    std::thread reader([hung, &readerTid, &done] {
        readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        done.set_value(read(*hung));
    });
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool blocked = false;
    while (!(blocked = readerTid != 0 && blockedReading(readerTid, fifo))
        && std::chrono::steady_clock::now() < give)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(blocked) << "the read did not reach read() of the FIFO within 10 s";

    // Any later open of the file finds a plain value again.
    const std::string plain = fifo + ".new";
    std::ofstream(plain) << "41000\n";
    ASSERT_EQ(::rename(plain.c_str(), fifo.c_str()), 0);
    addSecond();
    source->Poll(sensors);
    EXPECT_EQ(sensors.size(), 4U) << "the rescan did not go ahead beside the hung read";

    ASSERT_EQ(::write(writer, "42000\n", 6), 6);
    ::close(writer);
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ASSERT_TRUE(returned) << "the read did not return within 10 s of its value";
    reader.join();
    const TReading reading = result.get();
    EXPECT_EQ(reading.Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(reading.Value, 42.0);
    EXPECT_EQ(reading.Limits.size(), 2U);
    const auto again = find(sensors, "hung-isa-0003 temp1");
    ASSERT_TRUE(again);
    EXPECT_DOUBLE_EQ(read(*again).Value, 41.0);
    EXPECT_EQ(read(*find(sensors, "second-isa-0002 in0")).Status, TReadStatus::Ok);
}

// Which features a configuration computes: a compute applies to the chips of its block only,
// and text the scan cannot follow makes every feature computed (libsensors' read, which is
// right either way).
TEST(HwmonComputes, FollowsChipBlocks)
{
    const auto chip = [](const char* name) {
        sensors_chip_name parsed {};
        EXPECT_EQ(sensors_parse_chip_name(name, &parsed), 0) << name;
        return parsed;
    };
    sensors_chip_name nct = chip("nct6798-isa-0290");
    sensors_chip_name lm = chip("lm75-i2c-0-48");
    sensors_chip_name coretemp = chip("coretemp-isa-0000");
    const THwmonComputes computes = THwmonComputes::Parse("# a comment: compute temp1 @*2, @/2\n"
                                                          "chip \"w83627ehf-*\" \\\n"
                                                          "     \"nct6798-*\"\n"
                                                          "    label in0 \"Vcore\"\n"
                                                          "    compute in0 @*2, @/2 # doubled\n"
                                                          "chip \"*-i2c-*-48\"\n"
                                                          "    compute temp1 @+1, @-1\n"
                                                          "chip \"coretemp-*\"\n"
                                                          "    set temp1_max 80\n");
    EXPECT_TRUE(computes.Computes(nct, "in0"));
    EXPECT_FALSE(computes.Computes(nct, "in1"));
    EXPECT_FALSE(computes.Computes(nct, "temp1"));
    EXPECT_TRUE(computes.Computes(lm, "temp1"));
    EXPECT_FALSE(computes.Computes(lm, "in0"));
    EXPECT_FALSE(computes.Computes(coretemp, "temp1"));
    const THwmonComputes unsure
        = THwmonComputes::Parse("chip \"nct6798-*\n    compute in0 @*2, @/2\n");
    EXPECT_TRUE(unsure.Computes(coretemp, "temp1"));
    for (sensors_chip_name* name : { &nct, &lm, &coretemp })
        sensors_free_chip_name(name);
}

// A value sensors.conf computes for another chip is read strictly; one it computes for this
// chip is libsensors' own.
TEST_F(HwmonTestbed, ComputesOfOtherChipsLeaveTheValueStrict)
{
    addChip("chip", 0, { "temp1_input=12abc", "temp2_input=12abc" });
    writeConfig("chip \"other-*\"\n"
                "    compute temp1 @*2, @/2\n"
                "chip \"chip-*\"\n"
                "    compute temp2 @*2, @/2\n");
    const TSensorArray sensors = open();
    ASSERT_EQ(sensors.size(), 2U);
    EXPECT_EQ(read(*find(sensors, "chip-isa-0000 temp1")).Status, TReadStatus::Invalid);
    EXPECT_DOUBLE_EQ(read(*find(sensors, "chip-isa-0000 temp2")).Value, 0.024);
}

} // namespace
