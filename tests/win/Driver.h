#pragma once
// Drives the real program from another process under Wine: starts it in a folder of its own,
// finds its window by caption, reads windows and boxes through the Win32 API, and looks inside
// through the probe (Probe.h) where no other process can see.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Probe.h"

namespace bgdrive {

inline constexpr wchar_t kCaption[] = L"Zeichensatz-Reparatur Belegando";
inline constexpr wchar_t kProgramName[] = L"zeichensatz-reparatur.exe";
// Generous: Wine starts a process in a second or two on an idle machine, much slower on a busy one.
inline constexpr std::chrono::seconds kTimeout{90};

// Polls `done` until it holds or `timeout` has passed; true when it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kTimeout);

std::wstring folderOfThisProgram();  // with a trailing backslash
std::wstring builtProgram();         // build-win\zeichensatz-reparatur.exe
std::wstring builtProgram32();       // build-win32\zeichensatz-reparatur-32bit.exe, beside build-win
std::wstring standInClient();        // the stand-in fbclient.dll

std::string utf8(const std::wstring& text);

// Text, class, rectangles and styles of a window of another process.
std::wstring textOf(HWND window);
std::wstring classOf(HWND window);
RECT rectInParent(HWND child);  // in the parent's client coordinates
SIZE clientSize(HWND window);
RECT workAreaOf(HWND window);
std::vector<HWND> children(HWND parent);
// The message box titled `title` that process `pid` shows, once it is visible; nullptr after the timeout.
HWND findBox(DWORD pid, const std::wstring& title, std::chrono::milliseconds timeout = kTimeout);
// Visible top-level windows of process `pid`.
std::vector<HWND> topLevelWindows(DWORD pid);

// What a message box shows, read while it is open.
struct Box {
    HWND handle = nullptr;
    std::wstring title, text;
    std::vector<std::wstring> buttons;  // visible buttons, as labelled without "&"
    bool okIsDefault = false;
    HWND okButton = nullptr;
    HWND owner = nullptr;
    RECT rect{};
    bool textScrolls = false;  // the text stands in a field with a scroll bar
    RECT textRect{};           // that field, in the box's client coordinates
};
Box readBox(HWND box);
enum class Dismiss { Ok, Escape, CloseBox };
void dismiss(const Box& box, Dismiss how);

// A folder of its own under the temporary folder, removed with everything in it at the end.
class Folder {
public:
    explicit Folder(const std::wstring& name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::wstring& path() const { return path_; }  // with a trailing backslash

private:
    std::wstring path_;
};

// The program (`source`, else builtProgram()), copied into `folder` as `exeName`, started there, its
// window found by caption.
class Program {
public:
    Program(const Folder& folder, const std::wstring& exeName = kProgramName, const std::wstring& source = {});
    ~Program();  // closes it; ends it when it does not close
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND window() const { return window_; }
    HWND button() const { return button_; }
    HWND panel() const { return panel_; }
    DWORD pid() const { return pid_; }
    DWORD thread() const { return thread_; }
    std::wstring panelText() const { return textOf(panel_); }
    // Closes the window; true when the process then ended with exit code 0.
    bool close();
    bool running() const;

    // The probe's answer to `query` about `subject`; nullopt when the program did not answer.
    std::optional<bgprobe::Shared> probe(bgprobe::Query query, HWND subject, UINT newDpi = 0,
                                         RECT suggested = {}) const;

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr, button_ = nullptr, panel_ = nullptr;
    DWORD pid_ = 0, thread_ = 0;
};

// Sets an environment variable for the programs this test starts, and clears it again.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const wchar_t* name_;
};

}  // namespace bgdrive
