// The readers behind every scrape. The sensor manager is single-threaded: one reader thread
// reads a pass over every sensor at a time, and scrapes that arrive while a pass runs share it,
// so N concurrent scrapes cost one pass. Each scrape is answered when the pass ends or at its
// own deadline, counted from its arrival, with what was read by then.
//
// A read that hangs (an open() on a FIFO never returns) can never be joined: its reader is
// left to it, detached, and its sensor is skipped by later passes, counted as hung, until the
// read returns. The next pass starts on a new reader, so every other sensor keeps its samples.
#pragma once

#include "metrics.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sensorscope::cli {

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
    void Submit(TClock::time_point arrival, std::chrono::nanoseconds deadline, TAnswer answer);

    // Submit, waiting for the answer.
    TScrape Scrape(std::chrono::nanoseconds deadline);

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
