/*
 * Walks a planned list of steps, announcing each one before its work and turning an exception into
 * one box and a false result. The entry points look a step up from the current position onwards,
 * so callers must run steps in the plan's order, and a step that is not ahead fails before its
 * work starts. Labels, progress texts and advice come from one table, searched by step. While
 * messages are held, failures collect in a list until they are shown together with the outcome.
 */
#include "Executor.h"

#include <algorithm>
#include <stdexcept>

#include "../DataModule/Belegando.h"
#include "../Platform/Utf.h"
#include "../Platform/WarningBox.h"

namespace {

struct StepText {
    Step step;
    const char* label;     // names the step in its box
    const char* progress;  // shown before each of its statements; "%s" stands for the table
    const char* advice = "";  // what to do, after the message of a failure
};

constexpr char kStillLocked[] =
    "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt, bis die Korrektur erneut gelaufen ist. Bitte starten "
    "Sie sie erneut, sobald der Firebird-Server wieder erreichbar ist.";
constexpr char kBackupAdvice[] =
    "Ohne Sicherung ändert die Korrektur nichts an der Datenbank. Bitte prüfen Sie, ob im Ordner der Datenbank genug "
    "Platz frei ist und der Firebird-Server dort schreiben darf, und starten Sie die Korrektur erneut. Die Datenbank "
    "wurde nicht verändert.";

// Rows are found by step, so their order here has no effect on the run. Connect and Reconnect
// share a label, but only a failed Reconnect comes with the advice that the database stays locked.
constexpr StepText kSteps[] = {
    {Step::Connect, "Connect", ""},
    {Step::RecoverStoppedRun, "RecoverStoppedRun", "Eine unterbrochene Korrektur wird aufgeräumt …"},
    {Step::CheckDatabase, "CheckDatabase", ""},
    {Step::SetMarker, "SetMarker", "Die Korrektur wird in der Datenbank vermerkt …"},
    {Step::ShutDown, "ShutdownDatabase", "Die Datenbank wird für andere Arbeitsplätze gesperrt …", kCloseEverywhere},
    {Step::Backup, "BackupDatabase", "Die Datenbank wird gesichert: %s …", kBackupAdvice},
    {Step::Reconnect, "Connect", "", kStillLocked},
    {Step::AddTempDomains, "AddTempDomains", "Die Umschlüsselung wird vorbereitet …"},
    {Step::SwitchForByteCheck, "ChangeColumnsToTempDomains", "Die Texte werden zur Prüfung bereitgestellt …"},
    {Step::CheckBytes, "CheckBytes", "Die Texte werden geprüft …"},
    {Step::RestoreDomains, "RestoreColumnDomains", "Die Prüfung wird abgeschlossen …"},
    {Step::DropByteCheckDomains, "DeleteTempDomains", "Die Vorbereitung wird zurückgenommen …"},
    {Step::TriggersOff, "DeactivateTriggers", "Die Trigger von Belegando werden für die Korrektur angehalten …"},
    {Step::PrepareColumns, "ChageCharSet", "%s: Neue Spalten werden angelegt …"},
    {Step::CopyNewRows, "CopyNewRows", "%s: Richtig gespeicherte Texte werden übernommen …"},
    {Step::SwitchToTempDomains, "ChangeColumnsToTempDomains", "%s: Alte Texte werden zum Umschlüsseln bereitgestellt …"},
    {Step::CopyRelabelled, "TransferWithReplace", "%s: Alte Texte werden umgeschlüsselt …"},
    {Step::VerifyCopy, "VerifyCopy", ""},
    {Step::CommitRelabelled, "CommitTransferWithReplace", ""},
    {Step::CarryAttributes, "CopyColumnAttributes", "%s: Eigenschaften der Spalten werden übernommen …"},
    {Step::DropOriginals, "DeleteTempColumns", "%s: Alte Spalten werden entfernt …"},
    {Step::RenameCopies, "ReCreateOriginalColumns", "%s: Neue Spalten erhalten die alten Namen …"},
    {Step::DropTempDomains, "DeleteTempDomains", "Aufräumen …"},
    {Step::Undo, "UndoChanges", "%s: Die Änderungen der Korrektur werden zurückgenommen …"},
    {Step::TriggersOn, "ActivateTriggers", "Die Trigger von Belegando werden wieder eingeschaltet …", kStillLocked},
    {Step::BringOnline, "OnlineDatabase", "Die Datenbank wird wieder für alle Arbeitsplätze freigegeben …", kStillLocked},
    {Step::DropMarker, "RemoveMarker", "Der Vermerk der Korrektur wird entfernt …"},
    {Step::Disconnect, "Disconnect", ""},
};

const StepText& textOf(Step step)
{
    // The result is dereferenced without a check for the end, so a new step needs its row in the
    // table before anything announces it or reports its failure.
    return *std::find_if(std::begin(kSteps), std::end(kSteps), [step](const StepText& t) { return t.step == step; });
}

bool isLockConflict(const std::exception& e)
{
    // The cast gives null for exceptions of other types, such as the logic_error from enter(), and
    // these count as no lock conflict.
    const auto* fb = dynamic_cast<const fbdata::EFbError*>(&e);
    return fb && (fb->has(isc_lock_conflict) || fb->has(isc_update_conflict) || fb->has(isc_deadlock) ||
                  fb->has(isc_concurrent_transaction) || fb->has(isc_lock_timeout));
}

}  // namespace

void warn(const std::string& message) { platform::warningBox().show(platform::fromUtf8(message)); }

void Executor::warnException(Step step, const std::string& columns, const std::exception& e, const std::string& given)
{
    std::string text = "Ausnahmefehler in " + std::string(textOf(step).label);
    if (!columns.empty()) text += " (" + columns + ")";
    text += ": " + std::string(e.what());
    std::string advice = !given.empty() ? given : Advice ? Advice(step, e) : std::string();
    // The order of precedence is the caller's text, the Advice callback, the table's advice, then
    // the hint for locks. A lock conflict during Backup therefore shows the advice on backups, not
    // the one to close the other workstations.
    if (advice.empty()) advice = *textOf(step).advice ? textOf(step).advice : isLockConflict(e) ? kCloseEverywhere : "";
    if (holding_) {
        // The last member marks advice that describes the state the database is in, so that
        // showHeld() can drop it when an outcome is given. Text passed in by the caller is never
        // marked, even if it reads the same.
        held_.push_back({text, advice, given.empty() && advice == kStillLocked});
        return;
    }
    warn(advice.empty() ? text : text + "\n\n" + advice);
}

// True means a box was shown; false means there was neither a held message nor an outcome.
bool Executor::showHeld(const std::string& outcome)
{
    // Holding ends here even when nothing was held, so later failures show their boxes at once.
    holding_ = false;
    if (held_.empty()) {
        if (outcome.empty()) return false;
        warn(outcome);
        return true;
    }
    std::string text = held_[0].message;
    for (std::size_t i = 1; i < held_.size(); ++i) text += "\n\n" + held_[i].message;
    if (!outcome.empty()) text += "\n\n" + outcome;
    // Only the first failure's advice is shown, since the later ones may merely follow from it; it
    // comes last, after all messages and the outcome.
    if (!held_[0].advice.empty() && !(held_[0].aboutTheState && !outcome.empty())) text += "\n\n" + held_[0].advice;
    held_.clear();
    warn(text);
    return true;
}

std::string describe(const StepProgress& progress)
{
    std::string what = textOf(progress.step).progress;
    if (const auto at = what.find("%s"); at != std::string::npos) what.replace(at, 2, progress.subject);
    // A negative percentage means the step has none to show.
    if (progress.percent >= 0) what += " " + std::to_string(progress.percent) + " %";
    return what;
}

void Executor::follow(std::vector<PlannedStep> steps)
{
    // The steps passed in the old list stay counted: after 5 of them, the first step of the new
    // list is number 6.
    walked_ += static_cast<int>(next_);
    steps_ = std::move(steps);
    next_ = 0;
}

void Executor::replan(std::vector<PlannedStep> steps)
{
    // The position is kept, so the new list must begin with the steps already passed. If it is
    // shorter than the position, nothing is left ahead and the next enter() throws.
    steps_ = std::move(steps);
    next_ = std::min(next_, steps_.size());
}

int Executor::enter(Step step, const std::string& table, const std::string& subject, int percent)
{
    const auto from = steps_.begin() + static_cast<std::ptrdiff_t>(next_);
    // The search may jump over planned steps that had nothing to do, but never goes back. With the
    // position at 2 and a match at index 4, the position becomes 5, and the steps at 2 and 3 can
    // no longer be entered.
    const auto at = std::find(from, steps_.end(), PlannedStep{step, table});
    if (at == steps_.end())
        throw std::logic_error("Dieser Schritt steht nicht im Ablauf der Korrektur und wird nicht ausgeführt (" +
                               describe(StepProgress{0, 0, step, subject}) + ").");
    next_ = static_cast<std::size_t>(at - steps_.begin()) + 1;
    const int number = walked_ + static_cast<int>(next_);
    announce(number, step, subject, percent);
    return number;
}

void Executor::announce(int number, Step step, const std::string& subject, int percent) const
{
    if (progress_) progress_(StepProgress{number, total(), step, subject, percent});
}

bool Executor::together(Step step, const std::string& table, const std::vector<std::string>& statements,
                        const std::string& columns)
{
    // Without statements the step counts as done but is not entered or announced; the next enter()
    // passes over its place in the plan.
    if (statements.empty()) return true;
    return guarded(step, columns, [&] {
        // Entering inside the guarded work turns an unplanned step into a box as well, and its
        // statements do not run.
        enter(step, table, table);
        dmBG->FDQuery1.ExecTogether(statements);
    });
}

bool Executor::action(Step step, const std::string& subject, const std::function<void()>& work,
                      const std::string& columns)
{
    return guarded(step, columns, [&] {
        enter(step, {}, subject);
        work();
    });
}

bool Executor::updateInParts(Step step, const std::string& table, const std::vector<std::string>& parts,
                             const std::string& columns, Step checkStep,
                             const std::function<void(long long changed)>& check)
{
    // One transaction for all parts: a commit after each would cost more than the parts take,
    // and a stopped copy keeps nothing, as in one statement.
    std::size_t done = 0;
    // These flags tell the handler how far the transaction got: before the check, inside it, or
    // past it, where only the commit can still fail.
    bool checking = false, checked = false;
    try {
        // The parts are one step; the first announces it, each later one how far it got.
        const int number = enter(step, table, table, parts.size() > 1 ? 0 : -1);
        dmBG->FDQuery1.ExecTogether(
            parts,
            [&](const std::string&) {
                // The percentage counts the parts before this one, so four parts show 0, 25, 50
                // and 75. Multiplying first keeps the integer division from giving 0 throughout.
                if (done > 0) announce(number, step, table, static_cast<int>(100 * done / parts.size()));
                ++done;
            },
            [&](long long changed) {
                checking = true;
                // An exception from the check leaves through ExecTogether before the commit, which
                // is how a failed check discards the copy.
                if (check) check(changed);
                checked = true;
            });
        return true;
    } catch (const std::exception& e) {
        // Only the relabelling's commit has a name of its own; the other copies' commits are theirs.
        const Step commit = step == Step::CopyRelabelled ? Step::CommitRelabelled : step;
        warnException(checked ? commit : checking ? checkStep : step, columns, e);
        return false;
    }
}

bool Executor::guarded(Step step, const std::string& columns, const std::function<void()>& work)
{
    // Only exceptions derived from std::exception become a box; others pass on to the caller.
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        warnException(step, columns, e);
        return false;
    }
}
