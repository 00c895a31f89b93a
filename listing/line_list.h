// Lines kept in memory, for the command-line tool and for tests: the text box's line list
// without a box.
#pragma once

#include "platform/gui/line_list.h"

#include <string>
#include <string_view>
#include <vector>

namespace sensorscope {

class TStringLines final : public gui::TLineList {
public:
    void Clear() override { Lines.clear(); }
    void Add(std::string_view line) override { Lines.emplace_back(line); }
    // The lines joined, each ended by "\n".
    [[nodiscard]] std::string Text() const;

    std::vector<std::string> Lines;
};

} // namespace sensorscope
