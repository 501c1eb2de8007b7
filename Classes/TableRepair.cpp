#include "TableRepair.h"

#include <stdexcept>

#include "../DataModule/Belegando.h"
#include "Statements.h"

namespace {

long long number(const fbdata::Value& v) { return v ? std::stoll(*v) : 0; }

// 1. Returns the columns that still need their values copied.
bool prepareColumns(Executor& run, const std::string& table, const std::vector<ColumnPlan*>& cols,
                    std::vector<ColumnPlan*>& toCopy)
{
    std::vector<std::string> ddl;
    for (ColumnPlan* c : cols) {
        const TToCorrect& e = *c->entry;
        if (c->copyComplete()) {
            ddl.push_back(sql::dropColumn(table, e.FFieldName));
            c->hasOriginal = false;
            continue;
        }
        if (!c->hasOriginal) continue;
        if (c->domain != e.FDomainName) ddl.push_back(sql::changeType(table, e.FFieldName, e.FDomainName));
        if (!c->hasCopy) ddl.push_back(sql::addColumn(table, e.FTempFieldName, e.FDomainName));
        toCopy.push_back(c);
    }
    if (!run.together(Step::PrepareColumns, table, ddl, labels(cols))) return false;
    for (ColumnPlan* c : toCopy) {
        c->hasCopy = true;
        c->domain = c->entry->FDomainName;
    }
    return true;
}

// 2. Returns the number of rows left for the relabelling, and counts again what each column still lacks.
bool copyReadable(Executor& run, const std::string& table, const std::vector<ColumnPlan*>& toCopy, long long& left)
{
    const std::string names = labels(toCopy);
    return run.query(Step::CopyReadable, table, sql::copyReadable(table, toCopy), names,
                     [&](const std::vector<fbdata::Row>& rows) {
                         left = number(rows.at(0).at(0));
                         fbdata::TFbSnapshot db(dmBG->fdConBG);
                         countRowsToCopy(db, table, toCopy);
                     });
}

// 3.
bool copyRelabelled(Executor& run, RepairPlan& plan, const std::string& table, const std::vector<ColumnPlan*>& toCopy,
                    long long left)
{
    std::vector<ColumnPlan*> toSwitch;
    for (ColumnPlan* c : toCopy)
        if (c->someUnreadable) toSwitch.push_back(c);
    std::vector<std::string> create, ddl;
    const std::vector<const TempDomain*> missing = missingTempDomains(plan, toSwitch);
    for (const TempDomain* d : missing) create.push_back(sql::createDomain(*d));
    for (const ColumnPlan* c : toSwitch)
        ddl.push_back(sql::changeType(table, c->entry->FFieldName, c->entry->FTempDomainName));
    if (!run.together(Step::AddTempDomains, table, create)) return false;
    for (const TempDomain* d : missing) plan.tempDomains.insert(d->name);
    if (!run.together(Step::SwitchToTempDomains, table, ddl, labels(toSwitch))) return false;
    for (ColumnPlan* c : toSwitch) c->domain = c->entry->FTempDomainName;

    return run.update(Step::CopyRelabelled, table, sql::relabelCopy(table, toCopy), labels(toCopy), [&](long long changed) {
        // Guards the drop: every row the copy left must have been taken now.
        if (changed != left)
            throw std::runtime_error("Es wurden " + std::to_string(changed) + " statt " + std::to_string(left) +
                                     " Datensätze übernommen; die alten Spalten bleiben erhalten.");
    });
}

}  // namespace

bool repairTable(Executor& run, RepairPlan& plan, const std::string& table)
{
    const std::vector<ColumnPlan*> cols = plan.of(table);
    if (cols.empty()) return true;

    std::vector<ColumnPlan*> toCopy;
    if (!prepareColumns(run, table, cols, toCopy)) return false;
    long long left = 0;
    if (!toCopy.empty() && !copyReadable(run, table, toCopy, left)) return false;
    if (left > 0 && !copyRelabelled(run, plan, table, toCopy, left)) return false;

    // 4. The copies take the place of the originals.
    std::vector<std::string> drop, rename;
    for (const ColumnPlan* c : cols) {
        if (c->hasOriginal) drop.push_back(sql::dropColumn(table, c->entry->FFieldName));
        rename.push_back(sql::renameColumn(table, c->entry->FTempFieldName, c->entry->FFieldName));
    }
    if (!run.together(Step::DropOriginals, table, drop, labels(cols))) return false;
    if (!run.together(Step::RenameCopies, table, rename, labels(cols))) return false;
    for (ColumnPlan* c : cols) {
        c->hasOriginal = true;
        c->hasCopy = false;
        c->domain = c->entry->FDomainName;
        c->needsWork = false;
    }
    return true;
}

bool dropTempDomains(Executor& run, const RepairPlan& plan)
{
    std::vector<std::string> drop;
    const bool looked = run.guarded(Step::DropTempDomains, {}, [&] {
        fbdata::TFbSnapshot db(dmBG->fdConBG);
        for (const TempDomain& d : kTempDomains) {
            if (!plan.tempDomains.count(d.name)) continue;
            // A domain some other column still uses stays.
            const auto used = db.Rows(sql::domainUses(d.name));
            if (used.at(0).at(0) == std::string("0")) drop.push_back(sql::dropDomain(d.name));
        }
    });
    return looked && run.together(Step::DropTempDomains, {}, drop);
}
