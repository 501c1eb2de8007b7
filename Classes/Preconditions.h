#pragma once
// What the server and the database's folder must offer before a run may shut the database down:
// a server that tells the rows' ages, a database it may change, and room for the backup and the
// repair. Each refusal is German, says what to do, and comes before any change.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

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

// The bytes a run needs free in the folder of a database file of `size` bytes.
std::uint64_t bytesNeeded(std::uint64_t size);
// "254 MB": `bytes` in mebibytes, rounded up or down.
std::string megabytes(std::uint64_t bytes, bool roundUp);

// The refusal where the database or its folder `folder` (as the box names it) does not allow the
// run; empty where it does. A folder this program cannot look at is left to the server.
std::string roomRefusal(const DatabaseFacts& facts, const std::string& folder, const platform::FolderRoom& room);
