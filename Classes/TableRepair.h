#pragma once
// The repair of one table, once the checks have passed and the other workstations are out.
#include <string>

#include "Inspection.h"
#include "StepRunner.h"

// For the columns of `table` that need work:
//  1. temporary columns in place (with the original's collation), originals on their own domain;
//  2. the values of rows written since the domains say WIN1252 copied as they read;
//  3. the originals switched to their temporary WIN1251 domain and the other rows' values copied
//     relabelled through character set NONE, then checked that no value is left behind;
//  4. what the original carries beyond its domain taken over by its copy: position, NOT NULL,
//     column privileges, default, comment;
//  5. the originals dropped, the copies given their names and their privileges.
// Every schema step is one transaction and so is every copy, so a run that stops
// anywhere leaves a state the next run recognises and finishes.
bool repairTable(StepRunner& run, RepairPlan& plan, const std::string& table, const std::string& user);

// Drops the temporary domains of `plan` that no column uses any more.
bool dropTempDomains(StepRunner& run, const RepairPlan& plan);
