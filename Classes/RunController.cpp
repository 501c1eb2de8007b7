#include "RunController.h"

#include <thread>

#include "../Platform/Utf.h"
#include "DatabasePlace.h"
#include "Protocol.h"

namespace text::window {

std::u16string databaseHint()
{
    const std::optional<DatabasePlace> place = databasePlace();
    if (!place) return kNoDatabase;
    return databaseIs(platform::fromUtf8(place->connection));
}

std::u16string progressLine(const StepProgress& progress)
{
    return stepOf(progress.number, progress.total, platform::fromUtf8(describe(progress)));
}

std::u16string withLineBreaks(const std::u16string& text, const std::u16string& lineBreak)
{
    std::u16string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += lineBreak;
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (text[i] == u'\n') {
            out += lineBreak;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::u16string withFullStop(const std::u16string& message)
{
    if (!message.empty() && message.back() > u'.') return message + u'.';
    return message;
}

std::u16string errorMessage(std::exception_ptr error, const std::u16string& lineBreak)
{
    std::u16string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = platform::fromUtf8(e.what());
    } catch (...) {
        message = kUnknownError;
    }
    return withFullStop(withLineBreaks(message, lineBreak));
}

std::u16string applicationTitle(const std::u16string& fileName,
                                const std::function<std::u16string(const std::u16string&)>& lower)
{
    const std::u16string name = fileName.substr(0, fileName.find(u'.'));
    if (name.size() <= 1) return name;
    return name.substr(0, 1) + lower(name.substr(1));
}

std::u16string fitted(const std::u16string& text, int width, const std::function<int(const std::u16string&)>& widthOf)
{
    if (widthOf(text) <= width) return text;
    const std::u16string ellipsis = u"\u2026";
    // The longest beginning that fits beside the ellipsis; widths grow with the length.
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (widthOf(text.substr(0, mid) + ellipsis) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::u16string shown = text.substr(0, lo);
    // Never half a character, nor a blank before the ellipsis.
    if (!shown.empty() && shown.back() >= 0xD800 && shown.back() <= 0xDBFF) shown.pop_back();
    while (!shown.empty() && shown.back() == u' ') shown.pop_back();
    return shown + ellipsis;
}

}  // namespace text::window

RunController::RunController() : createRepair([] { return std::make_unique<TBGRepair>(); }) {}

RunController::~RunController() = default;

std::u16string RunController::progressLine() const
{
    std::lock_guard lock(progressMutex_);
    return progress_;
}

RunOutcome RunController::start(RunView& view)
{
    if (running_) return {};  // one run at a time, also for clicks that do not come from the user
    const std::u16string before = view.panelText();
    // The settings may have changed since the window showed them; the run reads them anew.
    view.showDatabase();
    // Every run writes its protocol; one that cannot be written costs the run nothing.
    const std::unique_ptr<Protocol> protocol = Protocol::open();
    const ProtocolScope current(protocol.get());
    RunOutcome outcome;
    bool leftClosed = false;
    const char16_t* panel = nullptr;
    try {
        {
            const std::unique_ptr<TBGRepair> repair = createRepair();
            outcome = runOnWorker(*repair, view);
            leftClosed = repair->leftClosed();
        }
        view.showDatabase();
        if (outcome.error) {
            // The progress shown during the run goes; the panel keeps what it said before.
            view.showPanel(before);
            std::rethrow_exception(outcome.error);
        }
        panel = outcome.result == RunResult::Problems      ? text::window::kProblems
                : outcome.result == RunResult::NothingToDo ? text::window::kNothingToDo
                : outcome.result == RunResult::Finished    ? text::window::kFinishedStopped
                                                           : text::window::kDone;
        view.showPanel(panel);
        // Old values that read wrong before and after: relabelled as they are, and listed.
        const long long odd = protocol->findings(Finding::LooksLikeUtf8) + protocol->findings(Finding::DoubleEncoded);
        if (outcome.result == RunResult::Done && odd > 0)
            outcome.notes.push_back(text::protocol::utf8Relabelled(odd, protocol->valuesPath()));
        // What the user is to know besides the outcome, once the panel shows it.
        if (outcome.result != RunResult::Problems && !outcome.notes.empty()) {
            std::string text;
            for (const std::string& n : outcome.notes) text += (text.empty() ? "" : "\n\n") + n;
            text += "\n\n" + protocol->boxLine();
            protocol->box(text);
            view.showNotes(text::window::kNotesTitle, platform::fromUtf8(text));
        }
    } catch (...) {
        outcome.result = RunResult::Failed;
        outcome.error = std::current_exception();
        const std::u16string message = text::window::errorMessage(outcome.error, u"\n") + u"\n\n" +
                                       platform::fromUtf8(protocol->boxLine());
        protocol->box(platform::toUtf8(message));
        view.showError(message);
    }
    const std::string result = panel ? platform::toUtf8(std::u16string(panel)) : text::protocol::kFailed;
    protocol->end({"Ergebnis: " + result, text::protocol::stateLeft(outcome.result == RunResult::Failed, leftClosed,
                                                                    outcome.reachedDatabase)});
    return outcome;
}

RunOutcome RunController::runOnWorker(TBGRepair& repair, RunView& view)
{
    {
        std::lock_guard lock(progressMutex_);
        progress_.clear();
    }
    // Progress arrives on the worker; the window changes its panel on its own thread.
    repair.onProgress = [this, &view, inner = std::move(repair.onProgress)](const StepProgress& p) {
        if (Protocol* protocol = currentProtocol()) protocol->step(p);
        {
            std::lock_guard lock(progressMutex_);
            progress_ = text::window::progressLine(p);
        }
        view.progressArrived(p);
        if (inner) inner(p);
    };

    struct Running {
        RunController& c;
        RunView& v;
        Running(RunController& controller, RunView& view) : c(controller), v(view)
        {
            c.running_ = true;
            v.runStarts();
        }
        ~Running()
        {
            c.running_ = false;
            v.runEnds();
        }
    } running(*this, view);
    view.showPanel(text::window::kChecking);

    RunOutcome outcome;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            const bool ok = repair.StartRepair();
            outcome.result = !ok                         ? RunResult::Problems
                             : repair.nothingToDo()        ? RunResult::NothingToDo
                             : repair.finishedStoppedRun() ? RunResult::Finished
                                                           : RunResult::Done;
            outcome.notes = repair.notes();
        } catch (...) {
            outcome.result = RunResult::Failed;
            outcome.error = std::current_exception();
        }
        outcome.reachedDatabase = repair.reachedDatabase();
        outcome.stepFailed = repair.stepFailed();
        done = true;
        view.workerEnded();
    });
    // Joined on every path: a window that fails while it waits still ends with the run, never in
    // std::terminate. The run's own safety is the database's.
    struct Joined {
        std::thread& t;
        ~Joined()
        {
            if (t.joinable()) t.join();
        }
    } joined{worker};
    view.waitForWorker([&done] { return done.load(); });
    worker.join();
    return outcome;
}

std::u16string HeadlessView::panelText() const
{
    std::lock_guard lock(mutex_);
    return panels.empty() ? std::u16string(text::window::kReady) : panels.back();
}

void HeadlessView::showPanel(const std::u16string& text)
{
    std::lock_guard lock(mutex_);
    panels.push_back(text);
}

void HeadlessView::waitForWorker(const std::function<bool()>& finished)
{
    std::unique_lock lock(mutex_);
    ended_.wait(lock, finished);
}

void HeadlessView::progressArrived(const StepProgress& p)
{
    std::lock_guard lock(mutex_);
    progress.push_back(p);
}

void HeadlessView::workerEnded()
{
    // Under the lock, so that the waiting thread cannot miss the end between its check and its wait.
    std::lock_guard lock(mutex_);
    ended_.notify_all();
}

void HeadlessView::showNotes(const std::u16string& title, const std::u16string& text)
{
    std::lock_guard lock(mutex_);
    boxes.push_back(title + u": " + text);
}

void HeadlessView::showError(const std::u16string& message)
{
    std::lock_guard lock(mutex_);
    boxes.push_back(message);
}
