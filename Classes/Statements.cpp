/*
 * Builds the text of the Firebird statements the repair sends; nothing here talks to a server or
 * keeps state between calls. Small fragments (quoting, relabelling, byte searches, "still to
 * copy") are put together into larger statements, so that an update, the count that checks it and
 * the list that reports it choose their rows by the same conditions. The statements that change a
 * column follow one path: switch it to a temporary domain, fill a second column, check the copy,
 * drop the original, rename the copy. Before that, firstLook reads a table with a plain select,
 * and byteCheck continues from what it saw in a block that survives values which do not read.
 */
#include "Statements.h"

#include "Strings.h"

#include <cctype>

namespace sql {
namespace {

// Puts `s` between two `quote` characters and doubles each one inside, the SQL way to escape it:
// with a single quote, it's becomes 'it''s'. Names and texts from the database pass through here
// before they stand in a statement.
std::string doubled(std::string_view s, char quote)
{
    std::string out(1, quote);
    for (const char c : s) {
        out += c;
        if (c == quote) out += quote;
    }
    return out + quote;
}

// The names as a list for `in (...)`: A and B give 'A','B'. The list must hold at least one name,
// since SQL knows no empty in-list.
std::string literals(const std::vector<std::string>& names)
{
    std::vector<std::string> quoted;
    for (const std::string& n : names) quoted.push_back(literal(n));
    return join(quoted, ",");
}

// Both arguments go into the text unquoted, so they must be a plain number and a character set's
// name.
std::string varchar(std::string_view length, std::string_view charset)
{
    return "varchar(" + std::string(length) + ") character set " + std::string(charset);
}

// The value of `column` relabelled: its WIN1251-labelled bytes taken as Windows-1252.
std::string relabelled(std::string_view column, std::string_view length)
{
    // The detour over NONE takes the label off without touching the bytes, and the outer cast puts
    // the new label on them. The byte E4, a Cyrillic letter under WIN1251, stays E4 and reads as
    // "ä". A direct cast to win1252 would convert the character instead, and fail where
    // Windows-1252 has none for it.
    return "cast(cast(" + std::string(column) + " as " + varchar(length, "NONE") + ") as " +
           varchar(length, "win1252") + ")";
}

// True where the octets `b` hold the byte `x` (two hex digits). Not LIKE: on octets it finds nothing.
std::string holds(std::string_view b, std::string_view x)
{
    // `position` counts from 1 and gives 0 where nothing is found. For a null value the whole
    // comparison is null, which neither `if` nor `case when` takes as true.
    return "position(x'" + std::string(x) + "' in " + std::string(b) + ") > 0";
}

// True where the octets `b` hold one of `bytes`.
std::string holdsAny(std::string_view b, std::string_view bytes)
{
    // One test per byte, joined by "or" without brackets around them: whoever combines the result
    // with "and" has to add the brackets.
    std::vector<std::string> any;
    for (std::size_t i = 0; i < bytes.size(); ++i) any.push_back(holds(b, hex(bytes.substr(i, 1))));
    return join(any, " or ");
}

std::string badBytes(std::string_view b) { return holdsAny(b, kBytesWithoutMeaning); }

// The errors a value raises when it cannot be converted on reading; the handler's own statement
// follows the "do". An error of another kind is not caught and ends the block, so that it is not
// mistaken for a value that does not read.
const char kCaught[] = "when gdscode arith_except, gdscode transliteration_failed do";

}  // namespace

// A quoted name is case-sensitive: it must be spelled exactly as the catalogue holds it, in upper
// case for a name that was created without quotes.
std::string ident(std::string_view name) { return doubled(name, '"'); }
std::string literal(std::string_view text) { return doubled(text, '\''); }

// The whole repair as a flat list, without looking at the data or at what is already done. Each
// kind of statement is given for all columns before the next kind starts, since each relies on the
// one before. Two temporary domains and three columns make 2 + 3 × 5 + 2 = 19 statements. Names
// stand unquoted here, so the server folds them to upper case.
std::vector<std::string> plainSequence(const std::vector<std::unique_ptr<TToCorrect>>& list)
{
    std::vector<std::string> out;
    for (const TempDomain& d : kTempDomains)
        out.push_back("create domain " + std::string(d.name) + " as " + varchar(std::to_string(d.length), "win1251"));
    // Under the temporary domain the column is labelled win1251, which relabelled() below starts
    // from.
    for (const auto& e : list)
        out.push_back("alter table " + e->FTableName + " alter column " + e->FFieldName + " type " +
                      e->FTempDomainName);
    // The new column takes the domain the original had, so that after the renaming the table looks
    // as it did.
    for (const auto& e : list)
        out.push_back("alter table " + e->FTableName + " add " + e->FTempFieldName + " " + e->FDomainName);
    // No WHERE: each row is relabelled, whatever its age, unlike in relabelRows.
    for (const auto& e : list)
        out.push_back("UPDATE " + e->FTableName + " SET\t" + e->FTempFieldName + " =\t\t" +
                      relabelled(e->FFieldName, e->FFieldLength));
    // The original has to go before the renaming, as its name must be free for the copy.
    for (const auto& e : list) out.push_back("alter table " + e->FTableName + " drop " + e->FFieldName);
    for (const auto& e : list)
        out.push_back("ALTER TABLE " + e->FTableName + " ALTER COLUMN " + e->FTempFieldName + " TO " + e->FFieldName);
    // Last, because the server refuses to drop a domain while a column still uses it.
    for (const TempDomain& d : kTempDomains) out.push_back("drop domain " + std::string(d.name));
    return out;
}

// ---------------------------------------------------------------------------------------------

std::string createDomain(const TempDomain& d)
{
    return "create domain " + ident(d.name) + " as " + varchar(std::to_string(d.length), "win1251");
}

std::string dropDomain(std::string_view domain) { return "drop domain " + ident(domain); }

std::string changeType(std::string_view table, std::string_view column, std::string_view domain)
{
    // The stored rows are not rewritten by this: the server converts a value when it is read, so a
    // value that does not fit the new character set shows up as an error only then.
    return "alter table " + ident(table) + " alter column " + ident(column) + " type " + ident(domain);
}

std::string addColumn(std::string_view table, std::string_view column, std::string_view domain,
                      std::string_view collation)
{
    // Without a collation the clause is left out and the column gets the domain's own; an empty
    // name in quotes would not be valid SQL.
    return "alter table " + ident(table) + " add " + ident(column) + " " + ident(domain) +
           (collation.empty() ? std::string() : " collate " + ident(collation));
}

std::string dropColumn(std::string_view table, std::string_view column)
{
    return "alter table " + ident(table) + " drop " + ident(column);
}

std::string renameColumn(std::string_view table, std::string_view from, std::string_view to)
{
    // The name `to` must be free in the table, so dropColumn for the original comes first.
    return "alter table " + ident(table) + " alter column " + ident(from) + " to " + ident(to);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A value still to copy: the original holds something and the copy does not. A null original
// counts as done, as there is nothing to carry over. Both columns must exist in the table.
std::string pending(const ColumnPlan* c)
{
    return "(" + ident(c->entry->FTempFieldName) + " is null and " + ident(c->entry->FFieldName) + " is not null)";
}

// The brackets are part of the result, so that it can follow an "and". One pending column is
// enough to select the row; the updates then leave its filled copies alone through coalesce.
std::string anyPending(const std::vector<ColumnPlan*>& columns)
{
    std::vector<std::string> any;
    for (const ColumnPlan* c : columns) any.push_back(pending(c));
    return "(" + join(any, " or ") + ")";
}

// The bytes of the value without a character set, for the byte searches. The server first converts
// the stored value to the column's present character set, so this reads what the current domain
// shows and can raise the errors named in kCaught.
std::string octets(const ColumnPlan* c)
{
    return "cast(" + ident(c->entry->FFieldName) + " as " + varchar(c->entry->FFieldLength, "octets") + ")";
}

// Ends in " and ", so a further condition has to follow it. The brackets keep an "or" inside
// `within` from taking in the conditions after it.
std::string narrowed(std::string_view within)
{
    return within.empty() ? std::string() : "(" + std::string(within) + ") and ";
}

// Rows whose age cannot be told: after the last old row, before the first new one.
std::string ageUnknown(const RowAges& ages)
{
    // Both ends are excluded: with lastOld 100 and firstNew 140 the text covers the record
    // versions 101 to 139. A missing bound leaves that side open, and without either the text is
    // empty, so that it limits nothing.
    std::vector<std::string> window;
    if (ages.lastOld) window.push_back("rdb$record_version > " + std::to_string(*ages.lastOld));
    if (ages.firstNew) window.push_back("rdb$record_version < " + std::to_string(*ages.firstNew));
    return window.empty() ? std::string() : join(window, " and ") + " and ";
}

}  // namespace

// Copies rows written since the switch of the domains as they read, without relabelling. It has to
// run while the columns are still on their own domains, which is why CopyNewRows stands before
// SwitchToTempDomains in the list of steps. Sent again, it finds no pending row and changes
// nothing.
std::string copyNewRows(std::string_view table, const std::vector<ColumnPlan*>& columns, long long firstNew,
                        std::string_view within)
{
    std::vector<std::string> set;
    for (const ColumnPlan* c : columns) {
        // A copy that is already filled wins over the original, since the row may have been
        // selected for another of its columns.
        const std::string f = ident(c->entry->FFieldName), tmp = ident(c->entry->FTempFieldName);
        set.push_back(tmp + " = coalesce(" + tmp + ", " + f + ")");
    }
    return "UPDATE " + ident(table) + " SET " + join(set, ", ") + " WHERE " + narrowed(within) +
           "rdb$record_version >= " + std::to_string(firstNew) + " and " + anyPending(columns);
}

// Fills the copies of the older rows by relabelling. It belongs after the switch to the temporary
// domains, where the originals carry the WIN1251 label. An updated row is no longer pending, so a
// stopped pass can be taken up again, and `within` lets a large table be done in parts.
std::string relabelRows(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages,
                        std::string_view within)
{
    std::vector<std::string> set;
    for (const ColumnPlan* c : columns) {
        const TToCorrect& e = *c->entry;
        const std::string f = ident(e.FFieldName), tmp = ident(e.FTempFieldName);
        // Where each row's age is known, the rows selected below are all old ones, and plain
        // relabelling does for each value.
        if (!ages.someOfUnknownAge()) {
            set.push_back(tmp + " = coalesce(" + tmp + ", " + relabelled(f, e.FFieldLength) + ")");
            continue;
        }
        // In a row of unknown age, a value with this byte is taken as already written in the new
        // form. It is cast straight to win1252, which keeps its characters; relabelling would keep
        // its bytes and so change what they mean. Values without the byte are relabelled as in an
        // old row.
        const std::string keep = ageUnknown(ages) + holds(octets(c), "88");
        set.push_back(tmp + " = coalesce(" + tmp + ", case when " + keep + " then cast(" + f + " as " +
                      varchar(e.FFieldLength, "win1252") + ") else " + relabelled(f, e.FFieldLength) + " end)");
    }
    // "Less than" here and "not less than" in copyNewRows split the table at firstNew, so that no
    // row belongs to both statements.
    const std::string older = ages.firstNew ? "rdb$record_version < " + std::to_string(*ages.firstNew) + " and " : "";
    return "UPDATE " + ident(table) + " SET " + join(set, ", ") + " WHERE " + narrowed(within) + older +
           anyPending(columns);
}

// Both ends belong to the range, so neighbouring parts must not share a value: 1 to 1000 is
// followed by 1001 to 2000.
std::string keyRange(std::string_view key, long long first, long long last)
{
    return ident(key) + " between " + std::to_string(first) + " and " + std::to_string(last);
}

// Gives the ends between which keyRange can cut its parts. With no matching row both are null, so
// the result has to be tested before it is used as numbers.
std::string keySpan(std::string_view table, std::string_view key, std::optional<long long> since)
{
    return "select min(" + ident(key) + "), max(" + ident(key) + ") from " + ident(table) +
           (since ? " where rdb$record_version >= " + std::to_string(*since) : std::string());
}

// Counts the rows with a value left behind; the case gives null for the others, and count passes
// over nulls. The answer must be 0 before the originals are dropped. It covers the whole table,
// without a key range or an age, so that rows no update selected are found too.
std::string verifyCopy(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    return "select count(case when " + anyPending(columns) + " then 1 end) from " + ident(table);
}

// Per column, in the order of `columns`, how many values relabelRows will keep rather than
// relabel. It must be asked before that update: afterwards the copies are filled, the test for
// null fails and each count is 0.
std::string keptValues(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages)
{
    // The rows and values relabelRows takes, and of them those it keeps.
    std::vector<std::string> counts;
    for (const ColumnPlan* c : columns)
        counts.push_back("count(case when " + ident(c->entry->FTempFieldName) + " is null and " +
                         holds(octets(c), "88") + " then 1 end)");
    // With firstNew set, the upper bound stands twice in the text, once from ageUnknown; the
    // repetition does not change the result.
    const std::string older = ages.firstNew ? "rdb$record_version < " + std::to_string(*ages.firstNew) + " and " : "";
    return "select " + join(counts, ", ") + " from " + ident(table) + " where " + ageUnknown(ages) + older +
           anyPending(columns);
}

// `position` counts from 1, as the ALTER statement does, while the catalogue behind
// columnPositions counts from 0: a column listed there with 4 is put back with 5.
std::string setPosition(std::string_view table, std::string_view column, int position)
{
    return "alter table " + ident(table) + " alter column " + ident(column) + " position " + std::to_string(position);
}

// The server checks the rows already stored and refuses when one holds a null, so the copy has to
// be filled before this is sent.
std::string setNotNull(std::string_view table, std::string_view column)
{
    return "alter table " + ident(table) + " alter column " + ident(column) + " set not null";
}

// Translates the catalogue's number for a kind of grantee into the word GRANT and REVOKE expect.
// For a number not listed the result is empty, and the two statements would then name the grantee
// without a kind.
std::string granteeKind(int userType)
{
    switch (userType) {
    case 1: return "view";
    case 2: return "trigger";
    case 5: return "procedure";
    case 8: return "user";
    case 13: return "role";
    case 15: return "function";
    case 18: return "package";
    default: return {};
    }
}

namespace {

// "R" is the catalogue's letter for REFERENCES; any other letter is written as UPDATE, so only
// those two privileges may come here.
std::string privilegeOn(const ColumnGrant& g, std::string_view table, std::string_view column)
{
    return std::string(g.privilege == "R" ? "references" : "update") + " (" + ident(column) + ") on " + ident(table);
}

// The clause is left out where the connected user is the grantor, or none is recorded. Case does
// not count: the grantor SYSDBA and the login sysdba are one user.
std::string grantedBy(const ColumnGrant& g, std::string_view asUser)
{
    std::string a(asUser), b = g.grantor;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a char above 127 can be.
    for (char& ch : a) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : b) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return g.grantor.empty() || a == b ? std::string() : " granted by " + ident(g.grantor);
}

}  // namespace

// `column` is separate from `g.column`, so that a privilege read from the original can be given on
// its copy under another name.
std::string grant(std::string_view table, const ColumnGrant& g, std::string_view column, std::string_view asUser)
{
    return "grant " + privilegeOn(g, table, column) + " to " + granteeKind(g.userType) + " " + ident(g.user) +
           (g.grantOption ? " with grant option" : "") + grantedBy(g, asUser);
}

std::string revoke(std::string_view table, const ColumnGrant& g, std::string_view asUser)
{
    // Works on the column the privilege was read from. The grantor matters here as well: a revoke
    // takes back only what that grantor gave.
    return "revoke " + privilegeOn(g, table, g.column) + " from " + granteeKind(g.userType) + " " + ident(g.user) +
           grantedBy(g, asUser);
}

// Carries the default and the comment from each original to its copy; a pair is (original, copy).
// Everything happens in one block, which reads a text from the catalogue and runs a statement made
// from it.
std::string copyDefaultsAndComments(std::string_view table,
                                    const std::vector<std::pair<std::string, std::string>>& columns)
{
    // The statement texts are made in the server from the catalogue's own text.
    std::string body;
    // `s` is set to null before each select, because a select without a row leaves the variable as
    // it was, and the text of the column before would go to this one.
    for (const auto& [original, copy] : columns) {
        const std::string from = " from rdb$relation_fields where rdb$relation_name = " + literal(table) +
                                 " and rdb$field_name = " + literal(original) + " into :s;";
        // The catalogue keeps the default with its keyword, so the text after "set " is complete:
        // a source of "default 0" gives "... set default 0".
        body += " s = null; select rdb$default_source" + from + " if (s is not null) then execute statement " +
                literal("alter table " + ident(table) + " alter column " + ident(copy) + " set ") + " || s;";
        // Quoted twice over: the server doubles the quotes inside the comment when it builds the
        // statement, and literal() has already escaped the pieces around it for the block itself.
        // Leaving out either would end a string too early.
        body += " s = null; select rdb$description" + from + " if (s is not null) then execute statement " +
                literal("comment on column " + ident(table) + "." + ident(copy) + " is '") + " || replace(s, " +
                literal("'") + ", " + literal("''") + ") || " + literal("'") + ";";
    }
    return "execute block as declare s blob sub_type text character set utf8; begin" + body + " end";
}

// ---------------------------------------------------------------------------------------------

std::string createNote(std::string_view name) { return "create sequence " + ident(name); }

// Replaces the sequence's comment as a whole, so `text` has to be the complete note and not an
// addition. The sequence must exist: RunNote::write puts createNote before this in the same
// transaction where no note is held.
std::string writeNote(std::string_view name, std::string_view text)
{
    return "comment on sequence " + ident(name) + " is " + literal(text);
}

// The note's text is the sequence's comment and goes with it.
std::string dropNote(std::string_view name) { return "drop sequence " + ident(name); }

// No row means there is no note, while a row with null means a sequence without a comment;
// RunNote::recover tells the two apart. The note has to fit the 8000 characters of the cast. The
// name is compared as text, so it must match the stored spelling.
std::string readNote(std::string_view name)
{
    return "select cast(rdb$description as varchar(8000)) from rdb$generators where rdb$generator_name = " +
           literal(name);
}

std::string triggerActive(std::string_view trigger, bool active)
{
    return "alter trigger " + ident(trigger) + (active ? " active" : " inactive");
}

// Ends the lock and merges the pages the server wrote aside meanwhile into the database file.
// RunNote::recover sends it only after backupState showed that a lock is set.
std::string endBackup() { return "alter database end backup"; }

// Three counts per column, then two for the table: values still to copy, values with each of the
// two bytes, the number of rows, the youngest record version. For two columns that makes 3 × 2 + 2
// = 8 results, the table's own at index 6 and 7.
std::string countToCopy(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    std::vector<std::string> counts;
    for (const ColumnPlan* c : columns) {
        const std::string f = ident(c->entry->FFieldName);
        // A temporary column may be named only where it exists; without one, each value that is
        // not null is still to copy.
        counts.push_back(c->hasCopy
                             ? "count(case when " + ident(c->entry->FTempFieldName) + " is null then " + f + " end)"
                             : "count(" + f + ")");
        for (const char* byte : {"00", "80"})
            counts.push_back("count(case when " + holds(octets(c), byte) + " then 1 end)");
    }
    return "select " + join(counts, ", ") + ", count(*), max(rdb$record_version) from " + ident(table);
}

// The same two numbers that end countToCopy, so that the results can be compared to see whether
// the table changed in between. An empty table gives 0 and null.
std::string rowsAndYoungest(std::string_view table)
{
    return "select count(*), max(rdb$record_version) from " + ident(table);
}

// Gives 1 when no older transaction is active any more. The asking transaction is active itself,
// hence ">=": as number 500 it gets 1 when the oldest active one is 500, and 0 when it is 480.
std::string settled()
{
    return "select case when mon$oldest_active >= current_transaction then 1 else 0 end from mon$database";
}

namespace {

// A value with a copy is not looked at: the original may no longer read.
std::string uncopied(const ColumnPlan* c)
{
    // The result is null both for a value already copied and for an original that is null, so "is
    // not null" on it means there is something left to do.
    return c->hasCopy ? "case when " + ident(c->entry->FTempFieldName) + " is null then " + octets(c) + " end"
                      : octets(c);
}

// True where some of the row's values are still to be copied.
std::string someUncopied(const std::vector<ColumnPlan*>& columns)
{
    // Unlike anyPending, this names a temporary column only where there is one, and so works
    // before the copies are prepared. It reads the originals to do so, and a value that does not
    // read makes the statement fail.
    std::vector<std::string> some;
    for (const ColumnPlan* c : columns) some.push_back(uncopied(c) + " is not null");
    return "(" + join(some, " or ") + ")";
}

// The byte check's own variables, each with what it holds while the block runs over the rows.
const char* const kByteCheckVariables[] = {
    "declare n integer = 0;",          // rows named so far: the block ends at ten
    "declare failed smallint;",        // 1 where the row's values did not read under WIN1251
    "declare rv bigint;",              // the row's record version: the transaction that wrote it
    "declare lo bigint;",              // last old: the youngest row with a byte only old rows hold
    "declare hi bigint;",              // first new: the oldest row whose values did not read
    "declare f88 bigint;",             // the oldest row with 0x88
    "declare l88 bigint;",             // the youngest row with 0x88
    "declare kv bigint;",              // the row's whole-number key, or null
    "declare kf bigint;",              // key first: the lowest kv of the rows with a value to copy
    "declare kl bigint;",              // key last: the highest such kv
    "declare s bigint = 0;",           // rows up to mx, to compare with the rows the first look saw
    "declare skip smallint = 0;",      // 1 where those are exactly its rows: they need no look here
    "declare p bigint = 0;",           // rows with a value still to copy
    "declare mp bigint;",              // the youngest of them
};

}  // namespace

// Looks at each row's bytes in one block on the server. It returns a row per value with a byte to
// report and at the end a row with a null `col` that holds the sums. After ten named values the
// block ends at once, without that last row, so the caller must not count on it. `later` leaves
// out rows from the first unreadable one on, and `seen` lets the block build on an earlier
// firstLook.
std::string byteCheck(std::string_view table, const std::vector<ColumnPlan*>& columns,
                      const std::vector<std::string>& keyColumns, std::string_view wholeKey, bool later,
                      const FirstLook& seen)
{
    const std::string t = ident(table);
    // Per column i, b<i> holds its value as octets, null where copied or not read; a holds all of
    // a row's values joined, for one search of their bytes; k the row's db_key, pk its key as text.
    std::vector<std::string> declarations, values, intoValues, clearValues, joinedValues, nameColumn;
    int total = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string b = "b" + std::to_string(i);
        declarations.push_back("declare " + b + " varchar(1000) character set octets;");
        values.push_back(uncopied(columns[i]));
        intoValues.push_back(":" + b);
        // Cleared before each read and again after a failed one, since the variables would
        // otherwise still hold the values of the row before.
        clearValues.push_back(b + " = null;");
        // One null would make the whole concatenation null and hide the bytes of the other
        // columns.
        joinedValues.push_back("coalesce(" + b + ", '')");
        nameColumn.push_back("if (" + badBytes(b) + ") then begin col = " + literal(columns[i]->entry->FFieldName) +
                             "; suspend; n = n + 1; if (n >= 10) then exit; end");
        // The sum is the width of `a`, which takes all values of a row end to end: columns of 30
        // and 60 characters need 90 octets.
        total += std::stoi(columns[i]->entry->FFieldLength);
    }
    // One look at all of a row's values. A value that does not read under WIN1251 was written
    // since the domains say WIN1252, and so was its whole row: the server rewrites a row in the
    // new form whenever it is saved. The row's other values then read in the new form too and
    // hold none of the bytes looked for below, so they need no look of their own.
    const std::string readValues = "begin " + join(clearValues, " ") + " select " + join(values, ", ") + " from " + t +
                                   " where rdb$db_key = :k into " + join(intoValues, ", ") + "; " + kCaught +
                                   " begin failed = 1; " + join(clearValues, " ") + " end end";
    // Builds an expression, not a text: the key columns ID and NR give 'ID = ' || "ID" || ', ' ||
    // 'NR = ' || "NR", which the server turns into "ID = 5, NR = 2".
    std::vector<std::string> key;
    for (const std::string& k : keyColumns) key.push_back(literal(k + " = ") + " || " + ident(k));
    const std::string keyText = key.empty() ? "null" : "substring(" + join(key, " || ', ' || ") + " from 1 for 1000)";
    // One search over the row's bytes; only a row with a hit is searched value by value, and
    // only such a row is named by its key.
    const std::string nameBadValues = "a = " + join(joinedValues, " || ") + "; if (" + badBytes("a") +
                                      ") then begin select " + keyText + " from " + t +
                                      " where rdb$db_key = :k into :pk; " + join(nameColumn, " ") + " end";
    // Works on `a`, so it has to come after nameBadValues, which fills it. `lo` only rises and
    // `f88` only falls: rows with the versions 10, 14 and 12 that hold an old byte leave `lo` at
    // 14, in whatever order they are read.
    const std::string noteOldAnd88 =
        "if ((lo is null or rv > lo) and (" + holdsAny("a", kBytesOfOldRows) + ")) then lo = rv; "
        "if (" + holds("a", "88") + ") then begin if (f88 is null or rv < f88) then f88 = rv; "
        "if (l88 is null or rv > l88) then l88 = rv; end";
    // The rows with a value still to copy, for the count that guards the drop: a value that did
    // not read is one.
    std::vector<std::string> someLeft;
    for (std::size_t i = 0; i < columns.size(); ++i) someLeft.push_back("b" + std::to_string(i) + " is not null");
    // The span of their whole-number key, for the relabelling in parts, comes with the same pass.
    const std::string countPending =
        "begin p = p + 1; if (mp is null or rv > mp) then mp = rv; if (kv is not null) then begin "
        "if (kf is null or kv < kf) then kf = kv; if (kl is null or kv > kl) then kl = kv; end end";
    // For a row that read, at least one value must be left. The branch for an unreadable row uses
    // countPending without this test, because its variables have been cleared.
    const std::string countIfPending = "if (" + join(someLeft, " or ") + ") then " + countPending;
    declarations.push_back("declare a varchar(" + std::to_string(total) + ") character set octets;");
    // Without a whole-number key, `kv` is null in each row, and the span `kf` to `kl` stays null
    // too.
    const std::string keyValue = wholeKey.empty() ? "null" : ident(wholeKey);
    // Row by row. With `later`, a row from the transaction of the first row that did not read on
    // is not looked at: such rows are read after the check, through the columns' own domains,
    // where rows written since the switch read (laterRows); each look here that fails costs a
    // caught error. Rows counted from that transaction on are counted again then, before it.
    const std::string lookAtRead = nameBadValues + " " + noteOldAnd88 + " " + countIfPending;
    // Without `later`, each row is read. An unreadable one can only lower `hi`, so at the end it
    // is the oldest such row.
    std::string eachRow = "failed = 0; " + readValues +
                          " if (failed = 1) then begin if (hi is null or rv < hi) then hi = rv; " + countPending +
                          " end else begin " + lookAtRead + " end";
    std::string recountBeforeNew;
    if (later) {
        // The bound moves during the pass. If row 120 fails, `hi` is 120 and row 130 is passed
        // over; row 110 is still read, and if it fails, `hi` falls to 110. Rows between 110 and
        // 120 may have been counted by then, which the recount puts right.
        eachRow = "if (hi is null or rv < hi) then begin failed = 0; " + readValues + " if (failed = 1) then hi = rv; "
                  "else begin " + lookAtRead + " end end";
        // Needed only if the youngest counted row lies at or above the final `hi`. The count and
        // the key span are then taken anew from the rows below it; otherwise, and where nothing
        // failed, the numbers already stand.
        recountBeforeNew =
            "if (hi is not null and mp >= hi) then select count(*), " +
            (wholeKey.empty() ? std::string("null, null") : "min(" + keyValue + "), max(" + keyValue + ")") + " from " +
            t + " where rdb$record_version < :hi and " + someUncopied(columns) + " into :p, :kf, :kl; ";
    }
    // After a value that did not read, the rows the first look saw need no second look, provided
    // they are exactly the rows up to the highest db_key it saw (its bytes reversed, the record
    // number comes first): counted in the same pass that looks at the rest, not assumed. Otherwise,
    // and after a byte to report, which the first look cannot name, those rows are looked at too.
    const bool resumed = !seen.badByte && seen.rows > 0;
    std::string lookAfterSeen, addSeen;
    if (resumed) {
        // Runs over the table once: rows up to `mx` are only counted, the rest are examined. If
        // the first look saw 1000 rows and one has been deleted since, `s` is 999, `skip` stays 0
        // and the loop further down reads the rows up to `mx` after all.
        lookAfterSeen = "for select rdb$db_key, rdb$record_version, " + keyValue + " from " + t +
                        " into :k, :rv, :kv do begin if (reverse(k) <= mx) then s = s + 1; else begin " + eachRow +
                        " end end if (s = " + std::to_string(seen.rows) + ") then skip = 1; ";
        // Yields a statement that takes over a value of the first look where it is lower than the
        // block's own or the block has none; without a value it yields no text.
        const auto lowerTo = [](const char* v, const std::optional<long long>& x) {
            return x ? "if (" + std::string(v) + " is null or " + v + " > " + std::to_string(*x) + ") then " + v +
                           " = " + std::to_string(*x) + "; "
                     : std::string();
        };
        // The same upwards: a lastOld of 120 gives "if (lo is null or lo < 120) then lo = 120;".
        const auto raiseTo = [](const char* v, const std::optional<long long>& x) {
            return x ? "if (" + std::string(v) + " is null or " + v + " < " + std::to_string(*x) + ") then " + v +
                           " = " + std::to_string(*x) + "; "
                     : std::string();
        };
        // Adds the first look's sums to those of the remaining rows, and only when its rows are
        // skipped. Otherwise the second loop counts them, so a row never enters `p` both ways.
        addSeen = "if (skip = 1) then begin " + raiseTo("lo", seen.lastOld) + lowerTo("f88", seen.first88) +
                  raiseTo("l88", seen.last88) + lowerTo("kf", seen.keyFirst) + raiseTo("kl", seen.keyLast) +
                  raiseTo("mp", seen.lastPending) + "p = p + " + std::to_string(seen.pending) + "; end ";
    }
    // mx: the highest db_key the first look saw, its bytes reversed; null where it saw none.
    const std::string highestSeen = seen.highestKey.empty() ? std::string("null") : "x'" + hex(seen.highestKey) + "'";
    // After a first look that can be used, the second loop takes just the rows the first pass only
    // counted; without one it takes the whole table.
    const std::string onlyUpToSeen = resumed ? " where reverse(rdb$db_key) <= :mx" : "";
    // A row named (col, k, pk), and last one of nulls and what the rows showed.
    const std::string returns =
        "returns (col varchar(63), k char(8) character set octets, pk varchar(1000), last_old bigint, "
        "first_new bigint, first88 bigint, last88 bigint, key_first bigint, key_last bigint, pending bigint)";
    // The null in `col` sets this row apart from the named ones, in which `col` holds a column's
    // name.
    const std::string summary =
        "col = null; k = null; pk = null; last_old = lo; first_new = hi; first88 = f88; last88 = l88; "
        "key_first = kf; key_last = kl; pending = p; suspend;";
    // The order of the parts matters: `skip` must be decided before the sums are merged and before
    // the second loop, and the recount needs the final `hi` and `mp`. Without a usable first look
    // both early parts are empty, `skip` keeps its 0 and the second loop does all the work.
    return "execute block " + returns + " as " + join(declarations, " ") + " " +
           join(std::vector<std::string>(std::begin(kByteCheckVariables), std::end(kByteCheckVariables)), " ") +
           " declare mx varchar(8) character set octets = " + highestSeen + "; begin " + lookAfterSeen + addSeen +
           "if (skip = 0) then for select rdb$db_key, rdb$record_version, " + keyValue + " from " + t + onlyUpToSeen +
           " into :k, :rv, :kv do begin " + eachRow + " end " + recountBeforeNew + summary + " end";
}

namespace {

// The lowest and the highest value of `wholeKey`, or two nulls without one.
std::string keySpanOf(std::string_view wholeKey)
{
    // Two nulls rather than nothing, so that the results after them keep their places.
    return wholeKey.empty() ? std::string("null, null") : "min(" + ident(wholeKey) + "), max(" + ident(wholeKey) + ")";
}

// Rows after db_key `after` (its bytes reversed, the record number comes first), in the order
// of a table's natural scan.
std::string afterKey(std::string_view after)
{
    // Turned round on both sides of the comparison: a key ending in the bytes 10 02 begins with
    // 0210 in the literal. The row `after` itself is left out.
    return "reverse(rdb$db_key) > x'" + hex(std::string(after.rbegin(), after.rend())) + "'";
}

}  // namespace

// Results 0 to 2 are the db_key, the record version and the key or null; the values follow from 3
// on, in the order of `columns`. There is no handler in a plain select, so a value that does not
// read ends it with an error. `after` and `firstNew` each narrow the rows where given, and both
// conditions hold together.
std::string firstLook(std::string_view table, const std::vector<ColumnPlan*>& columns, std::string_view wholeKey,
                      std::optional<long long> firstNew, std::string_view after)
{
    std::vector<std::string> values, where;
    for (const ColumnPlan* c : columns) values.push_back(uncopied(c));
    if (!after.empty()) where.push_back(afterKey(after));
    if (firstNew) where.push_back("rdb$record_version < " + std::to_string(*firstNew));
    return "select rdb$db_key, rdb$record_version, " + (wholeKey.empty() ? std::string("null") : ident(wholeKey)) +
           ", " + join(values, ", ") + " from " + ident(table) +
           (where.empty() ? std::string() : " where " + join(where, " and "));
}

// Finds the first row after `after` that raises one of the caught errors, and returns its db_key
// and record version. No row comes back if all of them read. It stops at the first hit and does
// not search for the oldest such row.
std::string rowThatDoesNotRead(std::string_view table, const std::vector<ColumnPlan*>& columns,
                               std::string_view after)
{
    const std::string t = ident(table);
    std::vector<std::string> declarations, values, into;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string b = "b" + std::to_string(i);
        declarations.push_back("declare " + b + " varchar(" + columns[i]->entry->FFieldLength +
                               ") character set octets;");
        values.push_back(uncopied(columns[i]));
        into.push_back(":" + b);
    }
    // The values are read in an inner block of their own, so that the handler ends only that read
    // and the loop goes on with the next row.
    return "execute block returns (k char(8) character set octets, rv bigint) as " + join(declarations, " ") +
           " declare failed smallint; begin for select rdb$db_key, rdb$record_version from " + t + " where " +
           afterKey(after) + " into :k, :rv do begin failed = 0; begin select " + join(values, ", ") + " from " + t +
           " where rdb$db_key = :k into " + join(into, ", ") + "; " + kCaught + " failed = 1; end "
           "if (failed = 1) then begin suspend; exit; end end end";
}

// What is left to copy in the rows before firstNew, with the key span of just those rows. These
// are the conditions byteCheck uses for its recount.
std::string pendingBefore(std::string_view table, const std::vector<ColumnPlan*>& columns,
                          std::string_view wholeKey, long long firstNew)
{
    return "select count(*), " + keySpanOf(wholeKey) + " from " + ident(table) + " where rdb$record_version < " +
           std::to_string(firstNew) + " and " + someUncopied(columns);
}

// The other side of pendingBefore, from firstNew on, so that together they cover each row once.
// The key span here is that of all the later rows, whether or not a value is left to copy. The
// last result counts rows that hold a zero byte.
std::string laterRows(std::string_view table, const std::vector<ColumnPlan*>& columns, std::string_view wholeKey,
                      long long firstNew)
{
    // One search over the row's bytes, not one per value: each search has its cost.
    std::vector<std::string> joined;
    for (const ColumnPlan* c : columns) joined.push_back("coalesce(" + uncopied(c) + ", x'')");
    return "select count(case when " + someUncopied(columns) + " then 1 end), " + keySpanOf(wholeKey) +
           ", count(case when " + holds(join(joined, " || "), "00") + " then 1 end) from " + ident(table) +
           " where rdb$record_version >= " + std::to_string(firstNew);
}

// ---------------------------------------------------------------------------------------------

std::string otherAttachments()
{
    // The names as their bytes (the server keeps them in UTF-8), so that none outside WIN1252 fails
    // the look; the time as text, which a 4.0 server keeps with its zone.
    const auto bytes = [](const char* column) {
        return std::string("cast(") + column + " as varchar(1020) character set octets)";
    };
    // Joined with the asking connection's own row, whose address comes last in each result, so
    // that a session from the same address can be recognised. The own connection and the server's
    // internal ones are left out; the oldest session comes first.
    return "select " + bytes("a.mon$remote_process") + ", " + bytes("a.mon$remote_host") + ", " +
           bytes("a.mon$remote_address") + ", " + bytes("a.mon$user") +
           ", cast(cast(a.mon$timestamp as timestamp) as varchar(32)), " + bytes("me.mon$remote_address") +
           " from mon$attachments a join mon$attachments me on me.mon$attachment_id = current_connection "
           "where a.mon$attachment_id <> current_connection and a.mon$system_flag = 0 "
           "order by a.mon$timestamp, a.mon$attachment_id";
}

// 0 stands for a database open to all; RunNote::recover takes any other value as closed.
std::string shutdownMode() { return "select mon$shutdown_mode from mon$database"; }
// 0 stands for no backup lock, and any other value counts as locked in RunNote::recover.
std::string backupState() { return "select mon$backup_state from mon$database"; }

// Gives one row or none. The file name is compared as text and must be spelled just as it was when
// the backup was started.
std::string backupRecorded(std::string_view file)
{
    return "select first 1 1 from rdb$backup_history where rdb$file_name = " + literal(file);
}

std::string incrementalBackups() { return "select count(*) from rdb$backup_history where rdb$backup_level > 0"; }
std::string databaseFacts()
{
    // The product is left to the caller: Firebird 4.0 makes it an INT128, which a 3.0 client cannot read.
    return "select d.mon$page_size, d.mon$pages, d.mon$read_only, d.mon$sql_dialect, a.mon$server_pid "
           "from mon$database d left join mon$attachments a on a.mon$attachment_id = current_connection";
}

std::string protocolFacts()
{
    return "select mon$ods_major, mon$ods_minor, mon$page_size, mon$pages, trim(mon$database_name) from mon$database";
}

std::string standing(const std::vector<std::string>& systemPrivileges)
{
    // The names go in unquoted, as the function takes keywords: A and B give one result that is 1
    // only if both are held. With an empty list the third result is left out, so a server without
    // this function can be asked too.
    std::string held;
    for (const std::string& privilege : systemPrivileges)
        held += (held.empty() ? "" : " and ") + std::string("rdb$system_privilege(") + privilege + ")";
    return "select trim(current_user), trim(mon$owner)" + (held.empty() ? "" : ", iif(" + held + ", 1, 0)") +
           " from mon$database";
}

// A domain that does not exist has no row in the result. One without a character set has a row
// with a null name, thanks to the left join.
std::string domains(const std::vector<std::string>& names)
{
    return "select f.rdb$field_name, f.rdb$field_type, f.rdb$character_length, cs.rdb$character_set_name "
           "from rdb$fields f left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
           "where f.rdb$field_name in (" + literals(names) + ")";
}

// One row per column, each repeating the table's format number, which rises when the table's
// definition is altered. A table missing from the result does not exist.
std::string tableColumns(const std::vector<std::string>& tables)
{
    return "select r.rdb$relation_name, r.rdb$format, f.rdb$field_name, f.rdb$field_source from rdb$relations r "
           "left join rdb$relation_fields f on f.rdb$relation_name = r.rdb$relation_name "
           "where r.rdb$relation_name in (" + literals(tables) + ")";
}

// Finds what would stand in the way of dropping the columns. A dependent of type 3 is a computed
// column, listed under its internal domain, and the first join turns that into table and column.
// Type 2 is a trigger; where it belongs to a check constraint, the other joins give the constraint
// and its source, and for an ordinary trigger these stay null.
std::string dependentsOf(std::string_view table, const std::vector<std::string>& columns)
{
    return "select distinct d.rdb$dependent_name, d.rdb$dependent_type, rf.rdb$relation_name, rf.rdb$field_name, "
           "rc.rdb$relation_name, rc.rdb$constraint_name, cast(t.rdb$trigger_source as varchar(8000)) "
           "from rdb$dependencies d "
           "left join rdb$relation_fields rf "
           "on d.rdb$dependent_type = 3 and rf.rdb$field_source = d.rdb$dependent_name "
           "left join rdb$check_constraints cc "
           "on d.rdb$dependent_type = 2 and cc.rdb$trigger_name = d.rdb$dependent_name "
           "left join rdb$relation_constraints rc on rc.rdb$constraint_name = cc.rdb$constraint_name "
           "left join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
           "where d.rdb$depended_on_name = " + literal(table) +
           " and d.rdb$depended_on_type = 0 and d.rdb$field_name in (" + literals(columns) + ")";
}

// Distinct, because an index over two of the columns has a segment for each and would be listed
// twice.
std::string indicesOn(std::string_view table, const std::vector<std::string>& columns)
{
    return "select distinct s.rdb$index_name from rdb$index_segments s join rdb$indices i on i.rdb$index_name = "
           "s.rdb$index_name where i.rdb$relation_name = " + literal(table) + " and s.rdb$field_name in (" +
           literals(columns) + ")";
}

// Sorted by the position in the key, so that the columns of a compound key come in its own order.
// The field type tells whether a key is a whole number.
std::string primaryKeyColumns(const std::vector<std::string>& tables)
{
    return "select rc.rdb$relation_name, s.rdb$field_name, f.rdb$field_type from rdb$relation_constraints rc "
           "join rdb$index_segments s on s.rdb$index_name = rc.rdb$index_name "
           "join rdb$relation_fields rf on rf.rdb$relation_name = rc.rdb$relation_name and rf.rdb$field_name = "
           "s.rdb$field_name join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
           "where rc.rdb$constraint_type = 'PRIMARY KEY' and rc.rdb$relation_name in (" + literals(tables) + ") "
           "order by rc.rdb$relation_name, s.rdb$field_position";
}

// dropDomain fails while a column still uses the domain; a count of 0 here shows that none does.
std::string domainUses(std::string_view domain)
{
    return "select count(*) from rdb$relation_fields where rdb$field_source = " + literal(domain);
}

// The field types 14 and 37 are CHAR and VARCHAR. Computed columns store nothing of their own, and
// NONE and OCTETS have no characters to convert, so all of these are left out.
std::string textColumns(const std::vector<std::string>& tables)
{
    return "select rf.rdb$relation_name, rf.rdb$field_name from rdb$relation_fields rf "
           "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
           "join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
           "where rf.rdb$relation_name in (" + literals(tables) + ") and f.rdb$field_type in (14, 37) "
           "and f.rdb$computed_blr is null and cs.rdb$character_set_name not in ('NONE', 'OCTETS') "
           "order by rf.rdb$relation_name, rf.rdb$field_position";
}

// Finds columns in other tables that share the domains. Views and system tables are left out, and
// both lists need at least one entry.
std::string columnsOnDomains(const std::vector<std::string>& domains, const std::vector<std::string>& exceptTables)
{
    return "select rf.rdb$relation_name, rf.rdb$field_name from rdb$relation_fields rf "
           "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
           "where rf.rdb$field_source in (" + literals(domains) + ") and rf.rdb$relation_name not in (" +
           literals(exceptTables) + ") and r.rdb$view_blr is null and coalesce(r.rdb$system_flag, 0) = 0 "
           "order by rf.rdb$relation_name, rf.rdb$field_position";
}

// One count per column in the order given; nulls are not counted, so the numbers can differ from
// the number of rows and from each other.
std::string countValues(std::string_view table, const std::vector<std::string>& columns)
{
    std::vector<std::string> counts;
    for (const std::string& c : columns) counts.push_back("count(" + ident(c) + ")");
    return "select " + join(counts, ", ") + " from " + ident(table);
}

// The server implements one check constraint by several triggers with the same source; distinct
// folds them into one row.
std::string checkConstraints(const std::vector<std::string>& tables)
{
    return "select distinct rc.rdb$relation_name, rc.rdb$constraint_name, cast(t.rdb$trigger_source as varchar(8000)) "
           "from rdb$relation_constraints rc join rdb$check_constraints cc on cc.rdb$constraint_name = "
           "rc.rdb$constraint_name join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
           "where rc.rdb$constraint_type = 'CHECK' and rc.rdb$relation_name in (" + literals(tables) + ")";
}

// `condition` goes in as it stands and must bring its own brackets: "not" would otherwise bind to
// its first part alone, as in "not A > 0 or B is null". A row for which it is unknown because of a
// null is not counted, just as a check constraint lets such a row pass.
std::string violations(std::string_view table, std::string_view condition)
{
    return "select count(*) from " + ident(table) + " where not " + std::string(condition);
}

// Trimmed, since the catalogue may pad names with blanks and RunNote::recover compares them with
// the names in the note character by character.
std::string inactiveTriggers()
{
    return "select trim(rdb$trigger_name) from rdb$triggers where rdb$trigger_inactive = 1";
}

// The triggers behind check constraints are left out, so that the constraints stay in force when
// the others are switched off. A null flag counts as 0, hence the coalesce.
std::string activeTriggers(const std::vector<std::string>& tables)
{
    return "select t.rdb$trigger_name from rdb$triggers t where t.rdb$relation_name in (" + literals(tables) + ") "
           "and coalesce(t.rdb$system_flag, 0) = 0 and coalesce(t.rdb$trigger_inactive, 0) = 0 "
           "and not exists (select 1 from rdb$check_constraints cc where cc.rdb$trigger_name = t.rdb$trigger_name) "
           "order by t.rdb$relation_name, t.rdb$trigger_sequence, t.rdb$trigger_name";
}

// A collation's number is unique only within its character set, so the join needs both. Columns
// without a collation number drop out of the result.
std::string columnCollations(const std::vector<std::string>& tables)
{
    return "select rf.rdb$relation_name, rf.rdb$field_name, c.rdb$collation_name from rdb$relation_fields rf "
           "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
           "join rdb$collations c on c.rdb$collation_id = rf.rdb$collation_id and c.rdb$character_set_id = "
           "f.rdb$character_set_id where rf.rdb$relation_name in (" + literals(tables) + ")";
}

// These positions count from 0; see setPosition for the difference.
std::string columnPositions(std::string_view table)
{
    return "select rdb$field_name, rdb$field_position from rdb$relation_fields where rdb$relation_name = " +
           literal(table) + " order by rdb$field_position";
}

// Reports the flag set on the column itself; a NOT NULL that comes from the domain does not show
// here.
std::string nullFlags(std::string_view table, const std::vector<std::string>& columns)
{
    return "select rdb$field_name, coalesce(rdb$null_flag, 0) from rdb$relation_fields where rdb$relation_name = " +
           literal(table) + " and rdb$field_name in (" + literals(columns) + ")";
}

// Privileges on the whole table have no field name in the catalogue and so are not matched; they
// do not hang on a single column.
std::string columnGrants(std::string_view table, const std::vector<std::string>& columns)
{
    return "select rdb$privilege, rdb$field_name, rdb$user, rdb$user_type, rdb$grant_option, rdb$grantor "
           "from rdb$user_privileges where rdb$relation_name = " + literal(table) + " and rdb$field_name in (" +
           literals(columns) + ") order by rdb$field_name, rdb$user, rdb$privilege";
}

namespace {

// The row's key as the boxes name it ("ID = 5, NR = 2"), an expression; null without key columns.
std::string keyTextOf(const std::vector<std::string>& keyColumns)
{
    // The null has a type here because it stands as a result column of its own, which then stays a
    // text with or without a key.
    std::vector<std::string> key;
    for (const std::string& k : keyColumns) key.push_back(literal(k + " = ") + " || " + ident(k));
    return key.empty() ? "cast(null as varchar(1000))" : "substring(" + join(key, " || ', ' || ") + " from 1 for 1000)";
}

}  // namespace

// The longer report beside byteCheck: it has no limit of ten and returns the value's bytes along
// with the key. A row in which two columns hold such bytes gives two results. Rows that do not
// read are passed over, and values already copied are not looked at.
std::string rowsWithBadBytes(std::string_view table, const std::vector<ColumnPlan*>& columns,
                             const std::vector<std::string>& keyColumns)
{
    const std::string t = ident(table);
    std::vector<std::string> declarations, values, into, clear, any, named;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string b = "b" + std::to_string(i);
        declarations.push_back("declare " + b + " varchar(1000) character set octets;");
        values.push_back(uncopied(columns[i]));
        into.push_back(":" + b);
        clear.push_back(b + " = null;");
        any.push_back("(" + badBytes(b) + ")");
        named.push_back("if (" + badBytes(b) + ") then begin col = " + literal(columns[i]->entry->FFieldName) +
                        "; v = " + b + "; suspend; end");
    }
    // The key is fetched only after a hit, by a second read of the same row, so rows without one
    // cost a single read.
    return "execute block returns (col varchar(63), k char(8) character set octets, pk varchar(1000), "
           "v varchar(1000) character set octets) as " + join(declarations, " ") +
           " declare failed smallint; begin for select rdb$db_key from " + t + " into :k do begin failed = 0; "
           "begin " + join(clear, " ") + " select " + join(values, ", ") + " from " + t +
           " where rdb$db_key = :k into " + join(into, ", ") + "; " + kCaught +
           " failed = 1; end if (failed = 0 and (" + join(any, " or ") + ")) then begin select " + keyTextOf(keyColumns) + " from " + t + " where rdb$db_key = :k into :pk; " +
           join(named, " ") + " end end end";
}

// Lists the rows that keptValues counts: the db_key, the key as text, then one result per column
// with the bytes of a kept value or null. Like that count, it has to be asked before relabelRows
// fills the copies.
std::string keptRows(std::string_view table, const std::vector<ColumnPlan*>& columns, const RowAges& ages,
                     const std::vector<std::string>& keyColumns)
{
    // The same rows and values as keptValues.
    std::vector<std::string> kept, any;
    // The same test decides whether a column's value is shown and, joined by "or", whether the row
    // is listed at all; so each row listed shows at least one value.
    for (const ColumnPlan* c : columns) {
        const std::string keeps = ident(c->entry->FTempFieldName) + " is null and " + holds(octets(c), "88");
        kept.push_back("case when " + keeps + " then " + octets(c) + " end");
        any.push_back("(" + keeps + ")");
    }
    const std::string older = ages.firstNew ? "rdb$record_version < " + std::to_string(*ages.firstNew) + " and " : "";
    return "select rdb$db_key, " + keyTextOf(keyColumns) + ", " + join(kept, ", ") + " from " + ident(table) +
           " where " + ageUnknown(ages) + older + anyPending(columns) + " and (" + join(any, " or ") + ")";
}

// ---------------------------------------------------------------------------------------------

std::string readsToday(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    // Counts how the values read under the domains as they are now, copied or not, and returns a
    // single row. With three rows of the versions 10, 20 and 30, of which 20 does not read, n_rows
    // is 3, n_failing 1, last_failing 20 and n_later 1. Per column, r counts the values that read
    // and f those that failed.
    const std::string t = ident(table);
    std::vector<std::string> returns, declarations, start, values, into, counted;
    std::vector<std::string> oneByOne;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string n = std::to_string(i), b = "b" + n;
        returns.push_back("r" + n + " bigint, f" + n + " bigint");
        declarations.push_back("declare " + b + " varchar(" + columns[i]->entry->FFieldLength +
                               ") character set octets;");
        start.push_back("r" + n + " = 0; f" + n + " = 0;");
        values.push_back(octets(columns[i]));
        into.push_back(":" + b);
        // Used only when the row read as a whole. Otherwise the variables may still hold an
        // earlier row's values, and the reads one by one do the counting.
        counted.push_back("if (" + b + " is not null) then r" + n + " = r" + n + " + 1;");
        // After a row that did not read as a whole, each of its values on its own.
        oneByOne.push_back("failed = 0; begin select " + octets(columns[i]) + " from " + t +
                           " where rdb$db_key = :k into :" + b + "; " + kCaught + " failed = 1; end "
                           "if (failed = 1) then f" + n + " = f" + n + " + 1; else if (" + b +
                           " is not null) then r" + n + " = r" + n + " + 1;");
    }
    // Without columns there is nothing to read, and an empty select list would not be valid; the
    // block then only counts rows.
    const std::string readAll = columns.empty() ? std::string()
                                                : "begin select " + join(values, ", ") + " from " + t +
                                                      " where rdb$db_key = :k into " + join(into, ", ") + "; " +
                                                      kCaught + " failed = 1; end ";
    // last_failing starts as null, so the second count is made only if some row failed, and
    // n_later otherwise keeps its 0. Since last_failing is known only after the loop, the later
    // rows take a pass of their own.
    return "execute block returns (" + join(returns, ", ") + (returns.empty() ? "" : ", ") +
           "n_rows bigint, n_failing bigint, last_failing bigint, n_later bigint) as "
           "declare k char(8) character set octets; declare rv bigint; declare failed smallint; " +
           join(declarations, " ") + " begin " + join(start, " ") +
           " n_rows = 0; n_failing = 0; n_later = 0; for select rdb$db_key, rdb$record_version from " + t +
           " into :k, :rv do begin n_rows = n_rows + 1; failed = 0; " + readAll +
           "if (failed = 0) then begin " + join(counted, " ") + " end else begin n_failing = n_failing + 1; "
           "if (last_failing is null or rv > last_failing) then last_failing = rv; " + join(oneByOne, " ") +
           " end end if (last_failing is not null) then select count(*) from " + t +
           " where rdb$record_version > :last_failing into :n_later; suspend; end";
}

// Triggers that belong to no table. Inactive ones are listed as well, with their state in the
// third result.
std::string databaseTriggers()
{
    return "select rdb$trigger_name, rdb$trigger_type, coalesce(rdb$trigger_inactive, 0) from rdb$triggers "
           "where rdb$relation_name is null and coalesce(rdb$system_flag, 0) = 0 and rdb$trigger_type >= 8192 "
           "order by rdb$trigger_name";
}

// Oldest first, with the id deciding between equal times. Time and file name are cast in the same
// way as in otherAttachments.
std::string backupHistory()
{
    return "select rdb$backup_level, cast(cast(rdb$timestamp as timestamp) as varchar(32)), "
           "cast(rdb$file_name as varchar(1020) character set octets) from rdb$backup_history "
           "order by rdb$timestamp, rdb$backup_id";
}

}  // namespace sql
