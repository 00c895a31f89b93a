// Every fault below the sysfs reader against every udev-based source: each file a source reads
// of one device fails in each way a file can, between two healthy neighbours. Each row ends as
// the device's sensor listed (its value unavailable where the value is what failed; a fallback
// where a label did) or the device skipped; the neighbours are listed as they were without it.
#include "tests/udev/testbed.h"

#include "platform/sensors/linux/powercap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <linux/input.h>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::TAttributes;
using sensorscope::testing::Testbed;
using Fault = Linux::Testing::TSysfsFault;
using K = Linux::Testing::TSysfsFaultKind;

namespace {

enum class TFault : std::uint8_t {
    Eacces,
    Eio,
    Enodata,
    Ebusy,
    Einval,
    Enodev,
    Enoent,
    ShortRead,
    Huge, // a 1 MiB value in the file itself
    NonUtf8,
    SymlinkLoop, // the file is a symbolic link to itself
};

struct TFaultRow {
    TFault Fault;
    const char* Name;
    int Errno; // 0 for the faults that are no errno
    TReadStatus Status; // of a value whose read meets the fault
};

constexpr std::array<TFaultRow, 11> faults { {
    { TFault::Eacces, "EACCES", EACCES, TReadStatus::PermissionDenied },
    { TFault::Eio, "EIO", EIO, TReadStatus::Unavailable },
    { TFault::Enodata, "ENODATA", ENODATA, TReadStatus::NoData },
    { TFault::Ebusy, "EBUSY", EBUSY, TReadStatus::Unavailable },
    { TFault::Einval, "EINVAL", EINVAL, TReadStatus::Unavailable },
    { TFault::Enodev, "ENODEV", ENODEV, TReadStatus::DeviceGone },
    { TFault::Enoent, "ENOENT", ENOENT, TReadStatus::DeviceGone },
    { TFault::ShortRead, "short_read", 0, TReadStatus::Ok },
    { TFault::Huge, "1MiB", 0, TReadStatus::Unavailable },
    { TFault::NonUtf8, "non_UTF8", 0, TReadStatus::Unavailable },
    { TFault::SymlinkLoop, "symlink_loop", 0, TReadStatus::Unavailable },
} };

// What a file is to its source, which decides how its failure ends.
enum class TRole : std::uint8_t {
    Directory, // the device's own directory: unlistable, the device is skipped
    Gate, // decides whether the device gives sensors at all (power supply type, descriptor)
    Label, // names the sensor: a fallback takes its place
    Value, // read for the value only: the value is unavailable
    Node, // the event node, opened for the value only
    Capabilities, // input switch bitmap: udev's word that it is a switch keeps it listed
    Quiet, // not needed for what is listed or read here (a supply's type, a counter's range)
    Limit, // bounds the value: that limit is absent, with its reason; the value stays
};

struct TSourceLayout {
    const char* Name;
    const TUdevSourceUnit* Unit;
    std::string Subsystem;
    std::string Prefix; // sysnames are Prefix + 2, 5 (the one that fails) and 10
    TAttributes Attributes;
    TAttributes Properties;
    std::size_t PerDevice = 1; // the sensors of one device
};

struct TTarget {
    const char* Name;
    std::string Path; // below the failing device; "" for its directory, "@/" for its parent's
    TRole Role;
    // For a Label: the sensor's name, or manufacturer, when the label cannot be read, when it
    // is cut short, and when it holds bytes that are no UTF-8.
    std::string Fallback = {};
    std::string Short = {};
    std::string Mended = {};
    bool Manufacturer = false; // the label is the manufacturer, not the name
    std::string LimitError = {}; // for a Limit: its name among the reading's limit errors
    // For a Value: the device's sensor it belongs to, and which of its readings (properties,
    // then extras); every one where none is named.
    std::size_t Sensor = 0;
    std::optional<std::size_t> Reading = {};
    // The status of a text the parser refuses when it comes cut short or with bytes that are
    // no UTF-8 (a status word); none where the number's own rules apply.
    std::optional<TReadStatus> Mangled = {};
};

const std::string replacement = "\uFFFD\uFFFD\uFFFD";

const TSourceLayout iio { "iio", &IioSourceUnit, "iio", "iio:device",
    { { "name", "drv\n" }, { "in_temp_raw", "21000\n" }, { "in_temp_scale", "1.5\n" } }, {} };
const TSourceLayout input { "input", &InputSourceUnit, "input", "input",
    { { "name", "Tablet Mode Switch\n" }, { "capabilities/sw", "2\n" } },
    { { "ID_INPUT", "1" }, { "ID_INPUT_SWITCH", "1" } } };
// The supply's own sensor (extras Status, Capacity) and its voltage.
const TSourceLayout power { "power_supply", &PowerSupplySourceUnit, "power_supply", "BAT",
    { { "type", "Battery\n" }, { "voltage_now", "11800000\n" }, { "manufacturer", "ACME\n" },
        { "capacity", "74\n" }, { "status", "Discharging\n" } },
    {}, 2 };
const TSourceLayout powercap { "powercap", &PowercapSourceUnit, "powercap", "intel-rapl:",
    { { "name", "package-0\n" }, { "energy_uj", "1000\n" },
        { "max_energy_range_uj", "262143328850\n" }, { "constraint_0_name", "long_term\n" },
        { "constraint_0_power_limit_uw", "28000000\n" } },
    {} };
const TSourceLayout thermal { "thermal", &ThermalSourceUnit, "thermal", "thermal_zone",
    { { "type", "x86_pkg_temp\n" }, { "temp", "45000\n" }, { "trip_point_0_type", "passive\n" },
        { "trip_point_0_temp", "95000\n" } },
    {} };
const TSourceLayout hid { "hid", &HidSourceUnit, "hidraw", "hidraw",
    { { "report_descriptor", "058c0902a101c0" } }, { { "HID_NAME", "POS" } } };

struct TRow {
    const TSourceLayout* Source;
    TTarget Target;
    TFaultRow Fault;
};

void PrintTo(const TRow& row, std::ostream* os)
{
    *os << row.Source->Name << " " << row.Target.Name << " " << row.Fault.Name;
}

std::string rowName(const ::testing::TestParamInfo<TRow>& info)
{
    std::string name = std::string(info.param.Source->Name) + "_" + info.param.Target.Name + "_"
        + info.param.Fault.Name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

bool applies(TRole role, TFault fault)
{
    // A directory and a device node are opened, not read: only failures of the open apply.
    const bool opened = role == TRole::Directory || role == TRole::Node;
    return !opened
        || !(fault == TFault::ShortRead || fault == TFault::Huge || fault == TFault::NonUtf8);
}

std::vector<TRow> rows()
{
    const std::vector<std::pair<const TSourceLayout*, std::vector<TTarget>>> targets {
        { &iio,
            { { "directory", "", TRole::Directory },
                { "name", "name", TRole::Label, "iio:device5 temp", "dr temp",
                    "drv" + replacement + " temp" },
                { "raw", "in_temp_raw", TRole::Value },
                { "scale", "in_temp_scale", TRole::Value } } },
        { &input,
            { { "directory", "", TRole::Directory },
                { "name", "name", TRole::Label, "input5", "Tablet Mo",
                    "Tablet Mode Switch" + replacement },
                { "capabilities", "capabilities/sw", TRole::Capabilities },
                { "event_node", "/dev/input/event5", TRole::Node } } },
        { &power,
            { { "directory", "", TRole::Directory }, { "type", "type", TRole::Quiet },
                { "voltage", "voltage_now", TRole::Value, {}, {}, {}, false, {}, 1 },
                { "capacity", "capacity", TRole::Value, {}, {}, {}, false, {}, 0, 1 },
                { "status", "status", TRole::Value, {}, {}, {}, false, {}, 0, 0,
                    TReadStatus::Invalid },
                { "manufacturer", "manufacturer", TRole::Label, "", "AC", "ACME" + replacement,
                    true } } },
        { &powercap,
            { { "directory", "", TRole::Directory },
                { "name", "name", TRole::Label, "intel-rapl:5", "packa",
                    "package-0" + replacement },
                { "energy", "energy_uj", TRole::Value },
                { "range", "max_energy_range_uj", TRole::Quiet },
                { "constraint", "constraint_0_power_limit_uw", TRole::Limit, {}, {}, {}, false,
                    "long_term" } } },
        { &hid, { { "descriptor", "@/report_descriptor", TRole::Gate } } },
        { &thermal,
            { { "directory", "", TRole::Directory },
                { "type", "type", TRole::Label, "thermal_zone5", "x86_pk",
                    "x86_pkg_temp" + replacement },
                { "temp", "temp", TRole::Value },
                { "trip_temp", "trip_point_0_temp", TRole::Limit, {}, {}, {}, false,
                    "passive" } } },
    };
    std::vector<TRow> out;
    for (const auto& [source, list] : targets) {
        for (const TTarget& target : list) {
            for (const TFaultRow& fault : faults) {
                if (applies(target.Role, fault.Fault))
                    out.push_back({ source, target, fault });
            }
        }
    }
    return out;
}

constexpr std::size_t WordBits = sizeof(unsigned long) * CHAR_BIT;

// The event nodes' answer to EVIOCGSW: the tablet-mode switch is on.
gboolean switchState(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (_IOC_TYPE(request) != 'E' || _IOC_NR(request) != _IOC_NR(EVIOCGSW(0)))
        return FALSE;
    std::array<unsigned long, (SW_MAX + WordBits) / WordBits> state {};
    state[0] = 1UL << SW_TABLET_MODE;
    const std::size_t size = std::min<std::size_t>(_IOC_SIZE(request), sizeof state);
    GError* error = nullptr;
    UMockdevIoctlData* buffer
        = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (buffer == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    umockdev_ioctl_data_update(
        buffer, 0, reinterpret_cast<guint8*>(state.data()), static_cast<gint>(size));
    umockdev_ioctl_client_complete(client, static_cast<glong>(size), 0);
    return TRUE;
}

struct TDevicePaths {
    std::string Device;
    std::string Parent;
};

// Adds a device of the layout; an input device gets an event node that answers EVIOCGSW.
TDevicePaths addDevice(Testbed& bed, const TSourceLayout& layout, int number,
    std::vector<UMockdevIoctlBase*>& handlers)
{
    const std::string sysName = layout.Prefix + std::to_string(number);
    if (layout.Subsystem == "hidraw") {
        const std::string parent = bed.Add("hid", "hid-" + sysName, {}, layout.Properties);
        for (const auto& [name, hex] : layout.Attributes)
            bed.SetHexAttribute(parent, name, hex);
        return { bed.Add("hidraw", sysName, {}, {}, parent), parent };
    }
    const std::string path
        = bed.Add(layout.Subsystem, sysName, layout.Attributes, layout.Properties);
    if (layout.Subsystem == "input") {
        const std::string event = "event" + std::to_string(number);
        bed.AddFromString("P: " + path.substr(4) + "/" + event + "\nN: input/" + event
            + "\nE: SUBSYSTEM=input\nE: DEVNAME=/dev/input/" + event
            + "\nA: dev=13:" + std::to_string(64 + number) + "\\n\n");
        UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
        g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&switchState), nullptr);
        bed.AttachIoctl("/dev/input/" + event, handler);
        handlers.push_back(handler);
    }
    return { path, {} };
}

// Everything a listing and a reading show of a sensor.
struct TSnapshot {
    TSensorCategory Category;
    std::uint8_t Type;
    TSensorIdentity Identity;
    std::vector<std::pair<std::uint8_t, std::string>> Properties;
    std::vector<std::string> Extras;
    std::vector<TReading> Readings; // the properties', then the extras'
};

TSnapshot snapshot(const TCustomSensor& sensor)
{
    TSnapshot s { sensor.Category(), sensor.SensorTypeOrdinal(), sensor.Identity(), {}, {}, {} };
    // A power from an energy counter reads after an interval.
    if (sensor.PrimeRates())
        std::this_thread::sleep_for(MinEnergyInterval);
    for (const TSensorProperty& p : sensor.AvailableProperties()) {
        s.Properties.emplace_back(p.Ordinal, std::string(UnitSymbol(p.Unit)));
        s.Readings.push_back(sensor.Read(p.Ordinal));
    }
    const auto extras = sensor.ExtraReadings();
    for (std::size_t i = 0; i < extras.size(); ++i) {
        s.Extras.push_back(extras[i].Name);
        s.Readings.push_back(sensor.ReadExtra(i));
    }
    return s;
}

void expectSame(const TSnapshot& got, const TSnapshot& want, bool compareReadings = true)
{
    EXPECT_EQ(got.Category, want.Category);
    EXPECT_EQ(got.Type, want.Type);
    EXPECT_EQ(got.Identity.Name, want.Identity.Name);
    EXPECT_EQ(got.Identity.Manufacturer, want.Identity.Manufacturer);
    EXPECT_EQ(got.Identity.Model, want.Identity.Model);
    EXPECT_EQ(got.Identity.SerialNo, want.Identity.SerialNo);
    EXPECT_EQ(got.Identity.UniqueId, want.Identity.UniqueId);
    EXPECT_EQ(got.Properties, want.Properties);
    EXPECT_EQ(got.Extras, want.Extras);
    if (!compareReadings)
        return;
    ASSERT_EQ(got.Readings.size(), want.Readings.size());
    for (std::size_t i = 0; i < got.Readings.size(); ++i) {
        EXPECT_EQ(got.Readings[i].Status, want.Readings[i].Status) << "property " << i;
        if (want.Readings[i].Status == TReadStatus::Ok) {
            EXPECT_EQ(got.Readings[i].Value, want.Readings[i].Value) << "property " << i;
            EXPECT_EQ(got.Readings[i].Text, want.Readings[i].Text) << "property " << i;
        }
    }
}

std::vector<TSnapshot> snapshots(const TSensorArray& sensors)
{
    std::vector<TSnapshot> out;
    for (const auto& s : sensors)
        out.push_back(snapshot(*s));
    return out;
}

// The file in the testbed's own tree, where the preload library does not redirect.
std::filesystem::path inTestbed(const std::string& path)
{
    const char* root = std::getenv("UMOCKDEV_DIR");
    return std::filesystem::path(root != nullptr ? root : "") / path.substr(1);
}

void makeHuge(const std::string& path)
{
    const std::filesystem::path file = inTestbed(path);
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (content.empty())
        content = "1";
    std::string huge;
    while (huge.size() < 1024 * 1024)
        huge += content;
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << huge;
}

void makeLoop(const std::string& path)
{
    // umockdev emulates device nodes, so a link in its /dev is not what the kernel's would be:
    // the open fails as the kernel's does on a loop.
    if (path.starts_with("/dev/")) {
        Linux::Testing::InjectSysfsFault(path, Fault { K::Errno, ELOOP });
        return;
    }
    const std::filesystem::path file = inTestbed(path);
    std::filesystem::remove_all(file);
    std::filesystem::create_symlink(file.filename(), file);
}

void inject(const std::string& path, const TFaultRow& fault)
{
    switch (fault.Fault) {
    case TFault::ShortRead:
        Linux::Testing::InjectSysfsFault(path, Fault { K::ShortRead, 0 });
        return;
    case TFault::NonUtf8:
        Linux::Testing::InjectSysfsFault(path, Fault { K::NonUtf8, 0 });
        return;
    case TFault::Huge:
        makeHuge(path);
        return;
    case TFault::SymlinkLoop:
        makeLoop(path);
        return;
    default:
        Linux::Testing::InjectSysfsFault(path, Fault { K::Errno, fault.Errno });
        return;
    }
}

using TGroup = std::vector<TSnapshot>; // the sensors of one device

// How the row ends: the failing device's sensors as they must be listed, or none for skipped.
std::optional<TGroup> expectedOutcome(const TRow& row, TGroup healthy, bool& exactValue)
{
    exactValue = true;
    const TFault fault = row.Fault.Fault;
    const TTarget& target = row.Target;
    const bool unreadable
        = row.Fault.Errno != 0 || fault == TFault::Huge || fault == TFault::SymlinkLoop;
    const bool mangled = fault == TFault::ShortRead || fault == TFault::NonUtf8;
    const auto clearAll = [&healthy] {
        for (TSnapshot& s : healthy) {
            for (TReading& r : s.Readings)
                r = TReading {};
        }
    };
    switch (target.Role) {
    case TRole::Directory:
        // The input source reads its directory only for the event node, without which the
        // switch is listed, its state unknown; a directory that loops is no device at all.
        if (row.Source == &input && fault != TFault::SymlinkLoop) {
            clearAll();
            return healthy;
        }
        return std::nullopt;
    case TRole::Gate:
        // A cut-short descriptor still declares the page that came before the cut.
        if (row.Source == &hid && !unreadable)
            return healthy;
        return std::nullopt;
    case TRole::Label: {
        for (TSnapshot& s : healthy) {
            std::string& field = target.Manufacturer ? s.Identity.Manufacturer : s.Identity.Name;
            field = unreadable               ? target.Fallback
                : fault == TFault::ShortRead ? target.Short
                                             : target.Mended;
        }
        return healthy;
    }
    case TRole::Value:
    case TRole::Node: {
        // A short read gives the digits that came, which cannot be told from a smaller number.
        exactValue = fault != TFault::ShortRead;
        const TReadStatus status = mangled && target.Mangled ? *target.Mangled : row.Fault.Status;
        std::vector<TReading>& readings = healthy[target.Sensor].Readings;
        for (std::size_t i = 0; i < readings.size(); ++i) {
            if (!target.Reading || *target.Reading == i)
                readings[i].Status = status;
        }
        return healthy;
    }
    case TRole::Limit:
        return healthy;
    case TRole::Capabilities:
        // The first word comes whole however short the read: "2" of "2\n".
        if (fault == TFault::ShortRead)
            return healthy;
        clearAll();
        return healthy;
    case TRole::Quiet:
        return healthy;
    }
    return std::nullopt;
}

class FaultMatrix : public ::testing::TestWithParam<TRow> {
protected:
    void TearDown() override
    {
        for (UMockdevIoctlBase* handler : handlers)
            g_object_unref(handler);
    }
    std::vector<UMockdevIoctlBase*> handlers;
};

TEST_P(FaultMatrix, EndsListedOrSkippedAndLosesNoNeighbour)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const TRow& row = GetParam();
    Testbed bed;
    addDevice(bed, *row.Source, 2, handlers);
    const TDevicePaths failing = addDevice(bed, *row.Source, 5, handlers);
    addDevice(bed, *row.Source, 10, handlers);

    const std::size_t per = row.Source->PerDevice;
    const std::vector<TSnapshot> healthy
        = snapshots(sensorscope::testing::OpenSource(*row.Source->Unit));
    ASSERT_EQ(healthy.size(), 3 * per) << "every device of the layout gives its sensors";
    for (const TSnapshot& s : healthy) {
        for (const TReading& r : s.Readings)
            ASSERT_TRUE(r.Status == TReadStatus::Ok || row.Source == &hid) << s.Identity.Name;
    }

    std::string path = failing.Device;
    if (row.Target.Path.starts_with("@/"))
        path = failing.Parent + row.Target.Path.substr(1);
    else if (row.Target.Path.starts_with("/"))
        path = row.Target.Path;
    else if (!row.Target.Path.empty())
        path += "/" + row.Target.Path;
    inject(path, row.Fault);

    const std::vector<TSnapshot> got
        = snapshots(sensorscope::testing::OpenSource(*row.Source->Unit));
    const auto group = [per](const std::vector<TSnapshot>& all, std::size_t first) {
        return TGroup(all.begin() + static_cast<std::ptrdiff_t>(first),
            all.begin() + static_cast<std::ptrdiff_t>(first + per));
    };
    bool exactValue = true;
    const std::optional<TGroup> outcome = expectedOutcome(row, group(healthy, per), exactValue);
    ASSERT_EQ(got.size(), outcome ? 3 * per : 2 * per);
    for (std::size_t i = 0; i < per; ++i) {
        SCOPED_TRACE("the neighbours");
        expectSame(got[i], healthy[i]);
        expectSame(got[got.size() - per + i], healthy[healthy.size() - per + i]);
    }
    if (!outcome)
        return;
    SCOPED_TRACE("the device that fails");
    for (std::size_t i = 0; i < per; ++i) {
        const TSnapshot& failed = got[per + i];
        const TSnapshot& want = (*outcome)[i];
        expectSame(failed, want, exactValue);
        if (!exactValue) {
            ASSERT_EQ(failed.Readings.size(), want.Readings.size());
            for (std::size_t r = 0; r < failed.Readings.size(); ++r)
                EXPECT_EQ(failed.Readings[r].Status, want.Readings[r].Status);
        }
    }
    if (row.Target.Role == TRole::Limit && row.Fault.Fault != TFault::ShortRead) {
        const TSnapshot& failed = got[per + row.Target.Sensor];
        ASSERT_FALSE(failed.Readings.empty());
        const TReading& reading = failed.Readings[row.Target.Reading.value_or(0)];
        EXPECT_EQ(reading.FindLimit(row.Target.LimitError), nullptr);
        EXPECT_TRUE(std::any_of(reading.LimitErrors.begin(), reading.LimitErrors.end(),
            [&row](const TLimitError& e) {
                return e.Name == row.Target.LimitError && !e.Reason.empty();
            }))
            << "no reason for " << row.Target.LimitError;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFaultEverySource, FaultMatrix, ::testing::ValuesIn(rows()), rowName);

} // namespace
