/*
 * Creates, inspects and removes the databases the tests work on, and prepares the process around
 * them. The environment object first loads the chosen server's variables, which have to be in
 * place before the client library is. build() then has isql create a database whose old text is
 * stored under one character set and relabelled as another, and returns the values a correct
 * reader would find. The reading functions open a Db of their own and return contents or structure
 * in forms that can be compared with that result. Settings and Folder redirect or create places on
 * disk and clear them away in their destructors.
 */
#include "Fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Classes/Strings.h"
#include "DataModule/Cp1252.h"
#include "DataModule/FbClient.h"
#include "DataModule/FbService.h"
#include "Platform/Utf.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace fixture {
namespace {

// An empty variable counts as unset; otherwise serverDir() would build a path with a piece
// missing.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set: run the tests through ./test");
    return v;
}

std::string replaced(std::string s, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement containing the search text is
    // not replaced again: with ' doubled, O'Brien becomes O''Brien and the loop ends. `from` must
    // not be empty, as an empty string is found at every position.
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

std::string literal(const Text& t)
{
    // NULL and the empty string stay distinct: no value gives NULL, an empty one gives ''.
    if (!t) return "NULL";
    return "'" + replaced(*t, "'", "''") + "'";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs an isql script; `charset` is the connection character set the script's bytes travel in.
void isql(const std::string& database, const std::string& charset, const std::string& script, bool create = false)
{
    char tmpl[] = "/tmp/bg-isql.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    const std::string file = std::string(tmpl) + "/script.sql";
    {
        // The inner block closes the stream, and so flushes it, before isql opens the file.
        std::ofstream f(file, std::ios::binary);
        // Text travels as Windows-1252 bytes: through NONE they are stored unchanged.
        f << fbdata::toCp1252(script);
        if (!f) throw std::runtime_error("cannot write the isql script");
    }
    std::vector<std::string> args = {"isql-fb", "-q", "-b", "-user", "SYSDBA", "-fetch_password",
                                     serverDir() + "/sysdba.password", "-ch", charset, "-i", file};
    // When creating, the script's own "create database" makes the connection, so no database is
    // named on the command line.
    if (!create) args.push_back(database);
    std::string out;
    const int rc = runProgram(args, &out);
    fs::remove_all(tmpl);
    if (rc != 0) throw std::runtime_error("isql failed: " + out);
}

// Each insert names only ID and the columns the row holds. A ZAHLUNG row with ID 7 and ART "bar"
// gives: insert into ZAHLUNG (ID,ART) values (7,'bar');
std::string insertScript(const std::vector<Row>& rows)
{
    std::string s;
    for (const Row& r : rows) {
        std::vector<std::string> names = {"ID"}, values = {std::to_string(r.id)};
        for (const auto& [col, v] : r.values) {
            names.push_back(col);
            values.push_back(literal(v));
        }
        s += "insert into " + r.table + " (" + join(names, ",") + ") values (" + join(values, ",") + ");\n";
    }
    return s + "commit;\n";
}

// `piece` repeated up to `length` characters.
std::string repeatTo(const std::string& piece, std::size_t length)
{
    // Counts in UTF-16 units, not UTF-8 bytes: 80 times "Ä" is 160 bytes here but 80 characters,
    // which exactly fills a varchar(80). An empty piece would never reach the length.
    const std::u16string p = platform::fromUtf8(piece);
    std::u16string out;
    while (out.size() < length) out += p;
    return platform::toUtf8(out.substr(0, length));
}

// Deals the texts out in rotation, so that neighbouring columns and rows differ. Invoice i gives
// its k-th column entry (i + k) modulo the list's size: invoice 0 takes t80[0] for NR_STRING,
// t80[1] for AKTZ and t250[2] for RECHUNGS_ART. None of the lists may be empty, because the size
// is the divisor.
std::vector<Row> rowsFrom(int idBase, const std::vector<std::string>& t80, const std::vector<std::string>& t250,
                          const std::vector<std::string>& t1000, int invoices)
{
    const auto pick = [](const std::vector<std::string>& list, int i) -> Text {
        const std::string& v = list[i % list.size()];
        // The lists hold plain strings, so this marker stands in for a real NULL.
        if (v == "<NULL>") return std::nullopt;
        return v;
    };
    std::vector<Row> rows;
    for (int i = 0; i < invoices; ++i) {
        Row r{"RECHNUNG", idBase + i, {}};
        int j = i;
        for (const Column& c : columns()) {
            if (c.table != r.table) continue;
            const auto& list = c.length == 80 ? t80 : c.length == 250 ? t250 : t1000;
            r.values[c.name] = pick(list, j++);
        }
        rows.push_back(r);
    }
    const std::vector<std::string> small = {"N_ZAHLUNGSTEXT", "N_MITARBEITER", "N_RECHNUNGSART", "ZAHLUNG"};
    for (std::size_t t = 0; t < small.size(); ++t)
        for (std::size_t i = 0; i < t250.size(); ++i) {
            const std::string col = small[t] == "ZAHLUNG" ? "ART" : "BEZ";
            // The small tables get one row per entry of t250, and table t starts at entry t. With
            // t = 1, the row with ID idBase holds t250[1]. The IDs repeat from table to table,
            // which the separate primary keys allow.
            rows.push_back(Row{small[t], idBase + static_cast<int>(i), {{col, pick(t250, static_cast<int>(i + t))}}});
        }
    return rows;
}

std::atomic<int> gFolderCounter{0};

// A value of the server's env file as the shell reads it: %q quoting, i.e. backslash escapes and
// single-quoted stretches.
std::string unquoted(const std::string& v)
{
    // Example: it\'s' a b' comes out as: it's a b. The escape yields the quote itself, and the
    // quoted stretch is copied without its quotes. A backslash at the very end is kept as it is.
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            out += v[++i];
        } else if (v[i] == '\'') {
            const std::size_t end = v.find('\'', i + 1);
            if (end == std::string::npos) throw std::runtime_error("unbalanced quote in the server's env file");
            out += v.substr(i + 1, end - i - 1);
            i = end;
        } else if (v[i] == '$') {
            // Shells also write $'...' for control characters, with escapes of its own. Stopping
            // here is better than setting a variable to a half-decoded value.
            throw std::runtime_error("the server's env file holds a value this reader does not know");
        } else {
            out += v[i];
        }
    }
    return out;
}

// Points the process at the server its CTest entry names (BG_TEST_SERVER, a folder below
// BG_TEST_SERVERS_DIR that scripts/fbserver set up): the client library finds the server's port
// through the variables of its env file, which must be set before the library is loaded. The line
// it prints names the server, so that the log of a failed test says which one it ran on.
class ServerEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Without a named server the run goes on, so tests that need none still work; a test that
        // does need one gets the exception from env().
        if (!std::getenv("BG_TEST_SERVER")) return;
        try {
            load(serverDir());
        } catch (const std::exception& e) {
            // Ends the process: a failure here would let every test report itself skipped, and
            // CTest counts a skipped test as no failure.
            std::fprintf(stderr, "the test server %s is not usable: %s\n", std::getenv("BG_TEST_SERVER"), e.what());
            std::exit(1);
        }
    }

private:
    static void load(const std::string& dir)
    {
        std::istringstream lines(readFile(dir + "/env"));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t eq = line.find('=');
            // Lines of another form are skipped. In "export FB_TEST_PORT=4050" the '=' is at 19,
            // so the name is the 12 characters from 7 on. The final 1 in setenv lets the file win
            // over an inherited value.
            if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
            setenv(line.substr(7, eq - 7).c_str(), unquoted(line.substr(eq + 1)).c_str(), 1);
        }
        fs::create_directories(dir + "/db");
        const char* port = std::getenv("FB_TEST_PORT");
        std::printf("[ SERVER   ] %s: %s on 127.0.0.1:%s\n", std::getenv("BG_TEST_SERVER"), serverVersion().c_str(),
                    port ? port : "?");
        std::fflush(stdout);
    }
};
// Registration happens during static initialisation, so the environment is known before main()
// starts the tests. GoogleTest owns the object from then on and deletes it.
[[maybe_unused]] ::testing::Environment* const gServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// The client library is shut down before the process exits, so that the leak check at exit
// finds its memory released.
class ClientShutdown final : public ::testing::Environment {
public:
    void TearDown() override { fbdata::shutdownClient(); }
};
[[maybe_unused]] ::testing::Environment* const gClientShutdown =
    ::testing::AddGlobalTestEnvironment(new ClientShutdown);

}  // namespace

std::string serverDir() { return env("BG_TEST_SERVERS_DIR") + "/" + env("BG_TEST_SERVER"); }

std::string serverVersion()
{
    std::string v = readFile(serverDir() + "/server-version");
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
}

// The hook captures nothing, so it may outlive this call, and the password file is read when the
// hook runs rather than here.
void logIn(fbdata::FbService& service)
{
    service.SetParam("Server", "localhost");
    service.beforeConnect = [](fbdata::FbService& s) {
        s.SetParam("User_Name", "SYSDBA");
        s.SetParam("Password", password());
    };
}

// The line end an editor or script leaves in the file would otherwise be sent as part of the
// password. Consequently a password that itself ends in a blank cannot be used.
std::string password()
{
    std::string pw = readFile(serverDir() + "/sysdba.password");
    while (!pw.empty() && (pw.back() == '\n' || pw.back() == '\r' || pw.back() == ' ')) pw.pop_back();
    return pw;
}

// The text columns that the builders and readers work through. The lengths have to match the
// domains in build(), and rowsFrom() picks its list by them, treating anything other than 80 or
// 250 as 1000. The order counts too: it sets which text lands in which column. Being a local
// static, the list is built once and the reference stays valid.
const std::vector<Column>& columns()
{
    static const std::vector<Column> list = {
        {"RECHNUNG", "NR_STRING", 80},         {"RECHNUNG", "AKTZ", 80},
        {"RECHNUNG", "RECHUNGS_ART", 250},     {"RECHNUNG", "EMPFAENGER", 250},
        {"RECHNUNG", "ZAHLUNGSVORGANG_ZAHLUNGSSTAND", 250},
        {"RECHNUNG", "BEMERKUNGEN", 1000},     {"RECHNUNG", "BEARBEITER", 250},
        {"N_ZAHLUNGSTEXT", "BEZ", 250},        {"N_MITARBEITER", "BEZ", 250},
        {"N_RECHNUNGSART", "BEZ", 250},        {"ZAHLUNG", "ART", 250}};
    return list;
}

std::vector<std::string> tables()
{
    return {"RECHNUNG", "N_ZAHLUNGSTEXT", "N_MITARBEITER", "N_RECHNUNGSART", "ZAHLUNG"};
}

// Twelve invoices are enough for each column to meet every entry of its list, the longest having
// ten. Besides umlauts and quotes, the lists contain the empty string, NULL, and texts of exactly
// 80, 250 and 1000 characters, where growth by a single character would overflow the column.
std::vector<Row> germanRows(int idBase)
{
    const std::vector<std::string> t80 = {"RE-2024-0815", "Müller & Söhne", "Größe „XL“", "ÄÖÜ äöü ß",
                                          "", "<NULL>", repeatTo("Ä", 80), "100 €"};
    const std::vector<std::string> t250 = {"Rechnung über 1.250,00 €",
                                           "Jürgen Weiß, Hauptstraße 12, 80331 München",
                                           "Zahlung erhalten – vollständig",
                                           "O'Brien's „Spezial“ … geprüft", "", "<NULL>",
                                           repeatTo("Grüße aus Köln, ", 250), "€", "Überweisung", "Straße 5½"};
    const std::vector<std::string> t1000 = {
        "Lieferung frühestens am 3. März; Rückfragen an Frau Schäfer.", "Preis ±5 % — © ® ° § « »",
        "<NULL>",
        repeatTo("Gemäß Vereinbarung: Nachlass 3 % bei Zahlung binnen 10 Tagen. Übrige Beträge in €. ", 1000), "",
        "Zwei Zeilen: erste\nzweite mit Ü"};
    return rowsFrom(idBase, t80, t250, t1000, 12);
}

// Beyond ASCII these texts use only signs that have the same byte in Windows-1251 and
// Windows-1252, such as the dash, the low quote and the section sign. They therefore read the same
// under either label. Umlauts and the euro sign do not share that property and must stay out of
// this list.
std::vector<Row> neutralRows(int idBase)
{
    const std::vector<std::string> t = {"RE-1", "Zahlung – ok", "„Test“ …", "Rabatt 5 % ± 1",
                                        "© ® § « » °", "<NULL>", ""};
    return rowsFrom(idBase, t, t, t, 5);
}

std::string databaseOf(const std::string& folder) { return "localhost:" + folder + "/BELEGDB.GDB"; }

Contents build(const std::string& folder, const Recipe& recipe)
{
    fs::create_directories(folder);
    // "create database" refuses to overwrite an existing file, so one left by an earlier build has
    // to go first.
    fs::remove(folder + "/BELEGDB.GDB");
    const std::string db = databaseOf(folder);
    // Without an owner in the recipe, the clause is left out and the SYSDBA login from isql's
    // command line applies.
    std::string ddl = "create database '" + db + "'" +
                      (recipe.owner.first.empty()
                           ? std::string()
                           : " user '" + recipe.owner.first + "' password '" + recipe.owner.second + "'") +
                      " default character set WIN1252;\n";
    ddl += "create domain DOM_TEXT80 as varchar(80) character set WIN1251;\n"
           "create domain DOM_AKTZ as varchar(80) character set WIN1251;\n"
           "create domain DOM_TEXT250 as varchar(250) character set WIN1251;\n"
           "create domain DOM_BESCHREIBUNGSTEXT as varchar(1000) character set WIN1251;\n"
           "create table RECHNUNG (ID integer not null primary key, NR_STRING DOM_TEXT80, AKTZ DOM_AKTZ,\n"
           "  RECHUNGS_ART DOM_TEXT250, EMPFAENGER DOM_TEXT250, ZAHLUNGSVORGANG_ZAHLUNGSSTAND DOM_TEXT250,\n"
           "  BEMERKUNGEN DOM_BESCHREIBUNGSTEXT, BEARBEITER DOM_TEXT250, BETRAG numeric(15,2) default 0);\n"
           "create table N_ZAHLUNGSTEXT (ID integer not null primary key, BEZ DOM_TEXT250);\n"
           "create table N_MITARBEITER (ID integer not null primary key, BEZ DOM_TEXT250);\n"
           "create table N_RECHNUNGSART (ID integer not null primary key, BEZ DOM_TEXT250);\n"
           "create table ZAHLUNG (ID integer not null primary key, RECHNUNG_ID integer, ART DOM_TEXT250,\n"
           "  BETRAG numeric(15,2));\n"
           "commit;\n";
    // Runs before any row exists, so these statements can still drop and recreate tables freely.
    if (!recipe.earlySql.empty()) ddl += join(recipe.earlySql, "\n") + "\ncommit;\n";
    isql(db, "NONE", ddl, true);
    // Windows-1252 bytes under the WIN1251 label, then the label changed: the damage.
    std::string volume;
    std::vector<std::string> names;
    for (const Column& col : columns())
        if (col.table == "RECHNUNG") names.push_back(col.name);
    // Each copy shifts the IDs by k times 100000: with two copies, invoice 3 also appears as
    // 100003 and 200003. The where clause keeps the second insert from copying the first one's
    // output. Invoices meant to be copied need IDs below 100000.
    for (int k = 1; k <= recipe.copies; ++k)
        volume += "insert into RECHNUNG (ID, " + join(names, ",") + ") select ID + " + std::to_string(k * 100000) +
                  ", " + join(names, ",") + " from RECHNUNG where ID < 100000;\n";
    if (!volume.empty()) volume += "commit;\n";
    // The order is essential. The old rows and their copies must be stored while the domains still
    // say WIN1251, and the beforeSwitchSql statements see those rows already in place. The domains
    // change last, and rows added after that are written under the new label from the start.
    isql(db, "NONE",
         insertScript(recipe.oldRows) + volume +
             (recipe.beforeSwitchSql.empty() ? std::string() : join(recipe.beforeSwitchSql, "\n") + "\ncommit;\n") +
             "alter domain DOM_TEXT80 type varchar(80) character set WIN1252;\n"
             "alter domain DOM_AKTZ type varchar(80) character set WIN1252;\n"
             "alter domain DOM_TEXT250 type varchar(250) character set WIN1252;\n"
             "alter domain DOM_BESCHREIBUNGSTEXT type varchar(1000) character set WIN1252;\n"
             "commit;\n");
    // Here the connection declares the character set the bytes really have, so these rows are
    // stored correctly.
    if (!recipe.newRows.empty()) isql(db, "WIN1252", insertScript(recipe.newRows));
    if (!recipe.extraSql.empty()) isql(db, "WIN1252", join(recipe.extraSql, "\n") + "\ncommit;\n");

    Contents c;
    for (const auto* rows : {&recipe.oldRows, &recipe.newRows})
        for (const Row& r : *rows)
            for (const auto& [col, v] : r.values) {
                // Expected values are taken from the recipe, not read back from the database, so
                // they show the intended text even where the stored one is mislabelled.
                c[{r.table, r.id, col}] = v;
                if (rows == &recipe.oldRows && r.table == "RECHNUNG" && r.id < 100000)
                    for (int k = 1; k <= recipe.copies; ++k) c[{r.table, r.id + k * 100000, col}] = v;
            }
    // Columns a row does not name are NULL.
    for (const auto* rows : {&recipe.oldRows, &recipe.newRows})
        for (const Row& r : *rows)
            for (const Column& col : columns())
                if (col.table == r.table && !c.count({r.table, r.id, col.name}))
                    c[{r.table, r.id, col.name}] = std::nullopt;
    return c;
}

// A plain copy of the file: nothing may be writing to the source meanwhile, or the copy may be
// inconsistent. The mode is set explicitly because copy_file would otherwise carry over the
// source's.
void copyDatabase(const std::string& fromFolder, const std::string& toFolder)
{
    fs::create_directories(toFolder);
    const std::string to = toFolder + "/BELEGDB.GDB";
    fs::copy_file(fromFolder + "/BELEGDB.GDB", to, fs::copy_options::overwrite_existing);
    fs::permissions(to,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}

Db::Db(const std::string& folder, const std::string& charset) : tx_(&con_), q_(&con_), held_(&con_), heldQuery_(&con_)
{
    // The second query gets a transaction of its own, so what hold() starts stays open while
    // rows() and exec() work in the default one.
    heldQuery_.transaction = &held_;
    con_.setDefaultTransaction(&tx_);
    con_.SetParam("Database", databaseOf(folder));
    con_.SetParam("User_Name", "SYSDBA");
    con_.SetParam("CharacterSet", charset);
    // The test's own looks leave no trace of their own in what the database's triggers record.
    con_.SetParam("NoDBTriggers", "True");
    // The hook has to be set before Open(), as that is the call that needs the password.
    con_.beforeConnect = [](fbdata::FbConnection& c) { c.SetParam("Password", password()); };
    con_.Open();
}

Db::~Db() = default;

std::vector<fbdata::Row> Db::rows(const std::string& sql) { return q_.rows(sql); }
void Db::exec(const std::string& sql) { q_.ExecSQL(sql); }

// Nothing here commits or rolls back, so the change stays pending and its locks can get in the way
// of other attachments.
void Db::hold(const std::string& sql)
{
    held_.StartTransaction();
    heldQuery_.ExecSQL(sql);
}

// Column i of the name list sits at row[i + 1], because ID is selected first. The bytes are
// decoded from Windows-1252 into UTF-8, the form build() returns. A single value the server cannot
// convert makes the query throw, so no partial result comes back.
Contents readAll(const std::string& folder)
{
    Db db(folder);
    Contents c;
    for (const std::string& table : tables()) {
        std::vector<std::string> names;
        for (const Column& col : columns())
            if (col.table == table) names.push_back(col.name);
        for (const auto& row : db.rows("select ID, " + join(names, ",") + " from " + table)) {
            const int id = std::stoi(*row[0]);
            for (std::size_t i = 0; i < names.size(); ++i)
                c[{table, id, names[i]}] = row[i + 1] ? Text(fbdata::fromCp1252(*row[i + 1])) : std::nullopt;
        }
    }
    return c;
}

// Reads everything and takes an FbError as the answer, whatever its cause; exceptions of other
// types pass through to the caller.
bool anyUnreadable(const std::string& folder)
{
    try {
        readAll(folder);
        return false;
    } catch (const fbdata::FbError&) {
        return true;
    }
}

// Unlike readAll(), survives values the server cannot convert, reporting kUnreadable for each. The
// block loops over the IDs and fetches each value in an inner begin/end, whose "when any" sets BAD
// and lets the loop go on. V is reset on every pass, because otherwise a failed fetch would return
// the previous row's text. If the column does not exist, the whole block is rejected, and the
// catch lists the IDs with kMissing instead.
Contents readable(const std::string& folder)
{
    Db db(folder);
    Contents c;
    for (const Column& col : columns()) {
        std::vector<fbdata::Row> rows;
        try {
            rows = db.rows("execute block returns (ID integer, V varchar(1000) character set WIN1252, BAD smallint) as "
                           "begin for select ID from " + col.table +
                           " into :ID do begin BAD = 0; V = null; begin select " + col.name + " from " + col.table +
                           " where ID = :ID into :V; when any do BAD = 1; end suspend; end end");
        } catch (const fbdata::FbError&) {
            // The column is gone.
            for (const auto& row : db.rows("select ID from " + col.table))
                c[{col.table, std::stoi(*row[0]), col.name}] = kMissing;
            continue;
        }
        for (const auto& row : rows)
            c[{col.table, std::stoi(*row[0]), col.name}] =
                *row[2] != "0" ? Text(kUnreadable) : row[1] ? Text(fbdata::fromCp1252(*row[1])) : std::nullopt;
    }
    return c;
}

// The mode is read through an attachment, so a database in full shutdown, which admits nobody,
// ends in an exception rather than a number.
int shutdownMode(const std::string& folder)
{
    Db db(folder);
    return std::stoi(trimmed(db.rows("select mon$shutdown_mode from mon$database")[0][0]));
}

Schema schema(const std::string& folder)
{
    Db db(folder);
    Schema s;
    const std::string five = "('RECHNUNG','N_ZAHLUNGSTEXT','N_MITARBEITER','N_RECHNUNGSART','ZAHLUNG')";
    // System tables pad names with blanks; without trim, a key such as RECHNUNG.AKTZ would not
    // match.
    for (const auto& row : db.rows("select trim(rdb$relation_name), trim(rdb$field_name), trim(rdb$field_source) "
                                   "from rdb$relation_fields where rdb$relation_name in " + five))
        s.columns[*row[0] + "." + *row[1]] = *row[2];
    for (const auto& row : db.rows("select trim(rdb$field_name) from rdb$fields where rdb$field_name in "
                                   "('DOM_TEXT80_TMP','DOM_AKTZ_TMP','DOM_TEXT250_TMP','DOM_BESCHREIBUNGSTEXT_TMP') "
                                   "order by 1"))
        s.tempDomains.push_back(*row[0]);
    for (const auto& row : db.rows("select trim(rdb$relation_name), rdb$format from rdb$relations where "
                                   "rdb$relation_name in " + five))
        s.formats[*row[0]] = std::stoi(*row[1]);
    return s;
}

// Renders the column properties as text in a fixed order, fields by position and grants by column,
// user and privilege, so two states can be compared as strings. Missing defaults and comments
// appear as "-". The casts turn text blobs into plain values and limit them to 200 characters.
std::string columnAttributes(const std::string& folder)
{
    Db db(folder);
    std::string out;
    for (const std::string& table : tables()) {
        out += table + ":\n";
        for (const auto& row : db.rows(
                 "select trim(rf.rdb$field_name), trim(rf.rdb$field_source), coalesce(rf.rdb$null_flag, 0), "
                 "cast(rf.rdb$default_source as varchar(200)), cast(rf.rdb$description as varchar(200)), "
                 "rf.rdb$collation_id from rdb$relation_fields rf where rf.rdb$relation_name = '" + table +
                 "' order by rf.rdb$field_position"))
            out += "  " + *row[0] + " " + *row[1] + " notnull=" + *row[2] + " default=" + row[3].value_or("-") +
                   " comment=" + (row[4] ? fbdata::fromCp1252(*row[4]) : "-") +
                   " collation=" + row[5].value_or("-") + "\n";
        // A grant on the whole table has no field name, so the condition leaves only those on
        // single columns.
        for (const auto& row : db.rows(
                 "select trim(rdb$field_name), trim(rdb$user), rdb$user_type, trim(rdb$privilege), "
                 "rdb$grant_option from rdb$user_privileges where rdb$relation_name = '" + table +
                 "' and rdb$field_name is not null order by 1, 2, 4"))
            out += "  grant " + *row[3] + " on " + *row[0] + " to " + *row[1] + " (" + *row[2] + ") option=" +
                   row[4].value_or("0") + "\n";
    }
    return out;
}

// Spreads its statements over the three points build() offers. The table with the Cyrillic
// collation is remade while still empty, the constraints and grants come once the old rows are in,
// and the column comment goes last because its umlaut needs the WIN1252 connection. NR_STRING
// becomes NOT NULL, which is why both row lists lose their NULL numbers.
Recipe withAttributes(Recipe recipe)
{
    // Made while the domain still says WIN1251; once it says WIN1252 the collation is that set's.
    recipe.earlySql.insert(recipe.earlySql.end(),
                           {"drop table N_RECHNUNGSART;", "commit;",
                            "create table N_RECHNUNGSART (ID integer not null primary key, "
                            "BEZ DOM_TEXT250 collate PXW_CYRL);"});
    recipe.beforeSwitchSql.insert(recipe.beforeSwitchSql.end(),
                                  {"alter table RECHNUNG alter column NR_STRING set not null;",
                                   "alter table RECHNUNG alter column BEARBEITER set default 'System';",
                                   "grant update (EMPFAENGER) on RECHNUNG to user PRUEFER;", "create role BUCHHALTUNG;",
                                   "grant references (AKTZ) on RECHNUNG to role BUCHHALTUNG with grant option;"});
    recipe.extraSql.push_back(
        "comment on column RECHNUNG.EMPFAENGER is 'Empfänger der Rechnung (\"Name, Anschrift\")';");
    recipe.oldRows = withoutNullNumbers(recipe.oldRows);
    recipe.newRows = withoutNullNumbers(recipe.newRows);
    return recipe;
}

std::vector<Row> withoutNullNumbers(std::vector<Row> rows)
{
    // A number that is absent and one that is explicitly NULL are treated alike; an empty string
    // is a value and stays. The rows are taken by copy, so the caller's list is untouched.
    for (Row& r : rows)
        if (r.table == "RECHNUNG" && (!r.values.count("NR_STRING") || !r.values["NR_STRING"]))
            r.values["NR_STRING"] = "RE-0";
    return rows;
}

Settings::Settings()
{
    // Kept as optionals, so the destructor can tell a variable that was unset from one that was
    // set to an empty text. The environment belongs to the whole process, so two of these objects
    // must be nested, the later one ending first.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldXdg_ = old;
    if (const char* old = std::getenv("XDG_STATE_HOME")) oldState_ = old;
    char tmpl[] = "/tmp/bg-settings.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    home_ = tmpl;
    setenv("XDG_CONFIG_HOME", tmpl, 1);
    setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
}

Settings::~Settings()
{
    // The error-code form does not throw on a failed removal, so the variables are still restored
    // afterwards.
    std::error_code ec;
    fs::remove_all(home_, ec);
    if (oldXdg_)
        setenv("XDG_CONFIG_HOME", oldXdg_->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    if (oldState_)
        setenv("XDG_STATE_HOME", oldState_->c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

std::vector<std::string> Settings::protocolFiles() const
{
    std::vector<std::string> files;
    std::error_code ec;
    // If the folder does not exist, the iterator only sets ec and the loop has nothing to visit,
    // so the list is empty.
    for (const auto& e : fs::directory_iterator(protocolFolder(), ec)) files.push_back(e.path().string());
    // By the time in the name, then by the number after it where a second run took the same second.
    const auto order = [](const std::string& file) {
        // Let T be the 19 characters of time: T.txt counts as 1, T-2.txt as 2 and T-10.txt as 10,
        // whereas sorting by plain text would put 10 before 2. T-werte.csv has a letter after the
        // dash and stays at 1, beside its T.txt.
        const std::string name = fs::path(file).filename().string();
        const std::string time = name.substr(0, 19);
        int n = 1;
        if (name.size() > 20 && name[19] == '-' && std::isdigit(static_cast<unsigned char>(name[20])))
            n = std::atoi(name.c_str() + 20);
        return std::make_tuple(time, n, name);
    };
    std::sort(files.begin(), files.end(),
              [&](const std::string& a, const std::string& b) { return order(a) < order(b); });
    return files;
}

std::string Settings::withProtocolLine(const std::string& box) const
{
    // The files come oldest first, so the last match of each kind wins. For T-2.txt the list must
    // be called T-2-werte.csv; one left from an earlier run is dropped.
    std::string protocol, values;
    for (const std::string& f : protocolFiles()) {
        if (endsWith(f, ".txt")) protocol = f;
        if (endsWith(f, "-werte.csv")) values = f;
    }
    // The list belongs to the newest protocol only where it bears its name.
    if (protocol.empty() || values != protocol.substr(0, protocol.size() - 4) + "-werte.csv") values.clear();
    return box + "\n\nProtokoll: " + protocol + (values.empty() ? "" : "\nWerte zum Ansehen: " + values);
}

// Without a folder or password the line is missing altogether, which is not the same as an empty
// value. The database path and the login go into two separate files.
void Settings::write(const std::optional<std::string>& folder, bool withPassword, const std::string& pw,
                     const std::string& user)
{
    std::string application = "[Dateiablage]\n";
    if (folder) application += "Datenbank=" + *folder + "\n";
    writeRaw(application);
    std::string login = "[Verbindung]\nBenutzer=" + user + "\n";
    if (withPassword) login += "Passwort=" + pw + "\n";
    writeOwn(login);
}

void Settings::writeRaw(const std::string& content, int mode) { writeFile(applicationFile(), content, mode); }

void Settings::writeOwn(const std::string& content, int mode) { writeFile(toolFile(), content, mode); }

void Settings::writeFile(const std::string& file, const std::string& content, int mode)
{
    fs::create_directories(home_ + "/Kestrelmark");
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << content;
        if (!f) throw std::runtime_error("cannot write settings");
    }
    // The mode is set after the stream is closed, so a file can be filled first and then made
    // unreadable, and the umask has no say in the result.
    chmod(file.c_str(), static_cast<mode_t>(mode));
}

Folder::Folder(const std::string& name)
{
    // The process id separates test programs running side by side, the counter separates folders
    // within one program. Process ids come round again, so remove_all clears what an earlier run
    // may have left under the same name.
    path_ = serverDir() + "/db/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(gFolderCounter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
}

Folder::~Folder()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// Tells a key that is absent from one whose value is NULL: "RECHNUNG.AKTZ ID 7: <missing>" against
// "RECHNUNG.AKTZ ID 7: NULL".
std::string describe(const Contents& c, const Key& k)
{
    const auto it = c.find(k);
    const std::string where = std::get<0>(k) + "." + std::get<2>(k) + " ID " + std::to_string(std::get<1>(k));
    if (it == c.end()) return where + ": <missing>";
    return where + ": " + (it->second ? "\"" + *it->second + "\"" : std::string("NULL"));
}

// Gives 0 if the file is absent or holds no number. That 0 must not be passed to killServer(),
// since kill() with 0 signals the caller's own process group.
int serverPid()
{
    std::ifstream f(serverDir() + "/server.pid");
    int pid = 0;
    f >> pid;
    return pid;
}

void killServer(int pid)
{
    // The server need not be a child of this process, so its end is read from /proc instead of
    // waitpid. The program name in the stat line may itself contain a parenthesis, hence the
    // search for the last one. State Z, ended but not yet collected, counts as ended.
    const auto ended = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string rest;
        if (!std::getline(stat, rest)) return true;
        const auto close = rest.rfind(')');
        return close == std::string::npos || rest.compare(close, 3, ") Z") == 0;
    };
    kill(pid, SIGKILL);
    // Waits at most 600 times 50 ms, about 30 seconds, and then returns whether or not the process
    // is gone.
    for (int i = 0; i < 600 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int runProgram(const std::vector<std::string>& argv, std::string* output)
{
    int fds[2];
    // Made before the fork: the child of a threaded process may only exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // dup2 clears close-on-exec on descriptors 1 and 2, so the new program keeps just those two
    // ends of the pipe and both its outputs arrive in one stream.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execvp(args[0], args.data());
        // Reached only when exec fails; 127 is what a shell reports for a command it cannot find.
        // _exit skips the exit handlers and buffers inherited from the parent.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the output.
    // Reading to the end comes before waitpid, because a child blocked on a full pipe would never
    // exit.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (output) *output = out;
    // A program ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix)
{
    // The length test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The leading :: reaches the global join; without it the function would call itself.
std::string join(const std::vector<std::string>& parts, std::string_view separator) { return ::join(parts, separator); }

// NULL and a text of nothing but blanks both give an empty string. Only blanks are cut, not tabs
// or line ends: for "  0 " the first and last hits are both at 2, so one character, "0", remains.
std::string trimmed(const fbdata::Value& v)
{
    if (!v) return {};
    const auto b = v->find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return v->substr(b, v->find_last_not_of(' ') - b + 1);
}

}  // namespace fixture
