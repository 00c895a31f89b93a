/*
 * Turns the sensors of a watch into lines of text fitted to a given width. Refresh reads the
 * picked sensors, adds their numbers to running series and rebuilds the rows from scratch; Header
 * and Body then measure those rows through layout, which shares out the width, and join the cells
 * with line. The series outlive the rows, so statistics and sparklines carry on from one refresh
 * to the next while the rows point into them. Header and Body line up with each other when called
 * for the same width with no Refresh or reset between them.
 */
#include "live_table.h"

#include "devices.h"
#include "readings.h"
#include "selection.h"
#include "text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    // Blanks in front of each column but the first. layout counts them and line writes them, so
    // both have to use this number.
    constexpr std::size_t Gap = 1;
    // Where the width is too narrow for whole names: a label and a property are cut to these
    // first, a value to its flag or this, then the names further.
    constexpr std::size_t MaxLabelWidth = 40;
    constexpr std::size_t MaxPropertyWidth = 18;
    constexpr std::size_t MinValueWidth = 13; // "(unavailable)"
    constexpr std::size_t MinLabelWidth = 8;
    constexpr std::size_t MinPropertyWidth = 6;
    constexpr std::size_t MinLimitsWidth = 20; // less, and the limits are left out
    constexpr std::size_t MinRecentWidth = 8;
    // The recent values only in a terminal wider than the classic 80 columns: there, the room
    // goes to whole names and numbers and the sparkline of a few values says little.
    constexpr std::size_t MinRecentTerminal = 100;
    constexpr std::size_t MaxRecentWidth = 24;

    // The byte length of the first `count` characters of `text`.
    std::size_t bytesOf(std::string_view text, std::size_t count) noexcept
    {
        // A UTF-8 character is counted at its first byte and its continuation bytes (10xxxxxx) are
        // passed over, so a cut never falls inside one. For "a°C" and a count of 2 the loop passes
        // the a and both bytes of the degree sign, then stops at C and gives 3.
        std::size_t i = 0;
        for (std::size_t seen = 0; i < text.size(); ++i) {
            if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U && seen++ == count)
                break;
        }
        return i;
    }

    std::string padded(std::string_view text, std::size_t width, bool right, std::string_view cut)
    {
        std::string fitted = FitText(text, width, cut);
        // The widths are unsigned: without the min, a fitted text wider than the column would make
        // the fill wrap round to a huge number.
        const std::size_t fill = width - std::min(width, DisplayWidth(fitted));
        if (right)
            return std::string(fill, ' ') + fitted;
        return fitted.append(fill, ' ');
    }
} // namespace

// Levels go from lowest to highest, and Sparkline takes the last index as its top, so the list
// must not be empty. They are strings because each glyph takes several bytes.
TLiveGlyphs TLiveGlyphs::Unicode()
{
    return { { "\u2581", "\u2582", "\u2583", "\u2584", "\u2585", "\u2586", "\u2587", "\u2588" },
        "\u2026" };
}

TLiveGlyphs TLiveGlyphs::Ascii()
{
    return { { "_", ".", ",", "-", "~", "=", "*", "#" }, "~" };
}

std::string FitText(std::string_view text, std::size_t width, std::string_view ellipsis)
{
    if (DisplayWidth(text) <= width)
        return std::string(text);
    if (width == 0)
        return {};
    // One character is given up for the ellipsis, so the ellipsis has to be one character wide for
    // the result to keep to the width: "Temperature" at 5 becomes "Temp" and the ellipsis. Width 0
    // has returned above, or width - 1 would wrap round.
    std::string cut(text.substr(0, bytesOf(text, width - 1)));
    return cut.append(ellipsis);
}

std::string Sparkline(const std::deque<double>& values, std::size_t width, const TLiveGlyphs& g)
{
    // Takes the newest values when there are more than fit; a width of 0 gives an empty line.
    const std::size_t count = std::min(width, values.size());
    const auto first = values.end() - static_cast<std::ptrdiff_t>(count);
    // Start values that any finite number replaces. NaN is kept out of the range, as it stands for
    // a gap and not for a value.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (auto it = first; it != values.end(); ++it) {
        if (std::isfinite(*it)) {
            low = std::min(low, *it);
            high = std::max(high, *it);
        }
    }
    std::string line;
    const auto top = static_cast<double>(g.Levels.size() - 1);
    for (auto it = first; it != values.end(); ++it) {
        if (!std::isfinite(*it)) {
            line += ' ';
            continue;
        }
        // With eight levels, 15 between a low of 10 and a high of 20 gives 0.5 * 7 = 3.5, rounded
        // to index 4. Where all values are equal the range is zero, so the division is skipped and
        // the lowest level is drawn.
        const double level = high > low ? (*it - low) / (high - low) * top : 0.0;
        line += g.Levels[static_cast<std::size_t>(std::lround(level))];
    }
    return line;
}

// Holds the options by reference, so they must outlive the table; the glyphs are its own.
TLiveTable::TLiveTable(const TWatchOptions& options, TLiveGlyphs glyphs)
    : options_(options)
    , glyphs_(std::move(glyphs))
{ }

void TLiveTable::Refresh(const TSensorArray& all)
{
    const TSensorArray picked = PickedAmong(all, options_.Pick);
    // Each device's sensors together, under its heading, in the order the devices come.
    const std::vector<TDeviceGroup> devices = GroupDevices(SensorKeys(picked));
    TSensorArray watched;
    // Runs parallel to watched: places[s] tells which device and which of its members watched[s]
    // is, to find its heading and label again below.
    std::vector<std::pair<std::size_t, std::size_t>> places; // device, member
    for (std::size_t d = 0; d < devices.size(); ++d) {
        for (std::size_t m = 0; m < devices[d].Members.size(); ++m) {
            watched.push_back(picked[devices[d].Members[m]]);
            places.emplace_back(d, m);
        }
    }

    notes_.clear();
    std::map<std::string, std::string> now;
    for (const auto& sensor : watched) {
        const TSensorIdentity& id = sensor->Identity();
        now.emplace(id.UniqueId, id.Name);
        // The first refresh has nothing to compare with, so it reports no sensor as new.
        // Comparison goes by unique id, so a sensor that merely changed its name is not reported.
        if (!first_ && !seen_.contains(id.UniqueId))
            notes_.push_back(Concat({ "+ ", PeopleText(id.Name), " appeared" }));
    }
    // The name comes from the last refresh, since the sensor is no longer there to be asked.
    for (const auto& [uniqueId, name] : seen_) {
        if (!now.contains(uniqueId))
            notes_.push_back(Concat({ "- ", PeopleText(name), " went away" }));
    }

    rows_.clear();
    for (std::size_t s = 0; s < watched.size(); ++s) {
        const auto& sensor = watched[s];
        const TDeviceGroup& device = devices[places[s].first];
        const TSensorIdentity& id = sensor->Identity();
        const bool appeared = !first_ && !seen_.contains(id.UniqueId);
        std::string sensorName = PeopleText(device.Labels[places[s].second]);
        if (options_.ShowIds)
            sensorName.append(" [").append(PeopleText(id.UniqueId)).append("]");
        std::vector<TReadingLine> lines = ReadSensor(*sensor);
        // A sensor without readings still gets a row, so that it does not silently drop out of the
        // table.
        if (lines.empty()) {
            TRow row;
            row.Device = places[s].first;
            row.Heading = PeopleText(device.Heading);
            row.FirstOfSensor = true;
            row.Appeared = appeared;
            row.Sensor = sensorName;
            row.Value = "(no values)";
            row.Detail = Concat({ sensorName, ": the sensor reports no values" });
            rows_.push_back(std::move(row));
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TReadingLine& line = lines[i];
            // Created at the first sight of this sensor and reading, and not erased when the
            // sensor goes away: one that comes back under the same id continues its statistics.
            // Map nodes stay where they are as others are added, which is what lets rows keep a
            // pointer to their series.
            TSeries& series = series_[{ id.UniqueId, line.Name }];
            const TReading& reading = line.Reading;
            const bool number = reading.Ok() && !reading.IsText;
            // A count of 0 means a new or reset series whose Min and Max are stale, so the first
            // number replaces both instead of being compared with them.
            if (number) {
                series.Min
                    = series.Count == 0 ? reading.Value : std::min(series.Min, reading.Value);
                series.Max
                    = series.Count == 0 ? reading.Value : std::max(series.Max, reading.Value);
                series.Sum += reading.Value;
                ++series.Count;
            }
            // A failed or text reading still takes a place, as NaN, so the sparkline shows a gap
            // there. Past HistoryLength the oldest value drops out.
            series.Recent.push_back(number ? reading.Value : std::nan(""));
            if (series.Recent.size() > HistoryLength)
                series.Recent.pop_front();

            TRow row;
            row.Device = places[s].first;
            row.Heading = PeopleText(device.Heading);
            row.FirstOfSensor = i == 0;
            row.Appeared = appeared;
            row.Failed = !reading.Ok();
            row.Alarm = !reading.Alarms.empty() || reading.Status == TReadStatus::Fault;
            row.Sensor = sensorName;
            row.Property = line.Name;
            row.Value = ReadingText(line, false);
            row.Flagged = !FlagsText(reading).empty();
            // The limits in their own column, without the parentheses that set them off after
            // a value.
            row.Limits = LimitsText(line);
            if (row.Limits.size() >= 2 && row.Limits.front() == '(' && row.Limits.back() == ')')
                row.Limits = row.Limits.substr(1, row.Limits.size() - 2);
            row.Detail = Concat(
                { row.Heading, " ", sensorName, " ", line.Name, ": ", ReadingText(line, true) });
            if (number && !IsState(line) && series.Count > 0) {
                const double step = ReadingStep(line);
                row.Min = FormatValue(series.Min, line.Unit, step);
                row.Max = FormatValue(series.Max, line.Unit, step);
                row.Avg
                    = FormatValue(series.Sum / static_cast<double>(series.Count), line.Unit, step);
            }
            // A row whose reading failed this time has no sparkline; its gap shows once the
            // reading gives a number again.
            if (number && !IsState(line))
                row.Series = &series;
            rows_.push_back(std::move(row));
        }
    }
    // Replaced last, because the notes and the appeared marks above compare with the sensors of
    // the previous refresh. A sensor thus counts as appeared for a single refresh.
    seen_ = std::move(now);
    first_ = false;
}

void TLiveTable::ResetStatistics()
{
    // Min and Max can stay, as Refresh overwrites them when Count is 0. Recent is kept too, so the
    // sparkline runs on through a reset.
    for (auto& [key, series] : series_) {
        series.Count = 0;
        series.Sum = 0.0;
    }
    // Blanks the shown cells at once; they fill again at the next Refresh.
    for (TRow& row : rows_) {
        row.Min.clear();
        row.Max.clear();
        row.Avg.clear();
    }
}

TLiveTable::TLayout TLiveTable::layout(std::size_t width) const
{
    // Starts from the column titles, so a column is at first no narrower than its title. With 30,
    // 12 and 10 for the names and values, 54 are used; at width 80 that leaves 26, enough for
    // three statistics of 7 and their gaps (24), and the last 2 are too few for limits.
    TLayout l;
    l.Sensor = DisplayWidth("SENSOR");
    l.Property = DisplayWidth("PROPERTY");
    l.Value = DisplayWidth("VALUE");
    std::size_t stat = DisplayWidth("HIGHEST");
    std::size_t limits = 0;
    std::size_t flagged = 0; // the widest value with a flag
    bool anyStat = false;
    for (const TRow& row : rows_) {
        l.Sensor = std::max(l.Sensor, DisplayWidth(row.Sensor));
        l.Property = std::max(l.Property, DisplayWidth(row.Property));
        l.Value = std::max(l.Value, DisplayWidth(row.Value));
        if (row.Flagged)
            flagged = std::max(flagged, DisplayWidth(row.Value));
        for (const std::string* cell : { &row.Min, &row.Max, &row.Avg }) {
            stat = std::max(stat, DisplayWidth(*cell));
            anyStat = anyStat || !cell->empty();
        }
        limits = std::max(limits, DisplayWidth(row.Limits));
    }
    const auto used = [&l] { return l.Sensor + Gap + l.Property + Gap + l.Value; };
    // Too narrow for them whole: names give way first, to a cap, then values that carry no
    // flag (a cut one still reads whole in the status line of the selected row), then names
    // further.
    const auto shrink = [&](std::size_t& column, std::size_t floor) {
        // Takes off just what is too much, and not below the floor: a column of 50 with floor 40
        // becomes 44 when 6 over and 40 when 15 over. The column > floor test keeps the unsigned
        // subtraction from wrapping.
        if (used() > width && column > floor)
            column = std::max(floor, column - std::min(column - floor, used() - width));
    };
    shrink(l.Sensor, MaxLabelWidth);
    shrink(l.Property, MaxPropertyWidth);
    shrink(l.Value, std::max(flagged, MinValueWidth));
    shrink(l.Sensor, MinLabelWidth);
    shrink(l.Property, MinPropertyWidth);
    // Even the smallest columns can be wider than the screen. Nothing is then left for the others,
    // and Header and Body cut the finished line.
    std::size_t rest = width > used() ? width - used() : 0;
    if (anyStat && rest >= 3 * (Gap + stat)) {
        l.Stat = stat;
        rest -= 3 * (Gap + stat);
    }
    // Limits may be cut, but not below MinLimitsWidth: 30 wide with 25 left, they get 24.
    if (limits > 0 && rest >= Gap + std::min(limits, MinLimitsWidth)) {
        l.Limits = std::min(limits, rest - Gap);
        rest -= Gap + l.Limits;
    }
    if (width >= MinRecentTerminal && rest >= Gap + MinRecentWidth)
        l.Recent = std::min(MaxRecentWidth, rest - Gap);
    return l;
}

std::string TLiveTable::line(
    const TLayout& l, const std::vector<std::string>& cells, const std::string& recent) const
{
    // Cells come in the order of Header's titles: sensor, property, value, three statistics,
    // limits. A column of width 0 is left out along with its gap.
    const std::string_view cut = glyphs_.Ellipsis;
    std::string text = padded(cells[0], l.Sensor, false, cut);
    text.append(Gap, ' ').append(padded(cells[1], l.Property, false, cut));
    text.append(Gap, ' ').append(padded(cells[2], l.Value, true, cut));
    if (l.Stat > 0) {
        for (std::size_t i = 3; i < 6; ++i)
            text.append(Gap, ' ').append(padded(cells[i], l.Stat, true, cut));
    }
    if (l.Limits > 0)
        text.append(Gap, ' ').append(padded(cells[6], l.Limits, false, cut));
    if (l.Recent > 0)
        text.append(Gap, ' ').append(recent);
    // For a line of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TLiveLine TLiveTable::Header(std::size_t width) const
{
    const TLayout l = layout(width);
    const std::string recent = l.Recent > 0 ? std::string("RECENT") : std::string();
    // What the rows saw since the start, by those words: low and high are a chip's limits to
    // people who know `sensors`.
    std::string text = line(
        l, { "SENSOR", "PROPERTY", "VALUE", "LOWEST", "HIGHEST", "AVERAGE", "LIMITS" }, recent);
    return { FitText(text, width, glyphs_.Ellipsis), TLiveStyle::Header };
}

std::vector<TLiveLine> TLiveTable::Body(std::size_t width) const
{
    const TLayout l = layout(width);
    std::vector<TLiveLine> lines;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const TRow& row = rows_[i];
        // A heading is put in where the device changes, which relies on Refresh having placed the
        // rows of a device next to each other.
        if (i == 0 || rows_[i - 1].Device != row.Device)
            lines.push_back({ FitText(row.Heading, width, glyphs_.Ellipsis), TLiveStyle::Heading });
        const std::string recent
            = row.Series != nullptr ? Sparkline(row.Series->Recent, l.Recent, glyphs_) : "";
        std::string text = line(l,
            { row.FirstOfSensor ? row.Sensor : std::string(), row.Property, row.Value, row.Min,
                row.Max, row.Avg, row.Limits },
            recent);
        TLiveStyle style = TLiveStyle::Plain;
        // The order is the priority: a row that is both in alarm and failed shows as alarm.
        if (row.Alarm)
            style = TLiveStyle::Alarm;
        else if (row.Failed)
            style = TLiveStyle::Failed;
        else if (row.Appeared)
            style = TLiveStyle::Appeared;
        // Carries the row's index, as headings make line numbers and row numbers differ; the view
        // passes it on to Detail.
        lines.push_back({ FitText(text, width, glyphs_.Ellipsis), style, i });
    }
    if (rows_.empty())
        lines.push_back({ FitText("no sensors", width, glyphs_.Ellipsis), TLiveStyle::Plain });
    return lines;
}

const std::string& TLiveTable::Detail(std::size_t row) const
{
    static const std::string none;
    // NoRow is the largest size_t, so a heading falls out of range here and gets the empty text.
    // The reference holds until the next Refresh rebuilds the rows.
    return row < rows_.size() ? rows_[row].Detail : none;
}

} // namespace sensorscope::cli
