#pragma once
// Every SQL and PSQL text the run sends, built from the plan in this one place. Names taken from
// the database or the correction list are always quoted identifiers, texts always escaped literals.
#include <memory>
#include <optional>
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

// Bytes without a meaning in Windows-1252: they would survive the relabelling and cut the value
// short for every reader that asks for Unicode.
inline constexpr std::string_view kBytesWithoutMeaning = "\x81\x8D\x8F\x90\x9D";
// Bytes that only a row written before the switch shows under WIN1251: the German letters and the
// euro sign of Windows-1252, and 0x98; a row written since has them converted or fails.
inline constexpr std::string_view kBytesOfOldRows = "\xC4\xD6\xDC\xDF\xE4\xF6\xFC\xE9\x80\x98";

// --- Schema changes, one statement each -------------------------------------------------------
std::string createDomain(const TempDomain& domain);
std::string dropDomain(std::string_view domain);
std::string changeType(std::string_view table, std::string_view column, std::string_view domain);
// `collation` empty: the domain's.
std::string addColumn(std::string_view table, std::string_view column, std::string_view domain,
                      std::string_view collation = {});
std::string dropColumn(std::string_view table, std::string_view column);
std::string renameColumn(std::string_view table, std::string_view from, std::string_view to);

// --- Copies -----------------------------------------------------------------------------------
// Rows written since the domains say WIN1252 (from `ages.firstNew` on): every value copied as it
// reads through the columns' own domains.
// `within` narrows the rows to a part of the table, e.g. a range of its key.
std::string copyNewRows(std::string_view table, const std::vector<ColumnPlan*>& columns, long long firstNew,
                        std::string_view within = {});
// The other rows, read through the temporary WIN1251 domains: every value relabelled through
// character set NONE, except a byte 0x88 in a row whose age cannot be told (where the byte check
// saw one there): such a value is kept as it reads (a euro sign), since a row written later means one.
std::string relabelRows(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages,
                        std::string_view within = {});
// "KEY between FIRST and LAST"
std::string keyRange(std::string_view key, long long first, long long last);
// One row: the lowest and the highest value of `key` in `table`, of the rows written from
// transaction `since` on where given.
std::string keySpan(std::string_view table, std::string_view key, std::optional<long long> since = {});
// One row, read after relabelRows: the rows still lacking a copy (must be none).
std::string verifyCopy(std::string_view table, const std::vector<ColumnPlan*>& columns);
// One row, read before relabelRows: per column the values it will keep as they read.
std::string keptValues(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages);

// --- What the copy takes over from the original column ----------------------------------------
std::string setPosition(std::string_view table, std::string_view column, int position);  // 1-based
std::string setNotNull(std::string_view table, std::string_view column);
// The keyword GRANT and REVOKE take before a grantee of `userType`; empty when they know none.
std::string granteeKind(int userType);
// `asUser`: the user the run is connected as; a grant of another grantor keeps its grantor.
std::string grant(std::string_view table, const ColumnGrant& g, std::string_view column, std::string_view asUser);
std::string revoke(std::string_view table, const ColumnGrant& g, std::string_view asUser);
// Takes the default and the comment of each (original, copy) pair over to the copy, in the server,
// so that their text never passes through the connection's character set.
std::string copyDefaultsAndComments(std::string_view table,
                                    const std::vector<std::pair<std::string, std::string>>& columns);

// --- The run's note in the database -------------------------------------------------------------
std::string createNote(std::string_view name);
std::string writeNote(std::string_view name, std::string_view text);  // as the comment of the sequence
std::string dropNote(std::string_view name);
std::string readNote(std::string_view name);  // one row with its comment, or none
std::string triggerActive(std::string_view trigger, bool active);
// Lifts the lock of a physical backup that never ended.
std::string endBackup();

// --- Reads ------------------------------------------------------------------------------------
// One row: per column, the non-null values without a copy yet (a value with a copy is not
// looked at: the original may no longer read), the values holding a NUL, those holding a euro sign;
// then the table's rows and the youngest record version among them.
std::string countToCopy(std::string_view table, const std::vector<ColumnPlan*>& columns);
// The rows of `table` and the youngest record version among them.
std::string rowsAndYoungest(std::string_view table);
// 1 where no transaction older than the reader's is still active: nothing it did not see can
// still be committed.
std::string settled();
// Rows (column name, db_key, key text) of `table` holding a byte without a meaning in
// Windows-1252 under the columns' current WIN1251 label, at most ten; then, unless ten were
// found, one row (null, null, null, last old, first new, first and last row with 0x88, lowest and
// highest value of `wholeKey` of the rows with a value still to copy, those rows) with what the
// rows showed.
// `later`: rows from the first new row's transaction on are left to laterRows, and the rows with
// a value still to copy are those before it. `seen`: what firstLook showed of the rows up to the
// one that ended it; those rows are not looked at again where they are exactly the rows up to
// the highest db_key it saw.
struct FirstLook {
    long long rows = 0;
    std::string highestKey;  // db_key with its bytes reversed: the record number comes first
    std::optional<long long> lastOld, first88, last88;
    long long pending = 0;                         // rows with a value still to copy
    std::optional<long long> lastPending;           // the youngest of them
    std::optional<long long> keyFirst, keyLast;     // the span of their whole-number key
    bool badByte = false;                 // then every row is looked at again, to be named
};
std::string byteCheck(std::string_view table, const std::vector<ColumnPlan*>& columns,
                      const std::vector<std::string>& keyColumns, std::string_view wholeKey = {}, bool later = false,
                      const FirstLook& seen = {});
// Every row's db_key, record version, value of `wholeKey` (or null) and the values still to copy
// as octets: the first look at all values under the columns' WIN1251 label, taken by the client,
// which searches bytes far faster than PSQL. A value that does not read ends it.
// Taken up again after a row that does not read: `after`, the db_key of the last row it saw, as
// the server gives it; `firstNew`, rows from that transaction on are left out.
std::string firstLook(std::string_view table, const std::vector<ColumnPlan*>& columns, std::string_view wholeKey,
                      std::optional<long long> firstNew = {}, std::string_view after = {});
// Rows (db_key, record version) of the first row after db_key `after` whose values do not read under
// the columns' current label, at most one; a row that does read on the way is not looked at here.
std::string rowThatDoesNotRead(std::string_view table, const std::vector<ColumnPlan*>& columns,
                               std::string_view after);
// One row: the rows before transaction `firstNew` with a value still to copy, and the lowest and
// highest value of `wholeKey` (or nulls) among them.
std::string pendingBefore(std::string_view table, const std::vector<ColumnPlan*>& columns,
                          std::string_view wholeKey, long long firstNew);
// One row, read through the columns' own domains after byteCheck(later): of the rows from
// transaction `firstNew` on, those with a value still to copy, the lowest and highest value of
// `wholeKey`, those with a NUL. It fails where such a row was written before the switch and
// does not read; one with a NUL may be such a row with 0x98.
std::string laterRows(std::string_view table, const std::vector<ColumnPlan*>& columns, std::string_view wholeKey,
                      long long firstNew);

// --- The catalogue ----------------------------------------------------------------------------
// The other attachments (the server's own left out), oldest first: program, host, address, user,
// since when, and this run's own address beside each.
std::string otherAttachments();
// One row: the database's shutdown mode, 0 when it is online.
std::string shutdownMode();
// One row: the database's physical backup state, 0 when none is under way.
std::string backupState();
// One row where the server's history of physical backups names `file`, none otherwise.
std::string backupRecorded(std::string_view file);
// One row with the number of incremental (level 1 and above) physical backups the history holds.
std::string incrementalBackups();
// One row: the database's page size and pages, whether it is read-only (1), its SQL dialect, and
// the process of the server serving this connection.
std::string databaseFacts();
// One row for the protocol: ODS major and minor version, page size, pages, the file as the server names it.
std::string protocolFacts();
// One row: the run's user and the database's owner, and with `systemPrivileges` (Firebird 4.0
// on) 1 where the user holds each of `systemPrivileges`, else 0.
std::string standing(const std::vector<std::string>& systemPrivileges);
// (name, field type, character length, character set) of `domains`.
std::string domains(const std::vector<std::string>& domains);
// (table, record format, column, domain) of `tables`, one row per column.
std::string tableColumns(const std::vector<std::string>& tables);
// (dependent name, dependent type, and as a user knows it: for a computed column its table and
// column; for a CHECK rule's trigger the rule's table, name and text) of what depends on
// `columns` of `table`.
std::string dependentsOf(std::string_view table, const std::vector<std::string>& columns);
// Index names on `columns` of `table`.
std::string indicesOn(std::string_view table, const std::vector<std::string>& columns);
// (table, column, field type) of the primary keys of `tables`, in key order.
std::string primaryKeyColumns(const std::vector<std::string>& tables);
// The number of columns whose domain is `domain`.
std::string domainUses(std::string_view domain);
// (table, column) of the text columns of `tables` with a character set of their own.
std::string textColumns(const std::vector<std::string>& tables);
// (table, column) of columns of other tables than `exceptTables` on `domains`.
std::string columnsOnDomains(const std::vector<std::string>& domains, const std::vector<std::string>& exceptTables);
// One row: per column the values that are not NULL; fails when one does not read.
std::string countValues(std::string_view table, const std::vector<std::string>& columns);
// (table, constraint, source) of the CHECK constraints of `tables`.
std::string checkConstraints(const std::vector<std::string>& tables);
// The number of rows of `table` for which `condition` (in parentheses) is false.
std::string violations(std::string_view table, std::string_view condition);
// Names of the inactive triggers.
std::string inactiveTriggers();
// Names of the active triggers of `tables` that the application made.
std::string activeTriggers(const std::vector<std::string>& tables);
// (table, column, collation) of the columns of `tables` with a collation of their own.
std::string columnCollations(const std::vector<std::string>& tables);
// (column, position) of `table`, in order.
std::string columnPositions(std::string_view table);
// (column, null flag) of `columns` of `table`.
std::string nullFlags(std::string_view table, const std::vector<std::string>& columns);
// (privilege, column, user, user type, grant option, grantor) on `columns` of `table`.
std::string columnGrants(std::string_view table, const std::vector<std::string>& columns);

// For the list of values to look at, under the columns' WIN1251 label. Every value of `table` holding
// a byte without a meaning in Windows-1252: rows (column name, db_key, key text, value as octets); a
// row that does not read is passed over.
std::string rowsWithBadBytes(std::string_view table, const std::vector<ColumnPlan*>& columns,
                             const std::vector<std::string>& keyColumns);
// The rows keptValues counts: (db_key, key text, then per column its value as octets where it is kept).
std::string keptRows(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages,
                     const std::vector<std::string>& keyColumns);
// --- The check that changes nothing ------------------------------------------------------------
// One row, read row by row: per column of `columns` (originals that exist) the values that read
// through the column's own domain and those that do not; then the table's rows, those with a value
// that does not read, the youngest record version among them, and the rows written after it.
std::string readsToday(std::string_view table, const std::vector<ColumnPlan*>& columns);
// (name, type, inactive) of the database's own triggers: on connect, disconnect, transactions and DDL.
std::string databaseTriggers();
// (level, time, file as octets) of the backups the server recorded with nbackup, the oldest first.
std::string backupHistory();

}  // namespace sql
