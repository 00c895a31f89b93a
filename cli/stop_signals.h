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

    // Waits `duration`; false when a stop was requested before or during the wait.
    bool Sleep(std::chrono::nanoseconds duration);

private:
    struct TSaved;
    std::unique_ptr<TSaved> saved_;
};

} // namespace sensorscope::cli
