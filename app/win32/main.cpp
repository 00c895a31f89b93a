#include "app/form1.h"
#include "platform/gui/win32/application.h"

int main()
{
    sensorscope::gui::TApplication application;
    using sensorscope::gui::Application;
    Application->Initialize();
    Application->CreateForm(sensorscope::Form1);
    Application->Run();
    return 0;
}
