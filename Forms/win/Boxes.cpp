/*
 * Shows message boxes centred on the work area of a monitor and prepares their texts. showWarning,
 * showErrorBox and showException all end in showCentredBox, which sets a CBT hook for the calling
 * thread, publishes a Placement through a thread-local pointer and calls MessageBoxW. The hook
 * moves the box on its activation and then removes itself. The text functions convert to UTF-16,
 * leave the rules to runtext and convert back.
 */
#include "Boxes.h"

#include <vector>

#include "Classes/RunController.h"

namespace winui {
namespace {

// The box being placed by this thread. MessageBox takes no position; the systems we know centre it
// on the owner's monitor already, and placing it here keeps it there whatever a system does.
struct Placement {
    HWND owner = nullptr;
    // Empty once the box has been placed; if no box was ever activated, the destructor still
    // removes the hook.
    UniqueHook hook;
};
thread_local Placement* tPlacement = nullptr;

LRESULT CALLBACK placeOnActivate(int code, WPARAM wParam, LPARAM lParam)
{
    Placement* p = tPlacement;
    if (code == HCBT_ACTIVATE && p && p->hook) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t cls[16] = {};
        GetClassNameW(box, cls, 16);
        // "#32770" is the window class of system dialogs, message boxes included. Activating
        // another kind of window leaves the hook waiting.
        if (std::wstring(cls) == L"#32770") {
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            GetMonitorInfoW(MonitorFromWindow(p->owner ? p->owner : box, MONITOR_DEFAULTTONEAREST), &mi);
            RECT r{};
            GetWindowRect(box, &r);
            const int w = r.right - r.left, h = r.bottom - r.top;
            // A work area from 1920 to 3840 and a box 400 wide give 1920 + (1920 - 400) / 2 =
            // 2680.
            SetWindowPos(box, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
                         mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            // Only the box itself: a window it might open later is left where it appears.
            const HHOOK hook = p->hook.release();
            // The handle was released from its owner first, so the Placement's destructor does not
            // unhook it a second time.
            const LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
            UnhookWindowsHookEx(hook);
            return result;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

std::wstring asLines(const std::wstring& text) { return wide(runtext::withLineBreaks(utf16(text), u"\r\n")); }

std::wstring applicationTitle(const std::wstring& executableName)
{
    // Lower case as the system's locale has it, so that "ÄRGER" becomes "Ärger".
    return wide(runtext::applicationTitle(utf16(executableName), [](const std::u16string& rest) {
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

std::wstring withFullStop(const std::wstring& message) { return wide(runtext::withFullStop(utf16(message))); }

int showCentredBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT type)
{
    Placement placement;
    placement.owner = owner;
    placement.hook.reset(SetWindowsHookExW(WH_CBT, placeOnActivate, nullptr, GetCurrentThreadId()));
    // MessageBoxW dispatches messages, so a second box can open on this thread meanwhile;
    // restoring the pointer gives the outer call its own Placement back.
    Placement* const previous = tPlacement;
    tPlacement = &placement;
    const int result = MessageBoxW(owner, text.c_str(), title.c_str(), type);
    tPlacement = previous;
    return result;
}

void showWarning(HWND owner, const std::wstring& message)
{
    showCentredBox(owner, asLines(message), wide(runtext::kWarningTitle), MB_OK | MB_ICONWARNING);
}

void showErrorBox(HWND owner, const std::wstring& message)
{
    showCentredBox(owner, message, applicationTitle(), MB_OK | MB_ICONERROR);
}

void showException(HWND owner, std::exception_ptr error)
{
    showErrorBox(owner, wide(runtext::errorMessage(error, u"\r\n")));
}

}  // namespace winui
