// The names other attachments report, as a box shows them: what a workstation sends of itself is
// its own word, so it comes out short and without anything that would change how the box reads.
#include <gtest/gtest.h>

#include "Classes/Attachments.h"

namespace {

TEST(ShownName, KeepsTheNameAndNothingThatChangesTheBox)
{
    struct Case {
        const char* name;
        std::string raw;
        std::size_t max;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a plain name", "Belegando.exe", 60, "Belegando.exe"},
        {"umlauts stay", "Büro-Rechner Ärger", 60, "Büro-Rechner Ärger"},
        {"blanks at either end go", "  SYSDBA   ", 60, "SYSDBA"},
        {"line breaks, tabs and escapes", "WS\r\nFAKE\t\x1b[2J", 60, "WS??FAKE??[2J"},
        {"a C1 control", "a\u0085b", 60, "a?b"},
        {"marks that turn the text around", "exe.\u202Egnp", 60, "exe.?gnp"},
        {"bytes that are not UTF-8", "Bel\xff\xfe" "ando", 60, "Bel??ando"},
        {"cut short, the last character an ellipsis", "abcdefghij", 5, "abcd\u2026"},
        {"just as long stays whole", "abcde", 5, "abcde"},
        {"cut between characters, not in one", "äöüßä", 4, "äöü\u2026"},
        {"a character beyond the 16-bit range counts as one", "\U0001F600\U0001F600\U0001F600", 2,
         "\U0001F600\u2026"},
        {"only blanks", "   ", 60, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownName(c.raw, c.max), c.shown);
    }
}

}  // namespace
