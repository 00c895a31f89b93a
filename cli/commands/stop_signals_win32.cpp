/*
 * Turns Ctrl+C, Ctrl+Break and the closing of the console into one event that cuts the waits of
 * Sleep short: the handler sets it, and once set it ends later waits at once.
 */
#include "stop_signals.h"

#include <windows.h>

#include <algorithm>

namespace sensorscope::cli {

namespace {
    // Manual-reset, so that a stop requested between two waits still ends the next one.
    HANDLE stopEvent = nullptr;

    BOOL WINAPI onConsoleControl(DWORD type)
    {
        if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
            return FALSE;
        SetEvent(stopEvent);
        return TRUE;
    }
} // namespace

struct TStopSignals::TSaved { };

TStopSignals::TStopSignals()
    : saved_(std::make_unique<TSaved>())
{
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TStopSignals::~TStopSignals()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    CloseHandle(stopEvent);
    stopEvent = nullptr;
}

bool TStopSignals::Sleep(std::chrono::nanoseconds duration)
{
    // Rounded up, so that a fraction is not lost: 0.4 ms becomes 1, not 0; a negative duration
    // becomes 0.
    const auto millis
        = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(duration).count());
    return WaitForSingleObject(stopEvent, static_cast<DWORD>(millis)) == WAIT_TIMEOUT;
}

} // namespace sensorscope::cli
