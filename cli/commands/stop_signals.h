// The requests to stop that a running watch honours: Ctrl-C (SIGINT) and SIGTERM.
#pragma once

#include <chrono>
#include <memory>

namespace sensorscope::cli {

// While it lives, SIGINT and SIGTERM do not end the process: they end the current or the next
// Sleep. The previous handling is restored on destruction. One at a time per process.
class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // Waits `duration`; false when a stop was requested before or during the wait. A stop
    // requested while the caller was busy is seen even when `duration` is zero or negative.
    bool Sleep(std::chrono::nanoseconds duration);

#ifndef _WIN32
    enum class TWake { Timeout, Stop, Input, Signal };
    // Waits up to `duration` for input on `fd` (none where it is negative): Stop as Sleep
    // tells one; Signal when another signal (a resize) cut the wait short.
    TWake Wait(std::chrono::nanoseconds duration, int fd);
#endif

private:
    struct TSaved;
    std::unique_ptr<TSaved> saved_;
};

} // namespace sensorscope::cli
