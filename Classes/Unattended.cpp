#include "Unattended.h"

#include <memory>

#include "../DataModule/Belegando.h"
#include "../DataModule/FbClient.h"
#include "../Platform/WarningBox.h"
#include "Texts.h"

ExitCode exitCode(const RunOutcome& outcome)
{
    switch (outcome.result) {
    case RunResult::Done:
    case RunResult::Finished:
        return ExitCode::Repaired;
    case RunResult::NothingToDo:
        return ExitCode::NothingToDo;
    case RunResult::Problems:
    case RunResult::Failed:
        // Before the database there is nothing to refuse nor to fail in: the settings, the client
        // library or the server kept the run from beginning.
        if (!outcome.reachedDatabase) return ExitCode::CannotStart;
        return outcome.result == RunResult::Failed || outcome.stepFailed ? ExitCode::Failed : ExitCode::Refused;
    case RunResult::NotStarted:
        break;
    }
    return ExitCode::CannotStart;
}

void PrintingView::showPanel(const std::u16string& text)
{
    std::lock_guard lock(mutex_);
    // The panel's text from before the run comes back after an error; without a window there is none.
    if (text.empty() || text == panel_) return;
    panel_ = text;
    write_(text + u"\n");
}

void PrintingView::waitForWorker(const std::function<bool()>& finished)
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, finished);
}

void PrintingView::progressArrived(const StepProgress& progress)
{
    std::lock_guard lock(mutex_);
    const int tenth = progress.percent < 0 ? -1 : progress.percent / 10;
    // A copy in many parts reports each of them; a line for each would drown the steps.
    if (progress.number == printedStep_ && tenth <= printedTenth_) return;
    printedStep_ = progress.number;
    printedTenth_ = tenth;
    write_(text::window::progressLine(progress) + u"\n");
}

void PrintingView::workerEnded()
{
    // Under the lock, so that the waiting thread cannot miss the end between its check and its wait.
    std::lock_guard lock(mutex_);
    ended_.notify_all();
}

void PrintingView::showNotes(const std::u16string& title, const std::u16string& text)
{
    printBox(title, text);
}

void PrintingView::showError(const std::u16string& message)
{
    printBox(text::commandLine::kErrorTitle, message);
}

void PrintingView::showWarning(const std::u16string& message)
{
    printBox(text::window::kWarningTitle, message);
}

void PrintingView::printBox(const std::u16string& title, const std::u16string& text)
{
    // A blank line before and after, so that a box stands apart from the steps.
    std::u16string lines = u"\n";
    lines += title;
    lines += u":\n";
    lines += text;
    lines += u"\n\n";
    std::lock_guard lock(mutex_);
    write_(lines);
}

namespace {

// The run's warning boxes, printed where the view prints.
class PrintedWarnings final : public platform::WarningBox {
public:
    explicit PrintedWarnings(PrintingView& view) : view_(view), previous_(platform::setWarningBox(this)) {}
    ~PrintedWarnings() override { platform::setWarningBox(previous_); }
    PrintedWarnings(const PrintedWarnings&) = delete;
    PrintedWarnings& operator=(const PrintedWarnings&) = delete;
    void show(const std::u16string& message) override { view_.showWarning(message); }

private:
    PrintingView& view_;
    platform::WarningBox* previous_;
};

}  // namespace

ExitCode repairWithoutWindow(const WriteLines& write)
{
    ExitCode code;
    {
        const auto dm = std::make_unique<TdmBG>();
        dmBG = dm.get();
        PrintingView view(write);
        PrintedWarnings warnings(view);
        RunController controller;
        code = exitCode(controller.start(view));
        // A connection a failed run left open is closed before the module goes.
        try {
            dmBG->fdConBG.Close();
        } catch (...) {
        }
        dmBG = nullptr;
    }
    // The program ends right after: the client library's threads end first, not racing its exit.
    fbdata::shutdownClient();
    write(text::commandLine::exitLine(static_cast<int>(code)) + u"\n");
    return code;
}
