// The repair without a window: its exit code for every way a run ends, taken from the program
// itself on a database made for each case, what it prints instead of boxes, the help, and a
// termination signal that waits for the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Classes/Steps.h"
#include "Classes/Texts.h"
#include "Classes/Unattended.h"
#include "Platform/Utf.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

using fixture::contains;

// The program runs as a service provider's script starts it: without a display, and with the
// protocols in a folder of the test's own.
class Environment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
        char tmpl[] = "/tmp/bg-cli-state-XXXXXX";
        if (mkdtemp(tmpl)) state_ = tmpl;
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!state_.empty()) std::filesystem::remove_all(state_, ec);
    }

private:
    std::string state_;
};
[[maybe_unused]] ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

TEST(ExitCodes, FromHowTheRunEnded)
{
    struct Case {
        RunResult result;
        bool reachedDatabase, stepFailed;
        ExitCode code;
    };
    const Case cases[] = {
        {RunResult::Done, true, false, ExitCode::Repaired},
        // A note that could not be read fails a step, not the run.
        {RunResult::Done, true, true, ExitCode::Repaired},
        {RunResult::Finished, true, false, ExitCode::Repaired},
        {RunResult::NothingToDo, true, false, ExitCode::NothingToDo},
        {RunResult::Problems, true, false, ExitCode::Refused},
        {RunResult::Problems, true, true, ExitCode::Failed},
        {RunResult::Failed, true, false, ExitCode::Failed},
        {RunResult::Failed, true, true, ExitCode::Failed},
        // No folder, a folder on another computer, no client library, no login, no server.
        {RunResult::Problems, false, false, ExitCode::CannotStart},
        {RunResult::Problems, false, true, ExitCode::CannotStart},
        {RunResult::Failed, false, false, ExitCode::CannotStart},
        {RunResult::NotStarted, false, false, ExitCode::CannotStart},
    };
    for (const Case& c : cases) {
        RunOutcome o;
        o.result = c.result;
        o.reachedDatabase = c.reachedDatabase;
        o.stepFailed = c.stepFailed;
        EXPECT_EQ(exitCode(o), c.code) << static_cast<int>(c.result) << " " << c.reachedDatabase << " "
                                       << c.stepFailed;
    }
}

// Each step once as it begins; a copy in many parts adds a line for each tenth it gets through,
// not one for every part.
TEST(PrintedProgress, EachStepOnceAndEveryTenthOfItsParts)
{
    std::vector<std::string> lines;
    PrintingView view([&](const std::u16string& text) { lines.push_back(platform::toUtf8(text)); });
    const auto step = [&](int number, int percent) {
        view.progressArrived(StepProgress{number, 9, Step::CopyRelabelled, "RECHNUNG", percent, true});
    };
    step(1, -1);
    step(2, 0);
    for (int percent = 1; percent < 100; ++percent) step(2, percent);
    step(3, -1);
    step(3, -1);
    ASSERT_EQ(lines.size(), 12u) << fixture::join(lines, "");
    EXPECT_EQ(lines[0], "Schritt 1 von 9: RECHNUNG: Alte Texte werden umgeschlüsselt …\n");
    EXPECT_EQ(lines[1], "Schritt 2 von 9: RECHNUNG: Alte Texte werden umgeschlüsselt … 0 %\n");
    EXPECT_EQ(lines[2], "Schritt 2 von 9: RECHNUNG: Alte Texte werden umgeschlüsselt … 10 %\n");
    EXPECT_EQ(lines[10], "Schritt 2 von 9: RECHNUNG: Alte Texte werden umgeschlüsselt … 90 %\n");
    EXPECT_EQ(lines[11], "Schritt 3 von 9: RECHNUNG: Alte Texte werden umgeschlüsselt …\n");
}

int run(const std::vector<std::string>& args, std::string& output)
{
    std::vector<std::string> argv{BG_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    return fixture::runProgram(argv, &output);
}

// The help and a mistaken option need neither a display nor settings.
TEST(Options, HelpAndAnUnknownOption)
{
    fixture::Settings settings;
    std::string out;
    EXPECT_EQ(run({"--hilfe"}, out), 0) << out;
    const std::string parts[] = {"--pruefen", "--korrigieren", "--hilfe", "Rückgabewerte:",
                                 "\n  4  konnte nicht beginnen", settings.toolFile(),
                                 std::string(std::getenv("XDG_STATE_HOME")) + "/zeichensatz-reparatur.\n"};
    for (const std::string& part : parts)
        EXPECT_TRUE(contains(out, part)) << part << "\n" << out;
    EXPECT_EQ(run({"--reparieren"}, out), 4) << out;
    EXPECT_EQ(out, "Unbekannte Angabe „--reparieren“. --hilfe zeigt, was das Programm versteht.\n");
    EXPECT_EQ(run({"--pruefen", "--korrigieren"}, out), 4) << out;
}

// The program running on its own, its output read as it comes.
class Child {
public:
    explicit Child(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{BG_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~Child()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (fd_ >= 0) close(fd_);
    }
    pid_t pid() const { return pid_; }
    // True once the output holds `part`, false when the program ended or `seconds` passed first.
    bool waitFor(const std::string& part, int seconds = 120)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!contains(output_, part)) {
            if (std::chrono::steady_clock::now() > until || !readSome(200)) return contains(output_, part);
        }
        return true;
    }
    // The exit code once the program ended.
    int finish()
    {
        while (fd_ >= 0 && readSome(-1)) {}
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }
    // The reader goes away, as `tee` does on Ctrl+C: the program's next line finds no one to read it.
    void stopReading()
    {
        close(fd_);
        fd_ = -1;
    }

private:
    // False at the end of the output.
    bool readSome(int milliseconds)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, milliseconds) <= 0) return true;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n < 0) return errno == EINTR;
        output_.append(buf, static_cast<std::size_t>(n));
        return n > 0;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    std::string output_;
};

class WithoutWindow : public ::testing::Test {
protected:
    // Runs the repair without a window; its output must never hold a password of the test's.
    int repair(std::string& out, const std::vector<std::string>& passwords = {})
    {
        const int code = run({"--korrigieren"}, out);
        for (const std::string& pw : passwords) EXPECT_FALSE(contains(out, pw)) << "the output holds a password";
        EXPECT_FALSE(contains(out, fixture::password())) << "the output holds the password";
        return code;
    }
    fixture::Settings settings;
};

// A damaged database repairs, printed step by step with the notes, and the same database again
// needs nothing.
TEST_F(WithoutWindow, ADamagedDatabaseRepairsAndThenNeedsNothing)
{
    fixture::Folder f("cli-old");
    const fixture::Contents expected = fixture::build(f.path(), fixture::mixedRecipe());
    settings.write(f.path());
    std::string out;
    ASSERT_EQ(repair(out), 0) << out;
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
    EXPECT_TRUE(fixture::startsWith(out, "Die Datenbank wird geprüft …\nSchritt 1 von ")) << out;
    EXPECT_TRUE(contains(out, ": RECHNUNG: Alte Texte werden umgeschlüsselt …")) << out;
    EXPECT_TRUE(contains(out, "\nDie Korrektur wurde durchgeführt.\n\nHinweis:\n"
                              "Vor der Korrektur wurde die Datenbank gesichert: "))
        << out;
    EXPECT_TRUE(fixture::endsWith(out, "\nEnde: korrigiert (Rückgabewert 0).\n")) << out;

    ASSERT_EQ(repair(out), 3) << out;
    EXPECT_TRUE(fixture::endsWith(out, "Keine Korrektur nötig; die Datenbank wurde nicht verändert.\n"
                                       "Ende: keine Korrektur nötig (Rückgabewert 3).\n"))
        << out;
}

// A refusal prints the box's text with its reason and leaves the database as it was.
TEST_F(WithoutWindow, ARefusalEndsWithOne)
{
    fixture::Folder master("cli-refused");
    auto rows = fixture::germanRows(1);
    fixture::build(master.path(), {rows, {}, {}});
    const fixture::Contents before = fixture::readable(master.path());
    rows.push_back({"N_ZAHLUNGSTEXT", 77, {{"BEZ", "Geb\u0081hr"}}});
    fixture::Folder planted("cli-planted");
    fixture::build(planted.path(), {rows, {}, {}});

    struct Case {
        const char* name;
        const fixture::Folder& folder;
        bool otherAttachment;
        const char* says;
    };
    const Case cases[] = {
        {"another attachment", master, true, "Die Datenbank wird noch von einer anderen Verbindung benutzt:"},
        {"a byte without meaning", planted, false, "N_ZAHLUNGSTEXT.BEZ bei ID = 77"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.write(c.folder.path());
        const fixture::Schema schema = fixture::schema(c.folder.path());
        std::string out;
        {
            std::optional<fixture::Db> other;
            if (c.otherAttachment) other.emplace(c.folder.path());
            EXPECT_EQ(repair(out), 1) << out;
        }
        EXPECT_TRUE(contains(out, "\nWarnung:\n")) << out;
        EXPECT_TRUE(contains(out, c.says)) << out;
        EXPECT_TRUE(fixture::endsWith(out, "\nEnde: abgelehnt, nichts korrigiert (Rückgabewert 1).\n")) << out;
        if (c.otherAttachment) {
            EXPECT_TRUE(fixture::leftAsItWas(schema, c.folder.path()));
        }
    }
    EXPECT_TRUE(fixture::sameContents(before, fixture::readable(master.path())));
}

// No folder, no password, a wrong password: the run does not begin, and says why.
TEST_F(WithoutWindow, SettingsThatDoNotLetItBeginEndWithFour)
{
    fixture::Folder f("cli-settings");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    const fixture::Schema before = fixture::schema(f.path());
    const std::string wrong = "falsch-" + std::to_string(getpid()) + "-Kennwort";
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* says;
    };
    const Case cases[] = {
        {"no folder", [&] { settings.write(std::nullopt); }, "Es konnte kein Datenbankpfad ermittelt werden."},
        {"no password", [&] { settings.write(f.path(), false); }, "Ausnahmefehler in Connect"},
        {"a wrong password", [&] { settings.write(f.path(), true, wrong); }, "Ausnahmefehler in Connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        std::string out;
        EXPECT_EQ(repair(out, {wrong}), 4) << out;
        EXPECT_TRUE(contains(out, c.says)) << out;
        EXPECT_TRUE(fixture::endsWith(out, "\nEnde: Die Korrektur konnte nicht beginnen (Rückgabewert 4).\n")) << out;
    }
    EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
}

// Ctrl+C or SIGTERM during the run: it goes on to its end, says so, and the exit code is the run's.
TEST_F(WithoutWindow, ATerminationSignalWaitsForTheRun)
{
    fixture::Folder f("cli-signal");
    const fixture::Contents expected = fixture::build(f.path(), fixture::mixedRecipe());
    settings.write(f.path());
    Child child({"--korrigieren"});
    ASSERT_TRUE(child.waitFor("Schritt 1 von ")) << child.output();
    kill(child.pid(), SIGTERM);
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.finish(), 0) << child.output();
    EXPECT_TRUE(contains(child.output(), platform::toUtf8(text::commandLine::kStopDeferred))) << child.output();
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
}

// Ctrl+C in a terminal reaches the whole pipeline: the program reading the output (tee, a log) ends
// with it, and the run goes on to its end all the same, without a reader of its lines.
TEST_F(WithoutWindow, ATerminationSignalThatEndsTheReaderWaitsForTheRunToo)
{
    fixture::Folder f("cli-reader-gone");
    const fixture::Contents expected = fixture::build(f.path(), fixture::mixedRecipe());
    settings.write(f.path());
    Child child({"--korrigieren"});
    ASSERT_TRUE(child.waitFor("Schritt 1 von ")) << child.output();
    child.stopReading();
    kill(child.pid(), SIGINT);
    EXPECT_EQ(child.finish(), 0) << child.output();
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
}

// The server dies in the middle of the copy: the run fails and says that the database stays
// closed (2); while the server is down the next one cannot begin (4); once it is back, the next
// one finishes (0).
// Kills and restarts the test server: nothing else may run meanwhile.
class WithoutWindowServerGone : public WithoutWindow {};

TEST_F(WithoutWindowServerGone, InTheMiddleThenDownThenBack)
{
    fixture::Folder f("cli-gone");
    fixture::Recipe recipe{fixture::germanRows(1), fixture::germanRows(1000), {}};
    recipe.copies = 4000;  // long enough a copy to be interrupted
    const fixture::Contents expected = fixture::build(f.path(), recipe);
    settings.write(f.path());
    {
        Child child({"--korrigieren"});
        ASSERT_TRUE(child.waitFor(": RECHNUNG: Alte Texte werden umgeschlüsselt")) << child.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        fixture::killServer(fixture::serverPid());
        EXPECT_EQ(child.finish(), 2) << child.output();
        EXPECT_TRUE(contains(child.output(), fixture::kStaysClosed)) << child.output();
        EXPECT_TRUE(fixture::endsWith(child.output(), "\nEnde: fehlgeschlagen; in welchem Zustand die Datenbank ist, "
                                                      "sagt die Meldung darüber (Rückgabewert 2).\n"))
            << child.output();
    }
    std::string out;
    EXPECT_EQ(repair(out), 4) << out;
    EXPECT_TRUE(contains(out, "Der Firebird-Server auf diesem Rechner antwortet nicht.")) << out;

    std::string started;
    ASSERT_EQ(fixture::runProgram({BG_SOURCE_DIR "/scripts/fbserver", "start", fixture::serverDir()}, &started), 0)
        << started;
    ASSERT_EQ(repair(out), 0) << out;
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
}

}  // namespace
