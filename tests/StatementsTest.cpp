// The statement texts, without a server: names from the catalogue reach them whole and quoted,
// texts escaped, and the plain sequence word for word as the earlier tool sent it.
#include <gtest/gtest.h>

#include "Classes/BGRepair.h"
#include "Classes/Statements.h"
#include "support/Fixture.h"

namespace {

using fixture::contains;

TEST(Statements, NamesAreQuotedAndTextsEscaped)
{
    const std::string long31(31, 'X'), long63 = std::string(62, 'y') + "Z";
    struct Case {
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
        EXPECT_EQ(sql::dropColumn(c.name, c.name), "alter table " + c.identifier + " drop " + c.identifier);
        EXPECT_EQ(sql::renameColumn("T", c.name, "N"), "alter table \"T\" alter column " + c.identifier + " to \"N\"");
        EXPECT_TRUE(contains(sql::dependentsOf(c.name, {c.name}), "= " + c.literal + " and")) << sql::dependentsOf(c.name, {c.name});
    }
}

TEST(Statements, ByteCheckNamesRowsByEveryKeyColumn)
{
    TBGRepair r;
    ColumnPlan art;
    art.entry = r.ToCorrectList().back().get();  // ZAHLUNG.ART
    art.hasOriginal = true;
    const std::string text = sql::byteCheck("ZAHLUNG", {&art}, {"ID", "Mandant", "We\"ird'Name"});
    EXPECT_TRUE(contains(text, "'ID = ' || \"ID\" || ', ' || 'Mandant = ' || \"Mandant\" || ', ' || "
                               "'We\"ird''Name = ' || \"We\"\"ird'Name\""))
        << text;
    EXPECT_TRUE(contains(text, "from \"ZAHLUNG\"")) << text;
    EXPECT_TRUE(contains(text, "col = 'ART'")) << text;
}

TEST(Statements, PlainSequenceWordForWord)
{
    const std::vector<std::string> plain = TBGRepair::PlainSequence();
    ASSERT_EQ(plain.size(), 4u + 5u * 11u + 4u);
    EXPECT_EQ(plain.front(), "create domain DOM_AKTZ_TMP as varchar(80) character set win1251");
    EXPECT_EQ(plain[4], "alter table RECHNUNG alter column NR_STRING type DOM_TEXT80_TMP");
    EXPECT_EQ(plain[15], "alter table RECHNUNG add NR_STRING_TMP DOM_TEXT80");
    EXPECT_EQ(plain[26], "UPDATE RECHNUNG SET\tNR_STRING_TMP =\t\tcast(cast(NR_STRING as varchar(80) character set NONE) "
                         "as varchar(80) character set win1252)");
    EXPECT_EQ(plain[37], "alter table RECHNUNG drop NR_STRING");
    EXPECT_EQ(plain[48], "ALTER TABLE RECHNUNG ALTER COLUMN NR_STRING_TMP TO NR_STRING");
    EXPECT_EQ(plain[30], "UPDATE RECHNUNG SET\tZAHLUNGSVORGANG_ZAHLUNGSS_TMP =\t\tcast(cast(ZAHLUNGSVORGANG_ZAHLUNGSSTAND "
                         "as varchar(250) character set NONE) as varchar(250) character set win1252)");
    EXPECT_EQ(plain.back(), "drop domain DOM_BESCHREIBUNGSTEXT_TMP");
}

}  // namespace
