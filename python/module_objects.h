// Sensors and readings as Python gets them.
#pragma once

#include "module_state.h"
#include "readings.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sensorscope::python {

using namespace System::Sensors;
namespace cli = sensorscope::cli;

// A reading as Python gets it.
struct TPyReading {
    std::string Name;
    py::object Value; // float, str or None
    std::string Unit;
    std::string Status;
    bool Extra = false;
    bool IsText = false;
    py::object Source; // str or None
    py::object Reason;
    py::object Word;
    std::string Role; // "value", "limit" or "state"
    py::dict Limits;
    py::list Alarms;
    py::dict LimitErrors;
    bool Ok = false;
};
py::object textOrNone(const std::string& text);

TPyReading toPython(const cli::TReadingLine& line);

// How long a read may take in all, as `show` bounds it.
constexpr std::chrono::seconds ReadTimeout { 10 };
// What a rate (a power from an energy counter) is measured over on a sensor's first read.
constexpr std::chrono::milliseconds RateWindow { 250 };

class TPySensor {
public:
    explicit TPySensor(TListed listed)
        : listed_(std::move(listed))
    { }

    [[nodiscard]] const TCustomSensor& Sensor() const { return *listed_.Sensor; }
    [[nodiscard]] const TListed& Listed() const { return listed_; }

    // Who the sensor is, with maker, model and serial looked up on the device at the first ask.
    [[nodiscard]] const TSensorIdentity& Identity() const
    {
        const TCustomSensor& sensor = *listed_.Sensor;
        const TLocked locked;
        return sensor.Identity();
    }

    [[nodiscard]] std::vector<TPyReading> Read()
    {
        std::vector<cli::TReadingLine> lines;
        bool primed = false;
        {
            const TLocked locked;
            checkOpen();
            // A rate (a power from an energy counter) needs an interval: the first read of a
            // sensor takes its first sample, then waits as show does, without the lock.
            if (!primed_) {
                primed_ = true;
                primed = listed_.Sensor->PrimeRates();
            }
            if (!primed)
                lines = readNow();
        }
        if (primed) {
            {
                const py::gil_scoped_release release;
                std::this_thread::sleep_for(RateWindow);
            }
            const TLocked locked;
            checkOpen();
            lines = readNow();
        }
        std::vector<TPyReading> readings;
        readings.reserve(lines.size());
        for (const cli::TReadingLine& line : lines)
            readings.push_back(toPython(line));
        return readings;
    }

private:
    // Under the lock: the sensor's readers are open while the activation that listed it lasts.
    void checkOpen() const
    {
        const TFramework& f = framework();
        if (f.Entered == 0 || f.Generation != listed_.Generation)
            throw EModule(TErrorKind::Closed,
                oneLine("the Manager that listed " + listed_.Sensor->Name()
                    + " was closed since: list the sensors again in an entered Manager"));
    }

    // Under the lock.
    [[nodiscard]] std::vector<cli::TReadingLine> readNow() const
    {
        const auto deadline = std::chrono::steady_clock::now() + ReadTimeout;
        return cli::ReadSensor(
            *listed_.Sensor, [deadline] { return std::chrono::steady_clock::now() < deadline; });
    }

    TListed listed_;
    bool primed_ = false;
};

// What appeared and went since a Manager last looked.
struct TChanges {
    std::vector<std::shared_ptr<TPySensor>> Appeared;
    std::vector<std::string> Vanished;
};
std::set<std::string> idsOf(const std::vector<TListed>& listed);

} // namespace sensorscope::python
