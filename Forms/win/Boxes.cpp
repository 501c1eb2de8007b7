#include "Boxes.h"

#include <algorithm>
#include <vector>

#include "Classes/RunController.h"
#include "Dpi.h"

namespace winui {
namespace {

// The box being placed by this thread. MessageBox takes no position; the systems we know centre it
// on the owner's monitor already, and placing it here keeps it there whatever a system does. Once
// the box has laid itself out (its WM_INITDIALOG has returned), it is also fitted to that monitor.
struct Placement {
    HWND owner = nullptr;
    UniqueHook hook, laidOut;
};
thread_local Placement* tPlacement = nullptr;

std::wstring classOf(HWND window)
{
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    return cls;
}

RECT rectInParent(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A message box grows with its text and has no scroll bar: one taller than the work area would put
// its buttons off the screen (a system may cut the box at the screen's edge and leave its buttons
// below). Its text then goes into a read-only field that scrolls, so much lower that the box fits
// into `room` pixels, and the buttons move up by as much. The text control stays, hidden, for the
// box's own use (Ctrl+C copies its text).
void fitIntoHeight(HWND box, int room)
{
    HWND text = nullptr;
    std::vector<HWND> buttons;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const std::wstring cls = classOf(c);
        if (_wcsicmp(cls.c_str(), L"Button") == 0) buttons.push_back(c);
        else if (_wcsicmp(cls.c_str(), L"Static") == 0 && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
                 !text)
            text = c;
    }
    if (!text || buttons.empty()) return;
    const RECT t = rectInParent(text);
    // The height the box's own layout needs: its lowest button and below it the margin above the text.
    int contentBottom = t.bottom;
    for (HWND b : buttons) contentBottom = std::max<int>(contentBottom, rectInParent(b).bottom);
    RECT outer{}, client{};
    GetWindowRect(box, &outer);
    GetClientRect(box, &client);
    const int frame = (outer.bottom - outer.top) - (client.bottom - client.top);
    const int needed = frame + contentBottom + std::max<int>(t.top, 0);
    if (needed <= room) return;

    const UINT dpi = dpiOfWindow(box);
    // At least a few lines stay in sight, whatever the screen.
    const int height = std::max<int>(t.bottom - t.top - (needed - room), scaled(48, dpi));
    const int moved = t.bottom - t.top - height;
    std::wstring content(static_cast<std::size_t>(GetWindowTextLengthW(text)) + 1, L'\0');
    content.resize(static_cast<std::size_t>(GetWindowTextW(text, content.data(), static_cast<int>(content.size()))));
    const HWND field = CreateWindowExW(0, L"EDIT", content.c_str(),
                                       WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                       t.left, t.top, t.right - t.left, height, box, nullptr, nullptr, nullptr);
    if (!field) return;
    SendMessageW(field, WM_SETFONT, SendMessageW(text, WM_GETFONT, 0, 0), FALSE);
    // No inner margins: the text stands where the box put it.
    SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    SetWindowPos(field, text, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(text, SW_HIDE);
    for (HWND b : buttons) {
        const RECT r = rectInParent(b);
        SetWindowPos(b, nullptr, r.left, r.top - moved, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowPos(box, nullptr, 0, 0, outer.right - outer.left, needed - moved,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(box, nullptr, TRUE);
}

// The work area of the monitor that holds the owner (or the box).
RECT workArea(const Placement& p, HWND box)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(p.owner ? p.owner : box, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

void centre(HWND box, const RECT& work)
{
    RECT r{};
    GetWindowRect(box, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(box, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK fitWhenLaidOut(int code, WPARAM wParam, LPARAM lParam)
{
    Placement* p = tPlacement;
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && p && p->laidOut && call->message == WM_INITDIALOG && classOf(call->hwnd) == L"#32770") {
        const RECT work = workArea(*p, call->hwnd);
        fitIntoHeight(call->hwnd, work.bottom - work.top);
        centre(call->hwnd, work);
        const HHOOK hook = p->laidOut.release();
        const LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
        UnhookWindowsHookEx(hook);
        return result;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK placeOnActivate(int code, WPARAM wParam, LPARAM lParam)
{
    Placement* p = tPlacement;
    if (code == HCBT_ACTIVATE && p && p->hook) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        if (classOf(box) == L"#32770") {
            centre(box, workArea(*p, box));
            // Only the box itself: a window it might open later is left where it appears.
            const HHOOK hook = p->hook.release();
            const LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
            UnhookWindowsHookEx(hook);
            return result;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

std::wstring asLines(const std::wstring& text) { return wide(text::window::withLineBreaks(utf16(text), u"\r\n")); }

std::wstring applicationTitle(const std::wstring& executableName)
{
    // Lower case as the system's locale has it, so that "ÄRGER" becomes "Ärger".
    return wide(text::window::applicationTitle(utf16(executableName), [](const std::u16string& rest) {
        std::wstring lower = wide(rest);
        CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
        return utf16(lower);
    }));
}

std::wstring applicationTitle()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller n is complete;
        // otherwise the buffer doubles, 260 to 520.
        if (n < path.size()) {
            const std::wstring full(path.data(), n);
            // Without a separator, npos + 1 wraps to 0 and the whole string is kept.
            return applicationTitle(full.substr(full.find_last_of(L"\\/") + 1));
        }
        path.resize(path.size() * 2);
    }
}

std::wstring withFullStop(const std::wstring& message) { return wide(text::window::withFullStop(utf16(message))); }

int showCentredBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT type)
{
    Placement placement;
    placement.owner = owner;
    placement.hook.reset(SetWindowsHookExW(WH_CBT, placeOnActivate, nullptr, GetCurrentThreadId()));
    placement.laidOut.reset(SetWindowsHookExW(WH_CALLWNDPROCRET, fitWhenLaidOut, nullptr, GetCurrentThreadId()));
    Placement* const previous = tPlacement;
    tPlacement = &placement;
    const int result = MessageBoxW(owner, text.c_str(), title.c_str(), type);
    tPlacement = previous;
    return result;
}

void showWarning(HWND owner, const std::wstring& message)
{
    showCentredBox(owner, asLines(message), wide(text::window::kWarningTitle), MB_OK | MB_ICONWARNING);
}

void showErrorBox(HWND owner, const std::wstring& message)
{
    showCentredBox(owner, message, applicationTitle(), MB_OK | MB_ICONERROR);
}

void showException(HWND owner, std::exception_ptr error)
{
    showErrorBox(owner, wide(text::window::errorMessage(error, u"\r\n")));
}

}  // namespace winui
