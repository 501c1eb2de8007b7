// The program itself, as the desktop starts and ends it.
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include "support/Fixture.h"

namespace {

// True once the process's main thread holds `signal` back for the program to read.
bool blocks(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST(Program, StartsAndEndsCleanlyWhenTerminated)
{
    fixture::Settings settings;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(BG_PROGRAM), {});
    ASSERT_TRUE(p.waitForStarted());
    for (int i = 0; i < 400 && !blocks(p.processId(), SIGTERM); ++i) QTest::qWait(50);
    ASSERT_TRUE(blocks(p.processId(), SIGTERM)) << p.readAll().toStdString();
    QTest::qWait(300);  // into the event loop

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}

}  // namespace
