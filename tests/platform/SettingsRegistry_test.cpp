// The database folder from the registry: which value types count and what becomes of their bytes.
#include <string>

#include "Platform/Settings.h"
#include "Platform/Utf.h"
#include "WinTestSupport.h"

namespace {

using namespace std::string_literals;
using bgtest::Bytes;
using bgtest::utf16Bytes;

// `data` reaches the registry byte for byte, so a row spells out its own terminating NUL when it
// wants one. An empty `expected` covers both an empty value and a type that does not count.
struct FolderCase {
    const char* name;
    DWORD type;
    Bytes data;
    std::u16string expected;
};

// Googletest finds this by argument-dependent lookup; without it a failure would print the raw
// bytes of the struct instead of the case name.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// Adds half a UTF-16 unit: "C:\Daten" is 8 units or 16 bytes and becomes 17. The rows using it
// expect the lone byte to be dropped.
Bytes withOddByte(const std::u16string& text)
{
    Bytes b = utf16Bytes(text);
    b.push_back('X');
    return b;
}

std::vector<FolderCase> folderCases()
{
    // 3 + 100000 + 1 = 100004 units, so 200008 bytes without the NUL; a reader with a fixed path
    // buffer would fail here.
    const std::u16string longFolder = u"C:\\" + std::u16string(100000, u'd') + u"\\";
    // Literals with a NUL inside need the `s` suffix: converted from a plain pointer, the string
    // would end at the first NUL and the case would test something else.
    return {
        {"RegSzWithNul", REG_SZ, utf16Bytes(u"C:\\Daten\0"s), u"C:\\Daten"},
        {"RegSzEndingInBackslash", REG_SZ, utf16Bytes(u"C:\\Daten\\\0"s), u"C:\\Daten\\"},
        {"RegSzEndingInSlash", REG_SZ, utf16Bytes(u"C:\\Daten/\0"s), u"C:\\Daten/"},
        {"RegSzWithoutNul", REG_SZ, utf16Bytes(u"C:\\Daten"), u"C:\\Daten"},
        {"RegSzSpacesKept", REG_SZ, utf16Bytes(u"  C:\\Daten \t\0"s), u"  C:\\Daten \t"},
        {"RegSzOnlyTheLastNulDropped", REG_SZ, utf16Bytes(u"C:\\Daten\0\0"s), u"C:\\Daten\0"s},
        {"RegSzInnerNulKept", REG_SZ, utf16Bytes(u"C:\\A\0B\0"s), u"C:\\A\0B"s},
        {"RegSzNonAscii", REG_SZ, utf16Bytes(u"D:\\Büro\\Belege €\\\U0001F4C1\0"s),
         u"D:\\Büro\\Belege €\\\U0001F4C1"},
        {"RegSzOddSize", REG_SZ, withOddByte(u"C:\\Daten\0"s), u"C:\\Daten"},
        {"RegSzEmpty", REG_SZ, {}, u""},
        {"RegSzOnlyNul", REG_SZ, utf16Bytes(u"\0"s), u""},
        {"RegSzVeryLong", REG_SZ, utf16Bytes(longFolder + u'\0'), longFolder},
        {"RegExpandSzNotExpanded", REG_EXPAND_SZ, utf16Bytes(u"C:\\Users\\%USERNAME%\\Daten\0"s),
         u"C:\\Users\\%USERNAME%\\Daten"},
        {"RegBinaryWithNul", REG_BINARY, utf16Bytes(u"C:\\Daten\0"s), u"C:\\Daten"},
        {"RegBinaryWithoutNul", REG_BINARY, utf16Bytes(u"C:\\Daten"), u"C:\\Daten"},
        {"RegBinaryOddSize", REG_BINARY, withOddByte(u"C:\\Daten"), u"C:\\Daten"},
        {"RegBinaryOddSizeAfterNul", REG_BINARY, withOddByte(u"C:\\Daten\0"s), u"C:\\Daten"},
        {"RegBinaryOneByte", REG_BINARY, {'C'}, u""},
        {"RegBinaryVeryLongOddSize", REG_BINARY, withOddByte(longFolder), longFolder},
        {"RegDwordIsMissing", REG_DWORD, {0x43, 0x00, 0x3A, 0x00}, u""},
        {"RegQwordIsMissing", REG_QWORD, utf16Bytes(u"C:\\D"), u""},
        {"RegMultiSzIsMissing", REG_MULTI_SZ, utf16Bytes(u"C:\\Daten\0\0"s), u""},
        {"RegNoneIsMissing", REG_NONE, utf16Bytes(u"C:\\Daten\0"s), u""},
    };
}

class FolderValue : public bgtest::SettingsKeyTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderValue, IsReadAsStored)
{
    const FolderCase& c = GetParam();
    // Creates the key as well when it is missing, so no createKey() call is needed first.
    setValue(platform::win::kFolderValue, c.type, c.data);
    const std::u16string folder = platform::readDatabaseFolder();
    // Checked apart from the text, so that a failing long case still reports two lengths.
    EXPECT_EQ(folder.size(), c.expected.size());
    // Compared as UTF-8 so that a failure shows readable text; the long cases stay out of the output.
    if (c.expected.size() < 200) EXPECT_EQ(platform::toUtf8(folder), platform::toUtf8(c.expected));
    else EXPECT_TRUE(folder == c.expected);
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, FolderValue, ::testing::ValuesIn(folderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class FolderSetting : public bgtest::SettingsKeyTest {};

TEST_F(FolderSetting, MissingKeyOrValueIsEmpty)
{
    EXPECT_EQ(platform::readDatabaseFolder(), u"");
    // The first read had no key at all; from here on the key exists but holds no value.
    createKey();
    EXPECT_EQ(platform::readDatabaseFolder(), u"");
    // Another value of the key is not the folder.
    setValue(L"Datenbank2", REG_SZ, utf16Bytes(u"C:\\Daten\0"s));
    EXPECT_EQ(platform::readDatabaseFolder(), u"");
}

TEST_F(FolderSetting, ExpandReferenceIsOneTheSystemWouldExpand)
{
    // Guards the unexpanded case above: here %USERNAME% really is a reference with a value.
    wchar_t expanded[512];
    // A return of 0 means the call failed. An undefined variable is copied through unchanged,
    // which the comparison below catches.
    ASSERT_GT(ExpandEnvironmentStringsW(L"%USERNAME%", expanded, 512), 0u);
    EXPECT_STRNE(expanded, L"%USERNAME%");
}

TEST_F(FolderSetting, FolderWithOrWithoutFinalBackslashEndsTheSame)
{
    // The engine appends the separator unless the text ends with it; on Windows that is "\",
    // so a final "/" is not taken for one.
    ASSERT_EQ(platform::folderSeparator(), u'\\');
    const struct {
        std::u16string stored;
        std::u16string folder;
    } cases[] = {
        {u"C:\\Daten", u"C:\\Daten\\"},
        {u"C:\\Daten\\", u"C:\\Daten\\"},
        {u"C:\\Daten/", u"C:\\Daten/\\"},
    };
    // Each pass overwrites the same value; the key itself goes away in TearDown.
    for (const auto& c : cases) {
        setValue(platform::win::kFolderValue, REG_SZ, utf16Bytes(c.stored + u'\0'));
        std::u16string folder = platform::readDatabaseFolder();
        // empty() has to come first, because back() on an empty string is undefined. "C:\Daten/"
        // ends in a slash, so it gains a backslash and becomes "C:\Daten/\".
        if (folder.empty() || folder.back() != platform::folderSeparator()) folder += platform::folderSeparator();
        EXPECT_EQ(platform::toUtf8(folder), platform::toUtf8(c.folder)) << platform::toUtf8(c.stored);
    }
}

}  // namespace
