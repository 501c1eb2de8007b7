// The check that changes nothing, on the real server: every trace a run could leave is the same
// before and after it, and it tells what a run then meets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "Classes/Check.h"
#include "support/Attachment.h"
#include "support/Fixture.h"
#include "support/Run.h"
#include "support/ServerUser.h"

namespace {

using fixture::contains;
using fixture::Contents;

// The report ends with its last word and the protocol it was written to, which holds it whole and
// no password.
void expectInItsProtocol(const fixture::Settings& settings, const std::string& report)
{
    const std::string last = "Die Prüfung hat nichts an der Datenbank verändert.\nProtokoll: ";
    const std::size_t at = report.rfind(last);
    ASSERT_NE(at, std::string::npos) << report;
    const std::string protocol = report.substr(at + last.size(), report.size() - at - last.size() - 1);
    EXPECT_TRUE(fixture::endsWith(report, protocol + "\n")) << report;
    EXPECT_EQ(protocol.rfind(settings.protocolFolder() + "/", 0), 0u) << protocol;
    EXPECT_TRUE(fixture::endsWith(protocol, ".txt") && contains(protocol, "-pruefung")) << protocol;
    std::ifstream in(protocol);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(contains(text, "Bericht der Prüfung")) << text;
    EXPECT_TRUE(contains(text, "Die Prüfung hat nichts an der Datenbank verändert.")) << text;
    EXPECT_FALSE(contains(text, fixture::password()));
}

// Everything of the database a run could change: the catalogue, the record formats, the shutdown
// and backup state, every row's record version, the sequences and their values, and the files in
// the folder (a backup, a probe).
std::string fingerprint(const std::string& folder)
{
    fixture::Db db(folder);
    std::string out;
    const auto add = [&](const std::string& sql) {
        out += "# " + sql + "\n";
        for (const auto& row : db.rows(sql)) {
            for (const auto& v : row) out += (v ? "[" + *v + "]" : std::string("<null>")) + " ";
            out += "\n";
        }
    };
    add("select rdb$relation_name, rdb$format, rdb$relation_id from rdb$relations order by 1");
    add("select rdb$relation_name, rdb$field_name, rdb$field_source, rdb$field_position, rdb$null_flag, "
        "rdb$collation_id, cast(rdb$description as varchar(8000)) from rdb$relation_fields order by 1, 2");
    add("select rdb$field_name, rdb$field_type, rdb$field_length, rdb$character_set_id from rdb$fields order by 1");
    add("select rdb$relation_id, rdb$format from rdb$formats order by 1, 2");
    add("select rdb$trigger_name, rdb$trigger_inactive from rdb$triggers order by 1");
    add("select rdb$index_name, rdb$index_inactive from rdb$indices order by 1");
    add("select rdb$user, rdb$privilege, rdb$relation_name, rdb$field_name from rdb$user_privileges "
        "order by 1, 2, 3, 4");
    add("select rdb$backup_id, rdb$file_name from rdb$backup_history order by 1");
    add("select mon$shutdown_mode, mon$backup_state, mon$read_only from mon$database");
    for (const std::string& table : fixture::tables())
        add("select rdb$db_key, rdb$record_version from " + table + " order by rdb$db_key");
    for (const auto& row : db.rows("select trim(rdb$generator_name) from rdb$generators "
                                   "where coalesce(rdb$system_flag, 0) = 0 order by 1"))
        add("select gen_id(\"" + *row[0] + "\", 0), cast(rdb$description as varchar(8000)) from rdb$generators "
            "where rdb$generator_name = '" + *row[0] + "'");
    std::set<std::string> files;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) files.insert(e->d_name);
        closedir(d);
    }
    for (const std::string& f : files) out += "file " + f + "\n";
    return out;
}

// "    NR_STRING: 5 Werte, 3 lesen sich, 2 nicht", as a reader through WIN1252 meets them.
std::vector<std::string> columnLines(const Contents& readable)
{
    std::vector<std::string> lines;
    for (const fixture::Column& c : fixture::columns()) {
        long long reads = 0, fails = 0;
        for (const auto& [key, value] : readable) {
            if (std::get<0>(key) != c.table || std::get<2>(key) != c.name || !value) continue;
            (*value == fixture::kUnreadable ? fails : reads) += 1;
        }
        lines.push_back("    " + c.name + ": " + std::to_string(reads + fails) +
                        (reads + fails == 1 ? " Wert, " : " Werte, ") + std::to_string(reads) +
                        (reads == 1 ? " liest" : " lesen") + " sich, " + std::to_string(fails) + " nicht");
    }
    return lines;
}

long long rowsOf(const Contents& readable, const std::string& table)
{
    std::set<int> ids;
    for (const auto& [key, value] : readable)
        if (std::get<0>(key) == table) ids.insert(std::get<1>(key));
    return static_cast<long long>(ids.size());
}

class Check : public ::testing::Test {
protected:
    fixture::Settings settings;
};

// On an old, a mixed, a refused and a repaired database the check leaves every trace as it was,
// and the run after it meets what the check said: the same outcome, the same refusal.
TEST_F(Check, ChangesNothingAndTellsWhatTheRunThenMeets)
{
    struct Case {
        const char* name;
        fixture::Recipe recipe;
        bool repairFirst;
        std::vector<std::string> afterwards;  // statements of the test's own before the check
        ExitCode code;
        std::vector<std::string> said;  // parts of the report
    };
    fixture::Recipe withTrigger = {fixture::germanRows(1), {}, {}};
    withTrigger.extraSql = {"set term ^;", "create trigger TR_ANMELDUNG inactive on connect as begin end^",
                            "set term ;^"};
    const std::vector<Case> cases = {
        {"old damaged rows only, a trigger of the database", withTrigger, false, {}, ExitCode::Repaired,
         {"Ergebnis: Ein Klick auf „Start“ würde die Datenbank korrigieren.",
          "Trigger der Datenbank selbst:\n  TR_ANMELDUNG: bei jeder Anmeldung (ON CONNECT), inaktiv\n",
          "Vermerk eines abgebrochenen Laufs (Sequenz ZEICHENSATZ_KORREKTUR):\n  keiner\n"}},
        {"mixed: damaged and correct rows", fixture::mixedRecipe(), false, {}, ExitCode::Repaired,
         {"  RECHNUNG: 29 Zeilen, 12 mit einem Wert, der sich nicht liest"}},
        {"refused: a view uses a column",
         {fixture::germanRows(1), {}, {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"}}, false, {},
         ExitCode::Refused, {"Ergebnis: Ein Klick auf „Start“ würde abgelehnt, mit diesem Hinweis:\n"}},
        {"repaired before", fixture::mixedRecipe(), true, {}, ExitCode::NothingToDo,
         {"Ergebnis: Keine Korrektur nötig; ein Klick auf „Start“ änderte nichts.",
          "Sicherungen mit nbackup, wie der Server sie verzeichnet (RDB$BACKUP_HISTORY):\n  Stufe 0, "}},
        {"repaired, but a stopped run's note is left", fixture::mixedRecipe(), true,
         {"create sequence ZEICHENSATZ_KORREKTUR",
          "comment on sequence ZEICHENSATZ_KORREKTUR is 'Zeichensatz-Korrektur: abgebrochen\nTrigger:\n'"},
         ExitCode::Repaired,
         {"Ergebnis: Ein Klick auf „Start“ würde die unterbrochene Korrektur zu Ende bringen",
          "Vermerk eines abgebrochenen Laufs (Sequenz ZEICHENSATZ_KORREKTUR):\n"
          "  Zeichensatz-Korrektur: abgebrochen\n  Trigger:\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("check");
        fixture::build(f.path(), c.recipe);
        settings.write(f.path());
        fixture::Program program;
        if (c.repairFirst) {
            ASSERT_TRUE(program.run().ok);
        }
        for (const std::string& sql : c.afterwards) fixture::Db(f.path()).exec(sql);
        const Contents readable = fixture::readable(f.path());
        const std::string before = fingerprint(f.path());

        const CheckResult result = checkDatabase(*dmBG);
        EXPECT_EQ(fingerprint(f.path()), before);
        EXPECT_EQ(result.code, c.code) << result.report;
        EXPECT_FALSE(dmBG->fdConBG.Connected());
        EXPECT_FALSE(contains(result.report, fixture::password()));
        expectInItsProtocol(settings, result.report);
        EXPECT_TRUE(contains(result.report, "\nPlatz im Ordner " + f.path() + "/: nötig ")) << result.report;
        // The estimate rests on every row of the five tables, read on this database.
        long long rows = 0;
        for (const std::string& table : fixture::tables()) rows += rowsOf(readable, table);
        EXPECT_TRUE(contains(result.report, c.code == ExitCode::NothingToDo
                                                ? "(Schätzung):\n  gar nicht: "
                                                : "(Schätzung):\n  etwa eine Minute oder weniger. Grundlage: Diese "
                                                  "Prüfung las die " + std::to_string(rows) + " Zeilen der fünf "
                                                  "Tabellen"))
            << result.report;
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(result.report, part)) << part << "\n" << result.report;
        for (const std::string& line : columnLines(readable))
            EXPECT_TRUE(contains(result.report, line + ";")) << line << "\n" << result.report;
        // The rows the domains' switch left unreadable, and those written by later transactions.
        std::map<std::string, long long> newRows;
        for (const fixture::Row& r : c.recipe.newRows) ++newRows[r.table];
        for (const std::string& table : fixture::tables()) {
            const std::string rows = "  " + table + ": " + std::to_string(rowsOf(readable, table)) + " Zeilen";
            EXPECT_TRUE(contains(result.report, rows)) << rows << "\n" << result.report;
            if (!c.repairFirst && newRows[table] > 0) {
                EXPECT_TRUE(contains(result.report, "; " + std::to_string(newRows[table]) +
                                                        " Zeilen aus späteren Transaktionen"))
                    << table << "\n" << result.report;
            }
        }

        const fixture::Outcome o = program.run();
        switch (c.code) {
        case ExitCode::Repaired:
            EXPECT_TRUE(o.ok && !o.nothingToDo) << fixture::text(o.boxes);
            EXPECT_EQ(o.finishedStoppedRun, !c.afterwards.empty());
            break;
        case ExitCode::NothingToDo: EXPECT_TRUE(o.ok && o.nothingToDo) << fixture::text(o.boxes); break;
        default:
            EXPECT_FALSE(o.ok);
            ASSERT_FALSE(o.boxes.empty());
            ASSERT_FALSE(result.refusals.empty());
            EXPECT_EQ(result.refusals.front(), o.boxes.front());
        }
    }
}

// A user a run would refuse for its rights is told so by the check, with the run's own words, though
// it may not read all the check looks at; nothing of its password in the report.
TEST_F(Check, AUserWithoutTheRightsIsToldWhatTheRunWouldSay)
{
    fixture::Folder f("check-user");
    fixture::build(f.path(), fixture::mixedRecipe());
    const fixture::ServerUser user(f.path());
    settings.write(f.path(), true, user.password(), user.name());
    fixture::Program program;
    const std::string before = fingerprint(f.path());
    const CheckResult result = checkDatabase(*dmBG);
    EXPECT_EQ(fingerprint(f.path()), before);
    EXPECT_EQ(result.code, ExitCode::Refused) << result.report;
    EXPECT_FALSE(contains(result.report, user.password()));
    const fixture::Outcome o = program.run();
    ASSERT_EQ(o.boxes.size(), 1u) << fixture::text(o.boxes);
    ASSERT_FALSE(result.refusals.empty()) << result.report;
    EXPECT_EQ(result.refusals.front(), o.boxes.front());
}

// Belegando still open on a workstation: the check names it as the run's box does, and the run
// then refuses with the same words.
TEST_F(Check, AnotherAttachmentIsNamedAsTheRunNamesIt)
{
    fixture::Folder f("check-held");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());
    fixture::Program program;
    const fixture::ForeignAttachment other(f.path(), "C:\\Programme\\Belegando\\Belegando.exe", "127.0.0.2");
    const std::string before = fingerprint(f.path());
    const CheckResult result = checkDatabase(*dmBG);
    EXPECT_EQ(fingerprint(f.path()), before);
    EXPECT_EQ(result.code, ExitCode::Refused) << result.report;
    EXPECT_TRUE(contains(result.report, "Andere Verbindungen mit der Datenbank:\n  Belegando.exe auf dem Rechner " +
                                            other.host + " (127.0.0.2), Benutzer SYSDBA, verbunden seit "))
        << result.report;
    const fixture::Outcome o = program.run();
    ASSERT_EQ(o.boxes.size(), 1u) << fixture::text(o.boxes);
    ASSERT_FALSE(result.refusals.empty()) << result.report;
    EXPECT_EQ(result.refusals.front(), o.boxes.front());
}

// The program with --pruefen, without a display: the report on standard output and the exit code,
// also where the check cannot begin; an option it does not know is said on the error output.
TEST_F(Check, TheProgramsOptionPrintsTheReportAndEndsWithItsCode)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    fixture::Folder damaged("check-damaged");
    fixture::build(damaged.path(), fixture::mixedRecipe());
    fixture::Folder repaired("check-repaired");
    fixture::build(repaired.path(), {{}, fixture::germanRows(1), {}});
    const std::string wrong = "falsch-" + fixture::password().substr(0, 3) + "-Kennwort";
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::string option;
        int code;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"a damaged database", [&] { settings.write(damaged.path()); }, "--pruefen", 0,
         {"Ergebnis: Ein Klick auf „Start“ würde die Datenbank korrigieren.",
          "  RECHNUNG: 29 Zeilen, 12 mit einem Wert, der sich nicht liest"}},
        {"the umlaut spelling", [&] { settings.write(damaged.path()); }, "--prüfen", 0,
         {"Ergebnis: Ein Klick auf „Start“ würde die Datenbank korrigieren."}},
        {"a database that needs nothing", [&] { settings.write(repaired.path()); }, "--pruefen", 3,
         {"Ergebnis: Keine Korrektur nötig",
          "  gar nicht: ein Klick auf „Start“ würde die Datenbank nicht sperren."}},
        {"no folder set", [&] { settings.write(std::nullopt); }, "--pruefen", 4,
         {"Ergebnis: Die Prüfung konnte nicht beginnen.",
          "Der Ordner der Belegando-Datenbank ist nicht eingestellt."}},
        {"a wrong password", [&] { settings.write(damaged.path(), true, wrong); }, "--pruefen", 4,
         {"Ergebnis: Die Prüfung konnte nicht beginnen.", "Die Verbindung mit der Datenbank kam nicht zustande"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        std::string out;
        EXPECT_EQ(fixture::runProgram({BG_PROGRAM, c.option}, &out), c.code) << out;
        for (const std::string& part : c.said) EXPECT_TRUE(contains(out, part)) << part << "\n" << out;
        expectInItsProtocol(settings, out);
        EXPECT_FALSE(contains(out, fixture::password()));
        EXPECT_FALSE(contains(out, wrong));
    }
    // The refusal another attachment causes, while the test holds one.
    settings.write(damaged.path());
    {
        fixture::Db other(damaged.path());
        std::string out;
        EXPECT_EQ(fixture::runProgram({BG_PROGRAM, "--pruefen"}, &out), 1) << out;
        EXPECT_TRUE(contains(out, "Ergebnis: Ein Klick auf „Start“ würde abgelehnt, mit diesem Hinweis:\n"
                                  "  Die Datenbank wird noch von einer anderen Verbindung benutzt:"))
            << out;
    }
    // Unknown: nothing on standard output, the parser's words on the error output.
    std::string out;
    EXPECT_EQ(fixture::runProgram({"/bin/sh", "-c", "\"$0\" --unbekannt 2>/dev/null", BG_PROGRAM}, &out), 4);
    EXPECT_EQ(out, "");
    EXPECT_EQ(fixture::runProgram({"/bin/sh", "-c", "\"$0\" --unbekannt >/dev/null", BG_PROGRAM}, &out), 4);
    EXPECT_EQ(out, "Unbekannte Angabe „--unbekannt“. --hilfe zeigt, was das Programm versteht.\n");
}

}  // namespace
