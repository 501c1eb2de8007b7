// The benchmark's driver, so that bench/run measures the engine itself and repeats no SQL of it:
//   bgbench plain-script                       the plain statement sequence as an isql script,
//                                              each statement committed on its own
//   bgbench repair FOLDER PASSWORD_FILE [LOG]  one repair of FOLDER/BELEGDB.GDB as SYSDBA;
//                                              LOG receives the time of every statement,
//                                              LOG.sql their full texts
// The repair prints "peak_rss_kb N" (the process's peak resident memory) on standard output.
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/BGRepair.h"
#include "DataModule/Belegando.h"
#include "Platform/Utf.h"
#include "Platform/WarningBox.h"

namespace {

using Clock = std::chrono::steady_clock;

int usage()
{
    std::fprintf(stderr, "usage: bgbench plain-script\n       bgbench repair FOLDER PASSWORD_FILE [LOG]\n");
    return 2;
}

int plainScript()
{
    std::printf("set autoddl on;\n");
    for (const QString& s : TBGRepair::PlainSequence()) std::printf("%s;\ncommit;\n", s.toUtf8().constData());
    return 0;
}

// A warning ends the measured run as failed; its text goes to standard error.
class CountingBox final : public platform::WarningBox {
public:
    void show(const std::u16string& message) override
    {
        ++count;
        std::fprintf(stderr, "Warnung: %s\n", platform::toUtf8(message).c_str());
    }
    int count = 0;
};

// The program reads its login from the settings file only: a private one, mode 0600 in a
// folder of mode 0700, that lives exactly as long as the run.
class PrivateSettings {
public:
    PrivateSettings(const QString& folder, const QByteArray& password)
    {
        char tmpl[] = "/tmp/bgbench-settings.XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        home_ = QString::fromLocal8Bit(tmpl);
        QDir().mkpath(home_ + QStringLiteral("/Kestrelmark"));
        const QByteArray file = (home_ + QStringLiteral("/Kestrelmark/Belegando.conf")).toLocal8Bit();
        const int fd = open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create the settings file");
        const QByteArray content = "[Dateiablage]\nDatenbank=" + folder.toUtf8() +
                                   "\n[Verbindung]\nBenutzer=SYSDBA\nPasswort=" + password + "\n";
        const bool written = write(fd, content.constData(), static_cast<size_t>(content.size())) == content.size();
        close(fd);
        if (!written) throw std::runtime_error("cannot write the settings file");
        setenv("XDG_CONFIG_HOME", tmpl, 1);
    }
    ~PrivateSettings() { QDir(home_).removeRecursively(); }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

private:
    QString home_;
};

struct Event {
    Clock::time_point at;
    QString what;
};

int repair(const QString& folder, const QString& passwordFile, const QString& logFile)
{
    QFile pw(passwordFile);
    if (!pw.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bgbench: cannot read the password file\n");
        return 2;
    }
    PrivateSettings settings(folder, pw.readAll().trimmed());

    CountingBox box;
    platform::setWarningBox(&box);
    TdmBG dm;
    dmBG = &dm;

    // Every statement the engine sends, and every step it announces, with the time it began;
    // the time up to the next event is what that statement cost (reads of the check included).
    std::vector<Event> events;
    QStringList texts;
    events.reserve(256);
    const Clock::time_point begin = Clock::now();
    events.push_back({begin, QStringLiteral("connect and check")});
    dm.FDQuery1.OnExecute = [&events, &texts](const QString& sql) {
        events.push_back({Clock::now(), QStringLiteral("  sql ") + QString(sql).simplified().left(160)});
        texts << sql;
    };

    bool ok = false;
    bool nothingToDo = false;
    {
        TBGRepair r;
        r.OnProgress = [&events](int step, int total, const QString& what) {
            events.push_back({Clock::now(), QStringLiteral("step %1/%2 %3").arg(step).arg(total).arg(what)});
        };
        ok = r.StartRepair();
        nothingToDo = r.NothingToDo();
    }
    const Clock::time_point end = Clock::now();
    dmBG = nullptr;
    platform::setWarningBox(nullptr);

    if (!logFile.isEmpty()) {
        QFile log(logFile);
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                const Clock::time_point next = i + 1 < events.size() ? events[i + 1].at : end;
                const double seconds = std::chrono::duration<double>(next - events[i].at).count();
                log.write(QStringLiteral("%1\t%2\n").arg(seconds, 0, 'f', 3).arg(events[i].what).toUtf8());
            }
        }
        QFile sql(logFile + QStringLiteral(".sql"));
        if (sql.open(QIODevice::WriteOnly | QIODevice::Truncate))
            for (const QString& t : texts) sql.write(t.toUtf8() + ";\n");
    }

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
    if (!ok || box.count > 0) return 1;
    if (nothingToDo) {
        std::fprintf(stderr, "bgbench: the engine found nothing to repair\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "plain-script" && argc == 2) return plainScript();
    if (mode == "repair" && (argc == 4 || argc == 5))
        return repair(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                      argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    return usage();
}
