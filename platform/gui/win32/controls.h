// The controls a form resource can hold, over Win32 child windows.
#pragma once

#include "platform/gui/form_resource.h"
#include "platform/gui/line_list.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace sensorscope::gui {

// What an event handler gets as its sender.
class TObject {
public:
    virtual ~TObject() = default;
};

class TControl : public TObject {
public:
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    ~TControl() override;

    [[nodiscard]] HWND Handle() const noexcept { return handle_; }
    [[nodiscard]] const std::string& Name() const noexcept { return name_; }

protected:
    TControl(HWND parent, const TControlResource& resource, const wchar_t* windowClass, DWORD style,
        DWORD exStyle, int id);

private:
    std::string name_;
    HWND handle_ = nullptr;
};

// A multiline EDIT: editable, no word wrap, scroll bars both ways, CRLF line ends inside.
class TMemo final : public TControl {
public:
    TMemo(HWND parent, const TControlResource& resource, int id);

    // The text with "\n" line ends, UTF-8.
    [[nodiscard]] std::string Text() const;
    void SetText(std::string_view text);
};

// The memo's lines as the listings write them.
template <> void TMemoLinesOf<TMemo>::Commit(bool replace, const std::string& text);
using TMemoLines = TMemoLinesOf<TMemo>;

// A push button whose text is cut at a character boundary, with an ellipsis, when it does not
// fit and the resource asks for it.
class TButton final : public TControl {
public:
    TButton(HWND parent, const TControlResource& resource, int id);

    [[nodiscard]] const std::string& Text() const noexcept { return text_; }
    void SetText(std::string_view text);
    // Fits the shown text to the current size and font.
    void UpdateShownText();

private:
    std::string text_;
    TTextTrimming trimming_;
};

} // namespace sensorscope::gui
