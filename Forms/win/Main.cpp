#include "Main.h"

// After Main.h: it needs the types of windows.h.
#include <commctrl.h>

#include <stdexcept>

#include "Boxes.h"
#include "Dpi.h"
#include "Platform/WarningBox.h"
#include "Texts.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

TfrmMain* frmMain = nullptr;

namespace {

constexpr wchar_t kClassName[] = L"TfrmMain";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_APPWINDOW;

// The layout in pixels at 96 dpi.
constexpr SIZE kClient{635, 46};
constexpr RECT kStartRect{8, 11, 8 + 90, 11 + 25};
constexpr RECT kPanelRect{104, 8, 104 + 523, 8 + 29};
constexpr int kFontPoints = 8;
// Kept free between the panel's edge and its text, on each side.
constexpr int kPanelPadding = 2;

constexpr int kStartId = 100;
constexpr int kPanelId = 101;

// From the worker: a new step is in run.progressLine().
constexpr UINT kMsgProgress = WM_APP + 1;
// From the worker: lParam is the warning's text; the sender waits until the box was dismissed.
constexpr UINT kMsgWarning = WM_APP + 2;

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
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED));
}

}  // namespace

// The repair's warnings, shown by the window's thread whichever thread the repair runs on.
class TfrmMain::WarningDialog final : public platform::WarningBox {
public:
    explicit WarningDialog(TfrmMain& window) : window_(window) {}
    void show(const std::u16string& message) override
    {
        const std::wstring text(message.begin(), message.end());
        if (GetWindowThreadProcessId(window_.handle_, nullptr) == GetCurrentThreadId())
            window_.showWarning(text);
        else
            SendMessageW(window_.handle_, kMsgWarning, 0, reinterpret_cast<LPARAM>(&text));
    }

private:
    TfrmMain& window_;
};

// The run's side of the window: the controller decides, this turns it into controls and boxes.
class TfrmMain::WindowView final : public RunView {
public:
    explicit WindowView(TfrmMain& window) : w(window) {}

    std::u16string panelText() const override { return winui::utf16(textOf(w.Panel1)); }
    void showPanel(const std::u16string& text) override { SetWindowTextW(w.Panel1, winui::wide(text).c_str()); }
    void showDatabase() override { w.showDatabase(); }

    void runStarts() override
    {
        ResetEvent(w.workerEnded_.get());
        w.updateCursor();
    }
    void runEnds() override { w.updateCursor(); }

    void waitForWorker(const std::function<bool()>& finished) override
    {
        // Paints, progress and the worker's warning boxes go on; user input is dropped. The pass after
        // the worker has ended still drops: input held back during the run would start the next one.
        bool quit = false;
        WPARAM quitCode = 0;
        for (;;) {
            const bool ended = finished();
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = msg.wParam;
                    continue;
                }
                if (w.isInputForThisWindow(msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (ended) break;
            const HANDLE wait = w.workerEnded_.get();
            MsgWaitForMultipleObjectsEx(1, &wait, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        // A quit that came during the run is for the loop that runs the program.
        if (quit) PostQuitMessage(static_cast<int>(quitCode));
    }
    void progressArrived(const StepProgress&) override { PostMessageW(w.handle_, kMsgProgress, 0, 0); }
    void workerEnded() override { SetEvent(w.workerEnded_.get()); }

    void showNotes(const std::u16string& title, const std::u16string& text) override
    {
        ++w.boxesOpen_;
        winui::showCentredBox(w.handle_, winui::asLines(winui::wide(text)), winui::wide(title),
                              MB_OK | MB_ICONINFORMATION);
        --w.boxesOpen_;
    }
    void showError(const std::u16string& message) override
    {
        ++w.boxesOpen_;
        winui::showErrorBox(w.handle_, winui::asLines(winui::wide(message)));
        --w.boxesOpen_;
    }

private:
    TfrmMain& w;
};

TfrmMain::TfrmMain()
    : warningBox_(std::make_unique<WarningDialog>(*this)), view_(std::make_unique<WindowView>(*this)),
      workerEnded_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!workerEnded_) throw std::runtime_error(winui::text::kNoRun);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hIcon = programIcon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = programIcon(GetSystemMetrics(SM_CXSMICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error(winui::text::kNoWindowClass);

    // Made on the primary monitor, whose DPI the layout starts from, and centred there.
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    handle_ = CreateWindowExW(kExStyle, kClassName, winui::wide(text::window::kCaption).c_str(), kStyle, mi.rcWork.left,
                              mi.rcWork.top, kClient.cx, kClient.cy, nullptr, nullptr, instance, this);
    if (!handle_) throw std::runtime_error(winui::text::kNoWindow);
    try {
        createControls(mi.rcWork);
    } catch (...) {
        // Nothing left behind: the window stops pointing at this object before it goes, so that
        // its last messages (WM_DESTROY among them) reach only the default handling.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
        handle_ = nullptr;
        throw;
    }
    previousBox_ = platform::setWarningBox(warningBox_.get());
    frmMain = this;
}

void TfrmMain::createControls(const RECT& workArea)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // In this order: the button first in the tab order, the panel second.
    const auto id = [](int control) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)); };
    btnStart = CreateWindowExW(0, L"BUTTON", winui::wide(text::window::kStart).c_str(),
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, handle_, id(kStartId),
                               instance, nullptr);
    // SS_NOTIFY: the panel takes the mouse, so that its tooltip sees the pointer.
    Panel1 = CreateWindowExW(0, L"STATIC", winui::wide(text::window::kReady).c_str(),
                             WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN | SS_NOPREFIX | SS_NOTIFY,
                             0, 0, 0, 0, handle_, id(kPanelId), instance, nullptr);
    if (!btnStart || !Panel1) throw std::runtime_error(winui::text::kNoControls);
    // The tooltip names the database a click will change; TTS_NOPREFIX shows an "&" in a folder's name as it is.
    const INITCOMMONCONTROLSEX tooltips{sizeof tooltips, ICC_BAR_CLASSES};
    InitCommonControlsEx(&tooltips);
    toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr, instance,
                               nullptr);
    for (const HWND control : {btnStart, Panel1}) {
        TTTOOLINFOW tool = toolOf(handle_, control);
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    showDatabase();
    applyDpi(winui::dpiOfWindow(handle_));

    const RECT frame = winui::frameForClient(winui::scaled(kClient.cx, dpi_), winui::scaled(kClient.cy, dpi_), kStyle,
                                             kExStyle, dpi_);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    SetWindowPos(handle_, nullptr, workArea.left + (workArea.right - workArea.left - w) / 2,
                 workArea.top + (workArea.bottom - workArea.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    focus_ = btnStart;
}

TfrmMain::~TfrmMain()
{
    platform::setWarningBox(previousBox_);
    if (handle_) DestroyWindow(handle_);
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::show(int showCommand)
{
    ShowWindow(handle_, showCommand);
    UpdateWindow(handle_);
}

bool TfrmMain::translateDialogKeys(MSG& msg) { return handle_ && IsDialogMessageW(handle_, &msg); }

void TfrmMain::applyDpi(UINT dpi)
{
    dpi_ = dpi;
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
    font_ = std::move(font);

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
    if (running()) showProgress();
}

void TfrmMain::showDatabase()
{
    std::wstring text = winui::wide(text::window::databaseHint());
    for (const HWND control : {btnStart, Panel1}) {
        TTTOOLINFOW tool = toolOf(handle_, control);
        tool.lpszText = text.data();
        SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TfrmMain::btnStartClick() { run.start(*view_); }

void TfrmMain::showProgress()
{
    const std::wstring text = winui::wide(run.progressLine());
    if (text.empty()) return;
    // Centred text wider than the panel would lose both ends; measured with the panel's own font.
    RECT r{};
    GetClientRect(Panel1, &r);
    std::wstring shown;
    {
        const winui::WindowDC dc(Panel1);
        const winui::SelectedObject font(dc.get(), font_.get());
        shown = winui::fitted(dc.get(), text, r.right - r.left - 2 * winui::scaled(kPanelPadding, dpi_));
    }
    SetWindowTextW(Panel1, shown.c_str());
}

bool TfrmMain::isInputForThisWindow(const MSG& msg) const
{
    const bool input = (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                       (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST);
    return input && msg.hwnd && (msg.hwnd == handle_ || IsChild(handle_, msg.hwnd));
}

void TfrmMain::showWarning(const std::wstring& message)
{
    ++boxesOpen_;
    // The wait cursor belongs to running statements; while the user reads, the pointer is normal.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    winui::showWarning(handle_, message);
    --boxesOpen_;
    updateCursor();
}

void TfrmMain::updateCursor() const
{
    // Only where the pointer is over this window: the cursor is shared with every other program.
    POINT at{};
    if (!GetCursorPos(&at)) return;
    const HWND under = WindowFromPoint(at);
    if (under != handle_ && !IsChild(handle_, under)) return;
    SetCursor(LoadCursorW(nullptr, running() && boxesOpen_ == 0 ? IDC_WAIT : IDC_ARROW));
}

LRESULT CALLBACK TfrmMain::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TfrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfrmMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->handleMessage(msg, wParam, lParam);
}

LRESULT TfrmMain::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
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
            if (focus && IsChild(handle_, focus)) focus_ = focus;
        } else if (!HIWORD(wParam)) {
            SetFocus(focus_ && IsWindow(focus_) ? focus_ : btnStart);
            // Back from editing the settings in another window.
            if (!running()) showDatabase();
        }
        return 0;
    case WM_SHOWWINDOW:
        if (wParam) showDatabase();
        break;
    case WM_SETCURSOR:
        if (running() && boxesOpen_ == 0 && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_DPICHANGED: {
        applyDpi(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(handle_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case kMsgProgress:
        // A step reported just before the end must not overwrite the outcome.
        if (running()) showProgress();
        return 0;
    case kMsgWarning:
        showWarning(*reinterpret_cast<const std::wstring*>(lParam));
        return 0;
    case WM_CLOSE:
        // Closing mid-run would end the program between two schema changes.
        if (!running()) DestroyWindow(handle_);
        return 0;
    case WM_QUERYENDSESSION:
        return running() ? FALSE : TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(handle_, msg, wParam, lParam);
}
