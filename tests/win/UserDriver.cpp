// Plays the user at the Windows program for the tests against the real servers, which set up and
// check the database from the Linux side (tests/win/RealClientTest.cpp) and run this under Wine:
//   bgwin-user.exe run PROGRAM.exe [STEP]   starts the program in its folder, presses Start, reads
//                                           and confirms every box until the run is over, closes the
//                                           window; with STEP, ends the process the hard way once
//                                           the panel shows that step or a later one
//   bgwin-user.exe twice PROGRAM.exe        runs the program as `run` does and leaves its window open,
//                                           then a second copy the same way (after a line SECOND),
//                                           closes the second, then the first (after a line FIRST)
//   bgwin-user.exe check PROGRAM.exe        starts the program with --pruefen in its folder, reads the
//                                           report window (its text, its buttons, whether it can be
//                                           resized), closes it with Esc and reports the exit code
//   bgwin-user.exe version FILE.dll         the file version the library carries
//   bgwin-user.exe settings [NAME=VALUE]...  the settings keys made anew with these text values, as
//                                           an administrator enters them with regedit: "Benutzer"
//                                           and "Passwort" into the tool's key, the others (the folder,
//                                           the application's own) into the application's
// One line per event on standard output, fields split by tabs, texts with \\, \t, \r, \n escaped:
//   BOX <title> <text> | PANEL <text> | KILLED <panel text> | EXIT <code> | ERROR <what>
//   REPORT <title> <text> <buttons, each ending in a line break> <"resizable" or "fixed">
//          <"read-only" or "editable"> <what "Kopieren" put on the clipboard>
#include <windows.h>

#include <string>
#include <vector>

#include "Driver.h"
#include "Platform/win/Registry.h"

namespace {

using namespace bgdrive;

const std::wstring kDone = L"Die Korrektur wurde durchgeführt.";
const std::wstring kProblems = L"Bei der Korrektur traten Probleme auf.";
const std::wstring kNothingToDo = L"Keine Korrektur nötig; die Datenbank wurde nicht verändert.";

std::wstring escaped(const std::wstring& text)
{
    std::wstring out;
    for (const wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\t': out += L"\\t"; break;
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        default: out += c;
        }
    }
    return out;
}

void say(const std::wstring& kind, const std::vector<std::wstring>& fields = {})
{
    std::wstring line = kind;
    for (const std::wstring& f : fields) line += L"\t" + escaped(f);
    const std::string bytes = utf8(line + L"\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

HWND openBox(DWORD pid)
{
    for (const HWND w : topLevelWindows(pid))
        if (classOf(w) == L"#32770") return w;
    return nullptr;
}

// "Schritt 12 von 98: …" -> 12; 0 for any other text.
int stepOf(const std::wstring& panel)
{
    const std::wstring prefix = L"Schritt ";
    if (panel.rfind(prefix, 0) != 0) return 0;
    return _wtoi(panel.c_str() + prefix.size());
}

int version(const std::wstring& file)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<BYTE> data(size ? size : 1);
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof *translation) {
        say(L"ERROR", {L"no version information in " + file});
        return 1;
    }
    wchar_t key[64];
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation->language, translation->codePage);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(data.data(), key, reinterpret_cast<void**>(&value), &length) || !length) {
        say(L"ERROR", {L"no FileVersion in " + file});
        return 1;
    }
    say(L"VERSION", {value});
    return 0;
}

int settings(const std::vector<std::wstring>& values)
{
    using namespace platform::win;
    RegKey keys[2];
    const wchar_t* paths[2] = {kApplicationKey, kToolKey};
    for (int i = 0; i < 2; ++i) {
        RegDeleteTreeW(HKEY_CURRENT_USER, paths[i]);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, paths[i], 0, nullptr, 0, KEY_SET_VALUE, nullptr, keys[i].receive(),
                            nullptr) != ERROR_SUCCESS) {
            say(L"ERROR", {L"cannot create a settings key"});
            return 1;
        }
    }
    for (const std::wstring& v : values) {
        const std::size_t eq = v.find(L'=');
        if (eq == std::wstring::npos) {
            say(L"ERROR", {L"not NAME=VALUE: " + v});
            return 2;
        }
        const std::wstring name = v.substr(0, eq), value = v.substr(eq + 1);
        const RegKey& key = keys[name == kUserValue || name == kPasswordValue ? 1 : 0];
        if (RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS) {
            say(L"ERROR", {L"cannot set " + name});
            return 1;
        }
    }
    return 0;
}

// A window of the program as the user meets it: its process, the window, its button and its panel.
struct Window {
    PROCESS_INFORMATION pi{};
    HWND window = nullptr, button = nullptr, panel = nullptr;

    bool running() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    int finish(int rc)
    {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return rc;
    }
};

// Starts the program in its folder with `options`; false, after an ERROR line, where it does not start.
bool launch(const std::wstring& exe, const std::wstring& options, Window& w)
{
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\') + 1);
    std::wstring commandLine = L"\"" + exe + L"\"" + options;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                        &w.pi)) {
        say(L"ERROR", {L"cannot start " + exe + L": " + std::to_wstring(GetLastError())});
        return false;
    }
    return true;
}

// Starts the program in its folder and waits for its window; false, after an ERROR line, where none comes.
bool open(const std::wstring& exe, Window& w)
{
    if (!launch(exe, L"", w)) return false;
    waitUntil([&] {
        for (const HWND h : topLevelWindows(w.pi.dwProcessId))
            if (textOf(h) == kCaption) w.window = h;
        return w.window != nullptr || !w.running();
    });
    w.button = w.window ? GetWindow(w.window, GW_CHILD) : nullptr;
    w.panel = w.button ? GetWindow(w.button, GW_HWNDNEXT) : nullptr;
    if (!w.panel) {
        say(L"ERROR", {L"no window"});
        TerminateProcess(w.pi.hProcess, 99);
        w.finish(1);
        return false;
    }
    return true;
}

// Presses Start and reads and confirms every box until the run is over: -1 then, with the panel
// reported; else the driver's exit code, the process ended or left to end.
int press(Window& w, int killAt)
{
    const std::wstring initial = textOf(w.panel);
    PostMessageW(w.button, BM_CLICK, 0, 0);

    // Over once the panel shows an outcome and no box is open: after "done" the note box comes
    // first; "nothing to do" may bring notes, so it waits a while for them.
    std::wstring last = initial;
    bool changed = false, boxAfterDone = false;
    DWORD settledSince = 0;
    const DWORD end = GetTickCount() + 600000;
    for (;;) {
        if (GetTickCount() > end) {
            say(L"ERROR", {L"the run did not end; the panel says: " + last});
            TerminateProcess(w.pi.hProcess, 99);
            return w.finish(1);
        }
        if (!w.running()) {
            say(L"ERROR", {L"the program ended during the run"});
            return w.finish(1);
        }
        const std::wstring text = textOf(w.panel);
        if (text != last) {
            last = text;
            changed = true;
            settledSince = 0;
            say(L"PROGRESS", {text});
        }
        if (killAt > 0 && stepOf(text) >= killAt) {
            TerminateProcess(w.pi.hProcess, 9);
            WaitForSingleObject(w.pi.hProcess, 30000);
            say(L"KILLED", {text});
            return w.finish(0);
        }
        if (const HWND box = openBox(w.pi.dwProcessId)) {
            // Read once it shows its text: the box is created before its controls are filled in.
            Box b;
            waitUntil([&] { b = readBox(box); return !b.text.empty() && b.okButton; }, std::chrono::seconds(10));
            say(L"BOX", {b.title, b.text});
            if (text == kDone) boxAfterDone = true;
            dismiss(b, Dismiss::Ok);
            waitUntil([&] { return !IsWindow(box); });
            settledSince = 0;
            continue;
        }
        const bool outcome = text == kProblems || text == kNothingToDo || (text == kDone && boxAfterDone) ||
                             (changed && text == initial);
        if (outcome) {
            if (!settledSince) settledSince = GetTickCount();
            const DWORD settle = text == kProblems || text == kDone ? 300 : 2000;
            if (GetTickCount() - settledSince >= settle) break;
        } else {
            settledSince = 0;
        }
        Sleep(killAt > 0 ? 2 : 20);
    }
    say(L"PANEL", {last});
    return -1;
}

// After what should end the program: how the process ended, or `otherwise` where it does not end.
int ended(Window& w, const std::wstring& otherwise)
{
    if (WaitForSingleObject(w.pi.hProcess, 60000) != WAIT_OBJECT_0) {
        say(L"ERROR", {otherwise});
        TerminateProcess(w.pi.hProcess, 99);
        return w.finish(1);
    }
    DWORD code = 1;
    GetExitCodeProcess(w.pi.hProcess, &code);
    say(L"EXIT", {std::to_wstring(code)});
    return w.finish(0);
}

// Closes the window as the user does and reports how the process ended.
int close(Window& w)
{
    PostMessageW(w.window, WM_CLOSE, 0, 0);
    return ended(w, L"the window did not close");
}

int run(const std::wstring& exe, int killAt)
{
    Window w;
    if (!open(exe, w)) return 1;
    if (const int rc = press(w, killAt); rc >= 0) return rc;
    return close(w);
}

// The program started a second time while the first window, its run over, stays open.
int twice(const std::wstring& exe)
{
    Window first, second;
    if (!open(exe, first)) return 1;
    if (const int rc = press(first, 0); rc >= 0) return rc;
    say(L"SECOND");
    if (!open(exe, second)) {
        close(first);
        return 1;
    }
    if (const int rc = press(second, 0); rc >= 0) {
        close(first);
        return rc;
    }
    const int rc = close(second);
    say(L"FIRST");
    return close(first) || rc;
}

// The check's window: read as it is shown, closed with Esc.
int check(const std::wstring& exe)
{
    Window w;
    if (!launch(exe, L" --pruefen", w)) return 1;
    HWND field = nullptr;
    waitUntil([&] {
        for (const HWND h : topLevelWindows(w.pi.dwProcessId))
            for (const HWND c : children(h))
                if (classOf(c) == L"Edit" && !textOf(c).empty()) {
                    w.window = h;
                    field = c;
                }
        return field != nullptr || !w.running();
    });
    if (!field) {
        // What there was instead, for the failure message.
        std::wstring seen = w.running() ? L"running" : L"ended";
        for (const HWND h : topLevelWindows(w.pi.dwProcessId)) {
            seen += L"; " + classOf(h) + L" \"" + textOf(h) + L"\":";
            for (const HWND c : children(h)) seen += L" " + classOf(c) + L" \"" + textOf(c) + L"\"";
        }
        say(L"ERROR", {L"no report window: " + seen});
        TerminateProcess(w.pi.hProcess, 99);
        return w.finish(1);
    }
    std::wstring buttons;
    HWND copy = nullptr;
    for (const HWND c : children(w.window))
        if (classOf(c) == L"Button" && IsWindowVisible(c)) {
            buttons += textOf(c) + L"\n";
            if (!copy) copy = c;
        }
    // The clipboard emptied first, so that only the button can have filled it.
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    if (copy) PostMessageW(copy, BM_CLICK, 0, 0);
    std::wstring copied;
    waitUntil([&] {
        if (!OpenClipboard(nullptr)) return false;
        if (const HANDLE data = GetClipboardData(CF_UNICODETEXT))
            if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                copied = text;
                GlobalUnlock(data);
            }
        CloseClipboard();
        return !copied.empty();
    }, std::chrono::seconds(20));
    const LONG style = GetWindowLongW(w.window, GWL_STYLE);
    const bool editable = (GetWindowLongW(field, GWL_STYLE) & ES_READONLY) == 0;
    say(L"REPORT", {textOf(w.window), textOf(field), buttons, (style & WS_THICKFRAME) ? L"resizable" : L"fixed",
                    editable ? L"editable" : L"read-only", copied});
    PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
    return ended(w, L"Esc did not close the window");
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == L"version") return version(args[1]);
    if (!args.empty() && args[0] == L"settings") return settings({args.begin() + 1, args.end()});
    if ((args.size() == 2 || args.size() == 3) && args[0] == L"run")
        return run(args[1], args.size() == 3 ? _wtoi(args[2].c_str()) : 0);
    if (args.size() == 2 && args[0] == L"twice") return twice(args[1]);
    if (args.size() == 2 && args[0] == L"check") return check(args[1]);
    say(L"ERROR", {L"usage: bgwin-user.exe run PROGRAM.exe [STEP] | twice PROGRAM.exe | check PROGRAM.exe | "
                   L"version FILE.dll | "
                   L"settings [NAME=VALUE]..."});
    return 2;
}
