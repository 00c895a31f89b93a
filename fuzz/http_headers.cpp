// The Accept and Accept-Encoding headers of a scrape, as any client may send them: the format
// and the coding are always one serve can answer with, and the coding is refused only where
// the header names identity or "*".
#include "fuzz_check.h"

#include "http_request.h"
#include "serve_negotiation.h"

#include <algorithm>
#include <string>

using namespace sensorscope::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    const TExpositionFormat format = NegotiateFormat(text);
    FUZZ_CHECK(format == TExpositionFormat::Text || format == TExpositionFormat::OpenMetrics);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (lower.find("openmetrics") == std::string::npos)
        FUZZ_CHECK(format == TExpositionFormat::Text);

    const std::optional<TContentCoding> coding = NegotiateCoding(text);
    if (!coding)
        FUZZ_CHECK(text.find('*') != std::string_view::npos
            || text.find_first_of("iI") != std::string_view::npos);
    if (coding == TContentCoding::Gzip)
        FUZZ_CHECK(text.find('*') != std::string_view::npos
            || text.find_first_of("gG") != std::string_view::npos);
    FUZZ_CHECK(NegotiateCoding(text) == coding);
    (void)TargetPath(text);
    return 0;
}
