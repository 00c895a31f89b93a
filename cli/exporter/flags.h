// sensorscope-exporter's command line: node_exporter's flags, with its meanings, and the
// exporter's own.
#pragma once

#include "cli.h"
#include "log.h"
#include "serve.h"

#include <optional>
#include <string>
#include <vector>

namespace sensorscope::cli {

struct TExporterOptions {
    TServeOptions Serve;
    TLogLevel LogLevel = TLogLevel::Info;
    TLogFormat LogFormat = TLogFormat::Logfmt;
    // The sources the manager is made with: every one, but for those switched off.
    std::vector<std::string> Collectors;
    // What the command line asks for that still works, with the flag that replaces it.
    std::vector<std::string> Deprecations;
};

// The options of `argv`, or the exit code where the tool ends here: help or the version
// printed, or bad usage told (ExitUsage), all through `io`.
std::optional<TExporterOptions> ParseExporterFlags(
    int argc, const char* const* argv, const TCliIo& io, int& exitCode);

// Runs the exporter on `argv` and returns its exit code.
int RunExporter(int argc, const char* const* argv, const TCliIo& io);

} // namespace sensorscope::cli
