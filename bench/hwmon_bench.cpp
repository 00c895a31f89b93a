// Activate plus the category listing through the Linux manager on generated hwmon-only
// testbeds (libumockdev; run under umockdev-wrapper). Each chip has ten features: four
// voltages, three fans and three labelled temperatures, as a Super I/O chip shows them.
#include "platform/sensors/sensors.h"
#include "sensors/commands.h"

#include <umockdev.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr std::size_t FeaturesPerChip = 10;

std::string chipText(int n)
{
    const std::string device = "/devices/platform/bench." + std::to_string(n);
    std::string text = "P: " + device + "/hwmon/hwmon" + std::to_string(n)
        + "\nE: SUBSYSTEM=hwmon\nA: name=bench\\n\n";
    for (int i = 0; i < 4; ++i)
        text += "A: in" + std::to_string(i) + "_input=1000\\n\nA: in" + std::to_string(i)
            + "_max=2000\\n\n";
    for (int i = 1; i <= 3; ++i) {
        text += "A: fan" + std::to_string(i) + "_input=900\\n\n";
        text += "A: temp" + std::to_string(i) + "_input=40000\\n\nA: temp" + std::to_string(i)
            + "_label=Zone " + std::to_string(i) + "\\n\n";
    }
    text += "L: device=../../../bench." + std::to_string(n) + "\n\nP: " + device
        + "\nE: SUBSYSTEM=platform\n\n";
    return text;
}

struct TTestbedDeleter {
    void operator()(UMockdevTestbed* testbed) const noexcept { g_object_unref(testbed); }
};

void BM_HwmonActivateAndCategoryListing(benchmark::State& state)
{
    const std::unique_ptr<UMockdevTestbed, TTestbedDeleter> testbed(umockdev_testbed_new());
    if (!umockdev_in_mock_environment()) {
        state.SkipWithError("run under umockdev-wrapper");
        return;
    }
    const int chips = static_cast<int>(state.range(0));
    for (int n = 0; n < chips; ++n)
        umockdev_testbed_add_from_string(testbed.get(), chipText(n).c_str(), nullptr);

    sensorscope::TStringLines lines;
    for (auto _ : state) {
        sensorscope::ActivateSensorManager();
        sensorscope::ListSensorCategories(lines);
        benchmark::DoNotOptimize(lines.Lines.data());
    }
    const std::size_t listed = System::Sensors::TSensorManager::Current().GetSensors().size();
    sensorscope::DeactivateSensorManager();
    if (listed != static_cast<std::size_t>(chips) * FeaturesPerChip)
        state.SkipWithError("the testbed did not list every sensor");
    state.counters["sensors"] = static_cast<double>(listed);
    state.counters["per_sensor"] = benchmark::Counter(static_cast<double>(listed),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_HwmonActivateAndCategoryListing)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

} // namespace
