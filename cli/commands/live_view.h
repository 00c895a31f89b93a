// watch on a terminal: the live table on the terminal's alternate screen, redrawn in place.
#pragma once

#include "output.h"
#include "stop_signals.h"
#include "subcommands.h"

namespace sensorscope::cli {

#ifdef SENSORSCOPE_LIVE_VIEW
// Runs watch as the live view until q, a stop signal or Count refreshes, and restores the
// terminal however it ends. False, having shown nothing, where the terminal cannot be driven
// (no terminfo entry for it); watch then prints lines.
bool RunLiveView(const TOutput& out, const TWatchOptions& options, TStopSignals& signals);
#else
inline bool RunLiveView(const TOutput&, const TWatchOptions&, TStopSignals&)
{
    return false;
}
#endif

} // namespace sensorscope::cli
