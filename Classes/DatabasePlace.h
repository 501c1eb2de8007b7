#pragma once
// Where the run finds Belegando's database: the folder from Belegando's settings, the file in it,
// reached through the server on this machine. The run and the window's tooltip both ask here, so
// that the tooltip names the very database a click on "Start" changes.
#include <optional>
#include <string>

inline constexpr char kServerHost[] = "localhost";
inline constexpr char kDatabaseFile[] = "BELEGDB.GDB";

struct DatabasePlace {
    std::string folder;      // UTF-8, ending in the folder separator
    std::string connection;  // as the client library takes it: "localhost:" + folder + file
};

// Empty where no folder is set.
std::optional<DatabasePlace> databasePlace();
