// What the location sources add to Activate when their services are absent: no gpsd on
// 127.0.0.1:2947 and no GeoClue2 on the system bus (or no system bus). Run on a machine where
// neither runs; the empty manager is the Linux manager as it was without these sources.
#include "platform/sensors/backend.h"
#include "platform/sensors/linux/geoclue_source.h"
#include "platform/sensors/linux/gpsd_source.h"

#include <benchmark/benchmark.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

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

// Open and a Poll of the gpsd source whose watch lists `range(0)` devices, one DEVICE report
// each, over a socket pair: the cost of following gpsd's devices, which grows linearly up to
// the cap.
void BM_GpsdListing(benchmark::State& state)
{
    std::string reports = "{\"class\":\"DEVICES\",\"devices\":[]}\n";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        reports += "{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB" + std::to_string(i)
            + "\",\"activated\":\"2026-01-01T00:00:00.000Z\"}\n";
    for (auto _ : state) {
        int ends[2] = { -1, -1 };
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
            state.SkipWithError("no socket pair");
            return;
        }
        (void)::send(ends[1], reports.data(), reports.size(), MSG_NOSIGNAL);
        bool handed = false;
        Linux::TGpsdSource source([&] { return std::exchange(handed, true) ? -1 : ends[0]; });
        TSensorArray sensors;
        source.Open(sensors);
        source.Poll(sensors);
        if (sensors.size() != static_cast<std::size_t>(state.range(0)))
            state.SkipWithError("not every device was listed");
        source.Close();
        ::close(ends[1]);
    }
}
BENCHMARK(BM_GpsdListing)
    ->Name("GpsdListing")
    ->RangeMultiplier(4)
    ->Range(16, 256)
    ->Unit(benchmark::kMicrosecond);

} // namespace
