#include "connection_guard.h"

#include <sys/socket.h>

namespace sensorscope::cli {

namespace {
    // How often the sweeper looks: the bound is kept within this much.
    constexpr std::chrono::milliseconds SweepEvery { 250 };
} // namespace

TConnectionGuard::TConnectionGuard(
    std::function<int(const void*)> socketOf, std::chrono::nanoseconds limit)
    : socketOf_(std::move(socketOf))
    , limit_(limit)
    , sweeper_([this] { sweep(); })
{ }

TConnectionGuard::~TConnectionGuard()
{
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
}

void TConnectionGuard::Opened(const void* connection)
{
    const std::lock_guard lock(mutex_);
    entries_[connection] = { TClock::now() + limit_, false, false };
}

void TConnectionGuard::HeadersIn(const void* connection)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end())
        found->second.Deadline = TClock::time_point::max();
}

void TConnectionGuard::Answered(const void* connection, std::chrono::nanoseconds idle)
{
    const std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(connection); found != entries_.end())
        found->second.Deadline = TClock::now() + idle + limit_;
}

void TConnectionGuard::Closed(const void* connection)
{
    const std::lock_guard lock(mutex_);
    entries_.erase(connection);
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
    found->second.BadTarget = false;
    return true;
}

void TConnectionGuard::sweep()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, SweepEvery, [this] { return quit_; })) {
        const auto now = TClock::now();
        for (auto& [connection, entry] : entries_) {
            if (entry.Shut || now < entry.Deadline)
                continue;
            // The library sees the end of the stream and closes the connection itself, on its
            // own thread; the socket stays open until it does, and the entry until Closed.
            const int fd = socketOf_(connection);
            if (fd >= 0)
                shutdown(fd, SHUT_RDWR);
            entry.Shut = true;
        }
    }
}

} // namespace sensorscope::cli
