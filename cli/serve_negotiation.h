// What the server reads of a request's headers: the exposition format it asks for (Accept) and
// whether it takes gzip (Accept-Encoding), and the response's Content-Type and compression.
#pragma once

#include "exposition.h"

#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

// The format that an HTTP Accept header asks for: OpenMetrics where it prefers it (by its
// q-values) to the text format, else the text format.
TExpositionFormat NegotiateFormat(std::string_view accept);
// Whether an HTTP Accept-Encoding header accepts gzip.
bool AcceptsGzip(std::string_view acceptEncoding);
// The Content-Type of the format.
std::string_view ContentType(TExpositionFormat format) noexcept;
// `data` compressed as a gzip member, fast rather than small; none where zlib fails.
std::optional<std::string> Gzip(std::string_view data);

} // namespace sensorscope::cli
