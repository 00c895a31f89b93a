// The application object over Win32: start-up, the recorded forms, the message loop and the
// standard exception report.
#pragma once

#include "platform/gui/application_base.h"

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sensorscope::gui {

class TForm;

class TApplication : public TApplicationBase<TApplication, TForm> {
public:
    TApplication();
    ~TApplication();

    // Registers the common controls the forms use.
    void Initialize();

    // Creates the recorded forms, shows the first as the main form and runs the message loop
    // until the main form closes.
    void Run();
    // Creates the recorded forms and shows the main form without entering the loop.
    void CreateRecordedForms();
    // Handles the messages already queued, as the loop would.
    void ProcessMessages();
    void Terminate();

    // The title of message boxes: the program's file name without its extension.
    [[nodiscard]] const std::wstring& Title() const noexcept { return title_; }

    // A message box with one OK button; the focus returns to its control afterwards.
    void ShowReport(const std::string& text);
    [[nodiscard]] static TApplication* Current() noexcept;

private:
    // Keyboard navigation of the forms (Tab, Shift+Tab, Space on buttons); false where the
    // message is left to the window it is for.
    bool preTranslate(MSG& message);

    std::wstring title_;
};

// The one application object of the process, or null before it exists.
extern TApplication* Application;

} // namespace sensorscope::gui
