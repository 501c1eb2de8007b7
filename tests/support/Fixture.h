#pragma once
// Damaged invoice databases on the test server, built the way the damage came about:
// rows written as Windows-1252 bytes under a WIN1251 label, then the domains switched to WIN1252,
// and optionally rows written correctly afterwards. Text is UTF-8 throughout.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "DataModule/FbClient.h"
#include "DataModule/FbConnection.h"

namespace fbdata {
class FbService;
}

namespace fixture {

// The server that ./test started and BG_TEST_SERVER names: its folder, the database folder inside
// it and the SYSDBA password.
std::string serverDir();
std::string password();
// What that server said it is when it started, e.g. "LI-V4.0.5.3140 Firebird 4.0".
std::string serverVersion();
// `service` set to log in to that server's service manager as SYSDBA.
void logIn(fbdata::FbService& service);

// A value as its writer meant it; nullopt is NULL.
using Text = std::optional<std::string>;
// (table, ID, column) -> value
using Key = std::tuple<std::string, int, std::string>;
using Contents = std::map<Key, Text>;

struct Row {
    std::string table;
    int id;
    std::map<std::string, Text> values;  // column -> value
};

// The eleven columns with their lengths, in list order.
struct Column {
    std::string table, name;
    int length;
};
const std::vector<Column>& columns();
std::vector<std::string> tables();

// A realistic set of rows for every table: umlauts, ß, €, quotes, shared punctuation, NULL,
// empty text and values of full length. `idBase` keeps the ids of several sets apart.
std::vector<Row> germanRows(int idBase);
// Rows whose bytes mean the same under both labels (ASCII and shared punctuation only).
std::vector<Row> neutralRows(int idBase);

struct Recipe {
    std::vector<Row> oldRows;                // written before the domains were switched: the damaged form
    std::vector<Row> newRows;                // written correctly through a WIN1252 connection afterwards
    std::vector<std::string> extraSql;       // run after everything else, e.g. a view that blocks a column
    std::vector<std::string> earlySql = {};  // run right after the tables are created, before any row
    int copies = 0;                          // further copies of every damaged RECHNUNG row, for volume
    std::vector<std::string> beforeSwitchSql = {};  // run after the old rows, while the domains still say WIN1251
    // The user (name, password) who creates the database and its tables and so owns them; none: SYSDBA.
    std::pair<std::string, std::string> owner = {};
};

// Creates `folder`/BELEGDB.GDB (replacing it) and returns what its values mean.
Contents build(const std::string& folder, const Recipe& recipe);
// Copies a built database, so that one build serves many cases.
void copyDatabase(const std::string& fromFolder, const std::string& toFolder);
// "localhost:<folder>/BELEGDB.GDB"
std::string databaseOf(const std::string& folder);

// A connection of the test's own, beside the one the program uses.
class Db {
public:
    explicit Db(const std::string& folder, const std::string& charset = "WIN1252");
    ~Db();
    std::vector<fbdata::Row> rows(const std::string& sql);
    void exec(const std::string& sql);
    // Executes `sql` in a transaction that stays open until the object goes: a row being edited.
    void hold(const std::string& sql);
    fbdata::FbConnection& connection() { return con_; }

private:
    fbdata::FbConnection con_;
    fbdata::FbTransaction tx_;
    fbdata::FbQuery q_;
    fbdata::FbTransaction held_;
    fbdata::FbQuery heldQuery_;
};

// Every value of the eleven columns, read through WIN1252; throws when one does not read.
Contents readAll(const std::string& folder);
// Table.column -> domain, for the five tables; the temporary domains that exist; formats.
struct Schema {
    std::map<std::string, std::string> columns;
    std::vector<std::string> tempDomains;
    std::map<std::string, int> formats;
};
Schema schema(const std::string& folder);
// Every attribute of the five tables' columns beyond their values, one line each, in column order:
// name, domain, NOT NULL, default, comment, collation, and the column privileges.
std::string columnAttributes(const std::string& folder);
// The statements that give the eleven columns attributes of their own, for a recipe: a collation
// (before any row), NOT NULL, a default and privileges (after the old rows, which must have every
// NR_STRING set), a comment (at the end).
Recipe withAttributes(Recipe recipe);
std::vector<Row> withoutNullNumbers(std::vector<Row> rows);
// true when some value of the eleven columns does not read through WIN1252.
bool anyUnreadable(const std::string& folder);
// Every value of the eleven columns as a reader through WIN1252 meets it, one by one: its text,
// NULL, kUnreadable where it does not read, kMissing for every row where the column is gone.
inline constexpr char kUnreadable[] = "<liest sich nicht>";
inline constexpr char kMissing[] = "<Spalte fehlt>";
Contents readable(const std::string& folder);
// MON$SHUTDOWN_MODE: 0 online, 2 single-user shutdown. The test's attachment is the one a
// single-user shutdown admits.
int shutdownMode(const std::string& folder);

// A settings file pointing the program at `folder`, in a private XDG_CONFIG_HOME, mode 0600; the
// protocols of the runs go to a private XDG_STATE_HOME beside it.
class Settings {
public:
    Settings();
    ~Settings();
    // Writes both files, the folder to the application's, the login to the tool's; nullopt leaves the key out.
    void write(const std::optional<std::string>& folder, bool withPassword = true, const std::string& pw = password(),
               const std::string& user = "SYSDBA");
    // The application's file (the database folder), as it is given.
    void writeRaw(const std::string& content, int mode = 0600);
    // The tool's own file (the login), as it is given.
    void writeOwn(const std::string& content, int mode = 0600);
    const std::string& home() const { return home_; }
    std::string applicationFile() const { return home_ + "/Kestrelmark/Belegando.conf"; }
    std::string toolFile() const { return home_ + "/Kestrelmark/Zeichensatz-Reparatur.conf"; }
    // The folder the runs write their protocols to, and what is in it, by name (oldest first).
    std::string protocolFolder() const { return home_ + "/state/zeichensatz-reparatur"; }
    std::vector<std::string> protocolFiles() const;
    // `box` as a run through the window's controller shows it: with the line that names its
    // protocol, the newest one, and its list of values to look at where it wrote one.
    std::string withProtocolLine(const std::string& box) const;

private:
    void writeFile(const std::string& file, const std::string& content, int mode);
    std::string home_;
    std::optional<std::string> oldXdg_, oldState_;
};

// A fresh folder below the server's database folder, removed with the object.
class Folder {
public:
    explicit Folder(const std::string& name);
    ~Folder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string describe(const Contents& c, const Key& k);

// The test server's process, and its end the hard way (SIGKILL): returns once it is down, gone
// or a zombie whose files (its listening socket among them) are closed. A process with a thread in
// the middle of a disk write ends only once that write is done, and until then its port still
// takes connections.
int serverPid();
void killServer(int pid);

// Runs a program with arguments (no shell); its output and error output go to `output`.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Small text helpers the tests share.
bool contains(std::string_view text, std::string_view part);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string trimmed(const fbdata::Value& v);

}  // namespace fixture
