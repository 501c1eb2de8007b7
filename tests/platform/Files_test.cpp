// Writing out a file another process made, as the backup before the first change is: one source
// for the Linux and the Windows forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Platform/Files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#endif

namespace {

std::string utf8(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace

TEST(Files, FlushesAFileThatIsThereAndSaysSoWhereNoneIs)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-files-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    // A name beyond ASCII, as a folder such as "C:\Daten\Müller" gives it.
    const std::filesystem::path file = folder / std::filesystem::path(u8"BELEGDB-vor-Korrektur-Müller.nbk");
    std::ofstream(file, std::ios::binary) << "Sicherung";
    EXPECT_TRUE(platform::flushToDisk(utf8(file)));
    EXPECT_FALSE(platform::flushToDisk(utf8(folder / "fehlt.nbk")));
    std::filesystem::remove_all(folder);
}

TEST(Files, TheRoomOfAFolder)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-room-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const platform::FolderRoom room = platform::folderRoom(utf8(folder));
    EXPECT_TRUE(room.exists);
    EXPECT_TRUE(room.writable);
    ASSERT_TRUE(room.freeBytes.has_value());
    EXPECT_GT(*room.freeBytes, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "the look leaves nothing behind";
    const platform::FolderRoom missing = platform::folderRoom(utf8(folder / "fehlt"));
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.writable);
    std::filesystem::remove_all(folder);
}

// Where a folder lies as this program sees it: a folder on another computer is told by its name or
// its drive alone, without a look that would reach out to that computer.
TEST(Files, WhereAFolderLies)
{
    using platform::FolderPlace;
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-place-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "BELEGDB.GDB") << "Datenbank";
    struct Case {
        const char* name;
        std::string path;
        FolderPlace place;
    };
    std::vector<Case> cases = {
        {"a folder of this machine", utf8(folder), FolderPlace::Here},
        {"a folder that is not there", utf8(folder / "fehlt"), FolderPlace::Unseen},
        {"a file, not a folder", utf8(folder / "BELEGDB.GDB"), FolderPlace::Unseen},
#ifdef _WIN32
        {"a share of another computer", "\\\\dateiserver\\belegando\\Daten", FolderPlace::Elsewhere},
        {"a share with forward slashes", "//dateiserver/belegando/Daten", FolderPlace::Elsewhere},
        {"a share in the long form", "\\\\?\\UNC\\dateiserver\\belegando\\Daten", FolderPlace::Elsewhere},
        {"a folder of this machine in the long form", "\\\\?\\" + utf8(folder), FolderPlace::Here},
#endif
    };
#ifdef _WIN32
    // scripts/test-windows maps this drive letter as a network drive of Wine ("X:").
    if (const char* drive = std::getenv("BG_WINE_NETWORK_DRIVE")) {
        cases.push_back({"a folder on a mapped network drive", std::string(drive) + "\\Daten", FolderPlace::Elsewhere});
        cases.push_back({"a mapped drive whose share does not answer", std::string(drive) + "\\fehlt",
                         FolderPlace::Elsewhere});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::folderPlace(c.path), c.place) << c.path;
    }
    std::filesystem::remove_all(folder);
}

#ifndef _WIN32
// A folder whose files this program's user may not look at is out of its sight, though it sees the
// folder itself: the run would not see the backups in it.
TEST(Files, AFolderHiddenFromThisUserIsUnseen)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-hidden-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string path = utf8(folder);
    // What the place is to a process of "nobody": 0 out of sight, 1 here, 2 elsewhere, 3 no such user.
    const auto placeForNobody = [&path] {
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(65534) != 0 || setgroups(0, nullptr) != 0 || setuid(65534) != 0) _exit(3);
            const platform::FolderPlace p = platform::folderPlace(path);
            _exit(p == platform::FolderPlace::Unseen ? 0 : p == platform::FolderPlace::Here ? 1 : 2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(placeForNobody(), 0);
    EXPECT_EQ(platform::folderPlace(path), platform::FolderPlace::Here) << "this process runs as root";
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(placeForNobody(), 1);
    std::filesystem::remove_all(folder);
}

// Whether the server may write is decided by the rights of the server's process, not of this one:
// a process of another user (here one this test starts as "nobody") may not write where only root may.
TEST(Files, TheRoomOfAFolderForTheServersUser)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can start a process of another user";
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-room-user-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) == 0 && setgroups(0, nullptr) == 0 && setuid(65534) == 0) pause();
        _exit(1);
    }
    ASSERT_GT(other, 0);
    // Until the child has changed its user, /proc still shows root's.
    for (int i = 0; i < 200; ++i) {
        std::ifstream status("/proc/" + std::to_string(other) + "/status");
        std::string s((std::istreambuf_iterator<char>(status)), {});
        if (s.find("\nUid:\t65534") != std::string::npos) break;
        usleep(10000);
    }
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(platform::folderRoom(utf8(folder), other).writable);
    EXPECT_TRUE(platform::folderRoom(utf8(folder), 0).writable) << "this process runs as root";
    chmod(folder.c_str(), 0777);
    EXPECT_TRUE(platform::folderRoom(utf8(folder), other).writable);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    chmod(folder.c_str(), 0700);
    EXPECT_TRUE(platform::folderRoom(utf8(folder), other).writable);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    std::filesystem::remove_all(folder);
}
#endif

// A database put back under its old name from a copy is another file than the one that had the
// name: the identity tells them apart, and stays with a file that is only renamed or held open.
TEST(Files, TheIdentityOfAFileStaysWithItAndNotWithItsName)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("bg-identity-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / std::filesystem::path(u8"BELEGDB-Müller.GDB");
    std::ofstream(file, std::ios::binary) << "Datenbank";
    const std::string first = platform::fileIdentity(utf8(file));
    EXPECT_FALSE(first.empty());
    {
        std::ofstream held(file, std::ios::binary | std::ios::app);
        held << " und mehr";
        EXPECT_EQ(platform::fileIdentity(utf8(file)), first) << "written and held open";
    }
    const std::filesystem::path aside = folder / "BELEGDB-alt.GDB";
    std::filesystem::rename(file, aside);
    EXPECT_EQ(platform::fileIdentity(utf8(aside)), first) << "renamed";
    const std::filesystem::path restored = folder / "BELEGDB-wiederhergestellt.GDB";
    std::filesystem::copy_file(aside, restored);
    std::filesystem::rename(restored, file);
    EXPECT_FALSE(platform::fileIdentity(utf8(file)).empty());
    EXPECT_NE(platform::fileIdentity(utf8(file)), first) << "a copy under the old name";
    EXPECT_EQ(platform::fileIdentity(utf8(folder / "fehlt.GDB")), "");
    EXPECT_EQ(platform::fileIdentity(utf8(folder)), "") << "a folder is no database file";
    std::filesystem::remove_all(folder);
}

// The protocols' folder follows the environment as the platform's conventions say, and names
// none where the environment names no place.
TEST(Files, TheFolderOfTheProtocols)
{
    struct Case {
        const char* state;  // XDG_STATE_HOME, LOCALAPPDATA on Windows; nullptr: not set
        const char* home;   // HOME (Linux only)
        std::string expected;
    };
#ifdef _WIN32
    const std::vector<Case> cases = {
        {"C:\\Users\\b\u00FCro\\AppData\\Local", nullptr,
         "C:\\Users\\b\u00FCro\\AppData\\Local\\Zeichensatz-Reparatur"},
        {"C:\\Daten\\", nullptr, "C:\\Daten\\Zeichensatz-Reparatur"},
        {nullptr, nullptr, ""},
    };
    const auto set = [](const wchar_t* name, const char* value) {
        const std::wstring wide = value ? std::filesystem::u8path(value).wstring() : std::wstring();
        SetEnvironmentVariableW(name, value ? wide.c_str() : nullptr);
    };
    std::vector<wchar_t> old(32768);
    const DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", old.data(), DWORD(old.size()));
    for (const Case& c : cases) {
        set(L"LOCALAPPDATA", c.state);
        EXPECT_EQ(platform::protocolFolder(), c.expected) << (c.state ? c.state : "(not set)");
    }
    SetEnvironmentVariableW(L"LOCALAPPDATA", had ? old.data() : nullptr);
#else
    const std::vector<Case> cases = {
        {"/var/lib/b\u00FCro", "/home/b", "/var/lib/b\u00FCro/zeichensatz-reparatur"},
        {nullptr, "/home/b", "/home/b/.local/state/zeichensatz-reparatur"},
        {"relativ/state", "/home/b", "/home/b/.local/state/zeichensatz-reparatur"},  // ignored, as the rule says
        {"", "/home/b", "/home/b/.local/state/zeichensatz-reparatur"},
        {nullptr, nullptr, ""},
    };
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const std::optional<std::string> state = keep("XDG_STATE_HOME"), home = keep("HOME");
    const auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_STATE_HOME", c.state);
        set("HOME", c.home);
        EXPECT_EQ(platform::protocolFolder(), c.expected) << (c.state ? c.state : "(not set)");
    }
    set("XDG_STATE_HOME", state ? state->c_str() : nullptr);
    set("HOME", home ? home->c_str() : nullptr);
#endif
}
