// The main form: a text box and the four commands, on whichever GUI backend the build uses.
#pragma once

#include "gui_backend.h"

namespace sensorscope {

class TForm1 : public gui::TForm {
public:
    explicit TForm1(gui::TApplication* owner);

    gui::TMemo* Memo1 = nullptr;
    gui::TButton* Button1 = nullptr;
    gui::TButton* Button2 = nullptr;
    gui::TButton* Button3 = nullptr;
    gui::TButton* Button4 = nullptr;

    void Button1Click(gui::TObject* Sender);
    void Button2Click(gui::TObject* Sender);
    void Button3Click(gui::TObject* Sender);
    void Button4Click(gui::TObject* Sender);

    static const gui::TPublished<TForm1>& Published();
};

extern TForm1* Form1;

} // namespace sensorscope
