#include "line_list.h"

namespace sensorscope::gui {

void TBatchedLines::Clear()
{
    pending_.clear();
    hasPending_ = false;
    cleared_ = true;
}

void TBatchedLines::Add(std::string_view line)
{
    if (hasPending_)
        pending_.push_back('\n');
    pending_.append(line);
    hasPending_ = true;
}

void TBatchedLines::Flush() noexcept
{
    try {
        if (cleared_ || hasPending_)
            Commit(cleared_, pending_);
    } catch (...) {
        // Out of memory while handing over the text: the box keeps what it had.
    }
    pending_.clear();
    hasPending_ = false;
    cleared_ = false;
}

} // namespace sensorscope::gui
