// An in-memory sensor backend for tests: sensors of any kind, any type (255 included), objects
// of no kind, and failures on demand.
#pragma once

#include "../backend.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace System::Sensors::Testing {

// A sensor of none of the nine kinds, as a platform could hand out.
class TUnkindSensor : public TCustomSensor {
public:
    TUnkindSensor(TSensorCategory category, TSensorInit init);
    static const TSensorClass& StaticClass() noexcept;
    [[nodiscard]] const TSensorClass& ClassType() const noexcept override;
};

// A sensor of the kind of `category`, with the type ordinal `type` (UnknownSensorType allowed).
std::shared_ptr<TCustomSensor> MakeSensor(
    TSensorCategory category, std::uint8_t type, std::string name = {});

// The same from a full description: identity, type, properties and reader as `init` gives them.
std::shared_ptr<TCustomSensor> MakeSensor(TSensorCategory category, TSensorInit init);

// A reader that returns chosen readings; a property without one reads as Unavailable. Tests
// keep a reference and change Readings between reads.
class TTestReader : public TSensorReader {
public:
    TReading Read(std::uint8_t property) const override;
    TReading ReadExtra(std::size_t index) const override;
    std::map<std::uint8_t, TReading> Readings;
    std::map<std::size_t, TReading> ExtraReadings; // by index into the sensor's ExtraReadings()
};

// A sensor and the reader that gives its values.
struct TReadSensor {
    std::shared_ptr<TCustomSensor> Sensor;
    std::shared_ptr<TTestReader> Reader;
};

// A sensor of the kind of `category` as `init` describes it, read by a new TTestReader (in
// place of any reader `init` names).
TReadSensor MakeReadSensor(TSensorCategory category, TSensorInit init);
// The same with the type ordinal `type`, `identity` and `properties`.
TReadSensor MakeReadSensor(TSensorCategory category, std::uint8_t type, TSensorIdentity identity,
    std::vector<TSensorProperty> properties = {});

// What the test source holds and does; shared with the test that installed it.
struct TTestBackendState {
    TSensorArray Sensors; // what Open lists, in this order
    int OpenCalls = 0;
    int CloseCalls = 0;
    int PollCalls = 0;
    // Throw from Open (Activate) or from Poll (GetSensorsByCategory and GetSensors).
    std::function<void()> OnOpen;
    std::function<void()> OnPoll;
};

class TTestSensorSource : public TSensorSource {
public:
    explicit TTestSensorSource(std::shared_ptr<TTestBackendState> state);
    [[nodiscard]] std::string_view Name() const noexcept override { return "test"; }
    void Open(TSensorArray& sensors) override;
    void Poll(TSensorArray& sensors) override;
    void Close() noexcept override;

private:
    std::shared_ptr<TTestBackendState> state_;
};

// Makes the process-wide manager one over a single test source, and returns its state.
std::shared_ptr<TTestBackendState> InstallTestBackend();
// Makes every request for the manager fail: with what `thrower` throws, or, when it returns,
// as on a platform without a manager implementation.
void InstallFailingAccessor(std::function<void()> thrower);
// Back to the platform's own manager.
void UninstallTestBackend();

} // namespace System::Sensors::Testing
