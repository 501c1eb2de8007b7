// The real zeichensatz-reparatur.exe under Wine, started in a folder of its own and driven from
// here through the Win32 API: its window after start, the boxes of the runs that fail, a run held
// in the stand-in client's attach, and an exception that escapes the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Driver.h"
#include "bg_version.h"
#include "Forms/win/Boxes.h"
#include "Forms/win/Dpi.h"
#include "Platform/Settings.h"
#include "Platform/win/PasswordStore.h"
#include "WinTestSupport.h"

// For comparing and printing rectangles; where RECT lives, so that the test macros find them.
inline bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using namespace bgdrive;
using bgtest::utf16Bytes;

// The panel's texts mark the stages of a run and are what the tests poll: ready after start,
// checking while a run is under way or waits for its warning, problems once a failed run is over.
const std::wstring kReady = L"bereit.";
const std::wstring kChecking = L"Die Datenbank wird geprüft …";
const std::wstring kProblems = L"Bei der Korrektur traten Probleme auf.";

// The program's width and the program of the other width, as the package names them.
#ifdef _WIN64
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_I386;
const std::wstring kOwnWidth = L"64-Bit", kOtherWidth = L"32-Bit", kOtherProgram = L"zeichensatz-reparatur-32bit.exe";
#else
constexpr WORD kOtherMachine = IMAGE_FILE_MACHINE_AMD64;
const std::wstring kOwnWidth = L"32-Bit", kOtherWidth = L"64-Bit", kOtherProgram = L"zeichensatz-reparatur.exe";
#endif

// MulDiv rounds to the nearest pixel, halves upwards: 11 at 144 dpi is 16.5 and becomes 17.
int scaled(int px, UINT dpi) { return MulDiv(px, static_cast<int>(dpi), 96); }
// Scales position and size separately instead of the far edges. Top 11 and height 25 at 144 dpi
// give 17 + 38 = 55, while scaling the edge 36 directly would give 54.
RECT scaledRect(int left, int top, int width, int height, UINT dpi)
{
    const int l = scaled(left, dpi), t = scaled(top, dpi);
    return {l, t, l + scaled(width, dpi), t + scaled(height, dpi)};
}
POINT centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
// Sum of the horizontal and vertical offsets. The tests allow 2, one pixel of rounding per axis.
int distance(POINT a, POINT b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// Copies unit by unit, which is lossless because wchar_t holds UTF-16 on Windows.
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string u16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// The system's text for an error code, as a Windows client library puts it into a message.
std::wstring systemText(DWORD code)
{
    char buf[512] = {};
    // IGNORE_INSERTS leaves placeholders such as %1 in the text, since no arguments are supplied
    // for them. The system ends its messages with a line break, which the loop below strips
    // together with trailing spaces.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, sizeof buf,
                   nullptr);
    std::string text = buf;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return std::wstring(text.begin(), text.end());
}

// The lines the stand-in client wrote, one per attach.
std::vector<std::string> linesOf(const std::wstring& file)
{
    std::vector<std::string> lines;
    // A log that does not exist yields no lines, which is exactly what the cases expect whose run
    // stops before the attach.
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The system DPI Wine gives the processes started while it is set.
class ScopedLogPixels {
public:
    explicit ScopedLogPixels(DWORD dpi)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key_.receive(), nullptr);
        DWORD size = sizeof old_;
        // Remembers whether a value existed at all, so that the destructor can tell an old value
        // to write back from one to delete.
        had_ = RegQueryValueExW(key_.get(), L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
        // Takes effect for processes started from now on, so the object has to be created before
        // the Program it is meant for.
        RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~ScopedLogPixels()
    {
        if (had_)
            RegSetValueExW(key_.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueW(key_.get(), L"LogPixels");
    }

private:
    platform::win::RegKey key_;
    DWORD old_ = 0;
    bool had_ = false;
};

// The ASSERT leaves only this helper; the calling test goes on with its next check.
void expectFont(const Program& p, HWND control, UINT dpi, const char* name)
{
    const auto f = p.probe(bgprobe::Query::Font, control);
    ASSERT_TRUE(f) << name << ": the probe got no answer";
    EXPECT_EQ(utf8(f->face), "Tahoma") << name;
    EXPECT_EQ(utf8(f->realFace), "Tahoma") << name << ": the system has no Tahoma";
    // Eight points in pixels, negative because that asks for character height rather than cell
    // height: -11 at 96 dpi (10.67 rounded) and -16 at 144.
    EXPECT_EQ(f->height, -MulDiv(8, static_cast<int>(dpi), 72)) << name << " at " << dpi << " dpi";
}

// Positions and sizes are those at 96 dpi. The button ends at 98 and the panel begins at 104; the
// Layout test samples the background in that gap.
void expectControlsAt(const Program& p, UINT dpi)
{
    EXPECT_EQ(rectInParent(p.button()), scaledRect(8, 11, 90, 25, dpi)) << "Start at " << dpi << " dpi";
    EXPECT_EQ(rectInParent(p.panel()), scaledRect(104, 8, 523, 29, dpi)) << "panel at " << dpi << " dpi";
}

struct DpiCase {
    UINT dpi;      // Wine's LogPixels when the program starts
    UINT movedTo;  // the DPI of the monitor it is then moved to
};
// Found by GoogleTest through argument-dependent lookup, so a failing case prints its two DPI
// values instead of raw bytes.
void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.dpi << " dpi, moved to " << c.movedTo; }

class Layout : public ::testing::TestWithParam<DpiCase> {};

TEST_P(Layout, WindowAndControlsAsLaidOutForTheDpi)
{
    const DpiCase c = GetParam();
    // Declared before the program so that the process starts under this DPI, and destroyed after
    // it, which puts the registry back once the program has ended.
    ScopedLogPixels logPixels(c.dpi);
    Folder folder(L"layout");
    Program p(folder);
    ASSERT_NE(p.window(), nullptr) << "no window captioned \"" << utf8(kCaption) << "\"";
    const HWND w = p.window();

    EXPECT_EQ(utf8(classOf(w)), "TfrmMain");
    const LONG style = GetWindowLongW(w, GWL_STYLE), exStyle = GetWindowLongW(w, GWL_EXSTYLE);
    // Compares with the whole mask because WS_CAPTION consists of two bits; a test for non-zero
    // would also accept a window with just a border.
    for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
        EXPECT_EQ(style & bit, bit) << "style bit " << std::hex << bit;
    // Its own taskbar button: unowned, no tool window, and the process's only top-level window.
    EXPECT_EQ(GetWindow(w, GW_OWNER), nullptr);
    EXPECT_EQ(exStyle & WS_EX_TOOLWINDOW, 0);
    // windowsOf skips invisible windows, so hidden helper windows of the process do not count
    // here.
    EXPECT_EQ(topLevelWindows(p.pid()), std::vector<HWND>{w});
    const auto icon = p.probe(bgprobe::Query::WindowIcon, w);
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->programIcon) << "the window does not show the program's icon";

    const SIZE client = clientSize(w);
    EXPECT_EQ(client.cx, scaled(635, c.dpi));
    EXPECT_EQ(client.cy, scaled(46, c.dpi));
    RECT frame{};
    GetWindowRect(w, &frame);
    EXPECT_LE(distance(centre(frame), centre(workAreaOf(w))), 2)
        << "window " << frame << ", work area " << workAreaOf(w);

    const std::vector<HWND> controls = children(w);
    // Stops here if the count is wrong, because the checks that follow index the vector and rely
    // on button and panel being the first and second child, as Program's constructor assumes.
    ASSERT_EQ(controls.size(), 2u);
    ASSERT_EQ(controls[0], p.button()) << "Start comes first in the tab order";
    EXPECT_EQ(utf8(classOf(p.button())), "Button");
    EXPECT_EQ(utf8(textOf(p.button())), "Start");
    const LONG buttonStyle = GetWindowLongW(p.button(), GWL_STYLE);
    EXPECT_EQ(buttonStyle & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(buttonStyle & (BS_ICON | BS_BITMAP | BS_MULTILINE | BS_FLAT), 0);
    // BS_CENTER is the left and right bits together. With neither set a push button centres its
    // caption by default, so both forms pass, while one bit alone would mean left or right
    // alignment.
    EXPECT_TRUE((buttonStyle & BS_CENTER) == 0 || (buttonStyle & BS_CENTER) == BS_CENTER) << "caption not centred";
    EXPECT_EQ(buttonStyle & WS_TABSTOP, WS_TABSTOP);
    EXPECT_EQ(utf8(classOf(p.panel())), "Static");
    EXPECT_EQ(utf8(p.panelText()), utf8(kReady));
    const LONG panelStyle = GetWindowLongW(p.panel(), GWL_STYLE);
    // The Static type is a number in the low bits, not a set of flags, so it is masked out and
    // compared as a whole.
    EXPECT_EQ(panelStyle & SS_TYPEMASK, SS_CENTER);
    EXPECT_EQ(panelStyle & SS_CENTERIMAGE, SS_CENTERIMAGE) << "text not centred vertically";
    EXPECT_EQ(panelStyle & SS_SUNKEN, SS_SUNKEN) << "no one-pixel sunken edge";
    expectControlsAt(p, c.dpi);
    expectFont(p, p.button(), c.dpi, "Start");
    expectFont(p, p.panel(), c.dpi, "panel");

    // This query looks at the window thread as a whole and ignores the subject, hence nullptr.
    const auto state = p.probe(bgprobe::Query::State, nullptr);
    ASSERT_TRUE(state);
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(state->focus)), p.button())
        << "Start has no keyboard focus";

    // The background as painted: button face, between the controls.
    ASSERT_TRUE(waitUntil([&] { return !GetUpdateRect(w, nullptr, FALSE); }));
    // Lies between the controls at both DPIs: at 144 the button ends at 147, this point is at x =
    // 150 and the panel starts at 156.
    POINT between{scaled(100, c.dpi), scaled(23, c.dpi)};
    ClientToScreen(w, &between);
    HDC screen = GetDC(nullptr);
    // Reads the pixel from the screen itself, so the update region had to be empty first and the
    // point had to be converted to screen coordinates.
    const COLORREF painted = GetPixel(screen, between.x, between.y);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(painted, GetSysColor(COLOR_BTNFACE)) << std::hex << painted;

    // Resizing moves and stretches nothing.
    for (const SIZE size : {SIZE{1000, 400}, SIZE{300, 80}}) {
        // One size is larger and one smaller than the layout. Neither may shift a control, so the
        // expected rectangles stay the same as before.
        SetWindowPos(w, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        expectControlsAt(p, c.dpi);
    }

    // Moved to a monitor of another DPI: the suggested rectangle, the layout and font of that DPI.
    const RECT suggested{40, 30, 40 + scaled(651, c.movedTo), 30 + scaled(85, c.movedTo)};
    // The origin stays at 40, 30 while the size is scaled: for 144 dpi the rectangle runs to 1017
    // and 158. The message is handled before the probe returns, so the checks below need no
    // waiting.
    ASSERT_TRUE(p.probe(bgprobe::Query::DpiChanged, w, c.movedTo, suggested));
    GetWindowRect(w, &frame);
    // The window has to take over the suggested rectangle exactly, not one it computes itself.
    EXPECT_EQ(frame, suggested);
    expectControlsAt(p, c.movedTo);
    expectFont(p, p.button(), c.movedTo, "Start after the move");
    expectFont(p, p.panel(), c.movedTo, "panel after the move");

    // The destructor would also end the program but ignores the result, so the exit code is
    // checked with this call.
    EXPECT_TRUE(p.close()) << "the program did not end cleanly";
}

// One case moves up in DPI and one down, so a layout that scales correctly in one direction only
// is noticed. The names become 96dpi and 144dpi.
INSTANTIATE_TEST_SUITE_P(Dpi, Layout, ::testing::Values(DpiCase{96, 144}, DpiCase{144, 96}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

// Starting a run as the user would: a click, Enter or Space.
enum class Trigger { Click, Enter, Space };
// Posts and returns at once; the caller has to wait for whatever the run brings about. Keys go to
// the button as a down and up pair, with the scan code (0x1C for Enter, 0x39 for Space) in the
// third byte of lParam.
void start(const Program& p, Trigger how)
{
    switch (how) {
    case Trigger::Click: PostMessageW(p.button(), BM_CLICK, 0, 0); break;
    case Trigger::Enter:
        PostMessageW(p.button(), WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(p.button(), WM_KEYUP, VK_RETURN, 0xC01C0001);
        break;
    case Trigger::Space:
        PostMessageW(p.button(), WM_KEYDOWN, VK_SPACE, 0x00390001);
        PostMessageW(p.button(), WM_KEYUP, VK_SPACE, 0xC0390001);
        break;
    }
}

// Puts the pointer over the panel, where the program shows the cursor of its state.
void pointAtPanel(const Program& p)
{
    RECT r{};
    GetWindowRect(p.panel(), &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// LOCALAPPDATA for the programs a test starts: a folder of its own, the one before it again afterwards.
class LocalAppData {
public:
    LocalAppData() : had_(GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0) > 0)
    {
        if (had_) {
            std::vector<wchar_t> value(GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0));
            GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), DWORD(value.size()));
            old_ = value.data();
        }
        SetEnvironmentVariableW(L"LOCALAPPDATA", folder_.path().c_str());
    }
    ~LocalAppData() { SetEnvironmentVariableW(L"LOCALAPPDATA", had_ ? old_.c_str() : nullptr); }
    LocalAppData(const LocalAppData&) = delete;
    LocalAppData& operator=(const LocalAppData&) = delete;

    // `box` as a run shows it: with the line that names its protocol, the newest one.
    std::wstring withProtocolLine(const std::wstring& box) const
    {
        const std::wstring dir = folder_.path() + L"Zeichensatz-Reparatur\\";
        std::wstring newest;
        std::pair<std::wstring, int> newestKey;
        WIN32_FIND_DATAW found;
        const HANDLE h = FindFirstFileW((dir + L"*.txt").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                // By the time in the name, then by the number after it where a second run took the same second.
                const std::wstring name = found.cFileName;
                const int n = name.size() > 20 && name[19] == L'-' ? _wtoi(name.c_str() + 20) : 1;
                const std::pair<std::wstring, int> key{name.substr(0, 19), n};
                if (newest.empty() || key > newestKey) newest = name, newestKey = key;
            } while (FindNextFileW(h, &found));
            FindClose(h);
        }
        return box + L"\r\n\r\nProtokoll: " + dir + newest;
    }

private:
    Folder folder_{L"appdata"};
    bool had_;
    std::wstring old_;
};

class Runs : public bgtest::SettingsKeyTest {
protected:
    LocalAppData appData;
    // Declared before log, whose initializer calls folder.path(); members are initialized in this
    // order.
    Folder folder{L"run"};
    const std::wstring log = folder.path() + L"standin.log";
    const std::wstring dbFolder = L"C:\\Büro\\Belege";

    void placeStandIn()
    {
        // Placed beside the executable, where the program looks for its client library. An
        // existing file is overwritten.
        ASSERT_TRUE(CopyFileW(standInClient().c_str(), (folder.path() + L"fbclient.dll").c_str(), FALSE));
    }
    // The terminating null is added by hand because registry strings are stored as raw bytes,
    // terminator included.
    void setFolder() { setValue(platform::win::kFolderValue, REG_SZ, utf16Bytes(u16(dbFolder) + u'\0')); }
    std::string attachLine(const std::string& user, bool password) const
    {
        return "attach localhost:" + utf8(dbFolder) + "\\BELEGDB.GDB user=" + user + " password=" +
               (password ? "set" : "empty");
    }
};

// Each failing run shows exactly one warning, modal over the window and centred on its monitor,
// from the window's thread while the run waits; then the panel reports the problem.
TEST_F(Runs, FailingRunsShowTheirWarningAndReportProblems)
{
    const std::u16string password = bgtest::makePassword();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<std::wstring()> expected;
        Trigger trigger;
        Dismiss dismiss;
        std::vector<std::string> attaches;  // what reached the client library
        const wchar_t* standInMode = L"";
    };
    const std::vector<Case> cases = {
        {"no folder setting", [] {},
         [] {
             return L"Es konnte kein Datenbankpfad ermittelt werden.\r\n\r\nDer Ordner der Belegando-Datenbank ist "
                    L"nicht eingestellt. Bitte tragen Sie ihn " +
                    wide(platform::fromUtf8(platform::folderSettingPlace())) +
                    L" ein und starten Sie die Korrektur erneut.";
         },
         Trigger::Click, Dismiss::Ok, {}},
        {"neither client library",
         [&] { setFolder(); },
         [&] {
             return L"Ausnahmefehler in Connect: [BGData][FB] Die Firebird-Client-Bibliothek (fbclient.dll oder "
                    L"fbembed.dll) wurde nicht gefunden. Gesucht wurde im Ordner des Programms (" + folder.path() +
                    L") und in den Ordnern, in denen Windows nach DLLs sucht (Systemordner und PATH); f\u00FCr " +
                    kOwnWidth + L"-Programme ist in der Registrierung keine Firebird-Installation eingetragen.\r\n\r\n"
                    L"Bitte legen Sie fbclient.dll aus dem Ordner der Firebird-Installation (mit den DLLs, die dort "
                    L"daneben liegen) in den Ordner des Programms, oder installieren Sie den Firebird-Client, und "
                    L"starten Sie die Korrektur erneut.";
         },
         Trigger::Enter, Dismiss::Escape, {}},
        {"a client library of the other width beside the program",
         [&] {
             setFolder();
             bgtest::writeImage(folder.path() + L"fbclient.dll", kOtherMachine);
         },
         [&] {
             const std::wstring file = folder.path() + L"fbclient.dll";
             return L"Ausnahmefehler in Connect: [BGData][FB] Die Firebird-Client-Bibliothek " + file + L" ist eine " +
                    kOtherWidth + L"-Bibliothek und l\u00E4sst sich in dieses " + kOwnWidth +
                    L"-Programm nicht laden (Windows meldet: " +
                    wide(platform::fromUtf8(bgtest::systemWords(ERROR_BAD_EXE_FORMAT, file))) +
                    L").\r\n\r\nBitte starten Sie stattdessen " + kOtherProgram + L" aus demselben Paket: Es ist die " +
                    kOtherWidth + L"-Form dieses Programms und kann diese Bibliothek laden.";
         },
         Trigger::Click, Dismiss::Ok, {}},
        {"the server cannot open the file",
         [&] {
             setFolder();
             setValue(platform::win::kUserValue, REG_SZ, utf16Bytes(u"pruefer\0"));
             platform::win::storePassword(password);
             placeStandIn();
         },
         [&] {
             return L"Ausnahmefehler in Connect: [BGData][FB]I/O error during \"CreateFile (open)\" operation "
                    L"for file \"" + dbFolder + L"\\BELEGDB.GDB\"\r\nError while trying to open file\r\n" +
                    systemText(ERROR_FILE_NOT_FOUND) +
                    L"\r\nUnsuccessful execution caused by a system error that precludes successful execution of "
                    L"subsequent statements\r\n\r\nIm eingestellten Ordner \u201E" + dbFolder +
                    L"\\\u201C gibt es keine Datenbankdatei BELEGDB.GDB, oder der Firebird-Server darf sie nicht "
                    L"\u00F6ffnen. Der Ordner ist " + wide(platform::fromUtf8(platform::folderSettingPlace())) +
                    L" eingestellt; bitte pr\u00FCfen Sie ihn.";
         },
         Trigger::Space, Dismiss::CloseBox, {attachLine("pruefer", true)}},
        {"no password stored",
         [&] {
             setFolder();
             setValue(platform::win::kUserValue, REG_SZ, utf16Bytes(u"SYSDBA\0"));
             placeStandIn();
         },
         [] {
             return std::wstring(
                 L"Ausnahmefehler in Connect: [BGData][FB]Your user name and password are not defined. Ask your "
                 L"database administrator to set up a Firebird login.\r\nUnsuccessful execution caused by a system "
                 L"error that precludes successful execution of subsequent statements\r\n\r\nDer Firebird-Server hat "
                 L"die Anmeldung als \u201ESYSDBA\u201C ohne Passwort abgelehnt: Es ist kein Datenbankpasswort "
                 L"eingestellt. Bitte speichern Sie es mit dem Hilfsprogramm store-password.exe, aufgerufen unter dem "
                 L"Benutzerkonto, mit dem die Korrektur gestartet wird (es fragt nach dem Passwort und legt es "
                 L"verschl\u00FCsselt unter HKEY_CURRENT_USER\\Software\\Kestrelmark\\Zeichensatz-Reparatur ab), "
                 L"und starten Sie die Korrektur erneut.");
         },
         Trigger::Click, Dismiss::Ok,
         {"attach localhost:" + utf8(dbFolder) + "\\BELEGDB.GDB user=SYSDBA password=empty"},
         L"login"},
        {"password stored as plain text",
         [&] {
             setFolder();
             setValue(platform::win::kPasswordValue, REG_SZ, utf16Bytes(password + u'\0'));
             placeStandIn();
         },
         [] {
             // The refusal as the settings layer words it, read here from the same registry.
             try {
                 platform::readCredentials();
             } catch (const platform::SettingsError& e) {
                 return L"Ausnahmefehler in Connect: " + wide(platform::fromUtf8(e.what()));
             }
             return std::wstring(L"(the plain-text password was accepted)");
         },
         Trigger::Click, Dismiss::Ok, {}},
        // The previous version kept the password in the application's key: it is not used, nothing is
        // attached, and the box says where it belongs now.
        {"the previous version's password in the application's key",
         [&] {
             setFolder();
             setValueIn(platform::win::kApplicationKey, platform::win::kUserValue, REG_SZ, utf16Bytes(u"SYSDBA\0"));
             setValueIn(platform::win::kApplicationKey, platform::win::kPasswordValue, REG_BINARY,
                        platform::win::protectPassword(password));
             placeStandIn();
         },
         [] {
             return std::wstring(
                 L"Ausnahmefehler in Connect: Das Datenbankpasswort steht unter HKEY_CURRENT_USER\\Software\\"
                 L"Kestrelmark\\Belegando\\Dateiablage, wo die vorige Version der Zeichensatz-Reparatur es abgelegt "
                 L"hat. Diesen Schl\u00FCssel verwaltet Belegando selbst; das Werkzeug liest von dort nur den Ordner "
                 L"der Datenbank, Benutzer und Passwort dagegen unter HKEY_CURRENT_USER\\Software\\Kestrelmark\\"
                 L"Zeichensatz-Reparatur. Bitte speichern Sie das Passwort dort mit dem Hilfsprogramm "
                 L"store-password.exe, aufgerufen unter dem Benutzerkonto, mit dem die Korrektur gestartet wird; ist "
                 L"der Benutzer nicht SYSDBA, tragen Sie ihn dort als Wert \u201EBenutzer\u201C ein. Starten Sie die "
                 L"Korrektur danach erneut. Den alten Wert \u201EPasswort\u201C unter HKEY_CURRENT_USER\\Software\\"
                 L"Kestrelmark\\Belegando\\Dateiablage braucht Belegando nicht; Sie k\u00F6nnen ihn danach "
                 L"l\u00F6schen (reg delete \"HKCU\\Software\\Kestrelmark\\Belegando\\Dateiablage\" /v Passwort). "
                 L"Die Datenbank wurde nicht ver\u00E4ndert.");
         },
         Trigger::Click, Dismiss::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no settings key at all, as the fixture gives the first one.
        TearDown();
        SetUp();
        DeleteFileW(log.c_str());
        DeleteFileW((folder.path() + L"fbclient.dll").c_str());
        c.prepare();
        const std::wstring expected = c.expected();
        ScopedEnv logTo(L"BG_STANDIN_LOG", log), mode(L"BG_STANDIN_MODE", c.standInMode);
        Program p(folder);
        ASSERT_NE(p.window(), nullptr);
        // Away from the middle, so that a box centred on the window would not look centred on the monitor.
        SetWindowPos(p.window(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        pointAtPanel(p);

        start(p, c.trigger);
        const HWND handle = findBox(p.pid(), L"Warnung");
        ASSERT_NE(handle, nullptr) << "no warning box";
        const Box box = readBox(handle);
        EXPECT_EQ(utf8(box.text), utf8(appData.withProtocolLine(expected)));
        EXPECT_EQ(box.text.find(wide(password)), std::wstring::npos) << "the box shows the password";
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_TRUE(box.okIsDefault);
        EXPECT_EQ(box.owner, p.window());
        EXPECT_EQ(GetWindowThreadProcessId(handle, nullptr), p.thread()) << "the box is not the window thread's";
        EXPECT_FALSE(IsWindowEnabled(p.window())) << "the window takes input while the box is open";
        EXPECT_LE(distance(centre(box.rect), centre(workAreaOf(p.window()))), 2) << "box at " << box.rect;
        const auto icon = p.probe(bgprobe::Query::BoxIcon, handle);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->icon, bgprobe::Icon::Warning);
        const auto state = p.probe(bgprobe::Query::State, nullptr);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->cursor, bgprobe::Cursor::Arrow) << "no wait cursor while the user reads";
        EXPECT_EQ(utf8(p.panelText()), utf8(kChecking)) << "the run waits for the box";

        dismiss(box, c.dismiss);
        EXPECT_TRUE(waitUntil([&] { return p.panelText() == kProblems; })) << utf8(p.panelText());
        EXPECT_FALSE(IsWindow(handle));
        EXPECT_TRUE(IsWindowEnabled(p.window()));
        EXPECT_EQ(linesOf(log), c.attaches);
        EXPECT_TRUE(p.close()) << "the program did not end cleanly";
    }
}

#ifdef _WIN64
// The 32-bit program, where the build made it beside this one, with a 64-bit client library beside
// it: its box names this program.
// A box taller than the work area of its monitor, as a long server message makes it: the box stays
// within the work area at every DPI, its OK button on the screen; the text, whole, scrolls where it
// does not fit. scripts/test-windows runs this on a 1280x800 screen and on one of 1024x768.
TEST_F(Runs, ATallBoxKeepsItsButtonOnTheScreen)
{
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        TearDown();
        SetUp();
        setFolder();
        placeStandIn();
        ScopedLogPixels logPixels(dpi);
        ScopedEnv mode(L"BG_STANDIN_MODE", L"tall");
        Program p(folder);
        ASSERT_NE(p.window(), nullptr);
        start(p, Trigger::Click);
        const HWND handle = findBox(p.pid(), L"Warnung");
        ASSERT_NE(handle, nullptr) << "no warning box";
        const Box box = readBox(handle);
        const RECT work = workAreaOf(p.window());
        std::printf("[ BOX      ] %u dpi: box %s, work area %s, text %s\n", dpi,
                    (std::ostringstream() << box.rect).str().c_str(), (std::ostringstream() << work).str().c_str(),
                    box.textScrolls ? "scrolls" : "fits");
        EXPECT_GE(box.rect.top, work.top) << box.rect;
        EXPECT_LE(box.rect.bottom, work.bottom) << box.rect;
        ASSERT_NE(box.okButton, nullptr);
        EXPECT_TRUE(IsWindowVisible(box.okButton));
        RECT ok{};
        GetWindowRect(box.okButton, &ok);
        RECT inBox{}, onScreen{};
        EXPECT_TRUE(IntersectRect(&inBox, &ok, &box.rect) && EqualRect(&inBox, &ok)) << "OK " << ok;
        EXPECT_TRUE(IntersectRect(&onScreen, &ok, &work) && EqualRect(&onScreen, &ok)) << "OK " << ok;
        // Every line is there, whether it fits or scrolls.
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = box.text.find(L"the connection.", at)) != std::wstring::npos; ++at) ++lines;
        EXPECT_EQ(lines, 40u) << utf8(box.text);
        EXPECT_TRUE(box.text.rfind(L"Ausnahmefehler in Connect: [BGData][FB]Error reading data", 0) == 0)
            << utf8(box.text);
        if (box.textScrolls) {
            RECT client{};
            GetClientRect(handle, &client);
            EXPECT_LE(box.textRect.bottom, rectInParent(box.okButton).top) << "the text runs into the button";
            EXPECT_GE(box.textRect.top, client.top);
        }
        EXPECT_TRUE(box.okIsDefault);
        dismiss(box, Dismiss::Ok);
        EXPECT_TRUE(waitUntil([&] { return p.panelText() == kProblems; })) << utf8(p.panelText());
        EXPECT_TRUE(p.close()) << "the program did not end cleanly";
    }
}

TEST_F(Runs, ThirtyTwoBitProgramNamesTheSixtyFourBitOneForAWideClient)
{
    if (GetFileAttributesW(builtProgram32().c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << utf8(builtProgram32()) << " is not built";
    setFolder();
    const std::wstring file = folder.path() + L"fbclient.dll";
    bgtest::writeImage(file, IMAGE_FILE_MACHINE_AMD64);
    Program p(folder, L"zeichensatz-reparatur-32bit.exe", builtProgram32());
    ASSERT_NE(p.window(), nullptr) << "the 32-bit program did not start (no 32-bit Wine?)";
    start(p, Trigger::Click);
    const HWND handle = findBox(p.pid(), L"Warnung");
    ASSERT_NE(handle, nullptr) << "no warning box";
    const Box box = readBox(handle);
    EXPECT_EQ(utf8(box.text),
              utf8(appData.withProtocolLine(
                  L"Ausnahmefehler in Connect: [BGData][FB] Die Firebird-Client-Bibliothek " + file +
                  L" ist eine 64-Bit-Bibliothek und l\u00E4sst sich in dieses 32-Bit-Programm nicht laden "
                  L"(Windows meldet: " +
                  wide(platform::fromUtf8(bgtest::systemWords(ERROR_BAD_EXE_FORMAT, file))) +
                  L").\r\n\r\nBitte starten Sie stattdessen zeichensatz-reparatur.exe aus demselben Paket: Es ist "
                  L"die 64-Bit-Form dieses Programms und kann diese Bibliothek laden.")));
    dismiss(box, Dismiss::Ok);
    EXPECT_TRUE(waitUntil([&] { return p.panelText() == kProblems; })) << utf8(p.panelText());
    EXPECT_TRUE(p.close());
}
#endif

// Before the click, the button and the panel name the database the run will change: the connection
// string it will use, read anew when a run starts and ends.
TEST_F(Runs, ToolTipNamesTheDatabaseTheRunWillChange)
{
    // Gives a missing answer and a missing tool texts of their own, so that a failed comparison
    // says which of the two happened.
    const auto tipOf = [](const Program& p, HWND control) {
        const auto a = p.probe(bgprobe::Query::ToolTip, control);
        return !a ? std::string("<no answer>") : !a->hasTool ? std::string("<no tool>") : utf8(a->tip);
    };
    const std::string expected = "Datenbank: localhost:" + utf8(dbFolder) + "\\BELEGDB.GDB";
    {
        // The inner block ends this program before the second one starts with the altered setting.
        Program p(folder);
        ASSERT_NE(p.window(), nullptr);
        for (const HWND control : {p.button(), p.panel()})
            EXPECT_EQ(tipOf(p, control), "Es ist noch keine Datenbank eingestellt.");

        // Set while the window is open: the run reads it, and the window shows it after the run.
        setFolder();
        // No client library lies in the folder, so the run ends in a warning. That suffices here:
        // the tooltip has to be refreshed after a failed run too.
        start(p, Trigger::Click);
        const HWND box = findBox(p.pid(), L"Warnung");
        ASSERT_NE(box, nullptr);
        dismiss(readBox(box), Dismiss::Ok);
        ASSERT_TRUE(waitUntil([&] { return p.panelText() == kProblems; })) << utf8(p.panelText());
        for (const HWND control : {p.button(), p.panel()}) EXPECT_EQ(tipOf(p, control), expected);
        EXPECT_TRUE(p.close());
    }

    // A folder that ends in its separator gets no second one.
    setValue(platform::win::kFolderValue, REG_SZ, utf16Bytes(u16(dbFolder) + u"\\" + u'\0'));
    Program p(folder);
    ASSERT_NE(p.window(), nullptr);
    // The setting now ends in a backslash and still gives ...\Belege\BELEGDB.GDB with a single
    // separator, the same text as before.
    EXPECT_EQ(tipOf(p, p.button()), expected);
    EXPECT_TRUE(p.close());
}

// While the stand-in client holds the attach: the window paints and answers, shows the wait
// cursor, and neither a click, a key, nor closing gets through, during the run or after it.
TEST_F(Runs, InputDuringAHeldRunIsDropped)
{
    setFolder();
    placeStandIn();
    // The process id keeps two test processes running side by side from sharing these named
    // events.
    const std::wstring events = L"bgwin-held-" + std::to_wstring(GetCurrentProcessId());
    // Set from inside the attach, so the test knows the run is held there without guessing a
    // delay.
    const winui::UniqueHandle entered(CreateEventW(nullptr, TRUE, FALSE, (events + L"-entered").c_str()));
    // Manual reset: once set it stays set, so the run started at the end of this test passes
    // through the attach without being held.
    const winui::UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, (events + L"-release").c_str()));
    ScopedEnv mode(L"BG_STANDIN_MODE", L"block"), names(L"BG_STANDIN_EVENTS", events), logTo(L"BG_STANDIN_LOG", log);
    Program p(folder);
    ASSERT_NE(p.window(), nullptr);
    pointAtPanel(p);

    start(p, Trigger::Click);
    ASSERT_EQ(WaitForSingleObject(entered.get(), 90000), WAIT_OBJECT_0) << "the run never reached the attach";
    EXPECT_EQ(utf8(p.panelText()), utf8(kChecking));
    const auto state = p.probe(bgprobe::Query::State, nullptr);
    // An answer at this point already proves that the window thread handles messages while the
    // attach is held.
    ASSERT_TRUE(state);
    EXPECT_EQ(state->cursor, bgprobe::Cursor::Wait);
    InvalidateRect(p.window(), nullptr, TRUE);
    EXPECT_TRUE(waitUntil([&] { return !GetUpdateRect(p.window(), nullptr, FALSE); })) << "the window does not repaint";

    // A press of the button, a key, the close box; then a maximise, which tells when all went by
    // (and, unlike a minimise, leaves focus and capture where they are).
    const auto handledUpToHere = [&] {
        // Posted messages are taken from the queue in order, so once the maximise shows, all input
        // posted before it has been handled or dropped. The restore puts the window back, which
        // lets the helper be used again.
        PostMessageW(p.window(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        const bool maximised = waitUntil([&] { return IsZoomed(p.window()) != FALSE; });
        PostMessageW(p.window(), WM_SYSCOMMAND, SC_RESTORE, 0);
        return maximised && waitUntil([&] { return !IsZoomed(p.window()); });
    };
    // The presses are posted without their releases, so that the button can be examined in
    // between; a button that accepted either one would now be drawn pushed.
    PostMessageW(p.button(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(p.button(), WM_KEYDOWN, VK_SPACE, 0x00390001);
    ASSERT_TRUE(handledUpToHere());
    EXPECT_EQ(SendMessageW(p.button(), BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "the button went down";
    // The releases complete the click and the key press; a button that had held on to the presses
    // would start a run now.
    PostMessageW(p.button(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    PostMessageW(p.button(), WM_KEYUP, VK_SPACE, 0xC0390001);
    start(p, Trigger::Enter);
    start(p, Trigger::Click);
    PostMessageW(p.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(p.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(handledUpToHere());
    EXPECT_TRUE(IsWindow(p.window())) << "closed during the run";
    // One line is the held run itself. A second would mean that one of the inputs got through.
    EXPECT_EQ(linesOf(log).size(), 1u);

    SetEvent(release.get());
    const HWND handle = findBox(p.pid(), L"Warnung");
    ASSERT_NE(handle, nullptr);
    const Box box = readBox(handle);
    // rfind with position 0 can match at the start only, so this tests the beginning of the text
    // and leaves the rest to the case table above.
    EXPECT_EQ(box.text.rfind(L"Ausnahmefehler in Connect: [BGData][FB]I/O error during ", 0), 0u) << utf8(box.text);
    dismiss(box, Dismiss::Ok);
    ASSERT_TRUE(waitUntil([&] { return p.panelText() == kProblems; })) << utf8(p.panelText());

    // After the run: nothing held back starts another or closes the window.
    ASSERT_TRUE(handledUpToHere());
    EXPECT_TRUE(IsWindow(p.window()));
    EXPECT_EQ(utf8(p.panelText()), utf8(kProblems));
    EXPECT_EQ(linesOf(log).size(), 1u) << "a second run started";
    // A timeout of zero looks exactly once; the queue has been worked through, so there is nothing
    // left to wait for.
    EXPECT_EQ(findBox(p.pid(), L"Warnung", std::chrono::milliseconds(0)), nullptr);

    // Input reaches the window again: the next click is the next run.
    start(p, Trigger::Click);
    const HWND second = findBox(p.pid(), L"Warnung");
    ASSERT_NE(second, nullptr);
    dismiss(readBox(second), Dismiss::Ok);
    // Waits for the box to be gone as well as for the text, so that the log is counted after the
    // second run and not during it.
    ASSERT_TRUE(waitUntil([&] { return p.panelText() == kProblems && !IsWindow(second); }));
    EXPECT_EQ(linesOf(log).size(), 2u);
    EXPECT_TRUE(p.close());
}

// An exception that no step of the repair catches reaches the error box: titled after the
// executable, the panel as it was, and the program goes on.
TEST_F(Runs, ExceptionEscapingTheRunShowsTheErrorBox)
{
    setFolder();
    placeStandIn();
    ScopedEnv mode(L"BG_STANDIN_MODE", L"throw"), logTo(L"BG_STANDIN_LOG", log);
    // Named as a user might have it on disk; the box shows the name, the rest of it in lower case.
    Program p(folder, L"Zeichensatz-Reparatur.exe");
    ASSERT_NE(p.window(), nullptr);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        start(p, Trigger::Click);
        const HWND handle = findBox(p.pid(), L"Zeichensatz-reparatur");
        ASSERT_NE(handle, nullptr) << "no error box";
        const Box box = readBox(handle);
        EXPECT_EQ(utf8(box.text), utf8(appData.withProtocolLine(L"Unbekannter Ausnahmefehler.")));
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_EQ(box.owner, p.window());
        const auto icon = p.probe(bgprobe::Query::BoxIcon, handle);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->icon, bgprobe::Icon::Error);
        EXPECT_EQ(utf8(p.panelText()), utf8(kReady)) << "the panel keeps what it said before the run";
        EXPECT_EQ(findBox(p.pid(), L"Warnung", std::chrono::milliseconds(0)), nullptr);
        dismiss(box, Dismiss::Ok);
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(handle); }));
        EXPECT_EQ(linesOf(log).size(), static_cast<std::size_t>(run));
    }
    EXPECT_EQ(utf8(p.panelText()), utf8(kReady));
    EXPECT_TRUE(p.close());
}

// What Windows reads from the file before the program runs: the manifest and the icon.
TEST(Image, AsksForNoElevationCommonControls6AndPerMonitorDpi)
{
    // Mapped as data, so no code of the program runs and its imports are not resolved; the
    // resources can still be found.
    const HMODULE image =
        LoadLibraryExW(builtProgram().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    const HRSRC res = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(res, nullptr) << "no manifest";
    // A resource carries no terminating null, so its length has to come from SizeofResource.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, res))),
                               SizeofResource(image, res));
    // Plain substring searches: reordered attributes or different spacing in the manifest would
    // fail here although their meaning were the same.
    for (const char* part : {"level=\"asInvoker\"", "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             ">PerMonitorV2", ">true/pm<"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
    // The same icon id that the WindowIcon query loads for its comparison with the window's class
    // icon.
    EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr)
        << "no icon";
    FreeLibrary(image);
}

// The panel's progress: a text too wide for it loses its end, never its beginning; the backup's
// step, which names the backup file, fits whole in the program's panel with its font.
TEST(PanelText, TooWideIsCutAtTheEndAndTheBackupStepFits)
{
    Folder folder(L"panel");
    Program p(folder);
    ASSERT_NE(p.window(), nullptr);
    const auto font = p.probe(bgprobe::Query::Font, p.panel());
    ASSERT_TRUE(font);
    RECT client{};
    GetClientRect(p.panel(), &client);
    // Leaves a margin of two pixels on each side: a client width of 521 gives room for 517. The
    // margin is taken at 96 dpi.
    const int room = client.right - client.left - 2 * scaled(2, 96);
    EXPECT_TRUE(p.close());

    LOGFONTW lf{};
    // Rebuilt from what the probe reported, so that widths are measured in the font the program
    // really uses and not in one assumed here.
    lf.lfHeight = font->height;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, font->face);
    const winui::UniqueFont panelFont(CreateFontIndirectW(&lf));
    const HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, panelFont.get());
    const auto widthOf = [dc](const std::wstring& t) {
        SIZE s{};
        GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &s);
        return static_cast<int>(s.cx);
    };
    const std::wstring backup =
        L"Schritt 104 von 108: Die Datenbank wird gesichert: BELEGDB-vor-Korrektur-2026-12-19-135012.nbk \u2026";
    // A text that fits has to come back unchanged. The sample uses three-digit step numbers to
    // make the line about as long as it gets.
    EXPECT_EQ(utf8(winui::fitted(dc, backup, room)), utf8(backup)) << widthOf(backup) << " px, room " << room;

    // The 120 wide letters push the text far beyond each width tried below, so it has to be cut
    // every time.
    const std::wstring withPath = L"Schritt 12 von 96: Die Datenbank wird gesichert: C:\\Belegando\\" +
                                  std::wstring(120, L'W') + L"\\BELEGDB-vor-Korrektur-2026-12-19-112233.nbk \u2026";
    for (const int width : {room, 200, 40}) {
        SCOPED_TRACE(width);
        const std::wstring shown = winui::fitted(dc, withPath, width);
        // The measured width includes the ellipsis, so room for it has to be reserved before the
        // text is cut.
        EXPECT_LE(widthOf(shown), width);
        // An ASSERT, because the next line strips this last character. The full text ends in an
        // ellipsis too, so it is the width check that shows the cut.
        ASSERT_EQ(shown.back(), L'\u2026');
        const std::wstring kept = shown.substr(0, shown.size() - 1);
        // What is kept has to match the full text from its first character; a cut in the middle or
        // at the front would not be found at position 0.
        EXPECT_EQ(withPath.rfind(kept, 0), 0u) << utf8(shown);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_NE(kept.back(), L' ');
    }
    // Deleted before panelFont goes out of scope, because a font should not be destroyed while it
    // is still selected into a device context.
    DeleteDC(dc);
}

// The version information Windows shows in the file's properties, the one version of the project.
TEST(Image, CarriesTheProjectsVersionAndProductName)
{
    // Everything up to and including the last backslash; the password tool is expected in the same
    // folder as the program.
    const std::wstring folder = builtProgram().substr(0, builtProgram().find_last_of(L'\\') + 1);
#ifdef _WIN64
    const std::string description = "Zeichensatz-Reparatur Belegando (64 Bit)";
#else
    const std::string description = "Zeichensatz-Reparatur Belegando (32 Bit)";
#endif
    const struct {
        std::wstring file;
        std::string description;
    } images[] = {
        {builtProgram(), description},
        {folder + BG_STORE_PASSWORD_EXE, "Speichert das Datenbankpasswort der Zeichensatz-Reparatur Belegando"},
    };
    for (const auto& image : images) {
        SCOPED_TRACE(utf8(image.file));
        DWORD ignored = 0;
        std::vector<BYTE> info(GetFileVersionInfoSizeW(image.file.c_str(), &ignored));
        // A size of 0 means that the file has no version resource, and the vector is then empty.
        ASSERT_FALSE(info.empty()) << "no version information";
        ASSERT_TRUE(GetFileVersionInfoW(image.file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        // MAKELONG takes the low word first, so 2.5.7 is stored as 0x00020005 here and 0x00070000
        // in the lower half, which reads as 2.5.7.0.
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(BG_VERSION_MINOR, BG_VERSION_MAJOR)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, BG_VERSION_PATCH)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        const auto text = [&](const wchar_t* name) {
            wchar_t* value = nullptr;
            UINT len = 0;
            const std::wstring path = std::wstring(L"\\StringFileInfo\\040704B0\\") + name;
            // The returned pointer points into info, so it must not be freed and is valid only as
            // long as that buffer.
            return VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) && value
                       ? utf8(value)
                       : std::string("<none>");
        };
        EXPECT_EQ(text(L"ProductName"), "Zeichensatz-Reparatur Belegando");
        EXPECT_EQ(text(L"FileDescription"), image.description);
        EXPECT_EQ(text(L"FileVersion"), BG_VERSION_TEXT);
        EXPECT_EQ(text(L"ProductVersion"), BG_VERSION_TEXT);
    }
}

TEST(BoxTexts, TitleFullStopAndLines)
{
    const std::vector<std::pair<std::wstring, std::wstring>> titles = {
        {L"zeichensatz-reparatur.exe", L"zeichensatz-reparatur"},
        {L"Zeichensatz-Reparatur.exe", L"Zeichensatz-reparatur"},
        {L"ZR.TEST.EXE", L"Zr"},
        {L"ÄRGER.EXE", L"Ärger"},
    };
    // The name is cut at its first dot, not its last, as "ZR.TEST.EXE" giving "Zr" shows. The
    // first letter keeps its case and the rest becomes lower case, umlauts included.
    for (const auto& [name, title] : titles) EXPECT_EQ(utf8(winui::applicationTitle(name)), utf8(title)) << utf8(name);

    // Above "." in the character order gets one; "." itself, "!", ")" and the empty text do not.
    const std::vector<std::pair<std::wstring, std::wstring>> texts = {
        {L"Abbruch", L"Abbruch."}, {L"Wirklich?", L"Wirklich?."}, {L"Fehler 42", L"Fehler 42."},
        {L"Ende.", L"Ende."},      {L"Halt!", L"Halt!"},          {L"(siehe oben)", L"(siehe oben)"},
        {L"", L""},                {L"Größe ü", L"Größe ü."},
    };
    // The last character's code decides: "?" is 0x3F, above the 0x2E of the full stop, so
    // "Wirklich?" gains one, while "!" (0x21) and ")" (0x29) lie below it.
    for (const auto& [message, shown] : texts)
        EXPECT_EQ(utf8(winui::withFullStop(message)), utf8(shown)) << utf8(message);

    const std::vector<std::pair<std::wstring, std::wstring>> lines = {
        {L"a\r\nb", L"a\r\nb"}, {L"a\nb", L"a\r\nb"}, {L"a\rb", L"a\r\nb"}, {L"a\n\nb", L"a\r\n\r\nb"}, {L"a", L"a"},
    };
    // A CR LF pair counts as one break and stays as it is, a lone CR or LF becomes a pair, and two
    // LF in a row remain two breaks.
    for (const auto& [text, shown] : lines) EXPECT_EQ(winui::asLines(text), shown) << utf8(text);
}

}  // namespace
