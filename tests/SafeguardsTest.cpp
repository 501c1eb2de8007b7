// Around the run, on the real server: the other workstations kept out while it changes the
// database, a backup before its first change, the application's triggers kept from firing on the
// copies, and whatever a run stopped the hard way leaves cleaned up and finished by the next one.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "Classes/BGRepair.h"
#include "Classes/Preconditions.h"
#include "Classes/Safeguards.h"
#include "DataModule/Cp1252.h"
#include "DataModule/FbService.h"
#include "Platform/Files.h"
#include "Platform/Settings.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

using fixture::cleanSchema;
using fixture::Contents;
using fixture::contains;
using fixture::mixedRecipe;
using fixture::Outcome;
using fixture::Program;
using fixture::sameContents;
using fixture::startsWith;
using fixture::text;

class Safeguards : public ::testing::Test {
protected:
    fixture::Settings settings;
};

std::vector<std::string> backups(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".nbk") out.push_back(entry.path().filename().string());
    return out;
}

// Every backup file of `folder` by name, with its bytes.
std::map<std::string, std::string> backupFiles(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const std::string& name : backups(folder)) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        out[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// The text of the run's note in the database; empty where there is none.
std::string noteOf(const std::string& folder)
{
    const auto rows = fixture::Db(folder).rows(std::string("select cast(rdb$description as varchar(8000)) from "
                                                           "rdb$generators where rdb$generator_name = '") +
                                               kNoteName + "'");
    return rows.empty() || !rows[0][0] ? std::string() : fbdata::fromCp1252(*rows[0][0]);
}

std::string backupState(const std::string& folder)
{
    return fixture::trimmed(fixture::Db(folder).rows("select mon$backup_state from mon$database").at(0).at(0));
}

// `before` still there in `now`, name and bytes.
::testing::AssertionResult kept(const std::map<std::string, std::string>& before,
                                const std::map<std::string, std::string>& now)
{
    for (const auto& [name, bytes] : before) {
        const auto it = now.find(name);
        if (it == now.end()) return ::testing::AssertionFailure() << name << " is gone";
        if (it->second != bytes) return ::testing::AssertionFailure() << name << " was changed";
    }
    return ::testing::AssertionSuccess();
}

// Another workstation tries to save an invoice at every step of the run: from the shutdown to
// letting the workstations in again it cannot even attach, and what it saved before is kept.
TEST_F(Safeguards, OtherWorkstationsCannotWriteWhileTheRunChangesTheDatabase)
{
    fixture::Folder f("keepout");
    Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    // From the look after the backup to letting the others in again, the run holds the one
    // attachment the shutdown allows; before it and afterwards the database is open as ever.
    enum Phase { Before, Locked, After } phase = Before;
    int writes[3] = {0, 0, 0}, refused[3] = {0, 0, 0};
    bool backedUp = false;
    Program program;
    const Outcome o = program.run({}, [&](const std::string& what) {
        if (backedUp && phase == Before) phase = Locked;
        if (contains(what, "wieder für alle Arbeitsplätze freigegeben")) phase = After;
        backedUp = backedUp || contains(what, "wird gesichert");
        try {
            fixture::Db other(f.path());
            other.exec("update RECHNUNG set BEMERKUNGEN = 'Neu 100 €' where ID = 1000");
            ++writes[phase];
        } catch (const fbdata::FbError& e) {
            ++refused[phase];
            EXPECT_TRUE(contains(e.what(), "shutdown")) << e.what();
        }
    });
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_EQ(writes[Locked], 0);
    EXPECT_GT(refused[Locked], 10);
    EXPECT_GT(writes[Before], 0) << "before the check the database is open as ever";
    EXPECT_GT(writes[After], 0);
    expected[{"RECHNUNG", 1000, "BEMERKUNGEN"}] = "Neu 100 €";
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

// A workstation that attaches between the check and the shutdown: the run stops with the advice,
// and nothing of it is left.
TEST_F(Safeguards, AWorkstationArrivingAfterTheCheckStopsTheRunBeforeAnyChange)
{
    fixture::Folder f("arriving");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());
    std::unique_ptr<fixture::Db> other;
    Program program;
    const Outcome o = program.run({}, [&](const std::string&) {
        if (!other) other = std::make_unique<fixture::Db>(f.path());
    });
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    EXPECT_TRUE(startsWith(o.boxes[0], "Ausnahmefehler in ShutdownDatabase: [BGData][FB]")) << o.boxes[0];
    EXPECT_TRUE(fixture::endsWith(o.boxes[0],
                                  "\n\nBitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die "
                                  "Korrektur erneut."))
        << o.boxes[0];
    other.reset();
    EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    EXPECT_TRUE(backups(f.path()).empty());
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
}

TEST_F(Safeguards, ABackupBeforeTheFirstChange)
{
    {
        SCOPED_TRACE("made, named in the outcome, and restorable to the state before the run");
        fixture::Folder f("backup");
        const Contents expected = fixture::build(f.path(), mixedRecipe());
        const fixture::Schema before = fixture::schema(f.path());
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        const auto made = backups(f.path());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_TRUE(startsWith(made[0], "BELEGDB-vor-Korrektur-20")) << made[0];
        ASSERT_FALSE(o.notes.empty());
        EXPECT_TRUE(contains(o.notes[0], f.path() + "/" + made[0])) << o.notes[0];

        fixture::Folder restored("restored");
        fbdata::FbService svc;
        fixture::logIn(svc);
        svc.restore(restored.path() + "/BELEGDB.GDB", f.path() + "/" + made[0]);
        // The copy was made with the other workstations kept out; it comes back that way.
        svc.bringOnline(restored.path() + "/BELEGDB.GDB");
        const fixture::Schema back = fixture::schema(restored.path());
        EXPECT_EQ(back.columns, before.columns);
        EXPECT_EQ(back.formats, before.formats);
        EXPECT_TRUE(fixture::anyUnreadable(restored.path())) << "the backup holds the damaged state";
        // And the restored database repairs like the original.
        settings.write(restored.path());
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(restored.path())));
    }
    {
        SCOPED_TRACE("none when nothing needs a repair");
        fixture::Folder f("backup-none");
        fixture::build(f.path(), {{}, fixture::germanRows(1), {}});
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok && o.nothingToDo) << text(o.boxes);
        EXPECT_TRUE(backups(f.path()).empty());
    }
    {
        SCOPED_TRACE("refused when it cannot be made: nothing changed");
        fixture::Folder f("backup-refused");
        const Contents expected = fixture::build(f.path(), mixedRecipe());
        const fixture::Schema before = fixture::schema(f.path());
        settings.write(f.path());
        Program program;
        struct Case {
            const char* name;
            std::function<void()> prepare, undo;
            std::string box;
        };
        const std::vector<Case> cases = {
            {"the database locked for a physical backup",
             [&] { fixture::Db(f.path()).exec("alter database begin backup"); },
             [&] { fixture::Db(f.path()).exec("alter database end backup"); },
             "Die Datenbank ist für eine Sicherung gesperrt (nbackup -L)"},
            {"the server fails to write the file",
             [] {
                 fbdata::setFaultInjector([](fbdata::ClientCall call, const std::string& action) {
                     return call == fbdata::ClientCall::Service && action == "nbak"
                                ? fbdata::Fault{isc_random, "Error creating backup file: No space left on device"}
                                : fbdata::Fault{};
                 });
             },
             [] { fbdata::setFaultInjector(nullptr); },
             "Ausnahmefehler in BackupDatabase: [BGData][FB]Error creating backup file: No space left on device"},
            {"the server stops answering during the backup",
             [] {
                 fbdata::setFaultInjector([](fbdata::ClientCall call, const std::string& action) {
                     return call == fbdata::ClientCall::Service && action == "nbak"
                                ? fbdata::Fault{isc_net_read_err, "Error reading data from the connection."}
                                : fbdata::Fault{};
                 });
             },
             [] { fbdata::setFaultInjector(nullptr); },
             "Ausnahmefehler in BackupDatabase: [BGData][FB]Error reading data from the connection.\r\nUnsuccessful "
             "execution caused by a system error that precludes successful execution of subsequent statements\n\nDer "
             "Firebird-Server hat während der Sicherung nicht mehr geantwortet. Bitte prüfen Sie, ob er läuft "
             "(unter Windows der Dienst „Firebird Server“), und starten Sie die Korrektur dann erneut; sie räumt "
             "auf, was die abgebrochene Sicherung hinterlassen hat. Die Datenbank wurde nicht verändert."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.prepare();
            const Outcome o = program.run();
            c.undo();
            EXPECT_FALSE(o.ok);
            ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
            EXPECT_TRUE(startsWith(o.boxes[0], c.box)) << o.boxes[0];
            EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
            EXPECT_TRUE(backups(f.path()).empty());
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    }
}

// A workstation logging in as the run lets go of its attachment for the backup takes the one
// attachment the shutdown allows, and the server cannot make the backup: the box says first that
// the database stays closed, then that a workstation got in and what to do, not that room or the
// right to write are missing. Once it has gone, the next run repairs the database.
TEST_F(Safeguards, AWorkstationGettingInBeforeTheBackupIsNamed)
{
    fixture::Folder f("backup-taken");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    Program program;
    std::unique_ptr<fixture::Db> workstation;
    const Outcome o = program.run({}, [&](const std::string& what) {
        if (!workstation && startsWith(what, "Die Datenbank wird gesichert"))
            workstation = std::make_unique<fixture::Db>(f.path());
    });
    ASSERT_TRUE(workstation);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    const std::string shutDown = ": [BGData][FB]database " + f.path() + "/BELEGDB.GDB shutdown\r\nUnsuccessful "
                                 "execution caused by a system error that precludes successful execution of subsequent "
                                 "statements\n\n";
    EXPECT_EQ(o.boxes[0],
              "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), bis die "
              "Korrektur erneut gelaufen ist: Sie ließ sich nicht wieder freigeben. An den Tabellen hat die "
              "Korrektur nichts verändert. Bitte starten Sie sie erneut, sobald die Ursache behoben ist.\n\n"
              "Ausnahmefehler in BackupDatabase" + shutDown + "Ausnahmefehler in Connect" + shutDown +
                  "Ausnahmefehler in OnlineDatabase" + shutDown +
                  "Ein anderer Arbeitsplatz hat sich mit der Datenbank verbunden, als die Korrektur sie für die "
                  "Sicherung losließ, und so konnte der Firebird-Server die Sicherung nicht anlegen; an Platz und "
                  "Schreibrecht liegt es nicht. Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten "
                  "Sie die Korrektur erneut.");
    EXPECT_TRUE(backups(f.path()).empty());
    workstation.reset();
    EXPECT_EQ(fixture::shutdownMode(f.path()), 2);
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
    EXPECT_EQ(backups(f.path()).size(), 1u);
}

// The office makes nbackups of its own. Where it makes incremental ones, the run's level-0 backup
// becomes the base of the next: the notes say so and advise a new full backup. Full ones alone
// need no word.
TEST_F(Safeguards, TheOfficesIncrementalBackupsAreToldTheirNewBase)
{
    struct Case {
        const char* name;
        std::vector<int> levels;  // the office's backups before the run
        bool told;
    };
    const std::vector<Case> cases = {
        {"full and incremental backups", {0, 1}, true},
        {"full backups only", {0}, false},
    };
    fixture::Folder master("office-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("office");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        for (const int level : c.levels) {
            std::string out;
            ASSERT_EQ(fixture::runProgram({"fbsvcmgr", "localhost:service_mgr", "-user", "SYSDBA", "-fetch_password",
                                           fixture::serverDir() + "/sysdba.password", "action_nbak", "dbname",
                                           f.path() + "/BELEGDB.GDB", "nbk_file",
                                           f.path() + "/Buero-" + std::to_string(level) + ".nbk", "nbk_level",
                                           std::to_string(level)},
                                          &out),
                      0)
                << out;
        }
        const auto office = backups(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        std::string made;
        for (const std::string& b : backups(f.path()))
            if (std::find(office.begin(), office.end(), b) == office.end()) made = f.path() + "/" + b;
        ASSERT_FALSE(made.empty());
        const std::string note =
            "Diese Datenbank wird auch mit nbackup in Stufen gesichert. Die Sicherung der Korrektur (" + made +
            ") ist eine vollständige Sicherung der Stufe 0 und damit die Grundlage der nächsten Sicherung der "
            "Stufe 1; ohne sie lässt sich jene nicht zurückspielen. Bitte legen Sie jetzt eine neue vollständige "
            "Sicherung an (gbak arbeitet wieder, seit die Spalten korrigiert sind, oder nbackup mit Stufe 0) und "
            "bewahren Sie die Sicherung der Korrektur auf, solange Sicherungen der Stufe 1 auf ihr aufbauen.";
        EXPECT_EQ(std::count(o.notes.begin(), o.notes.end(), note), c.told ? 1 : 0) << text(o.notes);
    }
}

// The repair is not a user's change: the application's triggers do not see its copies, and each
// is in its former state afterwards, an inactive one included.
TEST_F(Safeguards, TriggersDoNotFireOnTheCopiesAndComeBackAsTheyWere)
{
    fixture::Folder f("triggers");
    fixture::Recipe recipe = mixedRecipe();
    recipe.earlySql = {
        "create table AUDIT (ID integer, ART varchar(10));",
        "alter table RECHNUNG add GEAENDERT timestamp default '2020-01-01';",
        "create exception E_GEBUCHT 'Gebuchte Zahlungen lassen sich nicht ändern';",
        "set term ^;",
        "create trigger TR_AUDIT for RECHNUNG after update as begin insert into AUDIT values (new.ID, 'UPDATE'); end^",
        "create trigger TR_STAMP for RECHNUNG before update as begin new.GEAENDERT = current_timestamp; end^",
        "create trigger TR_GEBUCHT for ZAHLUNG before update as begin exception E_GEBUCHT; end^",
        "create trigger ALT_AUS for N_MITARBEITER inactive before update as begin exception E_GEBUCHT; end^",
        "set term ;^"};
    const Contents expected = fixture::build(f.path(), recipe);
    settings.write(f.path());
    Program program;
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    fixture::Db db(f.path());
    EXPECT_EQ(fixture::trimmed(db.rows("select count(*) from AUDIT")[0][0]), "0");
    EXPECT_EQ(fixture::trimmed(db.rows("select count(*) from RECHNUNG where GEAENDERT <> '2020-01-01'")[0][0]), "0");
    std::map<std::string, std::string> state;
    for (const auto& row : db.rows("select trim(rdb$trigger_name), rdb$trigger_inactive from rdb$triggers where "
                                   "coalesce(rdb$system_flag, 0) = 0 and rdb$relation_name in ('RECHNUNG', 'ZAHLUNG', "
                                   "'N_MITARBEITER')"))
        state[*row[0]] = *row[1];
    EXPECT_EQ(state, (std::map<std::string, std::string>{
                         {"TR_AUDIT", "0"}, {"TR_STAMP", "0"}, {"TR_GEBUCHT", "0"}, {"ALT_AUS", "1"}}));
}

// A run that dies at any of its steps, the server running on: the database may be left closed to
// the workstations and the triggers off; the next run opens it again, switches them back on and
// finishes the repair, with every value and attribute right.
TEST_F(Safeguards, ARunKilledAtAnyStepIsFinishedByTheNextOne)
{
    fixture::Folder master("killed-master");
    const Contents expected =
        fixture::build(master.path(), fixture::withAuditTrigger(fixture::withAttributes(mixedRecipe())));
    const std::string attributes = fixture::columnAttributes(master.path());
    // Where to die: before the first announcement of each kind of step.
    std::vector<int> kills;
    {
        fixture::Folder f("killed-count");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        for (std::size_t i = 0; i < o.steps.size(); ++i)
            if (i == 0 || o.steps[i] != o.steps[i - 1]) kills.push_back(o.progress[i].first);
    }
    ASSERT_GT(kills.size(), 10u);
    for (const int at : kills) {
        SCOPED_TRACE("killed before step " + std::to_string(at));
        fixture::Folder f("killed");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        std::string output;
        ASSERT_EQ(fixture::runProgram({BG_KILL_DRIVER, std::to_string(at)}, &output), 128 + SIGKILL) << output;
        Program program;
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(fixture::steadyProgress(again));
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        EXPECT_EQ(fixture::columnAttributes(f.path()), attributes);
        fixture::Db db(f.path());
        EXPECT_EQ(fixture::trimmed(db.rows("select count(*) from AUDIT")[0][0]), "0");
        // The one backup from before, named at the end; a stopped run's state, closed to the
        // workstations until now, is not saved again.
        std::vector<std::string> whole;
        for (const std::string& b : backups(f.path()))
            if (!fixture::endsWith(b, "-unvollständig.nbk")) whole.push_back(b);
        ASSERT_EQ(whole.size(), 1u) << fixture::join(backups(f.path()), ", ");
        EXPECT_TRUE(startsWith(whole[0], "BELEGDB-vor-Korrektur-")) << whole[0];
        // Killed after the last change, only the release was left: that run says it finished the
        // stopped one. Either way the backup from before is named.
        EXPECT_FALSE(again.nothingToDo);
        ASSERT_FALSE(again.notes.empty());
        EXPECT_TRUE(contains(again.notes[0], f.path() + "/" + whole[0] + " (Stand vor der Korrektur)."))
            << again.notes[0];
    }
}

// A stopped run's attachment outlives its process until the server notices, and in single-user
// shutdown it holds the one attachment allowed: the next run waits for it a few seconds, and
// says what to do when it does not go.
TEST_F(Safeguards, TheAttachmentOfAStoppedRunIsWaitedFor)
{
    fixture::Folder f("lingering");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    const std::string database = f.path() + "/BELEGDB.GDB";
    fbdata::FbService svc;
    fixture::logIn(svc);
    const auto stoppedAfterTheShutdown = [&] {
        fixture::Db(f.path()).exec(std::string("create sequence ") + kNoteName);
        svc.shutdownSingle(database);
        return std::make_unique<fixture::Db>(f.path());
    };
    {
        SCOPED_TRACE("held for the whole wait");
        auto held = stoppedAfterTheShutdown();
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], "Ausnahmefehler in Connect: [BGData][FB]")) << o.boxes[0];
        EXPECT_TRUE(contains(o.boxes[0], "\n\nDie Datenbank ist für andere Arbeitsplätze gesperrt, und eine andere "
                                         "Verbindung hält sie noch"))
            << o.boxes[0];
        held.reset();
        svc.bringOnline(database);
        fixture::Db(f.path()).exec(std::string("drop sequence ") + kNoteName);
    }
    {
        SCOPED_TRACE("gone after a moment");
        auto held = stoppedAfterTheShutdown();
        std::thread goes([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            held.reset();
        });
        Program program;
        const Outcome o = program.run();
        goes.join();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

// A stopped run left the database closed with its tables as they were, and the next run is
// refused at its first look: it opens the database again on its way out, and its box says so
// instead of that nothing changed; the refusal itself is the one a database never closed gets.
TEST_F(Safeguards, ARefusalAfterAStoppedRunsShutdownSaysTheDatabaseIsOpenAgain)
{
    fixture::Folder master("reopened-master");
    fixture::build(master.path(), {fixture::germanRows(1), {}, {"drop table N_RECHNUNGSART;"}});
    std::string refusal;
    {
        fixture::Folder f("reopened-plain");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        const Outcome o = Program().run();
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        const std::string unchanged = " Die Datenbank wurde nicht verändert.";
        ASSERT_TRUE(fixture::endsWith(o.boxes[0], unchanged)) << o.boxes[0];
        refusal = o.boxes[0].substr(0, o.boxes[0].size() - unchanged.size());
    }
    fixture::Folder f("reopened");
    fixture::copyDatabase(master.path(), f.path());
    settings.write(f.path());
    fixture::Db(f.path()).exec(std::string("create sequence ") + kNoteName);
    fbdata::FbService svc;
    fixture::logIn(svc);
    svc.shutdownSingle(f.path() + "/BELEGDB.GDB");
    const Outcome o = Program().run();
    EXPECT_FALSE(o.ok);
    const std::string reopened = " Die Datenbank ist wieder für alle Arbeitsplätze freigegeben; die unterbrochene "
                                 "Korrektur hatte sie gesperrt. An ihren Tabellen und Werten wurde nichts verändert.";
    EXPECT_EQ(o.boxes, std::vector<std::string>{refusal + reopened});
    EXPECT_TRUE(o.statements.empty()) << text(o.statements);
    EXPECT_EQ(fixture::shutdownMode(f.path()), 0);
}

// An exception the steps do not catch passes through the run: on its way out the run sends
// nothing more and shows no box, and leaves the database as a run stopped at that point leaves
// it (closed to the workstations, the note kept); the next run finishes the repair.
TEST_F(Safeguards, AnExceptionPassingThroughLeavesTheStateOfAStoppedRun)
{
    struct Stopped {};  // not a std::exception
    struct Case {
        const char* name;
        std::string at;     // the beginning of the step announced when the exception comes
        bool triggersOff;   // the application's triggers are off by then
    };
    const std::vector<Case> cases = {
        {"after the backup, before any change", "Die Texte werden zur Prüfung bereitgestellt", false},
        {"during the look at the bytes, the columns switched for it", "Die Texte werden geprüft", false},
        {"in the middle of RECHNUNG's relabelling", "RECHNUNG: Alte Texte werden umgeschlüsselt", true},
    };
    fixture::Folder master("passing-master");
    const Contents expected = fixture::build(master.path(), fixture::withAuditTrigger(mixedRecipe()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("passing");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        bool thrown = false;
        std::vector<std::string> after;
        {
            fixture::Recorder boxes;
            EXPECT_THROW(program.run([&](int, const std::string& sql) { if (thrown) after.push_back(sql); },
                                     [&](const std::string& what) {
                                         if (thrown || !startsWith(what, c.at)) return;
                                         thrown = true;
                                         throw Stopped{};
                                     }),
                         Stopped);
            ASSERT_TRUE(thrown);
            EXPECT_TRUE(boxes.messages.empty()) << text(boxes.messages);
        }
        EXPECT_TRUE(after.empty()) << text(after);
        // The run's attachment is the one the shutdown admits: the state is read through it.
        ASSERT_TRUE(dmBG->fdConBG.Connected());
        {
            fbdata::FbSnapshot db(dmBG->fdConBG);
            EXPECT_EQ(fixture::trimmed(db.rows("select mon$shutdown_mode from mon$database").at(0).at(0)), "2");
            const std::string note =
                std::string("select 1 from rdb$generators where rdb$generator_name = '") + kNoteName + "'";
            EXPECT_EQ(db.rows(note).size(), 1u);
            EXPECT_EQ(fixture::trimmed(db.rows("select rdb$trigger_inactive from rdb$triggers where rdb$trigger_name = "
                                               "'TR_AUDIT'").at(0).at(0)),
                      c.triggersOff ? "1" : "0");
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(again.boxes.empty()) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        EXPECT_EQ(fixture::trimmed(fixture::Db(f.path()).rows("select count(*) from AUDIT")[0][0]), "0");
        const auto made = backups(f.path());
        ASSERT_EQ(made.size(), 1u) << fixture::join(made, ", ");
        EXPECT_TRUE(startsWith(made[0], "BELEGDB-vor-Korrektur-")) << made[0];
    }
}

}  // namespace

namespace {

using fixture::neverWorse;

const char* nameOf(fbdata::ClientCall call)
{
    switch (call) {
    case fbdata::ClientCall::Attach: return "attach";
    case fbdata::ClientCall::Commit: return "commit";
    case fbdata::ClientCall::Service: return "service manager";
    default: return "call";
    }
}

// A failure at any step, injected in the client library: every commit (a schema step, a copy, a
// read), every attach of the database (the first and the reconnects) and of the service manager
// (shutdown, backup, online). Afterwards every value reads as before and the database is online,
// or it stays in single-user shutdown with the box saying so; the next run finishes.
TEST_F(Safeguards, AFailureAtAnyStepLeavesNoTableReadingWorse)
{
    using fbdata::ClientCall;
    fixture::Folder master("never-master");
    const Contents expected = fixture::build(master.path(), fixture::withAuditTrigger(mixedRecipe()));
    const Contents before = fixture::readable(master.path());
    const auto counted = [](ClientCall call, const std::string& what) {
        return call == ClientCall::Commit || call == ClientCall::Attach ||
               (call == ClientCall::Service && what == "attach");
    };
    std::map<ClientCall, int> calls;
    {
        fixture::Folder f("never-count");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        fbdata::setFaultInjector([&](ClientCall call, const std::string& what) {
            if (counted(call, what)) ++calls[call];
            return fbdata::Fault{};
        });
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        ASSERT_TRUE(o.ok) << text(o.boxes);
    }
    ASSERT_GT(calls[ClientCall::Commit], 10);
    ASSERT_EQ(calls[ClientCall::Service], 3) << "shutdown, backup, online";
    int closed = 0, undone = 0;
    for (const auto& [call, count] : calls)
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(std::string(nameOf(call)) + " " + std::to_string(n) + " fails");
            fixture::Folder f("never");
            fixture::copyDatabase(master.path(), f.path());
            settings.write(f.path());
            Program program;
            int seen = 0;
            fbdata::setFaultInjector([&, call = call, n = n](ClientCall c, const std::string& what) {
                if (c != call || !counted(c, what) || ++seen != n) return fbdata::Fault{};
                return fbdata::Fault{isc_random, "simulierter Fehler"};
            });
            const Outcome broken = program.run();
            fbdata::setFaultInjector(nullptr);
            ASSERT_GE(seen, n);
            if (!broken.ok) {
                EXPECT_TRUE(neverWorse(before, expected, f.path(), broken));
                EXPECT_TRUE(contains(broken.boxes.at(0), "simulierter Fehler")) << broken.boxes[0];
                (fixture::shutdownMode(f.path()) == 2 ? closed : undone)++;
                EXPECT_TRUE(fixture::steadyProgress(broken));
                const Outcome again = program.run();
                ASSERT_TRUE(again.ok) << text(again.boxes);
                EXPECT_TRUE(fixture::steadyProgress(again));
            }
            EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
            EXPECT_TRUE(cleanSchema(f.path()));
            EXPECT_EQ(fixture::trimmed(fixture::Db(f.path()).rows("select count(*) from AUDIT")[0][0]), "0");
        }
    EXPECT_GT(closed, 0) << "some failure comes too late to be taken back";
    EXPECT_GT(undone, 0);
}

// A small file system of its own for the database folder: full where the test wants it.
class SmallDisk {
public:
    SmallDisk(const std::string& path, long long bytes) : path_(path)
    {
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        // The server may hold the file a moment longer; the memory goes once it lets go.
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool readOnly() { return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    bool resize(long long bytes)
    {
        return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + std::to_string(bytes)).c_str()) == 0;
    }

private:
    std::string path_;
    bool mounted_ = false;
    std::string error_;
};

#define BG_NEED_TMPFS(t) \
    if (!(t).mounted()) GTEST_SKIP() << "needs root to mount a small tmpfs (the test runs as uid " << geteuid() << ")"

// Fills the drive of `folder` up to the last byte.
void fill(const std::string& folder)
{
    std::ofstream filler(folder + "/Fueller", std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    while (filler.write(chunk.data(), chunk.size())) {}
    filler.clear();
    for (int i = 0; i < (1 << 20) && filler.put('x'); ++i) filler.flush();
}

std::uint64_t freeBytes(const std::string& folder)
{
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(folder.c_str(), &fs), 0);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// The disk fills up during the copies, the backup still fitting: the run stops, and RECHNUNG is
// either as before and the database online, or it stays closed; with room again the next run
// finishes.
TEST_F(Safeguards, AFullDiskDuringTheCopiesLeavesNoTableReadingWorse)
{
    if (geteuid() != 0) GTEST_SKIP() << "Nur als root: der Test hängt für die volle Platte ein kleines tmpfs ein.";
    fixture::Folder master("disk-master");
    fixture::Recipe recipe = mixedRecipe();
    recipe.copies = 150;  // RECHNUNG large enough that its copies and their undo need new pages
    const Contents expected = fixture::build(master.path(), recipe);
    const Contents before = fixture::readable(master.path());
    const long long size = static_cast<long long>(std::filesystem::file_size(master.path() + "/BELEGDB.GDB"));
    fixture::Folder f("disk");
    // Room enough for the run to begin; the disk fills up once the backup is made, as the copies begin.
    SmallDisk disk(f.path(), size + static_cast<long long>(bytesNeeded(size)) + (4 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "Kein tmpfs einhängbar (" << disk.error() << ").";
    fixture::copyDatabase(master.path(), f.path());
    settings.write(f.path());
    Program program;
    bool filled = false;
    const Outcome full = program.run({}, [&](const std::string& what) {
        if (filled || !startsWith(what, "RECHNUNG: Neue Spalten werden angelegt")) return;
        filled = true;
        fill(f.path());
    });
    ASSERT_TRUE(filled);
    ASSERT_FALSE(full.ok) << "the disk did not fill up";
    EXPECT_TRUE(contains(full.boxes.at(0), "No space left on device")) << text(full.boxes);
    EXPECT_TRUE(neverWorse(before, expected, f.path(), full));
    // Taken back or left closed, the database is no longer what its backup holds: the backup stays.
    const std::size_t kept = backups(f.path()).size();
    EXPECT_EQ(kept, 1u);
    {
        SCOPED_TRACE("started again with the disk still full");
        const Outcome still = program.run();
        if (!still.ok) {
            EXPECT_TRUE(neverWorse(before, expected, f.path(), still));
        }
        EXPECT_EQ(backups(f.path()).size(), kept) << "no second backup";
    }
    std::filesystem::remove(f.path() + "/Fueller");
    ASSERT_TRUE(disk.resize(8 * size + (32 << 20)));
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
    // One from before; a state left open to the workstations in between is saved as what it is.
    const auto made = backups(f.path());
    EXPECT_EQ(std::count_if(made.begin(), made.end(),
                            [](const std::string& b) { return startsWith(b, "BELEGDB-vor-Korrektur-"); }),
              1)
        << fixture::join(made, ", ");
    EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](const std::string& b) {
        return startsWith(b, "BELEGDB-vor-Korrektur-") || startsWith(b, "BELEGDB-Zwischenstand-");
    })) << fixture::join(made, ", ");
}

// The shutdown is refused (a workstation came in), and attaching again fails too: the run gives
// up once, with one box that says the database is open to all as it was.
TEST_F(Safeguards, ARefusedShutdownAndAFailedReconnectMakeOneBoxWithTheState)
{
    fixture::Folder f("refused-twice");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());
    bool shutDownRefused = false;
    fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& what) {
        if (call == fbdata::ClientCall::Service && what == "attach" && !shutDownRefused) {
            shutDownRefused = true;
            return fbdata::Fault{isc_random, "simulierte Ablehnung"};
        }
        if (call == fbdata::ClientCall::Attach && shutDownRefused)
            return fbdata::Fault{isc_random, "simulierter Verbindungsfehler"};
        return fbdata::Fault{};
    });
    Program program;
    const Outcome o = program.run();
    fbdata::setFaultInjector(nullptr);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    // The client's second line for an error of this kind.
    const std::string more = "\r\nUnsuccessful execution caused by system error that does not preclude successful "
                             "execution of subsequent statements";
    EXPECT_EQ(o.boxes[0],
              "Ausnahmefehler in ShutdownDatabase: [BGData][FB]simulierte Ablehnung" + more + "\n\n"
              "Ausnahmefehler in Connect: [BGData][FB]simulierter Verbindungsfehler" + more + "\n\n"
              "Die Datenbank ist für alle Arbeitsplätze freigegeben, und an ihren Tabellen hat die Korrektur nichts "
              "verändert. Den Vermerk der Korrektur (die Sequenz ZEICHENSATZ_KORREKTUR) entfernt die nächste "
              "Korrektur.\n\n"
              "Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.");
    EXPECT_EQ(fixture::shutdownMode(f.path()), 0);
    EXPECT_EQ(fixture::schema(f.path()).columns, before.columns);
    EXPECT_TRUE(backups(f.path()).empty());
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

// The backup named "before" is the one from before the first change. A run left the database
// closed: the next one takes no backup and names the first. A run took its changes back, with or
// without a table finished: the backup stays (record formats and versions are not what it holds),
// the note keeps its name, and the next run saves the state as what it is and names both.
TEST_F(Safeguards, TheBackupFromBeforeIsTheOneNamedAtTheEnd)
{
    struct Case {
        const char* name;
        std::string statement;  // the beginning of the statement that fails once
        int mode;               // the shutdown mode the failure leaves
        std::size_t backupsAfter;
        std::string outcome;    // the end of the failure's box, where the changes were taken back
    };
    const std::vector<Case> cases = {
        {"RECHNUNG's originals dropped, the renames fail", "alter table \"RECHNUNG\" alter column \"NR_STRING_TMP\" to",
         2, 1, {}},
        {"RECHNUNG finished, N_ZAHLUNGSTEXT's columns refused", "alter table \"N_ZAHLUNGSTEXT\" add", 0, 2,
         "\n\nDie Korrektur hat ihre Änderungen zurückgenommen: Fertig korrigiert ist RECHNUNG, jede andere Tabelle "
         "liest sich wieder wie vor der Korrektur, und die Datenbank ist wieder für alle Arbeitsplätze freigegeben."},
        {"RECHNUNG's relabelling refused, taken back", "UPDATE \"RECHNUNG\" SET \"NR_STRING_TMP\" = coalesce(", 0, 2,
         "\n\nDie Korrektur hat ihre Änderungen zurückgenommen: Jede Tabelle liest sich wieder wie vor der "
         "Korrektur, und die Datenbank ist wieder für alle Arbeitsplätze freigegeben."},
    };
    fixture::Folder master("before-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("before");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        bool failed = false;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
            if (failed || call != fbdata::ClientCall::Execute || !startsWith(sql, c.statement)) return fbdata::Fault{};
            failed = true;
            return fbdata::Fault{isc_random, "simulierter Fehler"};
        });
        const Outcome broken = program.run();
        fbdata::setFaultInjector(nullptr);
        ASSERT_TRUE(failed);
        EXPECT_FALSE(broken.ok);
        EXPECT_EQ(fixture::shutdownMode(f.path()), c.mode) << text(broken.boxes);
        const auto first = backups(f.path());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(startsWith(first[0], "BELEGDB-vor-Korrektur-")) << first[0];
        EXPECT_TRUE(contains(noteOf(f.path()), "Sicherung: \"" + f.path() + "/" + first[0] + "\"")) << noteOf(f.path());
        if (!c.outcome.empty()) {
            ASSERT_EQ(broken.boxes.size(), 1u) << text(broken.boxes);
            EXPECT_TRUE(fixture::endsWith(broken.boxes[0], c.outcome)) << broken.boxes[0];
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        const auto all = backups(f.path());
        ASSERT_EQ(all.size(), c.backupsAfter) << fixture::join(all, ", ");
        ASSERT_FALSE(again.notes.empty());
        const std::string restore = " Wie sie sich zurückspielen lässt, steht in " + platform::restoreGuide() + ".";
        std::string note = "Vor der Korrektur wurde die Datenbank gesichert: " + f.path() + "/" + first[0] +
                           " (Stand vor der Korrektur)." + restore;
        if (c.backupsAfter == 2) {
            const std::string interim = all[0] == first[0] ? all[1] : all[0];
            EXPECT_TRUE(startsWith(interim, "BELEGDB-Zwischenstand-")) << interim;
            note += " Den Zwischenstand, den eine unterbrochene Korrektur hinterlassen hatte, hält eine zweite "
                    "Sicherung: " + f.path() + "/" + interim + ".";
        }
        EXPECT_EQ(again.notes[0], note);
    }
}

// A table whose old rows an earlier run relabelled is never taken back, also when a later run
// fails elsewhere: its rows' ages no longer tell old from new, and only finishing it is safe.
TEST_F(Safeguards, ATableAnEarlierRunRelabelledIsOnlyFinished)
{
    fixture::Folder f("relabelled");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    Program program;
    const auto failOnce = [](const std::string& statement) {
        auto failed = std::make_shared<bool>(false);
        fbdata::setFaultInjector([failed, statement](fbdata::ClientCall call, const std::string& sql) {
            if (*failed || call != fbdata::ClientCall::Execute || !startsWith(sql, statement)) return fbdata::Fault{};
            *failed = true;
            return fbdata::Fault{isc_random, "simulierter Fehler"};
        });
    };
    failOnce("alter table \"RECHNUNG\" drop");
    const Outcome first = program.run();
    ASSERT_FALSE(first.ok);
    ASSERT_EQ(fixture::shutdownMode(f.path()), 2) << text(first.boxes);
    // The next run fails before it comes to RECHNUNG: at the look at the other tables' bytes.
    failOnce("alter table \"N_ZAHLUNGSTEXT\" alter column \"BEZ\" type \"DOM_TEXT250_TMP\"");
    const Outcome second = program.run();
    fbdata::setFaultInjector(nullptr);
    ASSERT_FALSE(second.ok);
    ASSERT_EQ(second.boxes.size(), 1u) << text(second.boxes);
    EXPECT_TRUE(contains(second.boxes[0], "In RECHNUNG sind die alten Texte schon umgeschlüsselt")) << second.boxes[0];
    EXPECT_EQ(fixture::shutdownMode(f.path()), 2);
    const Outcome third = program.run();
    ASSERT_TRUE(third.ok) << text(third.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

// Refused after its look at the bytes, again and again: no backup is left, and only the first
// press costs record formats (the look switches the columns there and back), which its box says;
// the others give the same refusal without changing anything.
TEST_F(Safeguards, ARefusedDatabaseCostsNoFormatsOrBackupsPressAfterPress)
{
    fixture::Folder f("refused-again");
    auto rows = fixture::germanRows(1);
    rows.push_back({"N_ZAHLUNGSTEXT", 77, {{"BEZ", "Geb\u0081hr"}}});
    fixture::build(f.path(), {rows, fixture::germanRows(1000), {}});
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());
    Program program;
    const Outcome first = program.run();
    EXPECT_FALSE(first.ok);
    ASSERT_EQ(first.boxes.size(), 1u) << text(first.boxes);
    EXPECT_TRUE(contains(first.boxes[0], "N_ZAHLUNGSTEXT.BEZ bei ID = 77")) << first.boxes[0];
    EXPECT_TRUE(backups(f.path()).empty());
    const fixture::Schema afterFirst = fixture::schema(f.path());
    EXPECT_EQ(afterFirst.columns, before.columns);
    EXPECT_EQ(afterFirst.formats.at("RECHNUNG"), before.formats.at("RECHNUNG") + 2);
    // The first press says what its look spent; the others change nothing and say so.
    const std::string spent = " An Spalten und Werten der Datenbank wurde nichts verändert; nur die Prüfung hat zwei "
                              "Formatversionen jeder geprüften Tabelle verbraucht.";
    ASSERT_TRUE(fixture::endsWith(first.boxes[0], spent)) << first.boxes[0];
    const std::string standing =
        first.boxes[0].substr(0, first.boxes[0].size() - spent.size()) + " Die Datenbank wurde nicht verändert.";
    for (int press = 2; press <= 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.boxes, std::vector<std::string>{standing});
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(afterFirst, f.path()));
        EXPECT_TRUE(backups(f.path()).empty());
    }
    // A row written since: the look is made again.
    fixture::Db(f.path()).exec("delete from N_ZAHLUNGSTEXT where ID = 77");
    const Outcome mended = program.run();
    ASSERT_TRUE(mended.ok) << text(mended.boxes);
    EXPECT_TRUE(cleanSchema(f.path()));
}

// Refused after its look at the bytes, a column with a collation of its own has lost it on its
// way through the temporary domain: the box names it, that the note keeps it, and the backup that
// stays; the run that finishes puts it back.
TEST_F(Safeguards, ARefusalAtTheBytesNamesTheCollationsLostForNowAndTheBackup)
{
    fixture::Folder master("uncollated-master");
    fixture::build(master.path(), fixture::withAttributes({fixture::germanRows(1), {}, {}}));
    const std::string attributes = fixture::columnAttributes(master.path());
    fixture::Folder f("uncollated");
    auto rows = fixture::germanRows(1);
    rows.push_back({"N_ZAHLUNGSTEXT", 77, {{"BEZ", "Geb\u0081hr"}}});
    fixture::build(f.path(), fixture::withAttributes({rows, {}, {}}));
    settings.write(f.path());
    Program program;
    const Outcome o = program.run();
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(backups(f.path()).size(), 1u) << fixture::join(backups(f.path()), ", ");
    const std::string backup = f.path() + "/" + backups(f.path())[0];
    EXPECT_EQ(o.boxes,
              std::vector<std::string>{
                  "Diese Einträge enthalten Bytes, die in Windows-1252 kein Zeichen bedeuten (0x81, 0x8D, 0x8F, 0x90 "
                  "oder 0x9D); sie würden nach der Korrektur abgeschnitten:\nN_ZAHLUNGSTEXT.BEZ bei ID = 77\n\n"
                  "Bitte lassen Sie diese Einträge bereinigen und starten Sie die Korrektur erneut. An den Werten der "
                  "Datenbank wurde nichts verändert. Die Prüfung hat zwei Formatversionen jeder geprüften Tabelle "
                  "verbraucht, und diese Spalten haben dabei ihre eigene Sortierfolge vorerst verloren: "
                  "N_RECHNUNGSART.BEZ (PXW_INTL). Der Vermerk in der Datenbank hält sie fest; die nächste Korrektur, "
                  "die zu Ende läuft, stellt sie wieder her. Die Sicherung vom Stand davor bleibt erhalten: " +
                  backup + "."});
    EXPECT_NE(fixture::columnAttributes(f.path()), attributes);
    EXPECT_EQ(fixture::shutdownMode(f.path()), 0);
    fixture::Db(f.path()).exec("delete from N_ZAHLUNGSTEXT where ID = 77");
    const Outcome mended = program.run();
    ASSERT_TRUE(mended.ok) << text(mended.boxes);
    EXPECT_EQ(fixture::columnAttributes(f.path()), attributes);
}

// An earlier run left its first statement behind and no note: the run saves that state before
// it changes anything, and refused at the look at the bytes, it leaves no backup nobody names; the
// database is still what that backup held.
TEST_F(Safeguards, ARefusalAfterAnInterimBackupLeavesNoUnnamedBackup)
{
    fixture::Folder f("interim-refused");
    auto rows = fixture::germanRows(1);
    rows.push_back({"N_ZAHLUNGSTEXT", 77, {{"BEZ", "Geb\u0081hr"}}});
    fixture::build(f.path(), {rows, {}, {}});
    fixture::Db(f.path()).exec(TBGRepair::plainSequence().at(0));
    settings.write(f.path());
    const Outcome o = Program().run();
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    EXPECT_TRUE(contains(o.boxes[0], "N_ZAHLUNGSTEXT.BEZ bei ID = 77")) << o.boxes[0];
    EXPECT_TRUE(backups(f.path()).empty()) << fixture::join(backups(f.path()), ", ");
    EXPECT_EQ(fixture::shutdownMode(f.path()), 0);
}

// A stopped run's backup, named in its note as under way on this very database file. The server
// died during it: the database locked for it (MON$BACKUP_STATE 1, a .delta) and a file cut short;
// the next run lifts its own lock, removes the file and finishes, with a backup of its own. Or the
// server finished it and recorded it before the run could say so: the file stays as it is, and it
// is the backup from before.
TEST_F(Safeguards, TheRunsOwnUnfinishedBackupIsClearedAndAFinishedOneKept)
{
    struct Case {
        const char* name;
        bool finished;
    };
    const std::vector<Case> cases = {{"the server died during it", false}, {"the server finished it", true}};
    fixture::Folder master("own-lock-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("own-lock");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        const std::string database = f.path() + "/BELEGDB.GDB";
        const std::string file = f.path() + "/BELEGDB-vor-Korrektur-2026-12-18-160512.nbk";
        {
            fixture::Db db(f.path());
            db.exec(std::string("create sequence ") + kNoteName);
            db.exec(std::string("comment on sequence ") + kNoteName +
                    " is 'Zeichensatz-Korrektur läuft; bitte nicht löschen.\nTrigger:\nSicherung läuft: \"" + file +
                    "\" \"" + platform::fileIdentity(database) + "\"\n'");
        }
        // As the run left it: shut down, then the backup begun.
        fbdata::FbService svc;
        fixture::logIn(svc);
        svc.shutdownSingle(database);
        if (c.finished) {
            svc.backup(database, file);
        } else {
            fixture::Db(f.path()).exec("alter database begin backup");
            std::ofstream(file, std::ios::binary) << std::string(4096, '\0');
            ASSERT_TRUE(std::filesystem::exists(database + ".delta"));
        }
        const auto files = backupFiles(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        EXPECT_EQ(backupState(f.path()), "0");
        EXPECT_FALSE(std::filesystem::exists(database + ".delta"));
        if (c.finished) {
            EXPECT_TRUE(kept(files, backupFiles(f.path())));
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
        // The finished one is the backup from before; in place of the other the run made its own.
        const auto made = backups(f.path());
        ASSERT_EQ(made.size(), 1u) << fixture::join(made, ", ");
        if (c.finished) {
            EXPECT_EQ(f.path() + "/" + made[0], file);
        }
        EXPECT_TRUE(contains(o.notes.at(0), f.path() + "/" + made[0] + " (Stand vor der Korrektur).")) << o.notes[0];
    }
}

// The office restores the run's backup as the guide says and presses Start on the restored
// database. The copy was taken while the server wrote the backup, and its note says so; but it is
// not the database that backup was begun on: every backup file stays as it is, and the restored
// database is repaired like any other. Locked for a backup of the office's own, it is refused as
// such a database is, and nothing changes.
TEST_F(Safeguards, ADatabaseRestoredFromTheBackupLeavesEveryBackupAsItIs)
{
    struct Case {
        const char* name;
        bool ownFolder;  // restored beside the repaired database and put in its place, or in another folder
        bool locked;     // then locked for a backup (ALTER DATABASE BEGIN BACKUP, as nbackup -L does)
    };
    const std::vector<Case> cases = {
        {"in the database's own folder", true, false},
        {"in another folder", false, false},
        {"in the database's own folder, locked for a backup", true, true},
        {"in another folder, locked for a backup", false, true},
    };
    fixture::Folder master("restore-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("restore-original"), other("restore-other");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        const Outcome repaired = program.run();
        ASSERT_TRUE(repaired.ok) << text(repaired.boxes);
        const auto made = backups(f.path());
        ASSERT_EQ(made.size(), 1u);
        const std::string folder = c.ownFolder ? f.path() : other.path();
        fbdata::FbService svc;
        fixture::logIn(svc);
        svc.restore(folder + "/BELEGDB-wiederhergestellt.GDB", f.path() + "/" + made[0]);
        svc.bringOnline(folder + "/BELEGDB-wiederhergestellt.GDB");
        if (c.ownFolder) std::filesystem::rename(f.path() + "/BELEGDB.GDB", f.path() + "/BELEGDB-repariert.GDB");
        std::filesystem::rename(folder + "/BELEGDB-wiederhergestellt.GDB", folder + "/BELEGDB.GDB");
        ASSERT_TRUE(contains(noteOf(folder), "Sicherung läuft: \"" + f.path() + "/" + made[0] + "\""))
            << noteOf(folder);
        if (c.locked) fixture::Db(folder).exec("alter database begin backup");
        const std::string note = noteOf(folder);
        const auto files = backupFiles(f.path());
        settings.write(folder);
        const Outcome o = program.run();
        EXPECT_TRUE(kept(files, backupFiles(f.path())));
        if (c.locked) {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.boxes, std::vector<std::string>{
                                   "Die Datenbank ist für eine Sicherung gesperrt (nbackup -L), und so lässt sich "
                                   "vor der Korrektur keine Sicherung anlegen. Bitte heben Sie die Sperre auf "
                                   "(nbackup -N) und starten Sie die Korrektur erneut. Die Datenbank wurde nicht "
                                   "verändert."});
            EXPECT_EQ(backupState(folder), "1") << "the office's lock stays";
            EXPECT_EQ(noteOf(folder), note);
            EXPECT_EQ(fixture::shutdownMode(folder), 0);
            EXPECT_TRUE(fixture::anyUnreadable(folder));
            EXPECT_EQ(backups(folder).size(), c.ownFolder ? 1u : 0u);
            fixture::Db(folder).exec("alter database end backup");
            const Outcome again = program.run();
            ASSERT_TRUE(again.ok) << text(again.boxes);
        } else {
            ASSERT_TRUE(o.ok) << text(o.boxes);
        }
        EXPECT_TRUE(kept(files, backupFiles(f.path())));
        EXPECT_TRUE(sameContents(expected, fixture::readAll(folder)));
        EXPECT_TRUE(cleanSchema(folder));
        // The restored database has a backup of its own, named at the end.
        const auto now = backups(folder);
        EXPECT_EQ(now.size(), c.ownFolder ? 2u : 1u) << fixture::join(now, ", ");
    }
}

// Before the shutdown the run looks at the database's folder: room for the backup and the repair,
// and the server's right to write there. A refusal says how much is needed and changes nothing.
TEST_F(Safeguards, TooLittleRoomOrAFolderTheServerMayNotWriteRefusesBeforeTheShutdown)
{
    fixture::Folder master("room-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    {
        SCOPED_TRACE("too little room for the backup and the repair");
        fixture::Folder f("room");
        SmallDisk drive(f.path(), 12LL << 20);
        BG_NEED_TMPFS(drive);
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        const std::uint64_t size = std::filesystem::file_size(f.path() + "/BELEGDB.GDB");
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_EQ(o.boxes[0], "Im Ordner „" + f.path() + "/“ ist zu wenig Platz frei: Die Korrektur braucht dort "
                                  "etwa " + megabytes(bytesNeeded(size), true) +
                                  " – für die Sicherung, so groß wie die Datenbank (" + megabytes(size, true) +
                                  "), und noch einmal so viel, um das die Datenbank während der "
                                  "Korrektur wachsen kann –, frei sind " + megabytes(freeBytes(f.path()), false) +
                                  ". Bitte schaffen Sie dort Platz und starten Sie die Korrektur erneut. Die Datenbank "
                                  "wurde nicht verändert.");
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
        EXPECT_TRUE(backups(f.path()).empty());
    }
    {
        // The database file itself lies elsewhere, bound into a folder on a read-only drive.
        SCOPED_TRACE("a folder the server may not write");
        fixture::Folder store("room-store"), f("room-readonly");
        fixture::copyDatabase(master.path(), store.path());
        SmallDisk drive(f.path(), 1LL << 20);
        BG_NEED_TMPFS(drive);
        const std::string file = f.path() + "/BELEGDB.GDB";
        std::ofstream(file).close();
        ASSERT_TRUE(drive.readOnly());
        ASSERT_EQ(::mount((store.path() + "/BELEGDB.GDB").c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0);
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        const Outcome o = program.run();
        ::umount2(file.c_str(), MNT_DETACH);
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_EQ(o.boxes[0], "Der Firebird-Server darf im Ordner „" + f.path() + "/“ keine Dateien anlegen (der "
                              "Ordner oder sein Laufwerk ist schreibgeschützt, oder dem Benutzer, unter dem der "
                              "Server läuft, fehlt dort das Schreibrecht). Dort legt er vor der ersten Änderung die "
                              "Sicherung an. Bitte geben Sie ihm das Schreibrecht auf den Ordner und starten Sie die "
                              "Korrektur erneut. Die Datenbank wurde nicht verändert.");
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, store.path()));
        EXPECT_TRUE(backups(store.path()).empty());
    }
    {
        SCOPED_TRACE("a database file on a read-only drive");
        fixture::Folder f("room-readonly-file");
        SmallDisk drive(f.path(), 12LL << 20);
        BG_NEED_TMPFS(drive);
        fixture::copyDatabase(master.path(), f.path());
        ASSERT_TRUE(drive.readOnly());
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        // Firebird 3.0 adds a line of its own.
        const bool fb3 = contains(fixture::serverVersion(), "Firebird 3.");
        EXPECT_EQ(o.boxes[0], "Ausnahmefehler in Connect: [BGData][FB]no permission for read-write access to "
                              "database " + f.path() + "/BELEGDB.GDB\r\n" +
                                  (fb3 ? "IProvider::attachDatabase failed when loading mapping cache\r\n" : "") +
                                  "This user does not have privilege to perform this operation on this object.\n\n"
                                  "Der Firebird-Server darf die Datenbankdatei BELEGDB.GDB im Ordner „" + f.path() +
                                  "/“ nur lesen, nicht schreiben: Die Datei oder ihr Laufwerk ist schreibgeschützt, "
                                  "oder dem Benutzer, unter dem der Server läuft, fehlt das Schreibrecht auf sie. "
                                  "Bitte geben Sie ihm das Schreibrecht auf die Datei und ihren Ordner und starten Sie "
                                  "die Korrektur erneut. Die Datenbank wurde nicht verändert.");
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
    }
}

// The drive fills up after the backup, while the run copies: the box keeps the server's text and
// says what is missing and how much the run needs; with room again the next run finishes.
TEST_F(Safeguards, AFullDriveDuringTheCopySaysSo)
{
    fixture::Folder master("full-master");
    fixture::Recipe recipe = mixedRecipe();
    // Enough rows written since the switch that their copy needs new pages.
    recipe.extraSql = {"set term ^;",
                       "execute block as declare i integer = 0; begin while (i < 20000) do begin insert into RECHNUNG "
                       "(ID, BEMERKUNGEN) values (:i + 500000, 'Neue Bemerkung ' || rpad('', 800, 'x')); i = i + 1; "
                       "end end^",
                       "set term ;^"};
    Contents expected = fixture::build(master.path(), recipe);
    for (int id = 500000; id < 520000; ++id) {
        for (const auto& c : fixture::columns())
            if (c.table == "RECHNUNG") expected[{"RECHNUNG", id, c.name}] = std::nullopt;
        expected[{"RECHNUNG", id, "BEMERKUNGEN"}] = "Neue Bemerkung " + std::string(800, 'x');
    }
    fixture::Folder f("full");
    SmallDisk drive(f.path(), 64LL << 20);
    BG_NEED_TMPFS(drive);
    fixture::copyDatabase(master.path(), f.path());
    const std::uint64_t size = std::filesystem::file_size(f.path() + "/BELEGDB.GDB");
    settings.write(f.path());
    Program program;
    bool filled = false;
    const Outcome o = program.run({}, [&](const std::string& what) {
        if (filled || !startsWith(what, "RECHNUNG: Neue Spalten werden angelegt")) return;
        filled = true;
        fill(f.path());
    });
    ASSERT_TRUE(filled);
    EXPECT_FALSE(o.ok);
    ASSERT_FALSE(o.boxes.empty());
    EXPECT_EQ(o.boxes[0],
              "Ausnahmefehler in CopyNewRows (RECHNUNG/NR_STRING/NR_STRING_TMP, RECHNUNG/AKTZ/AKTZ_TMP, "
              "RECHNUNG/RECHUNGS_ART/RECHUNGS_ART_TMP, RECHNUNG/EMPFAENGER/EMPFAENGER_TMP, "
              "RECHNUNG/ZAHLUNGSVORGANG_ZAHLUNGSSTAND/ZAHLUNGSVORGANG_ZAHLUNGSS_TMP, "
              "RECHNUNG/BEMERKUNGEN/BEMERKUNGEN_TMP, "
              "RECHNUNG/BEARBEITER/BEARBEITER_TMP): [BGData][FB]I/O error during \"write\" operation for file \"" +
                  f.path() + "/BELEGDB.GDB\"\r\nError while trying to write to file\r\nNo space left on device\r\n"
                  "Unsuccessful execution caused by a system error that precludes successful execution of subsequent "
                  "statements\n\nDie Korrektur hat ihre Änderungen zurückgenommen: Jede Tabelle liest sich wieder "
                  "wie vor der Korrektur, und die Datenbank ist wieder für alle Arbeitsplätze freigegeben.\n\n"
                  "Auf dem Laufwerk der Datenbank ist kein Platz mehr frei. Bitte schaffen Sie im Ordner „" +
                  f.path() + "/“ Platz – die Korrektur braucht dort etwa " + megabytes(bytesNeeded(size), true) +
                  " – und starten Sie die Korrektur erneut.");
    EXPECT_FALSE(contains(o.boxes[0], "nicht verändert")) << "the run had changed the database";
    std::filesystem::remove(f.path() + "/Fueller");
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

// A workstation logging in as the run lets go of its attachment to bring the database online
// takes the one attachment the shutdown allows: the box says first that the database stays
// closed, then why, not that the server is away. Once it has gone, the next run releases the
// database and says that it finished the stopped run, naming the backup from before.
TEST_F(Safeguards, AWorkstationTakingTheSingleAttachmentIsNamed)
{
    fixture::Folder f("taken");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    Program program;
    std::unique_ptr<fixture::Db> workstation;
    const Outcome o = program.run({}, [&](const std::string& what) {
        if (!workstation && contains(what, "wieder für alle Arbeitsplätze freigegeben"))
            workstation = std::make_unique<fixture::Db>(f.path());
    });
    ASSERT_TRUE(workstation);
    EXPECT_FALSE(o.ok);
    ASSERT_FALSE(o.boxes.empty());
    for (const std::string& box : o.boxes)
        EXPECT_EQ(box, "Die Datenbank bleibt für die anderen "
                           "Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), und Belegando muss an allen "
                           "Arbeitsplätzen geschlossen bleiben: Die Datenbank ließ sich nicht wieder freigeben. "
                           "Bitte beheben Sie die Ursache des Fehlers und starten Sie die Korrektur dann erneut; sie "
                           "bringt die Umstellung zu Ende und gibt die Datenbank wieder frei.\n\n"
                           "Ausnahmefehler in OnlineDatabase: [BGData][FB]database " + f.path() +
                           "/BELEGDB.GDB shutdown\r\nUnsuccessful execution caused by a system error that precludes "
                           "successful execution of subsequent statements\n\nEin anderer "
                           "Arbeitsplatz hat sich mit der Datenbank verbunden, als die Korrektur sie einen Augenblick "
                           "losließ, und hält nun die einzige Verbindung, die die Sperre zulässt; der "
                           "Firebird-Server selbst ist erreichbar. Bitte schließen Sie Belegando an allen "
                           "Arbeitsplätzen und starten Sie die Korrektur erneut; sie gibt die Datenbank dann frei.");
    workstation.reset();
    const auto made = backups(f.path());
    ASSERT_EQ(made.size(), 1u);
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
    EXPECT_FALSE(again.nothingToDo);
    EXPECT_TRUE(again.finishedStoppedRun);
    ASSERT_FALSE(again.notes.empty());
    EXPECT_EQ(again.notes[0], "Eine unterbrochene Korrektur hatte die Tabellen schon korrigiert; diese Korrektur hat "
                              "sie abgeschlossen, ihren Vermerk entfernt und die Datenbank für alle Arbeitsplätze "
                              "freigegeben. Vor der Korrektur wurde die Datenbank gesichert: " + f.path() + "/" +
                                  made[0] + " (Stand vor der Korrektur). Wie sie sich zurückspielen lässt, steht "
                                            "in " + platform::restoreGuide() + ".");
    EXPECT_EQ(backups(f.path()), made);
}

}  // namespace
