#include "TableRepair.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "../DataModule/Cp1252.h"
#include "Catalogue.h"
#include "Protocol.h"
#include "Statements.h"
#include "Strings.h"
#include "Texts.h"

namespace {

long long number(const fbdata::Value& v) { return v ? std::stoll(*v) : 0; }

// The values kept as they read, each for the list of values to look at; the notes count them.
void listKept(Protocol& protocol, fbdata::FbSnapshot& db, const std::string& table,
              const std::vector<ColumnPlan*>& toCopy, const RowAges& ages, const std::vector<std::string>& keyColumns)
{
    for (const auto& row : db.rows(sql::keptRows(table, toCopy, ages, keyColumns))) {
        const std::string key = row[1] ? fbdata::fromCp1252(*row[1]) : text::recordKey(hex(row[0].value_or("")));
        for (std::size_t i = 0; i < toCopy.size(); ++i)
            if (row.at(2 + i))
                protocol.finding(Finding::UnknownAge, table, toCopy[i]->entry->FFieldName, key, *row[2 + i]);
    }
}

// Every column to copy gets its temporary column, with the original's collation, and the original its own
// domain, so that the values have somewhere to go.
bool prepareColumns(StepRunner& run, const std::string& table, const std::vector<ColumnPlan*>& toCopy)
{
    std::vector<std::string> ddl;
    for (const ColumnPlan* c : toCopy) {
        const TToCorrect& e = *c->entry;
        if (c->domain != e.FDomainName) ddl.push_back(sql::changeType(table, e.FFieldName, e.FDomainName));
        if (!c->hasCopy) ddl.push_back(sql::addColumn(table, e.FTempFieldName, e.FDomainName, c->collation));
    }
    if (!run.trySchemaTransaction(Step::PrepareColumns, table, ddl, labels(toCopy))) return false;
    for (ColumnPlan* c : toCopy) {
        c->hasCopy = true;
        c->domain = c->entry->FDomainName;
    }
    return true;
}

// A large table is copied in parts of its key's range, so that the progress can tell how far a copy
// got. One part: the table in one statement.
constexpr long long kRowsAPart = 20000;
constexpr long long kMostParts = 20;

// `since`: only the rows written from that transaction on, whose keys are looked up first.
bool keyRanges(StepRunner& run, const RepairPlan& plan, const std::string& table, const std::string& names,
               std::vector<std::string>& ranges, std::optional<long long> since = {})
{
    ranges = {std::string()};
    const auto key = plan.wholeNumberKeys.find(table);
    if (key == plan.wholeNumberKeys.end()) return true;
    const auto cut = [&](long long first, long long last) {
        const long long parts = std::min(kMostParts, (last - first) / kRowsAPart + 1);
        if (parts < 2 && !since) return;
        ranges.clear();
        const long long width = (last - first) / parts + 1;
        for (long long from = first; from <= last; from += width)
            ranges.push_back(sql::keyRange(key->second, from, std::min(last, from + width - 1)));
    };
    // The byte check saw every key; a table it did not look at is asked.
    const auto& spans = since ? plan.newKeySpans : plan.keySpans;
    if (const auto span = spans.find(table); span != spans.end())
        return cut(span->second.first, span->second.second), true;
    return run.tryReading(Step::CopyNewRows, names, [&](fbdata::FbSnapshot& db) {
        const auto row = db.rows(sql::keySpan(table, key->second, since)).at(0);
        if (row[0] && row[1]) cut(std::stoll(*row[0]), std::stoll(*row[1]));
    });
}

// The values go into the temporary columns: first the rows written since the domains say WIN1252, as they
// read; then the originals switch to their temporary WIN1251 domain and the other rows are copied
// relabelled, after which no value may be left behind.
bool copyValues(StepRunner& run, RepairPlan& plan, const std::string& table, const std::vector<ColumnPlan*>& toCopy)
{
    const RowAges& ages = plan.ages[table];
    const std::string names = labels(toCopy);
    std::vector<std::string> ranges, parts;
    long long copiedRows = 0;
    if (ages.firstNew) {
        // Rows written since the switch usually lie together, at the end: only their keys are walked.
        if (!keyRanges(run, plan, table, names, ranges, ages.firstNew)) return false;
        for (const std::string& r : ranges) parts.push_back(sql::copyNewRows(table, toCopy, *ages.firstNew, r));
        if (!run.tryInParts(Step::CopyNewRows, table, parts, names, Step::CopyNewRows,
                            [&](long long changed) { copiedRows = changed; }))
            return false;
    }

    std::vector<std::string> create, ddl;
    const std::vector<const TempDomain*> missing = missingTempDomains(plan, toCopy);
    for (const TempDomain* d : missing) create.push_back(sql::createDomain(*d));
    for (const ColumnPlan* c : toCopy)
        ddl.push_back(sql::changeType(table, c->entry->FFieldName, c->entry->FTempDomainName));
    if (!run.trySchemaTransaction(Step::AddTempDomains, table, create)) return false;
    for (const TempDomain* d : missing) plan.tempDomains.insert(d->name);
    if (!run.trySchemaTransaction(Step::SwitchToTempDomains, table, ddl, names)) return false;
    for (ColumnPlan* c : toCopy) c->domain = c->entry->FTempDomainName;

    if (!keyRanges(run, plan, table, names, ranges)) return false;
    // Values whose row's age cannot be told are kept as they read, and the user is told how many.
    // Counted before the relabelling, which gives each row it rewrites a new record version.
    std::vector<std::string> kept;
    if (ages.someOfUnknownAge() && !run.tryReading(Step::VerifyCopy, names, [&](fbdata::FbSnapshot& db) {
            const auto row = db.rows(sql::keptValues(table, toCopy, ages)).at(0);
            for (std::size_t i = 0; i < toCopy.size(); ++i)
                if (const long long n = number(row.at(i)); n > 0)
                    kept.push_back(table + "." + toCopy[i]->entry->FFieldName + ": " + std::to_string(n));
            if (Protocol* protocol = currentProtocol(); protocol && !kept.empty())
                listKept(*protocol, db, table, toCopy, ages, plan.primaryKeys[table]);
        }))
        return false;

    // Guards the drop: every row the byte check found with a value to copy must have been copied
    // or relabelled now, each by exactly one statement (their conditions exclude each other).
    // Without that count, the rows still lacking a copy are read.
    parts.clear();
    for (const std::string& r : ranges) parts.push_back(sql::relabelRows(table, toCopy, ages, r));
    const auto pending = plan.pendingRows.find(table);
    const bool copied =
        run.tryInParts(Step::CopyRelabelled, table, parts, names, Step::VerifyCopy, [&](long long changed) {
            long long left = 0;
            if (pending != plan.pendingRows.end()) {
                left = pending->second - copiedRows - changed;
            } else {
                left = number(run.rowsInStep(sql::verifyCopy(table, toCopy)).at(0).at(0));
            }
            if (left > 0)
                throw std::runtime_error(text::rowsStillMissing(left));
            if (left < 0)
                throw std::runtime_error(text::rowsTooMany(-left));
        });
    if (copied) plan.relabelled.insert(table);
    if (copied && !kept.empty())
        plan.notes.push_back(text::keptAsRead(kept));
    return copied;
}

// What an original carries beyond its domain goes to its copy: position, NOT NULL and privileges in one
// transaction; default and comment, made in the server, in another (the server refuses them together).
bool carryAttributes(StepRunner& run, const std::string& table, const std::vector<ColumnPlan*>& cols,
                     const std::string& user)
{
    std::vector<ColumnPlan*> carried;
    for (ColumnPlan* c : cols)
        if (c->hasOriginal && c->hasCopy) carried.push_back(c);
    if (carried.empty()) return true;
    std::vector<std::string> order;
    if (!run.tryReading(Step::CarryAttributes, labels(carried), [&](fbdata::FbSnapshot& db) {
            for (const auto& row : db.rows(sql::columnPositions(table))) order.push_back(catalogue::name(row[0]));
        }))
        return false;
    // Each copy right before its original: once the original is gone, it stands where it stood.
    for (const ColumnPlan* c : carried) {
        order.erase(std::remove(order.begin(), order.end(), c->entry->FTempFieldName), order.end());
        order.insert(std::find(order.begin(), order.end(), c->entry->FFieldName), c->entry->FTempFieldName);
    }
    std::vector<std::pair<int, const ColumnPlan*>> targets;
    for (const ColumnPlan* c : carried)
        targets.emplace_back(
            static_cast<int>(std::find(order.begin(), order.end(), c->entry->FTempFieldName) - order.begin()), c);
    std::sort(targets.begin(), targets.end());
    std::vector<std::string> ddl;
    for (const auto& [at, c] : targets) ddl.push_back(sql::setPosition(table, c->entry->FTempFieldName, at + 1));
    for (const ColumnPlan* c : carried) {
        if (c->notNull) ddl.push_back(sql::setNotNull(table, c->entry->FTempFieldName));
        for (const ColumnGrant& g : c->grants) ddl.push_back(sql::grant(table, g, c->entry->FTempFieldName, user));
    }
    if (!run.trySchemaTransaction(Step::CarryAttributes, table, ddl, labels(carried))) return false;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const ColumnPlan* c : carried) pairs.emplace_back(c->entry->FFieldName, c->entry->FTempFieldName);
    return run.tryDataTransaction(Step::CarryAttributes, table, {sql::copyDefaultsAndComments(table, pairs)},
                                  labels(carried));
}

}  // namespace

bool repairTable(StepRunner& run, RepairPlan& plan, const std::string& table, const std::string& user)
{
    const std::vector<ColumnPlan*> cols = plan.of(table);
    if (cols.empty()) return true;
    std::vector<ColumnPlan*> toCopy;
    for (ColumnPlan* c : cols)
        if (c->needsCopy()) toCopy.push_back(c);

    if (!toCopy.empty() && !prepareColumns(run, table, toCopy)) return false;
    if (!toCopy.empty() && !copyValues(run, plan, table, toCopy)) return false;
    if (!carryAttributes(run, table, cols, user)) return false;

    // The copies take the place of the originals; privileges go by name and are given anew.
    std::vector<std::string> drop, revoke, rename, grant;
    for (ColumnPlan* c : cols) {
        const TToCorrect& e = *c->entry;
        if (c->hasOriginal) drop.push_back(sql::dropColumn(table, e.FFieldName));
        std::vector<ColumnGrant> onCopy = c->copyGrants;
        if (c->hasOriginal)
            for (ColumnGrant g : c->grants) {
                g.column = e.FTempFieldName;
                onCopy.push_back(g);
            }
        for (const ColumnGrant& g : onCopy) {
            revoke.push_back(sql::revoke(table, g, user));
            grant.push_back(sql::grant(table, g, e.FFieldName, user));
        }
        rename.push_back(sql::renameColumn(table, e.FTempFieldName, e.FFieldName));
    }
    if (!run.trySchemaTransaction(Step::DropOriginals, table, drop, labels(cols))) return false;
    std::vector<std::string> renameAll = revoke;
    renameAll.insert(renameAll.end(), rename.begin(), rename.end());
    renameAll.insert(renameAll.end(), grant.begin(), grant.end());
    if (!run.trySchemaTransaction(Step::RenameCopies, table, renameAll, labels(cols))) return false;
    for (ColumnPlan* c : cols) {
        c->hasOriginal = true;
        c->hasCopy = false;
        c->domain = c->entry->FDomainName;
        c->needsWork = false;
    }
    return true;
}

bool dropTempDomains(StepRunner& run, const RepairPlan& plan)
{
    std::vector<std::string> drop;
    const bool looked = run.tryReading(Step::DropTempDomains, {}, [&](fbdata::FbSnapshot& db) {
        for (const TempDomain& d : kTempDomains) {
            if (!plan.tempDomains.count(d.name)) continue;
            // A domain some other column still uses stays.
            const auto used = db.rows(sql::domainUses(d.name));
            if (used.at(0).at(0) == std::string("0")) drop.push_back(sql::dropDomain(d.name));
        }
    });
    return looked && run.trySchemaTransaction(Step::DropTempDomains, {}, drop);
}
