#include "exceptions.h"

#include <cstdint>
#include <stdexcept>

namespace sensorscope::gui {

namespace {
    // Whether `e` wraps an inner exception; if so, `message` is the innermost one's.
    bool innermostMessage(const std::exception& e, std::string& message)
    {
        try {
            std::rethrow_if_nested(e);
        } catch (const std::exception& inner) {
            if (!innermostMessage(inner, message))
                message = inner.what();
            return true;
        } catch (...) {
            return false;
        }
        return false;
    }

    // The code point of the last character of UTF-8 `text`; 0 for an empty text.
    std::uint32_t lastCodePoint(const std::string& text)
    {
        if (text.empty())
            return 0;
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U)
            --start;
        const auto lead = static_cast<unsigned char>(text[start]);
        if (lead < 0x80U)
            return lead;
        // Any multi-byte sequence (and any stray byte) is above U+002E.
        return 0x80U;
    }
} // namespace

std::string ExceptionReportText(const std::exception& e)
{
    std::string inner;
    std::string text = e.what();
    if (innermostMessage(e, inner) && !inner.empty())
        text = inner;
    if (lastCodePoint(text) > U'.')
        text.push_back('.');
    return text;
}

void ReportException(
    std::exception_ptr error, const std::function<void(const std::exception&)>& show) noexcept
{
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            show(e);
        } catch (...) {
            show(std::runtime_error("Unknown exception"));
        }
    } catch (...) {
        // The report itself failed (out of memory): nothing sensible is left to show.
    }
}

} // namespace sensorscope::gui
