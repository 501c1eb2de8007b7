// Writing out a file another process made, as the backup before the first change is: one source
// for the Linux and the Windows forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "Platform/Files.h"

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
