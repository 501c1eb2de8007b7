#include "Safeguards.h"

#include <chrono>
#include <thread>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "../DataModule/FbError.h"
#include "../Platform/Files.h"
#include "Statements.h"
#include "Text.h"

namespace {

constexpr char kFirstLine[] = "Zeichensatz-Korrektur läuft; bitte nicht löschen.";
constexpr char kTriggers[] = "Trigger:";
constexpr char kCollations[] = "Sortierfolge:";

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

std::string noteText(const std::vector<std::string>& triggers, const std::map<std::string, std::string>& collations)
{
    std::string text = std::string(kFirstLine) + "\n" + kTriggers;
    for (const std::string& t : triggers) text += " " + sql::ident(t);
    text += "\n";
    for (const auto& [column, collation] : collations) {
        const auto dot = column.find('.');
        text += std::string(kCollations) + " " + sql::ident(column.substr(0, dot)) + " " +
                sql::ident(column.substr(dot + 1)) + " " + sql::ident(collation) + "\n";
    }
    return text;
}

}  // namespace

Safeguards::Safeguards(Executor& run, std::string database, std::string backupFile)
    : run_(run), database_(std::move(database)), backupFile_(std::move(backupFile))
{
}

Safeguards::~Safeguards() { release(); }

bool Safeguards::recover()
{
    std::string note;
    bool shutDown = false;
    std::vector<std::string> inactive;
    if (!run_.guarded(Step::RecoverStoppedRun, {}, [&] {
            fbdata::TFbSnapshot db(dmBG->fdConBG);
            const auto rows = db.Rows(sql::readMarker(kMarker));
            if (rows.empty()) return;
            marked_ = true;
            note = rows[0][0] ? fbdata::fromCp1252(*rows[0][0]) : std::string();
            shutDown = db.Rows(sql::shutdownMode()).at(0).at(0) != std::string("0");
            for (const auto& row : db.Rows(sql::inactiveTriggers()))
                inactive.push_back(fbdata::fromCp1252(*row[0]));
        }))
        return false;
    if (!marked_) return true;

    std::size_t from = 0;
    while (from <= note.size()) {
        const std::size_t end = std::min(note.find('\n', from), note.size());
        const std::string line = note.substr(from, end - from);
        from = end + 1;
        if (line.rfind(kTriggers, 0) == 0) {
            for (const std::string& t : quotedNames(line))
                if (std::find(inactive.begin(), inactive.end(), t) != inactive.end()) triggers_.push_back(t);
        } else if (line.rfind(kCollations, 0) == 0) {
            const auto names = quotedNames(line);
            if (names.size() == 3) collations_[names[0] + "." + names[1]] = names[2];
        }
    }
    markedBefore_ = true;
    triggersOff_ = !triggers_.empty();
    shutDown_ = shutDown;
    return release();
}

bool Safeguards::secure(const RepairPlan& plan)
{
    triggers_ = plan.triggers;
    for (const ColumnPlan& c : plan.columns)
        if (c.needsWork && !c.collation.empty()) collations_[c.entry->FTableName + "." + c.entry->FFieldName] = c.collation;
    std::vector<std::string> note = {sql::commentOnMarker(kMarker, noteText(triggers_, collations_))};
    if (!marked_) note.insert(note.begin(), sql::createMarker(kMarker));
    if (!run_.together(Step::SetMarker, {}, note)) return false;
    marked_ = true;
    // The shutdown needs the database without attachments, this run's own included.
    if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return release(), false;
    if (!run_.action(Step::ShutDown, {}, [&] { dmBG->fdServiceBG.ShutdownSingle(database_); })) return release(), false;
    shutDown_ = true;
    // The server leaves the copy in the system's cache, to be written out while the repair writes
    // through to the database: it is on the disk before anything changes, and the two do not meet.
    // A copy this program cannot open (a server elsewhere) is left to the server.
    // The progress names the file only: the folder is the database's, and a long one would not fit.
    const std::string backupName = backupFile_.substr(backupFile_.find_last_of("/\\") + 1);
    if (!run_.action(Step::Backup, backupName, [&] {
            dmBG->fdServiceBG.Backup(database_, backupFile_);
            platform::flushToDisk(backupFile_);
        }))
        return release(), false;
    if (!reconnect()) return release(), false;
    return true;
}

bool Safeguards::triggersOff()
{
    std::vector<std::string> off;
    for (const std::string& t : triggers_) off.push_back(sql::triggerActive(t, false));
    triggersOff_ = true;
    if (run_.together(Step::TriggersOff, {}, off)) return true;
    triggersOff_ = false;
    return false;
}

void attachOnceFree(fbdata::TFbConnection& connection)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            connection.Open();
            return;
        } catch (const fbdata::EFbError& e) {
            if (!e.has(isc_shutdown) || clock::now() >= until) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

bool Safeguards::reconnect()
{
    return dmBG->fdConBG.Connected() || run_.guarded(Step::Reconnect, {}, [] { attachOnceFree(dmBG->fdConBG); });
}

bool Safeguards::release()
{
    const bool dropNote = marked_ && (finished_ || (!changing_ && !markedBefore_));
    if (!triggersOff_ && !shutDown_ && !dropNote) return true;
    if (triggersOff_) {
        std::vector<std::string> on;
        for (const std::string& t : triggers_) on.push_back(sql::triggerActive(t, true));
        // Without its triggers the database must not be open to the workstations: it stays shut
        // down, and the next run tries again.
        if (!reconnect() || !run_.together(Step::TriggersOn, {}, on)) return false;
        triggersOff_ = false;
    }
    if (shutDown_) {
        // The server changes the mode through an attachment of its own, which the single-user
        // mode admits only while this run's is closed.
        if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return false;
        if (!run_.action(Step::BringOnline, {}, [&] { dmBG->fdServiceBG.BringOnline(database_); })) return false;
        shutDown_ = false;
    }
    // A run that changed columns and failed leaves the note for the next one; otherwise it goes.
    if (dropNote) {
        if (!reconnect() || !run_.together(Step::DropMarker, {}, {sql::dropMarker(kMarker)})) return false;
        marked_ = false;
    }
    // Connected as before the run's own changes began.
    return reconnect();
}
