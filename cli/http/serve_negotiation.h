// What the server writes of a response: the exposition's Content-Type and its compression.
#pragma once

#include "exposition.h"

#include <optional>
#include <string>
#include <string_view>

namespace sensorscope::cli {

// The Content-Type of the format.
std::string_view ContentType(TExpositionFormat format) noexcept;
// `data` compressed as a gzip member, fast rather than small; none where zlib fails.
std::optional<std::string> Gzip(std::string_view data);

} // namespace sensorscope::cli
