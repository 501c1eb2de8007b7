// The server dies in the middle of the largest copy (SIGKILL); while it is down a run stops at
// the connect, and once it is back the next run finishes with every value right.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <signal.h>

#include <chrono>
#include <thread>

#include "Classes/BGRepair.h"
#include "support/Fixture.h"
#include "support/Recorder.h"

namespace {

pid_t serverPid()
{
    QFile f(fixture::serverDir() + "/server.pid");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(f.readAll().trimmed().toInt());
}

void startServer()
{
    QProcess p;
    p.start(BG_SOURCE_DIR "/scripts/fbserver", {"start", fixture::serverDir()});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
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
    dm.before = [&](int, const QString& sql) {
        if (!killer.joinable() && sql.startsWith("execute block") && sql.contains("update RECHNUNG")) {
            const pid_t pid = serverPid();
            killer = std::thread([pid] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                kill(pid, SIGKILL);
            });
        }
    };
    {
        TBGRepair r;
        EXPECT_FALSE(r.StartRepair());
    }
    ASSERT_TRUE(killer.joinable()) << "the copy of RECHNUNG never started";
    killer.join();
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].startsWith("Ausnahmefehler in CopyReadableValues (RECHNUNG/")) << boxes.messages[0].toStdString();

    // Down: the next run stops at the connect, and the dead connection is let go without a fuss.
    dm.before = nullptr;
    boxes.messages.clear();
    {
        TBGRepair r;
        EXPECT_FALSE(r.StartRepair());
    }
    ASSERT_EQ(boxes.messages.size(), 1);
    EXPECT_TRUE(boxes.messages[0].startsWith("Ausnahmefehler in Connect: [BGData][FB]")) << boxes.messages[0].toStdString();

    startServer();
    boxes.messages.clear();
    {
        TBGRepair r;
        EXPECT_TRUE(r.StartRepair()) << boxes.messages.join('\n').toStdString();
    }
    EXPECT_EQ(fixture::readAll(f.path()), expected);
}

}  // namespace
