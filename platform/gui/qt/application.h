// The application object over Qt: start-up, the recorded forms, the message loop and the
// standard exception report.
#pragma once

#include "platform/gui/application_base.h"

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

class TApplication : public QApplication, public TApplicationBase<TApplication, TForm> {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Creates the recorded forms, shows the first as the main form and runs the message loop
    // until the main form closes.
    void Run();
    void Terminate();

    // The report in a message box; the focus returns to its widget afterwards.
    void ShowReport(const std::string& text);
    [[nodiscard]] static TApplication* Current() noexcept;

    bool notify(QObject* receiver, QEvent* event) override;
};

// The one application object of the process, or null before it exists.
extern TApplication* Application;

} // namespace sensorscope::gui
