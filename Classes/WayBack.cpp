#include "WayBack.h"

#include <algorithm>

#include "BackupFiles.h"
#include "Catalogue.h"
#include "RunSteps.h"
#include "Statements.h"
#include "Strings.h"
#include "Texts.h"

namespace {

std::string joined(const std::set<std::string>& names)
{
    return join(std::vector<std::string>(names.begin(), names.end()), ", ");
}

}  // namespace

WayBack::WayBack(StepRunner& run, Holdings& held, RunNote& note, Lockout& lockout,
                 const std::vector<std::unique_ptr<TToCorrect>>& list)
    : run_(run), held_(held), note_(note), lockout_(lockout)
{
    for (const auto& e : list) work_.push_back(e.get());
}

bool WayBack::follow(const RepairPlan& plan)
{
    plan_ = &plan;
    work_.clear();
    bool leftovers = !plan.tempDomains.empty();
    for (const ColumnPlan& c : plan.columns) {
        if (!c.needsWork) continue;
        work_.push_back(c.entry);
        leftovers = leftovers || c.hasCopy || !c.hasOriginal || c.onTempDomain();
        // Switched for the relabelling, beside its copy: that relabelling may have been done.
        if (c.hasCopy && c.onTempDomain()) finishOnly_.insert(c.entry->FTableName);
    }
    return leftovers;
}

bool WayBack::due() const
{
    if (back_) return false;
    // A stopped run's note alone stays as it is until a run finishes the repair.
    return plan_ || held_.beyondAStoppedRunsNote();
}

WayBack::State WayBack::state()
{
    State st;
    std::vector<std::string> tables;
    for (const TToCorrect* e : work_)
        if (std::find(tables.begin(), tables.end(), e->FTableName) == tables.end()) tables.push_back(e->FTableName);
    if (tables.empty()) return st.known = true, st;
    std::map<std::string, std::map<std::string, std::string>> columns;  // table -> column -> domain
    std::set<std::string> tempDomains;
    st.known = run_.tryReading(Step::Undo, {}, [&](fbdata::FbSnapshot& db) {
        for (const auto& row : db.rows(sql::tableColumns(tables)))
            if (row[2]) columns[catalogue::name(row[0])][catalogue::name(row[2])] = catalogue::name(row[3]);
        std::vector<std::string> names;
        for (const TempDomain& d : kTempDomains) names.push_back(d.name);
        for (const auto& row : db.rows(sql::domains(names))) tempDomains.insert(catalogue::name(row[0]));
    });
    if (!st.known) return st;
    for (const TToCorrect* e : work_) {
        const auto& cols = columns[e->FTableName];
        const auto original = cols.find(e->FFieldName);
        // Without the run's plan a column under a temporary name is its copy only beside its
        // temporary domain, as the inspection tells them.
        const bool copy = cols.count(e->FTempFieldName) && (plan_ || tempDomains.count(e->FTempDomainName));
        if (original == cols.end()) {
            if (copy) st.lost.insert(e->FTableName);
            continue;
        }
        auto& undo = st.undo[e->FTableName];
        if (original->second == e->FTempDomainName)
            undo.push_back(sql::changeType(e->FTableName, e->FFieldName, e->FDomainName));
        if (copy) undo.push_back(sql::dropColumn(e->FTableName, e->FTempFieldName));
    }
    // Taken back after the relabelling, the old rows would look younger than the new ones.
    for (auto it = st.undo.begin(); it != st.undo.end();) {
        if (!it->second.empty() && !st.lost.count(it->first) &&
            (finishOnly_.count(it->first) || (plan_ && plan_->relabelled.count(it->first))))
            st.relabelled.insert(it->first);
        it = it->second.empty() || st.lost.count(it->first) || st.relabelled.count(it->first) ? st.undo.erase(it)
                                                                                              : std::next(it);
    }
    return st;
}

void WayBack::fail()
{
    if (due()) finish(false);
}

bool WayBack::finish(bool complete)
{
    if (back_) return false;
    back_ = true;
    // One box at the end says what the failures left.
    run_.holdBoxes();
    // A complete run's release ends its list; after a failure the rest of it gives way to the way back.
    if (!complete) run_.follow(wayBackSteps({}));
    // What the run had come to when it stopped: whether the tables can have been changed, by this
    // run or by the one that left them closed, and what this run changed and finished.
    const bool touched = held_.holds(Held::Changes), changing = held_.find(Held::Changes, false) != nullptr;
    const bool finished = held_.holds(Held::Finished);
    const std::vector<std::string> done = held_.subjects(Held::Done);
    Left left;
    // From the last taken to the first: the tables, the triggers, the shutdown; at the first that
    // cannot be given up the database stays closed to the others.
    if (held_.holds(Held::Shutdown) || held_.holds(Held::TriggersOff)) {
        tablesBack(complete, touched, left);
        if (!left.closed) triggersBack(left);
        if (!left.closed) shutdownBack(touched, left);
        if (!left.closed && !complete && (changing || left.undid)) left.outcome = text::takenBack(done);
    }
    // A backup this run made stays once the run changed anything, also where it took its changes
    // back: record formats and record versions are not what the backup holds. The note keeps its
    // name for the run that finishes.
    const Holdings::Taken* backup = held_.find(Held::Backup, false);
    const std::string made = backup ? backup->subject : std::string();
    const bool keepBackup = !made.empty() && (changing || left.undid);
    // The note goes with a finished repair, and with a run that leaves the tables as they were
    // and had no note before; a column's collation, lost on the way through the temporary domain,
    // is kept in it for the run that finishes.
    const bool dropNote = held_.holds(Held::Note) && !left.closed &&
                          (complete ? finished
                                    : !held_.find(Held::Note, true) && done.empty() && !keepBackup &&
                                          !(changing && !note_.collations().empty()));
    if (dropNote) {
        if (lockout_.reconnect() && note_.drop()) {
            // A refusal before the first change, the look at the bytes' record formats aside:
            // nothing would remember the backup, and it goes; so does one of the state an earlier
            // run left, which the database still is.
            if (!complete && !made.empty() && (made == note_.beforeBackup() || made == lockout_.interimBackup())) {
                discardBackup(made, true);
                if (made == note_.beforeBackup()) note_.setBeforeBackup({});
                held_.give(Held::Backup);
            }
        } else if (left.outcome.empty()) {
            left.outcome = text::noteLeft(touched);
        }
    }
    // Connected as before the run's own changes began; a database left closed is left without
    // this run's attachment, the one it admits, for the next run or an administrator. An
    // attachment to a server that does not answer is left to the next connect.
    if (!left.closed)
        lockout_.reconnect();
    else if (!left.unanswered)
        lockout_.disconnect();
    const bool failed = run_.anyHeld();
    if (failed || left.closed) run_.showHeld(left.outcome, left.closed);
    return complete && !left.closed && !failed;
}

void WayBack::tablesBack(bool complete, bool touched, Left& left)
{
    State st;
    if (lockout_.reconnect()) {
        // A complete run leaves every table finished.
        if (complete)
            st.known = true;
        else
            st = state();
    }
    // This run's changes taken back, one table at a time; a table whose originals are gone
    // can only be finished, and then the database stays closed as it is.
    if (st.known && !st.undo.empty() && st.lost.empty() && st.relabelled.empty() && plan_) {
        left.undid = true;
        std::vector<std::string> tables;
        for (const auto& [table, undo] : st.undo) tables.push_back(table);
        run_.follow(wayBackSteps(tables));
        for (const auto& [table, undo] : st.undo)
            if (!run_.trySchemaTransaction(Step::Undo, table, undo)) break;
        st = state();
        if (st.known && !st.changed()) {
            std::vector<std::string> drop;
            run_.tryReading(Step::DropTempDomains, {}, [&](fbdata::FbSnapshot& db) {
                for (const TempDomain& d : kTempDomains)
                    if (db.rows(sql::domainUses(d.name)).at(0).at(0) == std::string("0") &&
                        !db.rows(sql::domains({d.name})).empty())
                        drop.push_back(sql::dropDomain(d.name));
            });
            run_.trySchemaTransaction(Step::DropTempDomains, {}, drop);
        }
    }
    // Tables this run has not changed need no look: only the online mode, which the server
    // changes without this run's attachment.
    if (!st.known && !touched && !held_.holds(Held::TriggersOff)) st.known = true;
    if (!st.known) {
        left.closed = left.unanswered = true;
        left.outcome = text::staysClosed(text::kNoAnswer);
    } else if (st.changed()) {
        left.closed = true;
        std::set<std::string> undone;
        for (const auto& [table, undo] : st.undo) undone.insert(table);
        left.outcome = text::staysClosed(!st.lost.empty()         ? text::originalsGone(joined(st.lost))
                                         : !st.relabelled.empty() ? text::alreadyRelabelled(joined(st.relabelled))
                                                                  : text::notTakenBack(joined(undone)));
    } else {
        held_.give(Held::Changes);
    }
}

void WayBack::triggersBack(Left& left)
{
    if (!held_.holds(Held::TriggersOff)) return;
    // Without its triggers the database must not be open to the workstations.
    if (!lockout_.triggersOn())
        left.closed = true, left.outcome = text::staysClosed(text::kTriggersStayOff);
}

void WayBack::shutdownBack(bool touched, Left& left)
{
    if (!held_.holds(Held::Shutdown)) return;
    // The server changes the mode through an attachment of its own, which the single-user mode
    // admits only while this run's is closed.
    if (!lockout_.bringOnline())
        left.closed = true,
        left.outcome = touched ? text::staysClosed(text::kNotReleased) : text::kUnchangedButNotReleased;
}
