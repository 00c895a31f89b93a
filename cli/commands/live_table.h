// What watch's live view shows, without a terminal: one row per reading with its statistics
// and its recent values, under a heading per device, laid out for a given width. The view
// paints it.
#pragma once

#include "subcommands.h"

#include "platform/sensors/sensors.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sensorscope::cli {

enum class TLiveStyle : std::uint8_t {
    Plain,
    Heading, // a device
    Header, // the column names
    Failed, // a reading that could not be read
    Alarm, // a reading its device flags: in alarm, or a fault
    Appeared, // a reading of a sensor that appeared at the last refresh
};

struct TLiveLine {
    std::string Text; // at most the width asked for, in characters
    TLiveStyle Style = TLiveStyle::Plain;
    std::size_t Row = NoRow; // the reading's row, for Detail; NoRow for a heading
    static constexpr std::size_t NoRow = static_cast<std::size_t>(-1);
};

// The glyphs the layout draws with: the sparkline's eight levels and the ellipsis of a cut
// name. Ascii() is for terminals without UTF-8.
struct TLiveGlyphs {
    std::vector<std::string> Levels;
    std::string Ellipsis;
    static TLiveGlyphs Unicode();
    static TLiveGlyphs Ascii();
};

// `text` cut to `width` characters, ending in `ellipsis` where it was cut.
std::string FitText(std::string_view text, std::size_t width, std::string_view ellipsis);
// The recent values as `width` levels at most, the newest last, scaled between their own
// minimum and maximum; a gap where a value could not be read.
std::string Sparkline(const std::deque<double>& values, std::size_t width, const TLiveGlyphs& g);

class TLiveTable {
public:
    static constexpr std::size_t HistoryLength = 64;

    explicit TLiveTable(const TWatchOptions& options, TLiveGlyphs glyphs = TLiveGlyphs::Unicode());

    // Reads the watched sensors among `all` now. Notes() then says which appeared or went
    // since the last refresh.
    void Refresh(const System::Sensors::TSensorArray& all);
    // Minimum, maximum and average start again from the next refresh.
    void ResetStatistics();

    [[nodiscard]] const std::vector<std::string>& Notes() const noexcept { return notes_; }
    [[nodiscard]] std::size_t RowCount() const noexcept { return rows_.size(); }

    // The column names, and the device headings and rows, laid out for `width` characters:
    // names, properties and values whole where they fit, then the lowest, highest and average
    // seen, then the limits, then the recent values, each left out where the width has no room
    // for it; only a width too narrow for the names cuts them, and a value's flag is never cut.
    [[nodiscard]] TLiveLine Header(std::size_t width) const;
    [[nodiscard]] std::vector<TLiveLine> Body(std::size_t width) const;
    // Row `row` whole, for the status line: its device, sensor and property, and its value
    // with the reason it cannot be read, its limits and alarms.
    [[nodiscard]] const std::string& Detail(std::size_t row) const;

private:
    struct TSeries {
        double Min = 0.0;
        double Max = 0.0;
        double Sum = 0.0;
        std::uint64_t Count = 0;
        std::deque<double> Recent; // NaN where the value could not be read
    };
    struct TRow {
        std::size_t Device = 0; // which device's heading the row is under
        std::string Heading;
        bool FirstOfSensor = false;
        bool Appeared = false;
        bool Failed = false;
        bool Alarm = false; // in alarm or a fault; its value says which in a word
        std::string Sensor;
        std::string Property;
        std::string Value;
        bool Flagged = false; // the value ends in a flag (ALARM, FAULT), which is never cut
        std::string Limits; // "low = 1 V, high = 1.1 V"
        std::string Min;
        std::string Max;
        std::string Avg;
        std::string Detail;
        const TSeries* Series = nullptr;
    };
    struct TLayout {
        std::size_t Sensor = 0;
        std::size_t Property = 0;
        std::size_t Value = 0;
        std::size_t Stat = 0; // 0: no statistics
        std::size_t Limits = 0; // 0: no limits
        std::size_t Recent = 0; // 0: no sparkline
    };

    [[nodiscard]] TLayout layout(std::size_t width) const;
    [[nodiscard]] std::string line(const TLayout& layout, const std::vector<std::string>& cells,
        const std::string& recent) const;

    const TWatchOptions& options_;
    TLiveGlyphs glyphs_;
    bool first_ = true;
    std::map<std::pair<std::string, std::string>, TSeries> series_; // by unique id, reading
    std::map<std::string, std::string> seen_; // unique id → name, at the last refresh
    std::vector<TRow> rows_;
    std::vector<std::string> notes_;
};

} // namespace sensorscope::cli
