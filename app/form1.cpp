#include "form1.h"

#include "form1_resource.h"
#include "listing/commands.h"

#include <array>

namespace sensorscope {

TForm1* Form1 = nullptr;

TForm1::TForm1(gui::TApplication* owner)
    : TForm(owner)
{
    LoadFromResource(Form1Resource, Published().Bindings(*this));
}

const gui::TPublished<TForm1>& TForm1::Published()
{
    using P = gui::TPublished<TForm1>;
    static constexpr std::array<P::Field, 5> fields {
        P::Field { "Memo1", &P::BindField<&TForm1::Memo1> },
        P::Field { "Button1", &P::BindField<&TForm1::Button1> },
        P::Field { "Button2", &P::BindField<&TForm1::Button2> },
        P::Field { "Button3", &P::BindField<&TForm1::Button3> },
        P::Field { "Button4", &P::BindField<&TForm1::Button4> },
    };
    static constexpr std::array<P::Method, 4> methods {
        P::Method { "Button1Click", &TForm1::Button1Click },
        P::Method { "Button2Click", &TForm1::Button2Click },
        P::Method { "Button3Click", &TForm1::Button3Click },
        P::Method { "Button4Click", &TForm1::Button4Click },
    };
    static const P published { fields, methods };
    return published;
}

void TForm1::Button1Click(gui::TObject* /*Sender*/)
{
    ActivateSensorManager();
}

void TForm1::Button2Click(gui::TObject* /*Sender*/)
{
    DeactivateSensorManager();
}

void TForm1::Button3Click(gui::TObject* /*Sender*/)
{
    gui::TMemoLines lines(*Memo1);
    ListSensorKinds(lines);
}

void TForm1::Button4Click(gui::TObject* /*Sender*/)
{
    gui::TMemoLines lines(*Memo1);
    ListSensorCategories(lines);
}

} // namespace sensorscope
