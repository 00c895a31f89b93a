// What libmicrohttpd's own limits leave open, kept from a thread of the guard's own:
// - a bound on the time a client takes to send a request's headers. The library's connection
//   timeout counts idle time only, which a byte every few seconds resets: a client could hold a
//   connection for as long as it likes. The guard notes when each connection began to wait
//   for headers and shuts down those still waiting past the bound.
// - room for a new client when every connection is taken: the library would refuse the new
//   one, so that slow clients could lock a scraper out. The guard shuts down a connection
//   that waits for a request instead: first one that has never been answered (slow headers,
//   no credentials yet), from the address that holds the most, the oldest; only then one that
//   a good answer kept alive.
// - connections per address, counting an IPv6 /64 (what one machine is given) as one address.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct sockaddr;

namespace sensorscope::cli {

// The address a connection counts under: an IPv4 address (an IPv4-mapped IPv6 address is one),
// or the /64 of an IPv6 address. Empty for other families.
std::string AddressKey(const sockaddr* address);

class TConnectionGuard {
public:
    using TClock = std::chrono::steady_clock;
    // `socketOf` gives a connection's socket; it is called under the guard's lock, between
    // Opened and Closed only. `connections` and `perAddress` bound the connections kept.
    TConnectionGuard(std::function<int(const void*)> socketOf, std::chrono::nanoseconds limit,
        std::size_t connections, std::size_t perAddress);
    ~TConnectionGuard();
    TConnectionGuard(const TConnectionGuard&) = delete;
    TConnectionGuard& operator=(const TConnectionGuard&) = delete;

    // A new connection from `address` (AddressKey): shut down at once where its address has
    // all it may, else kept, another giving way where every connection is taken.
    void Opened(const void* connection, std::string address);
    // The headers are in: the clock stops, and the connection is busy until Answered.
    void HeadersIn(const void* connection);
    // The answer is sent; on a kept-alive connection the next request's headers have
    // `idle + limit` to come (the idle timeout closes a silent one first). `good`: the request
    // was taken (not refused), so the connection is a client's that gives way last.
    void Answered(const void* connection, std::chrono::nanoseconds idle, bool good);
    void Closed(const void* connection);
    // The target held a NUL where the library decoded it; told to the request's handler.
    void MarkBadTarget(const void* connection);
    bool TakeBadTarget(const void* connection);

    // Connections kept (not shut down), for tests and the bench.
    [[nodiscard]] std::size_t Kept() const;

private:
    struct TEntry {
        TClock::time_point Deadline = TClock::time_point::max(); // max: busy with a request
        TClock::time_point Since;
        std::string Address;
        bool Shut = false;
        bool BadTarget = false;
        bool Good = false;
    };
    void sweep();
    void shut(const void* connection, TEntry& entry);
    // Under the lock: the connection that gives way to a new one, none where all are busy.
    const void* victim(const void* newcomer);

    std::function<int(const void*)> socketOf_;
    std::chrono::nanoseconds limit_;
    std::size_t connections_;
    std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::unordered_map<const void*, TEntry> entries_;
    std::unordered_map<std::string, std::size_t> kept_; // by address, those not shut down
    std::size_t keptTotal_ = 0;
    std::thread sweeper_;
};

} // namespace sensorscope::cli
