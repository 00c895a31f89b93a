// Powercap zones: the power between two readings of a zone's energy counter, across a wrap and
// against a counter that runs backwards, and what a reader who may not read the counters sees.
#include "testbed.h"

#include "platform/sensors/linux/powercap.h"
#include "platform/sensors/linux/sysfs.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <thread>

using namespace System::Sensors;
using namespace System::Sensors::Linux;
using sensorscope::testing::OpenSource;
using sensorscope::testing::Testbed;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t Range = 262143328850; // a package zone's max_energy_range_uj
// Read() takes the property as a plain ordinal, so the enumerator is converted once here.
constexpr auto Power = static_cast<std::uint8_t>(TCustomElectricalSensor::TProperty::Power);

// One pair of counter readings, From and To in microjoules, taken Interval apart. Watts is
// compared only when Status is Ok; otherwise Reason must occur in the text that the second reading
// gives.
struct RateCase {
    const char* Case;
    std::optional<std::uint64_t> Range;
    std::uint64_t From;
    std::uint64_t To;
    std::chrono::milliseconds Interval;
    TReadStatus Status;
    double Watts = 0;
    std::string Reason = {};
};

// Found by GoogleTest through argument-dependent lookup; it makes failures show the case's name
// instead of a dump of the struct's bytes.
void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.Case;
}

class EnergyRate : public ::testing::TestWithParam<RateCase> { };

TEST_P(EnergyRate, IsTheEnergyUsedOverTheInterval)
{
    const RateCase& c = GetParam();
    TEnergyRate rate(c.Range);
    // Times are made up and passed in, so the intervals are exact and nothing sleeps.
    const auto start = std::chrono::steady_clock::time_point {} + 1h;
    // A rate needs two readings, so the first one only stores its count and time, and answers
    // NoData with a reason.
    const TReading first = rate.Next({ c.From, start });
    EXPECT_EQ(first.Status, TReadStatus::NoData);
    EXPECT_THAT(first.Reason, ::testing::HasSubstr("takes a second one"));
    const TReading second = rate.Next({ c.To, start + c.Interval });
    ASSERT_EQ(second.Status, c.Status) << second.Reason;
    if (second.Ok()) {
        EXPECT_NEAR(second.Value, c.Watts, 1e-9);
    } else {
        EXPECT_THAT(second.Reason, ::testing::HasSubstr(c.Reason));
    }
}

using S = TReadStatus;
// Energy over time, in worked numbers: the steady row uses 3500000 µJ, or 3.5 J, in 0.25 s, which
// is 14 W. Across the wrap it is 1000000 µJ up to the range plus 2500000 after it, 3.5 J in 0.5 s,
// or 7 W; counting one µJ more for the wrap would already miss the 1e-9 tolerance. A fall counts
// as a wrap only near the range's end: with no range, a start above the range or a start far below
// its end, it is Invalid.
INSTANTIATE_TEST_SUITE_P(Counters, EnergyRate,
    ::testing::Values(RateCase { "steady", Range, 1000000, 4500000, 250ms, S::Ok, 14.0 },
        RateCase { "idle", Range, 5, 5, 1000ms, S::Ok, 0.0 },
        RateCase { "across the wrap", Range, Range - 1000000, 2500000, 500ms, S::Ok, 7.0 },
        RateCase { "backwards, far from the wrap", Range, 5000000, 4000000, 1000ms, S::Invalid, 0,
            "ran backwards without wrapping, from 5000000 to 4000000" },
        RateCase { "a fall with no range to wrap at", std::nullopt, Range - 10, 10, 1000ms,
            S::Invalid, 0, "ran backwards" },
        RateCase {
            "a fall from above the range", 1000, 5000, 10, 1000ms, S::Invalid, 0, "ran backwards" },
        RateCase { "read again too soon", Range, 0, 1000, 1ms, S::NoData, 0, "too soon" }),
    [](const auto& test) {
        // GoogleTest allows no spaces or punctuation in the names of parameterised tests, so these
        // become underscores. The cast is needed because std::isalnum is undefined for negative
        // values.
        std::string name = test.param.Case;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Reads closer together than the counter moves repeat the power of the interval before, and a
// start taken by PrimeRates-like Start() counts as the first reading.
TEST(EnergyRate, RepeatsTheLastPowerForAReadTooSoonAndStartsWhereStarted)
{
    TEnergyRate rate(Range);
    const auto t = std::chrono::steady_clock::time_point {} + 1h;
    // Start() stores a reading without asking for a power, so the Next() after it already has an
    // interval: 2000000 µJ over 1 s, 2 W.
    rate.Start({ 0, t });
    ASSERT_NEAR(rate.Next({ 2000000, t + 1s }).Value, 2.0, 1e-12);
    // Only 2 ms later, the 10 µJ would work out as 0.005 W; the last power is repeated instead.
    // The repeat must not become the new start either: the next reading is 3 J over a full second,
    // 3 W, where measuring from the repeat would give about 3.006 W.
    const TReading again = rate.Next({ 2000010, t + 1s + 2ms });
    ASSERT_TRUE(again.Ok()) << again.Reason;
    EXPECT_NEAR(again.Value, 2.0, 1e-12);
    // The interval that follows runs from the reading before the repeat.
    EXPECT_NEAR(rate.Next({ 5000000, t + 2s }).Value, 3.0, 1e-12);
    // After a fall, the next interval starts at the fallen value.
    EXPECT_EQ(rate.Next({ 1000, t + 3s }).Status, TReadStatus::Invalid);
    // 1001000 less the fallen 1000 is 1 J over 1 s. The Invalid reading before it was therefore
    // still stored as a start.
    EXPECT_NEAR(rate.Next({ 1001000, t + 4s }).Value, 1.0, 1e-12);
}

// A mock package zone under its control device, with the source already opened. What a test
// changes in the files afterwards reaches the sensors through their later reads.
class Zone : public ::testing::Test {
protected:
    void SetUp() override
    {
        SENSORSCOPE_REQUIRE_UMOCKDEV();
        // The control device has no energy counter; it is the zone's parent and must not add a
        // sensor, which the tests check by expecting exactly one.
        const std::string control = bed.Add("powercap", "intel-rapl", { { "enabled", "1\n" } });
        // Counts and limits are in millionths, so 28000000 µW is a limit of 28 W. Constraint 10 is
        // there because an order by text would put it before constraint 2, and the limits are
        // expected in numeric order.
        zone = bed.Add("powercap", "intel-rapl:0",
            { { "name", "package-0\n" }, { "energy_uj", "1000000\n" },
                { "max_energy_range_uj", std::to_string(Range) + "\n" },
                { "constraint_0_name", "long_term\n" },
                { "constraint_0_power_limit_uw", "28000000\n" },
                { "constraint_0_time_window_us", "27983872\n" },
                { "constraint_1_name", "short_term\n" },
                { "constraint_1_power_limit_uw", "64000000\n" },
                { "constraint_10_name", "peak_power\n" },
                { "constraint_10_power_limit_uw", "121000000\n" } },
            {}, control);
        sensors = OpenSource(PowercapSourceUnit);
    }
    // Declared before the sensors, so it is destroyed after them: members go in reverse order, and
    // the sensors' devices outlive them.
    Testbed bed;
    std::string zone;
    TSensorArray sensors;
};

TEST_F(Zone, GivesItsEnergyInJoulesAndItsPowerFromTwoReadings)
{
    ASSERT_EQ(sensors.size(), 1U);
    const TCustomSensor& sensor = *sensors[0];
    EXPECT_EQ(sensor.Identity().Name, "package-0");
    ASSERT_EQ(sensor.ExtraReadings().size(), 1U);
    EXPECT_EQ(sensor.ExtraReadings()[0].Name, "Energy");
    EXPECT_EQ(sensor.ExtraReadings()[0].Unit, TUnit::Joule);
    // The index is the position in ExtraReadings(). The counter's 1000000 µJ reads as 1 J.
    const TReading energy = sensor.ReadExtra(0);
    ASSERT_TRUE(energy.Ok()) << energy.Reason;
    EXPECT_DOUBLE_EQ(energy.Value, 1.0);

    // The interval lies within [start, the end of the second read] and spans the sleep.
    const auto start = std::chrono::steady_clock::now();
    // The energy read above does not serve as the first reading of the power, which still has no
    // interval to work with.
    EXPECT_EQ(sensor.Read(Power).Status, TReadStatus::NoData);
    std::this_thread::sleep_for(50ms);
    bed.SetAttribute(zone, "energy_uj", "3000000\n"); // 2 J later
    const TReading power = sensor.Read(Power);
    // Taken after the second read and counted from before the first, so it can only be longer than
    // the interval the sensor measured. That makes 2 J / elapsed a lower bound, while the 50 ms
    // sleep gives the upper one of 40 W.
    const double elapsed
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(power.Ok()) << power.Reason;
    // 2 J over an interval of at least 50 ms and at most what the test took.
    EXPECT_LE(power.Value, 2.0 / 0.05 + 1e-9);
    EXPECT_GE(power.Value, 2.0 / elapsed - 1e-9);
}

TEST_F(Zone, PrimedReadsItsPowerOnTheFirstRead)
{
    ASSERT_EQ(sensors.size(), 1U);
    // Priming takes the first counter reading, so one Read() is enough. The sleep that follows
    // keeps it from coming too soon, and as the counter stands still the power is exactly 0.
    EXPECT_TRUE(sensors[0]->PrimeRates());
    std::this_thread::sleep_for(20ms);
    const TReading power = sensors[0]->Read(Power);
    ASSERT_TRUE(power.Ok()) << power.Reason;
    EXPECT_EQ(power.Value, 0.0);
}

// Linux 5.10 made the counters root's; the tests run as root, so the refusal is injected.
TEST_F(Zone, WithoutRootIsListedAndSaysWhyItHasNoReading)
{
    // The fault hits this one file; the zone's name and the rest stay readable.
    Linux::Testing::InjectSysfsFault(
        zone + "/energy_uj", { Linux::Testing::TSysfsFaultKind::Errno, EACCES });
    // Opened again with the fault in place, to show that a zone is listed by its presence and not
    // by a successful read of its counter.
    const TSensorArray listed = OpenSource(PowercapSourceUnit);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]->Identity().Name, "package-0");
    EXPECT_TRUE(listed[0]->PrimeRates());
    for (const TReading& r : { listed[0]->Read(Power), listed[0]->ReadExtra(0) }) {
        EXPECT_EQ(r.Status, TReadStatus::PermissionDenied);
        EXPECT_EQ(r.Reason, "the energy counters are root's");
    }
}

// The constraints' power limits bound the power, in W, by name and in the constraints' order
// (10 after 1); anyone may read them, so they stand beside a power the counter denies.
TEST_F(Zone, ItsConstraintsAreThePowersLimits)
{
    ASSERT_EQ(sensors.size(), 1U);
    const std::vector<TLimit> limits { { "long_term", 28 }, { "short_term", 64 },
        { "peak_power", 121 } };
    // This is a first read, so the power itself has no value yet; the limits come with the reading
    // all the same.
    EXPECT_EQ(sensors[0]->Read(Power).Limits, limits);

    // Injected after the sensor has been opened and read, so the same sensor goes from readable to
    // denied while its limits stay unchanged.
    Linux::Testing::InjectSysfsFault(
        zone + "/energy_uj", { Linux::Testing::TSysfsFaultKind::Errno, EACCES });
    const TReading denied = sensors[0]->Read(Power);
    EXPECT_EQ(denied.Status, TReadStatus::PermissionDenied);
    EXPECT_EQ(denied.Limits, limits);
}

// One way to spoil a file of constraint 1. A nonzero Errno makes the read fail with that error;
// otherwise Text replaces the file's content.
struct ConstraintCase {
    const char* Case;
    std::string File; // of constraint 1
    std::string Text;
    int Errno = 0; // injected instead where not 0
    // The short_term name where only the limit is bad; where the name itself cannot be had, the
    // file prefix "constraint_1" stands in for it.
    std::string Limit; // among the limit errors
    std::string Reason;
};

void PrintTo(const ConstraintCase& c, std::ostream* os)
{
    *os << c.Case;
}

// Zone already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ZoneConstraint : public Zone, public ::testing::WithParamInterface<ConstraintCase> { };

TEST_P(ZoneConstraint, ThatCannotBeReadIsALimitErrorAndSparesTheOthers)
{
    const ConstraintCase& c = GetParam();
    // SetUp() has opened the source with good files by now, so the failure is seen only if names
    // and limits are read along with the power.
    if (c.Errno != 0)
        Linux::Testing::InjectSysfsFault(
            zone + "/" + c.File, { Linux::Testing::TSysfsFaultKind::Errno, c.Errno });
    else
        bed.SetAttribute(zone, c.File, c.Text);
    const TReading power = sensors.at(0)->Read(Power);
    // The bad constraint drops out and the other two keep their values and their order.
    EXPECT_EQ(power.Limits, (std::vector<TLimit> { { "long_term", 28 }, { "peak_power", 121 } }));
    ASSERT_EQ(power.LimitErrors.size(), 1U);
    EXPECT_EQ(power.LimitErrors[0].Name, c.Limit);
    EXPECT_THAT(power.LimitErrors[0].Reason, ::testing::HasSubstr(c.Reason));
}

// "-5" is refused although it is a number, since a limit below zero bounds nothing. A name that is
// only a newline counts as empty.
INSTANTIATE_TEST_SUITE_P(Files, ZoneConstraint,
    ::testing::Values(ConstraintCase { "limit denied", "constraint_1_power_limit_uw", {}, EACCES,
                          "short_term", "Permission denied" },
        ConstraintCase { "limit no number", "constraint_1_power_limit_uw", "lots\n", 0,
            "short_term", "\"lots\" is no power" },
        ConstraintCase { "limit negative", "constraint_1_power_limit_uw", "-5\n", 0, "short_term",
            "is no power" },
        ConstraintCase {
            "name gone", "constraint_1_name", {}, ENOENT, "constraint_1", "No such file" },
        ConstraintCase { "name empty", "constraint_1_name", "\n", 0, "constraint_1", "no name" }),
    [](const auto& test) {
        std::string name = test.param.Case;
        for (char& ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(Zone, ACounterThatIsNoNumberLeavesTheReadingsUnavailable)
{
    // A count takes digits only: "12e3" would pass as a general number, but not as a counter
    // value.
    bed.SetAttribute(zone, "energy_uj", "12e3\n");
    // Power and energy come from the same counter, so both must carry the same status and quote
    // the text that was found.
    for (const TReading& r : { sensors[0]->Read(Power), sensors[0]->ReadExtra(0) }) {
        EXPECT_EQ(r.Status, TReadStatus::Unavailable);
        EXPECT_THAT(r.Reason, ::testing::HasSubstr("\"12e3\" is no count"));
    }
}

} // namespace
