// What the run asks of the server and the database's folder before it shuts the database down,
// decided from what the server says of itself; no server needed.
#include <gtest/gtest.h>

#include "Classes/Preconditions.h"

namespace {

TEST(Preconditions, TheServersVersionDecides)
{
    struct Case {
        const char* said;  // isc_info_firebird_version
        std::optional<std::pair<int, int>> version;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"LI-V3.0.11.33637 Firebird 3.0", std::make_pair(3, 0), false},
        {"LI-V4.0.5.3140 Firebird 4.0", std::make_pair(4, 0), false},
        {"WI-V5.0.1.1469 Firebird 5.0", std::make_pair(5, 0), false},
        {"WI-T6.0.0.520 Firebird 6.0 Initial", std::make_pair(6, 0), false},
        {"LI-V2.5.9.27139 Firebird 2.5", std::make_pair(2, 5), true},
        {"WI-V2.1.7.18553 Firebird 2.1", std::make_pair(2, 1), true},
        {"WI-V1.5.6.5026 Firebird 1.5", std::make_pair(1, 5), true},
        // Nothing to go by: the run goes on, as before this check.
        {"", std::nullopt, false},
        {"Firebird", std::nullopt, false},
        {"LI-V", std::nullopt, false},
        {"LI-V3", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(firebirdVersion(c.said), c.version);
        EXPECT_EQ(!serverRefusal(c.said).empty(), c.refused);
    }
    EXPECT_EQ(serverRefusal("LI-V2.5.9.27139 Firebird 2.5"),
              "Der Firebird-Server auf diesem Rechner ist zu alt für die Korrektur: Er ist Firebird 2.5 "
              "(„LI-V2.5.9.27139 Firebird 2.5“). Die Korrektur braucht Firebird 3.0 oder neuer, denn sie "
              "unterscheidet alte und neue Zeilen nach der Transaktion, die sie geschrieben hat (RDB$RECORD_VERSION), "
              "und die nennt erst Firebird 3.0. Bitte wenden Sie sich an den Hersteller von Belegando: Die Datenbank "
              "muss dafür auf einen Firebird-Server ab Version 3.0 umziehen. Die Datenbank wurde nicht verändert.");
}

// Measured: a database of 106 MB took 105 MB for its backup and grew to 186 MB during the repair.
TEST(Preconditions, TheRoomAskedForHoldsWhatARunWasMeasuredToTake)
{
    constexpr std::uint64_t kMB = 1u << 20;
    EXPECT_GE(bytesNeeded(106 * kMB), (105 + 186 - 106) * kMB);
    // With a margin, not twice over.
    EXPECT_LE(bytesNeeded(106 * kMB), 2 * (105 + 186 - 106) * kMB);
    EXPECT_EQ(megabytes(kMB + 1, true), "2 MB");
    EXPECT_EQ(megabytes(2 * kMB - 1, false), "1 MB");
}

// SYSDBA and the owner may repair; on a server with system privileges also a user whose role
// holds those the run needs. Anyone else is refused, told who logged in and who is needed.
TEST(Preconditions, OnlyAUserWithTheRightsMayRepair)
{
    struct Case {
        Standing standing;
        bool refused;
    };
    const std::vector<Case> cases = {
        {{"SYSDBA", "SYSDBA", std::nullopt}, false},
        {{"SYSDBA", "KASSE", std::nullopt}, false},
        {{"KASSE", "KASSE", std::nullopt}, false},
        {{"KASSE", "SYSDBA", true}, false},
        {{"KASSE", "SYSDBA", std::nullopt}, true},
        {{"KASSE", "SYSDBA", false}, true},
        // A name given in quotes keeps its case: another user.
        {{"Kasse", "KASSE", std::nullopt}, true},
        {{"sysdba", "SYSDBA", std::nullopt}, true},
        {{"KASSE", "", std::nullopt}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.standing.user + " / " + c.standing.owner);
        const std::string refusal = rightsRefusal(c.standing);
        EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
        if (refusal.empty()) continue;
        EXPECT_NE(refusal.find("„" + c.standing.user + "“ am Firebird-Server angemeldet"), std::string::npos);
        EXPECT_EQ(refusal.find("Systemrechten") != std::string::npos, c.standing.systemPrivileges.has_value());
        EXPECT_EQ(refusal.substr(refusal.size() - 37), "Die Datenbank wurde nicht verändert.");
    }
    EXPECT_NE(rightsRefusal({"KASSE", "CHEF", std::nullopt})
                  .find("das dürfen nur SYSDBA und der Besitzer der Datenbank, „CHEF“. "),
              std::string::npos);
}

}  // namespace
