// The Win32 window of the program: built from the form resource, laid out, navigated by
// keyboard, running the commands and reporting their exceptions. Needs a display (Xvfb under
// Wine).
#include "test_runner.h"

#include "app/form1.h"
#include "app/form1_resource.h"
#include "platform/gui/win32/application.h"
#include "platform/os/text_win32.h"
#include "platform/sensors/testing/test_backend.h"

#include <fstream>
#include <iterator>

using namespace sensorscope;
using namespace sensorscope::testing;

namespace {

std::string readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

RECT clientRectOf(HWND control)
{
    RECT rect {};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

int scaled(int value)
{
    return MulDiv(value, static_cast<int>(Form1->Dpi()), 96);
}

std::wstring windowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

HWND controlNamed(std::string_view name)
{
    gui::TControl* controls[]
        = { Form1->Memo1, Form1->Button1, Form1->Button2, Form1->Button3, Form1->Button4 };
    for (gui::TControl* control : controls) {
        if (control->Name() == name)
            return control->Handle();
    }
    return nullptr;
}

void click(gui::TButton* button)
{
    SendMessageW(button->Handle(), BM_CLICK, 0, 0);
}

void pressTab(bool shift)
{
    BYTE keys[256] {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(focus, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001U));
    gui::Application->ProcessMessages();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

// A key pressed and let go on the focused control, as the message loop gets it; `repeats`
// more key-downs while it is held.
void pressKey(WPARAM key, bool extended = false, int repeats = 0)
{
    const HWND focus = GetFocus();
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC))
        << 16;
    const LPARAM flags = scan | (extended ? LPARAM { 1 } << 24 : 0) | 1;
    PostMessageW(focus, WM_KEYDOWN, key, flags);
    for (int i = 0; i < repeats; ++i)
        PostMessageW(focus, WM_KEYDOWN, key, flags | LPARAM { 1 } << 30);
    PostMessageW(focus, WM_KEYUP, key, flags | static_cast<LPARAM>(0xC0000000U));
    gui::Application->ProcessMessages();
}

struct TMessageBoxSeen {
    int Boxes = 0;
    int Buttons = 0;
    std::wstring Text;
};
TMessageBoxSeen seen;

BOOL CALLBACK countButton(HWND child, LPARAM)
{
    wchar_t className[32] {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Button") == 0)
        ++seen.Buttons;
    else if (lstrcmpiW(className, L"Static") == 0 && GetWindowTextLengthW(child) > 0)
        seen.Text = windowText(child);
    return TRUE;
}

BOOL CALLBACK closeMessageBox(HWND window, LPARAM)
{
    wchar_t className[32] {};
    GetClassNameW(window, className, 32);
    if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
        ++seen.Boxes;
        EnumChildWindows(window, &countButton, 0);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), &closeMessageBox, 0);
    if (seen.Boxes > 0)
        KillTimer(nullptr, id);
}

std::vector<TTestCase> cases(UINT expectedDpi)
{
    return {
        { "the form takes the DPI of its monitor",
            [expectedDpi] { EXPECT_EQ(Form1->Dpi(), expectedDpi); } },
        { "caption Form1 and a 320x455 client area at 96 DPI, scaled at others",
            [] {
                EXPECT_TRUE(windowText(Form1->Handle()) == L"Form1");
                RECT client {};
                GetClientRect(Form1->Handle(), &client);
                EXPECT_EQ(client.right, scaled(320));
                EXPECT_EQ(client.bottom, scaled(455));
            } },
        { "the window shows the program's icon, large and small",
            [] {
                EXPECT_TRUE(GetClassLongPtrW(Form1->Handle(), GCLP_HICON) != 0);
                const HANDLE small = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                    IMAGE_ICON, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
                EXPECT_TRUE(small != nullptr);
                if (small != nullptr)
                    DestroyIcon(static_cast<HICON>(small));
            } },
        { "the controls at the resource's positions, scaled for the DPI",
            [] {
                for (const gui::TControlResource& control : Form1Resource.Controls) {
                    const RECT rect = clientRectOf(controlNamed(control.Name));
                    EXPECT_EQ(rect.left, scaled(control.X));
                    EXPECT_EQ(rect.top, scaled(control.Y));
                    EXPECT_EQ(rect.right - rect.left, scaled(control.Width));
                    EXPECT_EQ(rect.bottom - rect.top, scaled(control.Height));
                }
            } },
        { "the memo is a multiline EDIT that does not wrap and can be edited",
            [] {
                const auto style
                    = static_cast<DWORD>(GetWindowLongW(Form1->Memo1->Handle(), GWL_STYLE));
                EXPECT_TRUE((style & ES_MULTILINE) != 0);
                EXPECT_TRUE((style & ES_AUTOHSCROLL) != 0 && (style & WS_HSCROLL) != 0);
                EXPECT_TRUE((style & ES_READONLY) == 0);
                Form1->Memo1->SetText(std::string(400, 'x'));
                EXPECT_EQ(SendMessageW(Form1->Memo1->Handle(), EM_GETLINECOUNT, 0, 0), 1L);
                Form1->Memo1->SetText("");
            } },
        { "later controls lie above earlier ones: Deactivate above Activate",
            [] {
                std::vector<HWND> topFirst;
                for (HWND child = GetWindow(Form1->Handle(), GW_CHILD); child != nullptr;
                     child = GetWindow(child, GW_HWNDNEXT))
                    topFirst.push_back(child);
                const std::vector<HWND> expected { Form1->Button4->Handle(),
                    Form1->Button3->Handle(), Form1->Button2->Handle(), Form1->Button1->Handle(),
                    Form1->Memo1->Handle() };
                EXPECT_TRUE(topFirst == expected);
            } },
        { "Tab and Shift+Tab: memo, Activate, Deactivate, Props., Categ. and round, out of the "
          "EDIT too",
            [] {
                const std::vector<HWND> order { Form1->Memo1->Handle(), Form1->Button1->Handle(),
                    Form1->Button2->Handle(), Form1->Button3->Handle(), Form1->Button4->Handle() };
                SetFocus(order[0]);
                for (std::size_t step = 1; step <= order.size(); ++step) {
                    pressTab(false);
                    EXPECT_TRUE(GetFocus() == order[step % order.size()]);
                }
                for (std::size_t step = order.size(); step-- > 0;) {
                    pressTab(true);
                    EXPECT_TRUE(GetFocus() == order[step]);
                }
            } },
        { "Return, the keypad's Enter and Space press the focused button, each button",
            [] {
                System::Sensors::Testing::InstallTestBackend();
                auto& manager = System::Sensors::TSensorManager::Current();
                const std::pair<WPARAM, bool> keys[]
                    = { { VK_RETURN, false }, { VK_RETURN, true }, { VK_SPACE, false } };
                for (const auto& [key, extended] : keys) {
                    manager.Deactivate();
                    SetFocus(Form1->Button1->Handle());
                    pressKey(key, extended);
                    EXPECT_TRUE(manager.Active());
                    SetFocus(Form1->Button2->Handle());
                    pressKey(key, extended);
                    EXPECT_TRUE(!manager.Active());
                    Form1->Memo1->SetText("");
                    SetFocus(Form1->Button4->Handle());
                    pressKey(key, extended);
                    EXPECT_EQ(SendMessageW(Form1->Memo1->Handle(), EM_GETLINECOUNT, 0, 0), 9L);
                    SetFocus(Form1->Button3->Handle());
                    pressKey(key, extended);
                    EXPECT_EQ(SendMessageW(Form1->Memo1->Handle(), EM_GETLINECOUNT, 0, 0), 79L);
                    EXPECT_TRUE(GetFocus() == Form1->Button3->Handle());
                }
                System::Sensors::Testing::UninstallTestBackend();
                Form1->Memo1->SetText("");
            } },
        { "a held Return presses the button once",
            [] {
                const auto backend = System::Sensors::Testing::InstallTestBackend();
                System::Sensors::TSensorManager::Current().Activate();
                SetFocus(Form1->Button4->Handle());
                const int before = backend->PollCalls;
                pressKey(VK_RETURN);
                const int once = backend->PollCalls - before; // what one Categ. asks
                pressKey(VK_RETURN, false, 3);
                EXPECT_TRUE(once > 0);
                EXPECT_EQ(backend->PollCalls - before, 2 * once);
                System::Sensors::Testing::UninstallTestBackend();
                Form1->Memo1->SetText("");
            } },
        { "Props. fills the memo with the 79 lines, CRLF inside the EDIT",
            [] {
                System::Sensors::Testing::InstallTestBackend();
                click(Form1->Button3);
                click(Form1->Button3);
                const std::string expected = readFile(SENSORSCOPE_TEST_DATA "/props.txt");
                EXPECT_EQ(Form1->Memo1->Text() + "\n", expected);
                EXPECT_EQ(SendMessageW(Form1->Memo1->Handle(), EM_GETLINECOUNT, 0, 0), 79L);
                const std::wstring raw = windowText(Form1->Memo1->Handle());
                std::size_t crlf = 0;
                for (std::size_t i = 0; i + 1 < raw.size(); ++i)
                    crlf += raw[i] == L'\r' && raw[i + 1] == L'\n' ? 1U : 0U;
                EXPECT_EQ(crlf, 78U);
                System::Sensors::Testing::UninstallTestBackend();
            } },
        { "Categ. without a manager: the Location line stays, the exception is reported",
            [] {
                std::vector<std::string> reports;
                gui::Application->SetExceptionPresenter(
                    [&](const std::string& text) { reports.push_back(text); });
                System::Sensors::Testing::InstallFailingAccessor(
                    [] { throw System::Sensors::ESensorManagerException("no manager here"); });
                click(Form1->Button4);
                EXPECT_EQ(Form1->Memo1->Text(), std::string("0 - Location"));
                EXPECT_EQ(reports.size(), 1U);
                if (!reports.empty())
                    EXPECT_EQ(reports.front(), std::string("no manager here."));
                System::Sensors::Testing::UninstallTestBackend();
                gui::Application->SetExceptionPresenter({});
            } },
        { "the report is a message box with one OK button; the focus returns to its control",
            [] {
                seen = {};
                SetFocus(Form1->Button2->Handle());
                const UINT_PTR timer = SetTimer(nullptr, 0, 100, &onTimer);
                gui::Application->ShowException(std::runtime_error("Sensor \u00b7 failed"));
                KillTimer(nullptr, timer);
                EXPECT_EQ(seen.Boxes, 1);
                EXPECT_EQ(seen.Buttons, 1);
                EXPECT_TRUE(seen.Text == L"Sensor \u00b7 failed.");
                EXPECT_TRUE(GetFocus() == Form1->Button2->Handle());
            } },
        { "anchors: the memo follows the bottom edge, the buttons keep their places",
            [] {
                RECT frame {};
                GetWindowRect(Form1->Handle(), &frame);
                RECT client {};
                GetClientRect(Form1->Handle(), &client);
                const int extraX = scaled(100);
                const int extraY = scaled(60);
                SetWindowPos(Form1->Handle(), nullptr, 0, 0, frame.right - frame.left + extraX,
                    frame.bottom - frame.top + extraY, SWP_NOMOVE | SWP_NOZORDER);
                RECT grown {};
                GetClientRect(Form1->Handle(), &grown);
                // The system may keep the window smaller than asked (the screen's size).
                EXPECT_TRUE(grown.bottom > client.bottom && grown.right > client.right);
                const RECT memo = clientRectOf(Form1->Memo1->Handle());
                EXPECT_EQ(memo.bottom - memo.top, scaled(433) + grown.bottom - client.bottom);
                EXPECT_EQ(memo.right - memo.left, scaled(209));
                const RECT button = clientRectOf(Form1->Button3->Handle());
                EXPECT_EQ(button.left, scaled(224));
                EXPECT_EQ(button.top, scaled(216));
                SetWindowPos(Form1->Handle(), nullptr, 0, 0, frame.right - frame.left,
                    frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
            } },
    };
}

} // namespace

// form_test [DPI]: the DPI the display is set to, 96 where not given.
int main(int argc, char** argv)
{
    const UINT expectedDpi = argc > 1 ? static_cast<UINT>(std::stoul(argv[1])) : 96U;
    gui::TApplication application;
    gui::Application->Initialize();
    gui::Application->CreateForm(Form1);
    gui::Application->CreateRecordedForms();
    gui::Application->ProcessMessages();
    return Run(cases(expectedDpi));
}
