#include "Preconditions.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>

#include "Statements.h"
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

DatabaseFacts readDatabaseFacts(fbdata::FbSnapshot& db)
{
    const auto row = db.rows(sql::databaseFacts()).at(0);
    const auto number = [](const fbdata::Value& v) { return v ? std::stoll(*v) : 0LL; };
    DatabaseFacts facts;
    facts.size = static_cast<std::uint64_t>(number(row.at(0))) * static_cast<std::uint64_t>(number(row.at(1)));
    facts.readOnly = number(row.at(2)) == 1;
    facts.dialect = static_cast<int>(number(row.at(3)));
    facts.serverProcess = static_cast<long>(number(row.at(4)));
    return facts;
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

namespace {

// "Zeichensatz-Reparatur-Probe-<16 hex digits>.fdb": nothing of the office's is named so, and
// the server refuses to create a file that exists; where this program sees the folder too, a
// name already taken is not offered.
std::string probeName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    std::string name;
    std::error_code ec;
    for (int tries = 0; tries < 100; ++tries) {
        const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        std::uint64_t r = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
        r ^= ++counter * 0x9E3779B97F4A7C15ull;
        char hex[17] = {};
        for (int i = 15; i >= 0; --i, r >>= 4) hex[i] = "0123456789abcdef"[r & 15];
        name = std::string("Zeichensatz-Reparatur-Probe-") + hex + ".fdb";
        if (!std::filesystem::exists(std::filesystem::u8path(folder + name), ec)) break;
    }
    return name;
}

// The probe gone again: dropped by the server, else dropped through a new attachment, else
// removed where this program sees the folder. False where it may still be there.
bool removeProbe(fbdata::FbConnection& probe, const std::string& serverPrefix, const std::string& file,
                 const std::function<void(fbdata::FbConnection&)>& login)
{
    try {
        probe.DropDatabase();
        return true;
    } catch (const std::exception&) {
    }
    try { probe.Close(); } catch (const std::exception&) {}
    try {
        fbdata::FbConnection again;
        again.beforeConnect = login;
        again.SetParam("Database", serverPrefix + file);
        again.Open();
        again.DropDatabase();
        return true;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    const auto path = std::filesystem::u8path(file);
    std::filesystem::remove(path, ec);
    return !std::filesystem::exists(path, ec) && !ec && std::filesystem::exists(path.parent_path(), ec);
}

}  // namespace

std::string serverWriteRefusal(const std::string& serverPrefix, const std::string& folder,
                               const std::function<void(fbdata::FbConnection&)>& login)
{
    const std::string name = probeName(folder);
    fbdata::FbConnection probe;
    probe.beforeConnect = login;
    probe.SetParam("Database", serverPrefix + folder + name);
    try {
        probe.CreateDatabase();
    } catch (const fbdata::FbError& e) {
        // The server could not create the file: its account may not write there, or the
        // folder or its drive takes nothing. Any other answer says nothing of the folder.
        if (e.has(isc_io_error)) return text::serverCannotCreate(folder);
        return {};
    }
    if (!removeProbe(probe, serverPrefix, folder + name, login)) return text::probeLeft(folder, name);
    return {};
}

const std::vector<std::string>& neededSystemPrivileges()
{
    // Shut the database down (the server's own attachment for that keeps the database's triggers
    // quiet, as the run's do) and attach while it is, see the other attachments, back it up and
    // lift the backup lock, read and change every table and domain, and give the copies the
    // columns' privileges.
    static const std::vector<std::string> list = {
        "CHANGE_SHUTDOWN_MODE",         "USE_GFIX_UTILITY",           "IGNORE_DB_TRIGGERS",
        "ACCESS_SHUTDOWN_DATABASE",     "MONITOR_ANY_ATTACHMENT",     "USE_NBACKUP_UTILITY",
        "ACCESS_ANY_OBJECT_IN_DATABASE", "MODIFY_ANY_OBJECT_IN_DATABASE", "GRANT_REVOKE_ON_ANY_OBJECT",
    };
    return list;
}

Standing readStanding(fbdata::FbSnapshot& db, const std::string& serverVersion)
{
    const auto version = firebirdVersion(serverVersion);
    const bool privileges = version && version->first >= 4;
    const auto row = db.rows(sql::standing(privileges ? neededSystemPrivileges() : std::vector<std::string>{})).at(0);
    Standing standing;
    standing.user = row.at(0).value_or("");
    standing.owner = row.at(1).value_or("");
    if (privileges) standing.systemPrivileges = row.at(2) == std::string("1");
    return standing;
}

std::string rightsRefusal(const Standing& standing)
{
    // As the server names them: a name given in quotes keeps its case and is another user.
    if (standing.user == "SYSDBA" || (!standing.owner.empty() && standing.user == standing.owner)) return {};
    if (standing.systemPrivileges && *standing.systemPrivileges) return {};
    return text::lackingRights(standing.user, standing.owner,
                               standing.systemPrivileges ? neededSystemPrivileges() : std::vector<std::string>{});
}
