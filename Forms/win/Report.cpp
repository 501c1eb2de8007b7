/*
 * Builds a resizable top-level window around a read-only edit field with a copy and a close
 * button, and keeps the caller inside a message loop of its own until that window is destroyed.
 * The object lives on the stack of showReport; create() must succeed before run() is called.
 * Window messages reach the object through a pointer stored in the window, and layout() places the
 * controls again after each change of size or DPI. The field and the clipboard both take their
 * text from one stored string.
 */
#include "Report.h"

#include <algorithm>
#include <cstring>

#include "Boxes.h"
#include "Dpi.h"
#include "Texts.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace winui {
namespace {

constexpr wchar_t kClassName[] = L"ZeichensatzReparaturBericht";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// The layout in pixels at 96 dpi: the field above, the two buttons at the bottom right.
constexpr SIZE kClient{720, 520};
constexpr SIZE kSmallest{360, 200};
constexpr int kMargin = 8, kButtonWidth = 88, kButtonHeight = 25;
constexpr int kFontPoints = 9;
constexpr int kCopyId = 101;

class ReportWindow {
public:
    // text_ keeps what asLines returns, not the caller's string, so a copy has the same line ends
    // as the field.
    explicit ReportWindow(const std::wstring& text) : text_(asLines(text)) {}

    bool create()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = instance;
        wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXICON), LR_SHARED));
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = kClassName;
        // The class stays registered after the first report, so a later one meets
        // ERROR_CLASS_ALREADY_EXISTS and simply uses it.
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
        // Created without WS_VISIBLE and at a provisional size: the DPI can only be asked of an
        // existing window, so the final size and position follow below. The last argument, this,
        // is what windowProc picks up in WM_NCCREATE.
        handle_ = CreateWindowExW(0, kClassName, wide(text::kReportTitle).c_str(), kStyle, mi.rcWork.left,
                                  mi.rcWork.top, kClient.cx, kClient.cy, nullptr, nullptr, instance, this);
        if (!handle_) return false;
        const auto id = [](int control) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)); };
        field_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", text_.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                     ES_AUTOVSCROLL | ES_NOHIDESEL,
                                 0, 0, 0, 0, handle_, nullptr, instance, nullptr);
        copy_ = CreateWindowExW(0, L"BUTTON", wide(text::kCopy).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                0, 0, 0, 0, handle_, id(kCopyId), instance, nullptr);
        // With IDCANCEL as its id, the button ends in the same WM_COMMAND branch as a cancel from
        // the dialog keyboard handling.
        close_ = CreateWindowExW(0, L"BUTTON", wide(text::kClose).c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, handle_,
                                 id(IDCANCEL), instance, nullptr);
        if (!field_ || !copy_ || !close_) {
            DestroyWindow(handle_);
            return false;
        }
        // A report longer than the edit control's default limit stays whole.
        SendMessageW(field_, EM_SETLIMITTEXT, 0, 0);
        // Must come before the frame is computed, because it sets the dpi_ that the scaling there
        // uses.
        applyDpi(dpiOfWindow(handle_));
        const RECT frame =
            frameForClient(scaled(kClient.cx, dpi_), scaled(kClient.cy, dpi_), kStyle, 0, dpi_);
        // Never larger than the work area, then centred in it: in one 1920 wide, a window 1100
        // wide starts (1920 - 1100) / 2 = 410 pixels from its left edge.
        const int w = std::min<int>(frame.right - frame.left, mi.rcWork.right - mi.rcWork.left);
        const int h = std::min<int>(frame.bottom - frame.top, mi.rcWork.bottom - mi.rcWork.top);
        SetWindowPos(handle_, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
                     mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, w, h, SWP_NOZORDER);
        return true;
    }

    void run()
    {
        ShowWindow(handle_, SW_SHOWNORMAL);
        UpdateWindow(handle_);
        SetFocus(field_);
        // The report from its beginning, nothing selected.
        SendMessageW(field_, EM_SETSEL, 0, 0);
        MSG msg{};
        // Destroying the window posts no WM_QUIT, so IsWindow is what ends the loop. It is tested
        // before GetMessageW, which could otherwise wait for a message that never comes.
        while (IsWindow(handle_) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            // Esc closes wherever the focus is; the field would otherwise keep the key.
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
                (msg.hwnd == handle_ || IsChild(handle_, msg.hwnd))) {
                DestroyWindow(handle_);
                continue;
            }
            // Ctrl+A in the field selects the whole report.
            if (msg.message == WM_KEYDOWN && msg.wParam == 'A' && msg.hwnd == field_ && GetKeyState(VK_CONTROL) < 0) {
                SendMessageW(field_, EM_SETSEL, 0, -1);
                continue;
            }
            // Handles Tab, Enter and the Alt shortcuts. A message it has processed must not be
            // dispatched again, and the two key checks above have to run first, or it could take
            // those keys.
            if (IsDialogMessageW(handle_, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE) {
            auto* self = static_cast<ReportWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        // Null for messages that arrive before WM_NCCREATE and after WM_NCDESTROY; these get the
        // default handling.
        auto* self = reinterpret_cast<ReportWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return self ? self->handle(window, msg, wParam, lParam) : DefWindowProcW(window, msg, wParam, lParam);
    }

    LRESULT handle(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        switch (msg) {
        case WM_SIZE:
            layout();
            return 0;
        case WM_GETMINMAXINFO: {
            // The tracking size counts the whole window, so the frame is added to the smallest
            // client area.
            const RECT smallest = frameForClient(scaled(kSmallest.cx, dpi_), scaled(kSmallest.cy, dpi_), kStyle, 0,
                                                 dpi_);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = {smallest.right - smallest.left, smallest.bottom - smallest.top};
            return 0;
        }
        case WM_DPICHANGED: {
            // The new DPI is set before the resize, since SetWindowPos can itself trigger
            // WM_GETMINMAXINFO and WM_SIZE, which both read dpi_.
            applyDpi(HIWORD(wParam));
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == kCopyId) copyAll();
            if (LOWORD(wParam) == IDCANCEL) DestroyWindow(window);
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_NCDESTROY:
            // The last message of the window: clearing both links keeps later calls off the object
            // and makes the test in run() fail.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            handle_ = nullptr;
            break;
        default:
            break;
        }
        return DefWindowProcW(window, msg, wParam, lParam);
    }

    void applyDpi(UINT dpi)
    {
        dpi_ = dpi;
        LOGFONTW lf{};
        // Points to pixels, negative to ask for the character height without internal leading: 9
        // points give -12 at 96 dpi and -18 at 144.
        lf.lfHeight = -MulDiv(kFontPoints, static_cast<int>(dpi), 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
        wcscpy(lf.lfFaceName, L"Tahoma");
        UniqueFont font(CreateFontIndirectW(&lf));
        for (const HWND control : {field_, copy_, close_})
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
        // The old font goes only now that no control uses it any more.
        font_ = std::move(font);
        layout();
    }

    void layout()
    {
        // WM_SIZE already arrives while CreateWindowExW is running, before handle_ and the
        // controls are set.
        if (!handle_ || !field_) return;
        RECT client{};
        GetClientRect(handle_, &client);
        const int m = scaled(kMargin, dpi_), bw = scaled(kButtonWidth, dpi_), bh = scaled(kButtonHeight, dpi_);
        // Worked from the bottom right. For a 720 x 520 client area at 96 dpi the buttons start at
        // y = 520 - 8 - 25 = 487, the field is 704 x 471, and the buttons sit at x = 624 (close)
        // and 528 (copy), 8 pixels apart. The field's size is held at 0 or more when the area gets
        // too small.
        const int buttonsTop = client.bottom - m - bh;
        SetWindowPos(field_, nullptr, m, m, std::max<int>(client.right - 2 * m, 0),
                     std::max<int>(buttonsTop - 2 * m, 0), SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(close_, nullptr, client.right - m - bw, buttonsTop, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(copy_, nullptr, client.right - 2 * (m + bw), buttonsTop, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The whole report, as plain Unicode text.
    void copyAll()
    {
        // Fails while another program has the clipboard open; the click then changes nothing.
        if (!OpenClipboard(handle_)) return;
        EmptyClipboard();
        // Includes the terminating null that CF_UNICODETEXT requires: 10 characters take 22 bytes.
        const std::size_t bytes = (text_.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* to = GlobalLock(memory)) {
                std::memcpy(to, text_.c_str(), bytes);
                GlobalUnlock(memory);
                // The clipboard owns the memory once it took it.
                if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
            } else {
                GlobalFree(memory);
            }
        }
        CloseClipboard();
    }

    std::wstring text_;
    HWND handle_ = nullptr, field_ = nullptr, copy_ = nullptr, close_ = nullptr;
    UniqueFont font_;
    UINT dpi_ = kBaseDpi;
};

}  // namespace

bool showReport(const std::wstring& text)
{
    ReportWindow window(text);
    if (!window.create()) return false;
    window.run();
    return true;
}

}  // namespace winui
