// The exporter's server: the exposition over HTTP, the live page and its reading.
#pragma once

#include "log.h"
#include "output.h"
#include "subcommands.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sensorscope::cli {

// Not allocated to another exporter in Prometheus' list of default ports.
inline constexpr std::string_view DefaultListen = "127.0.0.1:10109";
inline constexpr std::string_view DefaultTelemetryPath = "/metrics";

inline constexpr double MinPageInterval = 0.1; // seconds
inline constexpr double MaxPageInterval = 3600.0;

struct TServeOptions {
    // HOST:PORT, [HOST]:PORT or :PORT (every address); none: DefaultListen. Ignored with
    // SystemdSocket.
    std::vector<std::string> Listen;
    std::string ListenFlag = "--web.listen-address"; // named in what is wrong with an address
    bool SystemdSocket = false; // the sockets systemd passed (LISTEN_FDS) instead
    std::string TelemetryPath = std::string(DefaultTelemetryPath);
    double ScrapeTimeout = DefaultScrapeTimeout;
    std::optional<std::string> WebConfigFile; // exporter-toolkit's format; none: plain HTTP
    bool Page = true; // the live page at / and its reading at /api/v1/sensors
    double PageInterval = 1.0; // seconds between the live page's polls of /api/v1/sensors
    unsigned MaxRequests = 40; // scrapes answered at once, more get 503; 0: no limit
    bool ExporterMetrics = true; // the process' own families beside the sensors'
    const TLog* Log = nullptr; // where serve tells what it does; none: nothing is told
};
// Serves the exposition over HTTP at TelemetryPath, the live page at / and its reading at
// /api/v1/sensors until SIGINT or SIGTERM.
void RunServe(const TOutput& out, const TServeOptions& options);

} // namespace sensorscope::cli
