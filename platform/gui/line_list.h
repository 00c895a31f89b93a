// The text box's lines as the GUI layer publishes them: cleared, then appended to one whole
// line at a time. The commands above write to it; each backend's memo implements it.
#pragma once

#include <string>
#include <string_view>

namespace sensorscope::gui {

class TLineList {
public:
    virtual ~TLineList() = default;
    virtual void Clear() = 0;
    virtual void Add(std::string_view line) = 0;
};

// Lines gathered for a text box and handed to it in one piece, so that a listing relayouts the
// box once. A backend implements Commit and calls Flush from its destructor, which runs also
// when an exception passes, so the lines appended before a failure stay visible.
class TBatchedLines : public TLineList {
public:
    void Clear() override;
    void Add(std::string_view line) override;

protected:
    // Hands the pending lines over now; a failure to do so keeps what the box had.
    void Flush() noexcept;
    // `text` (lines joined by "\n") replaces the box's text when `replace`, else it is appended
    // as further lines. Called only when there is something to hand over.
    virtual void Commit(bool replace, const std::string& text) = 0;

private:
    std::string pending_;
    bool cleared_ = false;
    bool hasPending_ = false;
};

// The lines of a backend's memo, handed to it in one piece when this object goes out of scope.
// Each backend defines Commit for its memo class.
template <class Memo> class TMemoLinesOf final : public TBatchedLines {
public:
    explicit TMemoLinesOf(Memo& memo)
        : memo_(memo)
    { }
    ~TMemoLinesOf() override { Flush(); }
    TMemoLinesOf(const TMemoLinesOf&) = delete;
    TMemoLinesOf& operator=(const TMemoLinesOf&) = delete;

private:
    void Commit(bool replace, const std::string& text) override;
    Memo& memo_;
};

} // namespace sensorscope::gui
