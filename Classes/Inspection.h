#pragma once
// The read-only look at the database before any change, and the plan it leads to: column by
// column what exists, what an earlier run has left, and how many values are still to copy.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ToCorrect.h"

namespace fbdata { class FbSnapshot; }

// A column privilege as the catalogue holds it.
struct ColumnGrant {
    std::string privilege;  // "U" (update) or "R" (references)
    std::string column;
    std::string user;
    int userType = 8;
    bool grantOption = false;
    std::string grantor;
};

struct ColumnPlan {
    const TToCorrect* entry = nullptr;
    bool hasOriginal = false;       // the original column exists
    bool hasCopy = false;           // the temporary column exists, left by an earlier run
    std::string domain;             // current domain of the original column
    long long rowsToCopy = 0;       // non-null originals without a value in the temporary column yet
    bool someUnreadable = false;    // some of those do not read through the column's current domain
    long long nuls = 0, euros = 0;  // values holding a NUL, a euro sign; known where all read
    bool needsWork = false;
    std::string collation;          // the original's own collation; empty: the domain's
    bool notNull = false;           // the original is NOT NULL by a constraint of its own
    std::vector<ColumnGrant> grants;      // privileges on the original
    std::vector<ColumnGrant> copyGrants;  // privileges an earlier run gave the temporary column

    // An earlier run copied every value: only the drop and the rename are left.
    bool copyComplete() const { return hasOriginal && hasCopy && rowsToCopy == 0; }
    bool needsCopy() const { return hasOriginal && !copyComplete(); }
    bool onTempDomain() const { return domain == entry->FTempDomainName; }
    // "TABLE/COLUMN/TEMPORARY COLUMN", as the boxes name a column.
    std::string label() const;
};

// What the byte check learnt of a table's rows from their creating transaction
// (RDB$RECORD_VERSION): rows up to `lastOld` were written before the domains said WIN1252,
// rows from `firstNew` on after it; in between the age of a row cannot be told.
struct RowAges {
    std::optional<long long> lastOld, firstNew;
    // The first and the last row whose values showed the byte 0x88, which old and new rows mean differently.
    std::optional<long long> first88, last88;
    // Some value with 0x88 may lie in a row whose age cannot be told.
    bool someOfUnknownAge() const
    {
        return first88 && (!firstNew || *first88 < *firstNew) && (!lastOld || *last88 > *lastOld);
    }
};

struct RepairPlan {
    std::vector<ColumnPlan> columns;
    std::vector<std::string> tables;                              // in list order, each once
    std::set<std::string> tempDomains;                            // temporary domains that exist
    std::map<std::string, std::vector<std::string>> primaryKeys;  // table -> key columns, in order
    std::map<std::string, std::string> wholeNumberKeys;           // table -> its key, when one whole-number column
    std::map<std::string, RowAges> ages;                          // table -> from the byte check
    // table -> lowest, highest whole-number key of the rows to relabel
    std::map<std::string, std::pair<long long, long long>> keySpans;
    std::map<std::string, long long> pendingRows;  // table -> rows with a value to copy, from the byte check
    std::map<std::string, std::pair<long long, long long>> newKeySpans;  // table -> the same, of rows written since
    // table -> its rows and the youngest record version among them, where the inspection counted
    // values that read and no older transaction could still commit what it did not see.
    std::map<std::string, std::pair<long long, long long>> countedRows;
    // Tables whose old rows the relabelling rewrote: their record versions no longer tell old from
    // new, so the change can only be finished, not taken back.
    std::set<std::string> relabelled;
    std::vector<std::string> triggers;  // active triggers of the tables, kept from firing on the copies
    std::vector<std::string> notes;     // what the user is to know after the run, in German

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

// Looks at everything in one snapshot. `collations` ("TABLE.COLUMN" -> collation) are what a
// stopped run noted of columns it may have switched since. `before`: an earlier inspection of the
// same run, whose counts of values that read stand for a table with the same rows and no younger
// one. Throws when the database refuses a read.
Inspection inspect(fbdata::FbSnapshot& db, const std::vector<std::unique_ptr<TToCorrect>>& list,
                   const std::map<std::string, std::string>& collations = {}, const RepairPlan* before = nullptr);


// The record formats the run spends on a table to repair `cols` of it.
int formatsNeeded(const std::vector<ColumnPlan*>& cols);

// The temporary domains `columns` need that do not exist yet, in the order they are created.
std::vector<const TempDomain*> missingTempDomains(const RepairPlan& plan, const std::vector<ColumnPlan*>& columns);

