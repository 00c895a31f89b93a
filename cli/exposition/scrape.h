// The exporter's reading worker: the one thread that lists and reads the sensors for every
// scrape (serve's requests and the metrics command alike), bound by a deadline, and what one
// scrape found.
#pragma once

#include "json_text.h"
#include "readings.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sensorscope::cli {

// Why a reading was not counted as a value: its read status, that it missed the deadline, or
// that its sensor was skipped because an earlier read of it has not returned.
inline constexpr std::array<std::string_view, 9> ReadErrorReasons { "unavailable",
    "permission_denied", "device_gone", "no_data", "invalid", "timed_out", "fault",
    "deadline_exceeded", "hung" };
inline constexpr std::size_t DeadlineExceeded = 7;
inline constexpr std::size_t HungRead = 8;
// One reason for each read status but Ok, in the order of TReadStatus, then the deadline's and
// the hung read's.
static_assert(DeadlineExceeded == static_cast<std::size_t>(System::Sensors::TReadStatus::Fault)
    && DeadlineExceeded + 1 == System::Sensors::ReadStatusCount && HungRead == DeadlineExceeded + 1
    && ReadErrorReasons.size() == HungRead + 1);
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
    std::vector<TReadingLine> Readings; // those read before the deadline, in the sensor's order
    // The sensor as `list --json` gives it, as text to write its readings into: made once for
    // each sensor the manager lists, in the scrapes for a page only.
    std::shared_ptr<const TDescriptionText> Description;
    std::string Device {}; // TSensorIdentity's
    std::string
        Channel {}; // the sensor's part of its device, which keys its series with its device's key
    std::string Label {};
    std::string Source {}; // the source that lists it: "hwmon", "iio", ...
    std::size_t Listed = 0; // the readings it lists; more than Readings: some were not read
    double ReadSeconds = 0.0; // the time its readings took, one still in progress included
    std::shared_ptr<const System::Sensors::TDeviceRecord> Record {}; // the device it belongs to
    bool Hung = false; // skipped: an earlier read of it has not returned
};

// What one scrape found.
struct TScrape {
    std::chrono::system_clock::time_point Time; // when its pass began
    std::vector<TSampledSensor> Sensors;
    TReadErrorCounts ReadErrors {}; // since the start of the process
    std::size_t Missed = 0; // readings of this scrape that missed its deadline
    double DurationSeconds = 0.0;
    std::optional<std::string> Failure; // the manager could not list the sensors
};

// What a scrape is for: the exposition needs the readings; the page's reading, the sensors'
// descriptions too.
enum class TScrapeFor : std::uint8_t { Exposition, Page };

// The readers behind every scrape. The sensor manager is single-threaded: one reader thread
// reads a pass over every sensor at a time, and scrapes that arrive while a pass runs share it,
// so N concurrent scrapes cost one pass. Each scrape is answered when the pass ends or at its
// own deadline, counted from its arrival, with what was read by then.
//
// A read that hangs (an open() on a FIFO never returns) can never be joined: its reader is
// left to it, detached, and its sensor is skipped by later passes, counted as hung, until the
// read returns. The next pass starts on a new reader, so every other sensor keeps its samples.
class TScrapeWorker {
public:
    using TClock = std::chrono::steady_clock;
    using TAnswer = std::function<void(TScrape)>;

    TScrapeWorker();
    ~TScrapeWorker();
    TScrapeWorker(const TScrapeWorker&) = delete;
    TScrapeWorker& operator=(const TScrapeWorker&) = delete;

    // Switches the manager on and lists the sensors, reading none, waiting at most `deadline`:
    // why the manager cannot start, or none (also when it took longer).
    std::optional<std::string> Start(std::chrono::nanoseconds deadline);

    // Calls `answer` once, on the worker's thread and never under its locks, with the pass
    // this scrape shares: whole when it ends by `arrival + deadline`, else what was read by
    // then, the rest counted as missed. Thread-safe.
    void Submit(TClock::time_point arrival, std::chrono::nanoseconds deadline, TAnswer answer,
        TScrapeFor purpose = TScrapeFor::Exposition);

    // Submit, waiting for the answer. Readings that are rates between two readings (a powercap
    // zone's power) give the rate since the pass before; a scrape with no pass before it (the
    // metrics command) gives them a `rateWindow` of their own, in a pass of its own.
    TScrape Scrape(std::chrono::nanoseconds deadline,
        std::chrono::nanoseconds rateWindow = std::chrono::nanoseconds::zero(),
        TScrapeFor purpose = TScrapeFor::Exposition);

    // Answers every scrape still waiting with what it has, ends the worker and waits at most
    // `grace` for a reader in a read. False when a reader is still in one: the caller must then
    // end the process without destroying the manager.
    bool Stop(std::chrono::nanoseconds grace);

private:
    struct TShared;
    std::shared_ptr<TShared> shared_;
    std::thread coordinator_;
};

} // namespace sensorscope::cli
