#pragma once
// The run's steps as one list, built from the plan before the first of them: the step runner walks
// it, and its length is the progress total. A step of the list that finds nothing to do when it
// comes (no rows written since the switch, a domain still in use) is passed and counts as done.
#include <string>
#include <vector>

#include "Inspection.h"
#include "StepRunner.h"

// A stopped run's leftovers: its backup lock lifted and its note rewritten, its triggers on again.
// Built before the plan, which the look after them makes.
std::vector<PlannedStep> recoverySteps();

// The run that changes the database: the note, keeping the others out, the backup and the note
// of it; the look at the bytes; the triggers off; each table's repair; the temporary domains
// dropped; the release.
std::vector<PlannedStep> runSteps(const RepairPlan& plan);

// The release alone, where the database needs no repair: what a stopped run left is let go.
std::vector<PlannedStep> releaseSteps();

// After a failure: `tables` taken back, the temporary domains dropped, then the release.
std::vector<PlannedStep> wayBackSteps(const std::vector<std::string>& tables);
