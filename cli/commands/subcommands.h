// The subcommands, each over the process-wide sensor manager. Each throws EFailure on a
// runtime failure and EUsage on bad usage that the parser lets through.
#pragma once

#include "errors.h"
#include "output.h"
#include "selection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sensorscope::cli {

// The kind listing of "Props.", one line each.
void RunProps(const TOutput& out);
// The manager switched on, then the category listing of "Categ.".
void RunCategories(const TOutput& out);
// One aligned line per sensor (category, type, name, unique id), or a JSON array.
void RunList(const TOutput& out, bool json);

struct TShowOptions {
    TPick Pick;
    bool All = false; // what no name means, said outright
    bool Json = false;
    bool ShowIds = false; // the unique id among the identity in text
    bool Verbose = false; // each sensor's whole identity, a block each, instead of a line
    bool Fahrenheit = false; // temperatures in text in °F
};
// How long show spends reading, in all, by the tool's clock.
inline constexpr std::chrono::seconds ShowTimeout { 10 };
// The window over which show measures a power from an energy counter (a powercap zone's):
// one window for all of them.
inline constexpr std::chrono::milliseconds ShowRateWindow { 250 };
// Current values of the sensors picked (of all, where none is named), a heading per device and
// a line per sensor, each device printed once read; what is not read within ShowTimeout reads
// TimedOut. Verbose: a block per sensor with its whole identity.
void RunShow(const TOutput& out, const TShowOptions& options);

inline constexpr double MinWatchInterval = 0.01; // seconds
inline constexpr double MaxWatchInterval = 3600.0;

struct TWatchOptions {
    TPick Pick; // all: every sensor, including those that appear later
    double Interval = 1.0; // seconds between refreshes
    std::optional<std::int64_t> Count; // refreshes before the end; none: until stopped
    std::optional<std::string> CsvPath;
    bool Plain = false; // lines even on a terminal
    bool ShowIds = false; // the unique ids beside the names in text
};
// Refreshes the readings until stopped or Count is reached, with the lowest, highest and
// average since the start; announces sensors that appear or vanish. On a terminal, without
// Plain or CsvPath, as a table redrawn in place where the platform has one.
void RunWatch(const TOutput& out, const TWatchOptions& options);

inline constexpr double DefaultScrapeTimeout = 5.0; // seconds
inline constexpr double MinScrapeTimeout = 0.01;
inline constexpr double MaxScrapeTimeout = 600.0;

struct TMetricsOptions {
    TPick Pick;
    std::optional<std::string> OutputPath; // none: standard output
    double ScrapeTimeout = DefaultScrapeTimeout;
};
// The Prometheus exposition (text format 0.0.4) of every sensor, once; to OutputPath through a
// temporary file renamed over it, so that a reader never sees half of it.
void RunMetrics(const TOutput& out, const TMetricsOptions& options);

// Replaces the process with sensorscope-exporter, given `arguments`: the one beside this
// program, else the one on PATH. Returns only by throwing EFailure, where it cannot be run.
void RunExporterProgram(const std::vector<std::string>& arguments);

} // namespace sensorscope::cli
