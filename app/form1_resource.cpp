#include "form1_resource.h"

#include <array>

namespace sensorscope {

using namespace gui;

namespace {
    constexpr TControlResource button(
        std::string_view name, int y, std::string_view text, int tabOrder, std::string_view onClick)
    {
        return TControlResource { .Name = name,
            .Kind = TControlKind::Button,
            .X = 224,
            .Y = y,
            .Width = 81,
            .Height = 44,
            .Text = text,
            .TabOrder = tabOrder,
            .Anchors = DefaultAnchors,
            .Trimming = TTextTrimming::Character,
            .Gestures = 0,
            .OnClick = onClick };
    }

    constexpr std::array<TControlResource, 5> controls {
        TControlResource { .Name = "Memo1",
            .Kind = TControlKind::Memo,
            .X = 8,
            .Y = 8,
            .Width = 209,
            .Height = 433,
            .Text = "",
            .TabOrder = 0,
            .Anchors = akLeft | akTop | akBottom,
            .Trimming = TTextTrimming::None,
            .Gestures = igPan | igLongTap | igDoubleTap,
            .OnClick = "" },
        button("Button1", 32, "Activate", 1, "Button1Click"),
        button("Button2", 72, "Deactivate", 2, "Button2Click"),
        button("Button3", 216, "Props.", 3, "Button3Click"),
        button("Button4", 128, "Categ.", 4, "Button4Click"),
    };
} // namespace

const TFormResource Form1Resource {
    .Name = "Form1",
    .Caption = "Form1",
    .Left = 0,
    .Top = 0,
    .ClientWidth = 320,
    .ClientHeight = 455,
    .Controls = controls,
};

} // namespace sensorscope
