// `metrics`: the exposition of one scrape, to standard output or to a file replaced whole.
#include "exposition.h"
#include "scrape.h"
#include "subcommands.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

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
            keys.push_back({ sensor.Name, sensor.Id, sensor.Type });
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

    void writeAtomically(const std::string& path, std::string_view text)
    {
        namespace fs = std::filesystem;
        // Beside the file, so that the rename stays on one file system; not *.prom, so that
        // node_exporter's textfile collector never reads it half-written.
        const fs::path target(path);
        fs::path temporary = target;
        temporary += ".tmp" + std::to_string(std::random_device {}());
        const auto fail = [&](std::string_view what) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return EFailure(Concat({ "cannot write ", path, ": ", what }));
        };
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            if (!file)
                throw fail("cannot create a file beside it");
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            file.flush();
            if (!file)
                throw fail("the file system did not take all of it");
        }
        std::error_code error;
        fs::rename(temporary, target, error);
        if (error)
            throw fail(error.message());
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
    const std::string text = WriteExposition(scrape, TExpositionFormat::Text);
    if (options.OutputPath)
        writeAtomically(*options.OutputPath, text);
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
