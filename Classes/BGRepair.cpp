#include "BGRepair.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <optional>

#include "../DataModule/Belegando.h"
#include "../Platform/Settings.h"
#include "../Platform/WarningBox.h"

// How a run proceeds, table by table, for the columns that need work:
//  1. check everything in one read-only snapshot, including which values read through their
//     own WIN1252 domain and which leftovers an earlier run (this tool's or the plain five-pass
//     one) has left; a database that needs nothing is not touched at all;
//  2. prepare the temporary columns (and drop originals whose copy an earlier run completed);
//  3. copy, row by row, every value that reads as it is;
//  4. only for what did not read: switch to the temporary WIN1251 domain, make sure no byte
//     lacks a meaning in Windows-1252, and copy the rest relabelled through character set NONE;
//  5. drop the originals, give the copies their names, drop the temporary domains.
// Every schema step is one transaction and every copy one statement, so a run that stops
// anywhere leaves a state the next run recognises and finishes.

namespace {

struct TempDomain {
    const char* name;
    int length;
};

// Created on demand, dropped at the end of the run when no column uses them any more.
constexpr TempDomain kTempDomains[] = {
    {"DOM_AKTZ_TMP", 80}, {"DOM_TEXT80_TMP", 80}, {"DOM_TEXT250_TMP", 250}, {"DOM_BESCHREIBUNGSTEXT_TMP", 1000}};

const QString kServerPrefix = QStringLiteral("localhost:");
const QString kDatabaseFile = QStringLiteral("BELEGDB.GDB");
const QString kHint =
    QStringLiteral("Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.");
const QString kUnchanged = QStringLiteral("Die Datenbank wurde nicht verändert.");
constexpr int kFormatLimit = 255;
// Per table and run at most: look at the bytes and back, prepare, switch, drop.
constexpr int kFormatsPerRun = 5;

// Statement formats of the plain five-pass repair, one statement per entry and pass.
const char* const kChangeToTempDomain = "alter table %1 alter column %2 type %3";
const char* const kAddTempColumn = "alter table %1 add %2 %3";
const char* const kDropColumn = "alter table %1 drop %2";
const char* const kRenameColumn = "ALTER TABLE %1 ALTER COLUMN %2 TO %3";

QString createDomain(const TempDomain& d)
{
    return QStringLiteral("create domain %1 as varchar(%2) character set win1251").arg(d.name).arg(d.length);
}

QString dropDomain(const char* name) { return QStringLiteral("drop domain %1").arg(name); }

// The value of `column` relabelled: its WIN1251-labelled bytes taken as Windows-1252.
QString relabelled(const QString& column, const QString& length)
{
    return QStringLiteral("cast(cast(%1 as varchar(%2) character set NONE) as varchar(%2) character set win1252)")
        .arg(column, length);
}

void warn(const QString& message) { platform::warningBox().show(message.toStdU16String()); }

bool isLockConflict(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::EFbError*>(&e);
    return fb && (fb->has(isc_lock_conflict) || fb->has(isc_update_conflict) || fb->has(isc_deadlock) ||
                  fb->has(isc_concurrent_transaction) || fb->has(isc_lock_timeout));
}

// "Ausnahmefehler in <label>: " + message, and the hint for locks held by other workstations.
void warnException(const QString& label, const std::exception& e)
{
    QString text = QStringLiteral("Ausnahmefehler in %1: %2").arg(label, QString::fromUtf8(e.what()));
    if (isLockConflict(e)) text += QStringLiteral("\n\n") + kHint;
    warn(text);
}

QString trimmed(const fbdata::Value& v) { return v ? QString::fromLatin1(*v).trimmed() : QString(); }
long long number(const fbdata::Value& v) { return v ? v->trimmed().toLongLong() : 0; }

QString quoted(const QString& s) { return QStringLiteral("'") + QString(s).replace('\'', QStringLiteral("''")) + '\''; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the check found, and what the run will do about it.

struct ColumnPlan {
    const TToCorrect* e = nullptr;
    bool hasColumn = false;     // the original column exists
    bool hasTemp = false;       // the temporary column exists
    QString domain;             // current domain of the original column
    long long pending = 0;      // non-null originals without a value in the temporary column
    long long unreadable = 0;   // of those, values that do not read through their current domain
    bool work = false;

    bool complete() const { return hasColumn && hasTemp && pending == 0; }
    QString label() const { return e->FTableName + '/' + e->FFieldName + '/' + e->FTempFieldName; }
};

struct RepairPlan {
    std::vector<ColumnPlan> columns;
    QStringList tables;             // in list order, each once
    QSet<QString> tempDomains;      // temporary domains that exist
    std::map<QString, QStringList> primaryKeys;
    int totalSteps = 0;

    std::vector<ColumnPlan*> of(const QString& table, bool workOnly = true)
    {
        std::vector<ColumnPlan*> out;
        for (auto& c : columns)
            if (c.e->FTableName == table && (c.work || !workOnly)) out.push_back(&c);
        return out;
    }
    bool anything() const
    {
        return !tempDomains.isEmpty() ||
               std::any_of(columns.begin(), columns.end(), [](const ColumnPlan& c) { return c.work; });
    }
};

namespace {

QString labels(const std::vector<ColumnPlan*>& cols)
{
    QStringList l;
    for (const ColumnPlan* c : cols) l << c->label();
    return l.join(QStringLiteral(", "));
}

// A read-only snapshot over the run's connection, for everything the run looks at.
class Reader {
public:
    Reader() : tx_(&dmBG->fdConBG, {true, false, fbdata::TxOptions::Isolation::Snapshot}), q_(&dmBG->fdConBG)
    {
        q_.Transaction = &tx_;
        tx_.StartTransaction();
    }
    ~Reader()
    {
        try { tx_.Commit(); } catch (...) {}
    }
    std::vector<fbdata::Row> rows(const QString& sql) { return q_.Open(sql); }

private:
    fbdata::TFbTransaction tx_;
    fbdata::TFbQuery q_;
};

// One PSQL pass over the rows of `table`: every row whose values all read gets them copied into
// the temporary columns. Returns, as its one value, the number of rows that did not read or could
// not be rewritten; they are left for the relabelling. Only transliteration errors are caught: a
// lock conflict or anything else ends the statement and undoes it.
QString copyReadable(const QString& table, const std::vector<ColumnPlan*>& cols)
{
    QStringList decl, all, into, pending, set;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const TToCorrect& e = *cols[i]->e;
        const QString n = QString::number(i);
        decl << QStringLiteral("declare v%1 type of column %2.%3;").arg(n, table, e.FFieldName)
             << QStringLiteral("declare t%1 type of column %2.%3;").arg(n, table, e.FTempFieldName);
        all << e.FFieldName << e.FTempFieldName;
        into << QStringLiteral(":v") + n << QStringLiteral(":t") + n;
        pending << QStringLiteral("(t%1 is null and v%1 is not null)").arg(n);
        set << QStringLiteral("%1 = coalesce(%1, :v%2)").arg(e.FTempFieldName, n);
    }
    const QString key = QStringLiteral("rdb$db_key = :k");
    const QString caught = QStringLiteral("when gdscode arith_except, gdscode transliteration_failed do ok = 0;");
    return QStringLiteral(
               "execute block returns (r bigint) as declare k char(8) character set octets; declare ok smallint; %1 "
               "begin r = 0; for select rdb$db_key from %2 into :k do begin ok = 1; "
               "begin select %3 from %2 where %4 into %5; %6 end "
               "if (ok = 1 and (%7)) then begin update %2 set %8 where %4; %6 end "
               "if (ok = 0) then r = r + 1; end suspend; end")
        .arg(decl.join(' '), table, all.join(", "), key, into.join(", "), caught, pending.join(" or "), set.join(", "));
}

bool isUnreadable(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::EFbError*>(&e);
    return fb && fb->has(isc_transliteration_failed);
}

// Per column, the non-null values without a copy yet (`pending`) and whether any of them does
// not read through the column's current domain (`unreadable`). Set-based: one statement for the
// table, and one per column only when some value does not read.
void countPending(Reader& r, const QString& table, const std::vector<ColumnPlan*>& cols)
{
    if (cols.empty()) return;
    // Where a copy exists the original is not even looked at: it may no longer read.
    const auto toCopy = [](const ColumnPlan* c) {
        return c->hasTemp ? QStringLiteral("count(case when %1 is null then %2 end)").arg(c->e->FTempFieldName, c->e->FFieldName)
                          : QStringLiteral("count(%1)").arg(c->e->FFieldName);
    };
    QStringList all;
    for (const ColumnPlan* c : cols) all << toCopy(c);
    try {
        const auto row = r.rows(QStringLiteral("select %1 from %2").arg(all.join(", "), table)).at(0);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            cols[i]->pending = number(row[i]);
            cols[i]->unreadable = 0;
        }
        return;
    } catch (const std::exception& e) {
        if (!isUnreadable(e)) throw;
    }
    for (ColumnPlan* c : cols) {
        try {
            c->pending = number(r.rows(QStringLiteral("select %1 from %2").arg(toCopy(c), table)).at(0).at(0));
            c->unreadable = 0;
        } catch (const std::exception& e) {
            if (!isUnreadable(e)) throw;
            c->pending = 1;  // at least the value that did not read
            c->unreadable = 1;
        }
    }
}

// The statements the run will execute, for the progress display; the exact number depends on
// what the copy of readable values leaves.
int estimatedSteps(RepairPlan& plan)
{
    int steps = 0;
    QSet<QString> domains = plan.tempDomains;
    for (const QString& table : plan.tables) {
        for (const ColumnPlan* c : plan.of(table)) {
            const bool copy = c->hasColumn && !c->complete();
            if (copy) {
                if (!domains.contains(c->e->FTempDomainName)) steps += 1;  // created for the byte check
                domains.insert(c->e->FTempDomainName);
                steps += c->domain == c->e->FTempDomainName ? 0 : 2;      // to WIN1251 for the check and back
                steps += c->domain == c->e->FDomainName ? 0 : 1;          // back to its own domain
                steps += c->hasTemp ? 0 : 1;                               // temporary column
                steps += c->unreadable > 0 ? 1 : 0;                        // to WIN1251 for the relabelling
            }
            steps += c->hasColumn ? 1 : 0;  // drop
            steps += 1;                     // rename
        }
        const auto cols = plan.of(table);
        if (std::any_of(cols.begin(), cols.end(), [](const ColumnPlan* c) { return c->hasColumn && !c->complete(); }))
            steps += 1;  // copy what reads
        if (std::any_of(cols.begin(), cols.end(), [](const ColumnPlan* c) { return c->unreadable > 0; }))
            steps += 1;  // copy relabelled
    }
    return steps + static_cast<int>(domains.size());  // dropped at the end
}

// Executes `statements` in one transaction: together they take effect, or none does.
void execTogether(const QStringList& statements, const std::function<void(const QString&)>& before)
{
    fbdata::TFbTransaction& tx = dmBG->fdTABG;
    tx.StartTransaction();
    try {
        for (const QString& s : statements) {
            before(s);
            dmBG->FDQuery1.ExecSQL(s);
        }
        tx.Commit();
    } catch (...) {
        try { tx.Rollback(); } catch (...) {}
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TBGRepair::TBGRepair() { InitToCorrectList(); }

TBGRepair::~TBGRepair() = default;

void TBGRepair::InitToCorrectList()
{
    const auto add = [this](const char* t, const char* f, const char* tf, const char* len, const char* d, const char* td) {
        FToCorrectList.push_back(std::make_unique<TToCorrect>(QString::fromLatin1(t), QString::fromLatin1(f),
                                                              QString::fromLatin1(tf), QString::fromLatin1(len),
                                                              QString::fromLatin1(d), QString::fromLatin1(td)));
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

QStringList TBGRepair::PlainSequence()
{
    TBGRepair r;
    QStringList out;
    for (const TempDomain& d : kTempDomains) out << createDomain(d);
    for (const auto& e : r.FToCorrectList)
        out << QString::fromLatin1(kChangeToTempDomain).arg(e->FTableName, e->FFieldName, e->FTempDomainName);
    for (const auto& e : r.FToCorrectList)
        out << QString::fromLatin1(kAddTempColumn).arg(e->FTableName, e->FTempFieldName, e->FDomainName);
    for (const auto& e : r.FToCorrectList)
        out << QStringLiteral("UPDATE ") + e->FTableName + QStringLiteral(" SET\t") + e->FTempFieldName +
                   QStringLiteral(" =\t\t") + relabelled(e->FFieldName, e->FFieldLength);
    for (const auto& e : r.FToCorrectList) out << QString::fromLatin1(kDropColumn).arg(e->FTableName, e->FFieldName);
    for (const auto& e : r.FToCorrectList)
        out << QString::fromLatin1(kRenameColumn).arg(e->FTableName, e->FTempFieldName, e->FFieldName);
    for (const TempDomain& d : kTempDomains) out << dropDomain(d.name);
    return out;
}

bool TBGRepair::StartRepair()
{
    FNothingToDo = false;
    FStep = 0;
    RepairPlan plan;
    if (!GetDBLocation()) return false;
    if (!ConnectWithCharset(QStringLiteral("win1252"))) return false;
    if (!CheckDatabase(plan)) return false;
    if (!plan.anything()) {
        FNothingToDo = true;
        return Disconnect();
    }
    for (int t = 0; t < plan.tables.size(); ++t)
        if (!RepairTable(plan, t)) return false;
    if (!DeleteTempDomains(plan)) return false;
    return Disconnect();
}

bool TBGRepair::GetDBLocation()
{
    QString folder = QString::fromStdU16String(platform::readDatabaseFolder());
    if (folder.isEmpty()) {
        warn(QStringLiteral("Es konnte kein Datenbankpfad ermittelt werden."));
        return false;
    }
    const QChar separator(platform::folderSeparator());
    if (!folder.endsWith(separator)) folder += separator;
    dmBG->fdConBG.SetParam(QStringLiteral("Database"), kServerPrefix + folder + kDatabaseFile);
    return true;
}

bool TBGRepair::ConnectWithCharset(const QString& Charset)
{
    try {
        dmBG->fdConBG.SetParam(QStringLiteral("CharacterSet"), Charset);
        dmBG->fdConBG.SetConnected(true);
        return true;
    } catch (const std::exception& e) {
        warnException(QStringLiteral("Connect"), e);
        return false;
    }
}

bool TBGRepair::CheckDatabase(RepairPlan& plan)
{
    QStringList problems;
    try {
        Reader r;
        const auto others = r.rows(QStringLiteral(
            "select count(*) from mon$attachments where mon$attachment_id <> current_connection and mon$system_flag = 0"));
        if (number(others.at(0).at(0)) > 0) {
            const long long n = number(others[0][0]);
            warn((n == 1 ? QStringLiteral("Die Datenbank wird noch von einer anderen Verbindung benutzt. ")
                         : QStringLiteral("Die Datenbank wird noch von %1 anderen Verbindungen benutzt. ").arg(n)) +
                 kHint);
            return false;
        }

        // Domains: name -> (type, length in characters, character set)
        struct Domain { int type; int length; QString charset; };
        std::map<QString, Domain> domains;
        for (const auto& row : r.rows(QStringLiteral(
                 "select f.rdb$field_name, f.rdb$field_type, f.rdb$character_length, cs.rdb$character_set_name "
                 "from rdb$fields f left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
                 "where f.rdb$field_name in ('DOM_TEXT80','DOM_AKTZ','DOM_TEXT250','DOM_BESCHREIBUNGSTEXT',"
                 "'DOM_TEXT80_TMP','DOM_AKTZ_TMP','DOM_TEXT250_TMP','DOM_BESCHREIBUNGSTEXT_TMP')")))
            domains[trimmed(row[0])] = {static_cast<int>(number(row[1])), static_cast<int>(number(row[2])), trimmed(row[3])};
        const auto isVarchar = [&](const QString& name, int length, const char* charset) {
            const auto it = domains.find(name);
            return it != domains.end() && it->second.type == 37 && it->second.length == length &&
                   it->second.charset == QLatin1String(charset);
        };
        for (const TempDomain& d : kTempDomains) {
            if (!domains.count(QString::fromLatin1(d.name))) continue;
            if (!isVarchar(QString::fromLatin1(d.name), d.length, "WIN1251"))
                problems << QStringLiteral("Die Domäne %1 gibt es schon, aber nicht als varchar(%2) im Zeichensatz WIN1251.")
                                .arg(d.name).arg(d.length);
            plan.tempDomains.insert(QString::fromLatin1(d.name));
        }

        std::map<QString, std::pair<int, QSet<QString>>> tables;  // table -> (format, its columns)
        std::map<QString, QString> fieldDomain;                    // "T.C" -> domain
        for (const auto& row : r.rows(QStringLiteral(
                 "select r.rdb$relation_name, r.rdb$format, f.rdb$field_name, f.rdb$field_source from rdb$relations r "
                 "left join rdb$relation_fields f on f.rdb$relation_name = r.rdb$relation_name "
                 "where r.rdb$relation_name in ('RECHNUNG','N_ZAHLUNGSTEXT','N_MITARBEITER','N_RECHNUNGSART','ZAHLUNG')"))) {
            auto& t = tables[trimmed(row[0])];
            t.first = static_cast<int>(number(row[1]));
            t.second.insert(trimmed(row[2]));
            fieldDomain[trimmed(row[0]) + '.' + trimmed(row[2])] = trimmed(row[3]);
        }

        for (const auto& e : FToCorrectList) {
            if (!plan.tables.contains(e->FTableName)) plan.tables << e->FTableName;
            ColumnPlan c;
            c.e = e.get();
            const QString col = e->FTableName + '.' + e->FFieldName, tmp = e->FTableName + '.' + e->FTempFieldName;
            if (!tables.count(e->FTableName)) {
                if (!problems.contains(QStringLiteral("Die Tabelle %1 fehlt.").arg(e->FTableName)))
                    problems << QStringLiteral("Die Tabelle %1 fehlt.").arg(e->FTableName);
                plan.columns.push_back(c);
                continue;
            }
            c.hasColumn = fieldDomain.count(col) > 0;
            c.hasTemp = fieldDomain.count(tmp) > 0;
            if (c.hasColumn) c.domain = fieldDomain[col];
            if (!isVarchar(e->FDomainName, e->FFieldLength.toInt(), "WIN1252"))
                problems << QStringLiteral("Die Domäne %1 ist nicht varchar(%2) im Zeichensatz WIN1252.")
                                .arg(e->FDomainName, e->FFieldLength);
            if (!c.hasColumn && !c.hasTemp)
                problems << QStringLiteral("Die Spalte %1 fehlt.").arg(col);
            if (c.hasColumn && c.domain != e->FDomainName && c.domain != e->FTempDomainName)
                problems << QStringLiteral("Die Spalte %1 hat die Domäne %2 statt %3.").arg(col, c.domain, e->FDomainName);
            if (c.hasTemp && fieldDomain[tmp] != e->FDomainName)
                problems << QStringLiteral("Die Spalte %1 gibt es schon, aber mit der Domäne %2 statt %3.")
                                .arg(tmp, fieldDomain[tmp], e->FDomainName);
            plan.columns.push_back(c);
        }
        problems.removeDuplicates();
        if (!problems.isEmpty()) {
            warn(QStringLiteral("Die Datenbank hat nicht den Aufbau, den die Korrektur erwartet:\n") + problems.join('\n') +
                 QStringLiteral("\n\nBitte prüfen Sie, ob der eingestellte Ordner die Belegando-Datenbank enthält. ") +
                 kUnchanged);
            return false;
        }

        // Which values read as they are, and what earlier runs have left.
        for (const QString& table : plan.tables) {
            std::vector<ColumnPlan*> cols;
            for (ColumnPlan* c : plan.of(table, false))
                if (c->hasColumn) cols.push_back(c);
            countPending(r, table, cols);
        }
        for (ColumnPlan& c : plan.columns)
            c.work = !c.hasColumn || c.hasTemp || c.domain != c.e->FDomainName || c.unreadable > 0;

        // Uses of a column that block dropping or renaming it: views, triggers, procedures,
        // check constraints and indices (keys included).
        QStringList uses;
        for (const ColumnPlan& c : plan.columns) {
            if (!c.work) continue;
            const QString names = quoted(c.e->FFieldName) + ',' + quoted(c.e->FTempFieldName);
            for (const auto& row : r.rows(QStringLiteral(
                     "select distinct d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
                     "where d.rdb$depended_on_name = %1 and d.rdb$depended_on_type = 0 and d.rdb$field_name in (%2)")
                                              .arg(quoted(c.e->FTableName), names))) {
                static const std::map<long long, QString> kinds = {
                    {1, QStringLiteral("der Sicht")},      {2, QStringLiteral("dem Trigger")},
                    {5, QStringLiteral("der Prozedur")},   {15, QStringLiteral("der Funktion")}};
                const auto kind = kinds.find(number(row[1]));
                uses << QStringLiteral("%1.%2 wird von %3 %4 verwendet.")
                            .arg(c.e->FTableName, c.e->FFieldName,
                                 kind != kinds.end() ? kind->second : QStringLiteral("dem Objekt"), trimmed(row[0]));
            }
            for (const auto& row : r.rows(QStringLiteral(
                     "select distinct s.rdb$index_name from rdb$index_segments s join rdb$indices i on i.rdb$index_name = "
                     "s.rdb$index_name where i.rdb$relation_name = %1 and s.rdb$field_name in (%2)")
                                              .arg(quoted(c.e->FTableName), names)))
                uses << QStringLiteral("%1.%2 gehört zum Index %3.").arg(c.e->FTableName, c.e->FFieldName, trimmed(row[0]));
        }
        if (!uses.isEmpty()) {
            warn(QStringLiteral("Die Korrektur kann diese Spalten nicht umbauen, solange sie verwendet werden:\n") +
                 uses.join('\n') +
                 QStringLiteral("\n\nBitte wenden Sie sich an den Hersteller von Belegando. ") + kUnchanged);
            return false;
        }

        QStringList full;
        for (const QString& table : plan.tables) {
            if (plan.of(table).empty()) continue;
            const int format = tables[table].first;
            if (format + kFormatsPerRun > kFormatLimit)
                full << QStringLiteral("%1 (%2 von %3)").arg(table).arg(format).arg(kFormatLimit);
        }
        if (!full.isEmpty()) {
            warn(QStringLiteral("Diese Tabellen haben fast alle möglichen Formatversionen verbraucht: ") +
                 full.join(QStringLiteral(", ")) +
                 QStringLiteral(".\n\nBitte sichern Sie die Datenbank mit gbak und spielen Sie die Sicherung zurück; "
                                "danach kann die Korrektur laufen. ") + kUnchanged);
            return false;
        }
        for (const auto& row : r.rows(QStringLiteral(
                 "select rc.rdb$relation_name, s.rdb$field_name from rdb$relation_constraints rc join rdb$index_segments s "
                 "on s.rdb$index_name = rc.rdb$index_name where rc.rdb$constraint_type = 'PRIMARY KEY' and "
                 "rc.rdb$relation_name in ('RECHNUNG','N_ZAHLUNGSTEXT','N_MITARBEITER','N_RECHNUNGSART','ZAHLUNG') "
                 "order by s.rdb$field_position")))
            plan.primaryKeys[trimmed(row[0])] << trimmed(row[1]);
    } catch (const std::exception& e) {
        warnException(QStringLiteral("CheckDatabase"), e);
        return false;
    }
    plan.totalSteps = estimatedSteps(plan);
    return CheckBytes(plan);
}

namespace {
// True where the octets `b` hold one of the five bytes without a meaning in Windows-1252.
QString badBytes(const QString& b)
{
    QStringList any;
    for (const char* x : {"81", "8D", "8F", "90", "9D"}) any << QStringLiteral("position(x'%1' in %2) > 0").arg(QLatin1String(x), b);
    return any.join(QStringLiteral(" or "));
}
}  // namespace

bool TBGRepair::CheckBytes(RepairPlan& plan)
{
    // Bytes without a meaning in Windows-1252 would survive the relabelling and cut the value
    // short for every reader that asks for Unicode. Under their own domain such values do not
    // read at all, so the bytes show only through the temporary WIN1251 domain: switch there,
    // look, and switch back before anything else happens.
    std::vector<ColumnPlan*> cols;
    for (ColumnPlan& c : plan.columns)
        if (c.work && c.hasColumn && !c.complete()) cols.push_back(&c);
    if (cols.empty()) return true;

    QStringList create, there, back, drop;
    for (const TempDomain& d : kTempDomains) {
        const bool needed = std::any_of(cols.begin(), cols.end(), [&](const ColumnPlan* c) {
            return c->e->FTempDomainName == QLatin1String(d.name);
        });
        if (needed && !plan.tempDomains.contains(QLatin1String(d.name))) {
            create << createDomain(d);
            drop << dropDomain(d.name);
        }
    }
    for (ColumnPlan* c : cols) {
        if (c->domain == c->e->FTempDomainName) continue;
        there << QString::fromLatin1(kChangeToTempDomain).arg(c->e->FTableName, c->e->FFieldName, c->e->FTempDomainName);
        back << QString::fromLatin1(kChangeToTempDomain).arg(c->e->FTableName, c->e->FFieldName, c->domain);
    }
    const auto step = [this, &plan](const QString& what) {
        return [this, &plan, what](const QString&) { Announce(plan, what); };
    };
    try {
        if (!create.isEmpty()) execTogether(create, step(QStringLiteral("Hilfsdomänen werden angelegt …")));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("AddTempDomains"), e);
        return false;
    }
    try {
        if (!there.isEmpty()) execTogether(there, step(QStringLiteral("Spalten werden zur Prüfung auf WIN1251 umgestellt …")));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("ChangeColumnsToTempDomains (%1)").arg(labels(cols)), e);
        return false;
    }

    QStringList offending;
    try {
        Reader r;
        for (const QString& table : plan.tables) {
            std::vector<const ColumnPlan*> here;
            for (const ColumnPlan* c : cols)
                if (c->e->FTableName == table) here.push_back(c);
            if (here.empty()) continue;
            // A value with a copy is not looked at: the original may no longer read.
            const auto value = [](const ColumnPlan* c) {
                const QString octets = QStringLiteral("cast(%1 as varchar(%2) character set octets)").arg(c->e->FFieldName, c->e->FFieldLength);
                return c->hasTemp ? QStringLiteral("case when %1 is null then %2 end").arg(c->e->FTempFieldName, octets) : octets;
            };
            const QString caught = QStringLiteral("when gdscode arith_except, gdscode transliteration_failed do");
            QStringList decl, values, into, reset, one, joined, report;
            int total = 0;
            for (std::size_t i = 0; i < here.size(); ++i) {
                const QString b = QStringLiteral("b") + QString::number(i);
                decl << QStringLiteral("declare %1 varchar(1000) character set octets;").arg(b);
                values << value(here[i]);
                into << QLatin1Char(':') + b;
                reset << b + QStringLiteral(" = null;");
                one << QStringLiteral("begin %1 = null; select %2 from %3 where rdb$db_key = :k into :%1; %4 begin %1 = null; "
                                      "whole = 0; end end")
                           .arg(b, value(here[i]), table, caught);
                joined << QStringLiteral("coalesce(%1, '')").arg(b);
                report << QStringLiteral("if (%1) then begin col = '%2'; suspend; n = n + 1; if (n >= 10) then exit; end")
                              .arg(badBytes(b), here[i]->e->FFieldName);
                total += here[i]->e->FFieldLength.toInt();
            }
            // Most rows read in every column: one look at all of them. A row where some value does
            // not read under WIN1251 was written correctly and needs no relabelling, but its other
            // values are still looked at one by one. Rows written correctly lie together, so after
            // such a row the next one is looked at column by column straight away; each value that
            // does not read costs an exception, and the failed look at the whole row would be one more.
            const QString look = here.size() == 1
                ? one.join(' ')
                : QStringLiteral("if (fast = 1) then begin %1 select %2 from %3 where rdb$db_key = :k into %4; %5 begin "
                                 "fast = 0; %6 end end else begin whole = 1; %6 fast = whole; end")
                      .arg(reset.join(' '), values.join(QStringLiteral(", ")), table, into.join(QStringLiteral(", ")), caught,
                           one.join(' '));
            // One search over the row's bytes; only a row with a hit is searched column by column.
            const QString search = QStringLiteral("a = %1; if (%2) then begin %3 end")
                                       .arg(joined.join(QStringLiteral(" || ")), badBytes(QStringLiteral("a")), report.join(' '));
            decl << QStringLiteral("declare a varchar(%1) character set octets;").arg(total);
            QStringList key;
            for (const QString& pk : plan.primaryKeys[table]) key << QStringLiteral("'%1 = ' || %1").arg(pk);
            const QString keyExpr = key.isEmpty() ? QStringLiteral("null") : key.join(QStringLiteral(" || ', ' || "));
            const auto rows = r.rows(QStringLiteral(
                "execute block returns (col varchar(31), k char(8) character set octets, pk varchar(200)) as "
                "%1 declare n integer = 0; declare fast smallint = 1; declare whole smallint; "
                "begin for select rdb$db_key, %2 from %3 into :k, :pk do begin %4 %5 end end")
                                         .arg(decl.join(' '), keyExpr, table, look, search));
            for (const auto& row : rows) {
                if (offending.size() >= 10) break;
                const QString where = row[2] ? QString::fromLatin1(*row[2])
                                             : QStringLiteral("Datensatz %1").arg(QString::fromLatin1(row[1]->toHex()));
                offending << QStringLiteral("%1.%2 bei %3").arg(table, trimmed(row[0]), where);
            }
        }
    } catch (const std::exception& e) {
        warnException(QStringLiteral("CheckBytes (%1)").arg(labels(cols)), e);
        return false;
    }

    try {
        if (!back.isEmpty()) execTogether(back, step(QStringLiteral("Spalten werden zurückgestellt …")));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("RestoreColumnDomains (%1)").arg(labels(cols)), e);
        return false;
    }
    if (offending.isEmpty()) {
        // The run goes on and needs them for the relabelling.
        for (const QString& sql : create) plan.tempDomains.insert(sql.section(' ', 2, 2));
        return true;
    }
    try {
        if (!drop.isEmpty()) execTogether(drop, step(QStringLiteral("Hilfsdomänen werden gelöscht …")));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("DeleteTempDomains"), e);
        return false;
    }
    warn(QStringLiteral("Diese Einträge enthalten Bytes, die in Windows-1252 kein Zeichen bedeuten "
                        "(0x81, 0x8D, 0x8F, 0x90 oder 0x9D); sie würden nach der Korrektur abgeschnitten:\n") +
         offending.join('\n') +
         QStringLiteral("\n\nBitte lassen Sie diese Einträge bereinigen und starten Sie die Korrektur erneut. ") +
         kUnchanged);
    return false;
}

bool TBGRepair::RepairTable(RepairPlan& plan, int tableIndex)
{
    const QString table = plan.tables[tableIndex];
    std::vector<ColumnPlan*> cols = plan.of(table);
    if (cols.empty()) return true;
    const auto progress = [this, &plan](const QString& what) { Announce(plan, what); };
    const auto each = [&](const QString& what) { return [&, what](const QString&) { progress(what); }; };

    // 1. Temporary columns in place, originals on their own domain, finished copies kept.
    std::vector<ColumnPlan*> toCopy;
    {
        QStringList ddl;
        for (ColumnPlan* c : cols) {
            const TToCorrect& e = *c->e;
            if (c->complete()) {
                ddl << QString::fromLatin1(kDropColumn).arg(table, e.FFieldName);
                c->hasColumn = false;
                continue;
            }
            if (!c->hasColumn) continue;
            if (c->domain != e.FDomainName)
                ddl << QString::fromLatin1(kChangeToTempDomain).arg(table, e.FFieldName, e.FDomainName);
            if (!c->hasTemp) ddl << QString::fromLatin1(kAddTempColumn).arg(table, e.FTempFieldName, e.FDomainName);
            toCopy.push_back(c);
        }
        if (!ddl.isEmpty()) {
            try {
                execTogether(ddl, each(QStringLiteral("%1: Hilfsspalten werden angelegt …").arg(table)));
            } catch (const std::exception& e) {
                warnException(QStringLiteral("ChageCharSet (%1)").arg(labels(cols)), e);
                return false;
            }
            for (ColumnPlan* c : toCopy) {
                c->hasTemp = true;
                c->domain = c->e->FDomainName;
            }
        }
    }

    // 2. Every value that reads as it is, row by row.
    long long left = 0;
    if (!toCopy.empty()) {
        try {
            progress(QStringLiteral("%1: lesbare Werte werden kopiert …").arg(table));
            left = number(dmBG->FDQuery1.Open(copyReadable(table, toCopy)).at(0).at(0));
            Reader r;
            countPending(r, table, toCopy);
        } catch (const std::exception& e) {
            warnException(QStringLiteral("CopyReadableValues (%1)").arg(labels(toCopy)), e);
            return false;
        }
    }

    // 3. What did not read: relabel it through the temporary WIN1251 domain.
    std::vector<ColumnPlan*> toSwitch;
    for (ColumnPlan* c : toCopy)
        if (c->unreadable > 0) toSwitch.push_back(c);
    if (left > 0) {
        QStringList create, ddl;
        for (ColumnPlan* c : toSwitch) {
            for (const TempDomain& d : kTempDomains)
                if (c->e->FTempDomainName == QLatin1String(d.name) && !plan.tempDomains.contains(c->e->FTempDomainName)) {
                    create << createDomain(d);
                    plan.tempDomains.insert(c->e->FTempDomainName);
                }
            ddl << QString::fromLatin1(kChangeToTempDomain).arg(table, c->e->FFieldName, c->e->FTempDomainName);
        }
        try {
            if (!create.isEmpty()) execTogether(create, each(QStringLiteral("Hilfsdomänen werden angelegt …")));
        } catch (const std::exception& e) {
            warnException(QStringLiteral("AddTempDomains"), e);
            return false;
        }
        if (!ddl.isEmpty()) {
            try {
                execTogether(ddl, each(QStringLiteral("%1: Spalten werden auf WIN1251 umgestellt …").arg(table)));
            } catch (const std::exception& e) {
                warnException(QStringLiteral("ChangeColumnsToTempDomains (%1)").arg(labels(toSwitch)), e);
                return false;
            }
            for (ColumnPlan* c : toSwitch) c->domain = c->e->FTempDomainName;
        }

        QStringList set, where;
        for (ColumnPlan* c : toCopy) {
            const TToCorrect& e = *c->e;
            const QString value = c->domain == e.FTempDomainName ? relabelled(e.FFieldName, e.FFieldLength) : e.FFieldName;
            set << QStringLiteral("%1 = coalesce(%1, %2)").arg(e.FTempFieldName, value);
            where << QStringLiteral("(%1 is null and %2 is not null)").arg(e.FTempFieldName, e.FFieldName);
        }
        try {
            progress(QStringLiteral("%1: umcodierte Werte werden kopiert …").arg(table));
            const long long changed = dmBG->FDQuery1.ExecSQL(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, set.join(", "), where.join(" or ")));
            // Guards the drop: every row the copy left must have been taken now.
            if (changed != left)
                throw std::runtime_error(QStringLiteral("Es wurden %1 statt %2 Datensätze übernommen; die alten Spalten "
                                                        "bleiben erhalten.").arg(changed).arg(left).toStdString());
        } catch (const std::exception& e) {
            warnException(QStringLiteral("TransferWithReplace (%1)").arg(labels(toCopy)), e);
            return false;
        }
    }

    // 4. The copies take the place of the originals.
    QStringList drop, rename;
    for (ColumnPlan* c : cols) {
        if (c->hasColumn) drop << QString::fromLatin1(kDropColumn).arg(table, c->e->FFieldName);
        rename << QString::fromLatin1(kRenameColumn).arg(table, c->e->FTempFieldName, c->e->FFieldName);
    }
    try {
        if (!drop.isEmpty()) execTogether(drop, each(QStringLiteral("%1: alte Spalten werden gelöscht …").arg(table)));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("DeleteTempColumns (%1)").arg(labels(cols)), e);
        return false;
    }
    try {
        execTogether(rename, each(QStringLiteral("%1: Spalten werden umbenannt …").arg(table)));
    } catch (const std::exception& e) {
        warnException(QStringLiteral("ReCreateOriginalColumns (%1)").arg(labels(cols)), e);
        return false;
    }
    for (ColumnPlan* c : cols) {
        c->hasColumn = true;
        c->hasTemp = false;
        c->domain = c->e->FDomainName;
        c->work = false;
    }
    return true;
}

bool TBGRepair::DeleteTempDomains(const RepairPlan& plan)
{
    try {
        QStringList drop;
        for (const TempDomain& d : kTempDomains) {
            if (!plan.tempDomains.contains(QLatin1String(d.name))) continue;
            // A domain some other column still uses stays.
            Reader r;
            const auto used = r.rows(
                QStringLiteral("select count(*) from rdb$relation_fields where rdb$field_source = '%1'").arg(d.name));
            if (number(used.at(0).at(0)) == 0) drop << dropDomain(d.name);
        }
        if (!drop.isEmpty()) {
            execTogether(drop, [this, &plan](const QString& s) {
                Announce(plan, QStringLiteral("Hilfsdomäne %1 wird gelöscht …").arg(s.section(' ', 2, 2)));
            });
        }
        return true;
    } catch (const std::exception& e) {
        warnException(QStringLiteral("DeleteTempDomains"), e);
        return false;
    }
}

void TBGRepair::Announce(const RepairPlan& plan, const QString& what)
{
    ++FStep;
    if (OnProgress) OnProgress(FStep, std::max(FStep, plan.totalSteps), what);
}

bool TBGRepair::Disconnect()
{
    try {
        dmBG->fdConBG.SetConnected(false);
        return true;
    } catch (const std::exception& e) {
        warnException(QStringLiteral("Disconnect"), e);
        return false;
    }
}
