/*
 * Tracks each open connection in entries_ and shuts down sockets that wait too long for headers or
 * exceed the bounds. A connection enters by Opened, alternates between HeadersIn and Answered, and
 * leaves by Closed, while the sweeper thread checks the deadlines. One mutex covers the entries
 * and the counts; kept_ and keptTotal_ count just the entries that are not Shut.
 */
#include "connection_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <tuple>

namespace sensorscope::cli {

namespace {
    // How often the sweeper looks: the bound is kept within this much.
    constexpr std::chrono::milliseconds SweepEvery { 250 };
} // namespace

std::string AddressKey(const sockaddr* address)
{
    if (address == nullptr)
        return {};
    // IPv4 keys are 4 bytes long and IPv6 keys 8, so the two kinds can't collide.
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address); // NOLINT: the C API
        return { reinterpret_cast<const char*>(&v4->sin_addr), 4 }; // NOLINT
    }
    if (address->sa_family != AF_INET6)
        return {};
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address); // NOLINT: the C API
    const auto* bytes = reinterpret_cast<const char*>(&v6->sin6_addr); // NOLINT
    // The last four of the sixteen bytes hold the IPv4 address, so a client gets the same key
    // whether it arrives over an IPv4 or a dual-stack socket.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return { bytes + 12, 4 }; // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    return { bytes, 8 };
}

// sweeper_ is declared last in the class, so the thread starts once the mutex, the condition
// variable and the maps it uses exist. Keep it last.
TConnectionGuard::TConnectionGuard(std::function<int(const void*)> socketOf,
    std::chrono::nanoseconds limit, std::size_t connections, std::size_t perAddress)
    : socketOf_(std::move(socketOf))
    , limit_(limit)
    , connections_(connections)
    , perAddress_(perAddress)
    , sweeper_([this] { sweep(); })
{ }

TConnectionGuard::~TConnectionGuard()
{
    {
        // quit_ is set under the mutex so that the sweeper can't miss the wake-up between testing
        // it and going to sleep. The join then ends the thread before the members it uses are
        // destroyed.
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
}

void TConnectionGuard::shut(const void* connection, TEntry& entry)
{
    // The library sees the end of the stream and closes the connection itself, on its own
    // thread; the socket stays open until it does, and the entry until Closed.
    const int fd = socketOf_(connection);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
    // The entry leaves the counts here, not in Closed, so its place is free at once. Callers hold
    // the lock and pass an entry that is not yet Shut, or it would be counted down twice.
    entry.Shut = true;
    --keptTotal_;
    if (const auto found = kept_.find(entry.Address); found != kept_.end() && --found->second == 0)
        kept_.erase(found);
}

const void* TConnectionGuard::victim(const void* newcomer)
{
    const void* chosen = nullptr;
    // The first to go: never answered well, from the address that holds the most, the oldest.
    std::tuple<bool, std::size_t, TClock::time_point> best {};
    for (const auto& [connection, entry] : entries_) {
        if (connection == newcomer || entry.Shut || entry.Deadline == TClock::time_point::max())
            continue;
        const auto found = kept_.find(entry.Address);
        const std::size_t share = found == kept_.end() ? 0 : found->second;
        // The smallest tuple goes first: false sorts before true, and ~ turns the larger share
        // into the smaller number, so an address holding 5 connections goes before one holding 2.
        const std::tuple rank { entry.Good, ~share, entry.Since };
        if (chosen == nullptr || rank < best) {
            chosen = connection;
            best = rank;
        }
    }
    return chosen;
}

void TConnectionGuard::Opened(const void* connection, std::string address)
{
    const std::lock_guard lock(mutex_);
    const auto now = TClock::now();
    TEntry& entry = entries_[connection];
    entry = { now + limit_, now, std::move(address), false, false, false };
    ++keptTotal_;
    // The newcomer is counted before the test: with perAddress_ 2, a third connection makes the
    // count 3, and shut brings it back to 2.
    if (++kept_[entry.Address] > perAddress_) {
        shut(connection, entry);
        return;
    }
    if (keptTotal_ <= connections_)
        return;
    const void* other = victim(connection);
    // With every other connection busy or already shut, the newcomer itself goes. Either way
    // keptTotal_ drops by one, back to the bound.
    if (other == nullptr)
        shut(connection, entry);
    else
        shut(other, entries_.at(other));
}

void TConnectionGuard::HeadersIn(const void* connection)
{
    const std::lock_guard lock(mutex_);
    // The maximum time both keeps the sweeper from reaching the deadline and makes victim pass
    // over the connection.
    if (const auto found = entries_.find(connection); found != entries_.end())
        found->second.Deadline = TClock::time_point::max();
}

void TConnectionGuard::Answered(const void* connection, std::chrono::nanoseconds idle, bool good)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end()) {
        found->second.Deadline = TClock::now() + idle + limit_;
        // Once good, a connection stays good, even if a later request on it is refused.
        found->second.Good = found->second.Good || good;
    }
}

void TConnectionGuard::Closed(const void* connection)
{
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(connection);
    if (found == entries_.end())
        return;
    // A connection that was shut has already left the counts, so just its entry is removed.
    if (!found->second.Shut) {
        --keptTotal_;
        if (const auto address = kept_.find(found->second.Address);
            address != kept_.end() && --address->second == 0)
            kept_.erase(address);
    }
    entries_.erase(found);
}

void TConnectionGuard::MarkBadTarget(const void* connection)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end())
        found->second.BadTarget = true;
}

bool TConnectionGuard::TakeBadTarget(const void* connection)
{
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(connection);
    if (found == entries_.end() || !found->second.BadTarget)
        return false;
    // The mark is cleared as it is read, so it doesn't carry over to the next request on a
    // kept-alive connection.
    found->second.BadTarget = false;
    return true;
}

std::size_t TConnectionGuard::Kept() const
{
    const std::lock_guard lock(mutex_);
    return keptTotal_;
}

void TConnectionGuard::sweep()
{
    std::unique_lock lock(mutex_);
    // The wait releases the mutex while it sleeps and holds it again during the pass. shut changes
    // kept_ but not entries_, so the loop over entries_ stays valid.
    while (!wake_.wait_for(lock, SweepEvery, [this] { return quit_; })) {
        const auto now = TClock::now();
        for (auto& [connection, entry] : entries_) {
            if (!entry.Shut && now >= entry.Deadline)
                shut(connection, entry);
        }
    }
}

} // namespace sensorscope::cli
