#pragma once
// The one look at every row under the temporary WIN1251 domains, before any lasting change: bytes
// that mean nothing in Windows-1252, and which rows were written before and after the switch.
#include "../DataModule/FbConnection.h"
#include "Inspection.h"
#include "StepRunner.h"

// Bytes without a meaning in Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) would survive the
// relabelling and cut the value short for every reader that asks for Unicode. Under their own
// domain such values do not read at all, so the bytes show only through the temporary WIN1251
// domain: the columns are switched there for the look and back again on every way out.
// The same look tells the rows' ages (RowAges): a value that does not read under WIN1251 was
// written since the domains say WIN1252, one with a byte only the old form shows was written before.
// True when no such byte was found and the ages are consistent; otherwise the box has said why and
// the temporary domains made for the look are gone again; the backups `kept` stay after a refusal.
bool checkBytes(StepRunner& run, RepairPlan& plan, const std::vector<std::string>& kept);

// A refusal of the look stands for as long as the tables it looked at hold the same rows and none
// younger (it was made alone in the database: no transaction could still commit what it did not
// see): Start pressed again on the same database costs no record formats and no backup. Its text,
// where one stands for `database` (the connection's "Database") that `db` reads; empty otherwise.
// Throws when a read fails.
std::string standingRefusal(const std::string& database, fbdata::FbSnapshot& db);
