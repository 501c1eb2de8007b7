// The statement texts, without a server: names from the catalogue reach them whole and quoted,
// texts escaped, and the plain sequence word for word as the earlier tool sent it.
#include <gtest/gtest.h>

#include "Classes/BGRepair.h"
#include "Classes/Statements.h"
#include "support/Fixture.h"

namespace {

using fixture::contains;

// Each name goes in raw and is compared with two quoted forms. An identifier doubles the double
// quotes and leaves apostrophes alone, a literal does the opposite: We"ird'Name becomes
// "We""ird'Name" as a column and 'We"ird''Name' as a text.
TEST(Statements, NamesAreQuotedAndTextsEscaped)
{
    // 31 and 63 characters; 63 is also the width of the col field that byteCheck returns, so a
    // name this long must come through uncut.
    const std::string long31(31, 'X'), long63 = std::string(62, 'y') + "Z";
    struct Case {
        // The expected forms are written out rather than built with sql::ident or sql::literal, so
        // a mistake in those two cannot cancel itself out.
        std::string name, identifier, literal;
    };
    const std::vector<Case> cases = {
        {"RECHNUNG", "\"RECHNUNG\"", "'RECHNUNG'"},
        {"Mandant", "\"Mandant\"", "'Mandant'"},
        {"We\"ird'Name", "\"We\"\"ird'Name\"", "'We\"ird''Name'"},
        {long31, "\"" + long31 + "\"", "'" + long31 + "'"},
        {long63, "\"" + long63 + "\"", "'" + long63 + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sql::ident(c.name), c.identifier);
        EXPECT_EQ(sql::literal(c.name), c.literal);
        // One name serves as table and column, so both places in the statement are checked for
        // quoting.
        EXPECT_EQ(sql::dropColumn(c.name, c.name), "alter table " + c.identifier + " drop " + c.identifier);
        EXPECT_EQ(sql::renameColumn("T", c.name, "N"), "alter table \"T\" alter column " + c.identifier + " to \"N\"");
        // Here the name is compared as text, so it needs the literal form, not the identifier
        // form.
        EXPECT_TRUE(contains(sql::dependentsOf(c.name, {c.name}), "= " + c.literal + " and"))
            << sql::dependentsOf(c.name, {c.name});
    }
}

TEST(Statements, ByteCheckNamesRowsByEveryKeyColumn)
{
    TBGRepair r;
    ColumnPlan art;
    // The entry has to stay the last one in the list: the table name passed below and the expected
    // 'ART' both depend on it.
    art.entry = r.toCorrectList().back().get();  // ZAHLUNG.ART
    art.hasOriginal = true;
    // Each key column appears twice in the row label, as a literal for its name and as an
    // identifier for its value, so a row reads like "ID = 7, Mandant = 2, ...".
    const std::string text = sql::byteCheck("ZAHLUNG", {&art}, {"ID", "Mandant", "We\"ird'Name"});
    EXPECT_TRUE(contains(text, "'ID = ' || \"ID\" || ', ' || 'Mandant = ' || \"Mandant\" || ', ' || "
                               "'We\"ird''Name = ' || \"We\"\"ird'Name\""))
        << text;
    EXPECT_TRUE(contains(text, "from \"ZAHLUNG\"")) << text;
    EXPECT_TRUE(contains(text, "col = 'ART'")) << text;
}

// A table of one column with a quoted name and 1000 characters: the whole block, as the server
// tests run it, so a change to any of its pieces shows here first.
TEST(Statements, ByteCheckOfAnOddTableWordForWord)
{
    // Table and column both carry a quote, so every place that names them shows its escaping. The
    // copy's name and the two domains do not occur in the first text; the copy comes in once
    // hasCopy is set.
    const TToCorrect odd("We\"ird'T", "Sp\"alte", "Sp\"alte_TMP", "1000", "DOM_X", "DOM_X_TMP");
    ColumnPlan column;
    column.entry = &odd;
    column.hasOriginal = true;
    // Rows holding one of five bytes are returned singly, and the tenth ends the block through
    // exit, before the summary row whose col is null. A read that fails lowers hi, listed bytes
    // raise lo, and both kinds of row count as pending: a failed row of version 9 and an old one
    // of version 5 with x'e4' give hi 9, lo 5, p 2, mp 9. Without a whole-number key kv is null,
    // so the key range stays null.
    EXPECT_EQ(sql::byteCheck("We\"ird'T", {&column}, {}),
        "execute block returns (col varchar(63), k char(8) character set octets, pk varchar(1000),"
        " last_old bigint, first_new bigint, first88 bigint, last88 bigint, key_first bigint, key_last"
        " bigint, pending bigint) as declare b0 varchar(1000) character set octets; declare a"
        " varchar(1000) character set octets; declare n integer = 0; declare failed smallint; declare rv"
        " bigint; declare lo bigint; declare hi bigint; declare f88 bigint; declare l88 bigint; declare"
        " kv bigint; declare kf bigint; declare kl bigint; declare s bigint = 0; declare skip smallint ="
        " 0; declare p bigint = 0; declare mp bigint; declare mx varchar(8) character set octets = null;"
        " begin if (skip = 0) then for select rdb$db_key, rdb$record_version, null from \"We\"\"ird'T\" into"
        " :k, :rv, :kv do begin failed = 0; begin b0 = null; select cast(\"Sp\"\"alte\" as varchar(1000)"
        " character set octets) from \"We\"\"ird'T\" where rdb$db_key = :k into :b0; when gdscode"
        " arith_except, gdscode transliteration_failed do begin failed = 1; b0 = null; end end if (failed"
        " = 1) then begin if (hi is null or rv < hi) then hi = rv; begin p = p + 1; if (mp is null or rv"
        " > mp) then mp = rv; if (kv is not null) then begin if (kf is null or kv < kf) then kf = kv; if"
        " (kl is null or kv > kl) then kl = kv; end end end else begin a = coalesce(b0, ''); if"
        " (position(x'81' in a) > 0 or position(x'8d' in a) > 0 or position(x'8f' in a) > 0 or"
        " position(x'90' in a) > 0 or position(x'9d' in a) > 0) then begin select null from \"We\"\"ird'T\""
        " where rdb$db_key = :k into :pk; if (position(x'81' in b0) > 0 or position(x'8d' in b0) > 0 or"
        " position(x'8f' in b0) > 0 or position(x'90' in b0) > 0 or position(x'9d' in b0) > 0) then begin"
        " col = 'Sp\"alte'; suspend; n = n + 1; if (n >= 10) then exit; end end if ((lo is null or rv >"
        " lo) and (position(x'c4' in a) > 0 or position(x'd6' in a) > 0 or position(x'dc' in a) > 0 or"
        " position(x'df' in a) > 0 or position(x'e4' in a) > 0 or position(x'f6' in a) > 0 or"
        " position(x'fc' in a) > 0 or position(x'e9' in a) > 0 or position(x'80' in a) > 0 or"
        " position(x'98' in a) > 0)) then lo = rv; if (position(x'88' in a) > 0) then begin if (f88 is"
        " null or rv < f88) then f88 = rv; if (l88 is null or rv > l88) then l88 = rv; end if (b0 is not"
        " null) then begin p = p + 1; if (mp is null or rv > mp) then mp = rv; if (kv is not null) then"
        " begin if (kf is null or kv < kf) then kf = kv; if (kl is null or kv > kl) then kl = kv; end end"
        " end end col = null; k = null; pk = null; last_old = lo; first_new = hi; first88 = f88; last88 ="
        " l88; key_first = kf; key_last = kl; pending = p; suspend; end");

    // With a copy, a whole-number key, rows left to laterRows and what the first look saw.
    column.hasCopy = true;
    sql::FirstLook seen;
    // Compared with s, the count of rows at or below mx: if 5 are still found, the second loop is
    // skipped and the saved figures are merged in; otherwise those rows are read again.
    seen.rows = 5;
    // Raw bytes that must come out as x'0180': the first keeps its leading zero, the second is
    // above 7f and must not be widened as a negative char.
    seen.highestKey = std::string("\x01\x80", 2);
    // All values differ, so a mix-up would show in the text. Merging keeps the larger lo, l88, mp
    // and kl and the smaller f88 and kf: a lo of 2 becomes 3, an f88 of 5 becomes 4.
    seen.lastOld = 3, seen.first88 = 4, seen.last88 = 6, seen.lastPending = 7, seen.keyFirst = -1, seen.keyLast = 9;
    // Added to p, not compared like the others.
    seen.pending = 2;
    const std::string text = sql::byteCheck("We\"ird'T", {&column}, {"ID"}, "ID", true, seen);
    // The case expression yields null where the copy is filled, so such a row is not pending. The
    // closing count runs only if a pending row's version reaches hi: with hi 8, an mp of 7 leaves
    // p as counted, an mp of 8 counts again below 8.
    for (const char* part : {
             "declare b0 varchar(1000) character set octets; declare a varchar(1000) character set octets;",
             "declare mx varchar(8) character set octets = x'0180'; begin for select rdb$db_key, rdb$record_version, "
             "\"ID\" from \"We\"\"ird'T\" into :k, :rv, :kv do begin if (reverse(k) <= mx) then s = s + 1;",
             "select case when \"Sp\"\"alte_TMP\" is null then cast(\"Sp\"\"alte\" as varchar(1000) character set "
             "octets) end from \"We\"\"ird'T\" where rdb$db_key = :k into :b0;",
             "select substring('ID = ' || \"ID\" from 1 for 1000) from \"We\"\"ird'T\" where rdb$db_key = :k into :pk;",
             "if (s = 5) then skip = 1; if (skip = 1) then begin if (lo is null or lo < 3) then lo = 3; "
             "if (f88 is null or f88 > 4) then f88 = 4; if (l88 is null or l88 < 6) then l88 = 6; "
             "if (kf is null or kf > -1) then kf = -1; if (kl is null or kl < 9) then kl = 9; "
             "if (mp is null or mp < 7) then mp = 7; p = p + 2; end ",
             "if (skip = 0) then for select rdb$db_key, rdb$record_version, \"ID\" from \"We\"\"ird'T\" "
             "where reverse(rdb$db_key) <= :mx into :k, :rv, :kv do begin if (hi is null or rv < hi) then begin",
             "if (hi is not null and mp >= hi) then select count(*), min(\"ID\"), max(\"ID\") from \"We\"\"ird'T\" "
             "where rdb$record_version < :hi and (case when \"Sp\"\"alte_TMP\" is null then cast(\"Sp\"\"alte\" as "
             "varchar(1000) character set octets) end is not null) into :p, :kf, :kl; col = null;"})
        EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
}

TEST(Statements, PlainSequenceWordForWord)
{
    const std::vector<std::string> plain = TBGRepair::plainSequence();
    // 63 statements: four for domains, five steps over 11 columns each, four to clean up. A step
    // finishes for all columns before the next begins, so the first column sits at 4, 15, 26, 37
    // and 48. ASSERT stops here because the indexes below need the full length.
    ASSERT_EQ(plain.size(), 4u + 5u * 11u + 4u);
    EXPECT_EQ(plain.front(), "create domain DOM_AKTZ_TMP as varchar(80) character set win1251");
    EXPECT_EQ(plain[4], "alter table RECHNUNG alter column NR_STRING type DOM_TEXT80_TMP");
    EXPECT_EQ(plain[15], "alter table RECHNUNG add NR_STRING_TMP DOM_TEXT80");
    // The cast through NONE keeps the bytes and only changes how they are read: e4 is a Cyrillic
    // letter in win1251 and ä in win1252. A direct cast would convert the letter instead.
    EXPECT_EQ(plain[26],
              "UPDATE RECHNUNG SET\tNR_STRING_TMP =\t\tcast(cast(NR_STRING as varchar(80) character set NONE) "
              "as varchar(80) character set win1252)");
    // Must come after the update at 26, which still reads this column; the rename at 48 in turn
    // needs the name to be free.
    EXPECT_EQ(plain[37], "alter table RECHNUNG drop NR_STRING");
    EXPECT_EQ(plain[48], "ALTER TABLE RECHNUNG ALTER COLUMN NR_STRING_TMP TO NR_STRING");
    // Fifth column of the update step, 26 + 4. Its copy has a shortened name of 29 characters,
    // where the full name plus _TMP would have 33, so the copy's name cannot be derived by
    // appending.
    EXPECT_EQ(plain[30],
              "UPDATE RECHNUNG SET\tZAHLUNGSVORGANG_ZAHLUNGSS_TMP =\t\tcast(cast(ZAHLUNGSVORGANG_ZAHLUNGSSTAND "
              "as varchar(250) character set NONE) as varchar(250) character set win1252)");
    // The temporary domains go last, since the original columns use them until they are dropped.
    EXPECT_EQ(plain.back(), "drop domain DOM_BESCHREIBUNGSTEXT_TMP");
}

}  // namespace
