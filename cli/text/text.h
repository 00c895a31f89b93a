// Text for people: numbers with their units, joining, widths on screen, cells cut to fit and
// rows laid out in columns.
#pragma once

#include "platform/sensors/units.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// Up to ten significant digits, no trailing zeros: 41.5, 0.000123, 52.5200066.
std::string FormatNumber(double value);
// A value as a person writes it, with its unit's symbol: to the decimals of `resolution` (the
// step the device resolves, in `unit`) where it is known, else to four significant digits; no
// trailing zeros; with the SI prefix the unit takes for the value's magnitude (units.h: hPa or
// kPa for pressures; mV, kW, µF, ...). "41.5 °C", "1007 hPa", "12 mV".
std::string FormatValue(double value, System::Sensors::TUnit unit, double resolution = 0.0);

// The parts joined, in one allocation.
std::string Concat(std::initializer_list<std::string_view> parts);

// Characters on screen for UTF-8 text: one per code point, none for colour sequences.
std::size_t DisplayWidth(std::string_view text) noexcept;
// Cells wider than this are cut to it, ending in "…", where they are padded: one long device
// name must not pad every other row.
inline constexpr std::size_t MaxColumnWidth = 64;
// `text` cut to `width` characters on screen, its last one "…", where it is wider.
std::string FitWidth(std::string_view text, std::size_t width);
// `text` in lines of at most `width` characters on screen, broken at spaces; a word wider than
// the width is broken inside. None for empty text.
std::vector<std::string> WrapText(std::string_view text, std::size_t width);
// One line per row of cells (without "\n"), each column padded to its widest cell plus `gap`,
// cells no wider than `maxWidth`. The last cell of a row is kept whole, not padded, and
// does not widen its column.
std::vector<std::string> AlignColumns(const std::vector<std::vector<std::string>>& rows,
    std::size_t gap = 2, std::size_t maxWidth = MaxColumnWidth);

// The edits (a character inserted, removed, changed, or two swapped) that turn `a` into `b`,
// letters of either case alike.
std::size_t EditDistance(std::string_view a, std::string_view b);
// Of `candidates`, the one fewest edits away from `word` (the first of a tie), where that is
// near enough to be a slip of the keys: at most a third of the candidate's characters, and
// never fewer than two, changed. Empty where none is.
std::string_view Nearest(std::string_view word, const std::vector<std::string_view>& candidates);

} // namespace sensorscope::cli
