// Start-up on Windows: the window first, then the data module; at the end the data module goes first.
#include <memory>

#include "DataModule/Belegando.h"
#include "Forms/win/Boxes.h"
#include "Forms/win/Main.h"
// After Main.h: it needs the types of windows.h.
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    // The version 6 controls the manifest asks for.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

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
