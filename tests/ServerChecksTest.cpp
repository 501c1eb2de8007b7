// What the server itself proves before the run changes anything, on the real server: that its own
// account can write the database's folder, that the run's user may repair the database, and that
// the database's own triggers stay quiet while the run works.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "Classes/Preconditions.h"
#include "DataModule/FbClient.h"
#include "support/Fixture.h"
#include "support/Run.h"
#include "support/ServerUser.h"

namespace {

using fixture::Contents;
using fixture::mixedRecipe;
using fixture::Outcome;
using fixture::Program;
using fixture::sameContents;
using fixture::text;

using fixture::ServerUser;

class ServerChecks : public ::testing::Test {
protected:
    fixture::Settings settings;
    // The run as `user` repairs the database in `folder` to `expected`, and the database's connect
    // trigger (kConnectsLogged) writes nothing meanwhile.
    void repairsQuietlyAs(const std::string& folder, const Contents& expected, const ServerUser& user);
};

// A database trigger that writes down every attachment.
const std::vector<std::string> kConnectsLogged = {
    "create table TRIGGER_LOG (ART varchar(20), WER varchar(63));", "set term ^;",
    "create trigger T_CONNECT on connect as begin insert into TRIGGER_LOG (ART, WER) values "
    "('connect', current_user); end^",
    "set term ;^"};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The test server's process, alive and answering.
bool serverAlive()
{
    std::ifstream in(fixture::serverDir() + "/server.pid");
    long pid = 0;
    return in >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// A folder made immutable (no file may be created, removed or renamed in it, not even by root),
// undone on every way out of the test.
class Immutable {
public:
    explicit Immutable(const std::string& folder) : folder_(folder) {}
    ~Immutable() { clear(); }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    // Empty where the folder is immutable now, else why not.
    std::string set()
    {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return std::strerror(errno);
        int flags = 0;
        std::string why;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            why = std::strerror(errno);
        } else {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) why = std::strerror(errno);
            else set_ = true;
        }
        ::close(fd);
        return why;
    }
    void clear()
    {
        if (!set_) return;
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) set_ = false;
        }
        ::close(fd);
    }

private:
    std::string folder_;
    bool set_ = false;
};

#define BG_NEED_IMMUTABLE(lock)                                                                            \
    if (const std::string why = (lock).set(); !why.empty())                                              \
    GTEST_SKIP() << "the folder cannot be made immutable here (" << why << "); needs root and a filesystem " \
                    "with file attributes"

std::string folderRefusal(const std::string& folder)
{
    return "Der Firebird-Server kann im Ordner „" + folder + "/“ keine Dateien anlegen: Er sollte dort zur Probe "
           "eine kleine Datenbank anlegen und konnte es nicht. Dort legt er vor der ersten Änderung die Sicherung "
           "an, und die würde ebenso scheitern. Bitte geben Sie dem Benutzer, unter dem der Firebird-Server läuft "
           "(unter Windows dem Dienst „Firebird Server“), das Schreibrecht auf den Ordner, prüfen Sie, ob der "
           "Ordner oder sein Laufwerk schreibgeschützt ist, und starten Sie die Korrektur erneut. Die Datenbank "
           "wurde nicht verändert.";
}

// A folder whose permissions let the server's account write but that takes no new file: the
// server itself is asked, before the shutdown and before a backup that could bring it down.
TEST_F(ServerChecks, AFolderTheServerCannotWriteIsRefusedBeforeTheShutdown)
{
    fixture::Folder f("immutable");
    const Contents expected = fixture::build(f.path(), mixedRecipe());
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());
    const auto files = filesIn(f.path());
    Immutable lock(f.path());
    BG_NEED_IMMUTABLE(lock);
    Program program;
    const Outcome o = program.run();
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    EXPECT_EQ(o.boxes[0], folderRefusal(f.path()));
    EXPECT_TRUE(o.statements.empty()) << text(o.statements);
    EXPECT_TRUE(serverAlive());
    EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    EXPECT_EQ(filesIn(f.path()), files);
    lock.clear();
    // With the folder writable again the same database is repaired, and the probe leaves nothing.
    const Outcome again = program.run();
    ASSERT_TRUE(again.ok) << text(again.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    for (const std::string& file : filesIn(f.path()))
        EXPECT_TRUE(file == "BELEGDB.GDB" || std::filesystem::path(file).extension() == ".nbk") << file;
}

// The server made its probe but cannot drop it: the program removes it itself, or where that
// fails too, names it and changes nothing.
TEST_F(ServerChecks, AProbeTheServerCannotDropIsRemovedOrNamed)
{
    fixture::Folder master("probe-master");
    fixture::build(master.path(), mixedRecipe());
    struct Case {
        const char* name;
        bool lockAtTheDrop;  // the folder turns immutable as the server is to drop the probe
    };
    const std::vector<Case> cases = {{"the drop refused once and for all", false},
                                     {"the folder locked meanwhile", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("probe");
        fixture::copyDatabase(master.path(), f.path());
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        Immutable lock(f.path());
        bool locked = false;
        std::string probe;
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string&) {
            if (call != fbdata::ClientCall::Drop) return fbdata::Fault{};
            for (const std::string& file : filesIn(f.path()))
                if (file != "BELEGDB.GDB") probe = file;
            if (c.lockAtTheDrop && !locked) locked = lock.set().empty();
            return fbdata::Fault{isc_network_error, {}};
        });
        Program program;
        const Outcome o = program.run();
        fbdata::setFaultInjector({});
        if (c.lockAtTheDrop && !locked) GTEST_SKIP() << "the folder cannot be made immutable here";
        lock.clear();
        ASSERT_FALSE(probe.empty());
        EXPECT_TRUE(fixture::startsWith(probe, "Zeichensatz-Reparatur-Probe-")) << probe;
        if (!c.lockAtTheDrop) {
            ASSERT_TRUE(o.ok) << text(o.boxes);
            EXPECT_FALSE(std::filesystem::exists(f.path() + "/" + probe));
            continue;
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
        EXPECT_EQ(o.boxes[0], "Der Firebird-Server hat im Ordner „" + f.path() + "/“ zur Probe die kleine "
                              "Datenbank „" + probe + "“ angelegt, konnte sie danach aber nicht wieder entfernen. "
                              "Bitte löschen Sie diese Datei und starten Sie die Korrektur erneut. Die Datenbank "
                              "wurde nicht verändert.");
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

void ServerChecks::repairsQuietlyAs(const std::string& folder, const Contents& expected, const ServerUser& user)
{
    settings.write(folder, true, user.password(), user.name());
    const auto logged = [&] { return fixture::Db(folder).rows("select ART, WER from TRIGGER_LOG"); };
    const auto before = logged();
    Program program;
    const Outcome o = program.run();
    ASSERT_TRUE(o.ok) << text(o.boxes);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(folder)));
    EXPECT_TRUE(fixture::cleanSchema(folder));
    EXPECT_EQ(logged(), before);
}

// A user who is neither SYSDBA nor the owner: refused before anything, with who it is and who is needed.
TEST_F(ServerChecks, AUserWithoutTheRightsIsRefusedBeforeAnything)
{
    fixture::Folder f("rights");
    fixture::build(f.path(), mixedRecipe());
    ServerUser user(f.path());
    settings.write(f.path(), true, user.password(), user.name());
    const fixture::Schema before = fixture::schema(f.path());
    Program program;
    const Outcome o = program.run();
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << text(o.boxes);
    const bool fb3 = fixture::contains(fixture::serverVersion(), "Firebird 3.");
    const std::string conf = settings.toolFile();
    EXPECT_EQ(o.boxes[0],
              "Die Korrektur hat sich als „" + user.name() + "“ am Firebird-Server angemeldet, und dieser Benutzer "
              "darf die Datenbank nicht umbauen: Die Korrektur muss sie für die anderen Arbeitsplätze sperren, "
              "sichern und die Spalten ihrer Tabellen ändern, und das darf nur SYSDBA, dem die Datenbank gehört" +
                  std::string(fb3 ? "" : ", oder ein Benutzer, dem eine Rolle mit diesen Systemrechten als "
                                         "Vorgaberolle (DEFAULT) erteilt ist: CHANGE_SHUTDOWN_MODE, "
                                         "USE_GFIX_UTILITY, IGNORE_DB_TRIGGERS, ACCESS_SHUTDOWN_DATABASE, "
                                         "MONITOR_ANY_ATTACHMENT, USE_NBACKUP_UTILITY, "
                                         "ACCESS_ANY_OBJECT_IN_DATABASE, MODIFY_ANY_OBJECT_IN_DATABASE, "
                                         "GRANT_REVOKE_ON_ANY_OBJECT") +
                  ". Bitte tragen Sie einen dieser Benutzer mit seinem Passwort in der Datei " + conf +
                  " in der Gruppe [Verbindung] als „Benutzer“ und „Passwort“ (die Datei darf dann nur für "
                  "ihren Besitzer lesbar sein) ein und starten Sie die Korrektur erneut. Die Datenbank wurde "
                  "nicht verändert.");
    EXPECT_FALSE(fixture::contains(o.boxes[0], user.password()));
    EXPECT_TRUE(o.statements.empty()) << text(o.statements);
    EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
}

// The database's owner may repair as SYSDBA does, its triggers quiet, though it is no administrator.
TEST_F(ServerChecks, TheDatabasesOwnerMayRepair)
{
    fixture::Folder scratch("owner-user"), f("owner");
    fixture::build(scratch.path(), {fixture::neutralRows(1), {}, {}});
    ServerUser user(scratch.path(), true);
    fixture::Recipe recipe = mixedRecipe();
    recipe.owner = {user.name(), user.password()};
    recipe.extraSql = kConnectsLogged;
    const Contents expected = fixture::build(f.path(), recipe);
    ASSERT_EQ(fixture::trimmed(fixture::Db(f.path()).rows("select mon$owner from mon$database")[0][0]), user.name());
    repairsQuietlyAs(f.path(), expected, user);
}

// On a server with system privileges, a user whose default role holds those the run needs may
// repair as SYSDBA does, the database's triggers quiet.
TEST_F(ServerChecks, ARoleWithTheNeededSystemPrivilegesMayRepair)
{
    if (fixture::contains(fixture::serverVersion(), "Firebird 3."))
        GTEST_SKIP() << "Firebird 3.0 knows no system privileges";
    fixture::Folder f("role");
    fixture::Recipe recipe = mixedRecipe();
    recipe.extraSql = kConnectsLogged;
    const Contents expected = fixture::build(f.path(), recipe);
    ServerUser user(f.path());
    fixture::Db(f.path()).exec("create role BG_KORREKTUR set system privileges to " +
                               fixture::join(neededSystemPrivileges(), ", "));
    fixture::Db(f.path()).exec("grant default BG_KORREKTUR to user " + user.name());
    repairsQuietlyAs(f.path(), expected, user);
}

// The database's own triggers record every connect, disconnect and transaction start, or refuse
// every connect: the run's attachments and its backup keep them quiet, and it repairs as ever.
TEST_F(ServerChecks, TheDatabasesOwnTriggersStayQuietDuringTheRun)
{
    struct Case {
        const char* name;
        std::vector<std::string> triggers;
    };
    const std::string log = "insert into TRIGGER_LOG (ART, WER) values ";
    const std::vector<Case> cases = {
        {"triggers that write a row each",
         {"create trigger T_CONNECT on connect as begin " + log + "('connect', current_user); end^",
          "create trigger T_DISCONNECT on disconnect as begin " + log + "('disconnect', current_user); end^",
          "create trigger T_TRANSACTION on transaction start as begin " + log + "('transaction', current_user); "
          "end^"}},
        {"a connect trigger that refuses everyone",
         {"create trigger T_CONNECT on connect as begin " + log + "('connect', current_user); exception "
          "E_GESPERRT; end^"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("db-triggers");
        fixture::Recipe recipe = mixedRecipe();
        recipe.extraSql = {"create table TRIGGER_LOG (ART varchar(20), WER varchar(63));",
                           "create exception E_GESPERRT 'Anmeldung gesperrt';", "commit;", "set term ^;"};
        recipe.extraSql.insert(recipe.extraSql.end(), c.triggers.begin(), c.triggers.end());
        recipe.extraSql.push_back("set term ;^");
        const Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());
        const auto logged = [&] { return fixture::Db(f.path()).rows("select ART, WER from TRIGGER_LOG"); };
        const auto before = logged();
        Program program;
        const Outcome o = program.run();
        ASSERT_TRUE(o.ok) << text(o.boxes);
        EXPECT_EQ(logged(), before);
        EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
        for (const std::string& note : o.notes) EXPECT_FALSE(fixture::contains(note, "T_CONNECT")) << note;
    }
}

}  // namespace
