// The application object over Win32: start-up, the recorded forms, the message loop and the
// standard exception report.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sensorscope::gui {

class TForm;

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Registers the common controls the forms use.
    void Initialize();

    // Records the form class and the variable to hold its instance; Run creates the form.
    template <class Form> void CreateForm(Form*& reference)
    {
        recorded_.push_back([this, &reference] {
            auto form = std::make_unique<Form>(this);
            reference = form.get();
            return std::unique_ptr<TForm>(std::move(form));
        });
    }

    // Creates the recorded forms, shows the first as the main form and runs the message loop
    // until the main form closes.
    void Run();
    // Creates the recorded forms and shows the main form without entering the loop.
    void CreateRecordedForms();
    // Handles the messages already queued, as the loop would.
    void ProcessMessages();
    void Terminate();

    [[nodiscard]] TForm* MainForm() const noexcept { return mainForm_; }
    // The title of message boxes: the program's file name without its extension.
    [[nodiscard]] const std::wstring& Title() const noexcept { return title_; }

    // The standard report of an exception that ended a command: EAbort is dropped, anything
    // else goes to ShowException.
    void HandleException(std::exception_ptr error) noexcept;
    // A message box with one OK button; the focus returns to its control afterwards.
    void ShowException(const std::exception& e);

    // Replaces the message box of ShowException, for tests; an empty presenter restores it.
    using TExceptionPresenter = std::function<void(const std::string& text)>;
    void SetExceptionPresenter(TExceptionPresenter presenter);

    // Runs `command` as an event handler: an exception it raises goes to HandleException.
    static void Dispatch(const std::function<void()>& command) noexcept;

private:
    // Keyboard navigation of the forms (Tab, Shift+Tab, Space on buttons); false where the
    // message is left to the window it is for.
    bool preTranslate(MSG& message);

    std::vector<std::function<std::unique_ptr<TForm>()>> recorded_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    TExceptionPresenter presenter_;
    std::wstring title_;
};

// The one application object of the process, or null before it exists.
extern TApplication* Application;

} // namespace sensorscope::gui
