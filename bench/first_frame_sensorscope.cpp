// The program's own start-up (application object, TForm1 from its resource), ending at its
// first painted frame.
#include "app/form1.h"
#include "first_frame.h"
#include "platform/gui/qt/application.h"

int main(int argc, char** argv)
{
    sensorscope::gui::TApplication application(argc, argv);
    ExitOnFirstFrame hook;
    application.installEventFilter(&hook);
    using sensorscope::gui::Application;
    Application->Initialize();
    Application->CreateForm(sensorscope::Form1);
    Application->Run();
    return 0;
}
