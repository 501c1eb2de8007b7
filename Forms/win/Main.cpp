#include "Main.h"

// After Main.h: it needs the types of windows.h.
#include <commctrl.h>

#include <stdexcept>
#include <thread>

#include "Boxes.h"
#include "Classes/BGRepair.h"
#include "Dpi.h"
#include "Forms/DatabaseHint.h"
#include "Platform/Utf.h"
#include "Platform/WarningBox.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

TfrmMain* frmMain = nullptr;

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
constexpr wchar_t kCaption[] = L"Zeichensatz-Reparatur Belegando";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;

constexpr wchar_t kReady[] = L"bereit.";
constexpr wchar_t kDone[] = L"Die Korrektur wurde durchgeführt.";
constexpr wchar_t kProblems[] = L"Bei der Korrektur traten Probleme auf.";
constexpr wchar_t kNothingToDo[] = L"Keine Korrektur nötig; die Datenbank wurde nicht verändert.";
constexpr wchar_t kChecking[] = L"Die Datenbank wird geprüft …";

// The layout in pixels at 96 dpi.
constexpr SIZE kClient{635, 46};
constexpr RECT kStartRect{8, 11, 8 + 90, 11 + 25};
constexpr RECT kPanelRect{104, 8, 104 + 523, 8 + 29};
constexpr int kFontPoints = 8;
// Kept free between the panel's edge and its text, on each side.
constexpr int kPanelPadding = 2;

constexpr int kStartId = 100;
constexpr int kPanelId = 101;

// From the worker: a new progress text waits in FProgress.
constexpr UINT kMsgProgress = WM_APP + 1;
// From the worker: lParam is the warning's text; the sender waits until the box was dismissed.
constexpr UINT kMsgWarning = WM_APP + 2;

std::wstring wide(const std::string& utf8)
{
    const std::u16string text = platform::fromUtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::wstring textOf(HWND control)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The tooltip's entry for `control`, a child of `window`.
TTTOOLINFOW toolOf(HWND window, HWND control)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

HICON programIcon(int size)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace

// The repair's warnings, shown by the window's thread whichever thread the repair runs on.
class TfrmMain::TWarningBox final : public platform::WarningBox {
public:
    explicit TWarningBox(TfrmMain& window) : FWindow(window) {}
    void show(const std::u16string& message) override
    {
        const std::wstring text(message.begin(), message.end());
        if (GetWindowThreadProcessId(FWindow.FHandle, nullptr) == GetCurrentThreadId())
            FWindow.ShowWarning(text);
        else
            SendMessageW(FWindow.FHandle, kMsgWarning, 0, reinterpret_cast<LPARAM>(&text));
    }

private:
    TfrmMain& FWindow;
};

TfrmMain::TfrmMain() : FWarningBox(std::make_unique<TWarningBox>(*this))
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = programIcon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = programIcon(GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("Die Fensterklasse konnte nicht angelegt werden.");

    // Made on the primary monitor, whose DPI the layout starts from, and centred there.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    FHandle = CreateWindowExW(kExStyle, kClassName, kCaption, kStyle, mi.rcWork.left, mi.rcWork.top, kClient.cx,
                              kClient.cy, nullptr, nullptr, instance, this);
    if (!FHandle) throw std::runtime_error("Das Fenster konnte nicht angelegt werden.");

    // In this order: the button first in the tab order, the panel second.
    btnStart = CreateWindowExW(0, L"BUTTON", L"Start", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                               FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartId)), instance, nullptr);
    // SS_NOTIFY: the panel takes the mouse, so that its tooltip sees the pointer.
    Panel1 = CreateWindowExW(0, L"STATIC", kReady,
                             WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN | SS_NOPREFIX | SS_NOTIFY, 0, 0,
                             0, 0, FHandle, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPanelId)), instance, nullptr);
    if (!btnStart || !Panel1) throw std::runtime_error("Die Bedienelemente konnten nicht angelegt werden.");
    // The tooltip names the database a click will change; TTS_NOPREFIX shows an "&" in a folder's name as it is.
    const INITCOMMONCONTROLSEX tooltips{sizeof tooltips, ICC_BAR_CLASSES};
    InitCommonControlsEx(&tooltips);
    FToolTip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FHandle, nullptr, instance,
                               nullptr);
    for (const HWND control : {btnStart, Panel1}) {
        TTTOOLINFOW tool = toolOf(FHandle, control);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(FToolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ShowDatabase();
    ApplyDpi(winui::dpiOfWindow(FHandle));

    const RECT frame = winui::frameForClient(winui::scaled(kClient.cx, FDpi), winui::scaled(kClient.cy, FDpi), kStyle,
                                             kExStyle, FDpi);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    SetWindowPos(FHandle, nullptr, mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2,
                 mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    FFocus = btnStart;

    CreateRepair = [] { return std::make_unique<TBGRepair>(); };
    FPreviousBox = platform::setWarningBox(FWarningBox.get());
    frmMain = this;
}

TfrmMain::~TfrmMain()
{
    platform::setWarningBox(FPreviousBox);
    if (FHandle) DestroyWindow(FHandle);
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::Show(int showCommand)
{
    ShowWindow(FHandle, showCommand);
    UpdateWindow(FHandle);
}

bool TfrmMain::TranslateDialogKeys(MSG& msg) { return FHandle && IsDialogMessageW(FHandle, &msg); }

void TfrmMain::ApplyDpi(UINT dpi)
{
    FDpi = dpi;
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(kFontPoints, static_cast<int>(dpi), 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    wcscpy(lf.lfFaceName, L"Tahoma");
    winui::UniqueFont font(CreateFontIndirectW(&lf));
    for (const HWND control : {btnStart, Panel1})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    // The old font goes only now that no control uses it any more.
    FFont = std::move(font);

    const struct {
        HWND control;
        RECT at96;
    } layout[] = {{btnStart, kStartRect}, {Panel1, kPanelRect}};
    for (const auto& l : layout) {
        const RECT r = winui::scaled(l.at96, dpi);
        SetWindowPos(l.control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The progress shown is measured anew with the font of this DPI.
    if (FRunning) ShowProgress();
}

void TfrmMain::ShowDatabase()
{
    const std::u16string hint = databaseHint();
    std::wstring text(hint.begin(), hint.end());
    for (const HWND control : {btnStart, Panel1}) {
        TTTOOLINFOW tool = toolOf(FHandle, control);
        tool.lpszText = text.data();
        SendMessageW(FToolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TfrmMain::btnStartClick()
{
    if (FRunning) return;  // one run at a time, also for clicks that do not come from the user
    const std::wstring before = textOf(Panel1);
    // The settings may have changed since the window showed them; the run reads them anew.
    ShowDatabase();
    try {
        Outcome outcome;
        {
            const std::unique_ptr<TBGRepair> BGRepair = CreateRepair();
            outcome = runOnWorker(*BGRepair);
        }
        ShowDatabase();
        if (outcome.error) {
            // The progress shown during the run goes; the panel keeps what it said before.
            SetWindowTextW(Panel1, before.c_str());
            std::rethrow_exception(outcome.error);
        }
        SetWindowTextW(Panel1, !outcome.ok ? kProblems : outcome.nothingToDo ? kNothingToDo : kDone);
        // What the user is to know besides the outcome, once the panel shows it.
        if (outcome.ok && !outcome.notes.empty()) {
            std::wstring text;
            for (const std::string& n : outcome.notes) text += (text.empty() ? L"" : L"\r\n\r\n") + wide(n);
            ++FBoxesOpen;
            winui::showCentredBox(FHandle, winui::asLines(text), L"Hinweis", MB_OK | MB_ICONINFORMATION);
            --FBoxesOpen;
        }
    } catch (...) {
        ++FBoxesOpen;
        winui::showException(FHandle, std::current_exception());
        --FBoxesOpen;
    }
}

TfrmMain::Outcome TfrmMain::runOnWorker(TBGRepair& repair)
{
    // Progress arrives on the worker; the panel is changed by the window's thread only.
    {
        std::lock_guard lock(FProgressMutex);
        FProgress.clear();
    }
    repair.OnProgress = [this, inner = std::move(repair.OnProgress)](int step, int total, const std::string& what) {
        {
            std::lock_guard lock(FProgressMutex);
            FProgress = L"Schritt " + std::to_wstring(step) + L" von " + std::to_wstring(total) + L": " + wide(what);
        }
        PostMessageW(FHandle, kMsgProgress, 0, 0);
        if (inner) inner(step, total, what);
    };

    // While it runs: input to this window is dropped, closing refused, the wait cursor shown.
    struct Running {
        TfrmMain& w;
        explicit Running(TfrmMain& window) : w(window)
        {
            w.FRunning = true;
            w.UpdateCursor();
        }
        ~Running()
        {
            w.FRunning = false;
            w.UpdateCursor();
        }
    } running(*this);
    SetWindowTextW(Panel1, kChecking);

    Outcome outcome;
    winui::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) throw std::runtime_error("Der Lauf konnte nicht gestartet werden.");
    std::thread worker([&] {
        try {
            outcome.ok = repair.StartRepair();
            outcome.nothingToDo = outcome.ok && repair.NothingToDo();
            outcome.notes = repair.Notes();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        SetEvent(done.get());
    });

    // Paints, progress and the worker's warning boxes go on; user input is dropped. The pass after
    // the worker has ended still drops: input held back during the run would start the next one.
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const bool finished = WaitForSingleObject(done.get(), 0) == WAIT_OBJECT_0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            if (IsInputForThisWindow(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (finished) break;
        const HANDLE wait = done.get();
        MsgWaitForMultipleObjectsEx(1, &wait, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    worker.join();
    // A quit that came during the run is for the loop that runs the program.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return outcome;
}

void TfrmMain::ShowProgress()
{
    std::wstring text;
    {
        std::lock_guard lock(FProgressMutex);
        text = FProgress;
    }
    if (text.empty()) return;
    // Centred text wider than the panel would lose both ends; measured with the panel's own font.
    RECT r{};
    GetClientRect(Panel1, &r);
    const HDC dc = GetDC(Panel1);
    const HGDIOBJ old = SelectObject(dc, FFont.get());
    const std::wstring shown = winui::fitted(dc, text, r.right - r.left - 2 * winui::scaled(kPanelPadding, FDpi));
    SelectObject(dc, old);
    ReleaseDC(Panel1, dc);
    SetWindowTextW(Panel1, shown.c_str());
}

bool TfrmMain::IsInputForThisWindow(const MSG& msg) const
{
    const bool input = (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                       (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
    return input && msg.hwnd && (msg.hwnd == FHandle || IsChild(FHandle, msg.hwnd));
}

void TfrmMain::ShowWarning(const std::wstring& message)
{
    ++FBoxesOpen;
    // The wait cursor belongs to running statements; while the user reads, the pointer is normal.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    winui::showWarning(FHandle, message);
    --FBoxesOpen;
    UpdateCursor();
}

void TfrmMain::UpdateCursor() const
{
    // Only where the pointer is over this window: the cursor is shared with every other program.
    POINT at{};
    if (!GetCursorPos(&at)) return;
    const HWND under = WindowFromPoint(at);
    if (under != FHandle && !IsChild(FHandle, under)) return;
    SetCursor(LoadCursorW(nullptr, FRunning && FBoxesOpen == 0 ? IDC_WAIT : IDC_ARROW));
}

LRESULT CALLBACK TfrmMain::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->FHandle = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->FHandle = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->HandleMessage(msg, wParam, lParam);
}

LRESULT TfrmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(wParam) == kStartId && HIWORD(wParam) == BN_CLICKED) {
            btnStartClick();
            return 0;
        }
        break;
    case DM_GETDEFID:
        // Enter presses Start, as in a dialog whose default button it is.
        return MAKELRESULT(kStartId, DC_HASDEFID);
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(FHandle, focus)) FFocus = focus;
        } else if (!HIWORD(wParam)) {
            SetFocus(FFocus && IsWindow(FFocus) ? FFocus : btnStart);
            // Back from editing the settings in another window.
            if (!FRunning) ShowDatabase();
        }
        return 0;
    case WM_SHOWWINDOW:
        if (wParam) ShowDatabase();
        break;
    case WM_SETCURSOR:
        if (FRunning && FBoxesOpen == 0 && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        ApplyDpi(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case kMsgProgress:
        // A step reported just before the end must not overwrite the outcome.
        if (FRunning) ShowProgress();
        return 0;
    case kMsgWarning:
        ShowWarning(*reinterpret_cast<const std::wstring*>(lParam));
        return 0;
    case WM_CLOSE:
        // Closing mid-run would end the program between two schema changes.
        if (!FRunning) DestroyWindow(FHandle);
        return 0;
    case WM_QUERYENDSESSION:
        return FRunning ? FALSE : TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(FHandle, msg, wParam, lParam);
}
