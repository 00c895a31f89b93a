// What the tests of the subcommands share: the tool run on a command line over the in-memory
// backend, with its output, errors and clocks in the test's hands.
#pragma once

#include "../unit/test_support.h"

#include "cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace sensorscope::testing {

using namespace System::Sensors;
using namespace System::Sensors::Testing;
using namespace sensorscope::cli;

using TEnv = TCustomEnvironmentalSensor::TProperty;
using TLoc = TCustomLocationSensor::TProperty;

inline std::uint8_t ord(auto property)
{
    return static_cast<std::uint8_t>(property);
}

// An identity with a maker, a model and a serial beside `name` and `uniqueId`.
inline TSensorIdentity Identity(std::string name, std::string uniqueId)
{
    return { std::move(name), "Acme", "T-1000", "SN42", std::move(uniqueId) };
}

// A file name in the temporary directory that no other run of the test uses.
inline std::filesystem::path tempCsv(const std::string& name)
{
    return std::filesystem::temp_directory_path()
        / (name + "-" + std::to_string(std::random_device {}()) + ".csv");
}

inline std::size_t lineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Cli : public TestBackendFixture {
protected:
    Cli()
    {
        io.Out = [this](std::string_view text) { return out.append(text), true; };
        io.Err = [this](std::string_view text) { return err.append(text), true; };
        io.Flush = [] { return true; };
        io.Now = [this] { return clock += std::chrono::seconds(1); };
        io.Sleep = [this](std::chrono::nanoseconds) {
            if (++sleeps > MaxSleeps)
                return ADD_FAILURE() << "watch does not end", false;
            if (onSleep)
                return onSleep(sleeps);
            return true;
        };
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "sensorscope-cli");
        std::vector<const char*> argv;
        argv.reserve(args.size());
        for (const auto& arg : args)
            argv.push_back(arg.c_str());
        return RunCli(static_cast<int>(argv.size()), argv.data(), io);
    }

    // A Temperature sensor and a Motion sensor of type 255 whose id holds a comma and a quote.
    std::shared_ptr<TTestReader> addTwoSensors()
    {
        auto [thermo, thermoReader] = MakeReadSensor(TSensorCategory::Environmental,
            ord(TEnvironmentalSensorType::Temperature), Identity("Température CPU", "hwmon:temp1"),
            { { ord(TEnv::Temperature), TUnit::Celsius },
                { ord(TEnv::Humidity), TUnit::Percent } });
        auto [steps, stepsReader] = MakeReadSensor(
            TSensorCategory::Motion, UnknownSensorType, Identity("steps", "iio:dev,\"0\""));
        backend->Sensors = { thermo, steps };
        thermoReader->Readings[ord(TEnv::Temperature)] = { TReadStatus::Ok, 41.5 };
        thermoReader->Readings[ord(TEnv::Humidity)] = { TReadStatus::PermissionDenied, 0 };
        return thermoReader;
    }

    static constexpr int MaxSleeps = 100;
    TCliIo io;
    std::string out;
    std::string err;
    int sleeps = 0;
    std::function<bool(int)> onSleep;
    // 2026-12-20T05:54:17Z, one second on at each request.
    std::chrono::system_clock::time_point clock { std::chrono::seconds(1797746057) };
};

} // namespace sensorscope::testing
