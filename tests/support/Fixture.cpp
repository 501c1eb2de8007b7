#include "Fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "DataModule/Cp1252.h"
#include "DataModule/FbClient.h"

#include <gtest/gtest.h>

namespace fixture {
namespace {

QString env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set: run the tests through ./test");
    return QString::fromLocal8Bit(v);
}

QString literal(const Text& t)
{
    if (!t) return QStringLiteral("NULL");
    return '\'' + QString(*t).replace('\'', QStringLiteral("''")) + '\'';
}

// Runs an isql script; `charset` is the connection character set the script's bytes travel in.
void isql(const QString& database, const QString& charset, const QString& script, bool create = false)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("script.sql"));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the isql script");
    // Text travels as Windows-1252 bytes: through NONE they are stored unchanged.
    f.write(fbdata::toCp1252(script));
    f.close();
    QStringList args = {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                        QStringLiteral("-fetch_password"), serverDir() + QStringLiteral("/sysdba.password"),
                        QStringLiteral("-ch"), charset, QStringLiteral("-i"), file};
    if (!create) args << database;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("isql failed: " + p.readAll().toStdString());
}

QString databaseOf(const QString& folder) { return QStringLiteral("localhost:") + folder + QStringLiteral("/BELEGDB.GDB"); }

QString insertScript(const std::vector<Row>& rows)
{
    QString s;
    for (const Row& r : rows) {
        QStringList names = {QStringLiteral("ID")}, values = {QString::number(r.id)};
        for (const auto& [col, v] : r.values) {
            names << col;
            values << literal(v);
        }
        s += QStringLiteral("insert into %1 (%2) values (%3);\n").arg(r.table, names.join(','), values.join(','));
    }
    return s + QStringLiteral("commit;\n");
}

QString repeatTo(const QString& piece, int length) { return piece.repeated(length / piece.size() + 1).left(length); }

std::vector<Row> rowsFrom(int idBase, const QStringList& t80, const QStringList& t250, const QStringList& t1000,
                          int invoices)
{
    const auto pick = [](const QStringList& list, int i) -> Text {
        const QString& v = list[i % list.size()];
        if (v == QLatin1String("<NULL>")) return std::nullopt;
        return v;
    };
    std::vector<Row> rows;
    for (int i = 0; i < invoices; ++i) {
        Row r{QStringLiteral("RECHNUNG"), idBase + i, {}};
        int j = i;
        for (const Column& c : columns()) {
            if (c.table != r.table) continue;
            const QStringList& list = c.length == 80 ? t80 : c.length == 250 ? t250 : t1000;
            r.values[c.name] = pick(list, j++);
        }
        rows.push_back(r);
    }
    const QStringList small = {QStringLiteral("N_ZAHLUNGSTEXT"), QStringLiteral("N_MITARBEITER"),
                               QStringLiteral("N_RECHNUNGSART"), QStringLiteral("ZAHLUNG")};
    for (int t = 0; t < small.size(); ++t)
        for (int i = 0; i < t250.size(); ++i) {
            const QString col = small[t] == QLatin1String("ZAHLUNG") ? QStringLiteral("ART") : QStringLiteral("BEZ");
            rows.push_back(Row{small[t], idBase + i, {{col, pick(t250, i + t)}}});
        }
    return rows;
}

std::atomic<int> gFolderCounter{0};

// A value of the server's env file as the shell reads it: %q quoting, i.e. backslash escapes and
// single-quoted stretches.
std::string unquoted(const std::string& v)
{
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
        if (!std::getenv("BG_TEST_SERVER")) return;
        try {
            load(serverDir());
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

private:
    static void load(const QString& dir)
    {
        QFile env(dir + QStringLiteral("/env"));
        if (!env.open(QIODevice::ReadOnly)) throw std::runtime_error("no env file in " + dir.toStdString());
        for (const QByteArray& raw : env.readAll().split('\n')) {
            const std::string line = raw.trimmed().toStdString();
            const std::size_t eq = line.find('=');
            if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
            setenv(line.substr(7, eq - 7).c_str(), unquoted(line.substr(eq + 1)).c_str(), 1);
        }
        QDir().mkpath(dir + QStringLiteral("/db"));
        const char* port = std::getenv("FB_TEST_PORT");
        std::printf("[ SERVER   ] %s: %s on 127.0.0.1:%s\n", std::getenv("BG_TEST_SERVER"), qPrintable(serverVersion()),
                    port ? port : "?");
        std::fflush(stdout);
    }
};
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

QString serverDir() { return env("BG_TEST_SERVERS_DIR") + '/' + env("BG_TEST_SERVER"); }

QString serverVersion()
{
    QFile f(serverDir() + QStringLiteral("/server-version"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the test server's version is not recorded");
    return QString::fromLatin1(f.readAll()).trimmed();
}

QString password()
{
    QFile f(serverDir() + QStringLiteral("/sysdba.password"));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the test server's password file");
    return QString::fromLatin1(f.readAll()).trimmed();
}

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

QStringList tables()
{
    return {QStringLiteral("RECHNUNG"), QStringLiteral("N_ZAHLUNGSTEXT"), QStringLiteral("N_MITARBEITER"),
            QStringLiteral("N_RECHNUNGSART"), QStringLiteral("ZAHLUNG")};
}

std::vector<Row> germanRows(int idBase)
{
    const QStringList t80 = {QStringLiteral("RE-2024-0815"), QStringLiteral("Müller & Söhne"),
                             QStringLiteral("Größe „XL“"), QStringLiteral("ÄÖÜ äöü ß"), QString(),
                             QStringLiteral("<NULL>"), repeatTo(QStringLiteral("Ä"), 80), QStringLiteral("100 €")};
    const QStringList t250 = {QStringLiteral("Rechnung über 1.250,00 €"),
                              QStringLiteral("Jürgen Weiß, Hauptstraße 12, 80331 München"),
                              QStringLiteral("Zahlung erhalten – vollständig"),
                              QStringLiteral("O'Brien's „Spezial“ … geprüft"), QString(), QStringLiteral("<NULL>"),
                              repeatTo(QStringLiteral("Grüße aus Köln, "), 250), QStringLiteral("€"),
                              QStringLiteral("Überweisung"), QStringLiteral("Straße 5½")};
    const QStringList t1000 = {
        QStringLiteral("Lieferung frühestens am 3. März; Rückfragen an Frau Schäfer."),
        QStringLiteral("Preis ±5 % — © ® ° § « »"), QStringLiteral("<NULL>"),
        repeatTo(QStringLiteral("Gemäß Vereinbarung: Nachlass 3 % bei Zahlung binnen 10 Tagen. Übrige Beträge in €. "),
                 1000),
        QString(), QStringLiteral("Zwei Zeilen: erste\nzweite mit Ü")};
    return rowsFrom(idBase, t80, t250, t1000, 12);
}

std::vector<Row> neutralRows(int idBase)
{
    const QStringList t = {QStringLiteral("RE-1"), QStringLiteral("Zahlung – ok"), QStringLiteral("„Test“ …"),
                           QStringLiteral("Rabatt 5 % ± 1"), QStringLiteral("© ® § « » °"), QStringLiteral("<NULL>"),
                           QString()};
    return rowsFrom(idBase, t, t, t, 5);
}

Contents build(const QString& folder, const Recipe& recipe)
{
    QDir().mkpath(folder);
    QFile::remove(folder + QStringLiteral("/BELEGDB.GDB"));
    const QString db = databaseOf(folder);
    QString ddl = QStringLiteral("create database '%1' default character set WIN1252;\n").arg(db);
    ddl += QStringLiteral(
        "create domain DOM_TEXT80 as varchar(80) character set WIN1251;\n"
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
        "commit;\n");
    if (!recipe.earlySql.isEmpty()) ddl += recipe.earlySql.join('\n') + QStringLiteral("\ncommit;\n");
    isql(db, QStringLiteral("NONE"), ddl, true);
    // Windows-1252 bytes under the WIN1251 label, then the label changed: the damage.
    QString volume;
    for (int k = 1; k <= recipe.copies; ++k) {
        QStringList names;
        for (const Column& col : columns())
            if (col.table == QLatin1String("RECHNUNG")) names << col.name;
        volume += QStringLiteral("insert into RECHNUNG (ID, %1) select ID + %2, %1 from RECHNUNG where ID < 100000;\n")
                      .arg(names.join(','))
                      .arg(k * 100000);
    }
    if (!volume.isEmpty()) volume += QStringLiteral("commit;\n");
    isql(db, QStringLiteral("NONE"),
         insertScript(recipe.oldRows) + volume +
             QStringLiteral("alter domain DOM_TEXT80 type varchar(80) character set WIN1252;\n"
                            "alter domain DOM_AKTZ type varchar(80) character set WIN1252;\n"
                            "alter domain DOM_TEXT250 type varchar(250) character set WIN1252;\n"
                            "alter domain DOM_BESCHREIBUNGSTEXT type varchar(1000) character set WIN1252;\n"
                            "commit;\n"));
    if (!recipe.newRows.empty()) isql(db, QStringLiteral("WIN1252"), insertScript(recipe.newRows));
    if (!recipe.extraSql.isEmpty()) isql(db, QStringLiteral("WIN1252"), recipe.extraSql.join('\n') + QStringLiteral("\ncommit;\n"));

    Contents c;
    for (const auto* rows : {&recipe.oldRows, &recipe.newRows})
        for (const Row& r : *rows)
            for (const auto& [col, v] : r.values) {
                c[{r.table, r.id, col}] = v;
                if (rows == &recipe.oldRows && r.table == QLatin1String("RECHNUNG") && r.id < 100000)
                    for (int k = 1; k <= recipe.copies; ++k) c[{r.table, r.id + k * 100000, col}] = v;
            }
    // Columns a row does not name are NULL.
    for (const auto* rows : {&recipe.oldRows, &recipe.newRows})
        for (const Row& r : *rows)
            for (const Column& col : columns())
                if (col.table == r.table && !c.count({r.table, r.id, col.name})) c[{r.table, r.id, col.name}] = std::nullopt;
    return c;
}

void copyDatabase(const QString& fromFolder, const QString& toFolder)
{
    QDir().mkpath(toFolder);
    const QString to = toFolder + QStringLiteral("/BELEGDB.GDB");
    QFile::remove(to);
    if (!QFile::copy(fromFolder + QStringLiteral("/BELEGDB.GDB"), to)) throw std::runtime_error("copy failed");
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

Db::Db(const QString& folder, const QString& charset) : tx_(&con_), q_(&con_), held_(&con_), heldQuery_(&con_)
{
    heldQuery_.Transaction = &held_;
    con_.SetDefaultTransaction(&tx_);
    con_.SetParam(QStringLiteral("Database"), databaseOf(folder));
    con_.SetParam(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    con_.SetParam(QStringLiteral("Password"), password());
    con_.SetParam(QStringLiteral("CharacterSet"), charset);
    con_.Open();
}

Db::~Db() = default;

std::vector<fbdata::Row> Db::rows(const QString& sql) { return q_.Open(sql); }
void Db::exec(const QString& sql) { q_.ExecSQL(sql); }

void Db::hold(const QString& sql)
{
    held_.StartTransaction();
    heldQuery_.ExecSQL(sql);
}

Contents readAll(const QString& folder)
{
    Db db(folder);
    Contents c;
    for (const QString& table : tables()) {
        QStringList names;
        for (const Column& col : columns())
            if (col.table == table) names << col.name;
        for (const auto& row : db.rows(QStringLiteral("select ID, %1 from %2").arg(names.join(','), table))) {
            const int id = row[0]->toInt();
            for (int i = 0; i < names.size(); ++i)
                c[{table, id, names[i]}] = row[i + 1] ? Text(fbdata::fromCp1252(*row[i + 1])) : std::nullopt;
        }
    }
    return c;
}

bool anyUnreadable(const QString& folder)
{
    try {
        readAll(folder);
        return false;
    } catch (const fbdata::EFbError&) {
        return true;
    }
}

Schema schema(const QString& folder)
{
    Db db(folder);
    Schema s;
    for (const auto& row : db.rows(QStringLiteral(
             "select trim(rdb$relation_name), trim(rdb$field_name), trim(rdb$field_source) from rdb$relation_fields "
             "where rdb$relation_name in ('RECHNUNG','N_ZAHLUNGSTEXT','N_MITARBEITER','N_RECHNUNGSART','ZAHLUNG')")))
        s.columns[QString::fromLatin1(*row[0]) + '.' + QString::fromLatin1(*row[1])] = QString::fromLatin1(*row[2]);
    for (const auto& row : db.rows(QStringLiteral(
             "select trim(rdb$field_name) from rdb$fields where rdb$field_name in "
             "('DOM_TEXT80_TMP','DOM_AKTZ_TMP','DOM_TEXT250_TMP','DOM_BESCHREIBUNGSTEXT_TMP') order by 1")))
        s.tempDomains << QString::fromLatin1(*row[0]);
    for (const auto& row : db.rows(QStringLiteral(
             "select trim(rdb$relation_name), rdb$format from rdb$relations where rdb$relation_name in "
             "('RECHNUNG','N_ZAHLUNGSTEXT','N_MITARBEITER','N_RECHNUNGSART','ZAHLUNG')")))
        s.formats[QString::fromLatin1(*row[0])] = row[1]->toInt();
    return s;
}

Settings::Settings()
{
    hadXdg_ = std::getenv("XDG_CONFIG_HOME") != nullptr;
    if (hadXdg_) oldXdg_ = std::getenv("XDG_CONFIG_HOME");
    char tmpl[] = "/tmp/bg-settings.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    home_ = QString::fromLocal8Bit(tmpl);
    setenv("XDG_CONFIG_HOME", tmpl, 1);
}

Settings::~Settings()
{
    QDir(home_).removeRecursively();
    if (hadXdg_)
        setenv("XDG_CONFIG_HOME", oldXdg_.constData(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

void Settings::write(const std::optional<QString>& folder, bool withPassword, const QString& pw)
{
    QByteArray content = "[Dateiablage]\n";
    if (folder) content += "Datenbank=" + folder->toUtf8() + "\n";
    content += "[Verbindung]\nBenutzer=SYSDBA\n";
    if (withPassword) content += "Passwort=" + pw.toUtf8() + "\n";
    writeRaw(content);
}

void Settings::writeRaw(const QByteArray& content, int mode)
{
    const QString dir = home_ + QStringLiteral("/Kestrelmark");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/Belegando.conf");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write settings");
    f.write(content);
    f.close();
    chmod(file.toLocal8Bit().constData(), static_cast<mode_t>(mode));
}

Folder::Folder(const QString& name)
{
    path_ = serverDir() + QStringLiteral("/db/%1-%2-%3").arg(name).arg(getpid()).arg(gFolderCounter++);
    QDir(path_).removeRecursively();
    QDir().mkpath(path_);
}

Folder::~Folder() { QDir(path_).removeRecursively(); }

QString describe(const Contents& c, const Key& k)
{
    const auto it = c.find(k);
    const QString where = std::get<0>(k) + '.' + std::get<2>(k) + QStringLiteral(" ID ") + QString::number(std::get<1>(k));
    if (it == c.end()) return where + QStringLiteral(": <missing>");
    return where + QStringLiteral(": ") + (it->second ? '"' + *it->second + '"' : QStringLiteral("NULL"));
}

}  // namespace fixture
