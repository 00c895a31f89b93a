// The schedule of watch's refreshes: one every interval from the start, and a refresh that ends
// late skips the ticks it missed instead of catching up on them.
#pragma once

#include <chrono>
#include <cstdint>

namespace sensorscope::cli {

class TTicker {
public:
    using TClock = std::chrono::steady_clock;

    TTicker(std::chrono::nanoseconds interval, TClock::time_point start) noexcept
        : interval_(interval)
        , start_(start)
    { }

    // How long to wait at `now` for the next tick: the first one after `now`, and never the
    // one waited for last again.
    [[nodiscard]] std::chrono::nanoseconds WaitFrom(TClock::time_point now) noexcept
    {
        const auto elapsed = now - start_;
        std::int64_t tick = elapsed < std::chrono::nanoseconds::zero()
            ? 1
            : static_cast<std::int64_t>(elapsed / interval_) + 1;
        if (tick <= last_)
            tick = last_ + 1;
        last_ = tick;
        return start_ + interval_ * tick - now;
    }

private:
    std::chrono::nanoseconds interval_;
    TClock::time_point start_;
    std::int64_t last_ = 0;
};

} // namespace sensorscope::cli
