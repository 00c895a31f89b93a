// The devices show heads its sensors by, and the shell patterns that pick them: each pattern
// matched as fnmatch() matches it in a UTF-8 locale. That the headings and adapters are the
// ones `sensors` prints is shown against `sensors` itself (sensors_layout.py).
#include "devices.h"
#include "selection.h"

#include <gtest/gtest.h>

#include <clocale>
#ifndef _WIN32
#include <fnmatch.h>
#endif

using namespace sensorscope;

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

using System::Sensors::TDeviceRecord;

const TDeviceRecord CoreTemp { "coretemp-isa-0000", "coretemp-isa-0000", "ISA adapter", "isa" };
const TDeviceRecord Jc42 { "jc42-i2c-0-18", "jc42@pci0000:00/0000:00:1f.4/i2c/0018",
    "SMBus I801 adapter at efa0", "i2c" };
// Two chips of one name are two devices, told apart by their records.
const TDeviceRecord Dummy { "dummy-virtual-0", "dummy-virtual-0", "Virtual device", "virtual" };
const TDeviceRecord Dummy2 { "dummy-virtual-0", "dummy-virtual-0#2", "Virtual device", "virtual" };
const TDeviceRecord Supply { "BAT0", "BAT0", "", "acpi" };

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
        GroupCase { "by_record_in_order_of_first_sensor",
            { { "coretemp-isa-0000 Package id 0", "a", "", &CoreTemp, "Package id 0" },
                { "jc42-i2c-0-18 temp1", "b", "", &Jc42, "temp1" },
                { "coretemp-isa-0000 Core 0", "c", "", &CoreTemp, "Core 0" } },
            { { "coretemp-isa-0000", "ISA adapter", "Package id 0", "Core 0" },
                { "jc42-i2c-0-18", "SMBus I801 adapter at efa0", "temp1" } } },
        GroupCase { "two_chips_of_one_name",
            { { "dummy-virtual-0 temp1", "a", "", &Dummy, "temp1" },
                { "dummy-virtual-0 temp1", "b", "", &Dummy2, "temp1" } },
            { { "dummy-virtual-0", "Virtual device", "temp1" },
                { "dummy-virtual-0", "Virtual device", "temp1" } } },
        GroupCase { "labels_as_the_source_gives_them",
            { { "BAT0", "a", "", &Supply, "supply" },
                { "BAT0 voltage", "b", "", &Supply, "voltage" } },
            { { "BAT0", "", "supply", "voltage" } } },
        GroupCase { "a_sensor_without_record_or_label_is_its_own_device_labelled_by_its_type",
            { { "GeoClue", "geoclue2", "Lookup", nullptr, "" },
                { "GeoClue", "geoclue2", "", nullptr, "" } },
            { { "GeoClue", "", "Lookup" }, { "GeoClue", "", "value" } } }),
    [](const auto& test) { return test.param.Name; });

} // namespace
