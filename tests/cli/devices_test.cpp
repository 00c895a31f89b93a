// The devices show heads its sensors by, and the shell patterns that pick them: each pattern
// matched as fnmatch() matches it in a UTF-8 locale.
#include "devices.h"
#include "selection.h"

#include <gtest/gtest.h>

#include <clocale>
#ifndef _WIN32
#include <fnmatch.h>
#endif

using namespace sensorscope::cli;

namespace {

struct PatternCase {
    std::string Pattern;
    std::string Text;
    bool Matches;
};

class Pattern : public ::testing::TestWithParam<PatternCase> { };

TEST_P(Pattern, MatchesAsTheShellDoes)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(ShellMatch(c.Pattern, c.Text), c.Matches) << c.Pattern << " / " << c.Text;
#ifndef _WIN32
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(::fnmatch(c.Pattern.c_str(), c.Text.c_str(), 0) == 0, c.Matches)
            << "fnmatch disagrees on " << c.Pattern << " / " << c.Text;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, Pattern,
    ::testing::Values(PatternCase { "coretemp-*", "coretemp-isa-0000", true },
        PatternCase { "coretemp-*", "coretemp", false },
        PatternCase { "*fan*", "nct6798-isa-0290 fan1", true },
        PatternCase { "*fan*", "nct6798-isa-0290 in1", false },
        PatternCase { "nvme-*", "nvme-pci-3d00 Composite", true }, PatternCase { "*", "", true },
        PatternCase { "?", "", false }, PatternCase { "Core ?", "Core 3", true },
        PatternCase { "Core ?", "Core 10", false }, PatternCase { "Core [02]", "Core 2", true },
        PatternCase { "Core [02]", "Core 1", false }, PatternCase { "Core [!02]", "Core 1", true },
        PatternCase { "in[0-3]", "in3", true }, PatternCase { "in[0-3]", "in4", false },
        PatternCase { "[]x]", "]", true }, PatternCase { "[", "[", true },
        PatternCase { "a[b", "a[b", true }, PatternCase { "\\*", "*", true },
        PatternCase { "\\*", "x", false }, PatternCase { "*a*b*c", "xaybzbc", true },
        PatternCase { "*a*b*c", "xaybzb", false }, PatternCase { "?C", "\u00B0C", true },
        PatternCase { "[\u00B5]T", "\u00B5T", true }, PatternCase { "exact", "exact", true },
        PatternCase { "exact", "exactly", false }));

struct GroupCase {
    std::string Name;
    std::vector<TSensorKey> Keys;
    // Each device: its heading, its adapter, then its members' labels.
    std::vector<std::vector<std::string>> Devices;
};

class Grouping : public ::testing::TestWithParam<GroupCase> { };

TEST_P(Grouping, HeadsEachDeviceOnceWithItsSensorsLabels)
{
    const std::vector<TDeviceGroup> groups = GroupDevices(GetParam().Keys);
    std::vector<std::vector<std::string>> got;
    std::size_t members = 0;
    for (const TDeviceGroup& group : groups) {
        std::vector<std::string> device { group.Heading, group.Adapter };
        device.insert(device.end(), group.Labels.begin(), group.Labels.end());
        got.push_back(device);
        members += group.Members.size();
        EXPECT_EQ(group.Members.size(), group.Labels.size());
    }
    EXPECT_EQ(got, GetParam().Devices);
    EXPECT_EQ(members, GetParam().Keys.size()) << "every sensor in one device";
}

INSTANTIATE_TEST_SUITE_P(Cases, Grouping,
    ::testing::Values(
        GroupCase { "hwmon_chips_by_their_path",
            { { "coretemp-isa-0000 Package id 0", "/sys/devices/platform/coretemp.0/coretemp:temp1",
                  "Temperature" },
                { "nvme-pci-3d00 Composite", "/sys/devices/pci/0000:3d:00.0/nvme:temp1",
                    "Temperature" },
                { "coretemp-isa-0000 Core 0", "/sys/devices/platform/coretemp.0/coretemp:temp2",
                    "Temperature" },
                { "jc42-i2c-0-18 temp1", "/sys/devices/i2c-0/0-0018/jc42:temp1", "" } },
            { { "coretemp-isa-0000", "ISA adapter", "Package id 0", "Core 0" },
                { "nvme-pci-3d00", "PCI adapter", "Composite" },
                { "jc42-i2c-0-18", "I2C adapter i2c-0", "temp1" } } },
        GroupCase { "two_features_of_one_name",
            { { "chip-isa-0000 temp1", "/sys/devices/platform/chip.0/chip:temp1", "" },
                { "chip-isa-0000 temp1", "/sys/devices/platform/chip.0/chip:temp1#2", "" } },
            { { "chip-isa-0000", "ISA adapter", "temp1", "temp1" } } },
        GroupCase { "nodes_by_what_their_names_share",
            { { "magn_3d magn", "/sys/devices/x/iio:device3#magn", "Compass3D" },
                { "magn_3d heading", "/sys/devices/x/iio:device3#heading", "Compass1D" },
                { "hinge hinge", "/sys/devices/y/iio:device7#angl0", "" } },
            { { "magn_3d", "", "magn", "heading" }, { "hinge hinge", "", "angl0" } } },
        GroupCase { "a_node_named_as_its_device",
            { { "Lid Switch", "/sys/devices/PNP0C0D:00/input/input0#sw", "BooleanSwitch" },
                { "BAT0 voltage", "/sys/devices/ACPI/power_supply/BAT0#voltage", "Voltage" } },
            { { "Lid Switch", "", "BooleanSwitch" }, { "BAT0", "", "voltage" } } },
        GroupCase { "names_that_share_nothing",
            { { "front", "/sys/devices/z/iio:device1#a", "" },
                { "back", "/sys/devices/z/iio:device1#b", "" } },
            { { "iio:device1", "", "front", "back" } } },
        GroupCase { "services_each_their_own",
            { { "gpsd /dev/ttyUSB0", "gpsd:/dev/ttyUSB0", "GPS" },
                { "GeoClue", "geoclue2", "Lookup" }, { "GeoClue", "geoclue2", "" } },
            { { "gpsd /dev/ttyUSB0", "", "GPS" }, { "GeoClue", "", "Lookup" },
                { "GeoClue", "", "value" } } }),
    [](const auto& test) { return test.param.Name; });

struct AdapterCase {
    std::string Chip;
    std::string Adapter;
};

class Adapter : public ::testing::TestWithParam<AdapterCase> { };

TEST_P(Adapter, IsNamedByTheBusOfTheChipName)
{
    EXPECT_EQ(AdapterOf(GetParam().Chip), GetParam().Adapter);
}

INSTANTIATE_TEST_SUITE_P(Cases, Adapter,
    ::testing::Values(AdapterCase { "nct6798-isa-0290", "ISA adapter" },
        AdapterCase { "amdgpu-pci-0100", "PCI adapter" },
        AdapterCase { "acpitz-acpi-0", "ACPI interface" },
        AdapterCase { "thinkpad-isa-0000", "ISA adapter" },
        AdapterCase { "iwlwifi_1-virtual-0", "Virtual device" },
        AdapterCase { "jc42-i2c-0-18", "I2C adapter i2c-0" },
        AdapterCase { "hidpp-hid-3-1", "HID adapter" },
        AdapterCase { "drivetemp-scsi-0-0", "SCSI adapter" },
        AdapterCase { "evil\x1b[2Jchip-isa-0000", "ISA adapter" }, AdapterCase { "hdc100x", "" },
        AdapterCase { "isa-0000", "" }));

} // namespace
