#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>

namespace sensorscope::cli {

namespace {
    volatile std::sig_atomic_t stopRequested = 0;

    extern "C" void onStopSignal(int)
    {
        stopRequested = 1;
    }

    constexpr int stopSignals[] = { SIGINT, SIGTERM };
} // namespace

struct TStopSignals::TSaved {
    sigset_t mask {};
    struct sigaction actions[std::size(stopSignals)] {};
};

// The signals stay blocked outside Sleep and are let through only inside ppoll, so one that
// arrives between the check of the flag and the start of the wait still ends the wait.
TStopSignals::TStopSignals()
    : saved_(std::make_unique<TSaved>())
{
    stopRequested = 0;
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) {
        sigaction(stopSignals[i], &action, &saved_->actions[i]);
        sigaddset(&blocked, stopSignals[i]);
    }
    sigprocmask(SIG_BLOCK, &blocked, &saved_->mask);
}

TStopSignals::~TStopSignals()
{
    // Unblocking first lets a pending signal reach our handler, not the restored default.
    sigprocmask(SIG_SETMASK, &saved_->mask, nullptr);
    for (std::size_t i = 0; i < std::size(stopSignals); ++i)
        sigaction(stopSignals[i], &saved_->actions[i], nullptr);
}

TStopSignals::TWake TStopSignals::Wait(std::chrono::nanoseconds duration, int fd)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration;
    sigset_t during = saved_->mask;
    for (int signal : stopSignals)
        sigdelset(&during, signal);
    // Every round waits in ppoll, even past the deadline (with no time left), since only there
    // is a stop signal that arrived during the refresh delivered.
    for (;;) {
        if (stopRequested != 0)
            return TWake::Stop;
        const auto left = std::max(deadline - steady_clock::now(), nanoseconds::zero());
        const auto secs = duration_cast<seconds>(left);
        const timespec wait { static_cast<time_t>(secs.count()),
            static_cast<long>((left - secs).count()) };
        pollfd input { fd, POLLIN, 0 };
        const int ready = ppoll(&input, fd < 0 ? 0 : 1, &wait, &during);
        if (stopRequested != 0)
            return TWake::Stop;
        if (ready > 0)
            return TWake::Input;
        if (ready == 0 || errno != EINTR)
            return TWake::Timeout;
        if (fd >= 0)
            return TWake::Signal;
    }
}

bool TStopSignals::Sleep(std::chrono::nanoseconds duration)
{
    return Wait(duration, -1) != TWake::Stop;
}

} // namespace sensorscope::cli
