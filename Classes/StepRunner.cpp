/*
 * Walks a run's list of steps, numbers them for the progress callback, runs their work and turns
 * what they throw into warning boxes. The steps with statements and the actions go through
 * tryUnlisted(), where enter() first moves next_ on in steps_ and then the work runs; tryInParts()
 * has its own handler, since its failure can belong to one of three steps. Failures end in
 * warnException(), which either shows the box through warn() or, after holdBoxes(), collects it in
 * held_ until showHeld() joins everything into one text. A list has to be set with follow() before
 * its steps can count as planned.
 */
#include "StepRunner.h"

#include <algorithm>

#include "../DataModule/Belegando.h"
#include "../Platform/Utf.h"
#include "../Platform/WarningBox.h"
#include "Protocol.h"
#include "Texts.h"

namespace {

// The cast yields null for an exception that is no FbError, so such a failure never gets the hint
// about locks.
bool isLockConflict(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::FbError*>(&e);
    return fb && (fb->has(isc_lock_conflict) || fb->has(isc_update_conflict) || fb->has(isc_deadlock) ||
                  fb->has(isc_concurrent_transaction) || fb->has(isc_lock_timeout));
}

}  // namespace

void warn(const std::string& message)
{
    // Every box of a run names its protocol, which keeps the box whole.
    Protocol* protocol = currentProtocol();
    // The protocol receives the same text as the window, and before the window opens, since show()
    // waits for the user.
    const std::string shown = protocol ? message + "\n\n" + protocol->boxLine() : message;
    if (protocol) protocol->box(shown);
    platform::warningBox().show(platform::fromUtf8(shown));
}

StepRunner::StepRunner(TdmBG& data, Progress progress)
    : database_(data.fdConBG), server_(data.fdServiceBG), statements_(data.FDQuery1), progress_(std::move(progress))
{
}

// The first advice that is not empty wins: `given`, then adviceFor, then the step's record, then
// the lock hint. An adviceFor that returns an empty string therefore leaves the choice to the
// record.
void StepRunner::warnException(Step step, const std::string& columns, const std::exception& e, const std::string& given)
{
    failed_ = true;
    const std::string message = text::exceptionIn(step, columns, e.what());
    std::string advice = !given.empty() ? given : adviceFor ? adviceFor(step, e) : std::string();
    const char* own = stepRecord(step).advice;
    if (advice.empty()) advice = *own ? own : isLockConflict(e) ? text::kCloseEverywhere : "";
    if (holding_) {
        held_.push_back({message, advice, given.empty() && advice == text::kStillLocked});
        return;
    }
    warn(advice.empty() ? message : message + "\n\n" + advice);
}

// With failures A and B held and outcome O, the box reads A, B, O, advice of A; where the database
// stays closed it reads O, A, B, advice of A. Holding ends here, so a later failure shows its box
// at once.
bool StepRunner::showHeld(const std::string& outcome, bool closed)
{
    holding_ = false;
    if (closed) failed_ = true;
    if (held_.empty()) {
        if (outcome.empty()) return false;
        warn(outcome);
        return true;
    }
    std::string text = closed ? outcome + "\n\n" + held_[0].message : held_[0].message;
    for (std::size_t i = 1; i < held_.size(); ++i) text += "\n\n" + held_[i].message;
    if (!outcome.empty() && !closed) text += "\n\n" + outcome;
    // Where the way back left something to say, the database is not as it was, whatever the
    // failed step would have left on its own.
    const std::string advice = outcome.empty() ? held_[0].advice : text::withoutUnchanged(held_[0].advice);
    if (!advice.empty() && !(held_[0].aboutTheState && !outcome.empty())) text += "\n\n" + advice;
    held_.clear();
    warn(text);
    return true;
}

std::string describe(const StepProgress& progress)
{
    return text::progress(progress.step, progress.subject, progress.percent);
}

// Only the entries walked are added, not the old list's length: after 3 of 8 steps, a new list of
// 4 goes on with number 4 of 7.
void StepRunner::follow(std::vector<PlannedStep> steps)
{
    walked_ += static_cast<int>(next_);
    steps_ = std::move(steps);
    next_ = 0;
}

void StepRunner::replan(std::vector<PlannedStep> steps)
{
    steps_ = std::move(steps);
    // A shorter list must not leave next_ beyond its end, because enter() builds an iterator from
    // it.
    next_ = std::min(next_, steps_.size());
}

// The search starts at next_, so an entry is never taken twice: with next_ 2 and the match at
// index 4, next_ becomes 5 and, with walked_ 0, so does the number. The entry counts as walked
// before its work runs, even if that fails.
int StepRunner::enter(Step step, const std::string& table, const std::string& subject, int percent)
{
    const auto from = steps_.begin() + static_cast<std::ptrdiff_t>(next_);
    auto at = std::find(from, steps_.end(), PlannedStep{step, table});
    const bool planned = at != steps_.end();
    // The insertion may move the vector's storage, so `at` is taken from its result and `from`
    // must not be used afterwards.
    if (!planned) at = steps_.insert(from, PlannedStep{step, table});
    next_ = static_cast<std::size_t>(at - steps_.begin()) + 1;
    const int number = walked_ + static_cast<int>(next_);
    announce(number, step, subject, percent, planned);
    return number;
}

void StepRunner::announce(int number, Step step, const std::string& subject, int percent, bool planned) const
{
    if (progress_) progress_(StepProgress{number, total(), step, subject, percent, planned});
}

bool StepRunner::trySchemaTransaction(Step step, const std::string& table, const std::vector<std::string>& statements,
                                      const std::string& columns)
{
    return tryTogether(step, table, statements, columns, fbdata::Sent::Schema);
}

bool StepRunner::tryDataTransaction(Step step, const std::string& table, const std::vector<std::string>& statements,
                                    const std::string& columns)
{
    return tryTogether(step, table, statements, columns, fbdata::Sent::Data);
}

bool StepRunner::tryTogether(Step step, const std::string& table, const std::vector<std::string>& statements,
                             const std::string& columns, fbdata::Sent sent)
{
    // Returning before enter() leaves the step's entry, if there is one, to be passed over by the
    // next step found behind it.
    if (statements.empty()) return true;
    return tryUnlisted(step, columns, [&] {
        enter(step, table, table);
        statements_.execTogether(statements, sent);
    });
}

bool StepRunner::tryAction(Step step, const std::string& subject, const std::function<void()>& work,
                           const std::string& columns)
{
    return tryUnlisted(step, columns, [&] {
        // The entry is looked up with an empty table, so the list must hold an action without one;
        // `subject` serves the display alone.
        enter(step, {}, subject);
        work();
    });
}

bool StepRunner::tryInParts(Step step, const std::string& table, const std::vector<std::string>& parts,
                            const std::string& columns, Step checkStep,
                            const std::function<void(long long changed)>& check)
{
    // One transaction for all parts: a commit after each would cost more than the parts take,
    // and a stopped copy keeps nothing, as in one statement.
    std::size_t done = 0;
    // The two flags tell the handler how far the transaction got: neither set means a part failed,
    // `checking` alone the check, both the commit.
    bool checking = false, checked = false;
    try {
        // The parts are one step; the first announces it, each later one how far it got.
        const int number = enter(step, table, table, parts.size() > 1 ? 0 : -1);
        statements_.execTogether(
            parts, fbdata::Sent::Data,
            [&](const std::string&) {
                // `done` counts the parts begun earlier, so four parts show 0, 25, 50 and 75
                // percent, the 0 coming from enter(). The step's number is reused, so no further
                // entry is taken.
                if (done > 0) announce(number, step, table, static_cast<int>(100 * done / parts.size()));
                ++done;
            },
            [&](long long changed) {
                checking = true;
                if (check) check(changed);
                checked = true;
            });
        return true;
    } catch (const std::exception& e) {
        const Step commit = stepRecord(step).effects.commitsAs.value_or(step);
        warnException(checked ? commit : checking ? checkStep : step, columns, e);
        return false;
    }
}

bool StepRunner::tryDisconnect()
{
    return tryUnlisted(Step::Disconnect, {}, [this] { database_.Close(); });
}

std::unique_ptr<fbdata::FbSnapshot> StepRunner::holdOldVersions()
{
    try {
        return std::make_unique<fbdata::FbSnapshot>(database_);
    } catch (const std::exception&) {
        // Neither a box nor failed_ results, so the caller has to cope with a null pointer.
        return nullptr;
    }
}

std::vector<fbdata::Row> StepRunner::rowsInStep(const std::string& sql) const
{
    fbdata::FbQuery read(&database_);
    return read.rows(sql);
}

bool StepRunner::tryReading(Step step, const std::string& columns, const Reads& reads)
{
    return tryUnlisted(step, columns, [&] {
        // The snapshot is local to the work: when a read throws, it is gone before the handler
        // opens a box that waits for the user.
        fbdata::FbSnapshot db(database_);
        reads(db);
    });
}

// What `work` throws before its statements, such as from the progress callback in enter(), is
// reported as the step's failure too. Exceptions not derived from std::exception pass through to
// the caller.
bool StepRunner::tryUnlisted(Step step, const std::string& columns, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        warnException(step, columns, e);
        return false;
    }
}
