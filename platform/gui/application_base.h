// What the application objects of every GUI backend share: the forms recorded for creation,
// the main form, and the standard exception report with the presenter tests put in its place.
// A backend derives `App` from TApplicationBase<App, Form> and gives it ShowReport (the
// toolkit's message box) and a static Current() (the process's application object).
#pragma once

#include "platform/gui/exceptions.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sensorscope::gui {

template <class App, class Form> class TApplicationBase {
public:
    // Records the form class and the variable to hold its instance; the backend's Run creates
    // the form.
    template <class F> void CreateForm(F*& reference)
    {
        recorded_.push_back([this, &reference] {
            auto form = std::make_unique<F>(static_cast<App*>(this));
            reference = form.get();
            return std::unique_ptr<Form>(std::move(form));
        });
    }

    [[nodiscard]] Form* MainForm() const noexcept { return mainForm_; }

    // The standard report of an exception that ended a command: EAbort is dropped, anything
    // else goes to ShowException.
    void HandleException(std::exception_ptr error) noexcept
    {
        ReportException(error, [this](const std::exception& e) { ShowException(e); });
    }
    // The exception's report text in the toolkit's message box, or to the presenter.
    void ShowException(const std::exception& e)
    {
        const std::string text = ExceptionReportText(e);
        if (presenter_)
            presenter_(text);
        else
            static_cast<App*>(this)->ShowReport(text);
    }

    // Replaces the message box of ShowException, for tests; an empty presenter restores it.
    using TExceptionPresenter = std::function<void(const std::string& text)>;
    void SetExceptionPresenter(TExceptionPresenter presenter) { presenter_ = std::move(presenter); }

    // Runs `command` as an event handler: an exception it raises goes to HandleException.
    static void Dispatch(const std::function<void()>& command) noexcept
    {
        try {
            command();
        } catch (...) {
            if (App* app = App::Current())
                app->HandleException(std::current_exception());
        }
    }

protected:
    TApplicationBase() = default;
    ~TApplicationBase() = default;
    TApplicationBase(const TApplicationBase&) = delete;
    TApplicationBase& operator=(const TApplicationBase&) = delete;

    // Creates the recorded forms, the first of them the main form; false when there is none.
    bool CreateRecorded()
    {
        for (auto& create : recorded_) {
            forms_.push_back(create());
            if (mainForm_ == nullptr)
                mainForm_ = forms_.back().get();
        }
        recorded_.clear();
        return mainForm_ != nullptr;
    }
    [[nodiscard]] const std::vector<std::unique_ptr<Form>>& Forms() const noexcept
    {
        return forms_;
    }
    // Destroys the forms while the application object is still whole.
    void DestroyForms() noexcept
    {
        forms_.clear();
        mainForm_ = nullptr;
    }

private:
    std::vector<std::function<std::unique_ptr<Form>()>> recorded_;
    std::vector<std::unique_ptr<Form>> forms_;
    Form* mainForm_ = nullptr;
    TExceptionPresenter presenter_;
};

} // namespace sensorscope::gui
