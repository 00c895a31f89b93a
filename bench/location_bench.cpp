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
#include <vector>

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

// The reads of every property of a gpsd sensor whose fix lacks two of its fields (no error
// radius, no magnetic heading), from a peer that stays connected as gpsd does: the wait for
// the missing fields, which the reads share, and the connections they open per pass.
void BM_GpsdReadSensor(benchmark::State& state)
{
    const std::string list = R"({"class":"DEVICES","devices":[{"path":"/dev/ttyACM0"}]})"
                             "\n";
    const std::string fix = R"({"class":"TPV","device":"/dev/ttyACM0","mode":3,"lat":52.52,)"
                            R"("lon":13.41,"altMSL":34.5,"speed":6.3,"track":84.4})"
                            "\n";
    std::vector<int> peers;
    Linux::TGpsdSource source([&] {
        int ends[2] = { -1, -1 };
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
            return -1;
        const std::string& answer = peers.empty() ? list : fix;
        (void)::send(ends[1], answer.data(), answer.size(), MSG_NOSIGNAL);
        peers.push_back(ends[1]);
        return ends[0];
    });
    TSensorArray sensors;
    source.Open(sensors);
    if (sensors.size() == 1) {
        for (auto _ : state) {
            for (const TSensorProperty& property : sensors[0]->AvailableProperties())
                benchmark::DoNotOptimize(sensors[0]->Read(property.Ordinal));
        }
        state.counters["connections"] = benchmark::Counter(
            static_cast<double>(peers.size() - 1), benchmark::Counter::kAvgIterations);
    } else {
        state.SkipWithError("the device was not listed");
    }
    sensors.clear();
    source.Close();
    for (int fd : peers)
        ::close(fd);
}
BENCHMARK(BM_GpsdReadSensor)
    ->Name("GpsdReadSensor/fix_lacking_two_fields")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
