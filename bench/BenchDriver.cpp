// The benchmark's driver, so that bench/run measures the engine itself and repeats no SQL of it:
//   bgbench plain-script                       the plain statement sequence as an isql script,
//                                              each statement committed on its own
//   bgbench repair FOLDER PASSWORD_FILE [LOG]  one repair of FOLDER/BELEGDB.GDB as SYSDBA;
//                                              LOG receives every step, statement and client call
//                                              with its time and its phase, LOG.sql the full texts
// The repair prints "peak_rss_kb N" (the process's peak resident memory), "cpu SECONDS" (its own
// user and system time), "lockout SECONDS" (from the step that shuts the other workstations out to
// the end of the one that lets them in again) and one line "phase NAME SECONDS" per phase of the run
// on standard output.
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Classes/RunController.h"
#include "Classes/Steps.h"
#include "DataModule/Belegando.h"
#include "DataModule/FbClient.h"
#include "Platform/Utf.h"
#include "Platform/WarningBox.h"

namespace {

// The peak resident memory of this program alone. getrusage's ru_maxrss keeps the peak of the process
// before exec, so a driver started from a larger process (Python's subprocess) would report that one's.
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The user and system time this program spent: what the client library and the engine cost on the client.
double ownCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

using Clock = std::chrono::steady_clock;

int usage()
{
    std::fprintf(stderr, "usage: bgbench plain-script\n       bgbench repair FOLDER PASSWORD_FILE [LOG]\n");
    return 2;
}

int plainScript()
{
    std::printf("set autoddl on;\n");
    for (const std::string& s : TBGRepair::plainSequence()) std::printf("%s;\ncommit;\n", s.c_str());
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
        // The application's file names the folder, the tool's own holds the login.
        create("Belegando.conf", "[Dateiablage]\nDatenbank=" + folder + "\n");
        create("Zeichensatz-Reparatur.conf", "[Verbindung]\nBenutzer=SYSDBA\nPasswort=" + password + "\n");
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
    void create(const std::string& name, const std::string& content)
    {
        const std::string file = home_ + "/Kestrelmark/" + name;
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw std::runtime_error("cannot create the settings file");
        const bool written = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        close(fd);
        if (!written) throw std::runtime_error("cannot write the settings file");
    }
    std::string home_;
};

// The phases bench/run reports, and within them the items the log names.
using Phase = BenchPhase;
constexpr Phase kPhases[] = {Phase::Check, Phase::Safeguards, Phase::Copies, Phase::Relabelling, Phase::Rest,
                             Phase::Unknown};

const char* nameOf(Phase p)
{
    switch (p) {
    case Phase::Check: return "check";
    case Phase::Safeguards: return "safeguards";
    case Phase::Copies: return "copies";
    case Phase::Relabelling: return "relabelling";
    case Phase::Rest: return "ddl";
    case Phase::Unknown: break;
    }
    return "unknown";
}

using Share = BenchShare;

// Work the engine does without announcing it, told by where it happens: an attach, and the
// reads after it up to the next step (the recovery's look and the inspection); reads after a
// relabelling UPDATE (the count of rows lacking a copy where the byte check gave none, then the
// catalogue read of the columns' positions); the reads after the byte check has put the columns
// back (the rows written since the switch, read again) count to the check; other reads after an
// announced statement (key ranges; the values kept as they read; positions; the temporary
// domains' uses).
constexpr Share kConnect = {"connect", Phase::Check};
constexpr Share kInspection = {"inspection", Phase::Check};
constexpr Share kVerify = {"verify", Phase::Rest};
constexpr Share kReads = {"reads", Phase::Rest};
constexpr Share kUnknown = {"unknown", Phase::Unknown};

// What each step of the engine counts to, as its record tells.
Share shareOf(Step step) { return stepRecord(step).bench; }

enum class Kind { Begin, Step, Statement, Call };

struct Event {
    Clock::time_point at;
    Kind kind;
    fbdata::ClientCall call = fbdata::ClientCall::Attach;
    std::string text;  // the step's progress text, the statement, the service action
    Share share = kUnknown;
    Step step = Step::Connect;  // of a Kind::Step
};

const char* nameOf(fbdata::ClientCall c)
{
    switch (c) {
    case fbdata::ClientCall::Attach: return "attach";
    case fbdata::ClientCall::Detach: return "detach";
    case fbdata::ClientCall::StartTransaction: return "start transaction";
    case fbdata::ClientCall::Commit: return "commit";
    case fbdata::ClientCall::Prepare: return "prepare";
    case fbdata::ClientCall::Execute: return "execute";
    case fbdata::ClientCall::Fetch: return "fetch";
    case fbdata::ClientCall::Service: return "service";
    case fbdata::ClientCall::Create: return "create database";
    case fbdata::ClientCall::Drop: return "drop database";
    }
    return "?";
}

bool isStatementCall(const Event& e)
{
    return e.kind == Kind::Call && (e.call == fbdata::ClientCall::Prepare || e.call == fbdata::ClientCall::Execute);
}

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

// Gives every event the share of the time up to the next one.
void attribute(std::vector<Event>& events)
{
    Share current = kConnect, step = kUnknown;
    Step lastStep = Step::Connect;
    bool afterConnect = true;  // no step announced since the last attach
    bool stepStatement = false;  // the step has sent a statement of its own
    std::string statement;  // the last one the statement object sent
    const auto readShare = [&] {
        if (afterConnect) return kInspection;
        if (!stepStatement) return step;  // inside an action of the step, such as the byte check's reads
        // The rows written since the switch, read through their own domains once the byte check
        // has put the columns back: the check's own.
        if (lastStep == Step::RestoreDomains) return shareOf(Step::CheckBytes);
        return step.phase == Phase::Relabelling ? kVerify : kReads;
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& e = events[i];
        switch (e.kind) {
        case Kind::Begin:
            current = kConnect;
            break;
        case Kind::Step:
            step = current = shareOf(e.step);
            lastStep = e.step;
            afterConnect = false;
            stepStatement = false;
            break;
        case Kind::Statement:
            stepStatement = true;
            statement = e.text;
            current = step;
            break;
        case Kind::Call:
            if (e.call == fbdata::ClientCall::Attach) {
                current = kConnect;
                afterConnect = true;
            } else if (isStatementCall(e)) {
                current = stepStatement && e.text == statement ? step : readShare();
            } else if (e.call == fbdata::ClientCall::StartTransaction) {
                // Belongs to the statement that follows it.
                for (std::size_t j = i + 1; j < events.size(); ++j) {
                    if (events[j].kind == Kind::Step || events[j].kind == Kind::Statement) break;
                    if (isStatementCall(events[j])) {
                        current = stepStatement && events[j].text == statement ? step : readShare();
                        break;
                    }
                }
            }
            break;
        }
        e.share = current;
    }
}

// How long the other workstations were shut out: from the first announcement of the shutdown to the
// next step after the last announcement of bringing the database online (or the end of the run). Zero
// where the run never shut the database down.
double lockout(const std::vector<Event>& events, Clock::time_point end)
{
    std::optional<Clock::time_point> from;
    Clock::time_point to = end;
    bool online = false;
    for (const Event& e : events) {
        if (e.kind != Kind::Step) continue;
        if (e.step == Step::ShutDown && !from) from = e.at;
        if (e.step == Step::BringOnline) {
            online = true;
            to = end;
        } else if (online && to == end) {
            to = e.at;
        }
    }
    return from ? std::chrono::duration<double>(to - *from).count() : 0.0;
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

    // Every step the engine announces, every statement it sends, and every call it makes to the
    // client library (the reads of its checks too, and the server's actions), with the time it
    // began: the time up to the next event is what that event cost.
    std::vector<Event> events;
    std::vector<std::string> texts;
    events.reserve(4096);
    const Clock::time_point begin = Clock::now();
    events.push_back({begin, Kind::Begin, {}, "connect and check"});
    dm.FDQuery1.onExecute = [&events, &texts](const std::string& sql) {
        events.push_back({Clock::now(), Kind::Statement, {}, sql});
        texts.push_back(sql);
    };
    // Watches the calls only: a fetch is part of its statement and is not logged.
    fbdata::setFaultInjector([&events](fbdata::ClientCall call, const std::string& what) {
        if (call != fbdata::ClientCall::Fetch) events.push_back({Clock::now(), Kind::Call, call, what});
        return fbdata::Fault{};
    });

    // The run as the windows start it, without a window.
    RunController run;
    run.createRepair = [&events] {
        auto r = std::make_unique<TBGRepair>();
        r->onProgress = [&events](const StepProgress& p) {
            events.push_back({Clock::now(), Kind::Step, {}, describe(p), kUnknown, p.step});
        };
        return r;
    };
    HeadlessView view;
    const RunOutcome outcome = run.start(view);
    const Clock::time_point end = Clock::now();
    fbdata::setFaultInjector({});
    dmBG = nullptr;
    platform::setWarningBox(nullptr);

    attribute(events);
    std::map<Phase, double> phases;
    std::map<std::string, double> items;
    std::ofstream log;
    if (!logFile.empty()) log.open(logFile, std::ios::trunc);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        const Clock::time_point next = i + 1 < events.size() ? events[i + 1].at : end;
        const double seconds = std::chrono::duration<double>(next - e.at).count();
        phases[e.share.phase] += seconds;
        items[std::string(nameOf(e.share.phase)) + "/" + e.share.item] += seconds;
        if (!log) continue;
        std::string what;
        switch (e.kind) {
        case Kind::Begin: what = e.text; break;
        case Kind::Step: what = "step " + e.text; break;
        case Kind::Statement: what = "  sql " + oneLine(e.text); break;
        case Kind::Call:
            what = std::string("    ") + nameOf(e.call) + (e.text.empty() ? "" : " " + oneLine(e.text));
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "%.3f\t%s/%s\t", seconds, nameOf(e.share.phase), e.share.item);
        log << line << what << '\n';
    }
    if (!logFile.empty())
        if (std::ofstream sql(logFile + ".sql", std::ios::trunc); sql)
            for (const std::string& t : texts) sql << t << ";\n";

    std::printf("peak_rss_kb %ld\n", peakResidentKb());
    std::printf("total %.3f\n", std::chrono::duration<double>(end - begin).count());
    std::printf("cpu %.3f\n", ownCpuSeconds());
    std::printf("lockout %.3f\n", lockout(events, end));
    for (const Phase p : kPhases) std::printf("phase %s %.3f\n", nameOf(p), phases[p]);
    for (const auto& [item, seconds] : items) std::printf("item %s %.3f\n", item.c_str(), seconds);
    if (outcome.result == RunResult::Failed)
        std::fprintf(stderr, "bgbench: %s\n", platform::toUtf8(view.boxes.empty() ? u"" : view.boxes.back()).c_str());
    if (outcome.result != RunResult::Done && outcome.result != RunResult::NothingToDo) return 1;
    if (box.count > 0) return 1;
    if (outcome.result == RunResult::NothingToDo) {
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
