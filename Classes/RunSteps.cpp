/*
 * Turns a repair plan, or the tables to take back, into an ordered list of steps, without running
 * any of them. Each function builds a fresh vector from its arguments and keeps no state, so the
 * order of the entries is the only thing a caller depends on. The full run and the way back both
 * end in the same release, so that a repaired and an undone database are let go by the same three
 * steps.
 */
#include "RunSteps.h"

#include <algorithm>

namespace {

void add(std::vector<PlannedStep>& steps, std::initializer_list<Step> kinds, const std::string& table = {})
{
    for (const Step s : kinds) steps.push_back({s, table});
}

// The same columns as the look at the bytes and the repair of a table take.
bool toCopy(const ColumnPlan& c) { return c.needsWork && c.needsCopy(); }

}  // namespace

std::vector<PlannedStep> recoverySteps()
{
    return {{Step::RecoverStoppedRun, {}}, {Step::SetNote, {}}, {Step::TriggersOn, {}}};
}

std::vector<PlannedStep> releaseSteps()
{
    return {{Step::TriggersOn, {}}, {Step::BringOnline, {}}, {Step::DropNote, {}}};
}

std::vector<PlannedStep> runSteps(const RepairPlan& plan)
{
    std::vector<PlannedStep> steps;
    add(steps, {Step::SetNote, Step::ShutDown, Step::Backup, Step::SetNote});
    if (std::any_of(plan.columns.begin(), plan.columns.end(), toCopy))
        add(steps, {Step::AddTempDomains, Step::SwitchForByteCheck, Step::CheckBytes, Step::RestoreDomains,
                    Step::DropByteCheckDomains});
    add(steps, {Step::TriggersOff});
    for (const std::string& table : plan.tables) {
        // Gathered over the table's columns: one column to copy brings in the whole copying group,
        // one with an original both attribute steps. A table with both adds 5 + 2 + 2 = 9 steps.
        bool work = false, copy = false, original = false;
        for (const ColumnPlan& c : plan.columns) {
            if (c.entry->FTableName != table || !c.needsWork) continue;
            work = true;
            copy = copy || c.needsCopy();
            original = original || c.hasOriginal;
        }
        // A table whose columns need no work adds nothing, so the total is not padded with empty
        // steps.
        if (!work) continue;
        // Whether rows were written since the switch, the look at the bytes tells later.
        if (copy)
            add(steps, {Step::PrepareColumns, Step::CopyNewRows, Step::AddTempDomains, Step::SwitchToTempDomains,
                        Step::CopyRelabelled}, table);
        // Positions, NOT NULL and privileges; default and comment.
        if (original) add(steps, {Step::CarryAttributes, Step::CarryAttributes}, table);
        add(steps, {Step::DropOriginals, Step::RenameCopies}, table);
    }
    add(steps, {Step::DropTempDomains});
    const auto release = releaseSteps();
    steps.insert(steps.end(), release.begin(), release.end());
    return steps;
}

std::vector<PlannedStep> wayBackSteps(const std::vector<std::string>& tables)
{
    std::vector<PlannedStep> steps;
    for (const std::string& table : tables) add(steps, {Step::Undo}, table);
    add(steps, {Step::DropTempDomains});
    const auto release = releaseSteps();
    steps.insert(steps.end(), release.begin(), release.end());
    return steps;
}
