// `watch`: readings refreshed until stopped, as lines with statistics, in CSV, or as the live
// view on a terminal.
#include "csv.h"
#include "live_view.h"
#include "readings.h"
#include "selection.h"
#include "stop_signals.h"
#include "subcommands.h"
#include "text.h"
#include "ticker.h"
#include "timestamp.h"

#include <algorithm>
#include <limits>
#include <map>

namespace sensorscope::cli {

using namespace System::Sensors;

namespace {
    // Starts at the infinities so that the first value added becomes both the lowest and the
    // highest: after 40, 42 and 41 it holds 40, 42 and, by Sum 123 over Count 3, an average of 41.
    struct TStats {
        double Min = std::numeric_limits<double>::infinity();
        double Max = -std::numeric_limits<double>::infinity();
        double Sum = 0.0;
        std::uint64_t Count = 0;

        void Add(double value)
        {
            Min = std::min(Min, value);
            Max = std::max(Max, value);
            Sum += value;
            ++Count;
        }
        // Needs at least one Add before it, else it divides zero by zero; row() adds first.
        [[nodiscard]] double Average() const { return Sum / static_cast<double>(Count); }
    };

    std::string labelled(
        std::string_view what, const std::string& name, const std::string& id, bool showIds)
    {
        std::string text(what);
        text.append(name);
        if (showIds)
            text.append(" [").append(id).append("]");
        return text;
    }

    using TStatsKey = std::pair<std::string, std::string>; // unique id, reading name

    // Carries what outlasts a single refresh: the sensors seen last, the statistics and the CSV
    // log. Keeps references to the output and the options, so both must outlive it.
    class TWatch {
    public:
        TWatch(const TOutput& out, const TWatchOptions& options)
            : out_(out)
            , options_(options)
            , csv_(options.CsvPath)
            , manager_(ActiveManager())
        { }

        // Builds the whole text first and writes it in one call, while sensorBlock hands the CSV
        // its rows along the way; both are flushed at the end, before the wait that follows.
        void Refresh(bool first)
        {
            const std::string time = IsoTimestamp(out_.Io().Now());
            const TSensorArray all = CurrentSensors(manager_);
            const TSensorArray watched
                = first ? PickSensors(all, options_.Pick) : PickedAmong(all, options_.Pick);
            std::string text = Concat({ first ? "" : "\n", out_.Bold(time), "\n" });
            // Skipped at first, when seen_ is still empty and each sensor would count as appeared.
            if (!first)
                text += announcements(watched);
            if (watched.empty())
                text += "  no sensors\n";
            for (const auto& sensor : watched)
                text += sensorBlock(time, *sensor);
            // Only now, since announcements compares against the sensors of the refresh before.
            seen_ = ids(watched);
            out_.Write(text);
            out_.Flush();
            csv_.Flush();
        }

    private:
        // Of sensors that share a unique id, emplace keeps the first one's name.
        static std::map<std::string, std::string> ids(const TSensorArray& sensors)
        {
            std::map<std::string, std::string> result;
            for (const auto& sensor : sensors)
                result.emplace(sensor->UniqueId(), PeopleText(sensor->Name()));
            return result;
        }

        // Compares both ways with the last refresh: with a and b seen before and b and c now, c
        // has appeared and a has vanished.
        std::string announcements(const TSensorArray& watched) const
        {
            const auto now = ids(watched);
            std::string text;
            for (const auto& sensor : watched) {
                if (seen_.contains(sensor->UniqueId()))
                    continue;
                text.append(out_.Good(labelled("+ appeared: ", PeopleText(sensor->Name()),
                                PeopleText(sensor->UniqueId()), options_.ShowIds)))
                    .append("\n");
            }
            for (const auto& [uniqueId, name] : seen_) {
                if (!now.contains(uniqueId))
                    text.append(out_.Warn(labelled(
                                    "- vanished: ", name, PeopleText(uniqueId), options_.ShowIds)))
                        .append("\n");
            }
            return text;
        }

        std::string sensorBlock(std::string_view time, const TCustomSensor& sensor)
        {
            std::vector<std::vector<std::string>> rows;
            for (const TReadingLine& line : ReadSensor(sensor)) {
                csv_.Row(time, sensor, line);
                rows.push_back(row(sensor, line));
            }
            if (rows.empty())
                rows.push_back({ "    ", out_.Warn("(none: the sensor reports no values)") });
            std::string text = Concat({ "  ", out_.Bold(PeopleText(sensor.Name())) });
            if (options_.ShowIds)
                text.append(" ").append(
                    out_.Dim(Concat({ "[", PeopleText(sensor.UniqueId()), "]" })));
            text.append("\n");
            // Lines, not a screen: no cell is cut, so that a value's limits and flag stay whole.
            constexpr std::size_t Uncut = std::numeric_limits<std::size_t>::max();
            for (const std::string& line : AlignColumns(rows, 2, Uncut))
                text.append(line).append("\n");
            return text;
        }

        // Gives two cells for a failure, a text or a state, five for a number. Only numbers reach
        // the statistics, so a failed reading leaves the average as it was.
        std::vector<std::string> row(const TCustomSensor& sensor, const TReadingLine& line)
        {
            std::string name = Concat({ "    ", line.Name });
            const TReading& reading = line.Reading;
            if (!reading.Ok())
                return { name, out_.Warn(ReadingText(line)) };
            if (reading.IsText || IsState(line))
                return { name, ReadingText(line) };
            // Entries stay when a sensor vanishes, so one that returns under the same unique id
            // goes on with its old statistics.
            TStats& stats = stats_[TStatsKey(sensor.UniqueId(), line.Name)];
            stats.Add(reading.Value);
            const TUnit unit = line.Unit;
            const double step = ReadingStep(line);
            return { name, ReadingText(line),
                Concat({ "lowest ", FormatValue(stats.Min, unit, step) }),
                Concat({ "highest ", FormatValue(stats.Max, unit, step) }),
                Concat({ "avg ", FormatValue(stats.Average(), unit, step) }) };
        }

        const TOutput& out_;
        const TWatchOptions& options_;
        TCsvLog csv_;
        TSensorManager& manager_;
        std::map<std::string, std::string> seen_; // unique id → name, at the last refresh
        std::map<TStatsKey, TStats> stats_;
    };

    void validate(const TWatchOptions& options)
    {
        // Written as a negated range, so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(options.Interval >= MinWatchInterval && options.Interval <= MaxWatchInterval)) {
            throw EUsage(Concat({ "--interval must be between ", FormatNumber(MinWatchInterval),
                " and ", FormatNumber(MaxWatchInterval), " seconds" }));
        }
        if (options.Count && *options.Count < 1)
            throw EUsage("--count must be at least 1");
    }
} // namespace

void RunWatch(const TOutput& out, const TWatchOptions& options)
{
    validate(options);
    const TCliIo& io = out.Io();
    std::optional<TStopSignals> signals;
    // An injected Sleep replaces the signal handling altogether: `signals` then stays empty, which
    // also rules out the live view below.
    std::function<bool(std::chrono::nanoseconds)> sleep = io.Sleep;
    if (!sleep) {
        signals.emplace();
        sleep = [&signals](std::chrono::nanoseconds d) { return signals->Sleep(d); };
    }
    // The least interval, 0.01 s, becomes 10,000,000 ns, so TTicker never divides by zero.
    const auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(options.Interval));
    const std::function<TTicker::TClock::time_point()> now
        = io.Steady ? io.Steady : [] { return TTicker::TClock::now(); };
    if (io.StdoutIsTerminal && !options.Plain && !options.CsvPath && signals
        && RunLiveView(out, options, *signals))
        return;
    TWatch watch(out, options);
    TTicker ticker(interval, now());
    for (std::int64_t refresh = 1;; ++refresh) {
        watch.Refresh(refresh == 1);
        // Checked before the wait, so that the last refresh ends at once: a Count of 3 makes two
        // waits.
        if (options.Count && refresh >= *options.Count)
            return;
        // With an interval of 1 s, a refresh that ends 2.3 s after the start waits 0.7 s for the
        // third tick. A false from sleep means a stop, which is a normal end.
        if (!sleep(ticker.WaitFrom(now())))
            return;
    }
}

} // namespace sensorscope::cli
