#pragma once
// Every SQL and PSQL text the run sends, built from the plan in this one place. Names taken from
// the database or the correction list are always quoted identifiers, texts always escaped literals.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Inspection.h"
#include "ToCorrect.h"

namespace sql {

// "NAME" with every " doubled.
std::string ident(std::string_view name);
// 'text' with every ' doubled.
std::string literal(std::string_view text);

// The plain five-pass repair, word for word: create the four temporary domains, then per pass one
// statement per entry, then drop the domains. It converts values that already read correctly a
// second time; kept for comparison and to recognise its leftovers.
std::vector<std::string> plainSequence(const std::vector<std::unique_ptr<TToCorrect>>& list);

// --- Schema changes, one statement each -------------------------------------------------------
std::string createDomain(const TempDomain& domain);
std::string dropDomain(std::string_view domain);
std::string changeType(std::string_view table, std::string_view column, std::string_view domain);
std::string addColumn(std::string_view table, std::string_view column, std::string_view domain);
std::string dropColumn(std::string_view table, std::string_view column);
std::string renameColumn(std::string_view table, std::string_view from, std::string_view to);

// --- Copies -----------------------------------------------------------------------------------
// One PSQL pass over the rows of `table`: every row whose values all read gets them copied into
// the temporary columns. Returns, as its one value, the number of rows that did not read or could
// not be rewritten; they are left for the relabelling. Only transliteration errors are caught: a
// lock conflict or anything else ends the statement and undoes it.
std::string copyReadable(std::string_view table, const std::vector<ColumnPlan*>& columns);
// Copies what is still missing in one UPDATE: relabelled through character set NONE for columns
// on their temporary WIN1251 domain, as it reads for the others.
std::string relabelCopy(std::string_view table, const std::vector<ColumnPlan*>& columns);

// --- Reads ------------------------------------------------------------------------------------
// One row: per column, the non-null values without a copy yet. A value with a copy is not
// looked at: the original may no longer read.
std::string countToCopy(std::string_view table, const std::vector<ColumnPlan*>& columns);
// Rows (column name, db_key, key text) of `table` holding a byte without a meaning in
// Windows-1252 under the columns' current WIN1251 label; at most ten.
std::string byteCheck(std::string_view table, const std::vector<ColumnPlan*>& columns,
                      const std::vector<std::string>& keyColumns);

// --- The catalogue ----------------------------------------------------------------------------
std::string otherAttachments();
// (name, field type, character length, character set) of `domains`.
std::string domains(const std::vector<std::string>& domains);
// (table, record format, column, domain) of `tables`, one row per column.
std::string tableColumns(const std::vector<std::string>& tables);
// (dependent name, dependent type) of what depends on `columns` of `table`.
std::string dependentsOf(std::string_view table, const std::vector<std::string>& columns);
// Index names on `columns` of `table`.
std::string indicesOn(std::string_view table, const std::vector<std::string>& columns);
// (table, column) of the primary keys of `tables`, in key order.
std::string primaryKeyColumns(const std::vector<std::string>& tables);
// The number of columns whose domain is `domain`.
std::string domainUses(std::string_view domain);

}  // namespace sql
