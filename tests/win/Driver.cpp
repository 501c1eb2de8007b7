/*
 * Drives the built Windows program from outside, as a user would, and reads back what it shows. A
 * Program copies the executable into a Folder, starts it there and waits for its window; findBox
 * and readBox turn its message boxes into Box values, and dismiss answers them. What cannot be
 * read from outside is asked through probe, which hooks a DLL into the program's window thread and
 * exchanges data through shared memory. The Folder must outlive the Program, whose executable runs
 * from it.
 */
#include "Driver.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "Platform/Utf.h"

namespace bgdrive {
namespace {

// Rectangles of the program are read in physical pixels, whatever this process's DPI.
const bool gAware = [] {
    using SetContextFn = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time because older Windows versions lack the function, and importing it
    // directly would keep this process from starting there. SetProcessDPIAware takes its place in
    // that case.
    const auto set = reinterpret_cast<SetContextFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    return set ? set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4))) != FALSE : SetProcessDPIAware() != FALSE;
}();

std::wstring fullPath(const std::wstring& path)
{
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buf, nullptr);
    return n ? std::wstring(buf, n) : path;
}

// Conditions and results share one object because EnumWindows hands its callback a single
// parameter. An empty cls or title matches any window.
struct FoundWindow {
    DWORD pid;
    std::wstring cls, title;
    std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND w, LPARAM param)
{
    auto& f = *reinterpret_cast<FoundWindow*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    // Returning TRUE goes on to the next window. The process is checked first, so that textOf,
    // which may wait for an answer, is put only to windows of the program under test.
    if (pid != f.pid || !IsWindowVisible(w)) return TRUE;
    if (!f.cls.empty() && classOf(w) != f.cls) return TRUE;
    if (!f.title.empty() && textOf(w) != f.title) return TRUE;
    f.found.push_back(w);
    return TRUE;
}

std::vector<HWND> windowsOf(DWORD pid, const std::wstring& cls, const std::wstring& title)
{
    FoundWindow f{pid, cls, title, {}};
    EnumWindows(collect, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of zero,
// and once more after the last sleep.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::wstring folderOfThisProgram()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // The trailing backslash is kept, so callers append names directly: C:\a\t.exe gives C:\a\.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring builtProgram() { return fullPath(folderOfThisProgram() + L"..\\..\\" + kProgramName); }
std::wstring builtProgram32()
{
    return fullPath(folderOfThisProgram() + L"..\\..\\..\\build-win32\\zeichensatz-reparatur-32bit.exe");
}
std::wstring standInClient() { return folderOfThisProgram() + L"standin\\fbclient.dll"; }

// On Windows a wchar_t is one UTF-16 unit, so the units can be copied one for one.
std::string utf8(const std::wstring& text) { return platform::toUtf8(std::u16string(text.begin(), text.end())); }

std::wstring textOf(HWND window)
{
    // GetWindowText does not fetch a control's text from another process, so the messages are sent
    // directly. The time limit keeps a hung program from blocking the test for good.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 30000, &length)) return L"<no answer>";
    // One place more for the terminating null, which WM_GETTEXT writes but does not count in its
    // result: "OK" needs size 3 and returns 2.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        30000, &got);
    text.resize(got);
    return text;
}

std::wstring classOf(HWND window)
{
    wchar_t cls[256] = {};
    return std::wstring(cls, static_cast<std::size_t>(GetClassNameW(window, cls, 256)));
}

RECT rectInParent(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT lies in memory as two POINTs, so one call with a count of 2 converts both corners.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE clientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

RECT workAreaOf(HWND window)
{
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> out;
    // Direct children only, from the top of the z-order down.
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

HWND findBox(DWORD pid, const std::wstring& title, std::chrono::milliseconds timeout)
{
    HWND box = nullptr;
    waitUntil([&] {
        // #32770 is the system's window class for dialogs, message boxes among them.
        const auto found = windowsOf(pid, L"#32770", title);
        box = found.empty() ? nullptr : found.front();
        return box != nullptr;
    }, timeout);
    return box;
}

std::vector<HWND> topLevelWindows(DWORD pid) { return windowsOf(pid, L"", L""); }

Box readBox(HWND handle)
{
    Box b;
    b.handle = handle;
    b.title = textOf(handle);
    b.owner = GetWindow(handle, GW_OWNER);
    GetWindowRect(handle, &b.rect);
    for (HWND c : children(handle)) {
        if (!IsWindowVisible(c)) continue;
        const std::wstring cls = classOf(c);
        const LONG style = GetWindowLongW(c, GWL_STYLE);
        // A message box's icon is a Static too and is told apart by its type bits. The first text
        // found is kept.
        if (_wcsicmp(cls.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) != SS_ICON) {
            if (b.text.empty()) b.text = textOf(c);
        } else if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
            // A text too tall for the screen, in a field that scrolls.
            if (b.text.empty()) b.text = textOf(c);
            b.textScrolls = (style & WS_VSCROLL) != 0;
            b.textRect = rectInParent(c);
        } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
            std::wstring label = textOf(c);
            // The ampersand only marks the access key: "&OK" is recorded as "OK".
            std::erase(label, L'&');
            b.buttons.push_back(label);
            if (GetDlgCtrlID(c) == IDOK) {
                b.okButton = c;
                b.okIsDefault = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
            }
        }
    }
    return b;
}

// The messages are posted, not sent, so this returns before the box has gone and the caller has to
// wait for that. Escape must pass through the queue for the dialog's message loop to see it.
void dismiss(const Box& box, Dismiss how)
{
    switch (how) {
    case Dismiss::Ok: PostMessageW(box.okButton, BM_CLICK, 0, 0); break;
    case Dismiss::Escape:
        PostMessageW(box.okButton, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(box.okButton, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
    case Dismiss::CloseBox: PostMessageW(box.handle, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    }
}

Folder::Folder(const std::wstring& name)
{
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id separates test processes running side by side, the counter folders of the
    // same name within one process.
    path_ = std::wstring(temp) + L"bgwin-" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

Folder::~Folder()
{
    std::error_code ec;
    // The overload with an error code does not throw for a file that cannot be deleted, which
    // matters in a destructor.
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

Program::Program(const Folder& folder, const std::wstring& exeName, const std::wstring& source)
{
    const std::wstring exe = folder.path() + exeName;
    // A failed copy or start ends the constructor without an exception, so a caller has to ask
    // running() before relying on the program.
    if (!CopyFileW((source.empty() ? builtProgram() : source).c_str(), exe.c_str(), FALSE)) return;
    // CreateProcessW may write to its command line, hence a modifiable string; the quotes hold a
    // path with spaces together.
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.path().c_str(),
                        &si, &process_))
        return;
    pid_ = process_.dwProcessId;
    waitUntil([&] {
        const auto found = windowsOf(pid_, L"", kCaption);
        window_ = found.empty() ? nullptr : found.front();
        // A program that ends early stops the wait at once instead of using up the timeout.
        return window_ != nullptr || !running();
    });
    if (!window_) return;
    thread_ = GetWindowThreadProcessId(window_, nullptr);
    // Found by z-order alone: the topmost child is taken as button_, the one below it as panel_.
    // Reordering the program's child windows breaks this.
    button_ = GetWindow(window_, GW_CHILD);
    panel_ = button_ ? GetWindow(button_, GW_HWNDNEXT) : nullptr;
}

Program::~Program()
{
    if (!process_.hProcess) return;
    // Force comes only after a failed close(). The handles are closed last, since running(),
    // close() and the wait need them.
    if (running() && !close()) TerminateProcess(process_.hProcess, 99);
    WaitForSingleObject(process_.hProcess, 30000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool Program::running() const
{
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

bool Program::close()
{
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(kTimeout.count() * 1000)) != WAIT_OBJECT_0)
        return false;
    // Starting at 1 makes an exit code that cannot be read count as a failed close.
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    return code == 0;
}

std::optional<bgprobe::Shared> Program::probe(bgprobe::Query query, HWND subject, UINT newDpi, RECT suggested) const
{
    static const HMODULE module = LoadLibraryW((folderOfThisProgram() + L"bgwin-probe.dll").c_str());
    if (!module || !thread_) return std::nullopt;
    const auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(module, "bgProbeHook")));
    wchar_t name[64];
    bgprobe::sharedName(GetCurrentProcessId(), name, 64);
    const HANDLE map =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(bgprobe::Shared), name);
    if (!map) return std::nullopt;
    auto* shared =
        static_cast<bgprobe::Shared*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(bgprobe::Shared)));
    std::optional<bgprobe::Shared> result;
    if (shared) {
        // The request must be complete before the message goes out. Clearing the block also resets
        // answered, so a value set afterwards can only come from this query.
        ZeroMemory(shared, sizeof *shared);
        shared->query = query;
        shared->subject = reinterpret_cast<ULONG_PTR>(subject);
        shared->newDpi = newDpi;
        shared->suggested = suggested;
        // Hooking a thread of another process makes Windows load the DLL there, and a
        // WH_CALLWNDPROC hook runs when a message is sent to that thread, not posted. The call
        // returns once the message is handled or the time is up, after which the hook can go.
        if (const HHOOK h = SetWindowsHookExW(WH_CALLWNDPROC, hook, module, thread_)) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window_, RegisterWindowMessageW(bgprobe::kMessageName), GetCurrentProcessId(), 0,
                                SMTO_NORMAL, 30000, &ignored);
            UnhookWindowsHookEx(h);
        }
        // Copied out before the view is unmapped; without an answer the result stays nullopt.
        if (shared->answered) result = *shared;
        UnmapViewOfFile(shared);
    }
    CloseHandle(map);
    return result;
}

}  // namespace bgdrive
