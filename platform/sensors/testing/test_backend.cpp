/*
 * Builds in-memory sensors and readers and puts a scripted source behind the process-wide manager.
 * Both convenience overloads fill a TSensorInit and pass it to the overload that takes one, so
 * creation ends in CreateKindSensor. The test and the sources made by one installed factory share
 * a single TTestBackendState: the test edits its list and hooks, the sources count calls in it.
 */
#include "test_backend.h"

namespace System::Sensors::Testing {

namespace {
    const TSensorClass unkindClass { "TUnkindSensor", &TCustomSensor::StaticClass() };
} // namespace

TUnkindSensor::TUnkindSensor(TSensorCategory category, TSensorInit init)
    : TCustomSensor(category, std::move(init))
{ }

const TSensorClass& TUnkindSensor::StaticClass() noexcept
{
    return unkindClass;
}
const TSensorClass& TUnkindSensor::ClassType() const noexcept
{
    return StaticClass();
}

std::shared_ptr<TCustomSensor> MakeSensor(
    TSensorCategory category, std::uint8_t type, std::string name)
{
    TSensorInit init;
    init.SensorType = type;
    // Built before the move below empties `name`: "a" gives "test:a". Equal names give equal ids,
    // and an empty name gives just "test:".
    init.Identity.UniqueId = "test:" + name;
    init.Identity.Name = std::move(name);
    return MakeSensor(category, std::move(init));
}

std::shared_ptr<TCustomSensor> MakeSensor(TSensorCategory category, TSensorInit init)
{
    return CreateKindSensor(category, std::move(init));
}

TReadSensor MakeReadSensor(TSensorCategory category, TSensorInit init)
{
    auto reader = std::make_shared<TTestReader>();
    // The init and the result share one reader, so readings the test changes later show through
    // both.
    init.Reader = reader;
    return { MakeSensor(category, std::move(init)), std::move(reader) };
}

TReadSensor MakeReadSensor(TSensorCategory category, std::uint8_t type, TSensorIdentity identity,
    std::vector<TSensorProperty> properties)
{
    TSensorInit init;
    init.SensorType = type;
    init.Identity = std::move(identity);
    init.Properties = std::move(properties);
    return MakeReadSensor(category, std::move(init));
}

TReading TTestReader::Read(std::uint8_t property) const
{
    // A lookup by find adds no entry, which operator[] would do and a const method cannot.
    const auto found = Readings.find(property);
    return found == Readings.end() ? TReading {} : found->second;
}

TReading TTestReader::ReadExtra(std::size_t index) const
{
    const auto found = ExtraReadings.find(index);
    return found == ExtraReadings.end() ? TReading {} : found->second;
}

TTestSensorSource::TTestSensorSource(std::shared_ptr<TTestBackendState> state)
    : state_(std::move(state))
{ }

void TTestSensorSource::Open(TSensorArray& sensors)
{
    // Counted before the hook, so an Open that throws still counts and leaves `sensors` untouched.
    ++state_->OpenCalls;
    if (state_->OnOpen)
        state_->OnOpen();
    // Copied after the hook, which may therefore still change the list.
    sensors = state_->Sensors;
}

void TTestSensorSource::Poll(TSensorArray& sensors)
{
    ++state_->PollCalls;
    if (state_->OnPoll)
        state_->OnPoll();
    sensors = state_->Sensors;
}

void TTestSensorSource::Close() noexcept
{
    ++state_->CloseCalls;
}

std::shared_ptr<TTestBackendState> InstallTestBackend()
{
    auto state = std::make_shared<TTestBackendState>();
    // The captured pointer keeps the state alive, and counts carry on across managers made by this
    // factory.
    SetManagerFactory([state] {
        std::vector<std::unique_ptr<TSensorSource>> sources;
        sources.push_back(std::make_unique<TTestSensorSource>(state));
        return std::make_unique<TSensorManager>(std::move(sources));
    });
    return state;
}

void InstallFailingAccessor(std::function<void()> thrower)
{
    SetManagerFactory([thrower = std::move(thrower)]() -> std::unique_ptr<TSensorManager> {
        // Calling an empty std::function would throw std::bad_function_call instead of reaching
        // the null result.
        if (thrower)
            thrower();
        return nullptr;
    });
}

void UninstallTestBackend()
{
    SetManagerFactory({});
}

} // namespace System::Sensors::Testing
