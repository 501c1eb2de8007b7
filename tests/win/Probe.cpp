// The hook side of Probe.h: runs inside the program under test, on its window thread.
#include "Probe.h"

#include <commctrl.h>

#include <cwchar>

namespace {

// Runs in the box's own process, where the handle the Static returns can be compared with the
// shared system icons; loading one of those again yields the same handle.
bgprobe::Icon iconOf(HWND box)
{
    HICON shown = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (_wcsicmp(cls, L"Static") == 0 && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            shown = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
    }
    if (!shown) return bgprobe::Icon::None;
    if (shown == LoadIconW(nullptr, IDI_WARNING)) return bgprobe::Icon::Warning;
    if (shown == LoadIconW(nullptr, IDI_ERROR)) return bgprobe::Icon::Error;
    return bgprobe::Icon::Other;
}

struct ToolSearch {
    HWND owner, control;
    bgprobe::Shared* s;
};

// The tooltips of this thread that its window owns, asked for the control's tool.
BOOL CALLBACK askToolTip(HWND w, LPARAM param)
{
    auto& q = *reinterpret_cast<ToolSearch*>(param);
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    // The thread may own several tooltips, so class and owner both have to match before the tool
    // is asked for.
    if (_wcsicmp(cls, TOOLTIPS_CLASSW) != 0 || GetWindow(w, GW_OWNER) != q.owner) return TRUE;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = q.owner;
    // A tool is identified by window and id together; here the id is the control's own handle.
    tool.uId = reinterpret_cast<UINT_PTR>(q.control);
    tool.lpszText = q.s->tip;
    q.s->tip[0] = L'\0';
    if (!SendMessageW(w, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return TRUE;
    // Set again because TTM_GETTOOLINFOW fills in the structure and may replace the pointer. The
    // size passed next counts characters, not bytes.
    tool.lpszText = q.s->tip;
    SendMessageW(w, TTM_GETTEXTW, sizeof q.s->tip / sizeof q.s->tip[0], reinterpret_cast<LPARAM>(&tool));
    q.s->hasTool = 1;
    return FALSE;
}

// Has to run on the window thread, since GetFocus and GetCursor report the calling thread's state.
// answered is set last and says that the query ran, not that it found something: a control without
// a font leaves face empty.
void answer(bgprobe::Shared& s)
{
    const HWND subject = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(s.subject));
    switch (s.query) {
    case bgprobe::Query::Font: {
        const auto font = reinterpret_cast<HFONT>(SendMessageW(subject, WM_GETFONT, 0, 0));
        LOGFONTW lf{};
        if (font && GetObjectW(font, sizeof lf, &lf)) {
            wcsncpy(s.face, lf.lfFaceName, LF_FACESIZE - 1);
            s.height = lf.lfHeight;
            if (HDC dc = GetDC(subject)) {
                const HGDIOBJ old = SelectObject(dc, font);
                // Reports the font actually selected after substitution, which can differ from the
                // name in the LOGFONT.
                GetTextFaceW(dc, LF_FACESIZE, s.realFace);
                SelectObject(dc, old);
                ReleaseDC(subject, dc);
            }
        }
        break;
    }
    case bgprobe::Query::State: {
        const HCURSOR c = GetCursor();
        s.cursor = c == LoadCursorW(nullptr, IDC_WAIT)    ? bgprobe::Cursor::Wait
                   : c == LoadCursorW(nullptr, IDC_ARROW) ? bgprobe::Cursor::Arrow
                                                          : bgprobe::Cursor::Other;
        s.focus = reinterpret_cast<ULONG_PTR>(GetFocus());
        break;
    }
    case bgprobe::Query::BoxIcon:
        s.icon = iconOf(subject);
        break;
    case bgprobe::Query::WindowIcon: {
        // The null module is the program's executable, not this library. LR_SHARED returns the
        // same handle for the same resource and size, which makes the comparison with the class
        // icon meaningful.
        const auto own = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXICON),
                                                       LR_SHARED));
        s.programIcon = own && reinterpret_cast<HICON>(GetClassLongPtrW(subject, GCLP_HICON)) == own;
        break;
    }
    case bgprobe::Query::ToolTip: {
        ToolSearch q{GetParent(subject), subject, &s};
        EnumThreadWindows(GetCurrentThreadId(), askToolTip, reinterpret_cast<LPARAM>(&q));
        break;
    }
    case bgprobe::Query::DpiChanged: {
        // The message carries a pointer, which is valid here because sender and window share one
        // address space.
        RECT suggested = s.suggested;
        SendMessageW(subject, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(s.newDpi, s.newDpi),
                     reinterpret_cast<LPARAM>(&suggested));
        break;
    }
    }
    s.answered = 1;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK bgProbeHook(int code, WPARAM wParam, LPARAM lParam)
{
    static const UINT message = RegisterWindowMessageW(bgprobe::kMessageName);
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // The hook is called for each message sent to the thread, including those answer() sends
    // itself. Only the registered one is handled, so these nested calls pass straight through to
    // the next hook.
    if (code == HC_ACTION && cwp && cwp->message == message) {
        wchar_t name[64];
        bgprobe::sharedName(static_cast<DWORD>(cwp->wParam), name, 64);
        // Opens the block without creating it: if the test has already timed out and closed it,
        // nothing is answered.
        if (HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name)) {
            void* view = MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(bgprobe::Shared));
            if (auto* s = static_cast<bgprobe::Shared*>(view)) {
                answer(*s);
                UnmapViewOfFile(s);
            }
            CloseHandle(map);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
