#include "RunNote.h"

#include <algorithm>

#include "../DataModule/Cp1252.h"
#include "../Platform/Files.h"
#include "BackupFiles.h"
#include "RunSteps.h"
#include "Statements.h"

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
    for (const std::string& t : triggers) text.append(" ").append(sql::ident(t));
    text += "\n";
    for (const auto& [column, collation] : collations) {
        const auto dot = column.find('.');
        text += std::string(kCollations) + " " + sql::ident(column.substr(0, dot)) + " " +
                sql::ident(column.substr(dot + 1)) + " " + sql::ident(collation) + "\n";
    }
    if (!before.empty()) text += std::string(kBackup) + " " + sql::ident(before) + "\n";
    if (!pending.empty()) {
        text += std::string(interim ? kInterimUnderWay : kBackupUnderWay) + " " + sql::ident(pending);
        if (!identity.empty()) text.append(" ").append(sql::ident(identity));
        text += "\n";
    }
    return text;
}

}  // namespace

RunNote::RunNote(StepRunner& run, Holdings& held, std::string database)
    : run_(run), held_(held), database_(std::move(database))
{
}

bool RunNote::recover()
{
    std::string text, pending, pendingOf;
    bool noted = false, shutDown = false, locked = false, recorded = false, pendingBefore = false;
    std::vector<std::string> inactive, triggers;
    if (!run_.tryReading(Step::RecoverStoppedRun, {}, [&](fbdata::FbSnapshot& db) {
            const auto rows = db.rows(sql::readNote(kNoteName));
            if (rows.empty()) return;
            noted = true;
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
    if (!noted) return true;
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
    held_.take(Held::Note, true);
    if (shutDown) {
        held_.take(Held::Shutdown, true);
        held_.take(Held::Changes, true);
    }
    if (!pending.empty()) held_.take(Held::Backup, true, pending);
    if (!triggers_.empty()) held_.take(Held::TriggersOff, true);
    // The backup that run began never ended: its lock is this program's own, its file unusable.
    // Anything else that locks the database for a backup refuses the run at its check.
    if (!pending.empty()) {
        if (locked && !run_.trySchemaTransaction(Step::RecoverStoppedRun, {}, {sql::endBackup()})) return false;
        discardBackup(pending, locked);
        if (!write()) return false;
        held_.give(Held::Backup);
    }
    if (!finishedBefore.empty()) {
        beforeBackup_ = finishedBefore;
        if (!write()) return false;
    }
    return true;
}

bool RunNote::write(const std::string& pending, bool interim, const std::string& identity)
{
    std::vector<std::string> statements = {
        sql::writeNote(kNoteName, noteText(triggers_, collations_, beforeBackup_, pending, interim, identity))};
    // A note a stopped run left stays its: it goes only with a finished repair.
    const bool create = !held_.holds(Held::Note);
    if (create) statements.insert(statements.begin(), sql::createNote(kNoteName));
    if (!run_.trySchemaTransaction(Step::SetNote, {}, statements)) return false;
    if (create) held_.take(Held::Note);
    return true;
}

void RunNote::name(const RepairPlan& plan)
{
    triggers_ = plan.triggers;
    for (const ColumnPlan& c : plan.columns)
        if (c.needsWork && !c.collation.empty())
            collations_[c.entry->FTableName + "." + c.entry->FFieldName] = c.collation;
}

bool RunNote::drop()
{
    if (!run_.trySchemaTransaction(Step::DropNote, {}, {sql::dropNote(kNoteName)})) return false;
    held_.give(Held::Note);
    return true;
}
