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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    for (const std::string& s : TBGRepair::PlainSequence()) std::printf("%s;\ncommit;\n", s.c_str());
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
    PrivateSettings(const std::string& folder, const std::string& password)
    {
        char tmpl[] = "/tmp/bgbench-settings.XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        home_ = tmpl;
        std::filesystem::create_directories(home_ + "/Kestrelmark");
        const std::string file = home_ + "/Kestrelmark/Belegando.conf";
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create the settings file");
        const std::string content =
            "[Dateiablage]\nDatenbank=" + folder + "\n[Verbindung]\nBenutzer=SYSDBA\nPasswort=" + password + "\n";
        const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        if (!written) throw std::runtime_error("cannot write the settings file");
        setenv("XDG_CONFIG_HOME", tmpl, 1);
    }
    ~PrivateSettings()
    {
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;

private:
    std::string home_;
};

struct Event {
    Clock::time_point at;
    std::string what;
};

// The statement on one line, at most 160 characters.
std::string oneLine(const std::string& sql)
{
    std::string out;
    for (const char c : sql) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
        if (out.size() >= 160) break;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

int repair(const std::string& folder, const std::string& passwordFile, const std::string& logFile)
{
    std::ifstream pw(passwordFile);
    std::string password;
    if (!pw || !std::getline(pw, password)) {
        std::fprintf(stderr, "bgbench: cannot read the password file\n");
        return 2;
    }
    while (!password.empty() && (password.back() == '\r' || password.back() == ' ')) password.pop_back();
    PrivateSettings settings(folder, password);

    CountingBox box;
    platform::setWarningBox(&box);
    TdmBG dm;
    dmBG = &dm;

    // Every statement the engine sends, and every step it announces, with the time it began;
    // the time up to the next event is what that statement cost (reads of the check included).
    std::vector<Event> events;
    std::vector<std::string> texts;
    events.reserve(256);
    const Clock::time_point begin = Clock::now();
    events.push_back({begin, "connect and check"});
    dm.FDQuery1.OnExecute = [&events, &texts](const std::string& sql) {
        events.push_back({Clock::now(), "  sql " + oneLine(sql)});
        texts.push_back(sql);
    };

    bool ok = false;
    bool nothingToDo = false;
    {
        TBGRepair r;
        r.OnProgress = [&events](int step, int total, const std::string& what) {
            events.push_back({Clock::now(), "step " + std::to_string(step) + "/" + std::to_string(total) + " " + what});
        };
        ok = r.StartRepair();
        nothingToDo = r.NothingToDo();
    }
    const Clock::time_point end = Clock::now();
    dmBG = nullptr;
    platform::setWarningBox(nullptr);

    if (!logFile.empty()) {
        if (std::ofstream log(logFile, std::ios::trunc); log) {
            for (std::size_t i = 0; i < events.size(); ++i) {
                const Clock::time_point next = i + 1 < events.size() ? events[i + 1].at : end;
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(next - events[i].at).count());
                log << seconds << '\t' << events[i].what << '\n';
            }
        }
        if (std::ofstream sql(logFile + ".sql", std::ios::trunc); sql)
            for (const std::string& t : texts) sql << t << ";\n";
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
        return repair(argv[2], argv[3], argc == 5 ? argv[4] : "");
    return usage();
}
