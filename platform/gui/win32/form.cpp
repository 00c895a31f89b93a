/*
 * Turns a form resource into a top-level window with child controls and answers its messages.
 * Places and sizes are kept as designed, at 96 DPI, and layout derives the real ones from them for
 * the current DPI and client size. LoadFromResource creates the window first, then the controls,
 * then applies the DPI and sizes the frame. From then on windowProc finds the form through the
 * window's user data and passes messages to handle, which runs click handlers, moves the focus and
 * lays out again.
 */
#include "form.h"

#include "application.h"
#include "platform/os/text_win32.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sensorscope::gui {

namespace {
    [[noreturn]] void resourceFault(
        std::string_view form, std::string_view what, std::string_view name)
    {
        throw std::logic_error(
            std::string(form) + ": " + std::string(what) + " " + std::string(name));
    }

    // Moves or stretches along one axis as the anchors ask.
    void follow(LONG& nearPos, LONG& farPos, bool nearEdge, bool farEdge, int grown)
    {
        // Works on two edges, not on a position and a size. With grown = 100, edges 10 and 60
        // become 10 and 160 when both are anchored, 110 and 160 for the far one alone, and 60 and
        // 110 for neither.
        if (nearEdge && farEdge) {
            farPos += grown;
        } else if (farEdge) {
            nearPos += grown;
            farPos += grown;
        } else if (!nearEdge) {
            nearPos += grown / 2;
            farPos += grown / 2;
        }
    }

    // Functions of Windows 10 1607 and later, looked up so that the program also starts on
    // older systems, where it runs at the system's DPI.
    template <class Function> Function user32Function(const char* name)
    {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        const FARPROC found = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
        // A function that is not found stays null through the casts, and the callers test for
        // that.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
    }

    UINT dpiOf(HWND window)
    {
        using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
        // Looked up once, on the first call. The fallbacks are the screen's DPI and then 96, so
        // the result is never zero and scaled() cannot shrink everything to nothing.
        static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
        if (getDpiForWindow != nullptr) {
            const UINT dpi = getDpiForWindow(window);
            if (dpi != 0)
                return dpi;
        }
        const HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
    }

    // Grows a client rectangle to the outer frame around it. FALSE says that the window has no
    // menu bar.
    void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi)
    {
        using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
        static const auto adjustForDpi = user32Function<AdjustFn>("AdjustWindowRectExForDpi");
        if (adjustForDpi != nullptr)
            adjustForDpi(&rect, style, FALSE, exStyle, dpi);
        else
            AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }

    HFONT messageFont(UINT dpi)
    {
        NONCLIENTMETRICSW metrics {};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        LOGFONTW font = metrics.lfMessageFont;
        // Takes the face from the system's message font but fixes the size at 9 points: 12 pixels
        // at 96 DPI, 18 at 144. The negative sign asks for character height, not cell height.
        font.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
        return CreateFontIndirectW(&font);
    }

    // Used both to create the window and to compute its frame; the two must agree, or the client
    // area comes out at the wrong size.
    constexpr DWORD formStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    constexpr DWORD formExStyle = WS_EX_CONTROLPARENT;
    constexpr wchar_t formClass[] = L"TSensorscopeForm";
} // namespace

TForm::TForm(TApplication* owner)
{
    (void)owner;
}

TForm::~TForm()
{
    // placed_ points into controls_, so it is emptied first. The controls then destroy their child
    // windows while the parent still exists.
    placed_.clear();
    controls_.clear();
    if (handle_ != nullptr && IsWindow(handle_)) {
        // Cuts the window off from this object, so the messages of its destruction go to
        // DefWindowProcW and not to a form half torn down. WM_DESTROY therefore does not end the
        // program on this path.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

void TForm::createWindow(const TFormResource& resource)
{
    // The class is registered once per process, with the first form. The result is kept, so after
    // a failure later forms throw as well.
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TForm::windowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = formClass;
        return RegisterClassExW(&windowClass);
    }();
    if (registered == 0)
        throw std::runtime_error("cannot register the form window class");
    // Set before the window exists, because layout reads it on any WM_SIZE.
    designedClient_ = { resource.ClientWidth, resource.ClientHeight };
    const std::wstring caption = os::Utf8ToUtf16(resource.Caption);
    // The last argument hands this form to windowProc, which stores it at WM_NCCREATE. The
    // designed size is a first value here; LoadFromResource sets the real frame once the DPI is
    // known.
    handle_ = CreateWindowExW(formExStyle, formClass, caption.c_str(), formStyle, CW_USEDEFAULT,
        CW_USEDEFAULT, resource.ClientWidth, resource.ClientHeight, nullptr, nullptr,
        GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot create the window " + std::string(resource.Name));
}

void TForm::LoadFromResource(const TFormResource& resource, const TBindings& bindings)
{
    createWindow(resource);
    std::vector<std::pair<int, HWND>> tabOrder;
    // Ids start at 101, clear of IDOK and IDCANCEL, which IsDialogMessage sends on its own
    // account.
    int id = 100;
    for (const TControlResource& control : resource.Controls) {
        std::unique_ptr<TControl> created;
        std::function<void(TObject*)> onClick;
        if (control.Kind == TControlKind::Memo) {
            created = std::make_unique<TMemo>(handle_, control, ++id);
        } else {
            created = std::make_unique<TButton>(handle_, control, ++id);
            if (!control.OnClick.empty()) {
                onClick = bindings.HandlerFor(control.OnClick);
                if (!onClick)
                    resourceFault(resource.Name, "publishes no method", control.OnClick);
            }
        }
        // Later controls lie above earlier ones.
        SetWindowPos(
            created->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        const RECT designed { control.X, control.Y, control.X + control.Width,
            control.Y + control.Height };
        placed_.push_back({ created.get(), designed, control.Anchors, std::move(onClick) });
        tabOrder.emplace_back(control.TabOrder, created->Handle());
        // Taken before the move, which leaves created null. The control itself does not move, so
        // the pointer in placed_ stays valid too.
        TControl* bound = created.get();
        controls_.push_back(std::move(created));
        if (!bindings.BindControl(control.Name, bound))
            resourceFault(resource.Name, "field of another class:", control.Name);
    }
    // Stable, so controls with equal TabOrder keep the resource's order.
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : tabOrder)
        tabOrder_.push_back(entry.second);

    // Must come before the frame is computed, as scaled() reads the dpi_ set here. At 120 DPI a
    // designed width of 400 gives a client width of 500.
    applyDpi(dpiOf(handle_));
    RECT frame { 0, 0, scaled(designedClient_.cx), scaled(designedClient_.cy) };
    adjustWindowRect(frame, formStyle, formExStyle, dpi_);
    SetWindowPos(handle_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show()
{
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
    SetForegroundWindow(handle_);
    if (!tabOrder_.empty())
        SetFocus(tabOrder_.front());
}

int TForm::scaled(int value) const noexcept
{
    // MulDiv rounds to the nearest whole number: 13 at 120 DPI is 16.25 and gives 16.
    return MulDiv(value, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

void TForm::applyDpi(UINT dpi)
{
    dpi_ = dpi;
    font_.reset(messageFont(dpi));
    for (const TPlaced& placed : placed_)
        SendMessageW(
            placed.Control->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    // Comes after the font is sent out, because layout refits the button texts by measuring them
    // in that font.
    layout();
}

void TForm::layout()
{
    RECT client {};
    GetClientRect(handle_, &client);
    // Growth is counted from the designed size at the current DPI, so a change of DPI alone moves
    // no anchors. With 400 designed, 120 DPI and a client width of 560, it is 60.
    const int grownX = client.right - scaled(designedClient_.cx);
    const int grownY = client.bottom - scaled(designedClient_.cy);
    for (const TPlaced& placed : placed_) {
        // Scales the edges, not the width and height, so two controls that share an edge in the
        // design still share it after rounding.
        RECT rect { scaled(placed.Designed.left), scaled(placed.Designed.top),
            scaled(placed.Designed.right), scaled(placed.Designed.bottom) };
        follow(rect.left, rect.right, (placed.Anchors & akLeft) != 0,
            (placed.Anchors & akRight) != 0, grownX);
        follow(rect.top, rect.bottom, (placed.Anchors & akTop) != 0,
            (placed.Anchors & akBottom) != 0, grownY);
        SetWindowPos(placed.Control->Handle(), nullptr, rect.left, rect.top,
            std::max(0L, rect.right - rect.left), std::max(0L, rect.bottom - rect.top),
            SWP_NOZORDER | SWP_NOACTIVATE);
        // Only after the move, since the fitting reads the button's new client width.
        if (auto* button = dynamic_cast<TButton*>(placed.Control))
            button->UpdateShownText();
    }
}

void TForm::focusNext(bool backwards)
{
    if (tabOrder_.empty())
        return;
    const HWND focus = GetFocus();
    const auto current = std::find(tabOrder_.begin(), tabOrder_.end(), focus);
    const auto count = static_cast<std::ptrdiff_t>(tabOrder_.size());
    // When the focus is on no listed control, these start values make the step below land on the
    // first control going forwards and on the last going backwards.
    std::ptrdiff_t index
        = current == tabOrder_.end() ? (backwards ? 0 : -1) : current - tabOrder_.begin();
    // Adding count - 1 steps back by one without a negative remainder. With three controls, 0 goes
    // back to 2 and 2 goes on to 0.
    index = (index + (backwards ? count - 1 : 1)) % count;
    SetFocus(tabOrder_[static_cast<std::size_t>(index)]);
}

LRESULT CALLBACK TForm::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        // Set here because handle() uses handle_ for the messages that arrive before
        // CreateWindowExW returns.
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when no form is stored
    // yet.
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->handle(message, wParam, lParam);
}

LRESULT TForm::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // BN_CLICKED is 0, which menu commands carry as well, so the window in lParam decides
        // whether a control was clicked.
        if (HIWORD(wParam) == BN_CLICKED) {
            const auto from = reinterpret_cast<HWND>(lParam);
            for (const TPlaced& placed : placed_) {
                if (placed.Control->Handle() == from && placed.OnClick) {
                    TApplication::Dispatch([&] { placed.OnClick(placed.Control); });
                    return 0;
                }
            }
        }
        break;
    case DM_GETDEFID:
        // IsDialogMessage asks which button Enter presses; on a form, the one with the focus.
        for (const TPlaced& placed : placed_) {
            if (placed.Control->Handle() == GetFocus() && dynamic_cast<TButton*>(placed.Control))
                return MAKELRESULT(GetDlgCtrlID(GetFocus()), DC_HASDEFID);
        }
        return 0;
    // The low word of lParam tells two uses apart: nonzero means that wParam is the window to
    // focus, zero that wParam is the direction, nonzero for backwards.
    case WM_NEXTDLGCTL:
        // From IsDialogMessage for Tab and Shift+Tab, and from the multiline EDIT itself.
        if (LOWORD(lParam) != 0)
            SetFocus(reinterpret_cast<HWND>(wParam));
        else
            focusNext(wParam != 0);
        return 0;
    case WM_ACTIVATE:
        // Remembers the focused control when the form loses activation and gives it the focus on
        // return. Returning 0 then skips DefWindowProcW, which would put the focus on the form
        // itself.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(handle_, focus))
                lastFocus_ = focus;
        } else if (lastFocus_ != nullptr && IsWindow(lastFocus_)) {
            SetFocus(lastFocus_);
            return 0;
        }
        break;
    case WM_SIZE:
        layout();
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        // Set before the resize, because the WM_SIZE it causes runs layout, which scales by dpi_.
        // applyDpi then replaces the font and lays out once more, even if the size did not change.
        dpi_ = HIWORD(wParam);
        SetWindowPos(handle_, nullptr, suggested->left, suggested->top,
            suggested->right - suggested->left, suggested->bottom - suggested->top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        applyDpi(HIWORD(wParam));
        return 0;
    }
    case WM_CLOSE:
        // Destroys the window but not this object, so handle_ goes stale; the destructor checks
        // IsWindow for that reason.
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        // Only the main form ends the message loop; other forms just go away.
        if (Application != nullptr && Application->MainForm() == this)
            Application->Terminate();
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

} // namespace sensorscope::gui
