#include "application.h"

#include "form.h"
#include "platform/os/text_win32.h"

#include <commctrl.h>

namespace sensorscope::gui {

TApplication* Application = nullptr;

namespace {
    std::wstring moduleBaseName()
    {
        wchar_t path[MAX_PATH] {};
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name(path, length);
        const std::size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos)
            name.erase(0, slash + 1);
        const std::size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos)
            name.erase(dot);
        return name;
    }
} // namespace

TApplication::TApplication()
    : title_(moduleBaseName())
{
    Application = this;
}

TApplication::~TApplication()
{
    DestroyForms();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls { sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES };
    InitCommonControlsEx(&controls);
}

void TApplication::CreateRecordedForms()
{
    if (CreateRecorded())
        MainForm()->Show();
}

void TApplication::Run()
{
    CreateRecordedForms();
    if (MainForm() == nullptr)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (preTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::ProcessMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (preTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool TApplication::preTranslate(MSG& message)
{
    for (const auto& form : Forms()) {
        const HWND window = form->Handle();
        if (window == nullptr || (message.hwnd != window && IsChild(window, message.hwnd) == 0))
            continue;
        // Tab and Shift+Tab follow the form's tab order, which is not its z-order: the form
        // gets WM_NEXTDLGCTL, as the multiline EDIT would send it. IsDialogMessage would walk
        // the z-order instead on a window that is not a dialog.
        if (message.message == WM_KEYDOWN && message.wParam == VK_TAB
            && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
            SendMessageW(window, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
            return true;
        }
        // A held Enter presses a button once, not once per repeat: the repeats are dropped.
        constexpr LPARAM KeyWasDown = 1 << 30;
        if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN
            && (message.lParam & KeyWasDown) != 0
            && (SendMessageW(message.hwnd, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) != 0)
            return true;
        // The rest of a dialog's keyboard interface: Space and Enter on buttons (the form names
        // the focused one for Enter through DM_GETDEFID), arrows.
        return IsDialogMessageW(window, &message) != 0;
    }
    return false;
}

void TApplication::Terminate()
{
    PostQuitMessage(0);
}

TApplication* TApplication::Current() noexcept
{
    return Application;
}

void TApplication::ShowReport(const std::string& text)
{
    const HWND focus = GetFocus();
    const HWND owner = MainForm() != nullptr ? MainForm()->Handle() : nullptr;
    MessageBoxW(owner, os::Utf8ToUtf16(text).c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
    if (focus != nullptr && IsWindow(focus))
        SetFocus(focus);
}

} // namespace sensorscope::gui
