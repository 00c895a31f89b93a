// The faults of the fault matrix against the hwmon source. libsensors reads sysfs itself, below
// no seam of ours, so each fault is made in the testbed's files: a 1 MiB value, bytes that are
// no UTF-8, a symbolic link to itself, a directory, a file without read permission (libsensors
// goes by the mode, even for root), a file gone. Errors that only a driver gives (EIO, EBUSY,
// ENODATA, EINVAL, ENODEV) cannot be made in files; errno_table_test.cpp makes them below
// libsensors' fopen. Each row ends with the chip's sensor listed, its value unavailable or its
// label replaced by the feature's name, between two neighbours listed as they were.
#include "platform/sensors/linux/hwmon_source.h"

#include <umockdev.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using namespace System::Sensors;
using System::Sensors::Linux::THwmonSource;

std::string chipText(const std::string& name, int n)
{
    const std::string device = "/devices/platform/" + name + "." + std::to_string(n);
    return "P: " + device + "/hwmon/hwmon" + std::to_string(n)
        + "\nE: SUBSYSTEM=hwmon\nA: name=" + name + "\\n\nA: temp1_input=4" + std::to_string(n)
        + "000\\n\nA: temp1_label=CPU\\n\n" + "L: device=../../../" + name + "." + std::to_string(n)
        + "\n\nP: " + device + "\nE: SUBSYSTEM=platform\n";
}

struct THwmonFault {
    const char* Name;
    const char* File; // temp1_input or temp1_label
    std::function<void(const std::filesystem::path&)> Make;
    // libsensors lists no feature whose value is no readable file: the chip, whose only
    // feature it is, is then skipped.
    bool SkippedWhenListedAnew = false;
    // A mode that denies reading takes effect on libsensors' scan only: once listed, root
    // reads the file all the same.
    bool ReadWhileListed = false;
};

void PrintTo(const THwmonFault& fault, std::ostream* os)
{
    *os << fault.Name;
}

void replace(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << bytes;
}

const std::vector<THwmonFault> hwmonFaults {
    { "value_1MiB", "temp1_input",
        [](const auto& f) { replace(f, std::string(1024 * 1024, '4') + "\n"); } },
    { "value_not_UTF8", "temp1_input", [](const auto& f) { replace(f, "\xff\xfe\xc3\n"); } },
    { "value_symlink_loop", "temp1_input",
        [](const auto& f) {
            std::filesystem::remove(f);
            std::filesystem::create_symlink(f.filename(), f);
        },
        true },
    { "value_directory", "temp1_input",
        [](const auto& f) {
            std::filesystem::remove(f);
            std::filesystem::create_directory(f);
        },
        true },
    { "value_EACCES", "temp1_input",
        [](const auto& f) { std::filesystem::permissions(f, std::filesystem::perms::owner_write); },
        false, true },
    { "value_ENOENT", "temp1_input", [](const auto& f) { std::filesystem::remove(f); }, true },
    { "label_1MiB", "temp1_label",
        [](const auto& f) { replace(f, std::string(1024 * 1024, 'L') + "\n"); } },
    { "label_not_UTF8", "temp1_label", [](const auto& f) { replace(f, "CPU \xe9\xff\n"); } },
    { "label_symlink_loop", "temp1_label",
        [](const auto& f) {
            std::filesystem::remove(f);
            std::filesystem::create_symlink(f.filename(), f);
        } },
    { "label_EACCES", "temp1_label",
        [](const auto& f) {
            std::filesystem::permissions(f, std::filesystem::perms::owner_write);
        } },
    { "label_ENOENT", "temp1_label", [](const auto& f) { std::filesystem::remove(f); } },
};

struct TSeen {
    std::string Name;
    std::string UniqueId;
    TSensorCategory Category;
    std::uint8_t Type;
    std::size_t Properties;
    TReading Reading;
};

bool validUtf8(const std::string& s)
{
    std::mbstate_t state {};
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, static_cast<std::size_t>(end - p), &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2))
            return false;
        p += n == 0 ? 1 : n;
    }
    return true;
}

// Three chips, the middle one of which fails; `Param` is the row of the fault.
template <class Param> class HwmonBed : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        // Faults come between two reads: each read reads the limits.
        keptAge = Linux::Testing::HwmonLimitsMaxAge();
        Linux::Testing::SetHwmonLimitsMaxAge(std::chrono::nanoseconds::zero());
        bed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run this test under umockdev-wrapper";
        for (const auto& [name, n] : { std::pair { "two", 2 }, { "five", 5 }, { "ten", 10 } }) {
            GError* error = nullptr;
            ASSERT_TRUE(umockdev_testbed_add_from_string(bed, chipText(name, n).c_str(), &error))
                << (error ? error->message : "");
        }
    }
    void TearDown() override
    {
        Linux::Testing::SetHwmonLimitsMaxAge(keptAge);
        if (bed)
            g_object_unref(bed);
    }
    std::chrono::nanoseconds keptAge {};

    // The sensors of `source`, opened now (a source of its own when none is given); they are
    // kept in `held`.
    std::vector<TSeen> list(THwmonSource* source = nullptr)
    {
        std::optional<THwmonSource> own;
        if (source == nullptr)
            source = &own.emplace(std::string(::testing::TempDir()) + "hwmon_faults_missing.conf");
        TSensorArray& sensors = held;
        sensors.clear();
        source->Open(sensors);
        std::vector<TSeen> seen;
        for (const auto& s : sensors) {
            const auto properties = s->AvailableProperties();
            seen.push_back({ s->Identity().Name, s->Identity().UniqueId, s->Category(),
                s->SensorTypeOrdinal(), properties.size(), read(*s) });
        }
        return seen;
    }

    static TReading read(const TCustomSensor& sensor)
    {
        const auto properties = sensor.AvailableProperties();
        return properties.empty() ? TReading {} : sensor.Read(properties[0].Ordinal);
    }

    std::filesystem::path file(const char* name) const
    {
        const std::unique_ptr<gchar, decltype(&g_free)> root(
            umockdev_testbed_get_root_dir(bed), g_free);
        return std::filesystem::path(root.get()) / "sys/devices/platform/five.5/hwmon/hwmon5"
            / name;
    }

    UMockdevTestbed* bed = nullptr;
    TSensorArray held;
};

class HwmonFault : public HwmonBed<THwmonFault> { };

void expectSame(const TSeen& got, const TSeen& want)
{
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.UniqueId, want.UniqueId);
    EXPECT_EQ(got.Category, want.Category);
    EXPECT_EQ(got.Type, want.Type);
    EXPECT_EQ(got.Properties, want.Properties);
    EXPECT_EQ(got.Reading.Status, want.Reading.Status);
    EXPECT_EQ(got.Reading.Value, want.Reading.Value);
}

TEST_P(HwmonFault, EndsListedOrSkippedAndLosesNoNeighbour)
{
    const THwmonFault& fault = GetParam();
    const bool value = std::string_view(fault.File) == "temp1_input";
    THwmonSource source(std::string(::testing::TempDir()) + "hwmon_faults_missing.conf");
    const std::vector<TSeen> healthy = list(&source);
    ASSERT_EQ(healthy.size(), 3U);
    ASSERT_EQ(healthy[1].Reading.Status, TReadStatus::Ok);
    fault.Make(file(fault.File));

    if (value) {
        SCOPED_TRACE("the fault comes while listed");
        const TReading reading = read(*held[1]);
        EXPECT_EQ(reading.Status == TReadStatus::Ok, fault.ReadWhileListed) << reading.Value;
        EXPECT_EQ(read(*held[0]).Value, healthy[0].Reading.Value);
        EXPECT_EQ(read(*held[2]).Value, healthy[2].Reading.Value);
    }
    source.Close();

    SCOPED_TRACE("listed anew");
    const std::vector<TSeen> got = list();
    ASSERT_EQ(got.size(), fault.SkippedWhenListedAnew ? 2U : 3U);
    expectSame(got.front(), healthy[0]);
    expectSame(got.back(), healthy[2]);
    if (fault.SkippedWhenListedAnew)
        return;
    const TSeen& broken = got[1];
    EXPECT_EQ(broken.UniqueId, healthy[1].UniqueId);
    EXPECT_EQ(broken.Category, healthy[1].Category);
    EXPECT_EQ(broken.Type, healthy[1].Type);
    EXPECT_EQ(broken.Properties, healthy[1].Properties);
    EXPECT_TRUE(validUtf8(broken.Name)) << broken.Name;
    if (value) {
        EXPECT_EQ(broken.Name, healthy[1].Name);
        EXPECT_NE(broken.Reading.Status, TReadStatus::Ok) << broken.Reading.Value;
        return;
    }
    EXPECT_EQ(broken.Reading.Status, TReadStatus::Ok);
    EXPECT_EQ(broken.Reading.Value, healthy[1].Reading.Value);
    // libsensors reads a page of a label at most, as much as the kernel can give.
    EXPECT_LE(broken.Name.size(), 4096U + 32U);
}

INSTANTIATE_TEST_SUITE_P(TestbedFaults, HwmonFault, ::testing::ValuesIn(hwmonFaults),
    [](const auto& row) { return std::string(row.param.Name); });

// The limit and flag files of a reading fail in each way a file can: the limit or flag that
// failed is absent, with its reason among the limit errors; the value and the other limits
// stay. An unreadable fault flag is no fault.
enum class TBoundsFile : std::uint8_t { Limit, Alarm, Fault };

struct TBoundsFault {
    std::string Name;
    TBoundsFile File;
    std::function<void(const std::filesystem::path&)> Make;
    bool ReadWhileListed; // a mode that denies reading takes effect on the next scan only
    bool ListedAnew; // libsensors lists the file on the next scan (a gone one it does not)
};

void PrintTo(const TBoundsFault& fault, std::ostream* os)
{
    *os << fault.Name;
}

const char* fileName(TBoundsFile file)
{
    constexpr const char* Names[] = { "temp1_max", "temp1_crit_alarm", "temp1_fault" };
    return Names[static_cast<std::size_t>(file)];
}

// The name the limit errors give a failed file.
const char* errorName(TBoundsFile file)
{
    constexpr const char* Names[] = { "max", "crit_alarm", "" };
    return Names[static_cast<std::size_t>(file)];
}

std::vector<TBoundsFault> boundsFaults()
{
    const std::pair<const char*, TBoundsFile> files[] = { { "limit", TBoundsFile::Limit },
        { "alarm", TBoundsFile::Alarm }, { "fault", TBoundsFile::Fault } };
    std::vector<TBoundsFault> rows;
    for (const auto& [what, file] : files) {
        const std::string prefix = what;
        rows.push_back(
            { prefix + "_empty", file, [](const auto& f) { replace(f, "\n"); }, false, true });
        rows.push_back({ prefix + "_not_a_number", file, [](const auto& f) { replace(f, "hot\n"); },
            false, true });
        rows.push_back({ prefix + "_EACCES", file,
            [](const auto& f) {
                std::filesystem::permissions(f, std::filesystem::perms::owner_write);
            },
            true, true });
        rows.push_back({ prefix + "_ENOENT", file,
            [](const auto& f) { std::filesystem::remove(f); }, false, false });
    }
    return rows;
}

class HwmonBoundsFault : public HwmonBed<TBoundsFault> {
protected:
    void SetUp() override
    {
        HwmonBed::SetUp();
        for (const auto& [name, value] : { std::pair { "temp1_max", "80000" },
                 { "temp1_crit", "100000" }, { "temp1_crit_alarm", "0" }, { "temp1_fault", "0" } })
            umockdev_testbed_set_attribute(
                bed, "/sys/devices/platform/five.5/hwmon/hwmon5", name, value);
    }
};

// What a reading of chip five gives when `file` has failed, or has not (`failed` false).
void expectBounds(const TReading& reading, TBoundsFile file, bool failed, bool reported)
{
    EXPECT_EQ(reading.Status, TReadStatus::Ok) << reading.Reason;
    EXPECT_EQ(reading.Value, 45.0);
    EXPECT_NE(reading.FindLimit("crit"), nullptr) << "the other limits stay";
    const bool maxGone = failed && file == TBoundsFile::Limit;
    EXPECT_EQ(reading.FindLimit("max") == nullptr, maxGone);
    const auto errors = std::count_if(reading.LimitErrors.begin(), reading.LimitErrors.end(),
        [file](const TLimitError& e) { return e.Name == errorName(file) && !e.Reason.empty(); });
    EXPECT_EQ(errors, failed && reported && file != TBoundsFile::Fault ? 1 : 0);
    const bool quiet = std::find(reading.QuietAlarms.begin(), reading.QuietAlarms.end(), "crit")
        != reading.QuietAlarms.end();
    EXPECT_EQ(quiet, !(failed && file == TBoundsFile::Alarm));
    EXPECT_TRUE(reading.Alarms.empty());
}

TEST_P(HwmonBoundsFault, LosesThatLimitOrFlagAloneWithItsReason)
{
    const TBoundsFault& fault = GetParam();
    THwmonSource source(std::string(::testing::TempDir()) + "hwmon_faults_missing.conf");
    ASSERT_EQ(list(&source).size(), 3U);
    expectBounds(read(*held[1]), fault.File, false, false);
    fault.Make(file(fileName(fault.File)));
    {
        SCOPED_TRACE("the fault comes while listed");
        expectBounds(read(*held[1]), fault.File, !fault.ReadWhileListed, true);
    }
    source.Close();
    SCOPED_TRACE("listed anew");
    const std::vector<TSeen> got = list();
    ASSERT_EQ(got.size(), 3U);
    expectBounds(got[1].Reading, fault.File, true, fault.ListedAnew);
}

INSTANTIATE_TEST_SUITE_P(TestbedFaults, HwmonBoundsFault, ::testing::ValuesIn(boundsFaults()),
    [](const auto& row) { return std::string(row.param.Name); });

using HwmonKeptLimits = HwmonBoundsFault;

// A chip's limits are settings: a read within their age gives those read before, the alarm
// flags as they are now; an older one reads them again.
TEST_F(HwmonKeptLimits, AreReadAgainOnceOldEnoughAndTheAlarmsEveryTime)
{
    Linux::Testing::SetHwmonLimitsMaxAge(std::chrono::hours(1));
    THwmonSource source(std::string(::testing::TempDir()) + "hwmon_faults_missing.conf");
    ASSERT_EQ(list(&source).size(), 3U);
    ASSERT_NE(read(*held[1]).FindLimit("max"), nullptr);
    EXPECT_EQ(read(*held[1]).FindLimit("max")->Value, 80.0);
    std::ofstream(file("temp1_max")) << "85000\n";
    std::ofstream(file("temp1_crit_alarm")) << "1\n";
    const TReading kept = read(*held[1]);
    ASSERT_NE(kept.FindLimit("max"), nullptr);
    EXPECT_EQ(kept.FindLimit("max")->Value, 80.0) << "the limits were read again";
    EXPECT_EQ(kept.Alarms, std::vector<std::string> { "crit" }) << "the alarm flag was kept";
    Linux::Testing::SetHwmonLimitsMaxAge(std::chrono::nanoseconds::zero());
    const TReading fresh = read(*held[1]);
    ASSERT_NE(fresh.FindLimit("max"), nullptr);
    EXPECT_EQ(fresh.FindLimit("max")->Value, 85.0);
}

// A limit that could not be read is read again at the next read, whatever the age.
TEST_F(HwmonKeptLimits, AFailedLimitIsReadAgainAtTheNextRead)
{
    Linux::Testing::SetHwmonLimitsMaxAge(std::chrono::hours(1));
    std::filesystem::remove(file("temp1_max"));
    std::ofstream(file("temp1_max")) << "not a number\n";
    THwmonSource source(std::string(::testing::TempDir()) + "hwmon_faults_missing.conf");
    ASSERT_EQ(list(&source).size(), 3U);
    EXPECT_EQ(read(*held[1]).FindLimit("max"), nullptr);
    std::ofstream(file("temp1_max")) << "80000\n";
    const TReading again = read(*held[1]);
    ASSERT_NE(again.FindLimit("max"), nullptr);
    EXPECT_EQ(again.FindLimit("max")->Value, 80.0);
}

} // namespace
