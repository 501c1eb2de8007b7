#pragma once
// The read-only look at the database before any change, and the plan it leads to: column by
// column what exists, what an earlier run has left, and how many values are still to copy.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ToCorrect.h"

namespace fbdata { class TFbSnapshot; }

struct ColumnPlan {
    const TToCorrect* entry = nullptr;
    bool hasOriginal = false;       // the original column exists
    bool hasCopy = false;           // the temporary column exists
    std::string domain;             // current domain of the original column
    long long rowsToCopy = 0;       // non-null originals without a value in the temporary column yet
    bool someUnreadable = false;    // some of those do not read through the column's current domain
    bool needsWork = false;

    // An earlier run copied every value: only the drop and the rename are left.
    bool copyComplete() const { return hasOriginal && hasCopy && rowsToCopy == 0; }
    bool needsCopy() const { return hasOriginal && !copyComplete(); }
    bool onTempDomain() const { return domain == entry->FTempDomainName; }
    // "TABLE/COLUMN/TEMPORARY COLUMN", as the boxes name a column.
    std::string label() const;
};

struct RepairPlan {
    std::vector<ColumnPlan> columns;
    std::vector<std::string> tables;                              // in list order, each once
    std::set<std::string> tempDomains;                            // temporary domains that exist
    std::map<std::string, std::vector<std::string>> primaryKeys;  // table -> key columns, in order
    int totalSteps = 0;                                           // changing statements, as far as known

    std::vector<ColumnPlan*> of(const std::string& table, bool workOnly = true);
    bool anything() const;
};

// The columns' labels joined for a box: "A/B/B_TMP, C/D/D_TMP".
std::string labels(const std::vector<ColumnPlan*>& columns);

// What the inspection found: a plan, or the German text that refuses the run.
struct Inspection {
    RepairPlan plan;
    std::string refusal;
};

// Looks at everything in one snapshot. Throws when the database refuses a read.
Inspection inspect(fbdata::TFbSnapshot& db, const std::vector<std::unique_ptr<TToCorrect>>& list);

// Counts, for `columns` of `table`, the values still to copy and whether some do not read.
void countRowsToCopy(fbdata::TFbSnapshot& db, const std::string& table, const std::vector<ColumnPlan*>& columns);

// The temporary domains `columns` need that do not exist yet, in the order they are created.
std::vector<const TempDomain*> missingTempDomains(const RepairPlan& plan, const std::vector<ColumnPlan*>& columns);

// The number of changing statements the run will execute for `plan`, for the progress display;
// exact once the copy of readable values has shown what is left.
int countSteps(RepairPlan& plan);

// The German line that ends every refusal.
inline constexpr char kUnchanged[] = "Die Datenbank wurde nicht verändert.";
