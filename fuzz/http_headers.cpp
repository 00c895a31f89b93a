// The Accept and Accept-Encoding headers of a scrape, as any client may send them: the format
// and the coding are always one serve can answer with, and the coding is refused only where
// the header names identity or "*". The same text as header fields, one "name:value" a line:
// a control byte in a value always refuses them, and a Content-Length taken is digits.
#include "fuzz_check.h"

#include "http_request.h"
#include "serve_negotiation.h"

#include <algorithm>
#include <string>
#include <vector>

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

    std::vector<THeaderField> fields;
    bool control = false;
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        fields.push_back({ line.substr(0, colon), line.substr(colon + 1) });
        control = control
            || std::any_of(
                line.begin() + static_cast<std::ptrdiff_t>(colon), line.end(), [](char c) {
                    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
                });
    }
    const std::optional<std::string_view> problem = HeaderFieldsProblem(fields);
    if (control)
        FUZZ_CHECK(problem.has_value());
    if (const std::optional<std::uint64_t> length = ContentLength(text))
        FUZZ_CHECK(text.find_first_of("+-,x") == std::string_view::npos);
    (void)TargetHasControl(text);
    return 0;
}
