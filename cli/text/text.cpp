/*
 * Formats numbers and lays out UTF-8 text for a terminal, and finds near matches for mistyped
 * words. Widths rest on DisplayWidth, which FitWidth, WrapText and AlignColumns use so that colour
 * sequences and multi-byte characters do not upset the layout. FormatValue picks a unit prefix,
 * then the decimals, then rounds, and may go round once more if rounding changed the prefix.
 * Nearest ranks candidates by EditDistance. The functions share no mutable state.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sensorscope::cli {

using namespace System::Sensors;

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
            // An unterminated sequence runs to the end of the text. The clamp matters: npos plus
            // the loop's increment would wrap to 0 and scan forever.
            i = std::min(text.find('m', i), text.size());
            continue;
        }
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "°C" is three bytes
        // but two wide.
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
            // Colour sequences are copied whole and take no width. The end is clamped to the last
            // byte, so an unterminated one is copied to the end of the text.
            const std::size_t end = std::min(text.find('m', i), text.size() - 1);
            cut.append(text.substr(i, end - i + 1));
            styled = true;
            i = end;
            continue;
        }
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U;
        // Stops at the start of character number `width`, leaving its place to the ellipsis:
        // "abcdef" at width 4 gives "abc…".
        if (starts && ++shown >= width)
            break;
        cut.push_back(text[i]);
    }
    // The cut may have dropped the sequence that ends a colour, so a reset keeps it from running
    // into what follows.
    cut.append(styled ? "\u2026\x1b[0m" : "\u2026");
    return cut;
}

namespace {
    // The bytes of the first `count` characters of `text`, at least one character's.
    std::size_t prefixBytes(std::string_view text, std::size_t count) noexcept
    {
        std::size_t seen = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The count is compared before it grows, so this returns where character `count` + 1
            // starts, never inside a multi-byte character.
            if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U && seen++ == count)
                return i;
        }
        return text.size();
    }
} // namespace

std::vector<std::string> WrapText(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    // At width 0 prefixBytes would return 0 bytes and the loop that breaks long words would never
    // end.
    width = std::max<std::size_t>(width, 1);
    std::string line;
    const auto flush = [&lines, &line] {
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
    };
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        std::string_view word = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        // The pending line goes out first to keep the order. At width 4, "abcdefghij" gives "abcd"
        // and "efgh"; the rest, "ij", then starts a line that later words can join.
        while (DisplayWidth(word) > width) {
            flush();
            const std::size_t cut = prefixBytes(word, width);
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        if (!line.empty() && DisplayWidth(line) + 1 + DisplayWidth(word) > width)
            flush();
        if (!line.empty())
            line.push_back(' ');
        line.append(word);
    }
    flush();
    return lines;
}

std::vector<std::string> AlignColumns(
    const std::vector<std::vector<std::string>>& rows, std::size_t gap, std::size_t maxWidth)
{
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        // The last cell of each row is left out here, as it is never padded.
        for (std::size_t c = 0; c + 1 < row.size(); ++c)
            widths[c] = std::max(widths[c], std::min(DisplayWidth(row[c]), maxWidth));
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
            if (width > maxWidth)
                line.append(FitWidth(row[c], maxWidth));
            else
                line.append(row[c]);
            // The subtraction cannot go below zero, since the first pass made widths[c] at least
            // this cell's capped width. A 3-wide cell in a 5-wide column with gap 2 gets 4 spaces.
            line.append(widths[c] - std::min(width, maxWidth) + gap, ' ');
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {
    constexpr int SignificantDigits = 10;
} // namespace

std::string FormatNumber(double value)
{
    std::array<char, 64> buffer {};
    // to_chars ignores the locale, so the decimal separator is a point everywhere.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
        std::chars_format::general, SignificantDigits);
    return std::string(buffer.data(), result.ptr);
}

namespace {
    constexpr int PeopleDigits = 4;
    constexpr int MaxDecimals = 12;

    // The rung of `unit`'s prefixes for `magnitude`; null where `unit` takes no prefix or for
    // zero.
    const TUnitPrefix* prefixFor(TUnit unit, double magnitude) noexcept
    {
        if (magnitude == 0.0)
            return nullptr;
        // The first rung reached wins, so this relies on Prefixes running from the largest From
        // down.
        for (const TUnitPrefix& prefix : UnitInfo(unit).Prefixes) {
            if (magnitude >= prefix.From)
                return &prefix;
        }
        return nullptr;
    }

    // Decimals that show a step of `resolution`: those down to its first significant digit.
    int decimalsOf(double resolution) noexcept
    {
        if (resolution >= 1.0)
            return 0;
        // The small subtraction absorbs error in the logarithm, so that an exact power of ten is
        // not rounded up to one decimal more. 0.01 gives 2, and 0.25 gives 1.
        return std::min(MaxDecimals, static_cast<int>(std::ceil(-std::log10(resolution) - 1e-9)));
    }

    int significantDecimals(double magnitude) noexcept
    {
        if (magnitude == 0.0)
            return 0;
        // 41.5 has exponent 1 and gets 2 decimals; 0.0123 has exponent -2 and gets 5.
        const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        return std::max(0, PeopleDigits - 1 - exponent);
    }

    // `value` to `decimals`, without trailing zeros or a lone minus sign.
    std::string fixed(double value, int decimals)
    {
        std::array<char, 512> buffer {};
        const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
        std::string text(buffer.data(), static_cast<std::size_t>(std::clamp(n, 0, 511)));
        // Zeros are stripped only after a decimal point, otherwise "100" would become "1".
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.')
                text.pop_back();
        }
        if (text.find_first_not_of("-0") == std::string::npos)
            return "0";
        return text;
    }
} // namespace

std::string FormatValue(double value, TUnit unit, double resolution)
{
    // The logarithms and integer conversions below need a finite value.
    if (!std::isfinite(value))
        return "(invalid value)";
    const bool stepKnown = std::isfinite(resolution) && resolution > 0.0;
    const int baseDecimals = stepKnown ? decimalsOf(resolution) : 0;
    const TUnitPrefix* prefix = prefixFor(unit, std::fabs(value));
    std::string text;
    // A number that rounds up to the next prefix's range is shown in that prefix.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double factor = prefix != nullptr ? prefix->Factor : 1.0;
        const double shown = value / factor;
        // The resolution is in the bare unit, so its decimals move with the prefix: a step of
        // 0.001 has 3, and under a factor of 0.001 the shift of -3 leaves 0.
        const int shift = static_cast<int>(std::lround(std::log10(factor)));
        const int decimals = stepKnown
            ? std::clamp(baseDecimals + shift, 0, MaxDecimals)
            : std::min(significantDecimals(std::fabs(shown)), MaxDecimals);
        const double magnitude = std::fabs(shown);
        // Very large numbers, and tiny ones without a known step, may take an exponent instead of
        // a long run of digits.
        if (magnitude >= 1e15 || (!stepKnown && magnitude != 0.0 && magnitude < 1e-6)) {
            std::array<char, 64> buffer {};
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), shown,
                std::chars_format::general, PeopleDigits);
            text.assign(buffer.data(), result.ptr);
            break;
        }
        text = fixed(shown, decimals);
        const double rounded = std::fabs(std::strtod(text.c_str(), nullptr)) * factor;
        const TUnitPrefix* better = prefixFor(unit, rounded);
        // Only rounding upwards may change the prefix. Without a known step, 999.96 becomes
        // "1000"; if a rung with factor 1000 starts there, the second pass shows "1". A value that
        // a coarse step rounds to 0 keeps its prefix.
        if (better == prefix || rounded <= std::fabs(value))
            break;
        prefix = better;
    }
    if (unit != TUnit::None)
        text.append(" ").append(prefix != nullptr ? prefix->Prefix : "").append(UnitSymbol(unit));
    return text;
}

std::size_t EditDistance(std::string_view a, std::string_view b)
{
    const auto lower
        = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // Three rows of the optimal string alignment distance: two back, one back, this one.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // Building the first j characters of `b` from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            row[j] = std::min({ last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1) });
            // Two swapped neighbours cost one edit on top of the row two back, so "cpu" and "cup"
            // are 1 apart, not 2.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2])
                && lower(a[i - 2]) == lower(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The two swaps rotate the rows without copying, so the finished row ends up in `last`;
        // `row` gets the oldest one, to be overwritten.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::string_view Nearest(std::string_view word, const std::vector<std::string_view>& candidates)
{
    std::string_view best;
    std::size_t bestDistance = 0;
    for (std::string_view candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        // The limit grows with the candidate: 5 bytes allow 2 edits, 12 allow 4.
        if (distance > std::max<std::size_t>(2, candidate.size() / 3))
            continue;
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace sensorscope::cli
