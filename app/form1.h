// The main form: a text box and the four commands.
#pragma once

#include "platform/gui/qt/controls.h"
#include "platform/gui/qt/form.h"

namespace sensorscope {

class TForm1 : public gui::TForm {
    Q_OBJECT
public:
    explicit TForm1(gui::TApplication* owner);

    gui::TMemo* Memo1 = nullptr;
    gui::TButton* Button1 = nullptr;
    gui::TButton* Button2 = nullptr;
    gui::TButton* Button3 = nullptr;
    gui::TButton* Button4 = nullptr;

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);

    static const gui::TPublished<TForm1>& Published();
};

extern TForm1* Form1;

} // namespace sensorscope
