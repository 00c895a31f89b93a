// What serve answers besides /metrics and /api/v1/sensors: the live page's own files, embedded
// in the binary, and Chart.js from the system's package, opened when serve starts.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// Where Debian's libjs-chart.js installs the library.
inline constexpr std::string_view SystemChartJs = "/usr/share/javascript/chart.js/chart.min.js";
inline constexpr std::string_view ChartJsPath = "/static/chart.js";
inline constexpr std::string_view SensorsApiPath = "/api/v1/sensors";

// Every answer's, whatever it holds: no script but the page's own, nothing framed, sniffed or
// sent elsewhere.
inline constexpr std::string_view ContentSecurityPolicy
    = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct TPageAnswer {
    unsigned Status = 200;
    std::string_view ContentType;
    std::string Body;
};

class TPage {
public:
    // `warn` is told, once, when Chart.js is not at `chartJs`: the page then shows its values
    // without plots.
    TPage(double pollInterval, const std::filesystem::path& chartJs,
        const std::function<void(std::string_view)>& warn);
    ~TPage();
    TPage(const TPage&) = delete;
    TPage& operator=(const TPage&) = delete;

    // The answer for `path`, or none where it is not one of the page's.
    [[nodiscard]] std::optional<TPageAnswer> Find(std::string_view path) const;

private:
    struct TFile {
        std::string Path;
        std::string_view ContentType;
        std::string Body;
    };
    std::vector<TFile> files_;
    // Read for each request, which a browser makes once a page: the file may go meanwhile, as
    // a package upgrade replaces it, and serve does not keep a fifth of a megabyte it seldom
    // sends.
    int chartJs_ = -1;
    std::string chartJsMissing_;
};

} // namespace sensorscope::cli
