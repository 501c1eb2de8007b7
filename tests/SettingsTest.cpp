// The Linux settings files: where they are, what a value is, and when a password in them is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <type_traits>

#include "Platform/Settings.h"
#include "support/Fixture.h"

namespace {

struct FolderCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::u16string expected;
};

TEST(Settings, DatabaseFolderIsReadAsStored)
{
    const std::vector<FolderCase> cases = {
        {"no file", std::nullopt, u""},
        {"no group", "[Andere]\nDatenbank=/srv/x\n", u""},
        {"no key", "[Dateiablage]\nAnderes=/srv/x\n", u""},
        {"empty value", "[Dateiablage]\nDatenbank=\n", u""},
        {"plain", "[Dateiablage]\nDatenbank=/srv/belegando\n", u"/srv/belegando"},
        {"trailing slash kept", "[Dateiablage]\nDatenbank=/srv/belegando/\n", u"/srv/belegando/"},
        {"spaces kept", "[Dateiablage]\nDatenbank= /srv/b \n", u" /srv/b "},
        {"quoted spaces", "[Dateiablage]\nDatenbank=\"  /srv/b  \"\n", u"  /srv/b  "},
        {"CRLF lines", "[Dateiablage]\r\nDatenbank=/srv/b\r\n", u"/srv/b"},
        {"UTF-8", "[Dateiablage]\nDatenbank=/srv/Bel\xC3\xA9gando\n", u"/srv/Belégando"},
        {"backslash kept", "[Dateiablage]\nDatenbank=C:\\Daten\\\n", u"C:\\Daten\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Settings s;
        if (c.file) s.writeRaw(*c.file);
        EXPECT_TRUE(platform::readDatabaseFolder() == c.expected);
    }
}

TEST(Settings, UnreadableFileGivesEmptyFolder)
{
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    fixture::Settings s;
    s.writeRaw("[Dateiablage]\nDatenbank=/srv/x\n", 0000);
    EXPECT_TRUE(platform::readDatabaseFolder().empty());
}

TEST(Settings, PasswordOnlyFromAPrivateFile)
{
    fixture::Settings s;
    s.writeOwn("[Verbindung]\nPasswort=geheim-123\n", 0600);
    EXPECT_TRUE(platform::readCredentials().password.text() == u"geheim-123");
    EXPECT_EQ(platform::readCredentials().user, u"sysdba");

    for (int mode : {0640, 0604, 0660, 0644}) {
        SCOPED_TRACE(mode);
        s.writeOwn("[Verbindung]\nPasswort=geheim-123\n", mode);
        try {
            platform::readCredentials();
            ADD_FAILURE() << "a readable password file was accepted";
        } catch (const platform::SettingsError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("chmod 600"), std::string::npos);
            EXPECT_EQ(what.find("geheim-123"), std::string::npos) << "the message must not show the password";
        }
    }
    // Without a password the permissions do not matter.
    s.writeOwn("[Verbindung]\nBenutzer=ADMIN\n", 0644);
    EXPECT_EQ(platform::readCredentials().user, u"ADMIN");
    EXPECT_TRUE(platform::readCredentials().password.empty());
}

// The folder comes from the application's file only, the login from the tool's own only; a login
// the previous version read from the application's file is never taken, and the user is told so.
TEST(Settings, FolderFromTheApplicationsFileLoginFromTheTools)
{
    struct Case {
        const char* name;
        std::string application, tool;
        std::u16string folder, user, password;
        bool refused;  // pointed to the tool's file
    };
    const std::vector<Case> cases = {
        {"each in its own", "[Dateiablage]\nDatenbank=/srv/b\n", "[Verbindung]\nBenutzer=ADMIN\nPasswort=g-1\n",
         u"/srv/b", u"ADMIN", u"g-1", false},
        {"folder in the tool's file", "", "[Dateiablage]\nDatenbank=/srv/b\n", u"", u"sysdba", u"", false},
        {"user alone in the application's", "[Verbindung]\nBenutzer=ADMIN\n", "", u"", u"sysdba", u"", false},
        {"previous version's login", "[Dateiablage]\nDatenbank=/srv/b\n[Verbindung]\nPasswort=g-1\n", "",
         u"/srv/b", u"", u"", true},
        {"previous version's login, tool's user only", "[Verbindung]\nPasswort=g-1\n", "[Verbindung]\nBenutzer=A\n",
         u"", u"", u"", true},
        {"moved", "[Verbindung]\nPasswort=alt\n", "[Verbindung]\nPasswort=g-1\n", u"", u"sysdba", u"g-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Settings s;
        if (!c.application.empty()) s.writeRaw(c.application);
        if (!c.tool.empty()) s.writeOwn(c.tool);
        EXPECT_TRUE(platform::readDatabaseFolder() == c.folder);
        try {
            const platform::Credentials login = platform::readCredentials();
            EXPECT_FALSE(c.refused);
            EXPECT_TRUE(login.user == c.user);
            EXPECT_TRUE(login.password.text() == c.password);
        } catch (const platform::SettingsError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            const std::string what = e.what();
            EXPECT_NE(what.find(s.toolFile()), std::string::npos) << what;
            EXPECT_EQ(what.find("g-1"), std::string::npos) << "the message must not show the password";
        }
    }
}

// The password travels in a type that wipes itself: nothing of it stays in an object it moved out
// of or that ended, also where it is short enough to sit in the object rather than on the heap.
TEST(Settings, PasswordLeavesNothingInTheObjectsItPasses)
{
    static_assert(!std::is_copy_constructible_v<platform::Credentials>, "a password is never copied");
    using Secret = platform::Secret<char16_t>;
    const std::u16string password = u"g3h31m";
    // From its second character: a move clears the first, which hides nothing.
    const auto holds = [&password](const unsigned char* storage, std::size_t size) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(password.data() + 1);
        const std::size_t n = (password.size() - 1) * sizeof(char16_t);
        return std::search(storage, storage + size, bytes, bytes + n) != storage + size;
    };
    alignas(std::u16string) unsigned char plain[sizeof(std::u16string)];
    alignas(Secret) unsigned char first[sizeof(Secret)], second[sizeof(Secret)];
    auto* text = new (plain) std::u16string(password);
    auto* a = new (first) Secret(std::move(*text));
    auto* b = new (second) Secret(std::move(*a));
    EXPECT_TRUE(b->text() == password);
    EXPECT_FALSE(holds(plain, sizeof plain)) << "the text handed over";
    EXPECT_FALSE(holds(first, sizeof first)) << "the secret moved from";
    text->~basic_string();
    a->~Secret();
    b->~Secret();
    EXPECT_FALSE(holds(second, sizeof second)) << "the secret that ended";
}

}  // namespace
