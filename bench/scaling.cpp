// "Activate" and the category listing at 1,000 and at 10,000 sensors, measured side by side: the
// two sizes take turns in one process, so that a machine whose speed drifts (a shared virtual
// machine's does, by a fifth within a minute) weighs on both alike.
//
//   scaling test|iio|hwmon|libsensors [RUNS (5)] [PAIRS (7)]
//
// test: the in-memory backend; iio, hwmon: the Linux manager on the machines of bench_testbeds,
// under umockdev-wrapper (iio-1000 and iio-10000; hwmon-100 and hwmon-1000, ten features per
// chip); libsensors: what libsensors alone does for a listing on the hwmon machines (its scan
// and configuration, every chip's name and every feature's label, as bench/libsensors_scan.cpp),
// whose growth the hwmon source's sits on. Each run times PAIRS pairs of batches, one batch of each
// size; a batch is one or more whole cycles of Activate and the listing, the small size ten times
// as many as the large, so both last alike. The pairs alternate which size goes first. A pair's
// ratio is the large batch's CPU time per cycle over the small one's; the run's ratio is the median
// of its pairs'. One line of JSON per run on standard output.
#include "listing/commands.h"
#include "platform/sensors/backend.h"
#include "platform/sensors/testing/test_backend.h"
#include "sensor_mix.h"
#include "testbed.h"

#include <sensors/sensors.h>
#include <umockdev.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace System::Sensors;
using sensorscope::bench::TTestbedPtr;

constexpr std::size_t Small = 1000;
constexpr std::size_t Large = 10000;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One size of machine: makes it current, and says how many sensors the manager lists on it.
struct TSize {
    std::size_t Sensors;
    std::function<void()> Select;
};

// What a cycle does, and how many sensors (features) it found in its last.
struct TWork {
    std::function<void()> Cycle;
    std::function<std::size_t()> Listed;
};

// CPU seconds per cycle of `cycles` cycles on `size`; fails when the listing is not the size's.
double timeBatch(const TSize& size, int cycles, const TWork& work)
{
    size.Select();
    const double start = cpuSeconds();
    for (int i = 0; i < cycles; ++i)
        work.Cycle();
    const double seconds = (cpuSeconds() - start) / cycles;
    const std::size_t listed = work.Listed();
    if (listed != size.Sensors) {
        std::fprintf(stderr, "scaling: %zu sensors listed where the machine has %zu\n", listed,
            size.Sensors);
        std::exit(1);
    }
    return seconds;
}

// Activate and the category listing.
TWork listingWork(sensorscope::TStringLines& lines)
{
    return { [&lines] {
                sensorscope::ActivateSensorManager();
                sensorscope::ListSensorCategories(lines);
            },
        [] { return TSensorManager::Current().GetSensors().size(); } };
}

// libsensors' scan, names and labels, as bench/libsensors_scan.cpp.
TWork libsensorsWork(std::size_t& features)
{
    return { [&features] {
                if (sensors_init(nullptr) != 0) {
                    std::fputs("scaling: sensors_init failed\n", stderr);
                    std::exit(1);
                }
                std::string out;
                features = 0;
                int nr = 0;
                while (const sensors_chip_name* chip = sensors_get_detected_chips(nullptr, &nr)) {
                    char name[256];
                    if (sensors_snprintf_chip_name(name, sizeof name, chip) < 0)
                        continue;
                    int f = 0;
                    while (const sensors_feature* feature = sensors_get_features(chip, &f)) {
                        char* label = sensors_get_label(chip, feature);
                        out.append(name).append(" ").append(label ? label : feature->name);
                        std::free(label);
                        ++features;
                    }
                }
                sensors_cleanup();
            },
        [&features] { return features; } };
}

int measure(std::string_view backend, const TSize& small, const TSize& large, int runs, int pairs)
{
    sensorscope::TStringLines lines;
    std::size_t features = 0;
    const TWork work = backend == "libsensors" ? libsensorsWork(features) : listingWork(lines);
    // Warm-up, and the batch sizes: a large batch of at least 0.2 s of CPU.
    timeBatch(small, 1, work);
    const double once = timeBatch(large, 1, work);
    const int largeCycles = std::max(1, static_cast<int>(std::ceil(0.2 / std::max(once, 1e-9))));
    const int smallCycles = 10 * largeCycles;
    for (int run = 1; run <= runs; ++run) {
        std::vector<double> ratios;
        std::vector<double> smallTimes;
        std::vector<double> largeTimes;
        for (int pair = 0; pair < pairs; ++pair) {
            double s = 0;
            double l = 0;
            if (pair % 2 == 0) {
                s = timeBatch(small, smallCycles, work);
                l = timeBatch(large, largeCycles, work);
            } else {
                l = timeBatch(large, largeCycles, work);
                s = timeBatch(small, smallCycles, work);
            }
            smallTimes.push_back(s);
            largeTimes.push_back(l);
            ratios.push_back(l / s);
        }
        std::printf("{\"backend\": \"%.*s\", \"run\": %d, \"pairs\": %d, \"small_cycles\": %d, "
                    "\"large_cycles\": %d, \"small_ms\": %.4f, \"large_ms\": %.4f, "
                    "\"ratio\": %.4f}\n",
            static_cast<int>(backend.size()), backend.data(), run, pairs, smallCycles, largeCycles,
            median(smallTimes) * 1e3, median(largeTimes) * 1e3, median(ratios));
        std::fflush(stdout);
    }
    sensorscope::DeactivateSensorManager();
    return 0;
}

int inMemory(int runs, int pairs)
{
    auto backend = Testing::InstallTestBackend();
    const TSensorArray small = sensorscope::bench::SensorMix(Small);
    const TSensorArray large = sensorscope::bench::SensorMix(Large);
    const int result = measure("test", { Small, [&] { backend->Sensors = small; } },
        { Large, [&] { backend->Sensors = large; } }, runs, pairs);
    Testing::UninstallTestBackend();
    return result;
}

// Both machines stay loaded; umockdev reads the testbed's root from UMOCKDEV_DIR at every call,
// which selects one. The manager has no threads of its own, so nothing reads it meanwhile.
int onTestbeds(std::string_view source, int runs, int pairs)
{
    const bool hwmon = source == "hwmon" || source == "libsensors";
    const std::size_t perDevice = hwmon ? 10 : 1;
    std::string error;
    const std::string prefix = std::string(hwmon ? "hwmon" : source) + "-";
    const TTestbedPtr smallBed = sensorscope::bench::LoadTestbed(
        SENSORSCOPE_BENCH_TESTBEDS, prefix + std::to_string(Small / perDevice), error);
    const TTestbedPtr largeBed = smallBed
        ? sensorscope::bench::LoadTestbed(
            SENSORSCOPE_BENCH_TESTBEDS, prefix + std::to_string(Large / perDevice), error)
        : nullptr;
    if (!largeBed) {
        std::fprintf(stderr, "scaling: %s\n", error.c_str());
        return 1;
    }
    if (!umockdev_in_mock_environment()) {
        std::fputs("scaling: run under umockdev-wrapper\n", stderr);
        return 1;
    }
    const auto root = [](UMockdevTestbed* bed) {
        const std::unique_ptr<gchar, decltype(&g_free)> dir(
            umockdev_testbed_get_root_dir(bed), g_free);
        return std::string(dir.get());
    };
    const std::string smallRoot = root(smallBed.get());
    const std::string largeRoot = root(largeBed.get());
    Testing::SetManagerFactory([] { return CreatePlatformSensorManager(); });
    const int result
        = measure(source, { Small, [&] { setenv("UMOCKDEV_DIR", smallRoot.c_str(), 1); } },
            { Large, [&] { setenv("UMOCKDEV_DIR", largeRoot.c_str(), 1); } }, runs, pairs);
    Testing::SetManagerFactory({});
    setenv("UMOCKDEV_DIR", largeRoot.c_str(), 1);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view backend = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 7;
    if ((backend != "test" && backend != "iio" && backend != "hwmon" && backend != "libsensors")
        || runs < 1 || pairs < 1) {
        std::fputs("usage: scaling test|iio|hwmon|libsensors [RUNS] [PAIRS]\n", stderr);
        return 2;
    }
    return backend == "test" ? inMemory(runs, pairs) : onTestbeds(backend, runs, pairs);
}
