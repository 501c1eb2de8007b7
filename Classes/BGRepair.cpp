#include "BGRepair.h"

#include "../DataModule/Belegando.h"
#include "../DataModule/FbClient.h"
#include "../Platform/Settings.h"
#include "../Platform/Utf.h"

#include "Attachments.h"
#include "BackupFiles.h"
#include "ByteCheck.h"
#include "DatabasePlace.h"
#include "Inspection.h"
#include "Preconditions.h"
#include "Protocol.h"
#include "RunSteps.h"
#include "Safeguards.h"
#include "Statements.h"
#include "StepRunner.h"
#include "TableRepair.h"
#include "Texts.h"

// A run: clean up after a stopped run (Safeguards); look at everything in one read-only snapshot
// (Inspection) and refuse before any change when something is not as expected; keep the other
// workstations out and make a backup (Safeguards); look again, now alone; check the bytes and the
// rows' ages (ByteCheck); repair table by table (TableRepair); drop the temporary domains; let
// the workstations in again; disconnect. A database that needs nothing is not touched at all.
// The statements come from Statements, the boxes and the progress from StepRunner, the texts from Texts.
// The run reads the global data module once, where it begins, and every step reaches the database
// through its StepRunner.

TBGRepair::TBGRepair() { InitToCorrectList(); }

TBGRepair::~TBGRepair() = default;

void TBGRepair::InitToCorrectList()
{
    const auto add = [this](const char* t, const char* f, const char* tf, const char* len, const char* d,
                            const char* td) {
        FToCorrectList.push_back(std::make_unique<TToCorrect>(t, f, tf, len, d, td));
    };
    add("RECHNUNG", "NR_STRING", "NR_STRING_TMP", "80", "DOM_TEXT80", "DOM_TEXT80_TMP");
    add("RECHNUNG", "AKTZ", "AKTZ_TMP", "80", "DOM_AKTZ", "DOM_AKTZ_TMP");
    add("RECHNUNG", "RECHUNGS_ART", "RECHUNGS_ART_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("RECHNUNG", "EMPFAENGER", "EMPFAENGER_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("RECHNUNG", "ZAHLUNGSVORGANG_ZAHLUNGSSTAND", "ZAHLUNGSVORGANG_ZAHLUNGSS_TMP", "250", "DOM_TEXT250",
        "DOM_TEXT250_TMP");
    add("RECHNUNG", "BEMERKUNGEN", "BEMERKUNGEN_TMP", "1000", "DOM_BESCHREIBUNGSTEXT", "DOM_BESCHREIBUNGSTEXT_TMP");
    add("RECHNUNG", "BEARBEITER", "BEARBEITER_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_ZAHLUNGSTEXT", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_MITARBEITER", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("N_RECHNUNGSART", "BEZ", "BEZ_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
    add("ZAHLUNG", "ART", "ART_TMP", "250", "DOM_TEXT250", "DOM_TEXT250_TMP");
}

std::vector<std::string> TBGRepair::plainSequence()
{
    TBGRepair r;
    return sql::plainSequence(r.FToCorrectList);
}

namespace {


// The server's drive is full (or the quota of its user used up). The server sends the system's
// error as text, in the language of its system: the common ones are known here.
bool diskFull(const fbdata::FbError& fb)
{
    if (!fb.has(isc_io_error) && !fb.has(isc_io_write_err)) return false;
    const std::string_view what = fb.what();
    // ASCII parts only: the encoding of a German system's text is not known here.
    for (const char* text : {"No space left on device", "Disk quota exceeded", "not enough space on the disk",
                             "Speicherplatz auf dem Datentr"})
        if (what.find(text) != std::string_view::npos) return true;
    return false;
}

// The attachments that hold the database now, named as the check names them; empty where there is
// none or the server cannot be asked. The run's own connection is open again afterwards, as the way
// back needs it.
std::string holdersNow(StepRunner& run)
{
    try {
        fbdata::attachOnceFree(run.database());
        fbdata::FbSnapshot db(run.database());
        const std::vector<OtherAttachment> others = otherAttachments(db);
        return others.empty() ? std::string() : text::otherConnections(others);
    } catch (const std::exception&) {
        return {};
    }
}

// What to do after a failed step of `run`, where the server's error tells more than the step's own
// advice; `needed`: the bytes the run needs free, 0 where not known.
std::string failureAdvice(StepRunner& run, const TdmBG& data, Step step, const std::exception& e,
                          const std::string& folder, std::uint64_t needed, bool unseen)
{
    const auto* fb = dynamic_cast<const fbdata::FbError*>(&e);
    if (step == Step::Connect) return connectAdvice(data, e, folder, unseen);
    if (!fb) return {};
    if (diskFull(*fb))
        return text::driveFull(folder, needed, stepRecord(step).effects.changesNothingWhenFailing);
    // A workstation that came after the check keeps the shutdown from taking the database.
    if (step == Step::ShutDown) return holdersNow(run);
    // In single-user shutdown the server admits one attachment: when the run lets go of its own
    // for a moment, a workstation logging in as the same user can take it.
    if (fb->has(isc_shutdown) && stepRecord(step).effects.attachesInShutdown) return text::kOtherTookTheAttachment;
    // The server's backup attaches to the database on its own, after the run let go of it.
    if (step == Step::Backup && fb->has(isc_shutdown)) return text::kBackupBlockedByAttachment;
    if (step == Step::Backup && fbdata::isLostServer(*fb)) return text::kServerGoneDuringBackup;
    return {};
}

// Before the shutdown: a database the run may change, in a folder with room for the backup and the
// repair, into which the server may write. `needed` gets the bytes the run needs free.
bool roomForTheRun(StepRunner& run, const std::string& folder, std::uint64_t& needed)
{
    DatabaseFacts facts;
    if (!run.tryReading(Step::CheckDatabase, {}, [&](fbdata::FbSnapshot& db) {
            facts = readDatabaseFacts(db);
        }))
        return false;
    needed = bytesNeeded(facts.size);
    std::string refusal = roomRefusal(facts, folder, platform::folderRoom(folder, facts.serverProcess));
    // The permissions suggest; the server proves it, as the user the run logs in as.
    if (refusal.empty())
        refusal = serverWriteRefusal(std::string(kServerHost) + ":", folder, run.database().beforeConnect);
    if (refusal.empty()) return true;
    warn(refusal);
    return false;
}

// Before anything else is looked at: a user who may shut the database down, back it up and change
// its tables (SYSDBA, the owner, or on a server that knows system privileges a role with them).
bool mayRepair(StepRunner& run)
{
    Standing standing;
    if (!run.tryReading(Step::CheckDatabase, {}, [&](fbdata::FbSnapshot& db) {
            standing = readStanding(db, run.database().serverVersion());
        }))
        return false;
    const std::string refusal = rightsRefusal(standing);
    if (refusal.empty()) return true;
    warn(refusal);
    return false;
}


}  // namespace

void protocolConnection(TdmBG& dm, const std::string& folder, bool connected)
{
    Protocol* protocol = currentProtocol();
    if (!protocol) return;
    fbdata::FbConnection& con = dm.fdConBG;
    protocol->section("Einstellungen", {"Ordner der Datenbank: " + folder, "Verbindung: " + con.Param("Database"),
                                        "Benutzer: " + con.Param("User_Name"),
                                        std::string("Passwort: ") + (dm.passwordGiven ? "eingestellt" : "keines"),
                                        "Zeichensatz der Verbindung: " + con.Param("CharacterSet")});
    try {
        const fbdata::FbClient& client = fbdata::fbClient();
        const std::string version = client.version();
        protocol->section("Client-Bibliothek", {client.libraryPath, "Version: " + (version.empty() ? "?" : version)});
    } catch (const std::exception& e) {
        protocol->section("Client-Bibliothek", {e.what()});
    }
    if (!connected) return;
    std::vector<std::string> database{"Server: " + con.serverVersion()};
    try {
        fbdata::FbSnapshot db(con);
        const auto row = db.rows(sql::protocolFacts()).at(0);
        const auto number = [](const fbdata::Value& v) { return v ? std::stoll(*v) : 0LL; };
        database.push_back("ODS: " + row.at(0).value_or("?") + "." + row.at(1).value_or("?"));
        database.push_back("Datei: " + row.at(4).value_or("?"));
        database.push_back("Seitengröße: " + std::to_string(number(row.at(2))) + " Bytes, Seiten: " +
                           std::to_string(number(row.at(3))) + ", Größe: " +
                           std::to_string(number(row.at(2)) * number(row.at(3))) + " Bytes");
    } catch (const std::exception& e) {
        database.push_back(e.what());
    }
    const platform::FolderRoom room = platform::folderRoom(folder);
    database.push_back("Frei im Ordner: " +
                       (room.freeBytes ? std::to_string(*room.freeBytes) + " Bytes" : std::string("nicht bekannt")));
    protocol->section("Datenbank", database);
}

std::string connectAdvice(const TdmBG& dm, const std::exception& e, const std::string& folder, bool unseen)
{
    const auto* fb = dynamic_cast<const fbdata::FbError*>(&e);
    if (!fb) return {};
    // No server here and no folder either: most likely a workstation, not the server's computer.
    if (unseen && fb->has(isc_network_error))
        return text::noServerNoFolderHere(folder);
    // A server that is just ending (or starting) still takes the connection and then rejects it.
    if (fb->has(isc_network_error) || fb->has(isc_connect_reject))
        return text::kServerNotAnswering;
    if (fb->has(isc_io_error))
        return text::noDatabaseFile(folder, kDatabaseFile);
    if (fb->has(isc_shutdown))
        return text::kHeldElsewhere;
    if (fb->has(isc_login) && !dm.passwordGiven)
        return text::loginWithoutPassword(dm.fdConBG.Param("User_Name"));
    if (fb->has(isc_login))
        return text::loginRefused(dm.fdConBG.Param("User_Name"));
    // The server opens a file it may not write read-only and then refuses the attachment.
    if (fb->has(isc_no_priv))
        return text::fileReadOnly(kDatabaseFile, folder);
    return {};
}

namespace {

// The server refused an attachment that keeps the database's triggers quiet to this user ("You
// must be either SYSDBA or owner of the database").
bool refusedQuietTriggers(const fbdata::FbError& e) { return e.has(isc_adm_task_denied); }

void quietTriggers(TdmBG& dm, bool quiet)
{
    dm.fdConBG.SetParam("NoDBTriggers", quiet ? "True" : "");
    dm.fdServiceBG.SetParam("NoDBTriggers", quiet ? "True" : "");
}

}  // namespace

void attachAsTheRun(TdmBG& dm, const std::string& charset)
{
    dm.fdConBG.SetParam("CharacterSet", charset);
    // The database's own triggers on connect, disconnect and transactions could block the run
    // or write during it: its attachments and its backup keep them quiet. The server allows that
    // only to a user the run accepts; any other attaches as it is, to be told so by the check of
    // its rights.
    quietTriggers(dm, true);
    try {
        fbdata::attachOnceFree(dm.fdConBG);
        return;
    } catch (const fbdata::FbError& e) {
        if (!refusedQuietTriggers(e)) throw;
    }
    quietTriggers(dm, false);
    fbdata::attachOnceFree(dm.fdConBG);
}

bool TBGRepair::StartRepair()
{
    nothingToDo_ = false;
    finishedStoppedRun_ = false;
    leftClosed_ = false;
    refusedClosed_.clear();
    notes_.clear();
    reachedDatabase_ = false;
    stepFailed_ = false;
    data_ = dmBG;
    StepRunner run(*data_, onProgress);
    // On every way out, an exception's too.
    struct Tally {
        TBGRepair& repair;
        const StepRunner& run;
        ~Tally() { repair.stepFailed_ = run.failed(); }
    } tally{*this, run};
    std::uint64_t needed = 0;
    bool unseen = false;
    run.adviceFor = [this, &run, &needed, &unseen](Step step, const std::exception& e) {
        return failureAdvice(run, *data_, step, e, folder_, needed, unseen);
    };
    if (!GetDBLocation()) return false;
    if (!onTheServersMachine(unseen)) return false;
    // What the server's service manager says goes to the protocol, word for word.
    dmBG->fdServiceBG.onOutput = [](const std::string& output) {
        if (Protocol* protocol = currentProtocol()) protocol->section("Ausgabe des Servers", {output});
    };
    const bool connected = ConnectWithCharset(run, "win1252");
    protocolConnection(*data_, folder_, connected);
    if (!connected) return false;
    // The server sees the database where this program cannot look at its room nor its backup.
    if (unseen) {
        warn(text::folderUnseen(folder_));
        return false;
    }
    reachedDatabase_ = true;
    // Before anything else: the run tells old rows from new ones by RDB$RECORD_VERSION.
    if (const std::string refusal = serverRefusal(run.database().serverVersion()); !refusal.empty()) {
        warn(refusal);
        return false;
    }
    if (!mayRepair(run)) return false;
    // The plan outlives the guard, which looks at it on its way out.
    RepairPlan plan;
    Safeguards guard(run, folder_ + kDatabaseFile, backupFile(folder_, "vor-Korrektur"),
                     backupFile(folder_, "Zwischenstand"), FToCorrectList);
    // Every way out of a failed run takes the guard's way back, here and only here, a std::exception
    // thrown between the steps included. Any other exception passes on and leaves what the guard
    // holds to the next run's recover(), as a stopped run does.
    bool ok = false;
    try {
        ok = repairUnderGuard(run, plan, guard, needed);
    } catch (const std::exception&) {
        guard.fail();
        throw;
    }
    if (!ok) guard.fail();
    leftClosed_ = guard.holdsShutdown();
    if (!refusedClosed_.empty()) {
        // Where the way back could not open it, its own box has said so and what the tables are.
        warn(guard.holdsShutdown() ? text::withoutUnchanged(refusedClosed_) : text::afterReopening(refusedClosed_));
        refusedClosed_.clear();
    }
    return ok;
}

bool TBGRepair::repairUnderGuard(StepRunner& run, RepairPlan& plan, Safeguards& guard, std::uint64_t& needed)
{
    if (!guard.recover()) return false;

    if (!checkDatabase(run, plan, guard, false)) return false;
    if (!plan.anything()) {
        // A stopped run got as far as its last change: this run releases the database and removes
        // the note, and that is a change to say, with the backup from before.
        const bool finishing = guard.finishesStoppedRun();
        run.follow(releaseSteps());
        guard.finished();
        if (!guard.release()) return false;
        nothingToDo_ = !finishing;
        finishedStoppedRun_ = finishing;
        if (finishing) notes_.push_back(text::stoppedRunFinished(existingFile(guard.backupFile())));
        if (finishing) addIncrementalNote(run, guard.backupFile());
        notes_.insert(notes_.end(), plan.notes.begin(), plan.notes.end());
        return Disconnect(run);
    }
    if (!roomForTheRun(run, folder_, needed)) return false;
    run.follow(runSteps(plan));
    // From here on the guard undoes what it did on every way out, and where a table cannot be
    // taken back, keeps the others out.
    if (!guard.secure(plan) || !checkDatabase(run, plan, guard, true)) return false;
    // The look alone in the database has the last word; where nobody wrote since the first one,
    // the list stays as it was.
    run.replan(runSteps(plan));
    // The look at the bytes switches the columns and back; a collation of their own does not come
    // back, and only the note keeps it.
    if (!guard.collations().empty()) guard.changing();
    std::vector<std::string> kept;
    for (const std::string& file : {guard.backupFile(), guard.interimBackupFile()})
        if (!file.empty()) kept.push_back(file);
    if (!checkBytes(run, plan, kept)) return false;
    guard.changing();
    if (!guard.triggersOff()) return false;
    const std::string user = run.database().Param("User_Name");
    {
        // The record versions the copies and the relabelling replace are collected once the office
        // reads its invoices again, not by the server beside the next table's rewrite while every
        // workstation waits.
        const auto oldVersions = run.holdOldVersions();
        for (const std::string& table : plan.tables) {
            const bool work = !plan.of(table).empty();
            if (!repairTable(run, plan, table, user)) return false;
            if (work) guard.done(table);
        }
    }
    if (!dropTempDomains(run, plan)) return false;
    guard.finished();
    if (!guard.release()) return false;
    notes_.push_back(text::backupNote(guard.backupFile(), guard.interimBackupFile()));
    addIncrementalNote(run, guard.interimBackupFile().empty() ? guard.backupFile() : guard.interimBackupFile());
    notes_.insert(notes_.end(), plan.notes.begin(), plan.notes.end());
    return Disconnect(run);
}

void TBGRepair::addIncrementalNote(StepRunner& run, const std::string& latest)
{
    if (latest.empty()) return;
    long long incremental = 0;
    // Only a note: where the history cannot be read, the run has succeeded all the same.
    run.tryReading(Step::CheckDatabase, {}, [&](fbdata::FbSnapshot& db) {
        const fbdata::Value count = db.rows(sql::incrementalBackups()).at(0).at(0);
        incremental = count ? std::stoll(*count) : 0;
    });
    if (incremental > 0) notes_.push_back(text::incrementalBase(latest));
}

bool TBGRepair::GetDBLocation()
{
    const std::optional<DatabasePlace> place = databasePlace();
    if (!place) {
        warn(text::noFolderSet());
        return false;
    }
    folder_ = place->folder;
    data_->fdConBG.SetParam("Database", place->connection);
    data_->fdServiceBG.SetParam("Server", kServerHost);
    return true;
}

bool TBGRepair::onTheServersMachine(bool& unseen)
{
    const platform::FolderPlace place = platform::folderPlace(folder_);
    if (place == platform::FolderPlace::Elsewhere) {
        warn(text::folderElsewhere(folder_));
        return false;
    }
    unseen = place == platform::FolderPlace::Unseen;
    return true;
}

bool TBGRepair::ConnectWithCharset(StepRunner& run, const std::string& Charset)
{
    return run.tryUnlisted(Step::Connect, {}, [&] { attachAsTheRun(*data_, Charset); });
}

bool TBGRepair::checkDatabase(StepRunner& run, RepairPlan& plan, const Safeguards& guard, bool secured)
{
    Inspection found;
    bool shutDown = false;
    if (!run.tryReading(Step::CheckDatabase, {}, [&](fbdata::FbSnapshot& db) {
            // A database a stopped run left closed stays so for this run alone.
            shutDown =
                !secured && !guard.holdsShutdown() && db.rows(sql::shutdownMode()).at(0).at(0) != std::string("0");
            // What the look before the shutdown counted stands for a table nobody has written to since.
            if (!shutDown) found = inspect(db, FToCorrectList, guard.collations(), secured ? &plan : nullptr);
            // The byte check's refusal of the same rows, without looking again.
            if (!shutDown && !secured && found.refusal.empty() && found.plan.anything())
                found.refusal = standingRefusal(run.database().Param("Database"), db);
        }))
        return false;
    if (shutDown) {
        warn(text::databaseShutDown());
        return false;
    }
    if (!found.refusal.empty()) {
        if (!secured && guard.holdsShutdown())
            refusedClosed_ = found.refusal;
        else
            warn(found.refusal);
        return false;
    }
    plan = std::move(found.plan);
    return true;
}

bool TBGRepair::Disconnect(StepRunner& run)
{
    return run.tryDisconnect();
}
