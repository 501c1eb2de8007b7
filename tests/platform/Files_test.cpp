// Writing out a file another process made, as the backup before the first change is: one source
// for the Linux and the Windows forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Platform/Files.h"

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

#ifndef _WIN32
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
