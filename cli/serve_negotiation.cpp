/*
 * Splits comma-separated header lists into lowercase values with a q weight, and decides from them
 * the exposition format and whether gzip may be used. Both decisions pass a callback to one shared
 * splitter, keep the highest weight seen for each candidate, and hold no state between calls. The
 * remaining functions give the Content-Type that belongs to the chosen format and compress a body
 * in a single zlib call.
 */
#include "serve_negotiation.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

namespace sensorscope::cli {

namespace {
    // One q-value parameter of a header element ("q=0.5"), 1 where there is none.
    double qualityOf(std::string_view parameters)
    {
        while (!parameters.empty()) {
            const std::size_t semicolon = parameters.find(';');
            std::string_view parameter = parameters.substr(0, semicolon);
            // The parameter leaves the remaining text before it is examined, so the `continue`
            // below still advances the loop.
            parameters.remove_prefix(
                semicolon == std::string_view::npos ? parameters.size() : semicolon + 1);
            while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t'))
                parameter.remove_prefix(1);
            // Other parameters, such as "version=1.0.0", are passed over. The name matches in
            // either case, but '=' must follow it directly.
            if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q')
                || parameter[1] != '=')
                continue;
            parameter.remove_prefix(2);
            double q = 0.0;
            const auto [end, error]
                = std::from_chars(parameter.data(), parameter.data() + parameter.size(), q);
            // A weight that does not parse, or is negative, counts as 0 and so as a refusal, not
            // as the default of 1.
            if (error != std::errc() || q < 0.0)
                return 0.0;
            return std::min(q, 1.0);
        }
        return 1.0;
    }

    std::string lower(std::string_view text)
    {
        std::string out(text);
        // Only ASCII letters change, whatever the locale, so values can be compared with lowercase
        // literals.
        std::transform(out.begin(), out.end(), out.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }

    std::string_view trim(std::string_view text) noexcept
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // Calls `element(value, q)` for every comma-separated element of an HTTP list header.
    template <class F> void forEachElement(std::string_view header, F element)
    {
        while (!header.empty()) {
            const std::size_t comma = header.find(',');
            const std::string_view item = header.substr(0, comma);
            header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
            const std::size_t semicolon = item.find(';');
            const std::string value = lower(trim(item.substr(0, semicolon)));
            const double q
                = semicolon == std::string_view::npos ? 1.0 : qualityOf(item.substr(semicolon + 1));
            // Empty elements, as in "gzip,,br", never reach the callback.
            if (!value.empty())
                element(value, q);
        }
    }
} // namespace

TExpositionFormat NegotiateFormat(std::string_view accept)
{
    // Starting at 0 puts a type that the header leaves out on the same footing as one refused with
    // "q=0".
    double openMetrics = 0.0;
    double text = 0.0;
    forEachElement(accept, [&](const std::string& type, double q) {
        if (type == "application/openmetrics-text")
            openMetrics = std::max(openMetrics, q);
        else if (type == "text/plain" || type == "text/*" || type == "*/*")
            text = std::max(text, q);
    });
    return openMetrics > 0.0 && openMetrics >= text ? TExpositionFormat::OpenMetrics
                                                    : TExpositionFormat::Text;
}

bool AcceptsGzip(std::string_view acceptEncoding)
{
    // Kept apart from 0 so that "gzip;q=0, *" is a refusal: a named gzip decides alone, and the
    // wildcard counts only where gzip is not named.
    std::optional<double> gzip;
    double any = 0.0;
    forEachElement(acceptEncoding, [&](const std::string& coding, double q) {
        if (coding == "gzip" || coding == "x-gzip")
            gzip = std::max(gzip.value_or(0.0), q);
        else if (coding == "*")
            any = std::max(any, q);
    });
    return gzip ? *gzip > 0.0 : any > 0.0;
}

std::string_view ContentType(TExpositionFormat format) noexcept
{
    return format == TExpositionFormat::OpenMetrics
        ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
        : "text/plain; version=0.0.4; charset=utf-8";
}

std::optional<std::string> Gzip(std::string_view data)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The bound is asked for after the initialisation, so it covers these settings, and one
    // deflate call has room to finish.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Only Z_STREAM_END means that the trailer was written; any other result gives none, not a
    // partial member.
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace sensorscope::cli
