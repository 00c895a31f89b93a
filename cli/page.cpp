#include "page.h"

#include "page_files.h"
#include "readings.h"
#include "text.h"

#include <array>
#include <fstream>
#include <sstream>
#include <utility>

namespace sensorscope::cli {

namespace {
    struct TContentType {
        std::string_view Extension;
        std::string_view Type;
    };
    constexpr std::array ContentTypes {
        TContentType { "/", "text/html; charset=utf-8" },
        TContentType { ".js", "text/javascript; charset=utf-8" },
        TContentType { ".css", "text/css; charset=utf-8" },
        TContentType { ".svg", "image/svg+xml" },
    };

    std::string_view contentTypeOf(std::string_view path)
    {
        for (const TContentType& type : ContentTypes) {
            if (path.ends_with(type.Extension))
                return type.Type;
        }
        return "application/octet-stream";
    }

    // Where the page's HTML names its poll interval, in seconds.
    constexpr std::string_view IntervalMark = "@POLL_INTERVAL@";

    std::optional<std::string> readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            return std::nullopt;
        return std::move(text).str();
    }
} // namespace

TPage::TPage(double pollInterval, const std::filesystem::path& chartJs,
    const std::function<void(std::string_view)>& warn)
{
    for (const TPageFile& file : EmbeddedPageFiles()) {
        std::string body(file.Body);
        if (const std::size_t at = body.find(IntervalMark); at != std::string::npos)
            body.replace(at, IntervalMark.size(), MachineNumber(pollInterval));
        files_.push_back({ std::string(file.Path), contentTypeOf(file.Path), std::move(body) });
    }
    chartJs_ = readFile(chartJs);
    if (!chartJs_) {
        chartJsMissing_ = Concat({ "the page's plots need Chart.js, which is not at ",
            chartJs.string(), " (Debian's package libjs-chart.js installs it)" });
        warn(chartJsMissing_);
        chartJsMissing_.append("\n");
    }
}

std::optional<TPageAnswer> TPage::Find(std::string_view path) const
{
    if (path == ChartJsPath) {
        if (!chartJs_)
            return TPageAnswer { 503, "text/plain; charset=utf-8", chartJsMissing_ };
        return TPageAnswer { 200, "text/javascript; charset=utf-8", *chartJs_ };
    }
    for (const TFile& file : files_) {
        if (file.Path == path)
            return TPageAnswer { 200, file.ContentType, file.Body };
    }
    return std::nullopt;
}

} // namespace sensorscope::cli
