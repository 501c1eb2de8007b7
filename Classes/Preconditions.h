#pragma once
// What the server and the database's folder must offer before a run may shut the database down:
// a server that tells the rows' ages, a user who may change the database, a database it may
// change, room for the backup and the repair, and a folder the server proves it can write. Each
// refusal is German, says what to do, and comes before any change.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../DataModule/FbConnection.h"
#include "../Platform/Files.h"

// The major and minor number in what the server says it is ("LI-V3.0.11.33637 Firebird 3.0");
// nullopt where the text does not tell.
std::optional<std::pair<int, int>> firebirdVersion(const std::string& serverVersion);
// The refusal of a server older than Firebird 3.0; empty where it is newer or does not tell.
std::string serverRefusal(const std::string& serverVersion);

// What the server tells of the database.
struct DatabaseFacts {
    std::uint64_t size = 0;  // bytes of the file
    bool readOnly = false;
    int dialect = 3;
    long serverProcess = 0;  // the server process serving the run's connection
};

// What the server says of the database, as the run's read-only look reads it.
DatabaseFacts readDatabaseFacts(fbdata::FbSnapshot& db);

// The bytes a run needs free in the folder of a database file of `size` bytes.
std::uint64_t bytesNeeded(std::uint64_t size);
// "254 MB": `bytes` in mebibytes, rounded up or down.
std::string megabytes(std::uint64_t bytes, bool roundUp);

// The refusal where the database or its folder `folder` (as the box names it) does not allow the
// run; empty where it does. A folder this program cannot look at is left to the server.
std::string roomRefusal(const DatabaseFacts& facts, const std::string& folder, const platform::FolderRoom& room);

// ---- What the server's own account may do in the folder ----

// Has the server itself create a small database of a name of its own in `folder` (ending in its
// separator; `serverPrefix` + folder is the folder as the server names it) and drop it again,
// logging in as `login` hands over: a proof of what the server's account may do there, where
// permission bits can only suggest it. The refusal where the server could not create a file
// there, or left the one it made; empty where it could, and where its answer tells nothing of the
// folder (a user without the right to create databases, say): the look at the permissions stands.
std::string serverWriteRefusal(const std::string& serverPrefix, const std::string& folder,
                               const std::function<void(fbdata::FbConnection&)>& login);

// ---- The rights of the user the run logs in as ----

// What the server says of the run's user in the database.
struct Standing {
    std::string user;   // CURRENT_USER
    std::string owner;  // the database's owner
    // Where the server knows system privileges (Firebird 4.0 on): whether the user holds every one
    // the run needs, through a role of its own; nullopt on a server without them.
    std::optional<bool> systemPrivileges;
};
// The system privileges the run needs of a user that is neither SYSDBA nor the owner.
const std::vector<std::string>& neededSystemPrivileges();
// What the server says of the run's user, asking for system privileges where `serverVersion` knows them.
Standing readStanding(fbdata::FbSnapshot& db, const std::string& serverVersion);
// The refusal where the user may not shut the database down, back it up and change its tables;
// empty where it may.
std::string rightsRefusal(const Standing& standing);
