/*
 * Turns the raw texts of a request's target and headers into decisions: a format, a coding, a
 * path, a deadline, or the reason to refuse the header fields. The functions share no state and
 * call no library object; they work on views of the caller's text, so a returned path lives only
 * as long as the target it came from. Both negotiations walk their list through forEachElement,
 * which splits at commas and has quality read the weight, and then compare the highest weights
 * they saw. HeaderFieldsProblem relies on ContentLength, so what passes the check can also be
 * parsed later.
 */
#include "http_request.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace sensorscope::cli {

namespace {
    // Folds ASCII letters of `text` only, whatever the locale; `lower` must already be lower case,
    // or it can never match. The sizes are compared first because std::equal reads as many bytes
    // of `lower` as `text` has.
    bool equalsLower(std::string_view text, std::string_view lower) noexcept
    {
        return text.size() == lower.size()
            && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    }

    std::string_view trim(std::string_view text) noexcept
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    }

    // The q parameter of an element's parameters, 1 where there is none, 0 where it is bad.
    double quality(std::string_view parameters) noexcept
    {
        // The first q decides and what follows it is not read: "level=1;q=0.5;q=0.9" skips level
        // and gives 0.5.
        while (!parameters.empty()) {
            const std::size_t semicolon = parameters.find(';');
            const std::string_view parameter = trim(parameters.substr(0, semicolon));
            // Cut off before the parameter is looked at, so that the `continue` below still moves
            // on and the loop ends.
            parameters.remove_prefix(
                semicolon == std::string_view::npos ? parameters.size() : semicolon + 1);
            if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q')
                || parameter[1] != '=')
                continue;
            const std::string_view value = parameter.substr(2);
            double q = 0.0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), q);
            // from_chars also accepts "nan", which fails q >= 0.0 and so counts as bad; the test
            // of `end` refuses trailing text, as in "0.5x".
            if (error != std::errc() || end != value.data() + value.size() || !(q >= 0.0))
                return 0.0;
            return std::min(q, 1.0);
        }
        return 1.0;
    }

    // Calls `element(value, q)` for every comma-separated element of an HTTP list header.
    template <class F> void forEachElement(std::string_view header, F element)
    {
        // "gzip;q=0.5, *;q=0" calls `element` with ("gzip", 0.5) and then ("*", 0). Empty
        // elements, as in ",,gzip", are passed over.
        while (!header.empty()) {
            const std::size_t comma = header.find(',');
            const std::string_view item = header.substr(0, comma);
            header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
            const std::size_t semicolon = item.find(';');
            const std::string_view value = trim(item.substr(0, semicolon));
            const double q
                = semicolon == std::string_view::npos ? 1.0 : quality(item.substr(semicolon + 1));
            if (!value.empty())
                element(value, q);
        }
    }
} // namespace

TExpositionFormat NegotiateFormat(std::string_view accept)
{
    double openMetrics = 0.0;
    double text = 0.0;
    forEachElement(accept, [&](std::string_view type, double q) {
        if (equalsLower(type, "application/openmetrics-text"))
            openMetrics = std::max(openMetrics, q);
        else if (equalsLower(type, "text/plain") || equalsLower(type, "text/*") || type == "*/*")
            text = std::max(text, q);
    });
    // A tie goes to OpenMetrics, but only above 0: an empty header leaves both at 0 and gives
    // Text. "text/plain, application/openmetrics-text;q=0.5" compares 0.5 with 1 and gives Text
    // too.
    return openMetrics > 0.0 && openMetrics >= text ? TExpositionFormat::OpenMetrics
                                                    : TExpositionFormat::Text;
}

std::optional<TContentCoding> NegotiateCoding(std::string_view acceptEncoding)
{
    // Optional, because a coding that is not named falls back on "*", while one named with q=0 is
    // refused whatever "*" says.
    std::optional<double> gzip;
    std::optional<double> identity;
    std::optional<double> any;
    forEachElement(acceptEncoding, [&](std::string_view coding, double q) {
        const auto raise
            = [q](std::optional<double>& slot) { slot = std::max(slot.value_or(0.0), q); };
        if (equalsLower(coding, "gzip") || equalsLower(coding, "x-gzip"))
            raise(gzip);
        else if (equalsLower(coding, "identity"))
            raise(identity);
        else if (coding == "*")
            raise(any);
    });
    const double gzipQ = gzip.value_or(any.value_or(0.0));
    // Identity is acceptable unless it, or "*" where it is not named, has q=0.
    const double identityQ = identity.value_or(any.value_or(1.0) > 0.0 ? 1e-3 : 0.0);
    // An unnamed identity weighs just 1e-3, so "gzip;q=0.5" gives Gzip, while "gzip;q=0.5,
    // identity" weighs 0.5 against 1 and gives Identity. An empty header leaves gzip at 0 and
    // falls through to Identity.
    if (gzipQ > 0.0 && gzipQ >= identityQ)
        return TContentCoding::Gzip;
    if (identityQ > 0.0)
        return TContentCoding::Identity;
    if (gzipQ > 0.0)
        return TContentCoding::Gzip;
    return std::nullopt;
}

std::optional<std::string_view> TargetPath(std::string_view target) noexcept
{
    if (target.empty())
        return std::nullopt;
    if (target.front() != '/') {
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos
            || !(equalsLower(target.substr(0, scheme), "http")
                || equalsLower(target.substr(0, scheme), "https")))
            return std::nullopt;
        target.remove_prefix(scheme + 3);
        const std::size_t slash = target.find_first_of("/?");
        if (slash == 0)
            return std::nullopt; // no authority
        if (slash == std::string_view::npos)
            return std::string_view("/");
        target.remove_prefix(slash);
        if (target.front() == '?')
            return std::string_view("/");
    }
    return target.substr(0, target.find('?'));
}

std::chrono::nanoseconds ScrapeDeadline(std::string_view header, double own) noexcept
{
    double seconds = own;
    double given = 0.0;
    const std::string_view text = trim(header);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), given);
    // With `own` at 10, "5" gives 4.5, "20" gives 18 and is cut to 10, and "0" is raised to 0.1.
    // The lower bound is min(MinScrapeDeadline, own) because std::clamp needs its bounds in order,
    // which an `own` of 0.05 would break. from_chars takes "inf" and "nan", hence isfinite.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()
        && std::isfinite(given) && given >= 0.0)
        seconds = std::clamp(given * 0.9, std::min(MinScrapeDeadline, own), own);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

namespace {
    // RFC 9110's tchar.
    bool isTokenByte(unsigned char c) noexcept
    {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
        // The view leaves out the literal's closing NUL, so a NUL byte is no token byte; nor is a
        // byte of 0x80 or more.
        return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c))
            != std::string_view::npos;
    }

    // Takes an unsigned char: as a signed char, a UTF-8 byte of 0x80 or more would be negative and
    // count as below 0x20.
    bool isControl(unsigned char c) noexcept
    {
        return c < 0x20 || c == 0x7f;
    }
} // namespace

std::optional<std::uint64_t> ContentLength(std::string_view value) noexcept
{
    value = trim(value);
    // Digits only: from_chars alone would also take what follows a number.
    if (value.empty() || value.size() > 18
        || value.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // At most 18 digits always fit in 64 bits, so from_chars cannot fail here and its result needs
    // no test.
    std::uint64_t length = 0;
    std::from_chars(value.data(), value.data() + value.size(), length);
    return length;
}

std::optional<std::string_view> HeaderFieldsProblem(std::span<const THeaderField> fields) noexcept
{
    // Counted over all fields and judged after the loop, so a bad name or value anywhere is
    // reported before a repeated Host. A request without a Host passes.
    std::size_t hosts = 0;
    std::size_t lengths = 0;
    for (const THeaderField& field : fields) {
        // all_of is true for an empty name, so emptiness needs its own test.
        if (field.Name.empty() || !std::all_of(field.Name.begin(), field.Name.end(), [](char c) {
                return isTokenByte(static_cast<unsigned char>(c));
            }))
            return "a header's name is not a token";
        if (std::any_of(field.Value.begin(), field.Value.end(),
                [](char c) { return c != '\t' && isControl(static_cast<unsigned char>(c)); }))
            return "a header's value holds a control character";
        if (equalsLower(field.Name, "host"))
            ++hosts;
        if (equalsLower(field.Name, "content-length")) {
            ++lengths;
            if (!ContentLength(field.Value))
                return "the Content-Length is not a number";
        }
    }
    if (hosts > 1)
        return "more than one Host";
    if (lengths > 1)
        return "more than one Content-Length";
    return std::nullopt;
}

bool TargetHasControl(std::string_view target) noexcept
{
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (isControl(static_cast<unsigned char>(target[i])))
            return true;
        // i + 1 is at most size(), so substr cannot throw, and a '%' at the end just yields too
        // short a text. "%2500" passes: its only '%' is followed by "25".
        if (target[i] == '%' && target.substr(i + 1, 2) == "00")
            return true;
    }
    return false;
}

} // namespace sensorscope::cli
