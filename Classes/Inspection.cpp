#include "Inspection.h"

#include <algorithm>

#include "../DataModule/FbConnection.h"
#include "Attachments.h"
#include "Catalogue.h"
#include "Statements.h"
#include "Steps.h"
#include "Strings.h"
#include "Texts.h"

namespace {

// The highest record format a table can reach: a change that would make the next one is refused
// with "too many versions".
constexpr int kLastFormat = 254;
constexpr int kVarchar = 37;

// Every name and text the inspection reads goes without blanks at either end.
using catalogue::trimmed;

long long number(const fbdata::Value& v)
{
    const std::string t = trimmed(v);
    return t.empty() ? 0 : std::stoll(t);
}

bool isUnreadable(const std::exception& e)
{
    const auto* fb = dynamic_cast<const fbdata::FbError*>(&e);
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

void take(ColumnPlan& c, const fbdata::Row& row, std::size_t at)
{
    c.rowsToCopy = number(row.at(at));
    c.nuls = number(row.at(at + 1));
    c.euros = number(row.at(at + 2));
    c.someUnreadable = false;
}

// The table's rows and the youngest record version among them, where a count's row ends with them.
std::pair<long long, long long> rowsOf(const fbdata::Row& row, std::size_t at)
{
    return {number(row.at(at)), row.at(at + 1) ? number(row.at(at + 1)) : -1};
}

// Counts, for `columns` of `table`, the values still to copy and whether some do not read.
// `before`: an earlier inspection's counts of values that read. They stand where the table holds
// as many rows as then and none younger: a row written since, by anyone, carries a younger record
// version, and one deleted lowers the count; that inspection saw that no older transaction could
// still commit what it did not see.
void countRowsToCopy(fbdata::FbSnapshot& db, RepairPlan& plan, const std::string& table,
                     const std::vector<ColumnPlan*>& columns, const RepairPlan* before, bool settled)
{
    if (columns.empty()) return;
    std::vector<ColumnPlan*> left = columns;
    const std::pair<long long, long long>* counted = nullptr;
    if (before)
        if (const auto it = before->countedRows.find(table); it != before->countedRows.end()) counted = &it->second;
    if (counted && rowsOf(db.rows(sql::rowsAndYoungest(table)).at(0), 0) == *counted) {
        left.clear();
        for (ColumnPlan* c : columns) {
            const auto was = std::find_if(before->columns.begin(), before->columns.end(),
                                          [c](const ColumnPlan& b) { return b.entry == c->entry; });
            if (was == before->columns.end() || !was->hasOriginal || was->someUnreadable ||
                was->hasCopy != c->hasCopy || was->domain != c->domain) {
                left.push_back(c);
                continue;
            }
            c->rowsToCopy = was->rowsToCopy;
            c->nuls = was->nuls;
            c->euros = was->euros;
            c->someUnreadable = false;
        }
        if (settled) plan.countedRows[table] = *counted;
    }
    if (left.empty()) return;
    const auto note = [&](const fbdata::Row& row, std::size_t at) {
        if (settled) plan.countedRows[table] = rowsOf(row, at);
    };
    // Set-based: one statement for the table, and one per column only when some value does not read.
    try {
        const auto row = db.rows(sql::countToCopy(table, left)).at(0);
        for (std::size_t i = 0; i < left.size(); ++i) take(*left[i], row, 3 * i);
        note(row, 3 * left.size());
        return;
    } catch (const std::exception& e) {
        if (!isUnreadable(e)) throw;
    }
    for (ColumnPlan* c : left) {
        try {
            const auto row = db.rows(sql::countToCopy(table, {c})).at(0);
            take(*c, row, 0);
            note(row, 3);
        } catch (const std::exception& e) {
            if (!isUnreadable(e)) throw;
            c->rowsToCopy = 1;  // at least the value that did not read
            c->someUnreadable = true;
        }
    }
}

// Reads what the run needs to know, in one snapshot, and says what stands in its way.
class Inspector {
public:
    Inspector(fbdata::FbSnapshot& db, const std::vector<std::unique_ptr<TToCorrect>>& list,
              const std::map<std::string, std::string>& collations, const RepairPlan* before)
        : db_(db), list_(list), remembered_(collations), before_(before)
    {
        for (const auto& e : list) {
            addOnce(domainNames_, e->FDomainName);
            addOnce(tableNames_, e->FTableName);
        }
    }

    Inspection run()
    {
        Inspection result;
        result.refusal = check(result.plan);
        return result;
    }

private:
    std::string check(RepairPlan& plan)
    {
        if (const std::vector<OtherAttachment> others = otherAttachments(db_); !others.empty())
            return text::otherConnections(others);
        if (number(db_.rows(sql::backupState()).at(0).at(0)) != 0)
            return text::lockedForBackup();
        if (std::string r = readSchema(plan); !r.empty()) return r;
        if (std::string r = lookAlikes(plan); !r.empty()) return r;

        // Which values read as they are, and what earlier runs have left.
        const bool settled = number(db_.rows(sql::settled()).at(0).at(0)) == 1;
        for (const std::string& table : plan.tables) {
            std::vector<ColumnPlan*> present;
            for (ColumnPlan* c : plan.of(table, false))
                if (c->hasOriginal) present.push_back(c);
            countRowsToCopy(db_, plan, table, present, before_, settled);
        }
        for (ColumnPlan& c : plan.columns)
            c.needsWork = c.needsWork || !c.hasOriginal || c.hasCopy || c.domain != c.entry->FDomainName ||
                          c.someUnreadable;
        oldValuesThatRead(plan);

        notesOnOtherTables(plan);
        if (!plan.anything()) return {};
        if (std::string r = foreignCopiesInTheWay(); !r.empty()) return r;
        if (std::string r = uses(plan); !r.empty()) return r;
        if (std::string r = otherUnreadableColumns(plan); !r.empty()) return r;
        if (std::string r = violatedChecks(plan); !r.empty()) return r;
        if (std::string r = formats(plan); !r.empty()) return r;
        if (std::string r = attributes(plan); !r.empty()) return r;

        std::map<std::string, bool> wholeNumbers;
        for (const auto& row : db_.rows(sql::primaryKeyColumns(tableNames_))) {
            plan.primaryKeys[trimmed(row[0])].push_back(trimmed(row[1]));
            const long long type = number(row[2]);
            wholeNumbers[trimmed(row[0])] = type == 7 || type == 8 || type == 16;  // smallint, integer, bigint
        }
        for (const auto& [table, key] : plan.primaryKeys)
            if (key.size() == 1 && wholeNumbers[table]) plan.wholeNumberKeys[table] = key[0];
        for (const auto& row : db_.rows(sql::activeTriggers(tableNames_))) plan.triggers.push_back(trimmed(row[0]));
        return {};
    }

    std::string readSchema(RepairPlan& plan)
    {
        std::vector<std::string> names = domainNames_;
        for (const TempDomain& d : kTempDomains) addOnce(names, d.name);
        for (const auto& row : db_.rows(sql::domains(names)))
            domains_[trimmed(row[0])] = {static_cast<int>(number(row[1])), static_cast<int>(number(row[2])),
                                         trimmed(row[3])};

        std::vector<std::string> problems, unswitched;
        for (const TempDomain& d : kTempDomains) {
            if (!domains_.count(d.name)) continue;
            if (!isVarchar(d.name, d.length, "WIN1251"))
                problems.push_back(text::tempDomainNotAsExpected(d.name, d.length));
            plan.tempDomains.insert(d.name);
        }
        for (const auto& row : db_.rows(sql::tableColumns(tableNames_))) {
            Table& t = tables_[trimmed(row[0])];
            t.format = static_cast<int>(number(row[1]));
            if (row[2]) t.columnDomains[trimmed(row[2])] = trimmed(row[3]);
        }
        std::map<std::string, std::string> collations = remembered_;
        for (const auto& row : db_.rows(sql::columnCollations(tableNames_)))
            collations[trimmed(row[0]) + "." + trimmed(row[1])] = trimmed(row[2]);

        for (const auto& e : list_) {
            addOnce(plan.tables, e->FTableName);
            ColumnPlan c;
            c.entry = e.get();
            const auto table = tables_.find(e->FTableName);
            if (table == tables_.end()) {
                addOnce(problems, text::tableMissing(e->FTableName));
                plan.columns.push_back(c);
                continue;
            }
            const auto& cols = table->second.columnDomains;
            const auto original = cols.find(e->FFieldName), copy = cols.find(e->FTempFieldName);
            const std::string name = e->FTableName + "." + e->FFieldName,
                              tmpName = e->FTableName + "." + e->FTempFieldName;
            c.hasOriginal = original != cols.end();
            c.hasCopy = copy != cols.end();
            if (c.hasOriginal) c.domain = original->second;
            if (const auto it = collations.find(name); it != collations.end()) c.collation = it->second;
            if (isVarchar(e->FDomainName, std::stoi(e->FFieldLength), "WIN1251"))
                addOnce(unswitched, e->FDomainName);
            else if (!isVarchar(e->FDomainName, std::stoi(e->FFieldLength), "WIN1252"))
                addOnce(problems, text::domainNotWin1252(e->FDomainName, e->FFieldLength));
            if (!c.hasOriginal && !c.hasCopy) addOnce(problems, text::columnMissing(name));
            if (c.hasOriginal && c.domain != e->FDomainName && c.domain != e->FTempDomainName)
                addOnce(problems, text::columnOnOtherDomain(name, c.domain, e->FDomainName));
            if (c.hasCopy && copy->second != e->FDomainName)
                addOnce(problems, text::copyOnOtherDomain(tmpName, copy->second, e->FDomainName));
            plan.columns.push_back(c);
        }
        if (!problems.empty()) {
            for (const std::string& d : unswitched) problems.push_back(text::domainStillWin1251(d));
            return text::unexpectedSchema(problems);
        }
        if (unswitched.empty()) return {};
        // The application's switch to WIN1252 left these out (Firebird refuses it, for one, where an
        // index uses a column of the domain): their values read, with Cyrillic letters for umlauts,
        // and the repair of the damage that switch causes has nothing to start from.
        return text::domainsNotSwitched(unswitched);
    }

    // A column with a temporary name is an earlier run's copy only where that run's temporary
    // domain is there too: this tool and the plain sequence make it before any such column and
    // drop it after the last rename. Any other is the user's own and is left alone.
    std::string lookAlikes(RepairPlan& plan)
    {
        std::vector<std::string> missing;
        for (ColumnPlan& c : plan.columns) {
            if (!c.hasCopy || plan.tempDomains.count(c.entry->FTempDomainName)) continue;
            c.hasCopy = false;
            foreignCopies_.push_back(&c);
            if (!c.hasOriginal) missing.push_back(text::columnMissing(c.entry->FTableName + "." + c.entry->FFieldName));
        }
        if (missing.empty()) return {};
        return text::unexpectedSchema(missing);
    }

    // The user's own column under a temporary name stands in the way only of a column to repair.
    std::string foreignCopiesInTheWay()
    {
        std::vector<std::string> lines;
        for (const ColumnPlan* c : foreignCopies_)
            if (c->needsWork) lines.push_back(c->entry->FTableName + "." + c->entry->FTempFieldName);
        if (lines.empty()) return {};
        return text::foreignCopies(lines);
    }

    std::string uses(RepairPlan& plan)
    {
        std::vector<std::string> lines;
        for (const ColumnPlan& c : plan.columns) {
            if (!c.needsWork) continue;
            const TToCorrect& e = *c.entry;
            const std::vector<std::string> names = {e.FFieldName, e.FTempFieldName};
            for (const auto& row : db_.rows(sql::dependentsOf(e.FTableName, names))) {
                const std::string column = e.FTableName + "." + e.FFieldName;
                // A CHECK rule is two triggers of the server's own and a computed column a field named
                // RDB$n: both are named as the user made them.
                if (row.at(2)) {
                    addOnce(lines, text::usedByComputedColumn(column, trimmed(row[2]) + "." + trimmed(row[3])));
                    continue;
                }
                if (row.at(4)) {
                    const std::string rule = trimmed(row[5]);
                    addOnce(lines, text::usedByRule(column, rule.rfind("INTEG_", 0) == 0 ? std::string() : rule,
                                                    trimmed(row[4]), trimmed(row[6])));
                    continue;
                }
                addOnce(lines, text::usedByObject(column, number(row[1]), trimmed(row[0])));
            }
            for (const auto& row : db_.rows(sql::indicesOn(e.FTableName, names)))
                lines.push_back(text::inIndex(e.FTableName + "." + e.FFieldName, trimmed(row[0])));
        }
        if (lines.empty()) return {};
        return text::columnsInUse(lines);
    }

    // Every copy rewrites whole rows, and a row is rewritten only when all its values read.
    std::string otherUnreadableColumns(RepairPlan& plan)
    {
        std::vector<std::string> lines;
        for (const std::string& table : plan.tables) {
            if (plan.of(table).empty()) continue;
            std::vector<std::string> others;
            for (const auto& row : db_.rows(sql::textColumns({table}))) {
                const std::string column = trimmed(row[1]);
                const bool ours = std::any_of(list_.begin(), list_.end(), [&](const auto& e) {
                    return e->FTableName == table && (e->FFieldName == column || e->FTempFieldName == column);
                });
                if (!ours) others.push_back(column);
            }
            for (const std::string& column : unreadable(table, others))
                lines.push_back(table + "." + column);
        }
        if (lines.empty()) return {};
        return text::otherUnreadableColumns(lines);
    }

    // Rows that break a CHECK of their table would be refused at their rewrite.
    std::string violatedChecks(RepairPlan& plan)
    {
        std::vector<std::string> lines;
        for (const auto& row : db_.rows(sql::checkConstraints(tableNames_))) {
            const std::string table = trimmed(row[0]), name = trimmed(row[1]), source = trimmed(row[2]);
            if (plan.of(table).empty()) continue;
            const std::string condition = checkCondition(source);
            long long violating = 0;
            std::string why;
            try {
                violating = condition.empty() ? -1 : number(db_.rows(sql::violations(table, condition)).at(0).at(0));
            } catch (const fbdata::FbError& e) {
                violating = -1;
                why = e.what();
            }
            if (violating > 0)
                lines.push_back(text::rowsBreakRule(table, violating, name, source));
            else if (violating < 0)
                lines.push_back(text::ruleNotCheckable(table, name, source, why));
        }
        if (lines.empty()) return {};
        return text::rowsBreakRules(lines);
    }

    // What each copy takes over from its original beyond the domain.
    std::string attributes(RepairPlan& plan)
    {
        std::vector<std::string> lost;
        for (const std::string& table : plan.tables) {
            const auto cols = plan.of(table);
            std::vector<std::string> names;
            for (const ColumnPlan* c : cols) {
                names.push_back(c->entry->FFieldName);
                names.push_back(c->entry->FTempFieldName);
            }
            if (names.empty()) continue;
            for (const auto& row : db_.rows(sql::nullFlags(table, names)))
                for (ColumnPlan* c : cols)
                    if (c->entry->FFieldName == trimmed(row[0])) c->notNull = number(row[1]) == 1;
            for (const auto& row : db_.rows(sql::columnGrants(table, names))) {
                ColumnGrant g{trimmed(row[0]), trimmed(row[1]), trimmed(row[2]), static_cast<int>(number(row[3])),
                              number(row[4]) == 1, trimmed(row[5])};
                if (sql::granteeKind(g.userType).empty() || (g.privilege != "U" && g.privilege != "R")) {
                    lost.push_back(text::grantLost(table + "." + g.column, g.privilege, g.user));
                    continue;
                }
                for (ColumnPlan* c : cols) {
                    if (c->entry->FFieldName == g.column) c->grants.push_back(g);
                    if (c->entry->FTempFieldName == g.column) c->copyGrants.push_back(g);
                }
            }
        }
        if (lost.empty()) return {};
        return text::grantsLost(lost);
    }

    std::string formats(RepairPlan& plan)
    {
        std::vector<std::string> full;
        for (const std::string& table : plan.tables) {
            const auto cols = plan.of(table);
            if (cols.empty()) continue;
            const int format = tables_[table].format;
            const int needed = formatsNeeded(cols);
            if (format + needed > kLastFormat)
                full.push_back(text::formatsUsed(table, format, kLastFormat, needed));
        }
        if (full.empty()) return {};
        return text::tooManyFormats(full);
    }

    // An old value with 0x98 reads as NUL, one with 0x88 as "€", without an error. A NUL never
    // belongs to a German text: its column needs the repair. A euro sign may be old in a table with
    // old rows: the byte check tells by the rows' ages.
    void oldValuesThatRead(RepairPlan& plan)
    {
        for (const std::string& table : plan.tables) {
            const auto all = plan.of(table, false);
            const bool oldRows =
                std::any_of(all.begin(), all.end(), [](const ColumnPlan* c) { return c->someUnreadable; });
            for (ColumnPlan* c : all)
                if (!c->needsWork && c->hasOriginal && (c->nuls > 0 || (oldRows && c->euros > 0))) c->needsWork = true;
        }
    }

    // Other tables with columns on the same domains: the application still breaks on them.
    void notesOnOtherTables(RepairPlan& plan)
    {
        std::map<std::string, std::vector<std::string>> byTable;
        for (const auto& row : db_.rows(sql::columnsOnDomains(domainNames_, tableNames_)))
            byTable[trimmed(row[0])].push_back(trimmed(row[1]));
        std::vector<std::string> damaged;
        for (const auto& [table, columns] : byTable)
            for (const std::string& column : unreadable(table, columns)) damaged.push_back(table + "." + column);
        if (damaged.empty()) return;
        plan.notes.push_back(text::otherTablesDamaged(damaged));
    }

    // The columns of `table` among `columns` holding a value that does not read.
    std::vector<std::string> unreadable(const std::string& table, const std::vector<std::string>& columns)
    {
        if (columns.empty()) return {};
        try {
            db_.rows(sql::countValues(table, columns));
            return {};
        } catch (const std::exception& e) {
            if (!isUnreadable(e)) throw;
        }
        std::vector<std::string> out;
        for (const std::string& c : columns) {
            try {
                db_.rows(sql::countValues(table, {c}));
            } catch (const std::exception& e) {
                if (!isUnreadable(e)) throw;
                out.push_back(c);
            }
        }
        return out;
    }

    // "check (BETRAG >= 0)" -> "(BETRAG >= 0)"; empty when the text is not of that form.
    static std::string checkCondition(const std::string& source)
    {
        std::string s = source;
        const auto b = s.find_first_not_of(" \t\r\n");
        if (b == std::string::npos || s.size() - b < 5) return {};
        std::string word = s.substr(b, 5);
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (word != "check") return {};
        s = s.substr(b + 5);
        const auto open = s.find_first_not_of(" \t\r\n");
        const auto close = s.find_last_not_of(" \t\r\n");
        if (open == std::string::npos || s[open] != '(' || s[close] != ')') return {};
        return s.substr(open, close - open + 1);
    }

    bool isVarchar(const std::string& name, int length, const char* charset) const
    {
        const auto it = domains_.find(name);
        return it != domains_.end() && it->second.type == kVarchar && it->second.length == length &&
               it->second.charset == charset;
    }

    fbdata::FbSnapshot& db_;
    const std::vector<std::unique_ptr<TToCorrect>>& list_;
    const std::map<std::string, std::string>& remembered_;
    const RepairPlan* before_;
    std::vector<std::string> domainNames_, tableNames_;
    std::map<std::string, Domain> domains_;
    std::map<std::string, Table> tables_;
    std::vector<ColumnPlan*> foreignCopies_;
};

}  // namespace

int formatsNeeded(const std::vector<ColumnPlan*>& cols)
{
    const auto any = [&](auto pred) { return std::any_of(cols.begin(), cols.end(), pred); };
    const auto of = [](Step step) { return stepRecord(step).effects.formats; };
    int needed = 0;
    if (any([](const ColumnPlan* c) { return c->needsCopy() && !c->onTempDomain(); }))
        needed += of(Step::SwitchForByteCheck) + of(Step::RestoreDomains);
    // Temporary columns, and originals back on their own domain.
    if (any([](const ColumnPlan* c) {
            return c->needsCopy() && (!c->hasCopy || c->domain != c->entry->FDomainName);
        }))
        needed += of(Step::PrepareColumns);
    if (any([](const ColumnPlan* c) { return c->needsCopy(); })) needed += of(Step::SwitchToTempDomains);
    if (any([](const ColumnPlan* c) { return c->hasOriginal; })) needed += of(Step::DropOriginals);
    return needed;
}

std::string ColumnPlan::label() const
{
    return entry->FTableName + "/" + entry->FFieldName + "/" + entry->FTempFieldName;
}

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

std::vector<const TempDomain*> missingTempDomains(const RepairPlan& plan, const std::vector<ColumnPlan*>& columns)
{
    std::vector<const TempDomain*> missing;
    for (const TempDomain& d : kTempDomains)
        if (!plan.tempDomains.count(d.name) && std::any_of(columns.begin(), columns.end(), [&](const ColumnPlan* c) {
                return c->entry->FTempDomainName == d.name;
            }))
            missing.push_back(&d);
    return missing;
}

Inspection inspect(fbdata::FbSnapshot& db, const std::vector<std::unique_ptr<TToCorrect>>& list,
                   const std::map<std::string, std::string>& collations, const RepairPlan* before)
{
    return Inspector(db, list, collations, before).run();
}
