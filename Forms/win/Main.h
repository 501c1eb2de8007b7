#pragma once
// The program's only window on Windows: the Start button runs one repair, the panel shows how it
// went. Thin by design: everything it does beyond showing comes from the core.
#include <memory>
#include <string>

#include "Classes/RunController.h"
#include "Handles.h"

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

    // The run behind the button; its CreateRepair makes the repair object of one click.
    RunController Run;

    // Runs one repair on a worker thread and writes its outcome into the panel; the window keeps
    // painting meanwhile but takes no input.
    void btnStartClick();
    bool Running() const { return Run.running(); }

private:
    class TWarningBox;
    class TRunView;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The controls, their font, layout and tooltips, in the window just made.
    void CreateControls(const RECT& workArea);
    void ApplyDpi(UINT dpi);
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
    std::unique_ptr<TRunView> FRunView;
    platform::WarningBox* FPreviousBox = nullptr;
    int FBoxesOpen = 0;
    // Set by the worker as its last act; wakes the wait of the window's thread.
    winui::UniqueHandle FWorkerEnded;
};

// The main window, alive from start-up until the program ends.
extern TfrmMain* frmMain;
