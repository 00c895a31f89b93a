/*
 * Wraps the Win32 EDIT and BUTTON windows and converts between UTF-8 text with "\n" outside and
 * UTF-16 text inside, where the memo needs CRLF. The memo keeps its text in the window alone and
 * reads it back on demand. The button keeps its full text in text_ and gives the window a fitted
 * copy, so UpdateShownText has to run again after its size or font changes.
 */
#include "controls.h"

#include "platform/os/text_win32.h"

#include <stdexcept>
#include <utility>

namespace sensorscope::gui {

namespace {
    // Expects bare "\n" line ends, as a "\r" goes in before every "\n": "a\nb" becomes "a\r\nb".
    std::wstring toWindowText(std::string_view text)
    {
        std::wstring wide = os::Utf8ToUtf16(text);
        std::wstring crlf;
        crlf.reserve(wide.size() + wide.size() / 16);
        for (const wchar_t c : wide) {
            if (c == L'\n')
                crlf.push_back(L'\r');
            crlf.push_back(c);
        }
        return crlf;
    }

    std::string fromWindowText(std::wstring_view text)
    {
        std::wstring lf;
        lf.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Drops a "\r" only directly before "\n"; one standing alone is text and stays.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
                continue;
            lf.push_back(text[i]);
        }
        return os::Utf16ToUtf8(lf);
    }

    std::wstring windowText(HWND window)
    {
        const int length = GetWindowTextLengthW(window);
        // One extra place holds the terminating null that GetWindowTextW writes. The resize below
        // cuts it off again, and leaves an empty string if nothing was copied.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const int copied = GetWindowTextW(window, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
        return text;
    }

    int textWidth(HDC dc, std::wstring_view text)
    {
        SIZE size {};
        GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

    // The longest start of `text` that fits `room` with an ellipsis after it, never splitting
    // a surrogate pair.
    std::wstring elided(HDC dc, const std::wstring& text, int room)
    {
        if (textWidth(dc, text) <= room)
            return text;
        const std::wstring ellipsis = L"\u2026";
        std::size_t keep = text.size();
        while (keep > 0) {
            --keep;
            // text[keep] is the first unit to be dropped. If it is a low surrogate, its high half
            // would be left at the end of the kept part, so the cut moves one further back.
            if (keep > 0 && IS_LOW_SURROGATE(text[keep]))
                continue;
            std::wstring candidate = text.substr(0, keep) + ellipsis;
            if (textWidth(dc, candidate) <= room)
                return candidate;
        }
        // Even the ellipsis alone is too wide here; it is shown all the same.
        return ellipsis;
    }
} // namespace

TControl::TControl(HWND parent, const TControlResource& resource, const wchar_t* windowClass,
    DWORD style, DWORD exStyle, int id)
    : name_(resource.Name)
{
    handle_ = CreateWindowExW(exStyle, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
        resource.X, resource.Y, resource.Width, resource.Height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot create the control " + name_);
}

TControl::~TControl()
{
    // Destroying a parent window destroys its children too, so the window may be gone before this
    // object is.
    if (IsWindow(handle_))
        DestroyWindow(handle_);
}

TMemo::TMemo(HWND parent, const TControlResource& resource, int id)
    : TControl(parent, resource, L"EDIT",
        ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | ES_NOHIDESEL | WS_VSCROLL
            | WS_HSCROLL,
        WS_EX_CLIENTEDGE, id)
{
    // The default limit of typed text (32767 characters) would stop the user, not the program.
    SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
    SetText(resource.Text);
}

std::string TMemo::Text() const
{
    return fromWindowText(windowText(Handle()));
}

void TMemo::SetText(std::string_view text)
{
    const std::wstring wide = toWindowText(text);
    SendMessageW(Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

template <> void TMemoLinesOf<TMemo>::Commit(bool replace, const std::string& text)
{
    if (replace) {
        memo_.SetText(text);
        return;
    }
    // Appending rewrites the whole text, so its cost grows with what the memo already holds. "a"
    // plus "b" gives "a\nb"; an empty memo gets no leading line break.
    std::string all = memo_.Text();
    if (!all.empty())
        all.push_back('\n');
    memo_.SetText(all + text);
}

TButton::TButton(HWND parent, const TControlResource& resource, int id)
    : TControl(parent, resource, L"BUTTON", BS_PUSHBUTTON, 0, id)
    , trimming_(resource.Trimming)
{
    // Needs the window and trimming_ in place, since fitting the text reads both.
    SetText(resource.Text);
}

void TButton::SetText(std::string_view text)
{
    text_ = text;
    UpdateShownText();
}

void TButton::UpdateShownText()
{
    std::wstring shown = os::Utf8ToUtf16(text_);
    if (trimming_ == TTextTrimming::Character) {
        RECT client {};
        GetClientRect(Handle(), &client);
        // The frame and the focus rectangle take this much on either side.
        const int margin = 2 * (GetSystemMetrics(SM_CXEDGE) + 2);
        // A DC from GetDC starts with the system font, so the button's own font is selected for
        // measuring. A null WM_GETFONT result means the button uses the system font already.
        const HDC dc = GetDC(Handle());
        const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(Handle(), WM_GETFONT, 0, 0));
        const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
        shown = elided(dc, shown, client.right - client.left - margin);
        if (old != nullptr)
            SelectObject(dc, old);
        ReleaseDC(Handle(), dc);
    }
    SetWindowTextW(Handle(), shown.c_str());
}

} // namespace sensorscope::gui
