// The live page's own files (its HTML, script, style sheet and icon), embedded in the binary at
// build time from cli/page/, so that serving them needs nothing of the machine.
#pragma once

#include <span>
#include <string_view>

namespace sensorscope::cli {

struct TPageFile {
    std::string_view Path; // where serve answers it: "/", "/page.js"
    std::string_view Body;
};

std::span<const TPageFile> EmbeddedPageFiles() noexcept;

} // namespace sensorscope::cli
