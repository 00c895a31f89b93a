#include "form1.h"
#include "platform/gui/qt/application.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Whether Qt could reach a display; Qt itself would abort with a toolkit error instead.
bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0')
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}
} // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fputs("sensorscope: no display available (neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set); start it from a graphical session, or use sensorscope-cli\n",
            stderr);
        return 1;
    }
    sensorscope::gui::TApplication application(argc, argv);
    using sensorscope::gui::Application;
    Application->Initialize();
    Application->CreateForm(sensorscope::Form1);
    Application->Run();
    return 0;
}
