// The Windows program with the real Firebird client library under Wine, against the servers ./test
// started. Runs on Linux: the databases are made and checked from here through the Linux client,
// and bgwin-user.exe (UserDriver.cpp) plays the user at the window. scripts/test-windows runs it
// once per server and program width, with the Wine prefix, the X server and the files named in
// BG_WINE, BG_WIN_DRIVER, BG_WIN_PROGRAM, BG_WIN_STORE_PASSWORD and BG_WIN_CLIENT.
//
// The Linux server opens what the program sends as it is: "<folder>\BELEGDB.GDB" is a file of that
// name beside the folder, here a link to the database inside it, and the backup lands beside it too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "Classes/BGRepair.h"
#include "DataModule/FbService.h"
#include "support/Attachment.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

namespace fs = std::filesystem;
using fixture::Contents;

std::string need(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) + " is not set: run these tests through scripts/test-windows");
    return v;
}

// Every text the program is expected to show in these tests, whole, in one place.
namespace shown {
const std::string kDone = "Die Korrektur wurde durchgeführt.";
const std::string kProblems = "Bei der Korrektur traten Probleme auf.";
const std::string kNothingToDo = "Keine Korrektur nötig; die Datenbank wurde nicht verändert.";
const std::string kApplicationKey = "HKEY_CURRENT_USER\\Software\\Kestrelmark\\Belegando\\Dateiablage";
const std::string kToolKey = "HKEY_CURRENT_USER\\Software\\Kestrelmark\\Zeichensatz-Reparatur";

// `folder` as the program has it, with its trailing backslash.
std::string backupNote(const std::string& backup)
{
    return "Vor der Korrektur wurde die Datenbank gesichert: " + backup +
           " (Stand vor der Korrektur). Wie sie sich zurückspielen lässt, steht in LIESMICH.txt neben dem Programm, "
           "Abschnitt „Die Sicherung zurückspielen“.";
}
// A run that found the database half changed by an earlier tool: no backup from before exists.
std::string interimNote(const std::string& backup)
{
    return "Eine Sicherung vom Stand vor der ersten Änderung gibt es nicht; gesichert wurde der Zwischenstand, den "
           "eine unterbrochene Korrektur hinterlassen hatte: " + backup +
           ". Wie sie sich zurückspielen lässt, steht in LIESMICH.txt neben dem Programm, Abschnitt "
           "„Die Sicherung zurückspielen“.";
}
std::string serverStopped()
{
    return "Ausnahmefehler in Connect: [BGData][FB]Unable to complete network request to host \"localhost\".\r\n"
           "Failed to establish a connection.\r\n"
           "Unsuccessful execution caused by a system error that precludes successful execution of subsequent "
           "statements\r\n\r\n"
           "Der Firebird-Server auf diesem Rechner antwortet nicht. Bitte prüfen Sie, ob er läuft (unter Windows der "
           "Dienst „Firebird Server“), und starten Sie die Korrektur erneut.";
}
std::string wrongPassword()
{
    return "Ausnahmefehler in Connect: [BGData][FB]Your user name and password are not defined. Ask your database "
           "administrator to set up a Firebird login.\r\n"
           "Unsuccessful execution caused by a system error that precludes successful execution of subsequent "
           "statements\r\n\r\n"
           "Der Firebird-Server hat die Anmeldung als „SYSDBA“ abgelehnt. Benutzer und Passwort sind in der "
           "Registrierung unter " + kToolKey + " als Wert „Benutzer“, das Passwort verschlüsselt mit dem "
           "Hilfsprogramm store-password.exe eingestellt; bitte prüfen Sie sie.";
}
// `file` as the server names it, `folder` as the program has it.
std::string missingFolder(const std::string& file, const std::string& folder)
{
    return "Ausnahmefehler in Connect: [BGData][FB]I/O error during \"open\" operation for file \"" + file +
           "\"\r\nError while trying to open file\r\nNo such file or directory\r\n"
           "Unsuccessful execution caused by a system error that precludes successful execution of subsequent "
           "statements\r\n\r\n"
           "Im eingestellten Ordner „" + folder + "“ gibt es keine Datenbankdatei BELEGDB.GDB, oder der "
           "Firebird-Server darf sie nicht öffnen. Der Ordner ist in der Registrierung unter " + kApplicationKey +
           " als Wert „Datenbank“ eingestellt; bitte prüfen Sie ihn.";
}
// MON$TIMESTAMP "2027-01-02 10:04:06.1230" as the boxes say it.
std::string since(const std::string& timestamp)
{
    const std::string& t = timestamp;
    return t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + ", " + t.substr(11, 5) + " Uhr";
}
// Belegando on a workstation, its computer named `host` at 127.0.0.2, since `timestamp`.
std::string workstation(const std::string& host, const std::string& timestamp)
{
    return "Die Datenbank wird noch von einer anderen Verbindung benutzt:\r\nBelegando.exe auf dem Rechner " +
           host + " (127.0.0.2), Benutzer SYSDBA, verbunden seit " + since(timestamp) +
           "\r\n\r\nBitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.";
}
// The first window of `program` holds the database; the time it came is left out.
const std::string kOtherWindowStart =
    "Die Datenbank wird noch von einer anderen Verbindung benutzt:\r\nein anderes Fenster der Zeichensatz-Reparatur "
    "auf diesem Rechner (";
const std::string kOtherWindowEnd =
    " Uhr\r\n\r\nBitte schließen Sie das andere Fenster der Zeichensatz-Reparatur und starten Sie die Korrektur "
    "hier erneut.";
// `folder` as the program has it, with its trailing backslash.
std::string folderElsewhere(const std::string& folder)
{
    return "Der eingestellte Ordner „" + folder + "“ liegt nicht auf diesem Rechner, sondern auf einem Netzlaufwerk "
           "oder einem anderen Rechner. Die Korrektur muss auf dem Rechner gestartet werden, auf dem der "
           "Firebird-Server läuft und BELEGDB.GDB liegt, denn sie verbindet sich mit dem Server dieses Rechners "
           "(localhost) und prüft den freien Platz und die Sicherung im Ordner der Datenbank selbst. Bitte starten "
           "Sie sie dort, mit dem Ordner, wie er auf jenem Rechner heißt. Die Datenbank wurde nicht verändert.";
}
}  // namespace shown

// A program under Wine, its output and error output in files: nothing to fill up, nothing to deadlock.
struct WineRun {
    int rc = -1;
    std::string out, err;
};
WineRun wine(const std::vector<std::string>& args, const std::string& input = {})
{
    char tmpl[] = "/tmp/bg-wine-run.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    const std::string dir = tmpl;
    {
        std::ofstream(dir + "/in", std::ios::binary) << input;
    }
    std::vector<std::string> argv = {need("BG_WINE")};
    argv.insert(argv.end(), args.begin(), args.end());
    // The Linux client's settings would be read as Windows paths by the Windows client.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        if (name.rfind("FIREBIRD", 0) != 0 && name != "ISC_USER" && name != "ISC_PASSWORD" && name != "WINEDEBUG")
            env.push_back(v);
    }
    // Wine's own errors, for the message of a failed case.
    env.push_back("WINEDEBUG=err+all");
    // Made before the fork: the child of a threaded process may only exec.
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (std::string& s : strings) p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> cargs = pointers(argv), cenv = pointers(env);
    const std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    WineRun r;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto slurp = [](const std::string& file) {
        std::ifstream f(file, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    };
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove_all(dir);
    return r;
}

// The newest protocol the programs wrote to LOCALAPPDATA in the Wine prefix: its file here, and
// the name the program has for it.
std::pair<fs::path, std::string> newestProtocol()
{
    const fs::path users = fs::path(need("WINEPREFIX")) / "drive_c" / "users";
    fs::path newest;
    std::string user;
    std::pair<std::string, int> newestKey;
    std::error_code ec;
    for (const auto& u : fs::directory_iterator(users, ec))
        for (const auto& f : fs::directory_iterator(u.path() / "AppData" / "Local" / "Zeichensatz-Reparatur", ec)) {
            const std::string name = f.path().filename().string();
            if (!fixture::endsWith(name, ".txt")) continue;
            // By the time in the name, then by the number after it where a second run took the same second.
            const int n = name.size() > 20 && name[19] == '-' ? std::atoi(name.c_str() + 20) : 1;
            const std::pair<std::string, int> key{name.substr(0, 19), n};
            if (!newest.empty() && key <= newestKey) continue;
            newest = f.path(), newestKey = key, user = u.path().filename().string();
        }
    return {newest, "C:\\users\\" + user + "\\AppData\\Local\\Zeichensatz-Reparatur\\" + newest.filename().string()};
}

// The line that ends every box of a run of the program: its protocol, the newest one.
std::string protocolLine() { return "\r\n\r\nProtokoll: " + newestProtocol().second; }

// Some protocol the programs wrote in the Wine prefix holds `secret`.
bool anyProtocolHolds(const std::string& secret)
{
    std::error_code ec;
    for (const auto& u : fs::directory_iterator(fs::path(need("WINEPREFIX")) / "drive_c" / "users", ec))
        for (const auto& f : fs::directory_iterator(u.path() / "AppData" / "Local" / "Zeichensatz-Reparatur", ec)) {
            std::ifstream in(f.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            if (text.str().find(secret) != std::string::npos) return true;
        }
    return false;
}

// Wine's name for a Linux path: drive Z: is the root.
std::string windowsPath(const std::string& path)
{
    std::string p = "Z:" + path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// One run through the window, as bgwin-user.exe reported it.
struct Seen {
    std::vector<std::pair<std::string, std::string>> boxes;  // title, text
    std::vector<std::string> progress;
    std::string panel;  // at the end
    bool killed = false;
    std::string exitCode;
    std::vector<std::string> report;  // the check's window: title, text, buttons, frame, field
    std::string log;  // everything, for a failure message
};
Seen parse(const WineRun& r)
{
    Seen s;
    s.log = "exit " + std::to_string(r.rc) + "\n" + r.out + (r.err.empty() ? "" : "--- stderr:\n" + r.err);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            f.push_back(unescaped(line.substr(at, tab - at)));
        f.push_back(unescaped(line.substr(at)));
        if (f[0] == "BOX" && f.size() == 3) s.boxes.emplace_back(f[1], f[2]);
        else if (f[0] == "PROGRESS" && f.size() == 2) s.progress.push_back(f[1]);
        else if (f[0] == "PANEL" && f.size() == 2) s.panel = f[1];
        else if (f[0] == "KILLED") s.killed = true;
        else if (f[0] == "EXIT" && f.size() == 2) s.exitCode = f[1];
        else if (f[0] == "REPORT") s.report.assign(f.begin() + 1, f.end());
    }
    return s;
}


void login(fbdata::FbService& s)
{
    s.SetParam("Server", "localhost");
    s.beforeConnect = [](fbdata::FbService& svc) {
        svc.SetParam("User_Name", "SYSDBA");
        svc.SetParam("Password", fixture::password());
    };
}

// The Windows machine: a folder with the program and the client library beside it, and a
// firebird.conf there that leads the client to the test server's port, as a user's setup would
// lead it to the standard one.
class RealClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const WineRun v =
            wine({need("BG_WIN_DRIVER"), "version", windowsPath(need("BG_WIN_CLIENT") + "/fbclient.dll")});
        std::string version = v.out.rfind("VERSION\t", 0) == 0 ? v.out.substr(8) : "?";
        while (!version.empty() && (version.back() == '\n' || version.back() == '\r')) version.pop_back();
        clientVersion() = version;
        std::printf("[ CLIENT   ] fbclient.dll %s (%s-bit), program %s\n", version.c_str(),
                    need("BG_WIN_WIDTH").c_str(), fs::path(need("BG_WIN_PROGRAM")).filename().c_str());
        std::fflush(stdout);
    }
    static std::string& clientVersion()
    {
        static std::string v;
        return v;
    }

    void SetUp() override
    {
        char tmpl[] = "/tmp/bg-winmachine.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        machine = tmpl;
        program = machine + "/" + fs::path(need("BG_WIN_PROGRAM")).filename().string();
        fs::copy_file(need("BG_WIN_PROGRAM"), program);
        for (const char* f : {"fbclient.dll", "firebird.msg"})
            fs::copy_file(need("BG_WIN_CLIENT") + "/" + f, machine + "/" + f);
        useServerPort(std::stoi(need("FB_TEST_PORT")));
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(machine, ec);
    }

    void useServerPort(int port)
    {
        std::ofstream(machine + "/firebird.conf") << "RemoteServicePort = " << port << "\n";
    }

    // The settings as an administrator makes them: the folder value in the application's key beside a
    // value of the application's own, the user in the tool's key, then the password through the helper,
    // which leaves the application's key as it was.
    void settings(const std::string& folderValue, const std::string& password = fixture::password(),
                  const std::string& user = "SYSDBA")
    {
        keysOnly(folderValue, user);
        const WineRun p = wine({windowsPath(need("BG_WIN_STORE_PASSWORD"))}, password + "\n");
        ASSERT_EQ(p.rc, 0) << p.out << p.err;
        EXPECT_EQ(exported(shown::kApplicationKey), applicationKeyAtSetup) << "store-password changed it";
    }
    // The keys without the password; `applicationKeyAtSetup` is the application's key as they left it.
    void keysOnly(const std::string& folderValue, const std::string& user)
    {
        const WineRun s = wine({need("BG_WIN_DRIVER"), "settings", "Datenbank=" + folderValue, "Mandant=Hauptsitz",
                                "Benutzer=" + user});
        ASSERT_EQ(s.rc, 0) << s.out << s.err;
        applicationKeyAtSetup = exported(shown::kApplicationKey);
        ASSERT_NE(applicationKeyAtSetup.find(utf16("\"Mandant\"=\"Hauptsitz\"")), std::string::npos);
    }

    // `key` as reg.exe exports it (UTF-16); empty when it is missing.
    std::string exported(const std::string& key) const
    {
        const std::string file = machine + "/export.reg";
        fs::remove(file);
        wine({"reg", "export", key, windowsPath(file), "/y"});
        std::ifstream f(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << f.rdbuf();
        return bytes.str();
    }
    static std::string utf16(const std::string& ascii)
    {
        std::string out;
        for (const char c : ascii) out += {c, '\0'};
        return out;
    }

    // A batch file in code page `codePage` (cmd reads it in the console's), run by cmd in a console of its
    // own as a user runs it from the Explorer; what it writes goes to files beside it. The exit code of its
    // last command, its error output.
    WineRun batch(const std::string& utf8Lines, int codePage)
    {
        const std::string bat = machine + "/run.bat", rc = machine + "/rc.txt", err = machine + "/err.txt";
        const std::string end = "@echo exit %errorlevel% > " + windowsPath(rc) + "\r\n";
        std::ofstream(bat, std::ios::binary) << inCodePage(utf8Lines, codePage) << end;
        fs::remove(rc);
        fs::remove(err);
        wine({"start", "/wait", "/min", "cmd", "/c", windowsPath(bat)});
        WineRun r;
        std::string word;
        if (!(std::ifstream(rc) >> word >> r.rc)) r.rc = -1;
        std::ifstream e(err, std::ios::binary);
        std::ostringstream text;
        text << e.rdbuf();
        r.err = text.str();
        return r;
    }
    static std::string inCodePage(const std::string& utf8, int codePage)
    {
        if (codePage == 65001) return utf8;
        const iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("no conversion to CP" + std::to_string(codePage));
        std::string in = utf8, out(utf8.size() * 4, '\0');
        char* from = in.data();
        char* to = out.data();
        std::size_t left = in.size(), room = out.size();
        const std::size_t done = iconv(cd, &from, &left, &to, &room);
        iconv_close(cd);
        if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not text of CP" + std::to_string(codePage));
        out.resize(out.size() - room);
        return out;
    }
    // The console's code page, as chcp in a new console says it.
    int consoleCodePage()
    {
        const std::string file = machine + "/cp.txt";
        batch("@chcp > " + windowsPath(file) + "\r\n", 437);
        std::ifstream f(file);
        std::string line;
        std::getline(f, line);
        const std::size_t colon = line.rfind(':');
        return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
    }

    // The database in `data`, and the name the server opens for the program beside it.
    Contents build(const fixture::Recipe& recipe)
    {
        const Contents c = fixture::build(data, recipe);
        fs::create_symlink(data + "/BELEGDB.GDB", data + "\\BELEGDB.GDB");
        return c;
    }

    // The program with --pruefen: its report window, read and closed with Esc.
    Seen check() { return parse(wine({need("BG_WIN_DRIVER"), "check", windowsPath(program)})); }

    Seen start(int killAt = 0)
    {
        std::vector<std::string> args = {need("BG_WIN_DRIVER"), "run", windowsPath(program)};
        if (killAt) args.push_back(std::to_string(killAt));
        return parse(wine(args));
    }

    // The backups the program made, beside the folder as the server wrote them.
    std::vector<std::string> backups() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(base.path()))
            for (const char* kind : {"Daten\\BELEGDB-vor-Korrektur-", "Daten\\BELEGDB-Zwischenstand-"})
                if (fixture::startsWith(e.path().filename().string(), kind)) out.push_back(e.path().string());
        return out;
    }

    // On Windows the program sees the backups where the server writes them; here the Linux server
    // writes "Daten\\<name>" beside the folder, and the program looks inside it: a link per backup.
    void showBackupsToTheProgram() const
    {
        for (const std::string& b : backups()) {
            const std::string name = fs::path(b).filename().string().substr(std::string("Daten\\").size());
            std::error_code ec;
            fs::create_symlink(b, data + "/" + name, ec);
        }
    }

    // A run that failed: one warning with `text` and the panel's report of problems.
    void expectWarning(const Seen& s, const std::string& text)
    {
        ASSERT_EQ(s.boxes.size(), 1u) << s.log;
        EXPECT_EQ(s.boxes[0].first, "Warnung");
        EXPECT_EQ(s.boxes[0].second, text + protocolLine());
        EXPECT_EQ(s.boxes[0].second.find(fixture::password()), std::string::npos) << "the box shows the password";
        EXPECT_FALSE(anyProtocolHolds(fixture::password())) << "a protocol holds the password";
        EXPECT_EQ(s.panel, shown::kProblems) << s.log;
        EXPECT_EQ(s.exitCode, "0") << s.log;
    }

    // A finished repair: the one note naming the backup, every value as meant, nothing of the run
    // left, the backup restorable to the state before; then a second start has nothing to do.
    // `interim`: the run found the database half changed, and its backup is of that state.
    void expectRepaired(const Seen& s, const Contents& expected, const fixture::Schema& before, bool interim = false)
    {
        ASSERT_EQ(s.panel, shown::kDone) << s.log;
        EXPECT_FALSE(anyProtocolHolds(fixture::password())) << "a protocol holds the password";
        {
            // The protocol names the client library as this program loaded it, and the server.
            std::ifstream in(newestProtocol().first, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            const std::string p = text.str();
            EXPECT_NE(p.find("\n    " + windowsPath(machine + "/fbclient.dll") + "\n"), std::string::npos) << p;
            // The library says its version in its own scheme ("WI-V6.3.11.33637 Firebird 3.0" for
            // 3.0.11.33637): the build number is the same.
            const std::string build = clientVersion().substr(clientVersion().rfind('.') + 1);
            EXPECT_NE(p.find("\n    Version: WI-V"), std::string::npos) << p;
            EXPECT_NE(p.find("." + build + " Firebird "), std::string::npos) << p;
            EXPECT_NE(p.find("\n    Server: " + fixture::serverVersion() + "\n"), std::string::npos) << p;
            const bool narrow = program.find("-32bit") != std::string::npos;
            EXPECT_NE(p.find(narrow ? ", 32 Bit\n" : ", 64 Bit\n"), std::string::npos) << p;
        }
        const auto made = backups();
        ASSERT_EQ(made.size(), 1u) << s.log;
        const std::string name = fs::path(made[0]).filename().string();
        ASSERT_EQ(s.boxes.size(), 1u) << s.log;
        EXPECT_EQ(s.boxes[0].first, "Hinweis");
        EXPECT_EQ(s.boxes[0].second, (interim ? shown::interimNote(base.path() + "/" + name)
                                              : shown::backupNote(base.path() + "/" + name)) +
                                         protocolLine());
        EXPECT_TRUE(
            fixture::startsWith(name, interim ? "Daten\\BELEGDB-Zwischenstand-" : "Daten\\BELEGDB-vor-Korrektur-"))
            << name;
        EXPECT_EQ(s.exitCode, "0") << s.log;
        EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(data)));
        EXPECT_TRUE(fixture::cleanSchema(data));

        // The server's own tools, as the guide says: the copy back through the service manager, then online.
        fixture::Folder restored("win-restored");
        fbdata::FbService svc;
        login(svc);
        svc.restore(restored.path() + "/BELEGDB.GDB", made[0]);
        svc.bringOnline(restored.path() + "/BELEGDB.GDB");
        const fixture::Schema back = fixture::schema(restored.path());
        EXPECT_EQ(back.columns, before.columns);
        EXPECT_EQ(back.formats, before.formats);

        const Seen again = start();
        EXPECT_EQ(again.panel, shown::kNothingToDo) << again.log;
        EXPECT_TRUE(again.boxes.empty()) << again.log;
        EXPECT_EQ(backups().size(), 1u);
        EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(data)));
    }

    fixture::Folder base{"win"};
    const std::string data = base.path() + "/Daten";  // the folder the program is given
    std::string machine, program;
    std::string applicationKeyAtSetup;
};

TEST_F(RealClient, TheClientLibraryIsTheRealOne)
{
    EXPECT_EQ(clientVersion().rfind("WI-V3.0.11.", 0), 0u) << clientVersion();
}

// The mixed database: rows written damaged before the switch, and correctly since.
TEST_F(RealClient, RepairsTheMixedDatabaseThroughTheWindow)
{
    const Contents expected = build(fixture::mixedRecipe());
    const fixture::Schema before = fixture::schema(data);
    settings(data);
    const std::string toolKey = exported(shown::kToolKey);
    EXPECT_NE(toolKey.find(utf16("\"Passwort\"=hex:")), std::string::npos);
    EXPECT_NE(toolKey.find(utf16("\"Benutzer\"=\"SYSDBA\"")), std::string::npos);
    EXPECT_EQ(applicationKeyAtSetup.find(utf16("Passwort")), std::string::npos);
    expectRepaired(start(), expected, before);
    EXPECT_EQ(exported(shown::kApplicationKey), applicationKeyAtSetup) << "the runs changed the application's key";
}

// A password with an umlaut from a batch file, as an administrator writes one in the Editor and cmd
// runs it: piped from echo, or redirected from a file. Stored as meant, so that the server takes the
// login, or refused with the advice to type it; never stored as another text. What cmd echoes into a
// pipe is in the console's code page (under Wine the pipe may be a file, whose code page nobody
// knows); a file in UTF-8 says what it is; a file in a single-byte code page does not.
TEST_F(RealClient, APasswordWithAnUmlautFromABatchFileIsStoredAsMeantOrRefused)
{
    build({fixture::neutralRows(1), {}, {}});
    std::random_device rd;
    std::string password = "Grün2024-", user = "BG_UMLAUT_" + std::to_string(getpid());
    for (int i = 0; i < 12; ++i) password += "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
    {
        // The program logs in with the password's UTF-8 bytes; the statement's text goes as WIN1252, so
        // the password is given as those bytes.
        std::string hex;
        for (const unsigned char b : password) {
            hex += "0123456789ABCDEF"[b >> 4];
            hex += "0123456789ABCDEF"[b & 15];
        }
        fixture::Db(data).exec("CREATE USER " + user + " PASSWORD _UTF8 x'" + hex + "'");
    }
    struct DropUser {
        std::string data, user;
        ~DropUser()
        {
            try {
                fixture::Db(data).exec("DROP USER " + user);
            } catch (const std::exception&) {}
        }
    } dropUser{data, user};
    // The login reaches the server: it takes it and then finds no file in the folder given.
    const std::string missing = base.path() + "/Fehlt";
    const int console = consoleCodePage();
    ASSERT_GT(console, 0);
    const std::string tool = windowsPath(need("BG_WIN_STORE_PASSWORD")), file = windowsPath(machine + "/pw.txt");
    const std::string errors = " 2> " + windowsPath(machine + "/err.txt") + "\r\n";
    enum class Outcome { Stored, Refused, Either };
    const struct {
        const char* name;
        std::string line;      // the batch file's line, in the console's code page
        std::string fileText;  // pw.txt, as it is written
        Outcome outcome;
    } cases[] = {
        {"echo into a pipe", "@echo " + password + "| " + tool + errors, "", Outcome::Either},
        {"a file in UTF-8", "@" + tool + " < " + file + errors, password + "\r\n", Outcome::Stored},
        {"a file with a BOM", "@" + tool + " < " + file + errors, "\xEF\xBB\xBF" + password + "\r\n",
         Outcome::Stored},
        {"a file from echo", "@" + tool + " < " + file + errors, inCodePage(password + "\r\n", console),
         Outcome::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keysOnly(missing, user);
        std::ofstream(machine + "/pw.txt", std::ios::binary) << c.fileText;
        const WineRun r = batch(c.line, console);
        EXPECT_EQ(r.err.find(password), std::string::npos) << "the helper shows the password";
        EXPECT_FALSE(anyProtocolHolds(password)) << "a protocol holds the password";
        EXPECT_EQ(exported(shown::kApplicationKey), applicationKeyAtSetup) << "store-password changed it";
        std::printf("[ %s ] %s, console code page %d\n", r.rc == 0 ? "STORED  " : "REFUSED ", c.name, console);
        if (r.rc == 0) {
            EXPECT_NE(c.outcome, Outcome::Refused) << r.err;
            const Seen s = start();
            ASSERT_EQ(s.boxes.size(), 1u) << s.log;
            EXPECT_EQ(s.boxes[0].second,
                      shown::missingFolder(missing + "\\BELEGDB.GDB", missing + "\\") + protocolLine())
                << "the server did not take the stored password";
        } else {
            EXPECT_NE(c.outcome, Outcome::Stored) << r.err;
            EXPECT_EQ(r.rc, 1) << r.err;
            EXPECT_NE(r.err.find("Nichts gespeichert. Bitte rufen Sie store-password.exe ohne Pipe und ohne "
                                 "Umleitung auf und tippen Sie das Passwort ein."),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(exported(shown::kToolKey).find(utf16("\"Passwort\"")), std::string::npos) << "stored anyway";
        }
    }
}

// The old database, damaged only, as it is and as the plain sequence of an earlier tool left it
// halfway.
TEST_F(RealClient, RepairsTheOldDatabaseAlsoAfterThePlainSequenceStoppedHalfway)
{
    const std::vector<std::string> plain = TBGRepair::plainSequence();
    for (const std::size_t stop : {std::size_t{0}, plain.size() / 2}) {
        SCOPED_TRACE("plain sequence stopped after statement " + std::to_string(stop));
        fs::remove_all(data);
        for (const std::string& b : backups()) fs::remove(b);
        fs::remove(data + "\\BELEGDB.GDB");
        const Contents expected = build({fixture::germanRows(1), {}, {}});
        {
            fixture::Db db(data);
            for (std::size_t i = 0; i < stop; ++i) db.exec(plain[i]);
        }
        const fixture::Schema before = fixture::schema(data);
        settings(data);
        expectRepaired(start(), expected, before, stop > 0);
    }
}

// Ended the hard way in the middle of its changes: the next start finishes it.
TEST_F(RealClient, ARunKilledInTheMiddleIsFinishedByTheNext)
{
    const Contents expected = build(fixture::mixedRecipe());
    settings(data);
    // About half way through the run's list of steps.
    const Seen killed = start(30);
    ASSERT_TRUE(killed.killed) << killed.log;
    // The server lets go of the killed run's attachment once it notices; until then the database,
    // shut down for the run, admits no other (the program's own wait for it is tested on Linux).
    // Under Wine the killed program's socket can outlive it for minutes, and the server never hears
    // of its end: then the server is restarted, as an administrator would, which drops it.
    const auto admittedWithin = [this](int halfSeconds) {
        for (int i = 0; i < halfSeconds; ++i) {
            try {
                fixture::Db probe(data);
                return true;
            } catch (const fbdata::FbError&) {
                usleep(500000);
            }
        }
        return false;
    };
    bool admitted = admittedWithin(40);
    if (!admitted) {
        std::cout << "[ RESTART  ] the killed run's attachment stays: the server is restarted" << std::endl;
        std::string output;
        const std::string fbserver = BG_SOURCE_DIR "/scripts/fbserver";
        ASSERT_EQ(fixture::runProgram({fbserver, "stop", fixture::serverDir()}, &output), 0) << output;
        ASSERT_EQ(fixture::runProgram({fbserver, "start", fixture::serverDir()}, &output), 0) << output;
        admitted = admittedWithin(60);
    }
    ASSERT_TRUE(admitted) << "the killed run's attachment did not go";
    EXPECT_FALSE(fixture::cleanSchema(data)) << "the kill came after the end: " << killed.log;
    showBackupsToTheProgram();

    const Seen next = start();
    ASSERT_EQ(next.panel, shown::kDone) << next.log;
    const auto made = backups();
    ASSERT_EQ(next.boxes.size(), 1u) << next.log;
    EXPECT_EQ(next.boxes[0].first, "Hinweis");
    EXPECT_TRUE(std::any_of(made.begin(), made.end(), [&](const std::string& b) {
        return next.boxes[0].second ==
               shown::backupNote(base.path() + "/" + fs::path(b).filename().string()) + protocolLine();
    })) << next.boxes[0].second;
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(data)));
    EXPECT_TRUE(fixture::cleanSchema(data));
    const Seen again = start();
    EXPECT_EQ(again.panel, shown::kNothingToDo) << again.log;
    EXPECT_TRUE(again.boxes.empty()) << again.log;
}

// What a user meets when the run cannot start: the box with the server's words and the advice,
// no password in it, and the database as it was.
TEST_F(RealClient, FailuresShowTheirBoxes)
{
    build(fixture::mixedRecipe());
    const fixture::Schema before = fixture::schema(data);
    const std::string password = fixture::password();
    {
        SCOPED_TRACE("server stopped");
        settings(data);
        useServerPort(fixture::closedPort());
        const Seen s = start();
        expectWarning(s, shown::serverStopped());
        useServerPort(std::stoi(need("FB_TEST_PORT")));
    }
    {
        SCOPED_TRACE("wrong password");
        settings(data, password + "x");
        expectWarning(start(), shown::wrongPassword());
    }
    {
        SCOPED_TRACE("missing folder");
        const std::string missing = base.path() + "/Fehlt";
        settings(missing);
        expectWarning(start(), shown::missingFolder(missing + "\\BELEGDB.GDB", missing + "\\"));
    }
    {
        SCOPED_TRACE("Belegando on a workstation");
        settings(data);
        const fixture::ForeignAttachment other(data, "C:\\Programme\\Belegando\\Belegando.exe", "127.0.0.2");
        expectWarning(start(), shown::workstation(other.host, other.since));
    }
    // The program does not look at the folder or connect: nothing there can answer for the server.
    std::vector<std::string> elsewhere = {"\\\\dateiserver\\belegando\\Daten"};
    if (const char* drive = std::getenv("BG_WINE_NETWORK_DRIVE")) elsewhere.push_back(std::string(drive) + "\\Daten");
    for (const std::string& folder : elsewhere) {
        SCOPED_TRACE("a folder on another computer: " + folder);
        settings(folder);
        expectWarning(start(), shown::folderElsewhere(folder + "\\"));
    }
    EXPECT_TRUE(fixture::leftAsItWas(before, data));
    EXPECT_TRUE(backups().empty());
}

// The repair without a window as a service provider's script runs it: its lines in the file its
// output goes to (UTF-8, CR LF), the boxes' texts among them, no box waiting, and the exit code of
// each ending; from a batch file, cmd waits for it and %ERRORLEVEL% is its exit code.
TEST_F(RealClient, TheRepairWithoutAWindowPrintsItsRunAndEndsWithItsExitCode)
{
    const Contents expected = build(fixture::mixedRecipe());
    settings(data);
    const auto noPassword = [](const WineRun& r) {
        EXPECT_EQ(r.out.find(fixture::password()), std::string::npos) << "the output holds the password";
    };
    {
        SCOPED_TRACE("help and a mistaken option");
        const WineRun help = wine({windowsPath(program), "--hilfe"});
        EXPECT_EQ(help.rc, 0) << help.out << help.err;
        const std::string parts[] = {"--korrigieren", "\r\nRückgabewerte:\r\n",
                                     "als Wert „Benutzer“, das Passwort verschlüsselt mit dem Hilfsprogramm "
                                     "store-password.exe",
                                     "\\AppData\\Local\\Zeichensatz-Reparatur.\r\n"};
        for (const std::string& part : parts)
            EXPECT_TRUE(fixture::contains(help.out, part)) << part << "\n" << help.out;
        const WineRun wrong = wine({windowsPath(program), "--reparieren"});
        EXPECT_EQ(wrong.rc, 4);
        EXPECT_EQ(wrong.out, "Unbekannte Angabe „--reparieren“. --hilfe zeigt, was das Programm versteht.\r\n");
    }
    {
        SCOPED_TRACE("no client library");
        fs::rename(machine + "/fbclient.dll", machine + "/fbclient.dll.weg");
        const WineRun r = wine({windowsPath(program), "--korrigieren"});
        fs::rename(machine + "/fbclient.dll.weg", machine + "/fbclient.dll");
        EXPECT_EQ(r.rc, 4) << r.out << r.err;
        EXPECT_TRUE(fixture::contains(r.out, "Die Firebird-Client-Bibliothek (fbclient.dll oder fbembed.dll) wurde "
                                             "nicht gefunden."))
            << r.out;
    }
    {
        SCOPED_TRACE("server stopped");
        useServerPort(fixture::closedPort());
        const WineRun r = wine({windowsPath(program), "--korrigieren"});
        EXPECT_EQ(r.rc, 4) << r.out << r.err;
        EXPECT_TRUE(fixture::contains(r.out, "\r\nWarnung:\r\n" + shown::serverStopped() + "\r\n\r\n")) << r.out;
        EXPECT_TRUE(fixture::endsWith(r.out, "\r\nEnde: Die Korrektur konnte nicht beginnen (Rückgabewert 4).\r\n"))
            << r.out;
        noPassword(r);
        useServerPort(std::stoi(need("FB_TEST_PORT")));
    }
    const WineRun r = wine({windowsPath(program), "--korrigieren"});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    const auto made = backups();
    ASSERT_EQ(made.size(), 1u) << r.out;
    EXPECT_TRUE(fixture::startsWith(r.out, "Die Datenbank wird geprüft …\r\nSchritt 1 von ")) << r.out;
    EXPECT_TRUE(fixture::contains(r.out, ": RECHNUNG: Alte Texte werden umgeschlüsselt …")) << r.out;
    const std::string backup = base.path() + "/" + fs::path(made[0]).filename().string();
    EXPECT_TRUE(fixture::contains(r.out, "\r\n" + shown::kDone + "\r\n\r\nHinweis:\r\n" + shown::backupNote(backup)))
        << r.out;
    EXPECT_TRUE(fixture::endsWith(r.out, "\r\nEnde: korrigiert (Rückgabewert 0).\r\n")) << r.out;
    noPassword(r);
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(data)));
    EXPECT_TRUE(fixture::cleanSchema(data));

    const std::string out = machine + "/ausgabe.txt";
    const WineRun again =
        batch("@\"" + windowsPath(program) + "\" --korrigieren > \"" + windowsPath(out) + "\"\r\n", 437);
    EXPECT_EQ(again.rc, 3);
    std::ifstream f(out, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    EXPECT_TRUE(fixture::endsWith(text.str(), "\r\n" + shown::kNothingToDo +
                                                  "\r\nEnde: keine Korrektur nötig (Rückgabewert 3).\r\n"))
        << text.str();
}

// After a refusal the first window keeps its connection; a second copy of the program started
// meanwhile is told that the first window holds the database, and to close it.
TEST_F(RealClient, ASecondCopyIsToldThatTheFirstWindowHoldsTheDatabase)
{
    build({fixture::germanRows(1), {}, {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"}});
    const fixture::Schema before = fixture::schema(data);
    settings(data);
    const WineRun r = wine({need("BG_WIN_DRIVER"), "twice", windowsPath(program)});
    const std::size_t second = r.out.find("SECOND\n"), first = r.out.find("FIRST\n");
    ASSERT_NE(second, std::string::npos) << r.out << r.err;
    ASSERT_NE(first, std::string::npos) << r.out << r.err;
    const Seen one = parse({r.rc, r.out.substr(0, second), r.err});
    const Seen two = parse({r.rc, r.out.substr(second, first - second), r.err});
    ASSERT_EQ(one.boxes.size(), 1u) << one.log;
    EXPECT_NE(one.boxes[0].second.find("RECHNUNG.BEMERKUNGEN wird von der Sicht V_RE verwendet."), std::string::npos)
        << one.log;
    EXPECT_EQ(one.panel, shown::kProblems) << one.log;

    ASSERT_EQ(two.boxes.size(), 1u) << two.log;
    EXPECT_EQ(two.boxes[0].first, "Warnung");
    const std::string& text = two.boxes[0].second;
    const std::string start = shown::kOtherWindowStart + fs::path(program).filename().string() +
                              "), Benutzer SYSDBA, verbunden seit ";
    EXPECT_TRUE(fixture::startsWith(text, start)) << text;
    const std::string end = shown::kOtherWindowEnd + protocolLine();
    EXPECT_TRUE(fixture::endsWith(text, end)) << text;
    // Between them: when the first window connected, "02.01.2027, 10:04".
    EXPECT_EQ(text.size(), start.size() + std::string("02.01.2027, 10:04").size() + end.size()) << text;
    EXPECT_EQ(two.panel, shown::kProblems) << two.log;
    EXPECT_EQ(two.exitCode, "0") << two.log;
    EXPECT_EQ(parse({r.rc, r.out.substr(first), r.err}).exitCode, "0") << r.out;
    EXPECT_TRUE(fixture::leftAsItWas(before, data));
    EXPECT_TRUE(backups().empty());
}

// The check that changes nothing, through the real client: its report in a window that can be
// resized, read-only, with its two buttons, closed with Esc; its exit code; the database untouched,
// and what the report said is what a run then meets.
TEST_F(RealClient, TheCheckShowsItsReportAndChangesNothing)
{
    build({fixture::germanRows(1), {}, {"create view V_RE as select ID, BEMERKUNGEN from RECHNUNG;"}});
    const fixture::Schema before = fixture::schema(data);
    settings(data);
    const Seen refused = check();
    ASSERT_EQ(refused.report.size(), 6u) << refused.log;
    EXPECT_EQ(refused.report[0], "Zeichensatz-Reparatur Belegando – Nur prüfen");
    const std::string& text = refused.report[1];
    EXPECT_TRUE(fixture::startsWith(text, "Prüfung der Datenbank (nur lesend; die Prüfung ändert nichts)\r\n"
                                          "Datenbank: localhost:" + data + "\\BELEGDB.GDB\r\n"))
        << text;
    EXPECT_NE(text.find("Ergebnis: Ein Klick auf „Start“ würde abgelehnt, mit diesem Hinweis:\r\n"
                        "  Die Korrektur kann diese Spalten nicht umbauen, solange sie verwendet werden:\r\n"
                        "  RECHNUNG.BEMERKUNGEN wird von der Sicht V_RE verwendet.\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  RECHNUNG: 12 Zeilen, alle mit einem Wert, der sich nicht liest"), std::string::npos) << text;
    // Its last line names the protocol the check wrote.
    const std::string last = "\r\nDie Prüfung hat nichts an der Datenbank verändert.\r\nProtokoll: C:\\users\\";
    EXPECT_NE(text.find(last), std::string::npos) << text;
    EXPECT_TRUE(fixture::endsWith(text, ".txt\r\n") && text.find("-pruefung", text.find(last)) != std::string::npos)
        << text;
    EXPECT_EQ(text.find(fixture::password()), std::string::npos) << "the report shows the password";
    EXPECT_EQ(refused.report[2], "&Kopieren\nSchließen\n");
    EXPECT_EQ(refused.report[3], "resizable");
    EXPECT_EQ(refused.report[4], "read-only");
    EXPECT_EQ(refused.report[5], text) << "what \"Kopieren\" put on the clipboard";
    EXPECT_EQ(refused.exitCode, "1") << refused.log;
    EXPECT_TRUE(fixture::leftAsItWas(before, data));
    EXPECT_TRUE(backups().empty());
    // The run meets the same refusal.
    const Seen run = start();
    ASSERT_EQ(run.boxes.size(), 1u) << run.log;
    EXPECT_NE(text.find(run.boxes[0].second.substr(0, run.boxes[0].second.find("\r\n"))), std::string::npos)
        << run.log;

    // Without the view: a run would repair, and the check still changes nothing.
    fixture::Db(data).exec("drop view V_RE");
    const fixture::Schema open = fixture::schema(data);
    const Seen repairable = check();
    ASSERT_EQ(repairable.report.size(), 6u) << repairable.log;
    EXPECT_NE(repairable.report[1].find("Ergebnis: Ein Klick auf „Start“ würde die Datenbank korrigieren."),
              std::string::npos)
        << repairable.log;
    EXPECT_EQ(repairable.exitCode, "0") << repairable.log;
    EXPECT_TRUE(fixture::leftAsItWas(open, data));
    EXPECT_TRUE(backups().empty());
}

}  // namespace
