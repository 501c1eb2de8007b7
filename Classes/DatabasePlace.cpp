/*
 * Joins the configured folder, the local server and the file name; on Windows "C:\Daten" gives
 * "localhost:C:\Daten\BELEGDB.GDB", the separator added only where missing.
 */
#include "DatabasePlace.h"

#include "../Platform/Settings.h"
#include "../Platform/Utf.h"

std::optional<DatabasePlace> databasePlace()
{
    std::string folder = platform::toUtf8(platform::readDatabaseFolder());
    if (folder.empty()) return std::nullopt;
    const char separator = static_cast<char>(platform::folderSeparator());
    if (folder.back() != separator) folder += separator;
    return DatabasePlace{folder, std::string(kServerHost) + ":" + folder + kDatabaseFile};
}
