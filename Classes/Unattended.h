#pragma once
// The repair without a window: the same run as "Start", driven through the run controller by a
// view that prints what a window would show (the progress, every box's text, the outcome) and
// waits for no click; the exit code says how it ended.
#include <functional>
#include <string>

#include "CommandLine.h"
#include "RunController.h"

// Where the printed lines go; each call is one or more whole lines, separated by LF.
using WriteLines = std::function<void(const std::u16string& lines)>;

// The exit code of a run, from what it ended in and how far it got.
ExitCode exitCode(const RunOutcome& outcome);

// A view without a window that prints: each step once as it begins, and within a step of many
// parts a line for every tenth it gets through; the panel's texts; every box as title and text.
class PrintingView final : public RunView {
public:
    explicit PrintingView(WriteLines write) : write_(std::move(write)) {}
    std::u16string panelText() const override { return panel_; }
    void showPanel(const std::u16string& text) override;
    void showDatabase() override {}
    void runStarts() override {}
    void runEnds() override {}
    void waitForWorker(const std::function<bool()>& finished) override;
    void progressArrived(const StepProgress& progress) override;
    void workerEnded() override;
    void showNotes(const std::u16string& title, const std::u16string& text) override;
    void showError(const std::u16string& message) override;
    // A warning box of the run, printed in its place.
    void showWarning(const std::u16string& message);

private:
    void printBox(const std::u16string& title, const std::u16string& text);

    WriteLines write_;
    std::u16string panel_;
    // The step last printed and the tenth of its parts it had reached (-1: the step's own line).
    int printedStep_ = 0;
    int printedTenth_ = -1;
    std::mutex mutex_;
    std::condition_variable ended_;
};

// Runs one repair as "Start" does, printing through `write` from start to end, with the warning
// boxes printed too, and returns how it ended. Makes the data module for the run; none may exist.
ExitCode repairWithoutWindow(const WriteLines& write);
