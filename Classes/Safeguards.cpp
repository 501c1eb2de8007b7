#include "Safeguards.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "../DataModule/FbError.h"
#include "../Platform/Files.h"
#include "Catalogue.h"
#include "RunSteps.h"
#include "Statements.h"
#include "Text.h"
#include "Texts.h"

namespace {

constexpr char kFirstLine[] = "Zeichensatz-Korrektur läuft; bitte nicht löschen.";
constexpr char kTriggers[] = "Trigger:";
constexpr char kCollations[] = "Sortierfolge:";
// The backup from before the first change; one the server was still writing, with the identity of
// the database file it was begun on. The copy inside the backup holds that line too: restored, it
// is another file, and the line names nothing of its own.
constexpr char kBackup[] = "Sicherung:";
constexpr char kBackupUnderWay[] = "Sicherung läuft:";
constexpr char kInterimUnderWay[] = "Zwischenstand läuft:";

// The quoted names in `line`, in order: "A" "B ""x""" -> A, B "x".
std::vector<std::string> quotedNames(const std::string& line)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '"') continue;
        std::string name;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    name += '"';
                    ++i;
                    continue;
                }
                break;
            }
            name += line[i];
        }
        names.push_back(name);
    }
    return names;
}

std::string noteText(const std::vector<std::string>& triggers, const std::map<std::string, std::string>& collations,
                     const std::string& before, const std::string& pending, bool interim,
                     const std::string& identity)
{
    std::string text = std::string(kFirstLine) + "\n" + kTriggers;
    for (const std::string& t : triggers) text += " " + sql::ident(t);
    text += "\n";
    for (const auto& [column, collation] : collations) {
        const auto dot = column.find('.');
        text += std::string(kCollations) + " " + sql::ident(column.substr(0, dot)) + " " +
                sql::ident(column.substr(dot + 1)) + " " + sql::ident(collation) + "\n";
    }
    if (!before.empty()) text += std::string(kBackup) + " " + sql::ident(before) + "\n";
    if (!pending.empty())
        text += std::string(interim ? kInterimUnderWay : kBackupUnderWay) + " " + sql::ident(pending) +
                (identity.empty() ? std::string() : " " + sql::ident(identity)) + "\n";
    return text;
}

std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// A backup the server may not have finished: removed where its lock shows that it was cut short,
// otherwise kept under a name that says it may be incomplete.
void discard(const std::string& file, bool cutShort)
{
    std::error_code ec;
    const auto path = pathOf(file);
    if (!std::filesystem::exists(path, ec)) return;
    if (cutShort) {
        std::filesystem::remove(path, ec);
        return;
    }
    const std::string base =
        file.size() > 4 && file.compare(file.size() - 4, 4, ".nbk") == 0 ? file.substr(0, file.size() - 4) : file;
    std::filesystem::rename(path, pathOf(base + "-unvollständig.nbk"), ec);
}

std::string joined(const std::set<std::string>& names)
{
    return join(std::vector<std::string>(names.begin(), names.end()), ", ");
}

}  // namespace

Safeguards::Safeguards(Executor& run, std::string database, std::string beforeFile, std::string interimFile,
                       const std::vector<std::unique_ptr<TToCorrect>>& list)
    : run_(run), database_(std::move(database)), beforeFile_(std::move(beforeFile)),
      interimFile_(std::move(interimFile))
{
    for (const auto& e : list) work_.push_back(e.get());
}

void Safeguards::take(Held what, bool stoppedRun, const std::string& subject)
{
    if (what != Held::Done && find(what, stoppedRun)) return;
    // After everything taken so far of its kind and before what comes later in a run.
    const auto at = std::find_if(taken_.begin(), taken_.end(), [what](const Taken& t) { return t.what > what; });
    taken_.insert(at, Taken{what, stoppedRun, subject});
}

void Safeguards::give(Held what)
{
    taken_.erase(std::remove_if(taken_.begin(), taken_.end(), [what](const Taken& t) { return t.what == what; }),
                 taken_.end());
}

const Safeguards::Taken* Safeguards::find(Held what, bool stoppedRun) const
{
    const auto it = std::find_if(taken_.begin(), taken_.end(),
                                 [&](const Taken& t) { return t.what == what && t.stoppedRun == stoppedRun; });
    return it == taken_.end() ? nullptr : &*it;
}

std::vector<std::string> Safeguards::subjects(Held what) const
{
    std::vector<std::string> out;
    for (const Taken& t : taken_)
        if (t.what == what) out.push_back(t.subject);
    return out;
}

bool Safeguards::due() const
{
    if (back_) return false;
    // A stopped run's note alone stays as it is until a run finishes the repair.
    return plan_ || std::any_of(taken_.begin(), taken_.end(),
                                [](const Taken& t) { return !(t.what == Held::Note && t.stoppedRun); });
}

bool Safeguards::recover()
{
    std::string text, pending, pendingOf;
    bool marked = false, shutDown = false, locked = false, recorded = false, pendingBefore = false;
    std::vector<std::string> inactive, triggers;
    if (!run_.guarded(Step::RecoverStoppedRun, {}, [&] {
            fbdata::FbSnapshot db(dmBG->fdConBG);
            const auto rows = db.rows(sql::readMarker(kMarker));
            if (rows.empty()) return;
            marked = true;
            text = rows[0][0] ? fbdata::fromCp1252(*rows[0][0]) : std::string();
            shutDown = db.rows(sql::shutdownMode()).at(0).at(0) != std::string("0");
            locked = db.rows(sql::backupState()).at(0).at(0) != std::string("0");
            for (const auto& row : db.rows(sql::inactiveTriggers()))
                inactive.push_back(fbdata::fromCp1252(*row[0]));
            std::size_t from = 0;
            while (from <= text.size()) {
                const std::size_t end = std::min(text.find('\n', from), text.size());
                const std::string line = text.substr(from, end - from);
                from = end + 1;
                const auto names = quotedNames(line);
                if (line.rfind(kTriggers, 0) == 0) {
                    triggers = names;
                } else if (line.rfind(kCollations, 0) == 0) {
                    if (names.size() == 3) collations_[names[0] + "." + names[1]] = names[2];
                } else if (line.rfind(kBackup, 0) == 0 && names.size() == 1) {
                    beforeBackup_ = names[0];
                } else if ((line.rfind(kBackupUnderWay, 0) == 0 || line.rfind(kInterimUnderWay, 0) == 0) &&
                           (names.size() == 1 || names.size() == 2)) {
                    pending = names[0];
                    pendingOf = names.size() == 2 ? names[1] : std::string();
                    pendingBefore = line.rfind(kBackupUnderWay, 0) == 0;
                }
            }
            // The server records a backup in the database once it has written the whole file.
            if (!pending.empty()) recorded = !db.rows(sql::backupRecorded(pending)).empty();
        }))
        return false;
    if (!marked) return true;
    run_.follow(recoverySteps());
    for (const std::string& t : triggers)
        if (std::find(inactive.begin(), inactive.end(), t) != inactive.end()) triggers_.push_back(t);
    // The backup named as under way is this run's to clear only where it was begun on this very
    // database file and never finished. A database restored from a backup names the backup as
    // under way (the copy was taken while it was), but it is another file: the backup, its name
    // and a backup lock an administrator set are left as they are. So is a backup the server
    // finished before the stopped run could say so; the one from before the first change is
    // named as such from now on.
    const bool own = !pending.empty() && !pendingOf.empty() && pendingOf == platform::fileIdentity(database_);
    const std::string finishedBefore = own && recorded && pendingBefore && beforeBackup_.empty() ? pending : "";
    if (!own || recorded) pending.clear();
    // What that run held is this run's now. A database it left closed may hold tables it had half
    // changed: it stays closed, and this run goes on alone. One it left open is open to all as before.
    take(Held::Note, true);
    if (shutDown) {
        take(Held::Shutdown, true);
        take(Held::Changes, true);
    }
    if (!pending.empty()) take(Held::Backup, true, pending);
    if (!triggers_.empty()) take(Held::TriggersOff, true);
    // The backup that run began never ended: its lock is this program's own, its file unusable.
    // Anything else that locks the database for a backup refuses the run at its check.
    if (!pending.empty()) {
        if (locked && !run_.together(Step::RecoverStoppedRun, {}, {sql::endBackup()})) return false;
        discard(pending, locked);
        if (!note({})) return false;
        give(Held::Backup);
    }
    if (!finishedBefore.empty()) {
        beforeBackup_ = finishedBefore;
        if (!note({})) return false;
    }
    if (holds(Held::TriggersOff)) {
        std::vector<std::string> on;
        for (const std::string& t : triggers_) on.push_back(sql::triggerActive(t, true));
        if (!run_.together(Step::TriggersOn, {}, on)) return false;
        give(Held::TriggersOff);
    }
    return true;
}

bool Safeguards::note(const std::string& pending)
{
    std::vector<std::string> statements = {
        sql::commentOnMarker(kMarker, noteText(triggers_, collations_, beforeBackup_, pending,
                                               pending == interimFile_, identity_))};
    // A note a stopped run left stays its: it goes only with a finished repair.
    const bool create = !holds(Held::Note);
    if (create) statements.insert(statements.begin(), sql::createMarker(kMarker));
    if (!run_.together(Step::SetMarker, {}, statements)) return false;
    if (create) take(Held::Note);
    return true;
}

bool Safeguards::secure(const RepairPlan& plan)
{
    plan_ = &plan;
    run_.holdBoxes();
    triggers_ = plan.triggers;
    work_.clear();
    bool leftovers = !plan.tempDomains.empty();
    for (const ColumnPlan& c : plan.columns) {
        if (!c.needsWork) continue;
        work_.push_back(c.entry);
        leftovers = leftovers || c.hasCopy || !c.hasOriginal || c.onTempDomain();
        // Switched for the relabelling, beside its copy: that relabelling may have been done.
        if (c.hasCopy && c.onTempDomain()) finishOnly_.insert(c.entry->FTableName);
        if (!c.collation.empty()) collations_[c.entry->FTableName + "." + c.entry->FFieldName] = c.collation;
    }
    // The backup from before stands for as long as nobody could write since; a state an earlier
    // run left open to the workstations, or half changed without a note, is saved as what it is.
    std::error_code ec;
    if (!beforeBackup_.empty() && !std::filesystem::exists(pathOf(beforeBackup_), ec)) beforeBackup_.clear();
    const std::string file = !beforeBackup_.empty() && find(Held::Shutdown, true) ? std::string()
                             : !beforeBackup_.empty() || leftovers ? interimFile_
                                                                   : beforeFile_;
    identity_ = file.empty() ? std::string() : platform::fileIdentity(database_);
    if (!note(file)) return false;
    // The shutdown needs the database without attachments, this run's own included.
    if (!holds(Held::Shutdown)) {
        if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return false;
        if (!run_.action(Step::ShutDown, {}, [&] { dmBG->fdServiceBG.shutdownSingle(database_); })) return false;
        take(Held::Shutdown);
    }
    if (!file.empty()) {
        // So does the server's backup.
        if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return false;
        // The server does not write over a file; what is there under the name is not this run's.
        std::error_code seen;
        const bool taken = std::filesystem::exists(pathOf(file), seen);
        take(Held::Backup, false, file);
        // The server leaves the copy in the system's cache, to be written out while the repair
        // writes through to the database: it is on the disk before anything changes, and the two
        // do not meet. A copy this program cannot open (a server elsewhere) is left to the server.
        // The progress names the file only: the folder is the database's, and a long one would not fit.
        if (!run_.action(Step::Backup, file.substr(file.find_last_of("/\\") + 1), [&] {
                dmBG->fdServiceBG.backup(database_, file);
                platform::flushToDisk(file);
            })) {
            // What the server wrote of it is of no use.
            if (!taken) discard(file, true);
            give(Held::Backup);
            return false;
        }
    }
    if (!reconnect()) return false;
    if (file.empty()) return true;
    (file == beforeFile_ ? beforeBackup_ : interimBackup_) = file;
    return note({});
}

bool Safeguards::triggersOff()
{
    std::vector<std::string> off;
    for (const std::string& t : triggers_) off.push_back(sql::triggerActive(t, false));
    if (!run_.together(Step::TriggersOff, {}, off)) return false;
    take(Held::TriggersOff);
    return true;
}

bool Safeguards::reconnect()
{
    if (dmBG->fdConBG.Connected()) return true;
    if (unreachable_) return false;
    // Where the database is open to all, the box says so, not that it stays locked.
    const std::string open = holds(Held::Shutdown) ? std::string() : text::kOpenToAll;
    try {
        fbdata::attachOnceFree(dmBG->fdConBG);
        return true;
    } catch (const std::exception& e) {
        run_.warnException(Step::Reconnect, {}, e, open);
        unreachable_ = true;
        return false;
    }
}

Safeguards::State Safeguards::state()
{
    State st;
    std::vector<std::string> tables;
    for (const TToCorrect* e : work_)
        if (std::find(tables.begin(), tables.end(), e->FTableName) == tables.end()) tables.push_back(e->FTableName);
    if (tables.empty()) return st.known = true, st;
    std::map<std::string, std::map<std::string, std::string>> columns;  // table -> column -> domain
    std::set<std::string> tempDomains;
    st.known = run_.guarded(Step::Undo, {}, [&] {
        fbdata::FbSnapshot db(dmBG->fdConBG);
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

bool Safeguards::release() { return finish(true); }

void Safeguards::fail()
{
    if (due()) finish(false);
}

bool Safeguards::finish(bool complete)
{
    if (back_) return false;
    back_ = true;
    // One box at the end says what the failures left.
    run_.holdBoxes();
    // A complete run's release ends its list; after a failure the rest of it gives way to the way back.
    if (!complete) run_.follow(wayBackSteps({}));
    // What the run had come to when it stopped: whether the tables can have been changed, by this
    // run or by the one that left them closed, and what this run changed and finished.
    const bool touched = holds(Held::Changes), changing = find(Held::Changes, false) != nullptr;
    const bool finished = holds(Held::Finished);
    const std::vector<std::string> done = subjects(Held::Done);
    Left left;
    // From the last taken to the first: the tables, the triggers, the shutdown; at the first that
    // cannot be given up the database stays closed to the others.
    if (holds(Held::Shutdown) || holds(Held::TriggersOff)) {
        tablesBack(complete, touched, left);
        if (!left.closed) triggersBack(left);
        if (!left.closed) shutdownBack(touched, left);
        if (!left.closed && !complete && (changing || left.undid)) left.outcome = text::takenBack(done);
    }
    // A backup this run made stays once the run changed anything, also where it took its changes
    // back: record formats and record versions are not what the backup holds. The note keeps its
    // name for the run that finishes.
    const Taken* backup = find(Held::Backup, false);
    const std::string made = backup ? backup->subject : std::string();
    const bool keepBackup = !made.empty() && (changing || left.undid);
    // The note goes with a finished repair, and with a run that leaves the tables as they were
    // and had no note before; a column's collation, lost on the way through the temporary domain,
    // is kept in it for the run that finishes.
    const bool dropNote = holds(Held::Note) && !left.closed &&
                          (complete ? finished
                                    : !find(Held::Note, true) && done.empty() && !keepBackup &&
                                          !(changing && !collations_.empty()));
    if (dropNote) {
        if (reconnect() && run_.together(Step::DropMarker, {}, {sql::dropMarker(kMarker)})) {
            give(Held::Note);
            // A refusal before the first change, the look at the bytes' record formats aside:
            // nothing would remember the backup, and it goes.
            if (!complete && !made.empty() && made == beforeBackup_) {
                discard(made, true);
                beforeBackup_.clear();
                give(Held::Backup);
            }
        } else if (left.outcome.empty()) {
            left.outcome = text::noteLeft(touched);
        }
    }
    // Connected as before the run's own changes began; a database left closed is left without
    // this run's attachment, the one it admits, for the next run or an administrator. An
    // attachment to a server that does not answer is left to the next connect.
    if (!left.closed)
        reconnect();
    else if (!left.unanswered)
        run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); });
    const bool failed = run_.anyHeld();
    if (failed || left.closed) run_.showHeld(left.outcome, left.closed);
    return complete && !left.closed && !failed;
}

void Safeguards::tablesBack(bool complete, bool touched, Left& left)
{
    State st;
    if (reconnect()) {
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
            if (!run_.together(Step::Undo, table, undo)) break;
        st = state();
        if (st.known && !st.changed()) {
            std::vector<std::string> drop;
            run_.guarded(Step::DropTempDomains, {}, [&] {
                fbdata::FbSnapshot db(dmBG->fdConBG);
                for (const TempDomain& d : kTempDomains)
                    if (db.rows(sql::domainUses(d.name)).at(0).at(0) == std::string("0") &&
                        !db.rows(sql::domains({d.name})).empty())
                        drop.push_back(sql::dropDomain(d.name));
            });
            run_.together(Step::DropTempDomains, {}, drop);
        }
    }
    // Tables this run has not changed need no look: only the online mode, which the server
    // changes without this run's attachment.
    if (!st.known && !touched && !holds(Held::TriggersOff)) st.known = true;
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
        give(Held::Changes);
    }
}

void Safeguards::triggersBack(Left& left)
{
    if (!holds(Held::TriggersOff)) return;
    std::vector<std::string> on;
    for (const std::string& t : triggers_) on.push_back(sql::triggerActive(t, true));
    // Without its triggers the database must not be open to the workstations.
    if (run_.together(Step::TriggersOn, {}, on))
        give(Held::TriggersOff);
    else
        left.closed = true, left.outcome = text::staysClosed(text::kTriggersStayOff);
}

void Safeguards::shutdownBack(bool touched, Left& left)
{
    if (!holds(Held::Shutdown)) return;
    // The server changes the mode through an attachment of its own, which the single-user mode
    // admits only while this run's is closed.
    if (run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); }) &&
        run_.action(Step::BringOnline, {}, [&] { dmBG->fdServiceBG.bringOnline(database_); }))
        give(Held::Shutdown);
    else
        left.closed = true,
        left.outcome = touched ? text::staysClosed(text::kNotReleased) : text::kUnchangedButNotReleased;
}
