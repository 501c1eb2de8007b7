// Start-up on Windows: the window first, then the data module; at the end the data module goes first.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/Check.h"
#include "Classes/CommandLine.h"
#include "Classes/Texts.h"
#include "Classes/Unattended.h"
#include "DataModule/Belegando.h"
#include "DataModule/FbClient.h"
#include "Forms/win/Boxes.h"
#include "Forms/win/Main.h"
#include "Forms/win/Report.h"
#include "Platform/Files.h"
#include "Platform/Utf.h"
// After Main.h: it needs the types of windows.h.
#include <commctrl.h>

namespace {

// The check that changes nothing: its report in a window the user can read, scroll and copy.
int checkOnly()
{
    auto dm = std::make_unique<TdmBG>();
    dmBG = dm.get();
    const CheckResult result = checkDatabase(*dm);
    dmBG = nullptr;
    if (!winui::showReport(winui::wide(platform::fromUtf8(result.report))))
        winui::showErrorBox(nullptr, winui::wide(platform::fromUtf8(result.report)));
    return static_cast<int>(result.code);
}

}  // namespace

namespace {

// Where a program without a console window of its own writes: the file or pipe it was given, as
// UTF-8, or the console it was started from, in UTF-16; without either, nowhere.
class Output {
public:
    Output()
    {
        const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
        const DWORD type = given && given != INVALID_HANDLE_VALUE ? GetFileType(given) : FILE_TYPE_UNKNOWN;
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
            handle_ = given;
        } else if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            handle_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
            DWORD mode = 0;
            console_ = handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode);
            if (!console_) handle_ = nullptr;
        }
    }
    bool any() const { return handle_ != nullptr; }
    void write(const std::u16string& text)
    {
        if (!handle_) return;
        // Lines end in CR LF, as a file for Windows and its console have them.
        const std::u16string lines = text::window::withLineBreaks(text, u"\r\n");
        std::lock_guard lock(mutex_);
        DWORD written = 0;
        if (console_) {
            WriteConsoleW(handle_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        } else {
            const std::string bytes = platform::toUtf8(lines);
            WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }

private:
    HANDLE handle_ = nullptr;
    bool console_ = false;
    std::mutex mutex_;
};

Output* gOutput = nullptr;

// Ctrl+C, Ctrl+Break and a closed console wait for the run: it finishes or takes its changes back.
// (A closed console ends the program after a few seconds all the same; the database's own safety
// then takes over, as after a crash.)
BOOL WINAPI deferStop(DWORD)
{
    if (gOutput) gOutput->write(std::u16string(text::commandLine::kStopDeferred) + u"\n");
    return TRUE;
}

std::vector<std::string> arguments()
{
    // The runtime splits the command line as every program's main gets it.
    std::vector<std::string> args;
    for (int i = 1; __wargv && i < __argc; ++i)
        args.push_back(platform::toUtf8(std::u16string(reinterpret_cast<const char16_t*>(__wargv[i]))));
    return args;
}

std::u16string programFile()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string file(reinterpret_cast<const char16_t*>(path), n);
    return file.substr(file.find_last_of(u"\\/") + 1);
}

// The help and a mistaken option: on the console, or in a box where there is none.
int tell(Output& out, const std::string& text, int code, bool error)
{
    if (out.any()) {
        out.write(platform::fromUtf8(text));
    } else {
        const std::u16string body = text::window::withLineBreaks(platform::fromUtf8(text), u"\r\n");
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(body.c_str()),
                    reinterpret_cast<const wchar_t*>(text::window::kCaption),
                    MB_OK | (error ? MB_ICONWARNING : MB_ICONINFORMATION));
    }
    return code;
}

// The repair without a window: the console it was started from, or none; no box waits for a click.
int repairWithoutWindow(Output& out)
{
    gOutput = &out;
    // The client library sets a console handler of its own when it loads. Windows asks the handler
    // set last first: ours, set after the library is loaded, keeps Ctrl+C from the run's attachment.
    try {
        fbdata::fbClient();
    } catch (const std::exception&) {
        // The run says so itself, in its own words.
    }
    SetConsoleCtrlHandler(deferStop, TRUE);
    return static_cast<int>(::repairWithoutWindow([&out](const std::u16string& lines) { out.write(lines); }));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    const CommandLine line = parseCommandLine(arguments());
    if (line.mode == Mode::Help || line.mode == Mode::Repair || !line.error.empty()) {
        static Output out;
        if (!line.error.empty()) return tell(out, line.error + "\n", static_cast<int>(ExitCode::CannotStart), true);
        if (line.mode == Mode::Help)
            return tell(out, text::commandLine::help(platform::toUtf8(programFile()), platform::protocolFolder()), 0, false);
        if (line.mode == Mode::Repair) return repairWithoutWindow(out);
    }

    // The version 6 controls the manifest asks for.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    if (line.mode == Mode::Check) return checkOnly();

    std::unique_ptr<TfrmMain> frm;
    try {
        frm = std::make_unique<TfrmMain>();
    } catch (const std::exception&) {
        winui::showException(nullptr, std::current_exception());
        return 1;
    }
    auto dm = std::make_unique<TdmBG>();
    dmBG = dm.get();

    frm->show(showCommand);
    MSG msg{};
    int result = 0;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            result = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0) {
            result = 1;
            break;
        }
        if (frm->translateDialogKeys(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // A connection a failed run left open is closed before the module goes.
    try {
        dmBG->fdConBG.Close();
    } catch (...) {
    }
    dmBG = nullptr;
    dm.reset();
    frm.reset();
    return result;
}
