// "Activate" and the category listing through the Linux manager on generated machines of 100 to
// 10,000 sensors: IIO accelerometers, and hwmon chips of ten features each. The per-sensor
// figure must stay flat as the count grows. The machines are written by bench/gen_testbed.py
// at build time; run under umockdev-wrapper.
#include "listing/commands.h"
#include "platform/sensors/backend.h"
#include "testbed.h"

#include <benchmark/benchmark.h>
#include <umockdev.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace System::Sensors;

using sensorscope::bench::TTestbedPtr;

// One testbed at a time: umockdev redirects to the newest.
TTestbedPtr loadMachine(benchmark::State& state, const std::string& name)
{
    std::string error;
    TTestbedPtr bed = sensorscope::bench::LoadTestbed(SENSORSCOPE_BENCH_TESTBEDS, name, error);
    if (!bed)
        state.SkipWithError(error.c_str());
    return bed;
}

void activateAndListCategories(benchmark::State& state, const char* source, int perDevice)
{
    const auto sensors = static_cast<std::size_t>(state.range(0));
    const TTestbedPtr bed = loadMachine(
        state, std::string(source) + "-" + std::to_string(state.range(0) / perDevice));
    if (!bed)
        return;
    // Only true once a testbed exists.
    if (!umockdev_in_mock_environment()) {
        state.SkipWithError("run under umockdev-wrapper");
        return;
    }
    Testing::SetManagerFactory([] { return CreatePlatformSensorManager(); });
    sensorscope::TStringLines lines;
    for (auto _ : state) {
        sensorscope::ActivateSensorManager();
        sensorscope::ListSensorCategories(lines);
        benchmark::DoNotOptimize(lines.Lines.data());
    }
    const std::size_t listed = TSensorManager::Current().GetSensors().size();
    sensorscope::DeactivateSensorManager();
    Testing::SetManagerFactory({});
    if (listed != sensors)
        state.SkipWithError("the manager does not list every generated sensor");
    state.counters["per_sensor"] = benchmark::Counter(static_cast<double>(sensors),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_IioActivateAndCategoryListing(benchmark::State& state)
{
    activateAndListCategories(state, "iio", 1);
}

// Ten features per chip, as bench/gen_testbed.py writes them.
void BM_HwmonActivateAndCategoryListing(benchmark::State& state)
{
    activateAndListCategories(state, "hwmon", 10);
}

// One IIO device whose accelerometer has N channels told apart by a modifier, all of one
// sensor: grouping them must cost the same per channel at any N. The channels are written
// straight into the testbed's sysfs, which umockdev's parser would take minutes over.
void BM_IioModifierChannels(benchmark::State& state)
{
    const TTestbedPtr bed(umockdev_testbed_new());
    gchar* sysPath = umockdev_testbed_add_device(bed.get(), "iio", "iio:device0", nullptr, "name",
        "bench\n", nullptr, "DEVTYPE", "iio_device", nullptr);
    const std::string dir = std::string(umockdev_testbed_get_root_dir(bed.get())) + sysPath;
    g_free(sysPath);
    for (std::int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(dir + "/in_accel_m" + std::to_string(i) + "_raw") << i << '\n';
    std::ofstream(dir + "/in_accel_x_raw") << "1\n";
    if (!umockdev_in_mock_environment()) {
        state.SkipWithError("run under umockdev-wrapper");
        return;
    }
    Testing::SetManagerFactory([] { return CreatePlatformSensorManager(); });
    for (auto _ : state) {
        sensorscope::ActivateSensorManager();
        benchmark::DoNotOptimize(TSensorManager::Current().GetSensors().size());
        sensorscope::DeactivateSensorManager();
    }
    sensorscope::ActivateSensorManager();
    const std::size_t listed = TSensorManager::Current().GetSensors().size();
    sensorscope::DeactivateSensorManager();
    Testing::SetManagerFactory({});
    if (listed != 1)
        state.SkipWithError("the channels do not form one sensor");
    state.counters["per_channel"] = benchmark::Counter(static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_IioModifierChannels)->Arg(5000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IioActivateAndCategoryListing)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HwmonActivateAndCategoryListing)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
