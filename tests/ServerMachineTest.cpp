// The run starts only on the computer of the server and the database: a folder this program
// cannot see is refused before any change, also where the server opens the database there. The
// program runs as bgkill (never killed here), so that it can see the file system otherwise than
// the server does and reach a server elsewhere than the test's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/Attachment.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

namespace fs = std::filesystem;

// The box as the run showed it on standard error.
std::string box(const std::string& output)
{
    const std::string start = "Warnung: ";
    const auto at = output.find(start);
    if (at == std::string::npos) return {};
    const auto end = output.find("\nbgkill: ", at);
    return output.substr(at + start.size(), end == std::string::npos ? std::string::npos : end - at - start.size());
}

constexpr char kStartItThere[] =
    "Die Korrektur muss auf dem Rechner gestartet werden, auf dem der Firebird-Server läuft und BELEGDB.GDB "
    "liegt, denn sie verbindet sich mit dem Server dieses Rechners (localhost) und prüft den freien Platz und die "
    "Sicherung im Ordner der Datenbank selbst.";

class ServerMachine : public ::testing::Test {
protected:
    fixture::Settings settings;
};

TEST_F(ServerMachine, AFolderThisProgramCannotSeeIsRefused)
{
    // Only root may give a process a view of its own on the file system.
    if (geteuid() != 0 || fixture::runProgram({"unshare", "-m", "true"}) != 0)
        GTEST_SKIP() << "no mount namespace for the program here";
    fixture::Folder f("unseen");
    const std::string data = f.path() + "/Daten";
    fixture::build(data, {fixture::germanRows(1), {}, {}});
    const fixture::Schema before = fixture::schema(data);
    settings.write(data);
    // A client whose server is elsewhere: on this machine no server answers.
    const std::string nowhere = f.path() + "/kein-server";
    fs::create_directories(nowhere);
    std::ofstream(nowhere + "/firebird.conf") << "RemoteServicePort = " << fixture::closedPort() << "\n";
    fs::create_symlink(fixture::serverDir() + "/firebird.msg", nowhere + "/firebird.msg");

    struct Case {
        const char* name;
        std::vector<std::string> run;
        std::string boxStart, boxEnd;
    };
    const std::string program = BG_KILL_DRIVER " 100000";
    // The program's own view: an empty folder over the one that holds the database.
    const std::string hidden = "mount -t tmpfs none '" + f.path() + "' && exec " + program;
    const std::vector<Case> cases = {
        {"the server opens the database, this program does not see its folder",
         {"unshare", "-m", "sh", "-c", hidden},
         "Der Firebird-Server öffnet die Datenbank im eingestellten Ordner „" + data + "/“, aber dieses "
         "Programm kann den Ordner nicht sehen. " + kStartItThere + " Bitte starten Sie sie dort unter einem "
         "Benutzerkonto, das den Ordner sehen darf. Die Datenbank wurde nicht verändert.",
         ""},
        {"no server answers here, and the folder is not here either",
         {"unshare", "-m", "sh", "-c", "export FIREBIRD='" + nowhere + "'; " + hidden},
         "Ausnahmefehler in Connect: [BGData][FB]",
         "\n\nAuf diesem Rechner antwortet kein Firebird-Server, und den eingestellten Ordner „" + data + "/“ "
         "sieht dieses Programm hier nicht. " + kStartItThere + " Bitte starten Sie sie dort. Ist dies doch der "
         "Rechner des Servers, prüfen Sie, ob der Server läuft (unter Windows der Dienst „Firebird Server“), "
         "und den eingestellten Ordner. Die Datenbank wurde nicht verändert."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(fixture::runProgram(c.run, &output), 3) << output;
        const std::string shown = box(output);
        if (c.boxEnd.empty()) {
            EXPECT_EQ(shown, c.boxStart) << output;
        } else {
            EXPECT_TRUE(fixture::startsWith(shown, c.boxStart)) << output;
            EXPECT_TRUE(fixture::endsWith(shown, c.boxEnd)) << output;
        }
        EXPECT_EQ(output.find("Warnung: ", output.find("Warnung: ") + 1), std::string::npos) << "one box: " << output;
        EXPECT_TRUE(fixture::leftAsItWas(before, data));
    }
    for (const auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename(), "BELEGDB.GDB") << "the run left a file behind";
}

}  // namespace
