/*
 * Answers requests for the live page: its own files from memory, and Chart.js from a descriptor
 * opened in the constructor and closed in the destructor. Find reads the library anew for each
 * request, so its bytes are held only as long as the answer, and a failed read affects that
 * request alone.
 */
#include "page.h"

#include "page_files.h"
#include "readings.h"
#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

    // The whole of the open file `fd`, from its start; none where it cannot be read.
    std::optional<std::string> readAll(int fd)
    {
        struct stat status { };
        if (fstat(fd, &status) != 0)
            return std::nullopt;
        // The size is only a first guess, as the loop reads until the end of the file. A negative
        // one is raised to 0, since the cast would make it huge.
        std::string text(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)), '\0');
        std::size_t have = 0;
        for (;;) {
            // Room is needed even when the guess was right, because only a read of 0 bytes shows
            // the end. A file of 5000 bytes fills the string, which grows to 9096, reads 0 and is
            // cut back to 5000.
            if (have == text.size())
                text.resize(have + 4096);
            // Reading at a given offset leaves the descriptor's position alone, so each call
            // starts at the beginning and calls do not disturb one another.
            const ssize_t got
                = pread(fd, text.data() + have, text.size() - have, static_cast<off_t>(have));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        text.resize(have);
        return text;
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
    // An open descriptor keeps its file readable even after the path is removed or points to a new
    // one.
    chartJs_ = open(chartJs.c_str(), O_RDONLY | O_CLOEXEC); // NOLINT: a C interface
    if (chartJs_ < 0) {
        chartJsMissing_ = Concat({ "the page's plots need Chart.js, which is not at ",
            chartJs.string(), " (Debian's package libjs-chart.js installs it)" });
        warn(chartJsMissing_);
        chartJsMissing_.append("\n");
    }
}

TPage::~TPage()
{
    if (chartJs_ >= 0)
        close(chartJs_);
}

std::optional<TPageAnswer> TPage::Find(std::string_view path) const
{
    if (path == ChartJsPath) {
        std::optional<std::string> library;
        if (chartJs_ >= 0)
            library = readAll(chartJs_);
        // Two failures give 503: the file was not opened at the start, or it was and this read
        // failed.
        if (!library)
            return TPageAnswer { 503, "text/plain; charset=utf-8",
                chartJs_ < 0 ? chartJsMissing_ : "Chart.js cannot be read\n" };
        return TPageAnswer { 200, "text/javascript; charset=utf-8", std::move(*library) };
    }
    for (const TFile& file : files_) {
        if (file.Path == path)
            return TPageAnswer { 200, file.ContentType, file.Body };
    }
    return std::nullopt;
}

} // namespace sensorscope::cli
