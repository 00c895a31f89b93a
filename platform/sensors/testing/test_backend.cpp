#include "test_backend.h"

namespace System::Sensors::Testing {

namespace {
    const TSensorClass unkindClass { "TUnkindSensor", &TCustomSensor::StaticClass() };

    template <class Kind> std::shared_ptr<TCustomSensor> make(TSensorInit init)
    {
        return std::make_shared<Kind>(std::move(init));
    }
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
    init.Identity.UniqueId = "test:" + name;
    init.Identity.Name = std::move(name);
    return MakeSensor(category, std::move(init));
}

std::shared_ptr<TCustomSensor> MakeSensor(TSensorCategory category, TSensorInit init)
{
    switch (category) {
    case TSensorCategory::Location:
        return make<TCustomLocationSensor>(std::move(init));
    case TSensorCategory::Environmental:
        return make<TCustomEnvironmentalSensor>(std::move(init));
    case TSensorCategory::Motion:
        return make<TCustomMotionSensor>(std::move(init));
    case TSensorCategory::Orientation:
        return make<TCustomOrientationSensor>(std::move(init));
    case TSensorCategory::Mechanical:
        return make<TCustomMechanicalSensor>(std::move(init));
    case TSensorCategory::Electrical:
        return make<TCustomElectricalSensor>(std::move(init));
    case TSensorCategory::Biometric:
        return make<TCustomBiometricSensor>(std::move(init));
    case TSensorCategory::Light:
        return make<TCustomLightSensor>(std::move(init));
    case TSensorCategory::Scanner:
        return make<TCustomScannerSensor>(std::move(init));
    }
    return nullptr;
}

TReading TTestReader::Read(std::uint8_t property) const
{
    const auto found = Readings.find(property);
    return found == Readings.end() ? TReading {} : found->second;
}

TTestSensorSource::TTestSensorSource(std::shared_ptr<TTestBackendState> state)
    : state_(std::move(state))
{ }

void TTestSensorSource::Open(TSensorArray& sensors)
{
    ++state_->OpenCalls;
    if (state_->OnOpen)
        state_->OnOpen();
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
