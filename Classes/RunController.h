#pragma once
// One run at a time for a window: the worker thread, the progress and the outcome as data, and
// every text the panel and the run's own boxes show. A window only turns these into its widgets,
// through RunView; the benchmark and the tests drive the same controller without a window.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BGRepair.h"
#include "Texts.h"

// The rules both windows apply to the texts they show; the texts themselves stand in Texts.h.
namespace text::window {
// Which database a click on "Start" will change, as the tooltips name it beforehand: the
// connection string the run builds from the settings, or that none is set. Never the login.
std::u16string databaseHint();
// "Schritt 15 von 59: RECHNUNG: Alte Texte werden umgeschlüsselt … 40 %".
std::u16string progressLine(const StepProgress& progress);
// Every line break (CR LF, CR, LF) as `lineBreak`, the one the window's text control shows.
std::u16string withLineBreaks(const std::u16string& text, const std::u16string& lineBreak);
// The message as the error box shows it: a full stop added when its last character sorts above ".".
std::u16string withFullStop(const std::u16string& message);
// The message of `error` for the error box, its lines separated by `lineBreak`.
std::u16string errorMessage(std::exception_ptr error, const std::u16string& lineBreak);
// The program's name as its boxes show it: the executable's file name up to its first dot, the
// first character as it is, the rest in lower case as `lower` (the platform's own rule) has it.
std::u16string applicationTitle(const std::u16string& fileName,
                                const std::function<std::u16string(const std::u16string&)>& lower);
// `text` as it fits in `width` as `widthOf` measures: unchanged when it fits, else cut at the end
// with an ellipsis, never in half a character nor after a blank, so that its beginning stays readable.
std::u16string fitted(const std::u16string& text, int width, const std::function<int(const std::u16string&)>& widthOf);
}  // namespace text::window

enum class RunResult {
    NotStarted,   // a run was going already
    Done,
    NothingToDo,  // the database needed no repair and was not changed
    Finished,     // the database needed only the end of a stopped run: its release and the note removed
    Problems,     // a step failed and showed its box
    Failed,       // an exception no step caught; shown in the error box
};

struct RunOutcome {
    RunResult result = RunResult::NotStarted;
    std::vector<std::string> notes;  // what the user is to know besides, after a run that succeeded
    std::exception_ptr error;        // with Failed
    // With Problems and Failed: the run got as far as the database, and a step failed there
    // (rather than the run refusing); TBGRepair says what that takes.
    bool reachedDatabase = false;
    bool stepFailed = false;
};

// What a window does for the controller, on the window's thread unless said otherwise.
class RunView {
public:
    virtual ~RunView() = default;
    virtual std::u16string panelText() const = 0;
    virtual void showPanel(const std::u16string& text) = 0;
    // The tooltips: the database a click would change, read anew from the settings.
    virtual void showDatabase() = 0;
    // From here to runEnds the window drops input, refuses to close and shows the wait cursor.
    virtual void runStarts() = 0;
    virtual void runEnds() = 0;
    // Paints, timers and the worker's boxes go on until `finished` holds; input is dropped, also
    // what arrived up to the end. Woken by workerEnded.
    virtual void waitForWorker(const std::function<bool()>& finished) = 0;
    // On the worker: a step began; the window shows progressLine of it on its own thread, while running.
    virtual void progressArrived(const StepProgress& progress) = 0;
    // On the worker, as its last act.
    virtual void workerEnded() = 0;
    // Modal boxes over the window; they return once dismissed. Lines are separated by LF.
    virtual void showNotes(const std::u16string& title, const std::u16string& text) = 0;
    virtual void showError(const std::u16string& message) = 0;
};

class RunController {
public:
    RunController();
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // Makes the repair object of one run; tests count or prepare their own here.
    std::function<std::unique_ptr<TBGRepair>()> createRepair;

    // Runs one repair on a worker thread while `view` waits, then shows its outcome: the panel's
    // text, the notes, or the error box. Does nothing while a run is going.
    RunOutcome start(RunView& view);
    bool running() const { return running_; }
    // The latest step of the run going as the panel shows it; empty before the first.
    std::u16string progressLine() const;

private:
    RunOutcome runOnWorker(TBGRepair& repair, RunView& view);

    std::atomic<bool> running_{false};
    mutable std::mutex progressMutex_;
    std::u16string progress_;
};

// A view without a window, for the benchmark and the tests: waits for the worker and keeps what a
// window would have shown.
class HeadlessView final : public RunView {
public:
    std::u16string panelText() const override;
    void showPanel(const std::u16string& text) override;
    void showDatabase() override {}
    void runStarts() override {}
    void runEnds() override {}
    void waitForWorker(const std::function<bool()>& finished) override;
    void progressArrived(const StepProgress& progress) override;
    void workerEnded() override;
    void showNotes(const std::u16string& title, const std::u16string& text) override;
    void showError(const std::u16string& message) override;

    // What was shown, in order; `progress` as it arrived on the worker.
    std::vector<std::u16string> panels, boxes;
    std::vector<StepProgress> progress;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
};
