// The repair against damaged databases on the real server: every value right, nothing twice,
// every refusal before a change, and every state an interrupted run can leave finished by the next.
#include <gtest/gtest.h>

#include "Classes/BGRepair.h"
#include "support/Fixture.h"
#include "support/Recorder.h"

using fixture::Contents;

namespace {

using fixture::contains;
using fixture::endsWith;
using fixture::startsWith;

::testing::AssertionResult sameContents(const Contents& expected, const Contents& actual)
{
    std::vector<std::string> diffs;
    for (const auto& [k, v] : expected) {
        const auto it = actual.find(k);
        if (it == actual.end() || it->second != v)
            diffs.push_back(fixture::describe(expected, k) + "  but read  " + fixture::describe(actual, k));
    }
    for (const auto& [k, v] : actual)
        if (!expected.count(k)) diffs.push_back("unexpected " + fixture::describe(actual, k));
    if (diffs.empty()) return ::testing::AssertionSuccess();
    const std::size_t total = diffs.size();
    if (diffs.size() > 10) diffs.resize(10);
    return ::testing::AssertionFailure() << total << " differences:\n" << fixture::join(diffs, "\n");
}

const std::map<std::string, std::string>& ownDomains()
{
    static const std::map<std::string, std::string> own = {
        {"RECHNUNG.NR_STRING", "DOM_TEXT80"}, {"RECHNUNG.AKTZ", "DOM_AKTZ"},
        {"RECHNUNG.RECHUNGS_ART", "DOM_TEXT250"}, {"RECHNUNG.EMPFAENGER", "DOM_TEXT250"},
        {"RECHNUNG.ZAHLUNGSVORGANG_ZAHLUNGSSTAND", "DOM_TEXT250"}, {"RECHNUNG.BEMERKUNGEN", "DOM_BESCHREIBUNGSTEXT"},
        {"RECHNUNG.BEARBEITER", "DOM_TEXT250"}, {"N_ZAHLUNGSTEXT.BEZ", "DOM_TEXT250"},
        {"N_MITARBEITER.BEZ", "DOM_TEXT250"}, {"N_RECHNUNGSART.BEZ", "DOM_TEXT250"}, {"ZAHLUNG.ART", "DOM_TEXT250"}};
    return own;
}

// The schema the repair must leave: every column on its own domain, nothing temporary.
::testing::AssertionResult cleanSchema(const std::string& folder)
{
    const fixture::Schema s = fixture::schema(folder);
    if (!s.tempDomains.empty())
        return ::testing::AssertionFailure() << "temporary domains left: " << fixture::join(s.tempDomains, ",");
    for (const auto& [col, domain] : ownDomains()) {
        if (!s.columns.count(col)) return ::testing::AssertionFailure() << col << " is missing";
        if (s.columns.at(col) != domain) return ::testing::AssertionFailure() << col << " has " << s.columns.at(col);
    }
    for (const auto& [col, domain] : s.columns)
        if (endsWith(col, "_TMP")) return ::testing::AssertionFailure() << col << " is left";
    return ::testing::AssertionSuccess();
}

struct Outcome {
    bool ok = false;
    bool nothingToDo = false;
    std::vector<std::string> boxes;
    std::vector<std::string> statements;
    bool connectedAfter = false;
    std::string database;  // the connection string the run set
    std::vector<std::pair<int, int>> progress;  // (step, total) as announced
};

// The program around a run: one data module for all runs, as between start-up and exit.
class Program {
public:
    Outcome run(std::function<void(int, const std::string&)> before = {})
    {
        boxes_.messages.clear();
        dm_.statements.clear();
        dm_.before = std::move(before);
        TBGRepair r;
        Outcome o;
        r.OnProgress = [&o](int step, int total, const std::string&) { o.progress.emplace_back(step, total); };
        o.ok = r.StartRepair();
        o.nothingToDo = r.NothingToDo();
        o.boxes = boxes_.messages;
        o.statements = dm_.statements;
        o.connectedAfter = dmBG->fdConBG.Connected();
        o.database = dmBG->fdConBG.Param("Database");
        return o;
    }

private:
    fixture::Recorder boxes_;
    fixture::DataModuleScope dm_;
};

std::string text(const std::vector<std::string>& l) { return fixture::join(l, "\n---\n"); }

// Damaged (old) rows and rows written correctly since (new), with ids of their own.
fixture::Recipe mixedRecipe()
{
    auto old = fixture::germanRows(1);
    const auto neutral = fixture::neutralRows(500);
    old.insert(old.end(), neutral.begin(), neutral.end());
    return {old, fixture::germanRows(1000), {}};
}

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
        {"damaged rows in some tables, correct ones in others", {fixture::germanRows(1), fixture::neutralRows(2000), {}}, true},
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
        // Every changing statement is announced, and the count announced up front holds.
        ASSERT_EQ(first.progress.size(), first.statements.size());
        for (std::size_t i = 0; i < first.progress.size(); ++i) EXPECT_EQ(first.progress[i].first, int(i) + 1);
        if (!first.progress.empty()) {
            EXPECT_EQ(first.progress.front().second, int(first.statements.size()));
        }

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
    const std::vector<std::string> plain = TBGRepair::PlainSequence();
    ASSERT_EQ(plain.size(), 63);
    struct Template {
        const char* name;
        fixture::Recipe recipe;
    };
    // On mixed data the plain sequence itself fails at its first copy; the walk then ends there.
    const std::vector<Template> templates = {{"damaged rows", {fixture::germanRows(1), {}, {}}}, {"mixed", mixedRecipe()}};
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
                    } catch (const fbdata::EFbError&) {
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
            }
            if (plainFailed) break;
        }
    }
}

// This tool's own run, stopped at each of its statements in turn, then started again.
TEST_F(Repair, FinishesAfterStoppingAtAnyOfItsOwnStatements)
{
    fixture::Folder master("own-master");
    const Contents expected = fixture::build(master.path(), mixedRecipe());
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
    for (int stop = 1; stop <= total; ++stop) {
        SCOPED_TRACE("failed at statement " + std::to_string(stop));
        fixture::Folder f("own");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        Program program;
        const Outcome broken = program.run([stop](int n, const std::string&) {
            if (n == stop) throw fbdata::EFbError("[BGData][FB]simulated failure");
        });
        EXPECT_FALSE(broken.ok);
        ASSERT_EQ(broken.boxes.size(), 1);
        EXPECT_TRUE(startsWith(broken.boxes[0], "Ausnahmefehler in ")) << text(broken.boxes);
        EXPECT_TRUE(endsWith(broken.boxes[0], ": [BGData][FB]simulated failure")) << text(broken.boxes);
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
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
        for (const std::string& sql : {"alter table N_MITARBEITER add X" + std::to_string(i) + " integer;", std::string("commit;"),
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
        const fixture::Schema after = fixture::schema(f.path());
        EXPECT_EQ(before.columns, after.columns);
        EXPECT_EQ(before.tempDomains, after.tempDomains);
        EXPECT_EQ(before.formats, after.formats);
        EXPECT_TRUE(fixture::anyUnreadable(f.path()));
    }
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
    const Outcome o = program.run();
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
    EXPECT_TRUE(contains(o.boxes[0], "N_ZAHLUNGSTEXT.BEZ bei ID = 77")) << text(o.boxes);
    EXPECT_TRUE(contains(o.boxes[0], "RECHNUNG.BEMERKUNGEN bei ID = 78")) << text(o.boxes);
    EXPECT_TRUE(contains(o.boxes[0], "Die Datenbank wurde nicht verändert.")) << text(o.boxes);
    const fixture::Schema after = fixture::schema(f.path());
    EXPECT_EQ(before.columns, after.columns);
    EXPECT_EQ(before.tempDomains, after.tempDomains);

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

// What stops a run before it reaches the database, or at the door: one box, no statement.
TEST_F(Repair, StopsAtTheSettingOrTheConnect)
{
    fixture::Folder f("connect");
    fixture::build(f.path(), {fixture::neutralRows(1), {}, {}});
    const std::string missing = fixture::serverDir() + "/db/does-not-exist";
    struct Case {
        const char* name;
        std::function<void(fixture::Settings&)> write;
        std::string box;  // the whole text, or its beginning when it ends in "…"
    };
    const std::vector<Case> cases = {
        {"no settings file", [](fixture::Settings&) {}, "Es konnte kein Datenbankpfad ermittelt werden."},
        {"no folder in it", [](fixture::Settings& s) { s.write(std::nullopt); },
         "Es konnte kein Datenbankpfad ermittelt werden."},
        {"empty folder", [](fixture::Settings& s) { s.write(std::string()); }, "Es konnte kein Datenbankpfad ermittelt werden."},
        {"wrong password", [&](fixture::Settings& s) { s.write(f.path(), true, "falsch-" + fixture::password()); },
         "Ausnahmefehler in Connect: [BGData][FB]…"},
        {"database file missing", [&](fixture::Settings& s) { s.write(missing); }, "Ausnahmefehler in Connect: [BGData][FB]…"},
        {"password file readable by others",
         [&](fixture::Settings& s) {
             s.writeRaw("[Dateiablage]\nDatenbank=" + f.path() + "\n[Verbindung]\nPasswort=" + fixture::password() + "\n",
                        0644);
         },
         "Ausnahmefehler in Connect: Die Einstellungsdatei …"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Settings settings;
        c.write(settings);
        Program program;
        const Outcome o = program.run();
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
        if (endsWith(c.box, "…"))
            EXPECT_TRUE(startsWith(o.boxes[0], c.box.substr(0, c.box.size() - std::string("…").size()))) << text(o.boxes);
        else
            EXPECT_EQ(o.boxes[0], c.box);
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

// A run that stopped after connecting keeps its connection until the next run names the
// database again; a next run without a folder leaves it as it is.
TEST_F(Repair, ConnectionOfAStoppedRunStaysUntilTheNextConnect)
{
    fixture::Folder f("stay");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"}});
    settings.write(f.path());
    Program program;
    const Outcome refused = program.run();
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.connectedAfter);

    settings.write(std::nullopt);
    const Outcome noFolder = program.run();
    ASSERT_EQ(noFolder.boxes, std::vector<std::string>{"Es konnte kein Datenbankpfad ermittelt werden."});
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
        std::vector<std::string> extraSql;
        std::function<void(const std::string& folder, int, const std::string&)> before;
        std::string box;
        std::vector<std::string> remedy;
    };
    const std::vector<Case> cases = {
        {"a trigger refuses the copy",
         {"create exception E_GESPERRT 'Rechnungen sind gesperrt';", "set term ^;",
          "create trigger TR_SPERRE for RECHNUNG before update as begin exception E_GESPERRT; end^", "set term ;^"},
         {},
         "Ausnahmefehler in CopyReadableValues (RECHNUNG/NR_STRING/NR_STRING_TMP, RECHNUNG/AKTZ/AKTZ_TMP, "
         "RECHNUNG/RECHUNGS_ART/RECHUNGS_ART_TMP, RECHNUNG/EMPFAENGER/EMPFAENGER_TMP, "
         "RECHNUNG/ZAHLUNGSVORGANG_ZAHLUNGSSTAND/ZAHLUNGSVORGANG_ZAHLUNGSS_TMP, RECHNUNG/BEMERKUNGEN/BEMERKUNGEN_TMP, "
         "RECHNUNG/BEARBEITER/BEARBEITER_TMP): [BGData][FB]",
         {"drop trigger TR_SPERRE"}},
        {"a view made during the run blocks the drop", {},
         [](const std::string& folder, int, const std::string& sql) {
             if (sql == "alter table \"N_ZAHLUNGSTEXT\" drop \"BEZ\"") {
                 fixture::Db db(folder);
                 db.exec("create view V_ZT as select ID, BEZ from N_ZAHLUNGSTEXT");
             }
         },
         "Ausnahmefehler in DeleteTempColumns (N_ZAHLUNGSTEXT/BEZ/BEZ_TMP): [BGData][FB]",
         {"drop view V_ZT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("midrun");
        auto recipe = mixedRecipe();
        recipe.extraSql = c.extraSql;
        const Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        Program program;
        const std::string folder = f.path();
        const Outcome o = program.run([&](int n, const std::string& sql) {
            if (c.before) c.before(folder, n, sql);
        });
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
        EXPECT_TRUE(startsWith(o.boxes[0], c.box)) << text(o.boxes);
        EXPECT_TRUE(o.connectedAfter);
        {
            fixture::Db db(f.path());
            for (const std::string& sql : c.remedy) db.exec(sql);
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

// An invoice opened for editing at another workstation after the check: the copy meets its lock
// at once, says what to do, and the next run, with the invoice closed, finishes.
TEST_F(Repair, LockConflictDuringTheRun)
{
    fixture::Folder f("lock");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    std::unique_ptr<fixture::Db> editor;
    Program program;
    const Outcome o = program.run([&](int, const std::string& sql) {
        if (!editor && startsWith(sql, "execute block") && contains(sql, "update \"RECHNUNG\"")) {
            editor = std::make_unique<fixture::Db>(f.path());
            editor->hold("update RECHNUNG set BETRAG = 1 where ID = 1000");
        }
    });
    ASSERT_TRUE(editor) << "the copy of RECHNUNG never started";
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1) << text(o.boxes);
    EXPECT_TRUE(startsWith(o.boxes[0], "Ausnahmefehler in CopyReadableValues (RECHNUNG/")) << text(o.boxes);
    EXPECT_TRUE(endsWith(o.boxes[0],
        "\n\nBitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut."))
        << text(o.boxes);

    editor.reset();
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(cleanSchema(f.path()));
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
        {"inspection", fbdata::ClientCall::Prepare, "select count(*) from mon$attachments",
         "Ausnahmefehler in CheckDatabase: [BGData][FB]"},
        {"byte check", fbdata::ClientCall::Fetch, "execute block returns (col",
         "Ausnahmefehler in CheckBytes (RECHNUNG/NR_STRING/NR_STRING_TMP, "},
        {"count after the copy", fbdata::ClientCall::Prepare, "select count(case when",
         "Ausnahmefehler in CopyReadableValues (RECHNUNG/NR_STRING/NR_STRING_TMP, "},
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
        if (c.call == fbdata::ClientCall::Fetch || startsWith(c.statement, "select count(*)")) {
            EXPECT_EQ(before.columns, fixture::schema(f.path()).columns) << "no column may stay switched";
        }
        const Outcome again = program.run();
        ASSERT_TRUE(again.ok) << text(again.boxes);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(cleanSchema(f.path()));
    }
}

}  // namespace
