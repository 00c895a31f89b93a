// The exporter's reading worker: the one thread that lists and reads the sensors for every
// scrape (serve's requests and the metrics command alike), bound by a deadline, and what one
// scrape found.
#pragma once

#include "readings.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sensorscope::cli {

// Why a reading was not counted as a value: its read status, or that it missed the deadline.
inline constexpr std::array<std::string_view, 8> ReadErrorReasons { "unavailable",
    "permission_denied", "device_gone", "no_data", "invalid", "timed_out", "fault",
    "deadline_exceeded" };
inline constexpr std::size_t DeadlineExceeded = 7;
// One reason for each read status but Ok, in the order of TReadStatus, then the deadline's.
static_assert(DeadlineExceeded == static_cast<std::size_t>(System::Sensors::TReadStatus::Fault)
    && ReadErrorReasons.size() == DeadlineExceeded + 1
    && ReadErrorReasons.size() == System::Sensors::ReadStatusCount);
using TReadErrorCounts = std::array<std::uint64_t, ReadErrorReasons.size()>;

// One sensor of one scrape, copied out of the manager with the readings taken in time.
struct TSampledSensor {
    std::string Name;
    std::string Category;
    std::string Type;
    std::string Manufacturer;
    std::string Model;
    std::string Serial;
    std::string Id;
    std::vector<TReadingLine> Readings; // those read before the deadline
};

// What one scrape found.
struct TScrape {
    std::vector<TSampledSensor> Sensors;
    TReadErrorCounts ReadErrors {}; // since the start of the process
    std::size_t Missed = 0; // readings of this scrape that missed its deadline
    double DurationSeconds = 0.0;
    std::optional<std::string> Failure; // the manager could not list the sensors
};

// The one thread that touches the sensor manager, which is single-threaded. Scrape hands it a
// request and waits for it until a deadline; what was not read by then is counted as missed and
// left to the thread, which drops it when the read returns. A read that hangs holds only that
// thread: later scrapes still answer at their deadline, with what they could not read counted.
class TScrapeWorker {
public:
    TScrapeWorker();
    ~TScrapeWorker();
    TScrapeWorker(const TScrapeWorker&) = delete;
    TScrapeWorker& operator=(const TScrapeWorker&) = delete;

    // Switches the manager on and lists the sensors, reading none, waiting at most `deadline`:
    // why the manager cannot start, or none (also when it took longer).
    std::optional<std::string> Start(std::chrono::nanoseconds deadline);

    // Lists the sensors and reads each now, waiting at most `deadline`. Thread-safe; scrapes
    // are read one after another. Readings that are rates between two readings (a powercap
    // zone's power) give the rate since the scrape before; a scrape with no scrape before it
    // (the metrics command) gives them a `rateWindow` of their own, all of them the same one.
    TScrape Scrape(std::chrono::nanoseconds deadline,
        std::chrono::nanoseconds rateWindow = std::chrono::nanoseconds::zero());

    // Ends the thread, waiting at most `grace` for a read in progress. False when the thread
    // is still in a read: the caller must then end the process without destroying the manager.
    bool Stop(std::chrono::nanoseconds grace);

private:
    struct TJob;
    struct TShared;
    static void read(TShared& shared, TJob& job);

    std::shared_ptr<TShared> shared_;
    std::thread thread_;
};

} // namespace sensorscope::cli
