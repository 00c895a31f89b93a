// Loading a machine that bench/gen_testbed.py wrote into an in-process umockdev testbed.
#pragma once

#include <umockdev.h>

#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace sensorscope::bench {

struct TTestbedDeleter {
    void operator()(UMockdevTestbed* bed) const noexcept { g_object_unref(bed); }
};
using TTestbedPtr = std::unique_ptr<UMockdevTestbed, TTestbedDeleter>;

// A description file as the chains it holds: a device record followed by its ancestors' records.
// umockdev parses one string in time quadratic in its length, so each chain is added alone.
inline std::vector<std::string> DeviceChains(std::istream& in)
{
    std::vector<std::string> chains;
    std::string line;
    std::string previous; // the last record's sysfs path
    while (std::getline(in, line)) {
        if (line.starts_with("P: ")) {
            std::string path = line.substr(3);
            if (chains.empty() || !previous.starts_with(path + "/"))
                chains.emplace_back();
            previous = std::move(path);
        }
        if (!chains.empty())
            chains.back().append(line).push_back('\n');
    }
    return chains;
}

// The machine `name` (iio-1000, hwmon-100, ...) of the bench_testbeds target, or null with
// `error` set. umockdev redirects to the newest testbed, whose root it puts in UMOCKDEV_DIR.
inline TTestbedPtr LoadTestbed(
    const std::string& directory, const std::string& name, std::string& error)
{
    const std::string file = directory + "/" + name + ".umockdev";
    std::ifstream in(file);
    if (!in) {
        error = file + ": cannot open; build the bench_testbeds target";
        return nullptr;
    }
    TTestbedPtr bed(umockdev_testbed_new());
    for (const std::string& chain : DeviceChains(in)) {
        GError* failure = nullptr;
        if (!umockdev_testbed_add_from_string(bed.get(), chain.c_str(), &failure)) {
            error = file + ": " + (failure ? failure->message : "bad record");
            g_clear_error(&failure);
            return nullptr;
        }
    }
    return bed;
}

} // namespace sensorscope::bench
