// A form resource: the stored, toolkit-neutral description of a form and its controls.
// GUI backends build their widgets from it and bind fields and OnClick handlers by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace sensorscope::gui {

enum class TControlKind : std::uint8_t { Memo, Button };

// Which edges of the form's client area a control keeps its distance to.
enum TAnchor : std::uint8_t {
    akLeft = 1U << 0U,
    akTop = 1U << 1U,
    akRight = 1U << 2U,
    akBottom = 1U << 3U,
};
inline constexpr std::uint8_t DefaultAnchors = akLeft | akTop;

// How a control's text is cut when it does not fit: not at all, or at a character boundary
// with an ellipsis.
enum class TTextTrimming : std::uint8_t { None, Character };

enum TInteractiveGesture : std::uint8_t {
    igPan = 1U << 0U,
    igLongTap = 1U << 1U,
    igDoubleTap = 1U << 2U,
};

// Positions and sizes are in device-independent pixels, relative to the form's client area.
struct TControlResource {
    std::string_view Name;
    TControlKind Kind = TControlKind::Button;
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    std::string_view Text;
    int TabOrder = 0;
    std::uint8_t Anchors = DefaultAnchors;
    TTextTrimming Trimming = TTextTrimming::None;
    std::uint8_t Gestures = 0;
    std::string_view OnClick; // the published method of the form, or empty
};

struct TFormResource {
    std::string_view Name;
    std::string_view Caption;
    int Left = 0; // stored, but the system places the window
    int Top = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
    std::span<const TControlResource> Controls; // in creation (z-) order, bottom first
};

} // namespace sensorscope::gui
