/*
 * Checks the sensor manager's life cycle, the checks sensors apply to readings, and the completion
 * of a sensor's identity on demand. Manager tests fill a test backend, activate the manager and
 * look at what it lists and how often it opened and closed the backend. Reading tests go around
 * the manager: they build a sensor over a reader with known answers and compare what comes out.
 * Identity tests count how often the details are looked up, also from several threads.
 */
#include "test_support.h"

#include "platform/sensors/backend.h"
#include "platform/sensors/testing/test_backend.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace System::Sensors;
using namespace System::Sensors::Testing;

namespace {

using ManagerTest = sensorscope::testing::TestBackendFixture;

TEST_F(ManagerTest, TheAccessorGivesOneInstance)
{
    TSensorManager& first = TSensorManager::Current();
    EXPECT_EQ(&first, &TSensorManager::Current());
}

TEST(ManagerAccessor, WithoutImplementationEveryRequestFails)
{
    InstallFailingAccessor({});
    // The second round shows that a failed request leaves nothing behind that would let a later
    // one succeed.
    for (int i = 0; i < 2; ++i) {
        try {
            (void)TSensorManager::Current();
            ADD_FAILURE() << "no exception";
        } catch (const ESensorManagerException& e) {
            EXPECT_STREQ(e.what(), "No SensorManager implementation found");
        }
    }
    UninstallTestBackend();
}

TEST_F(ManagerTest, ListsByCategoryInListOrderAndOnlyWhileOn)
{
    backend->Sensors = { MakeSensor(TSensorCategory::Light, 0, "a"),
        MakeSensor(TSensorCategory::Motion, 2, "b"), MakeSensor(TSensorCategory::Light, 0, "c") };
    TSensorManager& manager = TSensorManager::Current();
    // The backend already has two Light sensors, but the manager lists none until it is switched
    // on.
    EXPECT_TRUE(manager.GetSensorsByCategory(TSensorCategory::Light).empty());

    manager.Activate();
    EXPECT_TRUE(manager.Active());
    const TSensorArray light = manager.GetSensorsByCategory(TSensorCategory::Light);
    ASSERT_EQ(light.size(), 2U);
    // "a" and "c" keep their order although the Motion sensor "b" stood between them.
    EXPECT_EQ(light[0]->Identity().Name, "a");
    EXPECT_EQ(light[1]->Identity().Name, "c");
    EXPECT_TRUE(manager.GetSensorsByCategory(TSensorCategory::Scanner).empty());
    EXPECT_EQ(manager.GetSensors().size(), 3U);

    manager.Deactivate();
    EXPECT_FALSE(manager.Active());
    EXPECT_EQ(backend->CloseCalls, 1);
    EXPECT_TRUE(manager.GetSensors().empty());
}

TEST_F(ManagerTest, ActivatingTwiceListsEachSensorOnce)
{
    backend->Sensors = { MakeSensor(TSensorCategory::Scanner, 1, "scanner") };
    TSensorManager& manager = TSensorManager::Current();
    manager.Activate();
    // Activating again closes the backend and opens it anew, hence two opens and one close, and
    // the list is replaced rather than extended.
    manager.Activate();
    EXPECT_EQ(manager.GetSensors().size(), 1U);
    EXPECT_EQ(backend->OpenCalls, 2);
    EXPECT_EQ(backend->CloseCalls, 1);
}

TEST_F(ManagerTest, AFailedActivationLeavesTheManagerOff)
{
    backend->OnOpen = [] { throw ESensorManagerException("udev: cannot start"); };
    TSensorManager& manager = TSensorManager::Current();
    EXPECT_THROW(manager.Activate(), ESensorManagerException);
    EXPECT_FALSE(manager.Active());
    EXPECT_TRUE(manager.GetSensors().empty());
}

TEST_F(ManagerTest, AnArrayKeepsItsSensorsAfterTheManagerDropsThem)
{
    backend->Sensors = { MakeSensor(TSensorCategory::Biometric, 2, "touch") };
    TSensorManager& manager = TSensorManager::Current();
    manager.Activate();
    const TSensorArray held = manager.GetSensorsByCategory(TSensorCategory::Biometric);
    // Clearing the backend's list and switching the manager off leaves the held array as the
    // sensor's owner.
    backend->Sensors.clear();
    manager.Deactivate();
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0]->Identity().Name, "touch");
    EXPECT_EQ(held[0]->Category(), TSensorCategory::Biometric);
}

TEST_F(ManagerTest, SensorsReadOnlyWhatTheyReport)
{
    // Answers any property with ten times its ordinal, so the value tells which property was asked
    // for: 2 gives 20.0.
    struct Reader final : TSensorReader {
        TReading Read(std::uint8_t property) const override
        {
            return { TReadStatus::Ok, property * 10.0 };
        }
    };
    TSensorInit init;
    init.SensorType = static_cast<std::uint8_t>(TEnvironmentalSensorType::Temperature);
    // Only Humidity is declared. Read(0) must therefore be Unavailable, although the reader itself
    // would answer it with Ok.
    init.Properties
        = { { static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Humidity),
            TUnit::Percent } };
    init.Reader = std::make_shared<Reader>();
    const TCustomEnvironmentalSensor sensor(std::move(init));
    EXPECT_EQ(sensor.Read(2).Status, TReadStatus::Ok);
    EXPECT_DOUBLE_EQ(sensor.Read(2).Value, 20.0);
    EXPECT_EQ(sensor.Read(0).Status, TReadStatus::Unavailable);
    EXPECT_EQ(sensor.SensorType(), TEnvironmentalSensorType::Temperature);
    EXPECT_EQ(sensor.ClassName(), "TCustomEnvironmentalSensor");
}

// A raw reading and what the sensor should make of it. Value is compared only when the reading
// comes out Ok.
struct CheckedCase {
    const char* Name;
    TReading Given;
    TReadStatus Status;
    double Value;
};

class ReadingChecks : public ::testing::TestWithParam<CheckedCase> { };

// Every source's readings pass the same checks, for kind properties and extra readings alike.
TEST_P(ReadingChecks, ApplyToPropertiesAndExtraReadings)
{
    auto reader = std::make_shared<TTestReader>();
    constexpr auto temperature
        = static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature);
    // The same reading is given as a property and as extra 0, so both paths can be held to the
    // same result.
    reader->Readings[temperature] = GetParam().Given;
    reader->ExtraReadings[0] = GetParam().Given;
    TSensorInit init;
    init.Properties = { { temperature, TUnit::Celsius } };
    init.Extras = { { "FanSpeed", TUnit::Rpm } };
    init.Reader = reader;
    const TCustomEnvironmentalSensor sensor(std::move(init));
    for (const TReading& reading : { sensor.Read(temperature), sensor.ReadExtra(0) }) {
        EXPECT_EQ(reading.Status, GetParam().Status);
        if (reading.Ok()) {
            EXPECT_EQ(reading.Value, GetParam().Value);
            // -0.0 compares equal to 0.0, so only the sign bit shows that the zero was normalised.
            EXPECT_FALSE(std::signbit(reading.Value));
        } else {
            // A rejected reading has to say why.
            EXPECT_FALSE(reading.Reason.empty());
        }
    }
    // One extra is declared, so index 1 is the first past the end; it gives a status and does not
    // throw.
    EXPECT_EQ(sensor.ReadExtra(1).Status, TReadStatus::Unavailable) << "past the extra readings";
}

// Numbers that are not finite become Invalid whatever their sign; the 0 in those rows is not
// compared.
INSTANTIATE_TEST_SUITE_P(Values, ReadingChecks,
    ::testing::Values(CheckedCase { "finite", TReading::Number(41.5), TReadStatus::Ok, 41.5 },
        CheckedCase { "negativeZero", TReading::Number(-0.0), TReadStatus::Ok, 0.0 },
        CheckedCase { "infinity", TReading::Number(std::numeric_limits<double>::infinity()),
            TReadStatus::Invalid, 0 },
        CheckedCase { "minusInfinity", TReading::Number(-std::numeric_limits<double>::infinity()),
            TReadStatus::Invalid, 0 },
        CheckedCase { "nan", TReading::Number(-std::numeric_limits<double>::quiet_NaN()),
            TReadStatus::Invalid, 0 }),
    [](const auto& param) { return std::string(param.param.Name); });

// Limits pass the same checks as values: one that is no finite number becomes a limit error,
// -0 reads as 0, and a value that is no finite number keeps its limits and alarms.
TEST(ReadingChecks, ApplyToLimits)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto reader = std::make_shared<TTestReader>();
    constexpr auto temperature
        = static_cast<std::uint8_t>(TCustomEnvironmentalSensor::TProperty::Temperature);
    // The value itself is infinite too, so the test covers a rejected reading that still carries
    // limits and alarms.
    TReading given = TReading::Number(inf);
    given.Limits = { { "max", 80 }, { "crit", inf }, { "min", -0.0 } };
    given.Alarms = { "max" };
    reader->Readings[temperature] = given;
    TSensorInit init;
    init.Properties = { { temperature, TUnit::Celsius } };
    init.Reader = reader;
    const TCustomEnvironmentalSensor sensor(std::move(init));
    const TReading reading = sensor.Read(temperature);
    EXPECT_EQ(reading.Status, TReadStatus::Invalid);
    // Of the three limits "max" and "min" stay, in their order, while "crit" moves to LimitErrors.
    ASSERT_EQ(reading.Limits.size(), 2U);
    EXPECT_EQ(reading.Limits[0], (TLimit { "max", 80 }));
    EXPECT_EQ(reading.Limits[1].Name, "min");
    // As with values, comparing with 0 would let -0.0 through, so the sign is checked.
    EXPECT_FALSE(std::signbit(reading.Limits[1].Value));
    EXPECT_EQ(
        reading.LimitErrors, (std::vector<TLimitError> { { "crit", "not a finite number" } }));
    EXPECT_EQ(reading.Alarms, (std::vector<std::string> { "max" }));
}

} // namespace

namespace {

// Counts how often it is asked; each completion gives the same details.
class TCountingDetails final : public TIdentityDetails {
public:
    void Complete(TSensorIdentity& identity) const noexcept override
    {
        ++Calls;
        // A manufacturer that is already set stays, while the model is always written.
        if (identity.Manufacturer.empty())
            identity.Manufacturer = "Acme";
        identity.Model = "T-1000";
    }
    // Mutable because Complete is const, and atomic because the last test asks from several
    // threads.
    mutable std::atomic<int> Calls { 0 };
};

// Builds a sensor whose identity has a name and an id from the start. The rest is left to
// `details`, except for a manufacturer passed in here.
std::shared_ptr<TCustomSensor> sensorWithDetails(
    std::shared_ptr<const TIdentityDetails> details, std::string manufacturer = {})
{
    TSensorInit init;
    init.Identity.Name = "probe";
    init.Identity.UniqueId = "test:probe";
    init.Identity.Manufacturer = std::move(manufacturer);
    init.IdentityDetails = std::move(details);
    return CreateKindSensor(TSensorCategory::Environmental, std::move(init));
}

TEST(IdentityOnDemand, NameAndUniqueIdNeverCompleteTheIdentity)
{
    const auto details = std::make_shared<TCountingDetails>();
    const auto sensor = sensorWithDetails(details);
    EXPECT_EQ(sensor->Name(), "probe");
    EXPECT_EQ(sensor->UniqueId(), "test:probe");
    // Has to be checked before the first Identity() call below, which is what triggers the lookup.
    EXPECT_EQ(details->Calls, 0);
    EXPECT_EQ(sensor->Identity().Manufacturer, "Acme");
    EXPECT_EQ(sensor->Identity().Name, "probe");
    // Identity() was called twice, but the details were asked once.
    EXPECT_EQ(details->Calls, 1);
}

TEST(IdentityOnDemand, WhatTheBackendGaveIsKept)
{
    const auto sensor = sensorWithDetails(std::make_shared<TCountingDetails>(), "Maker");
    // The completion offers "Acme" but must not replace the "Maker" given at creation; the model
    // was empty and is filled in.
    EXPECT_EQ(sensor->Identity().Manufacturer, "Maker");
    EXPECT_EQ(sensor->Identity().Model, "T-1000");
}

// Readers on several threads (the exporter's worker and the main thread) ask at once: the
// details are looked up once and every caller sees them complete.
TEST(IdentityOnDemand, CompletesOnceWhenAskedFromManyThreadsAtOnce)
{
    const auto details = std::make_shared<TCountingDetails>();
    const auto sensor = sensorWithDetails(details);
    // Holds the threads back until all eight are created, so that their first calls to Identity()
    // overlap as far as possible.
    std::atomic<bool> go { false };
    std::atomic<int> complete { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            const TSensorIdentity& id = sensor->Identity();
            // A caller that got the identity half filled would not be counted, and the total would
            // stay below 8.
            if (id.Manufacturer == "Acme" && id.Model == "T-1000")
                ++complete;
        });
    }
    go = true;
    // The threads use the locals by reference, so they must finish before the counts are read and
    // the test returns.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(details->Calls, 1);
    EXPECT_EQ(complete, 8);
}

} // namespace
