#pragma once
// Damaged invoice databases on the test server, built the way the damage came about:
// rows written as Windows-1252 bytes under a WIN1251 label, then the domains switched to WIN1252,
// and optionally rows written correctly afterwards.
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "DataModule/FbConnection.h"

namespace fixture {

// The server that ./test started and BG_TEST_SERVER names: its folder, the database folder inside
// it and the SYSDBA password.
QString serverDir();
QString password();
// What that server said it is when it started, e.g. "LI-V4.0.5.3140 Firebird 4.0".
QString serverVersion();

// A value as its writer meant it; nullopt is NULL.
using Text = std::optional<QString>;
// (table, ID, column) -> value
using Key = std::tuple<QString, int, QString>;
using Contents = std::map<Key, Text>;

struct Row {
    QString table;
    int id;
    std::map<QString, Text> values;  // column -> value
};

// The eleven columns with their lengths, in list order.
struct Column {
    QString table, name;
    int length;
};
const std::vector<Column>& columns();
QStringList tables();

// A realistic set of rows for every table: umlauts, ß, €, quotes, shared punctuation, NULL,
// empty text and values of full length. `idBase` keeps the ids of several sets apart.
std::vector<Row> germanRows(int idBase);
// Rows whose bytes mean the same under both labels (ASCII and shared punctuation only).
std::vector<Row> neutralRows(int idBase);

struct Recipe {
    std::vector<Row> oldRows;  // written before the domains were switched: the damaged form
    std::vector<Row> newRows;  // written correctly through a WIN1252 connection afterwards
    QStringList extraSql;      // run after everything else, e.g. a view that blocks a column
    QStringList earlySql = {}; // run right after the tables are created, before any row
    int copies = 0;            // further copies of every damaged RECHNUNG row, for volume
};

// Creates `folder`/BELEGDB.GDB (replacing it) and returns what its values mean.
Contents build(const QString& folder, const Recipe& recipe);
// Copies a built database, so that one build serves many cases.
void copyDatabase(const QString& fromFolder, const QString& toFolder);

// A connection of the test's own, beside the one the program uses.
class Db {
public:
    explicit Db(const QString& folder, const QString& charset = QStringLiteral("WIN1252"));
    ~Db();
    std::vector<fbdata::Row> rows(const QString& sql);
    void exec(const QString& sql);
    // Executes `sql` in a transaction that stays open until the object goes: a row being edited.
    void hold(const QString& sql);
    fbdata::TFbConnection& connection() { return con_; }

private:
    fbdata::TFbConnection con_;
    fbdata::TFbTransaction tx_;
    fbdata::TFbQuery q_;
    fbdata::TFbTransaction held_;
    fbdata::TFbQuery heldQuery_;
};

// Every value of the eleven columns, read through WIN1252; throws when one does not read.
Contents readAll(const QString& folder);
// Table.column -> domain, for the five tables; the temporary domains that exist; formats.
struct Schema {
    std::map<QString, QString> columns;
    QStringList tempDomains;
    std::map<QString, int> formats;
    bool operator==(const Schema& o) const { return columns == o.columns && tempDomains == o.tempDomains; }
};
Schema schema(const QString& folder);
// true when no value of the eleven columns reads through WIN1252... for at least one row.
bool anyUnreadable(const QString& folder);

// A settings file pointing the program at `folder`, in a private XDG_CONFIG_HOME, mode 0600.
class Settings {
public:
    Settings();
    ~Settings();
    // Writes the file; nullopt leaves the key out.
    void write(const std::optional<QString>& folder, bool withPassword = true, const QString& pw = password());
    void writeRaw(const QByteArray& content, int mode = 0600);
    QString home() const { return home_; }

private:
    QString home_;
    QByteArray oldXdg_;
    bool hadXdg_;
};

// A fresh folder below the server's database folder, removed with the object.
class Folder {
public:
    explicit Folder(const QString& name);
    ~Folder();
    const QString& path() const { return path_; }

private:
    QString path_;
};

QString describe(const Contents& c, const Key& k);

}  // namespace fixture
