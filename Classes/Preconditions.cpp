#include "Preconditions.h"

#include <cctype>

#include "Inspection.h"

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
        while (at < serverVersion.size() && std::isdigit(static_cast<unsigned char>(serverVersion[at])) && at - from < 4)
            n = n * 10 + (serverVersion[at++] - '0');
        return at > from;
    };
    int major = 0, minor = 0;
    if (!number(major) || at >= serverVersion.size() || serverVersion[at++] != '.' || !number(minor)) return std::nullopt;
    return std::make_pair(major, minor);
}

std::string serverRefusal(const std::string& serverVersion)
{
    const auto version = firebirdVersion(serverVersion);
    if (!version || version->first >= 3) return {};
    return "Der Firebird-Server auf diesem Rechner ist zu alt für die Korrektur: Er ist Firebird " +
           std::to_string(version->first) + "." + std::to_string(version->second) + " („" + serverVersion +
           "“). Die Korrektur braucht Firebird 3.0 oder neuer, denn sie unterscheidet alte und neue Zeilen nach der "
           "Transaktion, die sie geschrieben hat (RDB$RECORD_VERSION), und die nennt erst Firebird 3.0. Bitte wenden "
           "Sie sich an den Hersteller von Belegando: Die Datenbank muss dafür auf einen Firebird-Server ab Version 3.0 "
           "umziehen. " + kUnchanged;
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
        return std::string("Die Datenbank ist schreibgeschützt (Firebird-Modus „read only“), so kann die Korrektur sie "
                           "nicht ändern. Bitte stellen Sie sie auf Lesen und Schreiben um (zum Beispiel mit „gfix -mode "
                           "read_write“) und starten Sie die Korrektur erneut. ") + kUnchanged;
    if (facts.dialect != 3)
        return "Die Datenbank ist im SQL-Dialekt " + std::to_string(facts.dialect) +
               " angelegt; ihre Spalten und Domänen baut die Korrektur nur in einer Datenbank des Dialekts 3 um. " +
               kAskTheMaker + " " + kUnchanged;
    if (!room.exists) return {};
    if (!room.writable)
        return "Der Firebird-Server darf im Ordner „" + folder + "“ keine Dateien anlegen (der Ordner oder sein "
               "Laufwerk ist schreibgeschützt, oder dem Benutzer, unter dem der Server läuft, fehlt dort das "
               "Schreibrecht). Dort legt er vor der ersten Änderung die Sicherung an. Bitte geben Sie ihm das "
               "Schreibrecht auf den Ordner und starten Sie die Korrektur erneut. " + kUnchanged;
    const std::uint64_t needed = bytesNeeded(facts.size);
    if (room.freeBytes && *room.freeBytes < needed)
        return "Im Ordner „" + folder + "“ ist zu wenig Platz frei: Die Korrektur braucht dort etwa " +
               megabytes(needed, true) + " – für die Sicherung, so groß wie die Datenbank (" +
               megabytes(facts.size, true) + "), und noch einmal so viel, um das die Datenbank während der Korrektur "
               "wachsen kann –, frei sind " + megabytes(*room.freeBytes, false) + ". Bitte schaffen Sie dort Platz und "
               "starten Sie die Korrektur erneut. " + kUnchanged;
    return {};
}
