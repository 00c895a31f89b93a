/*
 * Checks how an exception becomes the text shown to the user. The innermost message of a nested
 * chain wins, but if it is empty the outermost one is used. A full stop is added unless the text
 * is empty or already ends in a full stop, an exclamation mark or a closing parenthesis.
 */
#include "platform/gui/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

struct ReportCase {
    const char* Name;
    // Throws inside the test body, where the handler can catch it.
    std::function<void()> Throw;
    std::string Expected;
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ExceptionReport : public ::testing::TestWithParam<ReportCase> { };

TEST_P(ExceptionReport, ShowsTheRightText)
{
    try {
        GetParam().Throw();
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // The exception is caught by reference: a copy as std::exception would lose the nested
        // part.
        EXPECT_EQ(sensorscope::gui::ExceptionReportText(e), GetParam().Expected);
    }
}

[[noreturn]] void nested(const char* outer, const char* inner)
{
    try {
        throw std::runtime_error(inner);
    } catch (...) {
        // The inner exception is captured only while it is being handled, so this call has to stay
        // in the handler.
        std::throw_with_nested(std::runtime_error(outer));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, ExceptionReport,
    ::testing::Values(ReportCase { "Plain",
                          [] { throw std::runtime_error("No SensorManager implementation found"); },
                          "No SensorManager implementation found." },
        ReportCase { "EndsInFullStop", [] { throw std::runtime_error("Done."); }, "Done." },
        ReportCase { "EndsInExclamation", [] { throw std::runtime_error("Stop!"); }, "Stop!" },
        ReportCase { "EndsInClosingParenthesis", [] { throw std::runtime_error("failed (EIO)"); },
            "failed (EIO)" },
        ReportCase { "EndsInSlash", [] { throw std::runtime_error("path /"); }, "path /." },
        ReportCase { "Nested", [] { nested("outer", "inner cause"); }, "inner cause." },
        ReportCase { "DeeplyNested",
            [] {
                try {
                    nested("middle", "deepest");
                } catch (...) {
                    std::throw_with_nested(std::runtime_error("outer"));
                }
            },
            "deepest." },
        ReportCase { "InnermostEmptyBelowAMessage",
            [] {
                // Three levels: "outer message", "middle message" and an empty one. The result is
                // the outermost text, not the nearest one that is not empty.
                try {
                    nested("middle message", "");
                } catch (...) {
                    std::throw_with_nested(std::runtime_error("outer message"));
                }
            },
            "outer message." },
        ReportCase { "InnerMessageEmpty", [] { nested("outer message", ""); }, "outer message." },
        ReportCase { "Empty", [] { throw std::runtime_error(""); }, "" },
        ReportCase { "NonAsciiLastCharacter",
            [] { throw std::runtime_error("Temperatur in \u00B0C \u00B7"); },
            "Temperatur in \u00B0C \u00B7." }),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
