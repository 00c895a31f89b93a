// Exceptions as the application object reports them.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace sensorscope::gui {

// Ends a command silently: the application object drops it without a report.
class EAbort : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "Operation aborted"; }
};

// The text the exception report shows for `e`: its message, or, where it wraps inner
// exceptions (std::throw_with_nested), the innermost one's message when that is not empty.
// A full stop is added when the last character's code is above that of '.'.
std::string ExceptionReportText(const std::exception& e);

// The application object's standard handling of an exception that ended a command: EAbort is
// dropped, a std::exception goes to `show`, anything else is shown as "Unknown exception".
// Never throws, even when `show` does.
void ReportException(
    std::exception_ptr error, const std::function<void(const std::exception&)>& show) noexcept;

} // namespace sensorscope::gui
