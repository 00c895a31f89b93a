// One errno table for every Linux source that reads a value: each errno a read can end with,
// met by each source's value, gives the same status, and the reading's reason carries the
// errno's words. The udev sources meet the fault below the sysfs reader; hwmon, whose values
// libsensors reads itself, meets the same injected fault below libsensors' fopen.
#include "platform/sensors/linux/hwmon_source.h"
#include "tests/udev/testbed.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <linux/input.h>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::Testbed;
using K = Linux::Testing::TSysfsFaultKind;

// libsensors opens each value's file with fopen: a fault injected at the file's path fails the
// open with its errno, as the sysfs reader fails its own reads. Every other call goes on to the
// fopen that comes next (umockdev's, which redirects /sys into the testbed).
extern "C" FILE* fopen(const char* __restrict path, const char* __restrict mode)
{
    using TFopen = FILE* (*)(const char*, const char*);
    static const auto next = reinterpret_cast<TFopen>(::dlsym(RTLD_NEXT, "fopen"));
    if (path != nullptr) {
        const auto fault = Linux::Testing::SysfsFaultAt(path);
        if (fault && fault->Kind == K::Errno) {
            errno = fault->Errno;
            return nullptr;
        }
    }
    return next(path, mode);
}

namespace {

struct TErrnoRow {
    const char* Name;
    int Errno;
    TReadStatus Status;
};

constexpr std::array<TErrnoRow, 11> errnos { {
    { "ENOENT", ENOENT, TReadStatus::DeviceGone },
    { "ENODEV", ENODEV, TReadStatus::DeviceGone },
    { "ENXIO", ENXIO, TReadStatus::DeviceGone },
    { "EACCES", EACCES, TReadStatus::PermissionDenied },
    { "EPERM", EPERM, TReadStatus::PermissionDenied },
    { "ENODATA", ENODATA, TReadStatus::NoData },
    { "EIO", EIO, TReadStatus::Unavailable },
    { "EBUSY", EBUSY, TReadStatus::Unavailable },
    { "EAGAIN", EAGAIN, TReadStatus::Unavailable },
    { "ETIMEDOUT", ETIMEDOUT, TReadStatus::Unavailable },
    { "EINVAL", EINVAL, TReadStatus::Unavailable },
} };

// A source opened on the testbed, kept open while its sensors are read.
struct TOpened {
    virtual ~TOpened() = default;
    TSensorArray Sensors;
};

struct TUdevOpened final : TOpened {
    explicit TUdevOpened(const TUdevSourceUnit& unit)
        : Source(unit)
    {
        Source.Open(Sensors);
    }
    TUdevSensorSource Source;
};

struct THwmonOpened final : TOpened {
    THwmonOpened()
        : Source(std::string(::testing::TempDir()) + "errno_table_missing.conf")
    {
        Source.Open(Sensors);
    }
    ~THwmonOpened() override { Source.Close(); }
    THwmonOpened(const THwmonOpened&) = delete;
    THwmonOpened& operator=(const THwmonOpened&) = delete;
    THwmonSource Source;
};

constexpr std::size_t WordBits = sizeof(unsigned long) * CHAR_BIT;

// The event node's answers: the tablet-mode switch is on, each axis reads 1 g.
gboolean answerIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    std::array<unsigned long, (SW_MAX + WordBits) / WordBits> switches {};
    switches[0] = 1UL << SW_TABLET_MODE;
    input_absinfo axis {};
    axis.value = 256;
    axis.resolution = 256;
    const bool isSwitch = _IOC_NR(request) == _IOC_NR(EVIOCGSW(0));
    const bool isAxis = _IOC_NR(request) >= _IOC_NR(EVIOCGABS(ABS_X))
        && _IOC_NR(request) <= _IOC_NR(EVIOCGABS(ABS_Z));
    if (_IOC_TYPE(request) != 'E' || (!isSwitch && !isAxis))
        return FALSE;
    auto* bytes
        = isSwitch ? reinterpret_cast<guint8*>(switches.data()) : reinterpret_cast<guint8*>(&axis);
    const std::size_t size
        = std::min<std::size_t>(_IOC_SIZE(request), isSwitch ? sizeof switches : sizeof axis);
    GError* error = nullptr;
    UMockdevIoctlData* buffer
        = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, size, &error);
    if (buffer == nullptr) {
        g_clear_error(&error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return TRUE;
    }
    umockdev_ioctl_data_update(buffer, 0, bytes, static_cast<gint>(size));
    umockdev_ioctl_client_complete(client, isSwitch ? static_cast<glong>(size) : 0, 0);
    return TRUE;
}

// An input device with the event node event5, which answers through `handler`; returns the
// node.
std::string addInput(Testbed& bed, const sensorscope::testing::TAttributes& attributes,
    const sensorscope::testing::TAttributes& properties, UMockdevIoctlBase* handler)
{
    const std::string path = bed.Add("input", "input5", attributes, properties);
    bed.AddFromString("P: " + path.substr(4)
        + "/event5\nN: input/event5\nE: SUBSYSTEM=input\nE: DEVNAME=/dev/input/event5\n"
          "A: dev=13:69\\n\n");
    bed.AttachIoctl("/dev/input/event5", handler);
    return "/dev/input/event5";
}

// One source as the table drives it: the device it lists one measuring sensor of, the file whose
// access fails, and the source opened.
struct TSourceCase {
    const char* Name;
    std::string (*Add)(Testbed& bed, UMockdevIoctlBase* handler); // returns the failing file
    std::unique_ptr<TOpened> (*Open)();
};

template <const TUdevSourceUnit& Unit> std::unique_ptr<TOpened> openUdev()
{
    return std::make_unique<TUdevOpened>(Unit);
}

const std::array<TSourceCase, 6> sources { {
    { "iio",
        [](Testbed& bed, UMockdevIoctlBase*) {
            return bed.Add("iio", "iio:device5",
                       { { "name", "drv\n" }, { "in_temp_raw", "21000\n" },
                           { "in_temp_scale", "1.5\n" } })
                + "/in_temp_raw";
        },
        &openUdev<IioSourceUnit> },
    { "power_supply",
        [](Testbed& bed, UMockdevIoctlBase*) {
            return bed.Add("power_supply", "BAT5",
                       { { "type", "Battery\n" }, { "voltage_now", "11800000\n" } })
                + "/voltage_now";
        },
        &openUdev<PowerSupplySourceUnit> },
    { "input_accelerometer",
        [](Testbed& bed, UMockdevIoctlBase* handler) {
            return addInput(bed, { { "name", "Accelerometer\n" }, { "capabilities/abs", "7\n" } },
                { { "ID_INPUT", "1" }, { "ID_INPUT_ACCELEROMETER", "1" } }, handler);
        },
        &openUdev<InputSourceUnit> },
    // A switch whose event node fails is asked of the other sources of its state; the reason
    // still says what the node said.
    { "input_switch",
        [](Testbed& bed, UMockdevIoctlBase* handler) {
            return addInput(bed,
                { { "name", "Tablet Mode Switch\n" }, { "capabilities/sw", "2\n" } },
                { { "ID_INPUT", "1" }, { "ID_INPUT_SWITCH", "1" } }, handler);
        },
        &openUdev<InputSourceUnit> },
    { "hwmon",
        [](Testbed& bed, UMockdevIoctlBase*) {
            bed.AddFromString("P: /devices/platform/five.5/hwmon/hwmon5\nE: SUBSYSTEM=hwmon\n"
                              "A: name=five\\n\nA: temp1_input=45000\\n\n"
                              "L: device=../../../five.5\n\n"
                              "P: /devices/platform/five.5\nE: SUBSYSTEM=platform\n");
            return std::string("/sys/class/hwmon/hwmon5/temp1_input");
        },
        [] { return std::unique_ptr<TOpened>(std::make_unique<THwmonOpened>()); } },
    { "thermal",
        [](Testbed& bed, UMockdevIoctlBase*) {
            return bed.Add("thermal", "thermal_zone5",
                       { { "type", "x86_pkg_temp\n" }, { "temp", "45000\n" } })
                + "/temp";
        },
        &openUdev<ThermalSourceUnit> },
} };

using TParam = std::tuple<const TSourceCase*, TErrnoRow>;

void PrintTo(const TParam& param, std::ostream* os)
{
    *os << std::get<0>(param)->Name << " " << std::get<1>(param).Name;
}

std::vector<const TSourceCase*> sourcePointers()
{
    std::vector<const TSourceCase*> out;
    for (const TSourceCase& s : sources)
        out.push_back(&s);
    return out;
}

std::string paramName(const ::testing::TestParamInfo<TParam>& info)
{
    return std::string(std::get<0>(info.param)->Name) + "_" + std::get<1>(info.param).Name;
}

class ErrnoTable : public ::testing::TestWithParam<TParam> {
protected:
    void TearDown() override { g_object_unref(handler); }
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
};

TEST_P(ErrnoTable, GivesItsStatusAndSaysTheErrnosWords)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const auto& [source, row] = GetParam();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&answerIoctl), nullptr);
    Testbed bed;
    const std::string file = source->Add(bed, handler);
    const std::unique_ptr<TOpened> opened = source->Open();
    // One sensor that measures, the last listed: a supply's own sensor comes before it.
    ASSERT_EQ(opened->Sensors.size(), std::string_view(source->Name) == "power_supply" ? 2U : 1U);
    const TCustomSensor& sensor = *opened->Sensors.back();
    ASSERT_FALSE(sensor.AvailableProperties().empty());
    const std::uint8_t property = sensor.AvailableProperties()[0].Ordinal;
    const TReading healthy = sensor.Read(property);
    ASSERT_EQ(healthy.Status, TReadStatus::Ok) << healthy.Reason;

    Linux::Testing::InjectSysfsFault(file, { K::Errno, row.Errno });
    const TReading failed = sensor.Read(property);
    EXPECT_GT(Linux::Testing::SysfsFaultHits(file), 0) << "the read went past " << file;
    EXPECT_EQ(failed.Status, row.Status) << ReadStatusText(failed.Status);
    EXPECT_THAT(failed.Reason, ::testing::HasSubstr(std::strerror(row.Errno)));
}

// A limit whose file fails: the value and the other limits stand; that limit is among the
// limit errors, with the errno's words.
struct TLimitCase {
    const char* Name;
    std::string (*Add)(Testbed& bed); // returns the failing limit's file
    std::unique_ptr<TOpened> (*Open)();
    const char* Limit; // the failing one
    const char* Other; // one that stands
};

const std::array<TLimitCase, 2> limitSources { {
    { "hwmon",
        [](Testbed& bed) {
            bed.AddFromString("P: /devices/platform/five.5/hwmon/hwmon5\nE: SUBSYSTEM=hwmon\n"
                              "A: name=five\\n\nA: temp1_input=45000\\n\nA: temp1_max=80000\\n\n"
                              "A: temp1_crit=100000\\n\nL: device=../../../five.5\n\n"
                              "P: /devices/platform/five.5\nE: SUBSYSTEM=platform\n");
            return std::string("/sys/class/hwmon/hwmon5/temp1_max");
        },
        [] { return std::unique_ptr<TOpened>(std::make_unique<THwmonOpened>()); }, "max", "crit" },
    { "thermal",
        [](Testbed& bed) {
            return bed.Add("thermal", "thermal_zone5",
                       { { "type", "x86_pkg_temp\n" }, { "temp", "45000\n" },
                           { "trip_point_0_type", "passive\n" }, { "trip_point_0_temp", "95000\n" },
                           { "trip_point_1_type", "critical\n" },
                           { "trip_point_1_temp", "105000\n" } })
                + "/trip_point_0_temp";
        },
        &openUdev<ThermalSourceUnit>, "passive", "critical" },
} };

using TLimitParam = std::tuple<const TLimitCase*, TErrnoRow>;

void PrintTo(const TLimitParam& param, std::ostream* os)
{
    *os << std::get<0>(param)->Name << " " << std::get<1>(param).Name;
}

std::string limitParamName(const ::testing::TestParamInfo<TLimitParam>& param)
{
    return std::string(std::get<0>(param.param)->Name) + "_" + std::get<1>(param.param).Name;
}

class LimitErrnoTable : public ::testing::TestWithParam<TLimitParam> { };

// While it lives, every read of a hwmon chip reads its limits.
struct TLimitsReadEachTime {
    std::chrono::nanoseconds Kept = Linux::Testing::HwmonLimitsMaxAge();
    TLimitsReadEachTime()
    {
        Linux::Testing::SetHwmonLimitsMaxAge(std::chrono::nanoseconds::zero());
    }
    ~TLimitsReadEachTime() { Linux::Testing::SetHwmonLimitsMaxAge(Kept); }
    TLimitsReadEachTime(const TLimitsReadEachTime&) = delete;
    TLimitsReadEachTime& operator=(const TLimitsReadEachTime&) = delete;
};

TEST_P(LimitErrnoTable, LosesThatLimitAloneWithTheErrnosWords)
{
    SENSORSCOPE_REQUIRE_UMOCKDEV();
    const auto& [source, row] = GetParam();
    // The fault comes between two reads: each reads the limits (a chip's are kept otherwise).
    const TLimitsReadEachTime fresh;
    Testbed bed;
    const std::string file = source->Add(bed);
    const std::unique_ptr<TOpened> opened = source->Open();
    ASSERT_EQ(opened->Sensors.size(), 1U);
    const TCustomSensor& sensor = *opened->Sensors[0];
    ASSERT_FALSE(sensor.AvailableProperties().empty());
    const std::uint8_t property = sensor.AvailableProperties()[0].Ordinal;
    ASSERT_NE(sensor.Read(property).FindLimit(source->Limit), nullptr);

    Linux::Testing::InjectSysfsFault(file, { K::Errno, row.Errno });
    const TReading failed = sensor.Read(property);
    EXPECT_GT(Linux::Testing::SysfsFaultHits(file), 0) << "the read went past " << file;
    EXPECT_EQ(failed.Status, TReadStatus::Ok) << failed.Reason;
    EXPECT_DOUBLE_EQ(failed.Value, 45.0);
    EXPECT_EQ(failed.FindLimit(source->Limit), nullptr);
    EXPECT_NE(failed.FindLimit(source->Other), nullptr);
    const auto error = std::find_if(failed.LimitErrors.begin(), failed.LimitErrors.end(),
        [limit = source->Limit](const TLimitError& e) { return e.Name == limit; });
    ASSERT_NE(error, failed.LimitErrors.end());
    EXPECT_THAT(error->Reason, ::testing::HasSubstr(std::strerror(row.Errno)));
}

std::vector<const TLimitCase*> limitPointers()
{
    std::vector<const TLimitCase*> out;
    for (const TLimitCase& s : limitSources)
        out.push_back(&s);
    return out;
}

INSTANTIATE_TEST_SUITE_P(EverySourceEveryErrno, LimitErrnoTable,
    ::testing::Combine(::testing::ValuesIn(limitPointers()), ::testing::ValuesIn(errnos)),
    limitParamName);

INSTANTIATE_TEST_SUITE_P(EverySourceEveryErrno, ErrnoTable,
    ::testing::Combine(::testing::ValuesIn(sourcePointers()), ::testing::ValuesIn(errnos)),
    paramName);

} // namespace
