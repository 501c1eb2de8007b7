// The repair against damaged databases on the real server: every value right, nothing twice,
// every refusal before a change, and every state an interrupted run can leave finished by the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "Classes/BGRepair.h"
#include "DataModule/Cp1252.h"
#include "support/Fixture.h"
#include "support/Recorder.h"
#include "support/Run.h"

using fixture::Contents;

namespace {

using fixture::contains;
using fixture::endsWith;
using fixture::startsWith;

using fixture::cleanSchema;
using fixture::leftAsItWas;
using fixture::mixedRecipe;
using fixture::Outcome;
using fixture::Program;
using fixture::sameContents;
using fixture::text;

class Repair : public ::testing::Test {
protected:
    fixture::Settings settings;
};

// ---------------------------------------------------------------------------------------------

TEST_F(Repair, EveryValueRightAndASecondRunChangesNothing)
{
    struct Case {
        const char* name;
        fixture::Recipe recipe;
        bool damaged;
    };
    const std::vector<Case> cases = {
        {"old damaged rows only", {fixture::germanRows(1), {}, {}}, true},
        {"rows written correctly only", {{}, fixture::germanRows(1), {}}, false},
        {"mixed: damaged and correct rows", mixedRecipe(), true},
        {"bytes that mean the same under both labels", {fixture::neutralRows(1), {}, {}}, false},
        {"damaged rows in some tables, correct ones in others",
         {fixture::germanRows(1), fixture::neutralRows(2000), {}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("result");
        const Contents expected = fixture::build(f.path(), c.recipe);
        settings.write(f.path());
        ASSERT_EQ(fixture::anyUnreadable(f.path()), c.damaged) << "the fixture must show the damage, or none";

        Program program;
        const Outcome first = program.run();
        ASSERT_TRUE(first.ok) << text(first.boxes);
        EXPECT_TRUE(first.boxes.empty()) << text(first.boxes);
        EXPECT_EQ(first.nothingToDo, !c.damaged);
        EXPECT_FALSE(first.connectedAfter);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        // Every changing statement is sent within an announced step, and every announced step but an
        // action of the server sends some. The total shown with the first step stays to the last,
        // which reaches it; steps that find nothing to do are passed over.
        ASSERT_EQ(first.stepOf.size(), first.statements.size());
        for (std::size_t i = 0; i < first.statements.size(); ++i)
            EXPECT_GT(first.stepOf[i], 0) << first.statements[i];
        for (std::size_t i = 0; i < first.progress.size(); ++i) {
            const Step k = first.kinds[i];
            if (k == Step::ShutDown || k == Step::Backup || k == Step::CheckBytes || k == Step::BringOnline) continue;
            const int n = first.progress[i].first;
            EXPECT_NE(std::find(first.stepOf.begin(), first.stepOf.end(), n), first.stepOf.end()) << first.steps[i];
        }
        std::string shown;
        for (const auto& [step, total] : first.progress)
            shown += std::to_string(step) + "/" + std::to_string(total) + " ";
        for (std::size_t i = 0; i < first.progress.size(); ++i) {
            EXPECT_EQ(first.progress[i].second, first.progress[0].second) << shown;
            if (i > 0) {
                EXPECT_GT(first.progress[i].first, first.progress[i - 1].first) << shown;
            }
        }
        if (!first.progress.empty()) {
            EXPECT_EQ(first.progress.back().first, first.progress.back().second) << shown;
        }
        EXPECT_TRUE(fixture::steadyProgress(first));

        const fixture::Schema before = fixture::schema(f.path());
        const Outcome second = program.run();
        EXPECT_TRUE(second.ok) << text(second.boxes);
        EXPECT_TRUE(second.nothingToDo);
        EXPECT_TRUE(second.boxes.empty()) << text(second.boxes);
        EXPECT_TRUE(second.statements.empty()) << text(second.statements);
        EXPECT_FALSE(second.connectedAfter);
        const fixture::Schema after = fixture::schema(f.path());
        EXPECT_EQ(before.columns, after.columns);
        EXPECT_EQ(before.formats, after.formats) << "a run with nothing to do must add no record format";
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    }
}

// An earlier tool ran the plain five-pass sequence and stopped after any of its statements;
// on damaged-only data every one of those states must be finished correctly.
TEST_F(Repair, FinishesWhateverThePlainSequenceLeft)
{
    const std::vector<std::string> plain = TBGRepair::plainSequence();
    ASSERT_EQ(plain.size(), 63);
    struct Template {
        const char* name;
        fixture::Recipe recipe;
    };
    // On mixed data the plain sequence itself fails at its first copy; the walk then ends there.
    const std::vector<Template> templates = {{"damaged rows", {fixture::germanRows(1), {}, {}}},
                                             {"mixed", mixedRecipe()}};
    for (const Template& t : templates) {
        fixture::Folder master("plain-master");
        const Contents expected = fixture::build(master.path(), t.recipe);
        for (int stop = 0; stop <= int(plain.size()); ++stop) {
            SCOPED_TRACE(std::string(t.name) + ", stopped after statement " + std::to_string(stop));
            fixture::Folder f("plain");
            fixture::copyDatabase(master.path(), f.path());
            bool plainFailed = false;
            {
                fixture::Db db(f.path());
                for (int i = 0; i < stop && !plainFailed; ++i) {
                    try {
                        db.exec(plain[i]);
                    } catch (const fbdata::FbError&) {
                        plainFailed = true;
                    }
                }
            }
            settings.write(f.path());
            Program program;
            const Outcome o = program.run();
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
            EXPECT_TRUE(cleanSchema(f.path()));
            // The whole plain sequence repairs damaged-only data by itself: nothing is left to do.
            if (stop == int(plain.size())) {
                EXPECT_TRUE(o.nothingToDo && o.statements.empty()) << text(o.statements);
            } else if (stop > 0) {
                // A state the plain sequence left half changed is saved as what it is.
                ASSERT_FALSE(o.notes.empty());
                EXPECT_TRUE(startsWith(o.notes[0], "Eine Sicherung vom Stand vor der ersten Änderung gibt es nicht; "
                                                   "gesichert wurde der Zwischenstand, den eine unterbrochene "
                                                   "Korrektur hinterlassen hatte: " + f.path() +
                                                   "/BELEGDB-Zwischenstand-"))
                    << o.notes[0];
            }
            if (plainFailed) break;
        }
    }
}

// This tool's own run, stopped at each of its statements in turn, then started again.
TEST_F(Repair, FinishesAfterStoppingAtAnyOfItsOwnStatements)
{
    fixture::Folder master("own-master");
    // With attributes of the columns and a trigger of the application, which must come through too.
    const Contents expected =
        fixture::build(master.path(), fixture::withAuditTrigger(fixture::withAttributes(mixedRecipe())));
    const std::string attributes = fixture::columnAttributes(master.path());
    int total = 0;
    {
        fixture::Folder f("own-count");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        total = static_cast<int>(o.statements.size());
    }
    ASSERT_GT(total, 5);
    const Contents before = fixture::readable(master.path());
    for (int stop = 1; stop <= total; ++stop) {
        SCOPED_TRACE("failed at statement " + std::to_string(stop));
        fixture::Folder f("own");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        const Outcome broken = program.run([stop](int n, const std::string&) {
            if (n == stop) throw fbdata::FbError("[BGData][FB]simulated failure");
        });
        EXPECT_FALSE(broken.ok);
        ASSERT_EQ(broken.boxes.size(), 1u) << text(broken.boxes);
        EXPECT_TRUE(fixture::neverWorse(before, expected, f.path(), broken));
        // A database left closed is named first, then the failure.
        const std::string& box = broken.boxes[0];
        const bool closed = startsWith(box, "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt");
        EXPECT_TRUE(startsWith(closed ? box.substr(box.find("\n\n") + 2) : box, "Ausnahmefehler in ")) << box;
        EXPECT_TRUE(contains(box, ": [BGData][FB]simulated failure")) << box;
        EXPECT_TRUE(fixture::steadyProgress(broken));
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(fixture::steadyProgress(again));
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        EXPECT_EQ(fixture::columnAttributes(f.path()), attributes);
        fixture::Db db(f.path());
        EXPECT_EQ(fixture::trimmed(db.rows("select count(*) from AUDIT")[0][0]), "0") << "a trigger fired on a copy";
    }
}

// Everything the check refuses: one box that says what to do, and the database as it was.
TEST_F(Repair, RefusesBeforeChangingAnything)
{
    struct Case {
        const char* name;
        std::vector<std::string> extraSql;
        std::string expectedText;
        bool keepAttachment = false;
    };
    std::vector<std::string> manyFormats;
    for (int i = 0; i < 126; ++i)
        for (const std::string& sql :
             {"alter table N_MITARBEITER add X" + std::to_string(i) + " integer;", std::string("commit;"),
              "alter table N_MITARBEITER drop X" + std::to_string(i) + ";", std::string("commit;")})
            manyFormats.push_back(sql);
    const std::vector<Case> cases = {
        {"another attachment", {}, "Bitte schließen Sie Belegando an allen Arbeitsplätzen", true},
        {"a view uses a column", {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"},
         "RECHNUNG.BEMERKUNGEN wird von der Sicht V_RE verwendet."},
        {"a trigger uses a column",
         {"set term ^;", "create trigger TR_MA for N_MITARBEITER before update as begin new.BEZ = upper(new.BEZ); end^",
          "set term ;^"},
         "N_MITARBEITER.BEZ wird von dem Trigger TR_MA verwendet."},
        // Indexed columns cannot take the damage (the index is rebuilt on the label change), but one
        // left with a temporary column by an earlier run still needs the drop an index blocks.
        {"an index on a column", {"delete from ZAHLUNG;", "commit;", "create index IX_ZA_ART on ZAHLUNG (ART);",
                                  "create domain DOM_TEXT250_TMP as varchar(250) character set win1251;",
                                  "alter table ZAHLUNG add ART_TMP DOM_TEXT250;"},
         "ZAHLUNG.ART gehört zum Index IX_ZA_ART."},
        {"a table is missing", {"drop table N_RECHNUNGSART;"}, "Die Tabelle N_RECHNUNGSART fehlt."},
        {"a temporary name is taken", {"create domain DOM_TEXT250_TMP as integer;"},
         "Die Domäne DOM_TEXT250_TMP gibt es schon, aber nicht als varchar(250) im Zeichensatz WIN1251."},
        {"record formats nearly used up", manyFormats, "N_MITARBEITER (25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("refuse");
        fixture::Recipe recipe{fixture::germanRows(1), {}, c.extraSql};
        Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        Outcome o;
        {
            std::unique_ptr<fixture::Db> other;
            if (c.keepAttachment) other = std::make_unique<fixture::Db>(f.path());
            o = program.run();
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], c.expectedText)) << text(o.boxes);
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
        EXPECT_TRUE(fixture::anyUnreadable(f.path()));
    }
}

// A refusal after the byte check: one box with these lines that says nothing changed, and the
// columns back on their domains, the temporary ones gone.
void expectRefusedAfterTheByteCheck(const Outcome& o, const fixture::Schema& before, const std::string& folder,
                                    const std::vector<std::string>& lines)
{
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
    for (const std::string& line : lines) EXPECT_TRUE(contains(o.boxes[0], line)) << text(o.boxes);
    // The look switched the columns there and back: the box says what that spent, not that nothing changed.
    EXPECT_TRUE(endsWith(o.boxes[0], " An Spalten und Werten der Datenbank wurde nichts verändert; nur die Prüfung "
                                     "hat zwei Formatversionen jeder geprüften Tabelle verbraucht."))
        << text(o.boxes);
    EXPECT_FALSE(contains(o.boxes[0], "Die Datenbank wurde nicht verändert.")) << text(o.boxes);
    const fixture::Schema after = fixture::schema(folder);
    EXPECT_EQ(before.columns, after.columns);
    EXPECT_EQ(before.tempDomains, after.tempDomains);
    int spent = 0;
    for (const auto& [table, formats] : after.formats) {
        EXPECT_TRUE(formats == before.formats.at(table) || formats == before.formats.at(table) + 2) << table;
        spent += formats - before.formats.at(table);
    }
    EXPECT_GT(spent, 0);
}

TEST_F(Repair, RefusesBytesWithoutMeaningAndNamesTheirRows)
{
    fixture::Folder f("bytes");
    auto rows = fixture::germanRows(1);
    // U+0081 stands for the byte 0x81 in the script, which travels unchanged through NONE.
    rows.push_back({"N_ZAHLUNGSTEXT", 77, {{"BEZ", "Geb\u0081hr"}}});
    rows.push_back({"RECHNUNG", 78, {{"BEMERKUNGEN", "a\u009Db"}}});
    const Contents all = fixture::build(f.path(), {rows, {}, {}});
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());

    Program program;
    expectRefusedAfterTheByteCheck(program.run(), before, f.path(),
                                   {"N_ZAHLUNGSTEXT.BEZ bei ID = 77", "RECHNUNG.BEMERKUNGEN bei ID = 78"});

    // Once the rows are mended, the same database repairs with nothing lost.
    {
        fixture::Db db(f.path());
        db.exec("delete from N_ZAHLUNGSTEXT where ID = 77");
        db.exec("delete from RECHNUNG where ID = 78");
    }
    Contents expected = all;
    for (auto it = expected.begin(); it != expected.end();)
        it = (std::get<1>(it->first) == 77 || std::get<1>(it->first) == 78) ? expected.erase(it) : std::next(it);
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

// A row in the old form written after rows in the new one (the domain was set back to WIN1251 for
// a while): old and new rows cannot be told apart by when they were written, and the run refuses.
// With "ü" the row does not read through its own domain; with 0x98 ("˜") it reads, as a NUL.
TEST_F(Repair, RefusesWhereAnOldRowIsYoungerThanANewOne)
{
    for (const char* bytes : {"47FC6C746967", "4772986E"}) {
        SCOPED_TRACE(bytes);
        fixture::Folder f("mixed-up");
        fixture::Recipe recipe = mixedRecipe();
        recipe.extraSql = {"alter domain DOM_TEXT250 type varchar(250) character set WIN1251;", "commit;",
                           "insert into ZAHLUNG (ID, ART) values (9001, cast(x'" + std::string(bytes) +
                               "' as varchar(250) character set none));",
                           "commit;", "alter domain DOM_TEXT250 type varchar(250) character set WIN1252;"};
        fixture::build(f.path(), recipe);
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        expectRefusedAfterTheByteCheck(program.run(), before, f.path(), {"nicht sicher voneinander trennen: ZAHLUNG."});
    }
}

// What stops a run before it reaches the database, or at the door: one box, no statement.
TEST_F(Repair, StopsAtTheSettingOrTheConnect)
{
    fixture::Folder f("connect");
    fixture::build(f.path(), {fixture::neutralRows(1), {}, {}});
    const std::string missing = fixture::serverDir() + "/db/does-not-exist";
    struct Case {
        const char* name;
        std::function<void(fixture::Settings&)> write;
        std::string box;     // how the box begins
        std::string advice;  // the paragraph after the message: what to do
    };
    const std::string noFolder = "Es konnte kein Datenbankpfad ermittelt werden.";
    const std::string setIt =
        "\n\nDer Ordner der Belegando-Datenbank ist nicht eingestellt. Bitte tragen Sie ihn in der Datei ";
    const std::vector<Case> cases = {
        {"no settings file", [](fixture::Settings&) {}, noFolder, setIt},
        {"no folder in it", [](fixture::Settings& s) { s.write(std::nullopt); }, noFolder, setIt},
        {"empty folder", [](fixture::Settings& s) { s.write(std::string()); }, noFolder, setIt},
        {"wrong password", [&](fixture::Settings& s) { s.write(f.path(), true, "falsch-" + fixture::password()); },
         "Ausnahmefehler in Connect: [BGData][FB]Your user name and password are not defined",
         "\n\nDer Firebird-Server hat die Anmeldung als „SYSDBA“ abgelehnt. Benutzer und Passwort sind in der "
         "Datei "},
        {"no password", [&](fixture::Settings& s) { s.write(f.path(), false); },
         "Ausnahmefehler in Connect: [BGData][FB]Your user name and password are not defined",
         "\n\nDer Firebird-Server hat die Anmeldung als „SYSDBA“ ohne Passwort abgelehnt: Es ist kein "
         "Datenbankpasswort eingestellt. Bitte tragen Sie es in der Datei {conf} in der Gruppe [Verbindung] als "
         "„Passwort“ ein, machen Sie die Datei nur für ihren Besitzer lesbar (chmod 600 {conf}) und starten Sie "
         "die Korrektur erneut."},
        {"database file missing", [&](fixture::Settings& s) { s.write(missing); },
         "Ausnahmefehler in Connect: [BGData][FB]",
         "\n\nIm eingestellten Ordner „" + missing + "/“ gibt es keine Datenbankdatei BELEGDB.GDB, oder der "
         "Firebird-Server darf sie nicht öffnen. Der Ordner ist in der Datei "},
        {"password file readable by others",
         [&](fixture::Settings& s) {
             s.writeRaw("[Dateiablage]\nDatenbank=" + f.path() + "\n");
             s.writeOwn("[Verbindung]\nPasswort=" + fixture::password() + "\n", 0644);
         },
         "Ausnahmefehler in Connect: Die Einstellungsdatei ", "(chmod 600 "},
        // The previous version read the login from the application's file: it is not used, and the box says
        // where it belongs now.
        {"login left in the application's file",
         [&](fixture::Settings& s) {
             s.writeRaw("[Dateiablage]\nDatenbank=" + f.path() + "\n[Verbindung]\nBenutzer=SYSDBA\nPasswort=" +
                        fixture::password() + "\n");
         },
         "Ausnahmefehler in Connect: Benutzer und Passwort für die Datenbank stehen in der Datei {app} in der "
         "Gruppe [Verbindung]",
         "Bitte tragen Sie sie in der Datei {conf} in der Gruppe [Verbindung] als „Benutzer“ und "
         "„Passwort“ ein, machen Sie die Datei nur für ihren Besitzer lesbar (chmod 600 {conf}), entfernen "
         "Sie die Gruppe [Verbindung] aus {app} und starten Sie die Korrektur erneut. Die Datenbank wurde "
         "nicht verändert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Settings settings;
        c.write(settings);
        // "{conf}" stands for this case's file of the tool, "{app}" for the application's.
        const auto withFiles = [&settings](std::string t) {
            for (std::size_t at; (at = t.find("{conf}")) != std::string::npos;) t.replace(at, 6, settings.toolFile());
            for (std::size_t at; (at = t.find("{app}")) != std::string::npos;)
                t.replace(at, 5, settings.applicationFile());
            return t;
        };
        const std::string advice = withFiles(c.advice), box = withFiles(c.box);
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], box)) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], advice)) << text(o.boxes);
        // Only a login without a password is told that none is set.
        EXPECT_EQ(contains(o.boxes[0], "ohne Passwort"), advice.find("ohne Passwort") != std::string::npos)
            << text(o.boxes);
        EXPECT_FALSE(contains(o.boxes[0], fixture::password())) << "a box must never show the password";
        EXPECT_TRUE(o.statements.empty());
        EXPECT_FALSE(o.connectedAfter);
    }
}

TEST_F(Repair, FolderWithOrWithoutSeparatorNamesTheSameFile)
{
    fixture::Folder f("slash");
    fixture::build(f.path(), {fixture::neutralRows(1), {}, {}});
    for (const std::string& folder : {f.path(), f.path() + '/'}) {
        settings.write(folder);
        Program program;
        const Outcome o = program.run();
        EXPECT_TRUE(o.ok) << text(o.boxes);
        EXPECT_EQ(o.database, "localhost:" + f.path() + "/BELEGDB.GDB");
    }
}

// A folder with umlauts reaches the server unchanged, also when the process's locale is not UTF-8
// (a test process, like a service's, runs in the C locale until it sets one).
TEST_F(Repair, FolderWithUmlautsInAnyLocale)
{
    fixture::Folder plain("plain");
    const Contents expected = fixture::build(plain.path(), {fixture::germanRows(1), {}, {}});
    fixture::Folder f("Büro-Ärger ß");
    fixture::copyDatabase(plain.path(), f.path());
    settings.write(f.path());
    Program program;
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_EQ(o.database, "localhost:" + f.path() + "/BELEGDB.GDB");
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
}

// A run that stopped after connecting keeps its connection until the next run names the
// database again; a next run without a folder leaves it as it is.
TEST_F(Repair, ConnectionOfAStoppedRunStaysUntilTheNextConnect)
{
    fixture::Folder f("stay");
    fixture::build(f.path(),
                   {fixture::germanRows(1), {}, {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"}});
    settings.write(f.path());
    Program program;
    const Outcome refused = program.run();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.connectedAfter);

    settings.write(std::nullopt);
    const Outcome noFolder = program.run();
    ASSERT_EQ(noFolder.boxes.size(), 1u);
    EXPECT_TRUE(startsWith(noFolder.boxes[0], "Es konnte kein Datenbankpfad ermittelt werden.\n\n"))
        << noFolder.boxes[0];
    EXPECT_TRUE(noFolder.connectedAfter);

    {
        fixture::Db db(f.path());
        db.exec("drop view V_RE");
    }
    settings.write(f.path());
    const Outcome fixed = program.run();
    EXPECT_TRUE(fixed.ok) << text(fixed.boxes);
    EXPECT_FALSE(fixed.connectedAfter);
}

// The server refuses a statement in the middle of the run; once the cause is gone, the next
// run finishes from where this one stopped.
TEST_F(Repair, RefusedStatementMidRunThenFinished)
{
    struct Case {
        const char* name;
        std::string statement;  // the beginning of the statement the server refuses once
        fbdata::Fault fault;
        std::string box, boxEnd;
        bool closed;  // the run cannot take its change back and keeps the database closed
    };
    const std::string tableColumns =
        "(RECHNUNG/NR_STRING/NR_STRING_TMP, RECHNUNG/AKTZ/AKTZ_TMP, RECHNUNG/RECHUNGS_ART/RECHUNGS_ART_TMP, "
        "RECHNUNG/EMPFAENGER/EMPFAENGER_TMP, RECHNUNG/ZAHLUNGSVORGANG_ZAHLUNGSSTAND/ZAHLUNGSVORGANG_ZAHLUNGSS_TMP, "
        "RECHNUNG/BEMERKUNGEN/BEMERKUNGEN_TMP, RECHNUNG/BEARBEITER/BEARBEITER_TMP)";
    const std::vector<Case> cases = {
        {"the relabelling meets a lock",
         "UPDATE \"RECHNUNG\" SET \"NR_STRING_TMP\" = coalesce(\"NR_STRING_TMP\", cast(",
         {isc_lock_conflict, {}},
         "Ausnahmefehler in TransferWithReplace " + tableColumns + ": [BGData][FB]",
         "\n\nBitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.",
         false},
        // The relabelling of N_ZAHLUNGSTEXT is done: taken back, its old rows would look younger than its new ones.
        {"a drop is refused",
         "alter table \"N_ZAHLUNGSTEXT\" drop \"BEZ\"",
         {isc_random, "Spalte wird verwendet"},
         // Left closed, the box says so first.
         "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), und Belegando "
         "muss an allen Arbeitsplätzen geschlossen bleiben: In N_ZAHLUNGSTEXT sind die alten Texte schon "
         "umgeschlüsselt; zurückgenommen ließen sich alte und neue Zeilen danach nicht mehr unterscheiden, und halb "
         "umgestellt ließe sich die Tabelle in Belegando nicht lesen. Bitte beheben Sie die Ursache des Fehlers und "
         "starten Sie die Korrektur dann erneut; sie bringt die Umstellung zu Ende und gibt die Datenbank wieder "
         "frei.\n\nAusnahmefehler in DeleteTempColumns (N_ZAHLUNGSTEXT/BEZ/BEZ_TMP): [BGData][FB]Spalte wird verwendet",
         "\r\nUnsuccessful execution caused by system error that does not preclude successful execution of subsequent "
         "statements",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("midrun");
        const Contents expected = fixture::build(f.path(), mixedRecipe());
        settings.write(f.path());
        Program program;
        bool refused = false;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
            if (refused || call != fbdata::ClientCall::Execute || !startsWith(sql, c.statement)) return fbdata::Fault{};
            refused = true;
            return c.fault;
        });
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        ASSERT_TRUE(refused) << "the statement was never sent";
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], c.box)) << text(o.boxes);
        EXPECT_TRUE(endsWith(o.boxes[0], c.boxEnd)) << text(o.boxes);
        // A database left closed is left without the run's attachment, the one it admits.
        EXPECT_EQ(o.connectedAfter, !c.closed);
        EXPECT_EQ(fixture::shutdownMode(f.path()), c.closed ? 2 : 0);
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

}  // namespace

namespace {

// ZAHLUNG keyed on a quoted, mixed-case column as well: the names from the catalogue must reach
// the statements whole, both for the repair and for naming a row in a refusal.
TEST_F(Repair, KeyWithAQuotedMixedCaseColumn)
{
    const std::vector<std::string> mixedCaseKey = {
        "drop table ZAHLUNG;", "commit;",
        "create table ZAHLUNG (ID integer not null, \"Mandant\" integer default 1 not null, RECHNUNG_ID integer, "
        "ART DOM_TEXT250, BETRAG numeric(15,2), primary key (ID, \"Mandant\"));"};
    {
        SCOPED_TRACE("repaired");
        fixture::Folder f("quoted-key");
        fixture::Recipe recipe = mixedRecipe();
        recipe.earlySql = mixedCaseKey;
        const Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
    {
        SCOPED_TRACE("refused, naming the row by its key");
        fixture::Folder f("quoted-key-bytes");
        fixture::Recipe recipe = mixedRecipe();
        recipe.earlySql = mixedCaseKey;
        recipe.oldRows.push_back({"ZAHLUNG", 77, {{"ART", "Geb\u0081hr"}}});
        fixture::build(f.path(), recipe);
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], "ZAHLUNG.ART bei ID = 77, Mandant = 1")) << text(o.boxes);
        EXPECT_EQ(before.columns, fixture::schema(f.path()).columns);
    }
}

// A read of the run fails inside the client library: one box naming the step, the columns back
// on their own domains, and the next run finishes with every value right.
TEST_F(Repair, FailedReadLeavesTheColumnsAsTheyWere)
{
    struct Case {
        const char* name;
        fbdata::ClientCall call;
        std::string statement;  // the beginning of the statement that fails
        std::string box;        // the beginning of the one box
    };
    const std::vector<Case> cases = {
        {"inspection", fbdata::ClientCall::Prepare, "select cast(a.mon$remote_process",
         "Ausnahmefehler in CheckDatabase: [BGData][FB]"},
        {"byte check", fbdata::ClientCall::Fetch, "select rdb$db_key, rdb$record_version",
         "Ausnahmefehler in CheckBytes (RECHNUNG/NR_STRING/NR_STRING_TMP, "},
    };
    fixture::Folder master("read-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
    const fixture::Schema before = fixture::schema(master.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("read");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        bool failed = false;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
            if (failed || call != c.call || !startsWith(sql, c.statement)) return fbdata::Fault{};
            failed = true;
            return fbdata::Fault{isc_random, "simulierter Lesefehler"};
        });
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], c.box)) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], "simulierter Lesefehler")) << text(o.boxes);
        if (c.call == fbdata::ClientCall::Fetch || startsWith(c.statement, "select cast(a.mon$remote_process")) {
            EXPECT_EQ(before.columns, fixture::schema(f.path()).columns) << "no column may stay switched";
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

// The first look at the bytes ends at a value that does not read, here after five rows of
// RECHNUNG, and the look row by row takes over from what it saw; where the first look did not see
// exactly the rows up to the highest it saw (here one row twice, a fetch reporting the last row
// again), those rows are looked at again. Either way every row is counted once.
TEST_F(Repair, TheLookRowByRowTakesOverWhereTheFirstLookEnded)
{
    struct Case {
        const char* name;
        bool twice;
    };
    auto oldOnly = fixture::germanRows(1);
    const auto neutral = fixture::neutralRows(500);
    oldOnly.insert(oldOnly.end(), neutral.begin(), neutral.end());
    for (const fixture::Recipe& recipe : {fixture::Recipe{oldOnly, {}, {}}, mixedRecipe()}) {
        for (const Case& c : {Case{"ended", false}, Case{"one row twice, then ended", true}}) {
            SCOPED_TRACE(std::string(c.name) + (recipe.newRows.empty() ? ", old rows only" : ", mixed"));
            fixture::Folder f("first-look");
            const Contents expected = fixture::build(f.path(), recipe);
            settings.write(f.path());
            Program program;
            int fetches = 0;
            bool ended = false;
            fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
                if (call != fbdata::ClientCall::Fetch || !startsWith(sql, "select rdb$db_key, rdb$record_version") ||
                    !contains(sql, "from \"RECHNUNG\""))
                    return fbdata::Fault{};
                ++fetches;
                if (c.twice && fetches == 3) return fbdata::Fault{0, {}, true};
                if (fetches == 6) return ended = true, fbdata::Fault{isc_transliteration_failed, {}};
                return fbdata::Fault{};
            });
            const Outcome o = program.run();
            fbdata::setFaultInjector(nullptr);
            EXPECT_TRUE(ended);
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
            EXPECT_TRUE(cleanSchema(f.path()));
        }
    }
}

// Rows written since the switch between old ones in the table's order (old rows of plain text,
// rewritten since): the first look goes on after each that does not read and looks at the rows
// after it as closely as at those before, so that the look row by row is not needed. Rewritten
// one transaction each, the later rows first, each is older than the last: past a few of them the
// look row by row does the rest. Rows rewritten in plain text read under either label and are
// counted by their transactions, the old ones kept together past a few hundred: then the table
// counts them. Either way every value comes out right, and a byte without a meaning after them is
// found, for the look row by row to name.
TEST_F(Repair, TheFirstLookGoesOnAfterRowsWrittenSinceTheSwitch)
{
    struct Case {
        const char* name;
        std::vector<int> rewritten;  // with umlauts, in the order of their transactions
        int plain;                   // then this many rows from the first rewritten in plain text, each alone
        bool rowByRow;               // the look row by row takes RECHNUNG
        bool badByte;                // an old row after them holds 0x81
    };
    const std::vector<Case> cases = {
        {"three rows, in their order", {10, 20, 30}, 0, false, false},
        {"three rows, the later first", {30, 20, 10}, 0, false, false},
        {"twenty rows, the later first", {40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2},
         0, true, false},
        {"the last row, then 520 rows before it in plain text", {700}, 520, false, false},
        {"a byte without a meaning after them", {10, 20}, 0, true, true},
    };
    const auto plainOld = [](int id) { return id % 10 != 1; };  // the others hold umlauts
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fixture::Row> old;
        for (int id = 1; id <= 700; ++id)
            old.push_back({"RECHNUNG", id,
                           {{"NR_STRING", "RE-" + std::to_string(id)},
                            {"BEMERKUNGEN", plainOld(id) ? "Zeile " + std::to_string(id)
                                                         : "Grüße an Frau Schäfer, " + std::to_string(id)}}});
        if (c.badByte) old.push_back({"RECHNUNG", 701, {{"BEMERKUNGEN", "Geb\u0081hr"}}});
        fixture::Recipe recipe{old, {}, {}};
        std::map<int, std::string> written;
        for (const int id : c.rewritten) written[id] = "Überweisung " + std::to_string(id);
        for (int id = 1, n = 0; n < c.plain; ++id)
            if (plainOld(id) && !written.count(id)) written[id] = "Zeile " + std::to_string(id) + " neu", ++n;
        const auto rewrite = [&](int id) {
            recipe.extraSql.push_back("update RECHNUNG set BEMERKUNGEN = '" + written[id] + "' where ID = " +
                                      std::to_string(id) + ";");
            recipe.extraSql.push_back("commit;");
        };
        for (const int id : c.rewritten) rewrite(id);
        for (const auto& [id, value] : written)
            if (std::find(c.rewritten.begin(), c.rewritten.end(), id) == c.rewritten.end()) rewrite(id);
        fixture::Folder f("resumed-look");
        Contents expected = fixture::build(f.path(), recipe);
        for (const auto& [id, value] : written) expected[{"RECHNUNG", id, "BEMERKUNGEN"}] = value;
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        std::vector<std::string> reads;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
            if (call == fbdata::ClientCall::Prepare && contains(sql, "\"RECHNUNG\"")) reads.push_back(sql);
            return fbdata::Fault{};
        });
        Program program;
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        const bool rowByRow = std::any_of(reads.begin(), reads.end(), [](const std::string& sql) {
            return startsWith(sql, "execute block returns (col varchar(63)");
        });
        EXPECT_EQ(c.rowByRow, rowByRow);
        if (c.badByte) {
            expectRefusedAfterTheByteCheck(o, before, f.path(), {"RECHNUNG.BEMERKUNGEN bei ID = 701"});
            continue;
        }
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

// A relabelling that leaves rows without their copy, here one whose statement changes nothing:
// the originals are not dropped, the box says how many rows lack values, and the next run
// finishes with every value right.
TEST_F(Repair, TheOriginalsStayUntilEveryRowHasItsCopy)
{
    fixture::Folder f("missed");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    Program program;
    bool skipped = false;
    fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
        if (skipped || call != fbdata::ClientCall::Execute || !startsWith(sql, "UPDATE \"RECHNUNG\"") ||
            !contains(sql, "character set NONE"))
            return fbdata::Fault{};
        skipped = true;
        return fbdata::Fault{0, {}, true};
    });
    const Outcome o = program.run();
    fbdata::setFaultInjector(nullptr);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    EXPECT_TRUE(startsWith(o.boxes[0], "Ausnahmefehler in VerifyCopy (RECHNUNG/")) << text(o.boxes);
    EXPECT_TRUE(contains(o.boxes[0], "Es fehlen noch in ")) << text(o.boxes);
    // Taken back: the originals on their own domains again, the copies gone.
    const fixture::Schema left = fixture::schema(f.path());
    EXPECT_EQ(1u, left.columns.count("RECHNUNG.BEMERKUNGEN"));
    EXPECT_EQ(left.columns.at("RECHNUNG.BEMERKUNGEN"), "DOM_BESCHREIBUNGSTEXT");
    EXPECT_EQ(0u, left.columns.count("RECHNUNG.BEMERKUNGEN_TMP"));
    EXPECT_TRUE(endsWith(o.boxes[0], "\n\nDie Korrektur hat ihre Änderungen zurückgenommen: Jede Tabelle liest sich "
                                     "wieder wie vor der Korrektur, und die Datenbank ist wieder für alle "
                                     "Arbeitsplätze freigegeben."))
        << text(o.boxes);
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

}  // namespace

namespace {

// A column of the user's own under a temporary column's name: left alone where its table needs no
// repair, and a refusal naming it where the name is needed. Only a column next to its temporary
// domain is taken for an earlier run's copy.
TEST_F(Repair, ColumnsNamedLikeTemporaryOnesAreTheUsersOwn)
{
    struct Case {
        const char* name;
        std::vector<fixture::Row> newRows;  // N_MITARBEITER written correctly, so that it needs no repair
        std::vector<std::string> beforeSwitchSql, extraSql;
        std::string refusal;  // empty: the run succeeds
    };
    fixture::Recipe base = mixedRecipe();
    std::vector<fixture::Row> oldRows;
    for (const fixture::Row& r : base.oldRows)
        if (r.table != "N_MITARBEITER") oldRows.push_back(r);
    const std::vector<fixture::Row> staff = {{"N_MITARBEITER", 1, {{"BEZ", "Jürgen Groß"}}},
                                             {"N_MITARBEITER", 2, {{"BEZ", "Anna Schäfer"}}}};
    const std::vector<Case> cases = {
        {"in a table that needs no repair",
         staff,
         {"alter table N_MITARBEITER add BEZ_TMP DOM_TEXT250;"},
         {"update N_MITARBEITER set BEZ_TMP = 'K' || ID;"},
         ""},
        {"in a table to repair",
         staff,
         {"alter table RECHNUNG add BEMERKUNGEN_TMP DOM_BESCHREIBUNGSTEXT;",
          "update RECHNUNG set BEMERKUNGEN_TMP = 'x';"},
         {},
         "Diese Spalten tragen den Namen, den die Korrektur für ihre Hilfsspalten braucht, stammen aber nicht von "
         "einer früheren Korrektur:\nRECHNUNG.BEMERKUNGEN_TMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("lookalike");
        fixture::Recipe recipe{oldRows, base.newRows, c.extraSql};
        recipe.beforeSwitchSql = c.beforeSwitchSql;
        recipe.newRows.insert(recipe.newRows.end(), c.newRows.begin(), c.newRows.end());
        const Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        const Outcome o = program.run();
        if (c.refusal.empty()) {
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
            fixture::Db db(f.path());
            EXPECT_EQ(fixture::trimmed(
                          db.rows("select count(*) from N_MITARBEITER where BEZ_TMP is distinct from 'K' || ID")[0][0]),
                      "0");
            continue;
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], c.refusal)) << text(o.boxes);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

// The check counts the record formats the whole run will add to a table, and begins no table whose
// run cannot end: at 249 the run ends at 254, at 250 it is refused before any change.
TEST_F(Repair, RecordFormatsForTheWholeRun)
{
    fixture::Folder master("formats-master");
    const Contents expected = fixture::build(master.path(), {fixture::germanRows(1), {}, {}});
    for (const int start : {249, 250}) {
        SCOPED_TRACE("N_MITARBEITER at format " + std::to_string(start));
        fixture::Folder f("formats");
        fixture::copyDatabase(master.path(), f.path());
        {
            fixture::Db db(f.path());
            for (int format = fixture::schema(f.path()).formats.at("N_MITARBEITER"), i = 0; format < start;
                 ++format, ++i)
                db.exec(i % 2 == 0 ? "alter table N_MITARBEITER add X integer" : "alter table N_MITARBEITER drop X");
        }
        const fixture::Schema before = fixture::schema(f.path());
        ASSERT_EQ(before.formats.at("N_MITARBEITER"), start);
        settings.write(f.path());
        Program program;
        const Outcome o = program.run();
        if (start == 249) {
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_EQ(fixture::schema(f.path()).formats.at("N_MITARBEITER"), 254);
            EXPECT_TRUE(cleanSchema(f.path()));
            continue;
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], "N_MITARBEITER (250 von 254 verbraucht, die Korrektur braucht 5)"))
            << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], "Bitte wenden Sie sich an den Hersteller von Belegando.")) << text(o.boxes);
        EXPECT_FALSE(contains(o.boxes[0], "gbak")) << "a damaged database cannot be saved with gbak";
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

// Old rows keep Windows-1252 bytes under the WIN1251 label. Read through WIN1252, 0x88 shows as
// "€" and 0x98 as NUL without an error; the row's age decides: a row written before the switch is
// relabelled, one of unknown age keeps "€" and is named in the outcome, one written since keeps it.
TEST_F(Repair, EveryMeaningfulByteOfAnOldRowComesOutRight)
{
    std::vector<fixture::Row> old;
    int id = 1;
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x27 || (b >= 0x7F && b <= 0x7F) || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)
            continue;
        const std::string ch = fbdata::fromCp1252(std::string(1, static_cast<char>(b)));
        old.push_back({"RECHNUNG", id++, {{"NR_STRING", "x" + ch + "y"}, {"BEMERKUNGEN", "Taste " + ch}}});
        old.push_back({"N_ZAHLUNGSTEXT", id++, {{"BEZ", ch}}});
    }
    old.push_back({"RECHNUNG", 900, {{"BEMERKUNGEN", "Taste ˆ"}, {"EMPFAENGER", "Tilde ˜"}}});
    // Written since, in two transactions: one with a euro sign alone, which an old row's 0x88 would
    // look like, then one that shows the switch (an umlaut).
    const std::vector<fixture::Row> fresh = {{"RECHNUNG", 2000, {{"BEMERKUNGEN", "Neu 100 €"}}}};
    fixture::Folder f("bytes88");
    fixture::Recipe recipe{old, fresh,
                           {"insert into RECHNUNG (ID, BEMERKUNGEN) values (2001, 'Grüße, 100 €');",
                            "insert into N_ZAHLUNGSTEXT (ID, BEZ) values (2001, 'Überweisung 5 €');"}};
    Contents expected = fixture::build(f.path(), recipe);
    expected[{"RECHNUNG", 2001, "BEMERKUNGEN"}] = "Grüße, 100 €";
    expected[{"N_ZAHLUNGSTEXT", 2001, "BEZ"}] = "Überweisung 5 €";
    for (const auto& c : fixture::columns())
        if (c.table == "RECHNUNG" && c.name != "BEMERKUNGEN") expected[{"RECHNUNG", 2001, c.name}] = std::nullopt;
    settings.write(f.path());
    Program program;
    {
        SCOPED_TRACE("the count of the values kept fails to read");
        bool failed = false;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
            if (failed || call != fbdata::ClientCall::Prepare || !startsWith(sql, "select count(case when \""))
                return fbdata::Fault{};
            failed = true;
            return fbdata::Fault{isc_random, "simulierter Lesefehler"};
        });
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], "Ausnahmefehler in VerifyCopy (RECHNUNG/")) << text(o.boxes);
    }
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
    EXPECT_TRUE(std::any_of(o.notes.begin(), o.notes.end(), [](const std::string& n) {
        return contains(n, "RECHNUNG.BEMERKUNGEN: 1") && contains(n, "nicht feststellen");
    })) << text(o.notes);
}

// The look after the shutdown takes over what the look before it counted of the values that read
// whole, unless a row was written in between: then it counts again, and a euro sign written there
// is looked at like any other.
TEST_F(Repair, TheLookAfterTheShutdownCountsAgainWhereARowWasWrittenInBetween)
{
    // Old rows whose invoice numbers read whole, and one invoice whose remark does not.
    std::vector<fixture::Row> old = fixture::neutralRows(1);
    old.push_back({"RECHNUNG", 900, {{"NR_STRING", "RE-900"}, {"BEMERKUNGEN", "Grüße aus Köln"}}});
    const fixture::Recipe recipe{old, {}, {}};
    // The count of NR_STRING on its own: the column of RECHNUNG that reads whole.
    int counts = 0;
    const auto countCounts = [&counts](fbdata::ClientCall call, const std::string& sql) {
        if (call == fbdata::ClientCall::Prepare && startsWith(sql, "select count(\"NR_STRING\")") &&
            !contains(sql, "\"AKTZ\""))
            ++counts;
        return fbdata::Fault{};
    };
    {
        SCOPED_TRACE("nothing written in between");
        fixture::Folder f("quietlooks");
        const Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        Program program;
        fbdata::setFaultInjector(countCounts);
        const Outcome o = program.run();
        fbdata::setFaultInjector(nullptr);
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_EQ(counts, 1);
    }
    {
        SCOPED_TRACE("an invoice with a euro sign written between the looks");
        counts = 0;
        fixture::Folder f("busylooks");
        Contents expected = fixture::build(f.path(), recipe);
        for (const auto& c : fixture::columns())
            if (c.table == "RECHNUNG") expected[{"RECHNUNG", 5000, c.name}] = std::nullopt;
        expected[{"RECHNUNG", 5000, "NR_STRING"}] = "RE-€";
        settings.write(f.path());
        bool written = false;
        Program program;
        fbdata::setFaultInjector(countCounts);
        const Outcome o = program.run({}, [&](const std::string& step) {
            if (written || !contains(step, "für andere Arbeitsplätze gesperrt")) return;
            written = true;
            fixture::Db(f.path()).exec("insert into RECHNUNG (ID, NR_STRING) values (5000, 'RE-€')");
        });
        fbdata::setFaultInjector(nullptr);
        ASSERT_TRUE(written);
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
        EXPECT_EQ(counts, 2);
        // Younger than every old row: its euro sign may be an old row's 0x88 and is kept as it reads.
        EXPECT_TRUE(std::any_of(o.notes.begin(), o.notes.end(), [](const std::string& n) {
            return contains(n, "RECHNUNG.NR_STRING: 1") && contains(n, "nicht feststellen");
        })) << text(o.notes);
    }
}

// What the application's own rules would refuse at a row's rewrite is found before any change;
// damage on the same domains in other tables is named in the outcome.
TEST_F(Repair, ApplicationRulesAreCheckedBeforeAnyChange)
{
    struct Case {
        const char* name;
        std::vector<std::string> earlySql;
        std::vector<fixture::Row> moreOldRows;
        std::vector<std::string> beforeSwitchSql;
        std::string refusal;  // a line of the one box; empty: the run succeeds with a note
    };
    const std::vector<Case> cases = {
        {"a check added after rows that break it",
         {},
         {{"RECHNUNG", 98, {{"EMPFAENGER", "Müller"}, {"BETRAG", "-89.90"}}}},
         {"alter table RECHNUNG add constraint CHK_BETRAG check (BETRAG >= 0);"},
         "RECHNUNG: 1 Zeile verletzt die Prüfregel CHK_BETRAG (check (BETRAG >= 0))."},
        {"a damaged column the repair does not know",
         {"alter table RECHNUNG add ORT DOM_TEXT250;"},
         {{"RECHNUNG", 99, {{"ORT", "München"}}}},
         {},
         "RECHNUNG.ORT"},
        {"a damaged column in another table",
         {"create table KUNDE (ID integer not null primary key, NAME DOM_TEXT250);"},
         {{"KUNDE", 1, {{"NAME", "Müller"}}}},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("rules");
        fixture::Recipe recipe = mixedRecipe();
        recipe.earlySql = c.earlySql;
        recipe.beforeSwitchSql = c.beforeSwitchSql;
        recipe.oldRows.insert(recipe.oldRows.end(), c.moreOldRows.begin(), c.moreOldRows.end());
        const Contents expected = fixture::ofTheFive(fixture::build(f.path(), recipe));
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        const Outcome o = program.run();
        if (c.refusal.empty()) {
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
            EXPECT_TRUE(std::any_of(o.notes.begin(), o.notes.end(),
                                    [](const std::string& n) { return contains(n, "KUNDE.NAME"); }))
                << text(o.notes);
            continue;
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_TRUE(contains(o.boxes[0], "\n" + c.refusal + "\n")) << text(o.boxes);
        EXPECT_TRUE(endsWith(o.boxes[0], "Die Datenbank wurde nicht verändert.")) << text(o.boxes);
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

// Each copy takes over what its original carried: position, NOT NULL, default, collation, comment
// and column privileges.
TEST_F(Repair, ColumnAttributesAreCarriedOver)
{
    fixture::Folder f("attributes");
    const Contents expected = fixture::build(f.path(), fixture::withAttributes(mixedRecipe()));
    const std::string before = fixture::columnAttributes(f.path());
    ASSERT_TRUE(contains(before, "NR_STRING DOM_TEXT80 notnull=1")) << before;
    ASSERT_TRUE(contains(before, "grant U on EMPFAENGER to PRUEFER")) << before;
    ASSERT_TRUE(contains(before, "BEZ DOM_TEXT250 notnull=0 default=- comment=- collation=1")) << before;
    settings.write(f.path());
    Program program;
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
    EXPECT_EQ(fixture::columnAttributes(f.path()), before);
}

}  // namespace

namespace {

// A table whose key spans many rows is copied part by part, each a statement of its own, and the
// progress says how far the copy got; the values come out as in one piece.
TEST_F(Repair, LargeTablesAreCopiedInPartsWithTheirProgress)
{
    fixture::Folder f("parts");
    fixture::Recipe recipe = mixedRecipe();
    recipe.copies = 3;  // invoice numbers up to 300 000 apart
    const Contents expected = fixture::build(f.path(), recipe);
    settings.write(f.path());
    Program program;
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    std::vector<std::string> relabelled;
    std::vector<int> numbers;
    for (std::size_t i = 0; i < o.steps.size(); ++i)
        if (startsWith(o.steps[i], "RECHNUNG: Alte Texte werden umgeschlüsselt …")) {
            relabelled.push_back(o.steps[i]);
            numbers.push_back(o.progress[i].first);
        }
    ASSERT_GE(relabelled.size(), 10u) << text(o.steps);
    EXPECT_EQ(relabelled.front(), "RECHNUNG: Alte Texte werden umgeschlüsselt … 0 %");
    EXPECT_TRUE(endsWith(relabelled.back(), " %") && !endsWith(relabelled.back(), " 0 %")) << relabelled.back();
    EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()).size(), 1u) << "the parts are one step";
    const auto copies = std::count_if(o.statements.begin(), o.statements.end(), [](const std::string& s) {
        return startsWith(s, "UPDATE \"RECHNUNG\"") && contains(s, "cast(cast(");
    });
    EXPECT_EQ(copies, static_cast<long>(relabelled.size()));
}

}  // namespace

namespace {

// gfix on the test server's database in `folder`, with the password from its file.
void gfix(const std::vector<std::string>& args, const std::string& folder)
{
    std::vector<std::string> argv = {"gfix", "-user", "SYSDBA", "-fetch_password",
                                     fixture::serverDir() + "/sysdba.password"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(fixture::databaseOf(folder));
    std::string out;
    ASSERT_EQ(fixture::runProgram(argv, &out), 0) << out;
}

// What stands in the way before any change, in a box that names it as the user knows it and says
// what to do; the database as it was.
TEST_F(Repair, RefusalsNameWhatStandsInTheWayAsTheUserKnowsIt)
{
    struct Case {
        const char* name;
        std::function<void(fixture::Recipe&)> recipe;
        std::vector<std::string> gfix;  // run on the built database
        std::string box;
    };
    const std::string unchanged = " Die Datenbank wurde nicht verändert.";
    const std::vector<Case> cases = {
        {"a read-only database", {}, {"-mode", "read_only"},
         "Die Datenbank ist schreibgeschützt (Firebird-Modus „read only“), so kann die Korrektur sie nicht "
         "ändern. Bitte stellen Sie sie auf Lesen und Schreiben um (zum Beispiel mit „gfix -mode read_write“) und "
         "starten Sie die Korrektur erneut." + unchanged},
        {"a database of SQL dialect 1", {}, {"-sql_dialect", "1"},
         "Die Datenbank ist im SQL-Dialekt 1 angelegt; ihre Spalten und Domänen baut die Korrektur nur in einer "
         "Datenbank des Dialekts 3 um. Bitte wenden Sie sich an den Hersteller von Belegando." + unchanged},
        {"a domain the application's switch left out",
         [](fixture::Recipe& r) { r.extraSql = {"alter domain DOM_AKTZ type varchar(80) character set WIN1251;"}; }, {},
         "Die Umstellung von Belegando auf den Zeichensatz WIN1252 hat diese Domänen nicht erreicht; sie sagen noch "
         "WIN1251:\nDOM_AKTZ\n\nDie Korrektur setzt die Umstellung voraus. Bitte lassen Sie sie vom Hersteller von "
         "Belegando für diese Domänen nachholen – hat ein Index auf einer ihrer Spalten sie verhindert, muss er "
         "dafür zuerst weichen – und starten Sie die Korrektur danach erneut." + unchanged},
        {"a computed column and CHECK rules use columns",
         [](fixture::Recipe& r) {
             r.extraSql = {"alter table RECHNUNG add KURZ computed by (substring(BEMERKUNGEN from 1 for 5));",
                           "alter table ZAHLUNG add constraint CHK_ART check (ART <> 'x');",
                           "alter table N_MITARBEITER add check (BEZ <> 'y');"};
         },
         {},
         "Die Korrektur kann diese Spalten nicht umbauen, solange sie verwendet werden:\n"
         "RECHNUNG.BEMERKUNGEN wird von der berechneten Spalte RECHNUNG.KURZ verwendet.\n"
         "N_MITARBEITER.BEZ wird von einer Prüfregel der Tabelle N_MITARBEITER verwendet (check (BEZ <> 'y')).\n"
         "ZAHLUNG.ART wird von der Prüfregel CHK_ART der Tabelle ZAHLUNG verwendet (check (ART <> 'x')).\n\n"
         "Bitte wenden Sie sich an den Hersteller von Belegando." + unchanged},
        {"a CHECK rule the server cannot evaluate",
         [](fixture::Recipe& r) {
             r.beforeSwitchSql = {"insert into RECHNUNG (ID, BETRAG) values (97, 0);",
                                  "alter table RECHNUNG add constraint CHK_Q check (ID <> 97 or 100 / BETRAG > 0);"};
         },
         {},
         "Die Korrektur schreibt jede Zeile neu, und diese Zeilen verstoßen gegen Regeln der Datenbank:\n"
         "RECHNUNG: Die Prüfregel CHK_Q (check (ID <> 97 or 100 / BETRAG > 0)) lässt sich nicht prüfen; der "
         "Firebird-Server meldet:\n[BGData][FB]arithmetic exception, numeric overflow, or string truncation\r\n"
         "Integer divide by zero.  The code attempted to divide an integer value by an integer divisor of zero.\r\n"
         "Arithmetic overflow or division by zero has occurred.\n\n"
         "Bitte lassen Sie diese Zeilen in Belegando berichtigen und starten Sie die Korrektur erneut." + unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("in-the-way");
        fixture::Recipe recipe = mixedRecipe();
        if (c.recipe) c.recipe(recipe);
        fixture::build(f.path(), recipe);
        if (!c.gfix.empty()) gfix(c.gfix, f.path());
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_EQ(o.boxes[0], c.box);
        EXPECT_TRUE(o.statements.empty()) << text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

// The relabelling's commit fails after its check passed: the box names the commit, not the check,
// and the next run finishes.
TEST_F(Repair, AFailedCommitOfTheRelabellingIsNamedAsSuch)
{
    fixture::Folder f("commit");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    Program program;
    bool relabelled = false, failed = false;
    fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string& sql) {
        if (call == fbdata::ClientCall::Execute && startsWith(sql, "UPDATE \"RECHNUNG\"") &&
            contains(sql, "character set NONE"))
            relabelled = true;
        if (!relabelled || failed || call != fbdata::ClientCall::Commit) return fbdata::Fault{};
        failed = true;
        return fbdata::Fault{isc_random, "simulierter Fehler beim Commit"};
    });
    const Outcome o = program.run();
    fbdata::setFaultInjector(nullptr);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    EXPECT_EQ(o.boxes[0],
              "Ausnahmefehler in CommitTransferWithReplace (RECHNUNG/NR_STRING/NR_STRING_TMP, RECHNUNG/AKTZ/AKTZ_TMP, "
              "RECHNUNG/RECHUNGS_ART/RECHUNGS_ART_TMP, RECHNUNG/EMPFAENGER/EMPFAENGER_TMP, "
              "RECHNUNG/ZAHLUNGSVORGANG_ZAHLUNGSSTAND/ZAHLUNGSVORGANG_ZAHLUNGSS_TMP, "
              "RECHNUNG/BEMERKUNGEN/BEMERKUNGEN_TMP, "
              "RECHNUNG/BEARBEITER/BEARBEITER_TMP): [BGData][FB]simulierter Fehler beim Commit\r\nUnsuccessful "
              "execution caused by system error that does not preclude successful execution of subsequent statements"
              "\n\nDie Korrektur hat ihre Änderungen zurückgenommen: Jede Tabelle liest sich wieder wie vor der "
              "Korrektur, und die Datenbank ist wieder für alle Arbeitsplätze freigegeben.");
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
}

}  // namespace
