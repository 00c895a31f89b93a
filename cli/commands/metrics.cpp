// `metrics`: the exposition of one scrape, to standard output or to a file replaced whole.
#include "exposition.h"
#include "output_file.h"
#include "readings.h"
#include "scrape.h"
#include "subcommands.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>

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
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text, /*counters=*/false);
    if (options.OutputPath && *options.OutputPath != "-")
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
