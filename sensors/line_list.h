// The text box as the listings see it: cleared, then appended to one whole line at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sensorscope {

class TLineList {
public:
    virtual ~TLineList() = default;
    virtual void Clear() = 0;
    virtual void Add(std::string_view line) = 0;
};

// Lines kept in memory, for the command-line tool and for tests.
class TStringLines final : public TLineList {
public:
    void Clear() override { Lines.clear(); }
    void Add(std::string_view line) override { Lines.emplace_back(line); }
    // The lines joined, each ended by "\n".
    [[nodiscard]] std::string Text() const;

    std::vector<std::string> Lines;
};

} // namespace sensorscope
