// Runs under umockdev-run on one fake machine of tests/devices (named by SENSORSCOPE_MACHINE):
// the platform's own manager must give the machine's expected category listing and read, in
// SI units, what the machine's sysfs holds.
#include "listing/commands.h"
#include "platform/sensors/sensors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

using namespace System::Sensors;

// An unset variable gives an empty string, since building a std::string from a null pointer is
// undefined. SetUp turns the empty name into a failure before anything looks it up.
std::string machine()
{
    const char* name = std::getenv("SENSORSCOPE_MACHINE");
    return name ? name : "";
}

// A file that cannot be opened gives an empty string, not an error. The listing test then compares
// against "", and std::stod in the value test throws std::invalid_argument. The newline that ends
// a sysfs value stays in the text; std::stod stops before it.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One sensor of a machine and how its reading must turn out. The row holds no value: the test
// reads the attribute itself when it runs, so a machine's description can change its numbers
// without a change here.
struct TExpectedValue {
    std::string Sensor;
    std::string Attribute; // under /sys/class/hwmon; empty: the sensor reports no value
    // Voltages and temperatures come in thousandths, so 1200 in in0_input must read as 1.2 with a
    // divisor of 1000; power comes in millionths, hence 1e6.
    double Divisor = 1.0; // from the sysfs unit to SI
    TReadStatus Status = TReadStatus::Ok;
    bool FanSpeed = false; // the value is the sensor's one extra reading, FanSpeed (rpm)
};

// Rows by machine name. Where Status is not Ok the attribute is never opened, but for a row that
// is no fan it still matters whether it is empty: a name there says that the sensor has a property
// whose read fails, an empty one that it has no property at all.
const std::map<std::string, std::vector<TExpectedValue>>& expectedValues()
{
    // Built once and kept, so that find() and end() from two separate calls belong to the same map
    // and may be compared.
    static const std::map<std::string, std::vector<TExpectedValue>> values = {
        { "desktop-superio",
            {
                { "nct6798-isa-0290 in0", "hwmon2/in0_input", 1000 },
                { "nct6798-isa-0290 in8", "hwmon2/in8_input", 1000 },
                { "nct6798-isa-0290 cpu0_vid", "hwmon2/cpu0_vid", 1000 },
                { "nct6798-isa-0290 SYSTIN", "hwmon2/temp1_input", 1000 },
                { "nct6798-isa-0290 AUXTIN0", "hwmon2/temp3_input", 1000 },
                { "nct6798-isa-0290 PECI Agent 0", "hwmon2/temp7_input", 1000 },
                { "nct6798-isa-0290 intrusion0", "hwmon2/intrusion0_alarm", 1 },
                { "nct6798-isa-0290 intrusion1", "hwmon2/intrusion1_alarm", 1 },
                { "nct6798-isa-0290 fan1", "hwmon2/fan1_input", 1, TReadStatus::Ok, true },
                { "nct6798-isa-0290 fan2", "hwmon2/fan2_input", 1, TReadStatus::Ok, true },
                { "nct6798-isa-0290 fan3", "hwmon2/fan3_input", 1, TReadStatus::Ok, true },
                { "coretemp-isa-0000 Package id 0", "hwmon3/temp1_input", 1000 },
                { "coretemp-isa-0000 Core 3", "hwmon3/temp5_input", 1000 },
                { "nvme-pci-3d00 Composite", "hwmon1/temp1_input", 1000 },
                { "nvme-pci-3d00 Sensor 1", "hwmon1/temp2_input", 1000 },
                { "amdgpu-pci-0100 vddgfx", "hwmon4/in0_input", 1000 },
                { "amdgpu-pci-0100 PPT", "hwmon4/power1_average", 1e6 },
                { "amdgpu-pci-0100 fan1", "hwmon4/fan1_input", 1, TReadStatus::Ok, true },
                { "jc42-i2c-0-18 temp1", "hwmon5/temp1_input", 1000 },
            } },
        { "awkward-hwmon",
            {
                { "k10temp-pci-00c3 Tctl", "hwmon0/temp1_input", 1000 },
                { "k10temp-pci-00c3 Tccd1", "hwmon0/temp3_input", 1000 },
                { "it8728-isa-0a30 temp1", "", 1, TReadStatus::Unavailable },
                { "it8728-isa-0a30 in0", "", 1, TReadStatus::Unavailable },
                { "it8728-isa-0a30 fan1", "", 1, TReadStatus::Unavailable, true },
                { "odd-isa-0000 Garbage", "hwmon10/temp1_input", 1, TReadStatus::NoData },
                { "odd-isa-0000 Empty", "hwmon10/temp2_input", 1, TReadStatus::NoData },
                { "odd-isa-0000 Oversized", "hwmon10/temp3_input", 1, TReadStatus::NoData },
                { "odd-isa-0000 CPU\uFFFD \uFFFD", "hwmon10/temp4_input", 1000 },
                { "odd-isa-0000 in0", "hwmon10/in0_input", 1, TReadStatus::NoData },
                { "odd-isa-0000 Unreadable", "hwmon10/temp5_input", 1,
                    TReadStatus::PermissionDenied },
            } },
    };
    return values;
}

// Attributes that the machine's description cannot mark unreadable (umockdev keeps no file
// modes); made write-only here before activation.
const std::map<std::string, std::vector<std::string>>& unreadableAttributes()
{
    // SetUp appends these paths straight to UMOCKDEV_DIR, so each has to begin with a slash.
    static const std::map<std::string, std::vector<std::string>> attributes = {
        { "awkward-hwmon", { "/sys/devices/platform/odd.0/hwmon/hwmon10/temp5_input" } },
    };
    return attributes;
}

// Every test gets a freshly activated manager, taken down again afterwards, so no test sees
// sensors held by the one before.
class HwmonMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but googletest still calls TearDown, so
        // deactivation also runs where activation was not reached.
        ASSERT_FALSE(machine().empty()) << "SENSORSCOPE_MACHINE names no machine";
        const char* root = std::getenv("UMOCKDEV_DIR");
        ASSERT_TRUE(root) << "run this test under umockdev-run";
        const auto unreadable = unreadableAttributes().find(machine());
        if (unreadable != unreadableAttributes().end()) {
            // Mode 0200 leaves the owner's write bit alone. The path is joined to the testbed's
            // root because the file to change is the one behind the fake /sys.
            for (const std::string& attribute : unreadable->second)
                ASSERT_EQ(::chmod((root + attribute).c_str(), 0200), 0) << attribute;
        }
        // Activation comes last, so that the first scan already meets the changed file modes.
        sensorscope::ActivateSensorManager();
    }
    void TearDown() override { sensorscope::DeactivateSensorManager(); }

    // Gives the first sensor of that name, or null when there is none; callers assert on the
    // result before they use it.
    static std::shared_ptr<TCustomSensor> find(const TSensorArray& sensors, const std::string& name)
    {
        for (const auto& sensor : sensors) {
            if (sensor->Identity().Name == name)
                return sensor;
        }
        return nullptr;
    }
};

TEST_F(HwmonMachine, CategoryListingIsTheExpectedOne)
{
    sensorscope::TStringLines lines;
    sensorscope::ListSensorCategories(lines);
    // The listing is compared as one text, so the order of the lines and their spacing count as
    // much as the names do.
    EXPECT_EQ(
        lines.Text(), readFile(std::string(SENSORSCOPE_DEVICES) + "/" + machine() + ".expected"));
}

TEST_F(HwmonMachine, NoSensorIsListedTwice)
{
    std::set<std::string> names;
    std::set<std::string> ids;
    for (const auto& sensor : TSensorManager::Current().GetSensors()) {
        // insert() reports false for a name already in the set. A repeated name would also hide a
        // sensor from find(), which stops at the first match.
        EXPECT_TRUE(names.insert(sensor->Identity().Name).second) << sensor->Identity().Name;
        EXPECT_TRUE(ids.insert(sensor->Identity().UniqueId).second) << sensor->Identity().UniqueId;
    }
}

TEST_F(HwmonMachine, ValuesAgreeWithSysfsInSiUnits)
{
    const auto expected = expectedValues().find(machine());
    ASSERT_NE(expected, expectedValues().end()) << "no values listed for " << machine();
    const TSensorArray sensors = TSensorManager::Current().GetSensors();
    for (const TExpectedValue& row : expected->second) {
        // Names the row in each failure message below, which would otherwise show the loop's line
        // alone.
        SCOPED_TRACE(row.Sensor);
        const auto sensor = find(sensors, row.Sensor);
        // A missing sensor ends the whole test here, not just this row, because the lines below
        // dereference the pointer.
        ASSERT_TRUE(sensor);
        if (row.FanSpeed) {
            EXPECT_TRUE(sensor->AvailableProperties().empty());
            // The speed comes first; the fan's duty and control follow where the chip has them.
            ASSERT_GE(sensor->ExtraReadings().size(), 1U);
            EXPECT_EQ(sensor->ExtraReadings()[0].Name, "FanSpeed");
            EXPECT_EQ(sensor->ExtraReadings()[0].Unit, TUnit::Rpm);
        } else if (row.Attribute.empty()) {
            // With no property there is no ordinal to pass to Read(), so the row ends here.
            EXPECT_TRUE(sensor->AvailableProperties().empty());
            continue;
        } else {
            ASSERT_EQ(sensor->AvailableProperties().size(), 1U);
        }
        // ReadExtra() takes an index into ExtraReadings(), whereas Read() takes the ordinal of a
        // property, which need not be its position in the list.
        const TReading reading = row.FanSpeed
            ? sensor->ReadExtra(0)
            : sensor->Read(sensor->AvailableProperties()[0].Ordinal);
        EXPECT_EQ(reading.Status, row.Status) << ReadStatusText(reading.Status);
        // A fan that gives no speed must say why; the other sensors are held to their status
        // alone.
        if (row.Status != TReadStatus::Ok) {
            EXPECT_FALSE(row.FanSpeed && reading.Reason.empty());
        }
        if (row.Status == TReadStatus::Ok) {
            // The attribute is read again through /sys, apart from the sensor's own path to it,
            // and scaled here: 42500 with a divisor of 1000 must match a reading of 42.5.
            // EXPECT_DOUBLE_EQ allows the few last-place steps that another order of arithmetic
            // can cost.
            const double sysfs = std::stod(readFile("/sys/class/hwmon/" + row.Attribute));
            EXPECT_DOUBLE_EQ(reading.Value, sysfs / row.Divisor);
        }
    }
}

// An empty Manufacturer or Model is itself an expectation: the sensor must leave that field empty,
// not fill in a guess.
struct TExpectedIdentity {
    std::string Sensor;
    std::string Manufacturer;
    std::string Model;
    std::string UniqueId;
};

// In these rows the PCI devices carry a manufacturer and model, while the platform and I2C ones
// carry none. The unique id is the device's sysfs path, then the chip's name and the feature:
// "Core 0" ends in coretemp:temp2, so neither the label nor the hwmonN number is part of it.
TEST_F(HwmonMachine, IdentityNamesTheDeviceBehindTheChip)
{
    // The rows below fit one machine; on the others the test counts as skipped, not as passed.
    if (machine() != "desktop-superio")
        GTEST_SKIP() << "identities are listed for desktop-superio";
    const std::vector<TExpectedIdentity> rows = {
        { "amdgpu-pci-0100 PPT", "Advanced Micro Devices, Inc. [AMD/ATI]",
            "Navi 23 [Radeon RX 6600/6600 XT/6600M]",
            "/sys/devices/pci0000:00/0000:00:01.1/0000:01:00.0/amdgpu:power1" },
        { "nvme-pci-3d00 Composite", "Samsung Electronics Co Ltd",
            "NVMe SSD Controller PM9A1/PM9A3/980PRO",
            "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme:temp1" },
        { "coretemp-isa-0000 Core 0", "", "", "/sys/devices/platform/coretemp.0/coretemp:temp2" },
        { "jc42-i2c-0-18 temp1", "", "",
            "/sys/devices/pci0000:00/0000:00:1f.4/i2c-0/0-0018/jc42:temp1" },
        { "nct6798-isa-0290 intrusion0", "", "",
            "/sys/devices/platform/nct6775.656/nct6798:intrusion0" },
    };
    const TSensorArray sensors = TSensorManager::Current().GetSensors();
    for (const TExpectedIdentity& row : rows) {
        SCOPED_TRACE(row.Sensor);
        const auto sensor = find(sensors, row.Sensor);
        ASSERT_TRUE(sensor);
        EXPECT_EQ(sensor->Identity().Manufacturer, row.Manufacturer);
        EXPECT_EQ(sensor->Identity().Model, row.Model);
        EXPECT_EQ(sensor->Identity().UniqueId, row.UniqueId);
    }
}

} // namespace
