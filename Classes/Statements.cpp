#include "Statements.h"

#include "Text.h"

namespace sql {
namespace {

std::string doubled(std::string_view s, char quote)
{
    std::string out(1, quote);
    for (const char c : s) {
        out += c;
        if (c == quote) out += quote;
    }
    return out + quote;
}

std::string literals(const std::vector<std::string>& names)
{
    std::vector<std::string> quoted;
    for (const std::string& n : names) quoted.push_back(literal(n));
    return join(quoted, ",");
}

std::string varchar(std::string_view length, std::string_view charset)
{
    return "varchar(" + std::string(length) + ") character set " + std::string(charset);
}

// The value of `column` relabelled: its WIN1251-labelled bytes taken as Windows-1252.
std::string relabelled(std::string_view column, std::string_view length)
{
    return "cast(cast(" + std::string(column) + " as " + varchar(length, "NONE") + ") as " + varchar(length, "win1252") +
           ")";
}

// True where the octets `b` hold one of the five bytes without a meaning in Windows-1252.
std::string badBytes(std::string_view b)
{
    std::vector<std::string> any;
    for (const char* x : {"81", "8D", "8F", "90", "9D"})
        any.push_back("position(x'" + std::string(x) + "' in " + std::string(b) + ") > 0");
    return join(any, " or ");
}

const char kCaught[] = "when gdscode arith_except, gdscode transliteration_failed do";

}  // namespace

std::string ident(std::string_view name) { return doubled(name, '"'); }
std::string literal(std::string_view text) { return doubled(text, '\''); }

std::vector<std::string> plainSequence(const std::vector<std::unique_ptr<TToCorrect>>& list)
{
    std::vector<std::string> out;
    for (const TempDomain& d : kTempDomains)
        out.push_back("create domain " + std::string(d.name) + " as " + varchar(std::to_string(d.length), "win1251"));
    for (const auto& e : list)
        out.push_back("alter table " + e->FTableName + " alter column " + e->FFieldName + " type " + e->FTempDomainName);
    for (const auto& e : list) out.push_back("alter table " + e->FTableName + " add " + e->FTempFieldName + " " + e->FDomainName);
    for (const auto& e : list)
        out.push_back("UPDATE " + e->FTableName + " SET\t" + e->FTempFieldName + " =\t\t" +
                      relabelled(e->FFieldName, e->FFieldLength));
    for (const auto& e : list) out.push_back("alter table " + e->FTableName + " drop " + e->FFieldName);
    for (const auto& e : list)
        out.push_back("ALTER TABLE " + e->FTableName + " ALTER COLUMN " + e->FTempFieldName + " TO " + e->FFieldName);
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
    return "alter table " + ident(table) + " alter column " + ident(column) + " type " + ident(domain);
}

std::string addColumn(std::string_view table, std::string_view column, std::string_view domain)
{
    return "alter table " + ident(table) + " add " + ident(column) + " " + ident(domain);
}

std::string dropColumn(std::string_view table, std::string_view column)
{
    return "alter table " + ident(table) + " drop " + ident(column);
}

std::string renameColumn(std::string_view table, std::string_view from, std::string_view to)
{
    return "alter table " + ident(table) + " alter column " + ident(from) + " to " + ident(to);
}

// ---------------------------------------------------------------------------------------------

std::string copyReadable(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    const std::string t = ident(table);
    std::vector<std::string> decl, all, into, pending, set;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TToCorrect& e = *columns[i]->entry;
        const std::string n = std::to_string(i), f = ident(e.FFieldName), tmp = ident(e.FTempFieldName);
        decl.push_back("declare v" + n + " type of column " + t + "." + f + ";");
        decl.push_back("declare t" + n + " type of column " + t + "." + tmp + ";");
        all.push_back(f);
        all.push_back(tmp);
        into.push_back(":v" + n);
        into.push_back(":t" + n);
        pending.push_back("(t" + n + " is null and v" + n + " is not null)");
        set.push_back(tmp + " = coalesce(" + tmp + ", :v" + n + ")");
    }
    const std::string caught = std::string(kCaught) + " ok = 0;";
    const std::string byKey = " where rdb$db_key = :k";
    return "execute block returns (r bigint) as declare k char(8) character set octets; declare ok smallint; " +
           join(decl, " ") + " begin r = 0; for select rdb$db_key from " + t + " into :k do begin ok = 1; " +
           "begin select " + join(all, ", ") + " from " + t + byKey + " into " + join(into, ", ") + "; " + caught +
           " end " + "if (ok = 1 and (" + join(pending, " or ") + ")) then begin update " + t + " set " +
           join(set, ", ") + byKey + "; " + caught + " end " + "if (ok = 0) then r = r + 1; end suspend; end";
}

std::string relabelCopy(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    std::vector<std::string> set, where;
    for (const ColumnPlan* c : columns) {
        const TToCorrect& e = *c->entry;
        const std::string f = ident(e.FFieldName), tmp = ident(e.FTempFieldName);
        const std::string value = c->onTempDomain() ? relabelled(f, e.FFieldLength) : f;
        set.push_back(tmp + " = coalesce(" + tmp + ", " + value + ")");
        where.push_back("(" + tmp + " is null and " + f + " is not null)");
    }
    return "UPDATE " + ident(table) + " SET " + join(set, ", ") + " WHERE " + join(where, " or ");
}

std::string countToCopy(std::string_view table, const std::vector<ColumnPlan*>& columns)
{
    std::vector<std::string> counts;
    for (const ColumnPlan* c : columns) {
        const std::string f = ident(c->entry->FFieldName);
        counts.push_back(c->hasCopy ? "count(case when " + ident(c->entry->FTempFieldName) + " is null then " + f + " end)"
                                    : "count(" + f + ")");
    }
    return "select " + join(counts, ", ") + " from " + ident(table);
}

std::string byteCheck(std::string_view table, const std::vector<ColumnPlan*>& columns,
                      const std::vector<std::string>& keyColumns)
{
    const std::string t = ident(table);
    // A value with a copy is not looked at: the original may no longer read.
    const auto value = [](const ColumnPlan* c) {
        const std::string octets =
            "cast(" + ident(c->entry->FFieldName) + " as " + varchar(c->entry->FFieldLength, "octets") + ")";
        return c->hasCopy ? "case when " + ident(c->entry->FTempFieldName) + " is null then " + octets + " end" : octets;
    };
    std::vector<std::string> decl, values, into, reset, one, joined, report;
    int total = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string b = "b" + std::to_string(i);
        decl.push_back("declare " + b + " varchar(1000) character set octets;");
        values.push_back(value(columns[i]));
        into.push_back(":" + b);
        reset.push_back(b + " = null;");
        one.push_back("begin " + b + " = null; select " + value(columns[i]) + " from " + t +
                      " where rdb$db_key = :k into :" + b + "; " + kCaught + " begin " + b + " = null; whole = 0; end end");
        joined.push_back("coalesce(" + b + ", '')");
        report.push_back("if (" + badBytes(b) + ") then begin col = " + literal(columns[i]->entry->FFieldName) +
                         "; suspend; n = n + 1; if (n >= 10) then exit; end");
        total += std::stoi(columns[i]->entry->FFieldLength);
    }
    // Most rows read in every column: one look at all of them. A row where some value does not
    // read under WIN1251 was written correctly and needs no relabelling, but its other values are
    // still looked at one by one. Rows written correctly lie together, so after such a row the
    // next one is looked at column by column straight away; each value that does not read costs
    // an exception, and the failed look at the whole row would be one more.
    const std::string eachColumn = join(one, " ");
    const std::string look =
        columns.size() == 1
            ? eachColumn
            : "if (fast = 1) then begin " + join(reset, " ") + " select " + join(values, ", ") + " from " + t +
                  " where rdb$db_key = :k into " + join(into, ", ") + "; " + kCaught + " begin fast = 0; " + eachColumn +
                  " end end else begin whole = 1; " + eachColumn + " fast = whole; end";
    // One search over the row's bytes; only a row with a hit is searched column by column.
    const std::string search = "a = " + join(joined, " || ") + "; if (" + badBytes("a") + ") then begin " +
                               join(report, " ") + " end";
    decl.push_back("declare a varchar(" + std::to_string(total) + ") character set octets;");
    std::vector<std::string> key;
    for (const std::string& k : keyColumns) key.push_back(literal(k + " = ") + " || " + ident(k));
    const std::string keyText = key.empty() ? "null" : "substring(" + join(key, " || ', ' || ") + " from 1 for 1000)";
    return "execute block returns (col varchar(63), k char(8) character set octets, pk varchar(1000)) as " +
           join(decl, " ") + " declare n integer = 0; declare fast smallint = 1; declare whole smallint; " +
           "begin for select rdb$db_key, " + keyText + " from " + t + " into :k, :pk do begin " + look + " " + search +
           " end end";
}

// ---------------------------------------------------------------------------------------------

std::string otherAttachments()
{
    return "select count(*) from mon$attachments where mon$attachment_id <> current_connection and mon$system_flag = 0";
}

std::string domains(const std::vector<std::string>& names)
{
    return "select f.rdb$field_name, f.rdb$field_type, f.rdb$character_length, cs.rdb$character_set_name "
           "from rdb$fields f left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
           "where f.rdb$field_name in (" + literals(names) + ")";
}

std::string tableColumns(const std::vector<std::string>& tables)
{
    return "select r.rdb$relation_name, r.rdb$format, f.rdb$field_name, f.rdb$field_source from rdb$relations r "
           "left join rdb$relation_fields f on f.rdb$relation_name = r.rdb$relation_name "
           "where r.rdb$relation_name in (" + literals(tables) + ")";
}

std::string dependentsOf(std::string_view table, const std::vector<std::string>& columns)
{
    return "select distinct d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
           "where d.rdb$depended_on_name = " + literal(table) +
           " and d.rdb$depended_on_type = 0 and d.rdb$field_name in (" + literals(columns) + ")";
}

std::string indicesOn(std::string_view table, const std::vector<std::string>& columns)
{
    return "select distinct s.rdb$index_name from rdb$index_segments s join rdb$indices i on i.rdb$index_name = "
           "s.rdb$index_name where i.rdb$relation_name = " + literal(table) + " and s.rdb$field_name in (" +
           literals(columns) + ")";
}

std::string primaryKeyColumns(const std::vector<std::string>& tables)
{
    return "select rc.rdb$relation_name, s.rdb$field_name from rdb$relation_constraints rc join rdb$index_segments s "
           "on s.rdb$index_name = rc.rdb$index_name where rc.rdb$constraint_type = 'PRIMARY KEY' and "
           "rc.rdb$relation_name in (" + literals(tables) + ") order by rc.rdb$relation_name, s.rdb$field_position";
}

std::string domainUses(std::string_view domain)
{
    return "select count(*) from rdb$relation_fields where rdb$field_source = " + literal(domain);
}

}  // namespace sql
