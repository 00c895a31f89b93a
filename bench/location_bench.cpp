// What the location sources add to Activate when their services are absent: no gpsd on
// 127.0.0.1:2947 and no GeoClue2 on the system bus (or no system bus). Run on a machine where
// neither runs; the empty manager is the Linux manager as it was without these sources.
#include "platform/sensors/backend.h"
#include "platform/sensors/linux/geoclue_source.h"
#include "platform/sensors/linux/gpsd_source.h"

#include <benchmark/benchmark.h>

using namespace System::Sensors;

namespace {

template <class... Sources> void BM_Activate(benchmark::State& state)
{
    std::vector<std::unique_ptr<TSensorSource>> sources;
    (sources.push_back(std::make_unique<Sources>()), ...);
    TSensorManager manager(std::move(sources));
    for (auto _ : state) {
        manager.Activate();
        benchmark::DoNotOptimize(manager.GetSensors().size());
        manager.Deactivate();
    }
}
BENCHMARK(BM_Activate<>)->Name("Activate/empty")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Activate<Linux::TGpsdSource>)
    ->Name("Activate/gpsd_absent")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Activate<Linux::TGeoClueSource>)
    ->Name("Activate/geoclue_absent")
    ->Unit(benchmark::kMicrosecond);

void BM_ActivatePlatform(benchmark::State& state)
{
    const auto manager = CreatePlatformSensorManager();
    for (auto _ : state) {
        manager->Activate();
        benchmark::DoNotOptimize(manager->GetSensors().size());
        manager->Deactivate();
    }
}
BENCHMARK(BM_ActivatePlatform)->Name("Activate/platform")->Unit(benchmark::kMicrosecond);

} // namespace
