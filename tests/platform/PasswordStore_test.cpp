// The login from the registry: the user name, and the password that is only ever stored encrypted.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Settings.h"
#include "Platform/Utf.h"
#include "Platform/win/PasswordStore.h"
#include "WinTestSupport.h"
// After WinTestSupport.h: it needs the types of windows.h.
#include <wincrypt.h>

namespace {

using namespace std::string_literals;
using bgtest::Bytes;
using bgtest::makePassword;
using bgtest::utf16Bytes;

// An empty needle would match in a non-empty haystack, since std::search then returns its start.
// The callers pass only non-empty passwords, so a match means that the bytes really occur.
bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The tests work on the real HKEY_CURRENT_USER. The base fixture makes sure that neither settings
// key exists at the start, so each test has to create whatever it wants readCredentials to find.
class Login : public bgtest::SettingsKeyTest {};

TEST_F(Login, DefaultsWithoutKey)
{
    // A missing login is no error: the user falls back to sysdba and the password comes back
    // empty. Later tests rely on that empty password to show that nothing was stored.
    const platform::Credentials c = platform::readCredentials();
    EXPECT_EQ(c.user, u"sysdba");
    EXPECT_TRUE(c.password.empty());
}

TEST_F(Login, UserNameFromValueOrDefault)
{
    // setValue adds no terminating NUL, so each string brings its own, and the s suffix keeps it
    // in the length: the "empty" case is one NUL, two bytes. A user value that is empty or of the
    // wrong type falls back to the default, while a password value of the wrong type is refused.
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
        std::u16string user;
    } cases[] = {
        {"set", REG_SZ, utf16Bytes(u"pruefer\0"s), u"pruefer"},
        {"empty", REG_SZ, utf16Bytes(u"\0"s), u"sysdba"},
        {"dword", REG_DWORD, {1, 0, 0, 0}, u"sysdba"},
    };
    for (const auto& c : cases) {
        // The cases need no cleanup between them, because each round overwrites the same value
        // with a new type and data.
        setValue(platform::win::kUserValue, c.type, c.data);
        // Both sides are turned into UTF-8 so that a failure prints readable text instead of
        // UTF-16 units.
        EXPECT_EQ(platform::toUtf8(platform::readCredentials().user), platform::toUtf8(c.user)) << c.name;
    }
}

TEST_F(Login, StoredPasswordReadsBackAndIsNotPlainInRegistry)
{
    // The second password leaves ASCII and the basic plane: U+1F511 takes two UTF-16 units and
    // four UTF-8 bytes. The third starts and ends with a blank, and storePassword must keep both;
    // only the command line helper drops blanks at the end.
    const std::u16string passwords[] = {
        makePassword(),
        makePassword(u"Grüße € \U0001F511 "),
        makePassword(u" ") + u" ",
    };
    for (const auto& pw : passwords) {
        platform::win::storePassword(pw);
        DWORD type = 0;
        Bytes stored;
        // An assertion that ends the test, because without a value the type and byte checks below
        // would look at nothing.
        ASSERT_TRUE(readValue(platform::win::kPasswordValue, type, stored));
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        // The stored bytes are searched for the password in UTF-16 and then in UTF-8, so plain
        // text in either encoding is noticed.
        EXPECT_FALSE(contains(stored, utf16Bytes(pw)));
        const std::string utf8 = platform::toUtf8(pw);
        EXPECT_FALSE(contains(stored, Bytes(utf8.begin(), utf8.end())));
        // Compared without printing: a failure must not show the password.
        EXPECT_TRUE(platform::readCredentials().password.text() == pw);
    }
}

// The application's key is the application's: storing never writes it, and reading takes no login from it.
TEST_F(Login, StoredInTheToolsKeyOnly)
{
    // The first store runs while neither key exists. Only then can the checks below tell which key
    // storePassword creates.
    platform::win::storePassword(makePassword());
    EXPECT_TRUE(keyExists(platform::win::kToolKey));
    EXPECT_FALSE(keyExists(platform::win::kApplicationKey)) << "storing the password made the application's key";

    // The application's own values of these names, whatever they hold, are none of the tool's.
    createKey(platform::win::kApplicationKey);
    // setValueIn names the key outright, because setValue would send both of these names to the
    // tool's key. The password is planted as REG_SZ, a type readCredentials refuses in the tool's
    // key, so taking it from here would not go unnoticed.
    setValueIn(platform::win::kApplicationKey, platform::win::kUserValue, REG_SZ, utf16Bytes(u"belegando\0"s));
    setValueIn(platform::win::kApplicationKey, platform::win::kPasswordValue, REG_SZ, utf16Bytes(u"fremd\0"s));
    const std::u16string pw = makePassword();
    platform::win::storePassword(pw);
    const platform::Credentials c = platform::readCredentials();
    // The tool's key holds a password but no user, so the default shows that "belegando" was not
    // picked up from the application's key.
    EXPECT_EQ(c.user, u"sysdba");
    EXPECT_TRUE(c.password.text() == pw);
    DWORD type = 0;
    Bytes value;
    // The key is passed explicitly, since readValue would otherwise look for the password in the
    // tool's key.
    ASSERT_TRUE(readValue(platform::win::kPasswordValue, type, value, platform::win::kApplicationKey));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_TRUE(value == utf16Bytes(u"fremd\0"s)) << "the application's value was changed";
}

// Where the previous version left the login in the application's key, the tool says where it belongs now.
TEST_F(Login, PreviousVersionsPasswordInTheApplicationsKeyIsPointedOut)
{
    const std::u16string old = makePassword();
    // The old password is planted in its protected form and written directly, since storePassword
    // would put it into the tool's key. It stays there through all the cases below.
    setValueIn(platform::win::kApplicationKey, platform::win::kPasswordValue, REG_BINARY,
               platform::win::protectPassword(old));
    // Each toolKey action sets up the tool's key for its case. The second case shows that the
    // key's existence is not enough: as long as it holds no password, the old one in the
    // application's key leads to a refusal.
    const struct {
        const char* name;
        std::function<void()> toolKey;
        bool refused;
    } cases[] = {
        {"no key of the tool", [] {}, true},
        {"only a user in the tool's key",
         [this] { setValue(platform::win::kUserValue, REG_SZ, utf16Bytes(u"pruefer\0"s)); }, true},
        {"stored in the tool's key", [] { platform::win::storePassword(u"neu-123"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without the tool's key, so nothing from the round before can decide
        // the outcome. The results are ignored because the key may not exist, as in the first
        // round.
        RegDeleteTreeW(HKEY_CURRENT_USER, platform::win::kToolKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, platform::win::kToolKey);
        c.toolKey();
        try {
            const platform::Credentials login = platform::readCredentials();
            // Reached only when readCredentials returns, so a case that should have been refused
            // fails here. The opposite mistake, a refusal of the stored password, fails in the
            // handler.
            EXPECT_FALSE(c.refused) << "the old password was taken";
            EXPECT_TRUE(login.password.text() == u"neu-123");
        } catch (const platform::SettingsError& e) {
            EXPECT_TRUE(c.refused);
            const std::string text = e.what();
            // The message has to name the key where the login belongs now and the program that
            // stores it there, without quoting the old password.
            EXPECT_NE(text.find("HKEY_CURRENT_USER\\Software\\Kestrelmark\\Zeichensatz-Reparatur"), std::string::npos)
                << text;
            EXPECT_NE(text.find("store-password.exe"), std::string::npos) << text;
            EXPECT_EQ(text.find(platform::toUtf8(old)), std::string::npos) << "the message shows the password";
        }
    }
}

TEST_F(Login, StoringReplacesAPlainTextValue)
{
    // Storing must replace the type as well as the data under the same name: if the value stayed
    // REG_SZ, readCredentials would throw. The second password is drawn anew, so the old one
    // cannot pass for it.
    setValue(platform::win::kPasswordValue, REG_SZ, utf16Bytes(makePassword() + u'\0'));
    const std::u16string pw = makePassword();
    platform::win::storePassword(pw);
    EXPECT_TRUE(platform::readCredentials().password.text() == pw);
}

TEST_F(Login, PlainTextPasswordIsRefusedWithHowToStoreIt)
{
    const std::u16string pw = makePassword();
    // The type alone decides, so even an empty REG_SZ is refused, although a missing value just
    // gives an empty password. REG_MULTI_SZ gets two NULs, one to end the string and one to end
    // the list.
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"REG_SZ", REG_SZ, utf16Bytes(pw + u'\0')},
        {"REG_SZ empty", REG_SZ, utf16Bytes(u"\0"s)},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, utf16Bytes(pw + u'\0')},
        {"REG_MULTI_SZ", REG_MULTI_SZ, utf16Bytes(pw + u"\0\0"s)},
    };
    for (const auto& c : cases) {
        setValue(platform::win::kPasswordValue, c.type, c.data);
        try {
            // The result is dropped because only the exception counts. Getting to the next line
            // means that plain text was accepted.
            platform::readCredentials();
            ADD_FAILURE() << c.name << " accepted";
        } catch (const platform::SettingsError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("unverschlüsselt"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("store-password.exe"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("Benutzerkonto"), std::string::npos) << c.name << ": " << text;
            EXPECT_EQ(text.find(platform::toUtf8(pw)), std::string::npos)
                << c.name << ": the message shows the password";
        }
    }
}

// Protected like ours, but without our entropy: DPAPI data of some other program of this user.
Bytes protectedElsewhere(const std::u16string& pw)
{
    // DATA_BLOB takes a pointer to non-const bytes, so the password is copied into a vector that
    // lives until the call is done.
    Bytes plain = utf16Bytes(pw);
    DATA_BLOB in{static_cast<DWORD>(plain.size()), plain.data()};
    DATA_BLOB out{0, nullptr};
    // The third argument is the optional entropy. Left null here, it makes a blob that cannot be
    // decrypted by a call that supplies entropy. CRYPTPROTECT_UI_FORBIDDEN makes the call fail
    // rather than prompt, and a failure is returned as empty bytes.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    // CryptProtectData allocates the output and leaves it to the caller to release with LocalFree,
    // so the bytes are copied out first.
    Bytes blob(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    return blob;
}

TEST_F(Login, UndecryptablePasswordIsRefused)
{
    const Bytes elsewhere = protectedElsewhere(makePassword());
    // Were the blob empty, the "other entropy" case would merely repeat "empty binary" and pass
    // without testing foreign DPAPI data.
    ASSERT_FALSE(elsewhere.empty());
    // Here the types are not string types, so the message must speak of decrypting and not of
    // plain text. The second case holds a readable password marked as REG_BINARY: the type alone
    // does not get it accepted.
    const struct {
        const char* name;
        DWORD type;
        Bytes data;
    } cases[] = {
        {"other entropy", REG_BINARY, elsewhere},
        {"not DPAPI at all", REG_BINARY, utf16Bytes(makePassword())},
        {"empty binary", REG_BINARY, {}},
        {"dword", REG_DWORD, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        setValue(platform::win::kPasswordValue, c.type, c.data);
        try {
            platform::readCredentials();
            ADD_FAILURE() << c.name << " accepted";
        } catch (const platform::SettingsError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("entschlüsseln"), std::string::npos) << c.name << ": " << text;
            EXPECT_NE(text.find("store-password.exe"), std::string::npos) << c.name << ": " << text;
        }
    }
}

// What the helper reads from a pipe, as an administrator's script would feed it.
class PasswordInput : public ::testing::Test {
protected:
    static std::u16string readFrom(const std::string& input)
    {
        HANDLE r = nullptr, w = nullptr;
        // One thread writes everything before it reads, so the whole input must fit the pipe's
        // buffer. The 64 KiB asked for hold the longest input used here, 5000 bytes.
        EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 1 << 16));
        DWORD written = 0;
        if (!input.empty()) WriteFile(w, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        // Closing the write end gives the reader its end of file. Without it, the inputs that have
        // no line end would leave the read waiting forever.
        CloseHandle(w);
        // The read end is closed by a destructor because readPasswordLine may throw, as it does
        // for overlong input.
        struct Closer {
            HANDLE h;
            ~Closer() { CloseHandle(h); }
        } closer{r};
        return platform::win::readPasswordLine(r).text();
    }
};

TEST_F(PasswordInput, FirstLineWithoutLineEnd)
{
    // Only the line end and the BOM are removed; blanks stay, at the end too. Input with no bytes
    // and an empty line both give an empty password and no exception.
    const struct {
        const char* name;
        std::string input;
        std::u16string line;
    } cases[] = {
        {"lf", "geheim\n", u"geheim"},
        {"crlf", "geheim\r\n", u"geheim"},
        {"no line end", "geheim", u"geheim"},
        {"spaces kept", "  geh eim \n", u"  geh eim "},
        {"second line ignored", "geheim\nnoch etwas\n", u"geheim"},
        {"utf8 with bom", "\xEF\xBB\xBFP\xC3\xA4sswort\xE2\x82\xAC\n", u"Pässwort€"},
        {"empty", "", u""},
        {"empty line", "\n", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::toUtf8(readFrom(c.input)), platform::toUtf8(c.line)) << c.name;
}

// A piped or redirected line in the code page it was written in: known from a BOM, from UTF-8 that
// decodes, from ASCII, or where every code page it may have been written in reads it alike; else
// refused, never stored as some other text.
TEST_F(PasswordInput, LineIsDecodedInItsCodePageOrRefused)
{
    constexpr unsigned kOem = 850, kAnsi = 1252, kUtf8 = 65001;
    // The byte 0x81 is "ü" in 850 but not in 1252, so with both as candidates the line is refused.
    // The bytes C3 BC are valid UTF-8 and are read as "ü" before any code page is tried. In 932,
    // 0x82 opens a two-byte character that the line end cuts off. When adding cases, note that a
    // \x escape swallows every hex digit after it, so the next character must not be one.
    const struct {
        const char* name;
        std::string input;
        std::vector<unsigned> codePages;
        std::optional<std::u16string> line;  // nullopt: refused
    } cases[] = {
        {"console code page 850", "Gr\x81n2024\r\n", {kOem}, u"Grün2024"},
        {"console code page 1252", "Gr\xFCn2024\r\n", {kAnsi}, u"Grün2024"},
        {"ascii in any", "Gruen2024\n", {kOem, kAnsi}, u"Gruen2024"},
        {"ascii without any", "Gruen2024\n", {}, u"Gruen2024"},
        {"utf-8 with bom", "\xEF\xBB\xBFGr\xC3\xBCn2024\n", {kOem, kAnsi}, u"Grün2024"},
        {"utf-8 without bom", "Gr\xC3\xBCn2024\n", {kOem, kAnsi}, u"Grün2024"},
        {"utf-8 in a utf-8 console", "Gr\xC3\xBCn2024\n", {kUtf8}, u"Grün2024"},
        {"bom but not utf-8", "\xEF\xBB\xBFGr\xFCn\n", {kAnsi}, std::nullopt},
        {"850 or 1252: not known", "Gr\x81n2024\n", {kOem, kAnsi}, std::nullopt},
        {"no code page known", "Gr\xFCn2024\n", {}, std::nullopt},
        {"not text of the code page", "Gr\x82\n", {932}, std::nullopt},
        {"only the first line counts", "Gruen2024\nGr\xFCn\n", {}, u"Gruen2024"},
        {"undecodable in a utf-8 console", "Gr\xFCn\n", {kUtf8}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The candidate code pages are passed in, so the result does not depend on the console
            // the tests run in.
            const std::u16string line = platform::win::decodedLine(c.input, c.codePages).text();
            // This must end the test, since the next line dereferences the optional, which is
            // empty for a case that should have been refused.
            ASSERT_TRUE(c.line) << "stored as " << platform::toUtf8(line);
            EXPECT_EQ(platform::toUtf8(line), platform::toUtf8(*c.line));
        } catch (const platform::SettingsError& e) {
            EXPECT_FALSE(c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find("tippen Sie das Passwort ein"), std::string::npos) << e.what();
        }
    }
}

TEST_F(PasswordInput, OverlongInputIsRefused)
{
    // The input is refused as a whole instead of being cut to the length that is accepted, which
    // would store a different password.
    EXPECT_THROW(readFrom(std::string(5000, 'x')), platform::SettingsError);
}

// store-password.exe fed through a pipe, as `echo geheim | store-password.exe` in cmd feeds it:
// the first line, without the blanks at its end, and a note on standard error when it dropped some.
// Its texts reach the console in text mode, each line ended by CR LF.
class StorePasswordTool : public bgtest::SettingsKeyTest {
protected:
    // The tests expect 0 or 1, so the initial exit code cannot pass for a result when the helper
    // did not start.
    struct Result {
        DWORD exitCode = 0xFFFFFFFF;
        std::string out, err;
    };
    // `console`: the helper has a console of its own (without a window), as when cmd starts it; else none.
    static Result run(const std::string& input, bool console = true)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
        EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inherit, 1 << 16));
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inherit, 1 << 16));
        EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inherit, 1 << 16));
        // The pipes were created inheritable at both ends, so the test's own ends are taken out
        // again. If the helper inherited inWrite, it would hold its own input open and not see its
        // end.
        for (HANDLE ours : {inWrite, outRead, errRead}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead;
        si.hStdOutput = outWrite;
        si.hStdError = errWrite;
        std::wstring exe = bgtest::executableFolder() + L"..\\..\\" BG_STORE_PASSWORD_EXE;
        // CreateProcessW may write to the command line, hence a modifiable string of its own. The
        // quotes keep a path with blanks together as one argument.
        std::wstring command = L"\"" + exe + L"\"";
        PROCESS_INFORMATION pi{};
        Result r;
        const bool started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                            console ? CREATE_NO_WINDOW : DETACHED_PROCESS, nullptr, nullptr, &si,
                                            &pi);
        EXPECT_TRUE(started) << bgtest::narrow(exe);
        // The helper has its own copies by now. If the test kept outWrite or errWrite open, drain
        // would wait forever for the end of the output.
        for (HANDLE theirs : {inRead, outWrite, errWrite}) CloseHandle(theirs);
        DWORD written = 0;
        if (started && !input.empty())
            WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        CloseHandle(inWrite);
        // Reads until the last write handle is closed: ReadFile then fails with a broken pipe, and
        // that ends the loop. It also closes the handle it is given.
        const auto drain = [](HANDLE h) {
            std::string text;
            char buf[512];
            DWORD got = 0;
            while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
            CloseHandle(h);
            return text;
        };
        // Standard output is read to its end first, so whatever the helper writes to standard
        // error meanwhile has to fit that pipe's buffer.
        r.out = drain(outRead);
        r.err = drain(errRead);
        if (started) {
            // If the helper is still running after a minute, the exit code reads as STILL_ACTIVE,
            // 259, which no test expects, so the test fails instead of hanging.
            WaitForSingleObject(pi.hProcess, 60000);
            GetExitCodeProcess(pi.hProcess, &r.exitCode);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        return r;
    }
};

TEST_F(StorePasswordTool, PipedLineLosesTheBlanksAtItsEndAndSaysSo)
{
    // The blank inside the prefix must survive. The random part ends in a letter or digit, so
    // dropping blanks at the end stops exactly there.
    const std::string password = platform::toUtf8(makePassword(u"Grüße "));
    const std::string note =
        "Hinweis: Die Leerzeichen am Ende der Eingabe gehören nicht zum Passwort und wurden entfernt (die "
        "Eingabeaufforderung hängt sie bei „echo … | store-password.exe“ an). Ein Passwort, das auf "
        "Leerzeichen endet, tippen Sie bitte ein, statt es zu übergeben.\r\n";
    // In cmd, the blank before the bar belongs to what echo writes, so "geheim" arrives as "geheim
    // \r\n". A tab at the end is dropped like a blank, while blanks at the start are stored and
    // cause no note.
    const struct {
        const char* name;
        std::string input;
        std::string stored;
        bool noted;
    } cases[] = {
        {"cmd's echo", password + " \r\n", password, true},
        {"blanks and a tab", password + " \t \n", password, true},
        {"nothing to drop", password + "\r\n", password, false},
        {"blanks at the start stay", "  " + password + "\n", "  " + password, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = run(c.input);
        EXPECT_EQ(r.exitCode, 0u) << r.err;
        // Compared as a whole, so a line that lost nothing must leave standard error empty.
        EXPECT_EQ(r.err, c.noted ? note : "");
        EXPECT_EQ(r.out, "Das Passwort wurde verschlüsselt gespeichert (HKEY_CURRENT_USER\\Software\\Kestrelmark\\"
                         "Zeichensatz-Reparatur, Wert \"Passwort\").\r\n");
        // Compared without printing: a failure must not show the password.
        EXPECT_TRUE(platform::toUtf8(platform::readCredentials().password.text()) == c.stored);
        EXPECT_EQ(r.err.find(password), std::string::npos);
        EXPECT_EQ(r.out.find(password), std::string::npos);
    }

    // Only blanks: no password, nothing stored.
    platform::win::RegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, platform::win::kToolKey, 0, KEY_SET_VALUE, key.receive()),
              ERROR_SUCCESS);
    // The loop left a password behind. It is removed so that the empty password at the end proves
    // that the blank line stored nothing.
    RegDeleteValueW(key.get(), platform::win::kPasswordValue);
    const Result blank = run("   \r\n");
    EXPECT_EQ(blank.exitCode, 1u);
    // Both texts are expected in this order: the blanks were dropped, which gives the note, and
    // then no password was left.
    EXPECT_EQ(blank.err, note + "Es wurde kein Passwort eingegeben; nichts gespeichert.\r\n");
    EXPECT_TRUE(platform::readCredentials().password.empty());
}

// A password with an umlaut through a pipe: in the console's code page, which a console takes
// from the system's OEM code page, or in UTF-8, it is stored as meant; where no console says which
// code page the bytes are in, nothing is stored and the helper says to type it.
TEST_F(StorePasswordTool, PipedUmlautIsStoredAsMeantOrNotAtAll)
{
    const std::u16string suffix = makePassword();
    const std::u16string meant = u"Gr\u00FCn2024" + suffix;
    // Encodes the text in the given code page. Four bytes per UTF-16 unit are reserved, then the
    // string is cut to the length written. A failed conversion gives an empty string, which the
    // check for 0x81 below catches.
    const auto inCodePage = [](UINT cp, const std::u16string& text) {
        const std::wstring w(text.begin(), text.end());
        std::string bytes(w.size() * 4, '\0');
        const int n = WideCharToMultiByte(cp, 0, w.c_str(), static_cast<int>(w.size()), bytes.data(),
                                          static_cast<int>(bytes.size()), nullptr, nullptr);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    };
    const std::string oem = inCodePage(GetOEMCP(), meant);
    // The test needs an OEM code page with "ü" at 0x81, as in 437 and 850. Such a lone byte is not
    // valid UTF-8, so the helper cannot settle the encoding without knowing the code page.
    ASSERT_NE(oem.find(static_cast<char>(0x81)), std::string::npos) << "the OEM code page has no \"\u00FC\" at 0x81";
    // The first and last case send the same bytes and differ only in the console, so the console
    // alone decides whether they are stored. UTF-8 needs none, because it is recognised from the
    // bytes.
    const struct {
        const char* name;
        std::string input;
        bool console;
        bool stored;
    } cases[] = {
        {"the console's code page", oem + "\r\n", true, true},
        {"UTF-8 without a console", platform::toUtf8(meant) + "\r\n", false, true},
        {"no console to say", oem + "\r\n", false, false},
    };
    platform::win::RegKey key;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same password, so one left from an earlier case would look like a
        // success, or break the last case, which expects none.
        RegDeleteTreeW(HKEY_CURRENT_USER, platform::win::kToolKey);
        RegDeleteKeyW(HKEY_CURRENT_USER, platform::win::kToolKey);
        const Result r = run(c.input, c.console);
        EXPECT_EQ(r.exitCode, c.stored ? 0u : 1u) << r.err;
        // Compared without printing: a failure must not show the password.
        const std::u16string stored = platform::readCredentials().password.text();
        if (c.stored) {
            EXPECT_TRUE(stored == meant) << "stored as another text";
        } else {
            // With the key deleted before the run, an empty password means that the helper wrote
            // none, not even a wrongly decoded one.
            EXPECT_TRUE(stored.empty()) << "stored although its code page is not known";
            EXPECT_NE(r.err.find("Nichts gespeichert. Bitte rufen Sie store-password.exe ohne Pipe und ohne "
                                 "Umleitung auf und tippen Sie das Passwort ein."),
                      std::string::npos)
                << r.err;
        }
    }
    // Checked once after all the runs: neither storing nor refusing may have created the
    // application's key.
    EXPECT_FALSE(keyExists(platform::win::kApplicationKey));
}

}  // namespace
