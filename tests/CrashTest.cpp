// The server dies in the middle of the largest copy (SIGKILL); while it is down a run stops at
// the connect, and once it is back the next run finishes with every value right.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Classes/BGRepair.h"
#include "support/Fixture.h"
#include "support/Recorder.h"
#include "support/Run.h"

namespace {

void startServer()
{
    std::string output;
    ASSERT_EQ(fixture::runProgram({BG_SOURCE_DIR "/scripts/fbserver", "start", fixture::serverDir()}, &output), 0)
        << output;
}

TEST(Crash, ServerKilledDuringTheCopyThenRestarted)
{
    fixture::Settings settings;
    fixture::Folder f("crash");
    fixture::Recipe recipe{fixture::germanRows(1), fixture::germanRows(1000), {}};
    recipe.copies = 4000;  // some 50 000 invoices: the copy takes long enough to be interrupted
    const fixture::Contents expected = fixture::build(f.path(), recipe);
    settings.write(f.path());

    fixture::Recorder boxes;
    fixture::DataModuleScope dm;
    std::thread killer;
    dm.before = [&](int, const std::string& sql) {
        if (!killer.joinable() && fixture::startsWith(sql, "UPDATE \"RECHNUNG\"") &&
            fixture::contains(sql, "character set NONE")) {
            const int pid = fixture::serverPid();
            killer = std::thread([pid] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                fixture::killServer(pid);
            });
        }
    };
    {
        TBGRepair r;
        EXPECT_FALSE(r.StartRepair());
    }
    ASSERT_TRUE(killer.joinable()) << "the copy of RECHNUNG never started";
    killer.join();
    // The copy fails, and so does the look at what it left: one box says that the database stays
    // closed to the other workstations, and why.
    ASSERT_EQ(boxes.messages.size(), 1u) << fixture::join(boxes.messages, "\n---\n");
    const std::string& box = boxes.messages[0];
    EXPECT_TRUE(fixture::startsWith(
        box, "Die Datenbank bleibt für die anderen Arbeitsplätze gesperrt (Einzelbenutzerbetrieb), "
             "und Belegando muss an allen Arbeitsplätzen geschlossen bleiben: Der Firebird-Server "
             "antwortet nicht, und so lässt sich nicht feststellen, ob jede Tabelle sich wieder wie "
             "vor der Korrektur liest. Bitte beheben Sie die Ursache des Fehlers und starten Sie die "
             "Korrektur dann erneut; sie bringt die Umstellung zu Ende und gibt die Datenbank wieder "
             "frei.\n\nAusnahmefehler in TransferWithReplace (RECHNUNG/"))
        << box;
    EXPECT_TRUE(fixture::contains(box, "\n\nAusnahmefehler in UndoChanges: [BGData][FB]")) << box;

    // Down: the next run stops at the connect, and the dead connection is let go without a fuss.
    dm.before = nullptr;
    boxes.messages.clear();
    {
        TBGRepair r;
        EXPECT_FALSE(r.StartRepair());
    }
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(fixture::startsWith(boxes.messages[0], "Ausnahmefehler in Connect: [BGData][FB]")) << boxes.messages[0];
    EXPECT_TRUE(fixture::contains(boxes.messages[0], "\n\nDer Firebird-Server auf diesem Rechner antwortet nicht."))
        << boxes.messages[0];

    startServer();
    boxes.messages.clear();
    {
        TBGRepair r;
        EXPECT_TRUE(r.StartRepair()) << fixture::join(boxes.messages, "\n");
    }
    EXPECT_EQ(fixture::readAll(f.path()), expected);
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
}

}  // namespace
