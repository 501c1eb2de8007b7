#include "Preconditions.h"

#include <cctype>

#include "Texts.h"

std::optional<std::pair<int, int>> firebirdVersion(const std::string& serverVersion)
{
    // "<platform>-<V, T, B or X><major>.<minor>.<release>.<build> <name>"
    const auto dash = serverVersion.find('-');
    if (dash == std::string::npos || dash + 2 >= serverVersion.size() ||
        !std::isalpha(static_cast<unsigned char>(serverVersion[dash + 1])))
        return std::nullopt;
    std::size_t at = dash + 2;
    const auto number = [&](int& n) {
        const std::size_t from = at;
        n = 0;
        while (at < serverVersion.size() && std::isdigit(static_cast<unsigned char>(serverVersion[at])) &&
               at - from < 4)
            n = n * 10 + (serverVersion[at++] - '0');
        return at > from;
    };
    int major = 0, minor = 0;
    if (!number(major) || at >= serverVersion.size() || serverVersion[at++] != '.' || !number(minor))
        return std::nullopt;
    return std::make_pair(major, minor);
}

std::string serverRefusal(const std::string& serverVersion)
{
    const auto version = firebirdVersion(serverVersion);
    if (!version || version->first >= 3) return {};
    return text::serverTooOld(version->first, version->second, serverVersion);
}

std::uint64_t bytesNeeded(std::uint64_t size)
{
    // Measured: a database of 106 MB took 105 MB for its backup and grew to 186 MB during the repair.
    // The backup (nbackup, level 0) is a copy of the used pages, at most the file. The repair rewrote
    // every row of the five tables once, with room for both columns: 0.76 of the file there, at
    // most the whole file where the five tables are nearly all of it. An eighth more and 16 MB for
    // the server's growth in large steps and the small files besides.
    constexpr std::uint64_t kSmallFiles = 16u << 20;
    return size + size + size / 8 + kSmallFiles;
}

std::string megabytes(std::uint64_t bytes, bool roundUp)
{
    constexpr std::uint64_t kMB = 1u << 20;
    return std::to_string(roundUp ? (bytes + kMB - 1) / kMB : bytes / kMB) + " MB";
}

std::string roomRefusal(const DatabaseFacts& facts, const std::string& folder, const platform::FolderRoom& room)
{
    if (facts.readOnly)
        return text::readOnlyDatabase();
    if (facts.dialect != 3)
        return text::wrongDialect(facts.dialect);
    if (!room.exists) return {};
    if (!room.writable)
        return text::folderNotWritable(folder);
    const std::uint64_t needed = bytesNeeded(facts.size);
    if (room.freeBytes && *room.freeBytes < needed)
        return text::tooLittleRoom(folder, needed, facts.size, *room.freeBytes);
    return {};
}
