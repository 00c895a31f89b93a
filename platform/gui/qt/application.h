// The application object over Qt: start-up, the recorded forms, the message loop and the
// standard exception report.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace sensorscope::gui {

class TForm;

// Where a program keeps its icon among its Qt resources, one PNG per size.
inline constexpr const char* WindowIconResources = ":/sensorscope/window-icon";

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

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
    void Terminate();

    [[nodiscard]] TForm* MainForm() const noexcept { return mainForm_; }

    // The standard report of an exception that ended a command: EAbort is dropped, anything
    // else goes to ShowException.
    void HandleException(std::exception_ptr error) noexcept;
    void ShowException(const std::exception& e);

    // Replaces the message box of ShowException, for tests; an empty presenter restores it.
    using TExceptionPresenter = std::function<void(const std::string& text)>;
    void SetExceptionPresenter(TExceptionPresenter presenter);

    // Runs `command` as an event handler: an exception it raises goes to HandleException.
    static void Dispatch(const std::function<void()>& command) noexcept;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::vector<std::function<std::unique_ptr<TForm>()>> recorded_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    TExceptionPresenter presenter_;
};

// The one application object of the process, or null before it exists.
extern TApplication* Application;

} // namespace sensorscope::gui
