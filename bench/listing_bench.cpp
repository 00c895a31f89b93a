// The two listings over the in-memory backend: the kind listing, and the category listing over
// N sensors of every kind.
#include "listing/commands.h"
#include "platform/sensors/testing/test_backend.h"
#include "sensor_mix.h"

#include <benchmark/benchmark.h>

using namespace System::Sensors;
using namespace System::Sensors::Testing;

namespace {

void BM_KindListing(benchmark::State& state)
{
    auto backend = InstallTestBackend();
    sensorscope::TStringLines lines;
    for (auto _ : state) {
        sensorscope::ListSensorKinds(lines);
        benchmark::DoNotOptimize(lines.Lines.data());
    }
    UninstallTestBackend();
}
BENCHMARK(BM_KindListing);

void BM_ActivateAndCategoryListing(benchmark::State& state)
{
    auto backend = InstallTestBackend();
    backend->Sensors = sensorscope::bench::SensorMix(static_cast<std::size_t>(state.range(0)));
    sensorscope::TStringLines lines;
    for (auto _ : state) {
        sensorscope::ActivateSensorManager();
        sensorscope::ListSensorCategories(lines);
        benchmark::DoNotOptimize(lines.Lines.data());
    }
    state.counters["per_sensor_ns"] = benchmark::Counter(static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    UninstallTestBackend();
}
BENCHMARK(BM_ActivateAndCategoryListing)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
