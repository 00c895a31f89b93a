#include "text.h"

#include <algorithm>

namespace sensorscope::cli {

std::string Concat(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (std::string_view part : parts)
        text.append(part);
    return text;
}

std::size_t DisplayWidth(std::string_view text) noexcept
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i = std::min(text.find('m', i), text.size());
            continue;
        }
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U)
            ++width;
    }
    return width;
}

std::string FitWidth(std::string_view text, std::size_t width)
{
    if (DisplayWidth(text) <= width)
        return std::string(text);
    std::string cut;
    bool styled = false;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            const std::size_t end = std::min(text.find('m', i), text.size() - 1);
            cut.append(text.substr(i, end - i + 1));
            styled = true;
            i = end;
            continue;
        }
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U;
        if (starts && ++shown >= width)
            break;
        cut.push_back(text[i]);
    }
    cut.append(styled ? "\u2026\x1b[0m" : "\u2026");
    return cut;
}

std::vector<std::string> AlignColumns(
    const std::vector<std::vector<std::string>>& rows, std::size_t gap)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c + 1 < row.size(); ++c)
            widths[c] = std::max(widths[c], std::min(DisplayWidth(row[c]), MaxColumnWidth));
    }
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c + 1 == row.size()) {
                line.append(row[c]);
                break;
            }
            const std::size_t width = DisplayWidth(row[c]);
            if (width > MaxColumnWidth)
                line.append(FitWidth(row[c], MaxColumnWidth));
            else
                line.append(row[c]);
            line.append(widths[c] - std::min(width, MaxColumnWidth) + gap, ' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace sensorscope::cli
