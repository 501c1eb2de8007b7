#include "Inspection.h"

#include <algorithm>

#include "../DataModule/Cp1252.h"
#include "../DataModule/FbConnection.h"
#include "Executor.h"
#include "Statements.h"
#include "Text.h"

namespace {

constexpr int kFormatLimit = 255;
// Per table and run at most: look at the bytes and back, prepare, switch, drop.
constexpr int kFormatsPerRun = 5;
constexpr int kVarchar = 37;

// A name or text from the catalogue, without the padding of its CHAR column.
std::string text(const fbdata::Value& v)
{
    if (!v) return {};
    const auto b = v->find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return fbdata::fromCp1252(std::string_view(*v).substr(b, v->find_last_not_of(' ') - b + 1));
}

long long number(const fbdata::Value& v)
{
    const std::string t = text(v);
    return t.empty() ? 0 : std::stoll(t);
}

bool isUnreadable(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::EFbError*>(&e);
    return fb && fb->has(isc_transliteration_failed);
}

void addOnce(std::vector<std::string>& list, const std::string& line)
{
    if (std::find(list.begin(), list.end(), line) == list.end()) list.push_back(line);
}

struct Domain {
    int type = 0;
    int length = 0;
    std::string charset;
};

struct Table {
    int format = 0;
    std::map<std::string, std::string> columnDomains;  // column -> domain
};

std::string otherAttachmentsRefusal(long long n)
{
    return (n == 1 ? std::string("Die Datenbank wird noch von einer anderen Verbindung benutzt. ")
                   : "Die Datenbank wird noch von " + std::to_string(n) + " anderen Verbindungen benutzt. ") +
           kCloseEverywhere;
}

// Views, triggers, procedures, check constraints and indices (keys included) that block dropping
// or renaming a column.
std::vector<std::string> usesOf(fbdata::TFbSnapshot& db, const ColumnPlan& c)
{
    static const std::map<long long, std::string> kinds = {
        {1, "der Sicht"}, {2, "dem Trigger"}, {5, "der Prozedur"}, {15, "der Funktion"}};
    const TToCorrect& e = *c.entry;
    const std::vector<std::string> names = {e.FFieldName, e.FTempFieldName};
    std::vector<std::string> uses;
    for (const auto& row : db.Rows(sql::dependentsOf(e.FTableName, names))) {
        const auto kind = kinds.find(number(row[1]));
        uses.push_back(e.FTableName + "." + e.FFieldName + " wird von " +
                       (kind != kinds.end() ? kind->second : std::string("dem Objekt")) + " " + text(row[0]) +
                       " verwendet.");
    }
    for (const auto& row : db.Rows(sql::indicesOn(e.FTableName, names)))
        uses.push_back(e.FTableName + "." + e.FFieldName + " gehört zum Index " + text(row[0]) + ".");
    return uses;
}

}  // namespace

std::string ColumnPlan::label() const { return entry->FTableName + "/" + entry->FFieldName + "/" + entry->FTempFieldName; }

std::vector<ColumnPlan*> RepairPlan::of(const std::string& table, bool workOnly)
{
    std::vector<ColumnPlan*> out;
    for (auto& c : columns)
        if (c.entry->FTableName == table && (c.needsWork || !workOnly)) out.push_back(&c);
    return out;
}

bool RepairPlan::anything() const
{
    return !tempDomains.empty() ||
           std::any_of(columns.begin(), columns.end(), [](const ColumnPlan& c) { return c.needsWork; });
}

std::string labels(const std::vector<ColumnPlan*>& columns)
{
    std::vector<std::string> l;
    for (const ColumnPlan* c : columns) l.push_back(c->label());
    return join(l, ", ");
}

void countRowsToCopy(fbdata::TFbSnapshot& db, const std::string& table, const std::vector<ColumnPlan*>& columns)
{
    if (columns.empty()) return;
    // Set-based: one statement for the table, and one per column only when some value does not read.
    try {
        const auto row = db.Rows(sql::countToCopy(table, columns)).at(0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            columns[i]->rowsToCopy = number(row[i]);
            columns[i]->someUnreadable = false;
        }
        return;
    } catch (const std::exception& e) {
        if (!isUnreadable(e)) throw;
    }
    for (ColumnPlan* c : columns) {
        try {
            c->rowsToCopy = number(db.Rows(sql::countToCopy(table, {c})).at(0).at(0));
            c->someUnreadable = false;
        } catch (const std::exception& e) {
            if (!isUnreadable(e)) throw;
            c->rowsToCopy = 1;  // at least the value that did not read
            c->someUnreadable = true;
        }
    }
}

std::vector<const TempDomain*> missingTempDomains(const RepairPlan& plan, const std::vector<ColumnPlan*>& columns)
{
    std::vector<const TempDomain*> missing;
    for (const TempDomain& d : kTempDomains)
        if (!plan.tempDomains.count(d.name) &&
            std::any_of(columns.begin(), columns.end(), [&](const ColumnPlan* c) { return c->entry->FTempDomainName == d.name; }))
            missing.push_back(&d);
    return missing;
}

int countSteps(RepairPlan& plan)
{
    int steps = 0;
    std::set<std::string> domains = plan.tempDomains;
    for (const std::string& table : plan.tables) {
        const auto cols = plan.of(table);
        for (const ColumnPlan* c : cols) {
            if (c->needsCopy()) {
                const TToCorrect& e = *c->entry;
                steps += domains.insert(e.FTempDomainName).second ? 1 : 0;  // created for the byte check
                steps += c->onTempDomain() ? 0 : 2;                        // to WIN1251 for the check and back
                steps += c->domain == e.FDomainName ? 0 : 1;               // back to its own domain
                steps += c->hasCopy ? 0 : 1;                               // temporary column
                steps += c->someUnreadable ? 1 : 0;                        // to WIN1251 for the relabelling
            }
            steps += c->hasOriginal ? 1 : 0;  // drop
            steps += 1;                       // rename
        }
        if (std::any_of(cols.begin(), cols.end(), [](const ColumnPlan* c) { return c->needsCopy(); }))
            steps += 1;  // copy what reads
        if (std::any_of(cols.begin(), cols.end(), [](const ColumnPlan* c) { return c->someUnreadable; }))
            steps += 1;  // copy relabelled
    }
    return steps + static_cast<int>(domains.size());  // dropped at the end
}

Inspection inspect(fbdata::TFbSnapshot& db, const std::vector<std::unique_ptr<TToCorrect>>& list)
{
    Inspection result;
    RepairPlan& plan = result.plan;
    if (const long long others = number(db.Rows(sql::otherAttachments()).at(0).at(0)); others > 0) {
        result.refusal = otherAttachmentsRefusal(others);
        return result;
    }

    std::vector<std::string> domainNames, tableNames;
    for (const auto& e : list) {
        addOnce(domainNames, e->FDomainName);
        addOnce(tableNames, e->FTableName);
    }
    for (const TempDomain& d : kTempDomains) addOnce(domainNames, d.name);
    std::map<std::string, Domain> domains;
    for (const auto& row : db.Rows(sql::domains(domainNames)))
        domains[text(row[0])] = {static_cast<int>(number(row[1])), static_cast<int>(number(row[2])), text(row[3])};
    const auto isVarchar = [&](const std::string& name, int length, const char* charset) {
        const auto it = domains.find(name);
        return it != domains.end() && it->second.type == kVarchar && it->second.length == length &&
               it->second.charset == charset;
    };

    std::vector<std::string> problems;
    for (const TempDomain& d : kTempDomains) {
        if (!domains.count(d.name)) continue;
        if (!isVarchar(d.name, d.length, "WIN1251"))
            problems.push_back("Die Domäne " + std::string(d.name) + " gibt es schon, aber nicht als varchar(" +
                               std::to_string(d.length) + ") im Zeichensatz WIN1251.");
        plan.tempDomains.insert(d.name);
    }

    std::map<std::string, Table> tables;
    for (const auto& row : db.Rows(sql::tableColumns(tableNames))) {
        Table& t = tables[text(row[0])];
        t.format = static_cast<int>(number(row[1]));
        if (row[2]) t.columnDomains[text(row[2])] = text(row[3]);
    }

    for (const auto& e : list) {
        addOnce(plan.tables, e->FTableName);
        ColumnPlan c;
        c.entry = e.get();
        const auto table = tables.find(e->FTableName);
        if (table == tables.end()) {
            addOnce(problems, "Die Tabelle " + e->FTableName + " fehlt.");
            plan.columns.push_back(c);
            continue;
        }
        const auto& cols = table->second.columnDomains;
        const auto original = cols.find(e->FFieldName), copy = cols.find(e->FTempFieldName);
        const std::string name = e->FTableName + "." + e->FFieldName, tmpName = e->FTableName + "." + e->FTempFieldName;
        c.hasOriginal = original != cols.end();
        c.hasCopy = copy != cols.end();
        if (c.hasOriginal) c.domain = original->second;
        if (!isVarchar(e->FDomainName, std::stoi(e->FFieldLength), "WIN1252"))
            addOnce(problems, "Die Domäne " + e->FDomainName + " ist nicht varchar(" + e->FFieldLength +
                                  ") im Zeichensatz WIN1252.");
        if (!c.hasOriginal && !c.hasCopy) addOnce(problems, "Die Spalte " + name + " fehlt.");
        if (c.hasOriginal && c.domain != e->FDomainName && c.domain != e->FTempDomainName)
            addOnce(problems, "Die Spalte " + name + " hat die Domäne " + c.domain + " statt " + e->FDomainName + ".");
        if (c.hasCopy && copy->second != e->FDomainName)
            addOnce(problems, "Die Spalte " + tmpName + " gibt es schon, aber mit der Domäne " + copy->second + " statt " +
                                  e->FDomainName + ".");
        plan.columns.push_back(c);
    }
    if (!problems.empty()) {
        result.refusal = "Die Datenbank hat nicht den Aufbau, den die Korrektur erwartet:\n" + join(problems, "\n") +
                         "\n\nBitte prüfen Sie, ob der eingestellte Ordner die Belegando-Datenbank enthält. " + kUnchanged;
        return result;
    }

    // Which values read as they are, and what earlier runs have left.
    for (const std::string& table : plan.tables) {
        std::vector<ColumnPlan*> present;
        for (ColumnPlan* c : plan.of(table, false))
            if (c->hasOriginal) present.push_back(c);
        countRowsToCopy(db, table, present);
    }
    for (ColumnPlan& c : plan.columns)
        c.needsWork = !c.hasOriginal || c.hasCopy || c.domain != c.entry->FDomainName || c.someUnreadable;

    std::vector<std::string> uses;
    for (const ColumnPlan& c : plan.columns)
        if (c.needsWork)
            for (const std::string& u : usesOf(db, c)) uses.push_back(u);
    if (!uses.empty()) {
        result.refusal = "Die Korrektur kann diese Spalten nicht umbauen, solange sie verwendet werden:\n" +
                         join(uses, "\n") + "\n\nBitte wenden Sie sich an den Hersteller von Belegando. " + kUnchanged;
        return result;
    }

    std::vector<std::string> full;
    for (const std::string& table : plan.tables) {
        if (plan.of(table).empty()) continue;
        const int format = tables[table].format;
        if (format + kFormatsPerRun > kFormatLimit)
            full.push_back(table + " (" + std::to_string(format) + " von " + std::to_string(kFormatLimit) + ")");
    }
    if (!full.empty()) {
        result.refusal = "Diese Tabellen haben fast alle möglichen Formatversionen verbraucht: " + join(full, ", ") +
                         ".\n\nBitte sichern Sie die Datenbank mit gbak und spielen Sie die Sicherung zurück; danach "
                         "kann die Korrektur laufen. " + kUnchanged;
        return result;
    }

    for (const auto& row : db.Rows(sql::primaryKeyColumns(tableNames))) plan.primaryKeys[text(row[0])].push_back(text(row[1]));
    plan.totalSteps = countSteps(plan);
    return result;
}
