// What serve reads from a request before it answers: the target, the exposition format, the
// content coding, the scraper's timeout. Pure functions over the header texts, so that each is
// fuzzed on its own.
#pragma once

#include "exposition.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sensorscope::cli {

// The format that an HTTP Accept header asks for: OpenMetrics where it prefers it (by its
// q-values) to the text format, else the text format.
TExpositionFormat NegotiateFormat(std::string_view accept);

enum class TContentCoding : std::uint8_t { Identity, Gzip };

// The coding an Accept-Encoding header prefers among gzip and identity (RFC 9110 12.5.3): none
// when it refuses both (identity;q=0 or *;q=0 without gzip), which is answered 406.
std::optional<TContentCoding> NegotiateCoding(std::string_view acceptEncoding);

// The path of a request target in origin form ("/metrics?x") or absolute form
// ("http://host:port/metrics"), without its query; none for any other form.
std::optional<std::string_view> TargetPath(std::string_view target) noexcept;

// How long a scrape may take: `own`, or 0.9 of X-Prometheus-Scrape-Timeout-Seconds where that
// is shorter. A value that is no finite number of seconds, or is negative, is ignored; the
// rest is clamped to [MinScrapeDeadline, own] before it becomes a duration.
inline constexpr double MinScrapeDeadline = 0.1; // seconds
std::chrono::nanoseconds ScrapeDeadline(std::string_view header, double own) noexcept;

} // namespace sensorscope::cli
