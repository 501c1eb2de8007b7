#pragma once
// The program's only window on Windows: the Start button runs one repair, the panel shows how it
// went. Thin by design: everything it does beyond showing comes from the core.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Handles.h"

class TBGRepair;
namespace platform { class WarningBox; }

class TfrmMain {
public:
    // Creates the window, hidden, laid out for the DPI of the primary monitor and centred on it.
    TfrmMain();
    ~TfrmMain();
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    HWND Handle() const { return FHandle; }
    void Show(int showCommand);
    // Keyboard navigation of the window (Tab, Space, Enter); false when `msg` is not for it.
    bool TranslateDialogKeys(MSG& msg);

    HWND btnStart = nullptr;
    HWND Panel1 = nullptr;

    // Makes the repair object of one click.
    std::function<std::unique_ptr<TBGRepair>()> CreateRepair;

    // Runs one repair on a worker thread and writes its outcome into the panel; the window keeps
    // painting meanwhile but takes no input.
    void btnStartClick();
    bool Running() const { return FRunning; }

private:
    struct Outcome {
        bool ok = false;
        bool nothingToDo = false;
        std::vector<std::string> notes;
        std::exception_ptr error;
    };
    class TWarningBox;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void ApplyDpi(UINT dpi);
    Outcome runOnWorker(TBGRepair& repair);
    bool IsInputForThisWindow(const MSG& msg) const;
    void ShowWarning(const std::wstring& message);
    void UpdateCursor() const;
    // The latest progress in the panel, shortened at the end to the panel's width.
    void ShowProgress();
    // The tooltip of the button and the panel: the database a click will change.
    void ShowDatabase();

    HWND FHandle = nullptr;
    UINT FDpi = 96;
    winui::UniqueFont FFont;
    HWND FFocus = nullptr;
    HWND FToolTip = nullptr;  // owned by the window, destroyed with it
    std::unique_ptr<TWarningBox> FWarningBox;
    platform::WarningBox* FPreviousBox = nullptr;
    bool FRunning = false;
    int FBoxesOpen = 0;
    // The latest progress text, written by the worker and shown by the window's thread.
    std::mutex FProgressMutex;
    std::wstring FProgress;
};

// The main window, alive from start-up until the program ends.
extern TfrmMain* frmMain;
