#pragma once
// The check for bytes that mean nothing in Windows-1252, before any lasting change.
#include "Executor.h"
#include "Inspection.h"

// Bytes without a meaning in Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) would survive the
// relabelling and cut the value short for every reader that asks for Unicode. Under their own
// domain such values do not read at all, so the bytes show only through the temporary WIN1251
// domain: the columns are switched there for the look and back again on every way out.
// True when no such byte was found; otherwise the box has named the rows and the temporary
// domains made for the look are gone again.
bool checkBytes(Executor& run, RepairPlan& plan);
