#include "Safeguards.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "../DataModule/Belegando.h"
#include "../DataModule/Cp1252.h"
#include "../DataModule/FbError.h"
#include "../Platform/Files.h"
#include "RunSteps.h"
#include "Statements.h"
#include "Text.h"

namespace {

constexpr char kFirstLine[] = "Zeichensatz-Korrektur läuft; bitte nicht löschen.";
constexpr char kTriggers[] = "Trigger:";
constexpr char kCollations[] = "Sortierfolge:";
// The backup from before the first change; one the server was still writing.
constexpr char kBackup[] = "Sicherung:";
constexpr char kBackupUnderWay[] = "Sicherung läuft:";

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
                     const std::string& before, const std::string& pending)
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
    if (!pending.empty()) text += std::string(kBackupUnderWay) + " " + sql::ident(pending) + "\n";
    return text;
}

std::string trimmedName(const fbdata::Value& v)
{
    if (!v) return {};
    const auto e = v->find_last_not_of(' ');
    return e == std::string::npos ? std::string() : fbdata::fromCp1252(v->substr(0, e + 1));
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
    const std::string base = file.size() > 4 && file.compare(file.size() - 4, 4, ".nbk") == 0 ? file.substr(0, file.size() - 4) : file;
    std::filesystem::rename(path, pathOf(base + "-unvollständig.nbk"), ec);
}

std::string joined(const std::set<std::string>& names)
{
    return join(std::vector<std::string>(names.begin(), names.end()), ", ");
}

}  // namespace

Safeguards::Safeguards(Executor& run, std::string database, std::string beforeFile, std::string interimFile,
                       const std::vector<std::unique_ptr<TToCorrect>>& list)
    : run_(run), database_(std::move(database)), beforeFile_(std::move(beforeFile)), interimFile_(std::move(interimFile))
{
    for (const auto& e : list) work_.push_back(e.get());
}

Safeguards::~Safeguards()
{
    if (!over_) fail();
}

bool Safeguards::recover()
{
    std::string text;
    bool shutDown = false, locked = false;
    std::vector<std::string> inactive;
    if (!run_.guarded(Step::RecoverStoppedRun, {}, [&] {
            fbdata::TFbSnapshot db(dmBG->fdConBG);
            const auto rows = db.Rows(sql::readMarker(kMarker));
            if (rows.empty()) return;
            marked_ = true;
            text = rows[0][0] ? fbdata::fromCp1252(*rows[0][0]) : std::string();
            shutDown = db.Rows(sql::shutdownMode()).at(0).at(0) != std::string("0");
            locked = db.Rows(sql::backupState()).at(0).at(0) != std::string("0");
            for (const auto& row : db.Rows(sql::inactiveTriggers()))
                inactive.push_back(fbdata::fromCp1252(*row[0]));
        }))
        return false;
    if (!marked_) return true;
    over_ = false;
    run_.follow(recoverySteps());

    std::string pending;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        const auto names = quotedNames(line);
        if (line.rfind(kTriggers, 0) == 0) {
            for (const std::string& t : names)
                if (std::find(inactive.begin(), inactive.end(), t) != inactive.end()) triggers_.push_back(t);
        } else if (line.rfind(kCollations, 0) == 0) {
            if (names.size() == 3) collations_[names[0] + "." + names[1]] = names[2];
        } else if (line.rfind(kBackup, 0) == 0 && names.size() == 1) {
            beforeBackup_ = names[0];
        } else if (line.rfind(kBackupUnderWay, 0) == 0 && names.size() == 1) {
            pending = names[0];
        }
    }
    markedBefore_ = true;
    triggersOff_ = !triggers_.empty();
    shutDown_ = shutBefore_ = shutDown;
    // The backup that run began never ended: its lock is this program's own, its file unusable.
    if (!pending.empty()) {
        if (locked && !run_.together(Step::RecoverStoppedRun, {}, {sql::endBackup()})) return false;
        discard(pending, locked);
        if (!note({})) return false;
    }
    if (triggersOff_) {
        std::vector<std::string> on;
        for (const std::string& t : triggers_) on.push_back(sql::triggerActive(t, true));
        if (!run_.together(Step::TriggersOn, {}, on)) return false;
        triggersOff_ = false;
    }
    // A database that run left closed may hold tables it had half changed: it stays closed, and
    // this run goes on alone. One it left open is open to all as before.
    if (!shutDown_) over_ = true;
    return true;
}

bool Safeguards::note(const std::string& pending)
{
    std::vector<std::string> statements = {sql::commentOnMarker(kMarker, noteText(triggers_, collations_, beforeBackup_, pending))};
    if (!marked_) statements.insert(statements.begin(), sql::createMarker(kMarker));
    if (!run_.together(Step::SetMarker, {}, statements)) return false;
    marked_ = true;
    return true;
}

bool Safeguards::secure(const RepairPlan& plan)
{
    over_ = false;
    secured_ = true;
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
    const std::string file = !beforeBackup_.empty() && shutBefore_ ? std::string()
                             : !beforeBackup_.empty() || leftovers ? interimFile_
                                                                   : beforeFile_;
    if (!note(file)) return false;
    // The shutdown needs the database without attachments, this run's own included.
    if (!shutDown_) {
        if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return false;
        if (!run_.action(Step::ShutDown, {}, [&] { dmBG->fdServiceBG.ShutdownSingle(database_); })) return false;
        shutDown_ = true;
    }
    if (!file.empty()) {
        // So does the server's backup.
        if (!run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); })) return false;
        made_ = file;
        // The server leaves the copy in the system's cache, to be written out while the repair
        // writes through to the database: it is on the disk before anything changes, and the two
        // do not meet. A copy this program cannot open (a server elsewhere) is left to the server.
        // The progress names the file only: the folder is the database's, and a long one would not fit.
        if (!run_.action(Step::Backup, file.substr(file.find_last_of("/\\") + 1), [&] {
                dmBG->fdServiceBG.Backup(database_, file);
                platform::flushToDisk(file);
            })) {
            // What the server wrote of it is of no use.
            discard(file, true);
            made_.clear();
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
    if (dmBG->fdConBG.Connected()) return true;
    if (unreachable_) return false;
    // Where the database is open to all, the box says so, not that it stays locked.
    const std::string open = shutDown_ ? std::string() : "Die Datenbank ist für alle Arbeitsplätze freigegeben.";
    try {
        attachOnceFree(dmBG->fdConBG);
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
        fbdata::TFbSnapshot db(dmBG->fdConBG);
        for (const auto& row : db.Rows(sql::tableColumns(tables)))
            if (row[2]) columns[trimmedName(row[0])][trimmedName(row[2])] = trimmedName(row[3]);
        std::vector<std::string> names;
        for (const TempDomain& d : kTempDomains) names.push_back(d.name);
        for (const auto& row : db.Rows(sql::domains(names))) tempDomains.insert(trimmedName(row[0]));
    });
    if (!st.known) return st;
    for (const TToCorrect* e : work_) {
        const auto& cols = columns[e->FTableName];
        const auto original = cols.find(e->FFieldName);
        // Without the run's plan a column under a temporary name is its copy only beside its
        // temporary domain, as the inspection tells them.
        const bool copy = cols.count(e->FTempFieldName) && (secured_ || tempDomains.count(e->FTempDomainName));
        if (original == cols.end()) {
            if (copy) st.lost.insert(e->FTableName);
            continue;
        }
        auto& undo = st.undo[e->FTableName];
        if (original->second == e->FTempDomainName) undo.push_back(sql::changeType(e->FTableName, e->FFieldName, e->FDomainName));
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

std::string Safeguards::stays(const std::string& why) const
{
    return "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), und Belegando muss an "
           "allen Arbeitsplätzen geschlossen bleiben: " + why + ". Bitte beheben Sie die Ursache des Fehlers und starten "
           "Sie die Korrektur dann erneut; sie bringt die Umstellung zu Ende und gibt die Datenbank wieder frei.";
}

bool Safeguards::release() { return finish(true); }

void Safeguards::fail() { finish(false); }

bool Safeguards::finish(bool complete)
{
    over_ = true;
    // One box at the end says what the failures left.
    run_.holdBoxes();
    // A complete run's release ends its list; after a failure the rest of it gives way to the way back.
    if (!complete) run_.follow(wayBackSteps({}));
    std::string outcome;
    bool closed = false, undid = false, unanswered = false;
    // Whether the tables can have been changed, by this run or by the one that left them closed.
    const bool touched = changing_ || shutBefore_;
    if (shutDown_ || triggersOff_) {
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
        if (st.known && !st.undo.empty() && st.lost.empty() && st.relabelled.empty() && secured_) {
            undid = true;
            std::vector<std::string> tables;
            for (const auto& [table, undo] : st.undo) tables.push_back(table);
            run_.follow(wayBackSteps(tables));
            for (const auto& [table, undo] : st.undo)
                if (!run_.together(Step::Undo, table, undo)) break;
            st = state();
            if (st.known && !st.changed()) {
                std::vector<std::string> drop;
                run_.guarded(Step::DropTempDomains, {}, [&] {
                    fbdata::TFbSnapshot db(dmBG->fdConBG);
                    for (const TempDomain& d : kTempDomains)
                        if (db.Rows(sql::domainUses(d.name)).at(0).at(0) == std::string("0") &&
                            !db.Rows(sql::domains({d.name})).empty())
                            drop.push_back(sql::dropDomain(d.name));
                });
                run_.together(Step::DropTempDomains, {}, drop);
            }
        }
        // Tables this run has not changed need no look: only the online mode, which the server
        // changes without this run's attachment.
        if (!st.known && !touched && !triggersOff_) st.known = true;
        if (!st.known) {
            closed = unanswered = true;
            outcome = stays("Der Firebird-Server antwortet nicht, und so lässt sich nicht feststellen, ob jede Tabelle "
                            "sich wieder wie vor der Korrektur liest");
        } else if (st.changed()) {
            closed = true;
            std::set<std::string> undone;
            for (const auto& [table, undo] : st.undo) undone.insert(table);
            outcome = stays(!st.lost.empty()
                                ? "In " + joined(st.lost) + " sind die alten Spalten schon entfernt; erst die zu Ende "
                                  "gebrachte Korrektur macht die Tabelle wieder vollständig"
                                : !st.relabelled.empty()
                                ? "In " + joined(st.relabelled) + " sind die alten Texte schon umgeschlüsselt; "
                                  "zurückgenommen ließen sich alte und neue Zeilen danach nicht mehr unterscheiden, und "
                                  "halb umgestellt ließe sich die Tabelle in Belegando nicht lesen"
                                : "Die Änderungen an " + joined(undone) + " ließen sich nicht zurücknehmen, und halb "
                                  "umgestellt ließe sich die Tabelle in Belegando nicht lesen");
        } else {
            if (triggersOff_) {
                std::vector<std::string> on;
                for (const std::string& t : triggers_) on.push_back(sql::triggerActive(t, true));
                // Without its triggers the database must not be open to the workstations.
                if (run_.together(Step::TriggersOn, {}, on))
                    triggersOff_ = false;
                else
                    closed = true, outcome = stays("Die Trigger von Belegando ließen sich nicht wieder einschalten");
            }
            // The server changes the mode through an attachment of its own, which the
            // single-user mode admits only while this run's is closed.
            if (!closed && shutDown_) {
                if (run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); }) &&
                    run_.action(Step::BringOnline, {}, [&] { dmBG->fdServiceBG.BringOnline(database_); }))
                    shutDown_ = false;
                else
                    closed = true, outcome = touched ? stays("Die Datenbank ließ sich nicht wieder freigeben")
                                                     : "An den Tabellen wurde nichts verändert, aber die Datenbank ließ "
                                                       "sich nicht wieder freigeben; sie bleibt für die anderen "
                                                       "Arbeitsplätze gesperrt, bis die Korrektur erneut gelaufen ist. "
                                                       "Bitte starten Sie sie erneut, sobald die Ursache behoben ist.";
            }
            if (!closed && !complete && (changing_ || undid))
                outcome = "Die Korrektur hat ihre Änderungen zurückgenommen: " +
                          (done_.empty() ? std::string("Jede Tabelle liest sich wieder wie vor der Korrektur")
                                         : "Fertig korrigiert " + std::string(done_.size() == 1 ? "ist " : "sind ") +
                                               join(done_, ", ") + ", jede andere Tabelle liest sich wieder wie vor der "
                                               "Korrektur") +
                          ", und die Datenbank ist wieder für alle Arbeitsplätze freigegeben.";
        }
    }
    // The note goes with a finished repair, and with a run that leaves the tables as they were
    // and had no note before; a column's collation, lost on the way through the temporary domain,
    // is kept in it for the run that finishes.
    const bool dropNote = marked_ && !closed &&
                          (complete ? finished_
                                    : !markedBefore_ && done_.empty() && !(changing_ && !collations_.empty()));
    if (dropNote) {
        if (reconnect() && run_.together(Step::DropMarker, {}, {sql::dropMarker(kMarker)})) {
            marked_ = false;
            // Nothing remembers the backup of a state the database is in again.
            if (!complete && !made_.empty() && made_ == beforeBackup_) {
                discard(made_, true);
                beforeBackup_.clear();
            }
        } else if (outcome.empty()) {
            outcome = std::string("Die Datenbank ist für alle Arbeitsplätze freigegeben") +
                      (touched ? "." : ", und an ihren Tabellen hat die Korrektur nichts verändert.") +
                      " Den Vermerk der Korrektur (die Sequenz ZEICHENSATZ_KORREKTUR) entfernt die nächste Korrektur.";
        }
    }
    // Connected as before the run's own changes began; a database left closed is left without
    // this run's attachment, the one it admits, for the next run or an administrator. An
    // attachment to a server that does not answer is left to the next connect.
    if (!closed)
        reconnect();
    else if (!unanswered)
        run_.guarded(Step::Disconnect, {}, [] { dmBG->fdConBG.Close(); });
    const bool failed = run_.anyHeld();
    if (failed || closed) run_.showHeld(outcome);
    return complete && !closed && !failed;
}
