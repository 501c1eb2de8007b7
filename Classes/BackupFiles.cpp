/*
 * Builds time-stamped backup names and finds, removes or renames the files behind them; file
 * system errors go into an error code instead of being thrown, so a path that cannot be examined
 * counts as absent.
 */
#include "BackupFiles.h"

#include <ctime>
#include <filesystem>

namespace {

// The strings are UTF-8, which a plain path constructor would read in the ANSI code page on
// Windows.
std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::u8path(utf8); }

}  // namespace

std::string backupFile(const std::string& folder, const char* what)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", std::localtime(&now));
    const std::string base = folder + "BELEGDB-" + what + "-" + stamp;
    std::string name = base + ".nbk";
    std::error_code ec;
    // A name taken within the same second gets "-2" before its ending, then "-3".
    for (int n = 2; std::filesystem::exists(pathOf(name), ec) && n < 100; ++n)
        name = base + "-" + std::to_string(n) + ".nbk";
    return name;
}

std::string existingFile(const std::string& file)
{
    std::error_code ec;
    return !file.empty() && std::filesystem::exists(pathOf(file), ec) ? file : std::string();
}

void discardBackup(const std::string& file, bool cutShort)
{
    std::error_code ec;
    const auto path = pathOf(file);
    if (!std::filesystem::exists(path, ec)) return;
    if (cutShort) {
        std::filesystem::remove(path, ec);
        return;
    }
    // "a.nbk" becomes "a-unvollständig.nbk"; a name without that ending is kept whole.
    const std::string base =
        file.size() > 4 && file.compare(file.size() - 4, 4, ".nbk") == 0 ? file.substr(0, file.size() - 4) : file;
    std::filesystem::rename(path, pathOf(base + "-unvollständig.nbk"), ec);
}
