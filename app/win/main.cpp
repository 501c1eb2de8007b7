// Start-up on Windows: the window first, then the data module; at the end the data module goes first.
#include <memory>
#include <string>
#include <vector>

#include "Classes/Check.h"
#include "Classes/CommandLine.h"
#include "DataModule/Belegando.h"
#include "Forms/win/Boxes.h"
#include "Forms/win/Main.h"
#include "Forms/win/Report.h"
#include "Platform/Utf.h"
// After Main.h: it needs the types of windows.h.
#include <commctrl.h>
#include <shellapi.h>

namespace {

// The program's options, UTF-8, without its own name.
std::vector<std::string> options()
{
    std::vector<std::string> out;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return out;
    for (int i = 1; i < count; ++i) {
        const std::wstring arg = args[i];
        out.push_back(platform::toUtf8(winui::utf16(arg)));
    }
    LocalFree(args);
    return out;
}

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

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    // The version 6 controls the manifest asks for.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const CommandLine line = parseCommandLine(options());
    if (!line.error.empty()) {
        winui::showErrorBox(nullptr, winui::wide(platform::fromUtf8(line.error)));
        return static_cast<int>(ExitCode::CannotStart);
    }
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
