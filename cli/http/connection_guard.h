// A bound on the time a client takes to send a request's headers. libmicrohttpd's connection
// timeout counts idle time only, which a byte every few seconds resets: a client could hold a
// connection for as long as it likes. The guard notes when each connection began to wait for
// headers and shuts down, from its own thread, those still waiting past the bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace sensorscope::cli {

class TConnectionGuard {
public:
    using TClock = std::chrono::steady_clock;
    // `socketOf` gives a connection's socket; it is called under the guard's lock, between
    // Opened and Closed only.
    TConnectionGuard(std::function<int(const void*)> socketOf, std::chrono::nanoseconds limit);
    ~TConnectionGuard();
    TConnectionGuard(const TConnectionGuard&) = delete;
    TConnectionGuard& operator=(const TConnectionGuard&) = delete;

    void Opened(const void* connection);
    // The headers are in: the clock stops.
    void HeadersIn(const void* connection);
    // The answer is sent; on a kept-alive connection the next request's headers have
    // `idle + limit` to come (the idle timeout closes a silent one first).
    void Answered(const void* connection, std::chrono::nanoseconds idle);
    void Closed(const void* connection);
    // The target held a NUL where the library decoded it; told to the request's handler.
    void MarkBadTarget(const void* connection);
    bool TakeBadTarget(const void* connection);

private:
    struct TEntry {
        TClock::time_point Deadline = TClock::time_point::max();
        bool Shut = false;
        bool BadTarget = false;
    };
    void sweep();

    std::function<int(const void*)> socketOf_;
    std::chrono::nanoseconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::unordered_map<const void*, TEntry> entries_;
    std::thread sweeper_;
};

} // namespace sensorscope::cli
