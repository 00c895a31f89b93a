// `metrics`: the exposition of one scrape, to standard output or to a file replaced whole.
#include "exposition.h"
#include "output_file.h"
#include "readings.h"
#include "scrape.h"
#include "subcommands.h"
#include "text.h"

#include <cstdlib>

namespace sensorscope::cli {

namespace {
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
    const TScrape scrape = worker.Scrape(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(options.ScrapeTimeout)),
        ShowRateWindow);
    if (scrape.Failure)
        throw EFailure(*scrape.Failure);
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
