// Broken devices between healthy neighbours: each ends listed (its value unavailable, denied or
// absent) or skipped, and the neighbours are listed whatever happens.
#include "testbed.h"

#include <cerrno>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::OpenSource;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;
using Fault = Linux::Testing::TSysfsFault;
using K = Linux::Testing::TSysfsFaultKind;

namespace {

struct BadCase {
    const char* Case;
    const TUdevSourceUnit* Unit;
    TAttributes Attributes; // of the broken device; for hidraw, of its hid parent (hexadecimal)
    // Faults at paths relative to the broken device ("" for its directory); "@/" stands for its
    // parent's directory.
    std::vector<std::pair<std::string, Fault>> Faults;
    bool Listed;
    TReadStatus Status = TReadStatus::Ok;
    std::string Name = {};
    bool EventNode = false; // the broken input device has an event node, /dev/input/event5
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.Case;
}

struct Layout {
    std::string Subsystem;
    std::string Prefix; // sysnames are Prefix + 2, 5 (the broken one) and 10
    TAttributes Good;
    TAttributes GoodProperties;
    std::size_t PerDevice = 1; // sensors of a good device
};

const Layout& layoutOf(const TUdevSourceUnit* unit)
{
    static const Layout iio { "iio", "iio:device",
        { { "name", "good\n" }, { "in_temp_input", "20000\n" } }, {} };
    static const Layout input { "input", "input",
        { { "name", "Lid Switch\n" }, { "capabilities/sw", "1\n" } },
        { { "ID_INPUT_SWITCH", "1" } } };
    // The supply's own sensor and its voltage.
    static const Layout power { "power_supply", "BAT",
        { { "type", "Battery\n" }, { "voltage_now", "1\n" } }, {}, 2 };
    static const Layout hid { "hidraw", "hidraw", { { "report_descriptor", "058c0902a101c0" } },
        {} };
    if (unit == &IioSourceUnit)
        return iio;
    if (unit == &InputSourceUnit)
        return input;
    if (unit == &PowerSupplySourceUnit)
        return power;
    return hid;
}

// Adds a device of the layout's subsystem and returns its path and its parent's.
std::pair<std::string, std::string> addDevice(
    Testbed& bed, const Layout& layout, const std::string& sysName, const TAttributes& attributes)
{
    if (layout.Subsystem != "hidraw")
        return { bed.Add(layout.Subsystem, sysName, attributes, layout.GoodProperties), {} };
    const std::string parent = bed.Add("hid", "hid-" + sysName, {}, { { "HID_NAME", "POS" } });
    for (const auto& [name, hex] : attributes)
        bed.SetHexAttribute(parent, name, hex);
    return { bed.Add("hidraw", sysName, {}, {}, parent), parent };
}

class BadInput : public ::testing::TestWithParam<BadCase> { };

TEST_P(BadInput, EndsListedOrSkippedAndLosesNoNeighbour)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const BadCase& c = GetParam();
    const Layout& layout = layoutOf(c.Unit);
    Testbed bed;
    const std::string before = addDevice(bed, layout, layout.Prefix + "2", layout.Good).first;
    const auto [broken, parent] = addDevice(bed, layout, layout.Prefix + "5", c.Attributes);
    if (c.EventNode)
        bed.AddFromString("P: " + broken.substr(4)
            + "/event5\nN: input/event5\nE: SUBSYSTEM=input\n"
              "E: DEVNAME=/dev/input/event5\nA: dev=13:69\\n\n");
    const std::string after = addDevice(bed, layout, layout.Prefix + "10", layout.Good).first;
    for (const auto& [where, fault] : c.Faults) {
        std::string path = broken;
        if (where.starts_with("@/"))
            path = parent + where.substr(1);
        else if (where.starts_with("/"))
            path = where;
        else if (!where.empty())
            path.append("/").append(where);
        Linux::Testing::InjectSysfsFault(path, fault);
    }

    const TSensorArray sensors = OpenSource(*c.Unit);
    const auto of = [&sensors](const std::string& device) {
        std::vector<const TCustomSensor*> found;
        for (const auto& sensor : sensors) {
            if (sensor->Identity().UniqueId.starts_with(device + "#"))
                found.push_back(sensor.get());
        }
        return found;
    };
    const auto brokenSensors = of(broken);
    ASSERT_EQ(sensors.size(), 2 * layout.PerDevice + brokenSensors.size());
    EXPECT_EQ(of(before).size(), layout.PerDevice);
    EXPECT_EQ(of(after).size(), layout.PerDevice);
    EXPECT_TRUE(sensors.front()->Identity().UniqueId.starts_with(before + "#"));
    EXPECT_TRUE(sensors.back()->Identity().UniqueId.starts_with(after + "#"));
    ASSERT_EQ(!brokenSensors.empty(), c.Listed);
    if (!c.Listed)
        return;
    // The one that measures: a supply's own sensor comes before it.
    const TCustomSensor& sensor = *brokenSensors.back();
    ASSERT_EQ(sensor.AvailableProperties().size(), 1U);
    EXPECT_EQ(sensor.Read(sensor.AvailableProperties()[0].Ordinal).Status, c.Status);
    if (!c.Name.empty()) {
        EXPECT_EQ(sensor.Identity().Name, c.Name);
    }
}

TAttributes temp()
{
    return { { "name", "drv\n" }, { "in_temp_input", "21000\n" } };
}
TAttributes tabletSwitch()
{
    return { { "name", "Tablet Mode Switch\n" }, { "capabilities/sw", "2\n" } };
}
TAttributes battery()
{
    return { { "type", "Battery\n" }, { "voltage_now", "11800000\n" } };
}

INSTANTIATE_TEST_SUITE_P(Iio, BadInput,
    ::testing::Values(BadCase { "vanished before enumeration read it", &IioSourceUnit, temp(),
                          { { "", { K::Errno, ENOENT } } }, false },
        BadCase { "ENODEV on the directory", &IioSourceUnit, temp(),
            { { "", { K::Errno, ENODEV } } }, false },
        BadCase { "unreadable directory", &IioSourceUnit, temp(), { { "", { K::Errno, EACCES } } },
            false },
        BadCase { "unreadable name", &IioSourceUnit, temp(), { { "name", { K::Errno, EACCES } } },
            true, TReadStatus::Ok, "iio:device5 temp" },
        BadCase { "EIO on name", &IioSourceUnit, temp(), { { "name", { K::Errno, EIO } } }, true,
            TReadStatus::Ok, "iio:device5 temp" },
        BadCase { "empty name", &IioSourceUnit, { { "name", "\n" }, { "in_temp_input", "1\n" } },
            {}, true, TReadStatus::Ok, "iio:device5 temp" },
        BadCase { "missing name", &IioSourceUnit, { { "in_temp_input", "1\n" } }, {}, true,
            TReadStatus::Ok, "iio:device5 temp" },
        BadCase { "oversized name", &IioSourceUnit, temp(), { { "name", { K::Huge, 0 } } }, true,
            TReadStatus::Ok, "iio:device5 temp" },
        BadCase { "name not UTF-8", &IioSourceUnit, temp(), { { "name", { K::NonUtf8, 0 } } }, true,
            TReadStatus::Ok, "drv\uFFFD\uFFFD\uFFFD temp" },
        BadCase { "value denied", &IioSourceUnit, temp(),
            { { "in_temp_input", { K::Errno, EACCES } } }, true, TReadStatus::PermissionDenied },
        BadCase { "value EIO", &IioSourceUnit, temp(), { { "in_temp_input", { K::Errno, EIO } } },
            true, TReadStatus::Unavailable },
        BadCase { "value ENODATA", &IioSourceUnit, temp(),
            { { "in_temp_input", { K::Errno, ENODATA } } }, true, TReadStatus::NoData },
        BadCase { "value EBUSY", &IioSourceUnit, temp(),
            { { "in_temp_input", { K::Errno, EBUSY } } }, true, TReadStatus::Unavailable },
        BadCase { "value EINVAL", &IioSourceUnit, temp(),
            { { "in_temp_input", { K::Errno, EINVAL } } }, true, TReadStatus::Unavailable },
        BadCase { "garbage value", &IioSourceUnit,
            { { "name", "drv\n" }, { "in_temp_input", "\x01\x02zap\n" } }, {}, true,
            TReadStatus::Unavailable },
        BadCase { "oversized value", &IioSourceUnit, temp(),
            { { "in_temp_input", { K::Huge, 0 } } }, true, TReadStatus::Unavailable },
        BadCase { "only a timestamp channel", &IioSourceUnit,
            { { "name", "buffered\n" }, { "scan_elements/in_timestamp_en", "0\n" },
                { "scan_elements/in_timestamp_index", "3\n" },
                { "scan_elements/in_timestamp_type", "le:s64/64>>0\n" } },
            {}, false }));

INSTANTIATE_TEST_SUITE_P(Input, BadInput,
    ::testing::Values(BadCase { "event node denied", &InputSourceUnit, tabletSwitch(),
                          { { "/dev/input/event5", { K::Errno, EACCES } } }, true,
                          TReadStatus::PermissionDenied, "Tablet Mode Switch", true },
        BadCase { "event node without the ioctl", &InputSourceUnit, tabletSwitch(), {}, true,
            TReadStatus::Unavailable, {}, true },
        BadCase { "no event node", &InputSourceUnit,
            { { "name", "Lid\n" }, { "capabilities/sw", "1\n" } }, {}, true,
            TReadStatus::Unavailable, "Lid" },
        BadCase { "capabilities denied", &InputSourceUnit, tabletSwitch(),
            { { "capabilities/sw", { K::Errno, EACCES } } }, true, TReadStatus::Unavailable },
        BadCase { "empty capabilities", &InputSourceUnit,
            { { "name", "x\n" }, { "capabilities/sw", "\n" } }, {}, true,
            TReadStatus::Unavailable },
        BadCase { "no switch in the capabilities", &InputSourceUnit,
            { { "name", "x\n" }, { "capabilities/sw", "0\n" } }, {}, false },
        BadCase { "name not UTF-8", &InputSourceUnit,
            { { "name", "Lid \xe9\n" }, { "capabilities/sw", "1\n" } }, {}, true,
            TReadStatus::Unavailable, "Lid \uFFFD" }));

INSTANTIATE_TEST_SUITE_P(PowerSupply, BadInput,
    ::testing::Values(BadCase { "type unreadable", &PowerSupplySourceUnit, battery(),
                          { { "type", { K::Errno, EIO } } }, true, TReadStatus::Ok },
        BadCase { "type garbage", &PowerSupplySourceUnit,
            { { "type", "B\xffttery\n" }, { "voltage_now", "1\n" } }, {}, true, TReadStatus::Ok },
        BadCase { "voltage denied", &PowerSupplySourceUnit, battery(),
            { { "voltage_now", { K::Errno, EACCES } } }, true, TReadStatus::PermissionDenied,
            "BAT5 voltage" },
        BadCase { "voltage ENODATA", &PowerSupplySourceUnit, battery(),
            { { "voltage_now", { K::Errno, ENODATA } } }, true, TReadStatus::NoData },
        BadCase { "voltage short read", &PowerSupplySourceUnit, battery(),
            { { "voltage_now", { K::ShortRead, 0 } } }, true, TReadStatus::Ok },
        BadCase { "directory vanished", &PowerSupplySourceUnit, battery(),
            { { "", { K::Errno, ENOENT } } }, false }));

INSTANTIATE_TEST_SUITE_P(Hid, BadInput,
    ::testing::Values(
        BadCase { "descriptor denied", &HidSourceUnit, { { "report_descriptor", "058c" } },
            { { "@/report_descriptor", { K::Errno, EACCES } } }, false },
        BadCase { "descriptor oversized", &HidSourceUnit, { { "report_descriptor", "058c" } },
            { { "@/report_descriptor", { K::Huge, 0 } } }, false },
        BadCase {
            "truncated descriptor", &HidSourceUnit, { { "report_descriptor", "06" } }, {}, false },
        BadCase { "garbage descriptor", &HidSourceUnit, { { "report_descriptor", "ffffffff13" } },
            {}, false }));

} // namespace
