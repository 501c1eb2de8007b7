// The protocol every run through the window's controller writes, against the real server: what it
// names (server, client, database, every step, the boxes, the backup, the outcome), that it never
// holds the password, that a protocol that cannot be written costs the run nothing, and the list
// of values to look at as a spreadsheet opens it.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Classes/Protocol.h"
#include "Classes/RunController.h"
#include "Classes/Strings.h"
#include "Classes/Texts.h"
#include "DataModule/Cp1252.h"
#include "DataModule/FbClient.h"
#include "DataModule/FbService.h"
#include "Platform/Utf.h"
#include "support/Fixture.h"
#include "support/Recorder.h"
#include "support/Run.h"

namespace {

using fixture::contains;
using fixture::endsWith;
using fixture::startsWith;

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The records of a CSV file as a spreadsheet reads them: fields split at ';' outside quotes, ""
// inside quotes one quote, a record ended by CR LF only. `ok` false where a record ends otherwise.
std::vector<std::vector<std::string>> records(const std::string& csv, bool& ok)
{
    std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
    ok = true;
    bool quoted = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                out.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ';') {
            out.back().emplace_back();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            out.emplace_back(1);
            ++i;
        } else if (c == '\r' || c == '\n') {
            ok = false;
        } else {
            out.back().back() += c;
        }
    }
    if (out.back() == std::vector<std::string>(1)) out.pop_back();
    else ok = false;  // the last record without its CR LF
    return out;
}

class Protocols : public ::testing::Test {
protected:
    fixture::Settings settings;
    fixture::Recorder warnings;
    fixture::DataModuleScope dm;
    RunController run;
    HeadlessView view;

    // The one protocol and its list of values of the run, where it wrote them.
    std::string onlyProtocol()
    {
        std::string protocol;
        for (const std::string& f : settings.protocolFiles())
            if (endsWith(f, ".txt")) {
                EXPECT_TRUE(protocol.empty()) << "a second protocol: " << f;
                protocol = f;
            }
        return protocol;
    }
    // No file the runs wrote holds `secret`.
    ::testing::AssertionResult without(const std::string& secret)
    {
        if (secret.empty()) return ::testing::AssertionFailure() << "no password to look for";
        for (const std::string& f : settings.protocolFiles())
            if (contains(readFile(f), secret)) return ::testing::AssertionFailure() << f << " holds the password";
        return ::testing::AssertionSuccess();
    }
};

// A repair of a mixed database: its protocol names the program, the client library as loaded, the
// server and the database, every step with its start and its end, the backup, the box as shown and
// the outcome; the box names the protocol. The SYSDBA password stands nowhere in it.
TEST_F(Protocols, ARunsProtocolNamesServerClientStepsAndBackup)
{
    fixture::Folder f("protocol-run");
    const fixture::Contents expected = fixture::build(f.path(), fixture::mixedRecipe());
    settings.write(f.path());
    const RunOutcome o = run.start(view);
    ASSERT_EQ(o.result, RunResult::Done) << fixture::text(warnings.messages);
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));

    const std::string file = onlyProtocol();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(startsWith(file, settings.protocolFolder() + "/"));
    const std::string p = readFile(file);
    EXPECT_TRUE(startsWith(p, std::string(text::protocol::kTitle) + "\n" + programLine() + "\n")) << p;
    EXPECT_TRUE(contains(programLine(), " Bit")) << programLine();
    const std::string library = fbdata::fbClient().libraryPath;
    EXPECT_TRUE(startsWith(library, "/")) << library;
    EXPECT_TRUE(contains(p, "\n    " + library + "\n")) << p;
    EXPECT_TRUE(contains(p, "\n    Version: " + fbdata::fbClient().version() + "\n")) << p;
    // "LI-V4.0.5.3140 Firebird 4.0", as the test's own connection has it.
    EXPECT_TRUE(contains(p, "\n    Server: " + fixture::serverVersion() + "\n")) << p;
    EXPECT_TRUE(contains(p, contains(fixture::serverVersion(), "Firebird 3") ? "\n    ODS: 12.0\n" : "\n    ODS: 13."))
        << p;
    EXPECT_TRUE(contains(p, "\n    Datei: " + f.path() + "/BELEGDB.GDB\n")) << p;
    EXPECT_TRUE(contains(p, "\n    Verbindung: " + fixture::databaseOf(f.path()) + "\n")) << p;
    EXPECT_TRUE(contains(p, "\n    Benutzer: SYSDBA\n    Passwort: eingestellt\n")) << p;
    EXPECT_TRUE(contains(p, "Seitengröße: ") && contains(p, "Frei im Ordner: ")) << p;

    // Every step the window showed, with its number, once begun and once ended.
    ASSERT_FALSE(view.progress.empty());
    std::string backup;
    for (const StepProgress& s : view.progress) {
        if (s.step == Step::Backup) backup = s.subject;
        if (s.percent > 0) continue;
        const std::string n = std::to_string(s.number);
        EXPECT_TRUE(contains(p, "  Schritt " + n + " von " + std::to_string(s.total) + " beginnt: " + describe(s) +
                                    "\n"))
            << describe(s);
        EXPECT_TRUE(contains(p, "  Schritt " + n + " endet nach ")) << n;
    }
    EXPECT_TRUE(startsWith(backup, "BELEGDB-vor-Korrektur-")) << backup;
    EXPECT_TRUE(contains(p, "  Sicherung: " + backup + "\n")) << p;

    // The notes box names the protocol, and the protocol holds the box, line by line.
    ASSERT_EQ(view.boxes.size(), 1u);
    const std::string box = utf8(view.boxes[0]);
    EXPECT_TRUE(endsWith(box, "\n\nProtokoll: " + file)) << box;
    std::string quoted;
    for (std::size_t from = std::string("Hinweis: ").size(), at;; from = at + 1) {
        at = box.find('\n', from);
        quoted += "    | " + box.substr(from, at == std::string::npos ? std::string::npos : at - from) + "\n";
        if (at == std::string::npos) break;
    }
    EXPECT_TRUE(contains(p, "  Meldung im Fenster:\n" + quoted)) << p;
    EXPECT_TRUE(contains(p, "  Ergebnis: Die Korrektur wurde durchgeführt.\n")) << p;
    EXPECT_TRUE(contains(p, "  Zustand der Datenbank: nicht im Einzelbenutzerbetrieb")) << p;
    EXPECT_TRUE(contains(p, std::string("Regel: ") + text::protocol::kUtf8Rule)) << p;
    EXPECT_TRUE(without(fixture::password()));
}

// Runs that end in a box: each box names the protocol, the protocol holds the box whole, and no
// password stands in it, neither the one that logs in nor a wrong one given in the settings.
TEST_F(Protocols, EveryFailureBoxNamesTheProtocolThatHoldsItWithoutThePassword)
{
    fixture::Folder base("protocol-fail-base");
    fixture::build(base.path(), {fixture::germanRows(1), {}, {}});
    const std::string wrong = "Falsch-" + std::to_string(getpid()) + "-Kennwort";
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string& folder)> prepare;
        const char* begins;
        std::string secret;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         [&](const std::string& folder) {
             settings.write(folder, true, wrong);
             return nullptr;
         },
         "Ausnahmefehler in Connect: ", wrong},
        {"second attachment open",
         [&](const std::string& folder) {
             settings.write(folder);
             return std::shared_ptr<void>(std::make_shared<fixture::Db>(folder));
         },
         "Die Datenbank wird noch von einer anderen Verbindung benutzt:\n", fixture::password()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& old : settings.protocolFiles()) std::filesystem::remove(old);
        warnings.messages.clear();
        fixture::Folder f("protocol-fail");
        fixture::copyDatabase(base.path(), f.path());
        const std::shared_ptr<void> keep = c.prepare(f.path());
        const RunOutcome o = run.start(view);
        EXPECT_EQ(o.result, RunResult::Problems);
        ASSERT_EQ(warnings.messages.size(), 1u) << fixture::text(warnings.messages);
        const std::string& box = warnings.messages[0];
        EXPECT_TRUE(startsWith(box, c.begins)) << box;
        const std::string file = onlyProtocol();
        ASSERT_FALSE(file.empty());
        EXPECT_TRUE(endsWith(box, "\n\nProtokoll: " + file)) << box;
        const std::string p = readFile(file);
        std::string quoted;
        for (std::size_t from = 0, at;; from = at + 1) {
            at = box.find('\n', from);
            quoted += "    | " + box.substr(from, at == std::string::npos ? std::string::npos : at - from) + "\n";
            if (at == std::string::npos) break;
        }
        EXPECT_TRUE(contains(p, "  Meldung im Fenster:\n" + quoted)) << p;
        EXPECT_TRUE(contains(p, "  Ergebnis: Bei der Korrektur traten Probleme auf.\n")) << p;
        EXPECT_TRUE(without(c.secret));
        EXPECT_TRUE(without(fixture::password()));
    }
}

// A run that never got as far as the database has not seen its state: its protocol does not say
// that the database is open, where a stopped run left it in single-user shutdown.
TEST_F(Protocols, ARunThatNeverReachedTheDatabaseDoesNotTellItsState)
{
    fixture::Folder f("protocol-state-unseen");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    fbdata::FbService svc;
    fixture::logIn(svc);
    svc.shutdownSingle(f.path() + "/BELEGDB.GDB");
    const std::string wrong = "Falsch-" + std::to_string(getpid()) + "-Zustand";
    settings.write(f.path(), true, wrong);
    const RunOutcome o = run.start(view);
    EXPECT_EQ(o.result, RunResult::Problems);
    EXPECT_FALSE(o.reachedDatabase);
    EXPECT_EQ(fixture::shutdownMode(f.path()), 2);
    const std::string p = readFile(onlyProtocol());
    EXPECT_FALSE(contains(p, "nicht im Einzelbenutzerbetrieb")) << p;
    EXPECT_TRUE(contains(p, "  Zustand der Datenbank: nicht gesehen; ")) << p;
    EXPECT_TRUE(without(wrong));
}

// Where no protocol can be written, the run is the same and its box says so in its last line.
TEST_F(Protocols, AProtocolThatCannotBeWrittenCostsTheRunNothing)
{
    fixture::Folder base("protocol-none-base");
    const fixture::Contents expected = fixture::build(base.path(), {fixture::germanRows(1), {}, {}});
    struct Case {
        const char* name;
        // Makes `state` (XDG_STATE_HOME) a place that takes no file; false where it cannot here.
        std::function<bool(const std::string& state)> prepare;
    };
    const std::vector<Case> cases = {
        {"a file where the folder would be",
         [](const std::string& state) {
             std::ofstream(state) << "keine Ablage";
             return true;
         }},
        {"a read-only folder",
         [](const std::string& state) {
             std::filesystem::create_directories(state + "/zeichensatz-reparatur");
             if (::chmod((state + "/zeichensatz-reparatur").c_str(), 0555) != 0) return false;
             if (geteuid() != 0) return true;
             // Root writes whatever the permissions say: a read-only drive stops it.
             return ::mount("tmpfs", (state + "/zeichensatz-reparatur").c_str(), "tmpfs", MS_RDONLY, "size=64k") ==
                    0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.messages.clear();
        view.boxes.clear();
        fixture::Folder f("protocol-none");
        fixture::copyDatabase(base.path(), f.path());
        settings.write(f.path());
        const std::string state = settings.home() + "/state-" + std::to_string(&c - cases.data());
        if (!c.prepare(state)) {
            ADD_FAILURE() << "the place cannot be made here";
            continue;
        }
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const RunOutcome o = run.start(view);
        setenv("XDG_STATE_HOME", (settings.home() + "/state").c_str(), 1);
        if (geteuid() == 0) umount2((state + "/zeichensatz-reparatur").c_str(), MNT_DETACH);
        EXPECT_EQ(o.result, RunResult::Done) << fixture::text(warnings.messages);
        EXPECT_TRUE(warnings.messages.empty()) << fixture::text(warnings.messages);
        EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_TRUE(endsWith(utf8(view.boxes[0]), "\n\nEin Protokoll dieses Laufs ließ sich nicht schreiben (der "
                                                  "Ordner " + state + "/zeichensatz-reparatur nimmt keine Datei an)."))
            << utf8(view.boxes[0]);
    }
}

// The values to look at, planted one of each kind: old values that look like UTF-8 or like text
// encoded twice, which the run relabels as they are and counts in its notes, and a euro sign of a
// row whose age cannot be told, kept as it reads. Each stands in the list with its reason and its
// bytes, and nothing else does: German text in Windows-1252 is not taken for UTF-8.
TEST_F(Protocols, TheListNamesEveryOldValueThatLooksLikeUtf8AndEveryValueOfUnknownAge)
{
    std::vector<fixture::Row> old = fixture::germanRows(1);
    // "Grüße" in UTF-8 (C3 BC C3 9F), "ü" encoded twice (C3 83 C2 BC), and UTF-8 beside a Windows-1252 "ü".
    old.push_back({"RECHNUNG", 801, {{"BEMERKUNGEN", "Gr\u00C3\u00BC\u00C3\u0178e"}}});
    old.push_back({"RECHNUNG", 802, {{"EMPFAENGER", "M\u00C3\u0192\u00C2\u00BCller"}}});
    old.push_back({"N_ZAHLUNGSTEXT", 803, {{"BEZ", "M\u00FCller Gr\u00C3\u00BC\u00C3\u0178e"}}});
    old.push_back({"ZAHLUNG", 804, {{"ART", "Ma\u00DF \u00C3\u00A4; \"zwei\"\nZeilen"}}});
    // Written since, a euro sign alone first: an old row's 0x88 would look like it.
    const std::vector<fixture::Row> fresh = {{"RECHNUNG", 2000, {{"BEMERKUNGEN", "Neu 100 \u20AC"}}}};
    fixture::Folder f("protocol-values");
    const std::string since = "insert into RECHNUNG (ID, BEMERKUNGEN) values (2001, 'Grüße, 100 €');";
    fixture::build(f.path(), {old, fresh, {since}});
    settings.write(f.path());
    const RunOutcome o = run.start(view);
    ASSERT_EQ(o.result, RunResult::Done) << fixture::text(warnings.messages);

    const std::string file = onlyProtocol();
    ASSERT_FALSE(file.empty());
    const std::string values = file.substr(0, file.size() - 4) + "-werte.csv";
    const std::string csv = readFile(values);
    ASSERT_TRUE(startsWith(csv, "\xEF\xBB\xBF")) << "no BOM";
    bool ok = false;
    const auto rows = records(csv.substr(3), ok);
    EXPECT_TRUE(ok) << "a record not ended by CR LF:\n" << csv;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(fixture::join(rows[0], ";"), text::protocol::kValuesHeader);
    const auto row = [](const std::string& table, const std::string& column, int id, Finding why,
                        const std::string& bytes) {
        return std::vector<std::string>{table, column, "ID = " + std::to_string(id),
                                        text::protocol::reason(static_cast<int>(why)), spacedHex(bytes),
                                        fbdata::fromCp1252(bytes)};
    };
    const std::set<std::vector<std::string>> expected = {
        row("RECHNUNG", "BEMERKUNGEN", 801, Finding::LooksLikeUtf8, "Gr\xC3\xBC\xC3\x9F" "e"),
        row("RECHNUNG", "EMPFAENGER", 802, Finding::DoubleEncoded, "M\xC3\x83\xC2\xBC" "ller"),
        row("N_ZAHLUNGSTEXT", "BEZ", 803, Finding::DoubleEncoded, "M\xFCller Gr\xC3\xBC\xC3\x9F" "e"),
        row("ZAHLUNG", "ART", 804, Finding::DoubleEncoded, "Ma\xDF \xC3\xA4; \"zwei\"\nZeilen"),
        // Read under the WIN1251 label, where the euro sign is 0x88.
        row("RECHNUNG", "BEMERKUNGEN", 2000, Finding::UnknownAge, "Neu 100 \x88"),
    };
    EXPECT_EQ(std::set<std::vector<std::string>>(rows.begin() + 1, rows.end()), expected) << csv;
    EXPECT_EQ(rows.size(), expected.size() + 1) << csv;
    // The field with the separator, quotes and a line break, as a spreadsheet expects it.
    EXPECT_TRUE(contains(csv, ";\"Ma\xC3\x9F \xC3\x83\xC2\xA4; \"\"zwei\"\"\nZeilen\"\r\n")) << csv;

    // The notes say how many were relabelled as they are and where the list is; the box names both files.
    ASSERT_EQ(view.boxes.size(), 1u);
    const std::string box = utf8(view.boxes[0]);
    EXPECT_TRUE(contains(box, text::protocol::utf8Relabelled(4, values))) << box;
    EXPECT_TRUE(contains(box, "RECHNUNG.BEMERKUNGEN: 1")) << box;
    EXPECT_TRUE(endsWith(box, "\n\nProtokoll: " + file + "\nWerte zum Ansehen: " + values)) << box;
    EXPECT_TRUE(without(fixture::password()));
}

// A refusal for bytes without a meaning: the box names ten values as before and the list; the
// list names every one, the one with a separator, quotes and a line break quoted.
TEST_F(Protocols, TheListNamesEveryValueWithAByteWithoutMeaning)
{
    std::vector<fixture::Row> old = fixture::neutralRows(1);
    std::vector<std::vector<std::string>> planted;
    for (int id = 700; id < 712; ++id) {
        const bool odd = id == 705;
        const std::string value = odd ? "Geb\u0081hr; \"A\"\nB" : "Geb\u0081hr " + std::to_string(id);
        const char* table = id % 2 ? "N_ZAHLUNGSTEXT" : "ZAHLUNG";
        const char* column = id % 2 ? "BEZ" : "ART";
        old.push_back({table, id, {{column, value}}});
        const std::string bytes = fbdata::toCp1252(value);
        planted.push_back({table, column, "ID = " + std::to_string(id),
                           text::protocol::reason(static_cast<int>(Finding::ByteWithoutMeaning)), spacedHex(bytes),
                           value});
    }
    fixture::Folder f("protocol-badbytes");
    fixture::build(f.path(), {old, {}, {}});
    settings.write(f.path());
    const RunOutcome o = run.start(view);
    ASSERT_EQ(o.result, RunResult::Problems);
    ASSERT_EQ(warnings.messages.size(), 1u) << fixture::text(warnings.messages);
    const std::string& box = warnings.messages[0];
    const std::string file = onlyProtocol();
    const std::string values = file.substr(0, file.size() - 4) + "-werte.csv";
    EXPECT_TRUE(endsWith(box, "\n\nProtokoll: " + file + "\nWerte zum Ansehen: " + values)) << box;
    std::size_t named = 0;
    for (std::size_t at = 0; (at = box.find("ID = 7", at)) != std::string::npos; ++at) ++named;
    EXPECT_EQ(named, 10u) << box;

    const std::string csv = readFile(values);
    ASSERT_TRUE(startsWith(csv, "\xEF\xBB\xBF")) << "no BOM";
    bool ok = false;
    const auto rows = records(csv.substr(3), ok);
    EXPECT_TRUE(ok) << csv;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::set<std::vector<std::string>>(rows.begin() + 1, rows.end()),
              std::set<std::vector<std::string>>(planted.begin(), planted.end()))
        << csv;
    EXPECT_EQ(rows.size(), planted.size() + 1) << csv;
    EXPECT_TRUE(contains(csv, ";\"Geb\xC2\x81hr; \"\"A\"\"\nB\"\r\n")) << csv;
    EXPECT_TRUE(without(fixture::password()));
}

// How a value's bytes look: UTF-8 only where a well-formed sequence stands, German text in
// Windows-1252 never.
TEST(Utf8Look, WellFormedSequencesOnly)
{
    const std::vector<std::pair<std::string, std::optional<Finding>>> cases = {
        {"Gr\xC3\xBC\xC3\x9F" "e", Finding::LooksLikeUtf8},
        {"\xE2\x82\xAC 5", Finding::LooksLikeUtf8},                // € in UTF-8
        {"\xF0\x9F\x98\x80", Finding::LooksLikeUtf8},              // four bytes
        {"M\xC3\x83\xC2\xBC" "ller", Finding::DoubleEncoded},      // ü encoded twice
        {"M\xFC" "ller \xC3\xA4", Finding::DoubleEncoded},         // among a Windows-1252 ü
        {"Gr\xFC\xDF" "e aus K\xF6ln", std::nullopt},              // Windows-1252 throughout
        {"\xC4\xD6\xDC \xE4\xF6\xFC \xDF", std::nullopt},
        {"Ma\xDF\xB2", Finding::LooksLikeUtf8},                    // "Maß²" reads as UTF-8 too
        {"\xC0\xA4 \xC1\xBF", std::nullopt},                       // overlong forms
        {"\xE0\x80\xAF", std::nullopt},                            // overlong, three bytes
        {"\xED\xA0\x80", std::nullopt},                            // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt},                        // beyond U+10FFFF
        {"\xC3", std::nullopt},                                    // cut short
        {"plain ASCII", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(utf8Look(bytes), expected) << spacedHex(bytes);
}

}  // namespace
