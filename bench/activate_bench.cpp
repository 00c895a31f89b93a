// "Activate" and the category listing on generated machines of 100 to 10,000 IIO sensors. The
// per-sensor figure must stay flat as the count grows. Runs under umockdev's preload library.
#include "platform/sensors/backend.h"
#include "sensors/commands.h"

#include <benchmark/benchmark.h>
#include <umockdev.h>

#include <memory>
#include <string>

namespace {

using namespace System::Sensors;

struct TestbedDeleter {
    void operator()(UMockdevTestbed* bed) const noexcept { g_object_unref(bed); }
};

// One testbed at a time: umockdev redirects to the newest.
class GeneratedMachine {
public:
    void Ensure(int sensors)
    {
        if (sensors == sensors_)
            return;
        bed_.reset();
        bed_.reset(umockdev_testbed_new());
        for (int i = 0; i < sensors; ++i) {
            const std::string name = "iio:device" + std::to_string(i);
            umockdev_testbed_add_device(bed_.get(), "iio", name.c_str(), nullptr, "name",
                "accel_3d\n", "in_accel_x_raw", "12\n", "in_accel_y_raw", "-3\n", "in_accel_z_raw",
                "1020\n", "in_accel_scale", "0.009582\n", "sampling_frequency", "10\n", nullptr,
                "DEVTYPE", "iio_device", nullptr);
        }
        sensors_ = sensors;
    }

private:
    std::unique_ptr<UMockdevTestbed, TestbedDeleter> bed_ {};
    int sensors_ = -1;
};

GeneratedMachine machine;

void ActivateAndListCategories(benchmark::State& state)
{
    const int sensors = static_cast<int>(state.range(0));
    machine.Ensure(sensors);
    const std::unique_ptr<TSensorManager> manager = CreatePlatformSensorManager();
    Testing::SetManagerFactory([] { return CreatePlatformSensorManager(); });
    sensorscope::TStringLines lines;
    for (auto _ : state) {
        sensorscope::ActivateSensorManager();
        sensorscope::ListSensorCategories(lines);
        benchmark::DoNotOptimize(lines.Lines.data());
    }
    if (lines.Lines.size() != static_cast<std::size_t>(sensors) + SensorCategoryCount)
        state.SkipWithError("the listing does not hold every generated sensor");
    sensorscope::DeactivateSensorManager();
    Testing::SetManagerFactory({});
    state.counters["per_sensor"] = benchmark::Counter(static_cast<double>(sensors),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(ActivateAndListCategories)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
