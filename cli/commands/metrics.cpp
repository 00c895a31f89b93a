// `metrics`: the exposition of one scrape, to standard output or to a file replaced whole (the
// textfile mode: node_exporter's textfile collector passes the file on).
#include "exposition.h"
#include "output_file.h"
#include "readings.h"
#include "scrape.h"
#include "subcommands.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sensorscope::cli {

namespace {
    // The sensors of the scrape that `pick` takes; EFailure where a name takes none.
    void keepPicked(TScrape& scrape, const TPick& pick)
    {
        if (pick.All())
            return;
        std::vector<TSensorKey> keys;
        std::vector<std::string_view> categories;
        for (const TSampledSensor& sensor : scrape.Sensors) {
            keys.push_back(
                { sensor.Name, sensor.Id, sensor.Type, sensor.Record.get(), sensor.Label });
            categories.push_back(sensor.Category);
        }
        std::vector<std::string> unmatched;
        const std::vector<bool> picked = Picked(keys, categories, pick, &unmatched);
        if (!unmatched.empty() || std::find(picked.begin(), picked.end(), true) == picked.end())
            throw EFailure(NothingPicked(pick, unmatched));
        std::vector<TSampledSensor> kept;
        for (std::size_t i = 0; i < picked.size(); ++i) {
            if (picked[i])
                kept.push_back(std::move(scrape.Sensors[i]));
        }
        scrape.Sensors = std::move(kept);
    }

    // Device names with control characters in them would retitle or clear a terminal.
    std::string forTerminal(std::string_view text)
    {
        std::string out;
        out.reserve(text.size());
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            out.append(PeopleText(text.substr(0, end)));
            if (end == std::string_view::npos)
                break;
            out.push_back('\n');
            text.remove_prefix(end + 1);
        }
        return out;
    }
    // The read errors counted by the runs that wrote the file this run replaces, so that a
    // textfile's counters count over every run rather than starting again with each. A file
    // that is missing or not ours counts none: Prometheus takes that as a counter reset.
    TReadErrorCounts previousCounts(const std::string& path)
    {
        TReadErrorCounts counts {};
        // Only a regular file, as only one is replaced: opening a FIFO would wait for a writer.
        std::error_code unreadable;
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, unreadable)))
            return counts;
        std::ifstream in(path);
        constexpr std::string_view prefix = "sensorscope_read_errors_total{reason=\"";
        for (std::string line; std::getline(in, line);) {
            const std::string_view text(line);
            if (!text.starts_with(prefix))
                continue;
            const std::string_view rest = text.substr(prefix.size());
            const std::size_t end = rest.find("\"} ");
            if (end == std::string_view::npos)
                continue;
            const auto* reason
                = std::find(ReadErrorReasons.begin(), ReadErrorReasons.end(), rest.substr(0, end));
            if (reason == ReadErrorReasons.end())
                continue;
            const std::string_view number = rest.substr(end + 3);
            std::uint64_t value = 0;
            const auto [last, error]
                = std::from_chars(number.data(), number.data() + number.size(), value);
            if (error == std::errc() && last == number.data() + number.size())
                counts[static_cast<std::size_t>(reason - ReadErrorReasons.begin())] = value;
        }
        return counts;
    }
} // namespace

void RunMetrics(const TOutput& out, const TMetricsOptions& options)
{
    TScrapeWorker worker;
    TScrape scrape = worker.Scrape(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(options.ScrapeTimeout)),
        ShowRateWindow);
    if (scrape.Failure)
        throw EFailure(*scrape.Failure);
    keepPicked(scrape, options.Pick);
    // A host without sensors still gets a valid file: a timer that writes it never fails there.
    if (scrape.Sensors.empty())
        out.Io().Err("sensorscope-cli: no sensors found; the exposition has no sensor series\n");
    const bool toFile = options.OutputPath && *options.OutputPath != "-";
    if (toFile) {
        const TReadErrorCounts before = previousCounts(*options.OutputPath);
        for (std::size_t i = 0; i < before.size(); ++i)
            scrape.ReadErrors[i] += before[i];
    }
    // On standard output, counts of this run alone would be no counter.
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text, toFile);
    if (toFile)
        ReplaceFile(*options.OutputPath, text);
    else if (out.Io().StdoutIsTerminal)
        out.Write(forTerminal(text));
    else
        out.Write(text);
    out.Flush();
    if (!worker.Stop(std::chrono::seconds(1))) {
        // A read still hangs on the worker thread, which uses the manager: leave without
        // destroying it. What was read is written.
        std::_Exit(ExitSuccess);
    }
}

} // namespace sensorscope::cli
