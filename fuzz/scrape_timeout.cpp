// X-Prometheus-Scrape-Timeout-Seconds as any client may send it: the deadline is always
// between 0.1 s (or serve's own, where that is shorter) and serve's own, whatever the number,
// with no conversion out of range on the way.
#include "fuzz_check.h"

#include "http_request.h"

#include <chrono>

using namespace sensorscope::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = sensorscope::fuzz::Text(data, size);
    for (const double own : { 0.01, 0.1, 5.0, 600.0 }) {
        const auto deadline = std::chrono::duration<double>(ScrapeDeadline(text, own)).count();
        FUZZ_CHECK(deadline <= own + 1e-9);
        FUZZ_CHECK(deadline >= std::min(MinScrapeDeadline, own) - 1e-9);
    }
    return 0;
}
