// A form over a Win32 top-level window, built from a form resource.
#pragma once

#include "controls.h"
#include "platform/gui/form_resource.h"
#include "platform/gui/published.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sensorscope::gui {

class TApplication;

template <class Form> using TPublished = TPublishedParts<Form, TControl, TObject>;
using TBindings = TFormBindings<TControl, TObject>;

class TForm {
public:
    explicit TForm(TApplication* owner);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    [[nodiscard]] HWND Handle() const noexcept { return handle_; }
    // Shows the window and puts the focus on the first control of the tab order.
    void Show();
    // Dots per inch of the monitor the form is on; 96 is 100 %.
    [[nodiscard]] UINT Dpi() const noexcept { return dpi_; }

protected:
    // Creates the window and the controls of `resource` in its order and binds them by name. A
    // name the form does not publish is a fault of the program and throws std::logic_error.
    void LoadFromResource(const TFormResource& resource, const TBindings& bindings);

private:
    struct TPlaced {
        TControl* Control;
        RECT Designed; // device-independent pixels
        std::uint8_t Anchors;
        std::function<void(TObject*)> OnClick;
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createWindow(const TFormResource& resource);
    void applyDpi(UINT dpi);
    void layout();
    void focusNext(bool backwards);
    [[nodiscard]] int scaled(int value) const noexcept;

    HWND handle_ = nullptr;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    SIZE designedClient_ {};
    std::vector<std::unique_ptr<TControl>> controls_;
    std::vector<TPlaced> placed_; // in resource order
    std::vector<HWND> tabOrder_;
    HWND lastFocus_ = nullptr;
    struct TFontDeleter {
        void operator()(HFONT font) const noexcept { DeleteObject(font); }
    };
    std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter> font_;
};

} // namespace sensorscope::gui
