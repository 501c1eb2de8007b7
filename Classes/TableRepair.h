#pragma once
// The repair of one table, once the checks have passed.
#include <string>

#include "Executor.h"
#include "Inspection.h"

// For the columns of `table` that need work:
//  1. temporary columns in place, originals on their own domain, finished copies kept;
//  2. every value that reads as it is copied, row by row;
//  3. only for what did not read: the column switched to its temporary WIN1251 domain and the
//     rest copied relabelled through character set NONE;
//  4. the originals dropped, the copies given their names.
// Every schema step is one transaction and every copy one statement, so a run that stops
// anywhere leaves a state the next run recognises and finishes.
bool repairTable(Executor& run, RepairPlan& plan, const std::string& table);

// Drops the temporary domains of `plan` that no column uses any more.
bool dropTempDomains(Executor& run, const RepairPlan& plan);
