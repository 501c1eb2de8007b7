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

    HWND handle() const { return handle_; }
    void show(int showCommand);
    // Keyboard navigation of the window (Tab, Space, Enter); false when `msg` is not for it.
    bool translateDialogKeys(MSG& msg);

    HWND btnStart = nullptr;
    HWND Panel1 = nullptr;

    // The run behind the button; its createRepair makes the repair object of one click.
    RunController run;

    // Runs one repair on a worker thread and writes its outcome into the panel; the window keeps
    // painting meanwhile but takes no input.
    void btnStartClick();
    bool running() const { return run.running(); }

private:
    class WarningDialog;
    class WindowView;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The controls, their font, layout and tooltips, in the window just made.
    void createControls(const RECT& workArea);
    void applyDpi(UINT dpi);
    bool isInputForThisWindow(const MSG& msg) const;
    void showWarning(const std::wstring& message);
    void updateCursor() const;
    // The latest progress in the panel, shortened at the end to the panel's width.
    void showProgress();
    // The tooltip of the button and the panel: the database a click will change.
    void showDatabase();

    HWND handle_ = nullptr;
    UINT dpi_ = 96;
    winui::UniqueFont font_;
    HWND focus_ = nullptr;
    HWND toolTip_ = nullptr;  // owned by the window, destroyed with it
    std::unique_ptr<WarningDialog> warningBox_;
    std::unique_ptr<WindowView> view_;
    platform::WarningBox* previousBox_ = nullptr;
    int boxesOpen_ = 0;
    // Set by the worker as its last act; wakes the wait of the window's thread.
    winui::UniqueHandle workerEnded_;
};

// The main window, alive from start-up until the program ends.
extern TfrmMain* frmMain;
