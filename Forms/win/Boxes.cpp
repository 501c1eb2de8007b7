#include "Boxes.h"

#include <vector>

#include "Platform/Utf.h"

namespace winui {
namespace {

std::wstring wide(const std::string& utf8)
{
    const std::u16string text = platform::fromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

// The box being placed by this thread. MessageBox takes no position; the systems we know centre it
// on the owner's monitor already, and placing it here keeps it there whatever a system does.
struct Placement {
    HWND owner = nullptr;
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
        if (std::wstring(cls) == L"#32770") {
            MONITORINFO mi{};
            mi.cbSize = sizeof mi;
            GetMonitorInfoW(MonitorFromWindow(p->owner ? p->owner : box, MONITOR_DEFAULTTONEAREST), &mi);
            RECT r{};
            GetWindowRect(box, &r);
            const int w = r.right - r.left, h = r.bottom - r.top;
            SetWindowPos(box, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
                         mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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

std::wstring asLines(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            out += L"\r\n";
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else if (text[i] == L'\n') {
            out += L"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring applicationTitle(const std::wstring& executableName)
{
    std::wstring name = executableName.substr(0, executableName.find(L'.'));
    // Lower case as the system's locale has it, so that "ÄRGER" becomes "Ärger".
    if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
    return name;
}

std::wstring applicationTitle()
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            const std::wstring full(path.data(), n);
            return applicationTitle(full.substr(full.find_last_of(L"\\/") + 1));
        }
        path.resize(path.size() * 2);
    }
}

std::wstring withFullStop(const std::wstring& message)
{
    if (!message.empty() && message.back() > L'.') return message + L'.';
    return message;
}

int showCentredBox(HWND owner, const std::wstring& text, const std::wstring& title, UINT type)
{
    Placement placement;
    placement.owner = owner;
    placement.hook.reset(SetWindowsHookExW(WH_CBT, placeOnActivate, nullptr, GetCurrentThreadId()));
    Placement* const previous = tPlacement;
    tPlacement = &placement;
    const int result = MessageBoxW(owner, text.c_str(), title.c_str(), type);
    tPlacement = previous;
    return result;
}

void showWarning(HWND owner, const std::wstring& message)
{
    showCentredBox(owner, asLines(message), L"Warnung", MB_OK | MB_ICONWARNING);
}

void showException(HWND owner, std::exception_ptr error)
{
    std::wstring message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = wide(e.what());
    } catch (...) {
        message = L"Unbekannter Ausnahmefehler";
    }
    showCentredBox(owner, withFullStop(asLines(message)), applicationTitle(), MB_OK | MB_ICONERROR);
}

}  // namespace winui
