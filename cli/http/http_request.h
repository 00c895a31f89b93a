// What serve reads from a request before it answers: the target, the exposition format, the
// content coding, the scraper's timeout. Pure functions over the header texts, so that each is
// fuzzed on its own.
#pragma once

#include "exposition.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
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

// One header field of a request, its name as the client wrote it before the colon and its value
// without the whitespace that leads it.
struct THeaderField {
    std::string_view Name;
    std::string_view Value;
};

// Why a request's header fields cannot be taken, read as strictly as Go's net/http reads them:
// a name that is no token (whitespace before the colon, control bytes), a value with a control
// byte other than a tab (a bare CR among them), more than one Host, or a Content-Length that is
// not one plain decimal number (no sign, no list, not repeated). None where they can be taken.
std::optional<std::string_view> HeaderFieldsProblem(std::span<const THeaderField> fields) noexcept;

// The value of a Content-Length field that HeaderFieldsProblem took: its decimal number
// between optional spaces and tabs; none for any other text.
std::optional<std::uint64_t> ContentLength(std::string_view value) noexcept;

// Whether a request target holds a control byte (below 0x20, or DEL), or an escaped NUL (%00).
bool TargetHasControl(std::string_view target) noexcept;

} // namespace sensorscope::cli
