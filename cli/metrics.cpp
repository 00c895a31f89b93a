// `metrics`: the exposition of one scrape, to standard output or to a file replaced whole.
#include "exposition.h"
#include "scrape.h"
#include "subcommands.h"
#include "text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace sensorscope::cli {

namespace {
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
    const TScrape scrape = worker.Scrape(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::duration<double>(options.ScrapeTimeout)),
        ShowRateWindow);
    if (scrape.Failure)
        throw EFailure(*scrape.Failure);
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
