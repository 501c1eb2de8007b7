// The data module's connection rules and its statement transactions, on the real server.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DataModule/Belegando.h"
#include "DataModule/FbService.h"
#include "support/Fixture.h"

namespace {

using fbdata::FbError;

// Each test starts with two freshly built databases, a and b, and a data module whose parameters
// point at a but which is not attached yet. A test attaches either with an explicit Open or simply
// by sending a statement through FDQuery1. A second database lets a test prove that a changed
// parameter took effect, since the server can be asked which file it serves. Where a result must
// hold outside the module's own connection, a separate fixture::Db looks at the same file.
class DataModule : public ::testing::Test {
protected:
    // Only parameters are set here and nothing is opened, so a test can still replace the login
    // hook or the database before the first attach.
    void SetUp() override
    {
        a = std::make_unique<fixture::Folder>("dm-a");
        b = std::make_unique<fixture::Folder>("dm-b");
        fixture::build(a->path(), {fixture::neutralRows(1), {}, {}});
        fixture::build(b->path(), {fixture::neutralRows(1), {}, {}});
        // The login comes from the test, not a settings file.
        dm.fdConBG.beforeConnect = [](fbdata::FbConnection& c) {
            // The hook sets the login at every attach instead of once in SetUp, because the
            // password is gone from the parameter list after an attach and a second Open would
            // lack it.
            c.SetParam("User_Name", "SYSDBA");
            c.SetParam("Password", fixture::password());
        };
        dm.fdConBG.SetParam("CharacterSet", "win1252");
        dm.fdConBG.SetParam("Database", database(a->path()));
    }
    static std::string database(const std::string& folder) { return fixture::databaseOf(folder); }
    std::string attachedFile()
    {
        // Asks the server for the file behind the connection, so a parameter that was stored but
        // not used for the attach would show up as the wrong path.
        return fixture::trimmed(dm.FDQuery1.rows("select mon$database_name from mon$database")[0][0]);
    }
    long long otherAttachments(fixture::Db& observer)
    {
        // Counts through the observer's own attachment and leaves out that one and the server's
        // system attachments. Others may still be included, so callers compare with a count taken
        // beforehand instead of with a fixed number. A count is not null, so the value can be
        // dereferenced unchecked.
        return std::stoll(*observer.rows("select count(*) from mon$attachments where mon$attachment_id <> "
                                         "current_connection and mon$system_flag = 0")[0][0]);
    }

    // Members are destroyed in reverse order, so dm goes first while both folders still exist.
    // Keep dm declared last.
    std::unique_ptr<fixture::Folder> a, b;
    TdmBG dm;
};

TEST_F(DataModule, AssigningAParameterClosesAndTheNextOpenUsesIt)
{
    dm.fdConBG.Open();
    EXPECT_EQ(attachedFile(), a->path() + "/BELEGDB.GDB");
    // The server this test's entry names, not just any server.
    EXPECT_EQ(dm.fdConBG.serverVersion(), fixture::serverVersion());

    // The check follows the assignment directly, before the next Open, so it is the assignment
    // itself that must have closed the connection.
    dm.fdConBG.SetParam("Database", database(b->path()));
    EXPECT_FALSE(dm.fdConBG.Connected());
    dm.fdConBG.Open();
    EXPECT_EQ(attachedFile(), b->path() + "/BELEGDB.GDB");

    // Even an unchanged value closes.
    dm.fdConBG.SetParam("CharacterSet", "win1252");
    EXPECT_FALSE(dm.fdConBG.Connected());
}

TEST_F(DataModule, OpeningTwiceAttachesOnceAndClosingTwiceIsHarmless)
{
    // The observer attaches before the first count and excludes itself. With a baseline of n, two
    // Opens must give n + 1; a second attach would give n + 2, and a second Close must leave n.
    fixture::Db observer(a->path());
    const long long before = otherAttachments(observer);
    dm.fdConBG.Open();
    dm.fdConBG.Open();
    EXPECT_EQ(otherAttachments(observer), before + 1);
    dm.fdConBG.Close();
    dm.fdConBG.Close();
    EXPECT_EQ(otherAttachments(observer), before);
}

TEST_F(DataModule, AttachesWithTheCharacterSetAndEachStatementInATransactionOfItsOwn)
{
    // No Open comes before this query, so sending a statement must attach by itself. The query
    // reads its own attachment and its own transaction; the fifth column keeps the transaction
    // number for the comparison below.
    const auto row = dm.FDQuery1.rows(
        "select trim(cs.rdb$character_set_name), trim(a.mon$user), t.mon$lock_timeout, t.mon$read_only, "
        "current_transaction "
        "from mon$attachments a join rdb$character_sets cs on cs.rdb$character_set_id = a.mon$character_set_id "
        "join mon$transactions t on t.mon$transaction_id = current_transaction "
        "where a.mon$attachment_id = current_connection")[0];
    EXPECT_EQ(*row[0], "WIN1252");
    EXPECT_EQ(*row[1], "SYSDBA");
    // A lock timeout of 0 means that a conflicting lock is reported at once; Firebird uses -1 for
    // waiting without limit.
    EXPECT_EQ(*row[2], "0") << "statements must not wait for locks";
    EXPECT_EQ(*row[3], "0") << "statements must be able to write";
    EXPECT_FALSE(dm.fdTABG.Active());
    // A different transaction number shows that the first statement's transaction ended and was
    // not reused.
    const auto next = dm.FDQuery1.rows("select current_transaction from rdb$database")[0];
    EXPECT_NE(*next[0], *row[4]);

    // A successful statement is committed at once: another attachment sees it.
    dm.FDQuery1.ExecSQL("insert into N_MITARBEITER (ID, BEZ) values (900, 'Neu')");
    // A second attachment sees committed rows only, so finding the row proves the commit without
    // any explicit call for it.
    fixture::Db other(a->path());
    EXPECT_EQ(other.rows("select count(*) from N_MITARBEITER where ID = 900")[0][0], "1");
}

// A scan hands each row over where the client library left it: the bytes of a text as they came,
// NUL and bytes above ASCII included, whole numbers of every width, nulls as such.
TEST_F(DataModule, AScanHandsEachValueOverAsItCame)
{
    // Both accessors are checked for every column, so each case also fixes what the accessor of
    // the other kind gives: a text reads as integer 0, a number as empty bytes, and a null as
    // both.
    struct Case {
        const char* expression;
        bool null;
        std::string bytes;
        long long integer;
    };
    // The literals are split after an escape such as \xFF because a following A would be read as
    // another hex digit. Lengths are given where a NUL would end the string early. The char(4)
    // case expects two zero bytes of padding, and -9007199254740993 lies one beyond 2^53, so a
    // detour through a double would change it.
    const std::vector<Case> cases = {
        {"cast(x'00FF4181' as varchar(10) character set octets)", false, std::string("\0\xFF" "A\x81", 4), 0},
        {"cast(x'4142' as char(4) character set octets)", false, std::string("AB\0\0", 4), 0},
        {"cast('Grüße' as varchar(20) character set win1252)", false, "Gr\xFC\xDF" "e", 0},
        {"cast(-7 as smallint)", false, "", -7},
        {"cast(2147483647 as integer)", false, "", 2147483647},
        {"cast(-9007199254740993 as bigint)", false, "", -9007199254740993LL},
        {"cast(null as varchar(3))", true, "", 0},
        {"cast(null as bigint)", true, "", 0},
    };
    std::vector<std::string> expressions;
    for (const Case& c : cases) expressions.push_back(c.expression);
    int rows = 0;
    dm.fdConBG.Open();
    fbdata::FbSnapshot db(dm.fdConBG);
    // All expressions go into one select, so column i of the row belongs to cases[i]. The ASSERT
    // in the callback leaves only the callback, not the test.
    db.scan("select " + fixture::join(expressions, ", ") + " from rdb$database", [&](const fbdata::RowView& row) {
        ++rows;
        ASSERT_EQ(row.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].expression);
            EXPECT_EQ(row.isNull(i), cases[i].null);
            EXPECT_EQ(std::string(row.bytes(i)), cases[i].bytes);
            EXPECT_EQ(row.integer(i), cases[i].integer);
        }
    });
    // Without this count the test would pass if the callback were never called.
    EXPECT_EQ(rows, 1);
}

TEST_F(DataModule, RefusedStatementRaisesTheServersTextAndLeavesNoTransaction)
{
    struct Case {
        const char* name;
        fbdata::Sent sent;
        std::string sql;
        std::vector<std::string> expectedLines;  // lines the message must hold, in order
    };
    const std::vector<Case> cases = {
        {"schema statement refused at once", fbdata::Sent::Schema,
         "create domain D_X as varchar(10) character set NO_SUCH_SET",
         {"[BGData][FB]unsuccessful metadata update", "CREATE DOMAIN D_X failed"}},
        {"prepared statement refused", fbdata::Sent::Data, "update NO_SUCH_TABLE set X = 1",
         // the last line is the text of the SQL code
         {"[BGData][FB]Dynamic SQL Error", "SQL error code = -204", "Table unknown", "NO_SUCH_TABLE",
          "Undefined name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal must surface as FbError; if the statement goes through, the line after the
        // calls records a failure.
        try {
            if (c.sent == fbdata::Sent::Schema)
                dm.FDQuery1.execSchema(c.sql);
            else
                dm.FDQuery1.ExecSQL(c.sql);
            ADD_FAILURE() << "the server accepted it";
        } catch (const FbError& e) {
            std::vector<std::string> lines;
            const std::string what = e.what();
            // Cuts the message at each CR LF. For "A\r\nB" the first round finds end = 1, keeps
            // "A" and goes on at 3; the second finds no further break, keeps "B" and stops. With
            // npos as end, substr simply runs to the end of the text.
            for (std::size_t from = 0;;) {
                const std::size_t end = what.find("\r\n", from);
                lines.push_back(what.substr(from, end - from));
                if (end == std::string::npos) break;
                from = end + 2;
            }
            // The position only moves forward, which is what enforces the order. Lines in between
            // are skipped, and an expected line needs to match only the beginning of a message
            // line. Once one is missing, the position stays at the end and the remaining ones are
            // reported too.
            std::size_t at = 0;
            for (const std::string& expected : c.expectedLines) {
                while (at < lines.size() && !fixture::startsWith(lines[at], expected)) ++at;
                EXPECT_LT(at, lines.size()) << "missing line: " << expected << "\nin: " << e.what();
            }
            EXPECT_NE(e.sqlCode(), 0);
        }
        EXPECT_FALSE(dm.fdTABG.Active());
        // The connection must still be usable after the refusal, and an ordinary update shows it.
        EXPECT_NO_THROW(dm.FDQuery1.ExecSQL("update N_MITARBEITER set BEZ = BEZ where ID = 1"));
    }
}

// The caller says what a statement is, the text does not: a schema statement goes in one
// immediate call, a statement on data is prepared first, whatever word it begins with.
TEST_F(DataModule, AStatementGoesAsItsCallerSendsIt)
{
    using fbdata::ClientCall;
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<std::pair<ClientCall, std::string>> calls;  // the statements' client calls, in order
    };
    const std::string domain = "create domain D_X as varchar(10)";
    const std::string another = "create domain D_Y as varchar(10)", drop = "drop domain D_X";
    const std::string update = "update N_MITARBEITER set BEZ = BEZ";
    // Counted before the injector is set, so this query does not appear among the recorded calls.
    const long long rows = std::stoll(*dm.FDQuery1.rows("select count(*) from N_MITARBEITER").at(0).at(0));
    const std::string comment = "comment on table N_MITARBEITER is 'Mitarbeiter'";
    // The cases share one database and depend on their order: the first creates D_X, and the
    // fourth creates D_Y and drops D_X again. The lambdas hold references to the strings above,
    // which outlive them.
    const std::vector<Case> cases = {
        {"schema statement", [&] { dm.FDQuery1.execSchema(domain); }, {{ClientCall::Execute, domain}}},
        {"statement on data", [&] { dm.FDQuery1.ExecSQL(update); },
         {{ClientCall::Prepare, update}, {ClientCall::Execute, update}}},
        {"schema text sent as data", [&] { dm.FDQuery1.ExecSQL(comment); },
         {{ClientCall::Prepare, comment}, {ClientCall::Execute, comment}}},
        {"schema statements together", [&] { dm.FDQuery1.execTogether({another, drop}, fbdata::Sent::Schema); },
         {{ClientCall::Execute, another}, {ClientCall::Execute, drop}}},
        {"statements on data together, their rows counted",
         [&] { EXPECT_EQ(dm.FDQuery1.execTogether({update, update}, fbdata::Sent::Data), 2 * rows); },
         {{ClientCall::Prepare, update}, {ClientCall::Execute, update},
          {ClientCall::Prepare, update}, {ClientCall::Execute, update}}},
    };
    // With an empty table the expected count 2 * rows would be 0 and would prove nothing about the
    // counting.
    ASSERT_GT(rows, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<ClientCall, std::string>> calls;
        // The injector serves as a recorder here: it notes each client call that carries statement
        // text and returns an empty Fault, which lets the call go ahead. Calls without text are
        // left out of the comparison.
        fbdata::setFaultInjector([&](ClientCall call, const std::string& sql) {
            if (!sql.empty()) calls.emplace_back(call, sql);
            return fbdata::Fault{};
        });
        EXPECT_NO_THROW(c.send());
        // The injector refers to the local list of this round, so it must be removed before the
        // round ends.
        fbdata::setFaultInjector(nullptr);
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(dm.fdTABG.Active());
    }
}

TEST_F(DataModule, ErrorsOfASchemaChangeAtCommitAreRaisedAndRolledBack)
{
    // The view depends on BEZ, which is why the server refuses to drop the column.
    dm.FDQuery1.execSchema("create view V_MA as select ID, BEZ from N_MITARBEITER");
    EXPECT_THROW(dm.FDQuery1.execSchema("alter table N_MITARBEITER drop BEZ"), FbError);
    EXPECT_FALSE(dm.fdTABG.Active());
    // Read through another attachment, the catalogue must still hold the column, so nothing of the
    // refused change was kept.
    fixture::Db other(a->path());
    EXPECT_EQ(other.rows("select count(*) from rdb$relation_fields where rdb$relation_name = 'N_MITARBEITER' "
                         "and rdb$field_name = 'BEZ'")[0][0],
              "1");
}

TEST_F(DataModule, ClosingCommitsATransactionStillActive)
{
    dm.fdConBG.Open();
    // With a transaction started by the caller, ExecSQL works inside it and leaves the commit to
    // others. The row found at the end therefore got there through the commit in Close; a rollback
    // would have lost it.
    dm.fdTABG.StartTransaction();
    dm.FDQuery1.ExecSQL("insert into N_MITARBEITER (ID, BEZ) values (901, 'Offen')");
    EXPECT_TRUE(dm.fdTABG.Active()) << "a transaction started by the caller stays open";
    dm.fdConBG.Close();
    EXPECT_FALSE(dm.fdTABG.Active());
    fixture::Db other(a->path());
    EXPECT_EQ(other.rows("select count(*) from N_MITARBEITER where ID = 901")[0][0], "1");
}

TEST_F(DataModule, LoginRefusedOrFileMissingRaisesAtOpen)
{
    // The working login is kept so that the second half can fail for one reason only, the missing
    // file.
    const auto login = dm.fdConBG.beforeConnect;
    dm.fdConBG.beforeConnect = [](fbdata::FbConnection& c) {
        c.SetParam("Password", "falsch-" + fixture::password());
    };
    try {
        dm.fdConBG.Open();
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const FbError& e) {
        EXPECT_TRUE(fixture::startsWith(e.what(), "[BGData][FB]Your user name and password are not defined"))
            << e.what();
        // The wrong password contains the right one, so this check catches either of them
        // appearing in the message.
        EXPECT_FALSE(fixture::contains(e.what(), fixture::password()));
    }
    EXPECT_FALSE(dm.fdConBG.Connected());
    dm.fdConBG.beforeConnect = login;
    dm.fdConBG.SetParam("Database", database(a->path() + "/nicht-da"));
    EXPECT_THROW(dm.fdConBG.Open(), FbError);
    EXPECT_FALSE(dm.fdConBG.Connected());
}

}  // namespace

namespace {

TEST_F(DataModule, PasswordLeavesTheParameterListWithTheAttach)
{
    dm.fdConBG.Open();
    EXPECT_TRUE(dm.fdConBG.Param("Password").empty()) << "kept after a successful attach";
    dm.fdConBG.Close();
    // Assigning a new hook leaves the parameters alone; the password reappears only when the hook
    // runs during the next Open, and the refused attach must remove it as well.
    dm.fdConBG.beforeConnect = [](fbdata::FbConnection& c) {
        c.SetParam("Password", "falsch-" + fixture::password());
    };
    EXPECT_THROW(dm.fdConBG.Open(), FbError);
    EXPECT_TRUE(dm.fdConBG.Param("Password").empty()) << "kept after a refused attach";
}

// A parameter assignment closes the connection as a side effect: whatever the close meets, the
// value is assigned, nothing is raised and the connection is closed.
TEST_F(DataModule, AssignmentClosesEvenWhenTheCloseFails)
{
    struct Case {
        const char* name;
        fbdata::ClientCall failing;
        bool openTransaction;
    };
    // Each case lets exactly one client call fail. The commit case needs an open transaction,
    // since otherwise closing would have nothing to commit.
    const std::vector<Case> cases = {{"detach refused", fbdata::ClientCall::Detach, false},
                                     {"commit of the open transaction refused", fbdata::ClientCall::Commit, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round ended with the parameter at b, so each round first goes back to a;
        // otherwise the final check for b would prove nothing.
        dm.fdConBG.SetParam("Database", database(a->path()));
        dm.fdConBG.Open();
        if (c.openTransaction) dm.fdTABG.StartTransaction();
        fbdata::setFaultInjector([&](fbdata::ClientCall call, const std::string&) {
            return call == c.failing ? fbdata::Fault{isc_random, "simulierter Fehler"} : fbdata::Fault{};
        });
        EXPECT_NO_THROW(dm.fdConBG.SetParam("Database", database(b->path())));
        // The fault must be gone before the next Open and Close, which are expected to work
        // normally.
        fbdata::setFaultInjector(nullptr);
        EXPECT_FALSE(dm.fdConBG.Connected());
        EXPECT_FALSE(dm.fdTABG.Active());
        dm.fdConBG.Open();
        EXPECT_EQ(attachedFile(), b->path() + "/BELEGDB.GDB");
        dm.fdConBG.Close();
    }
}

// In single-user shutdown the one attachment admitted may still be held by a run that is gone,
// until the server notices: attaching once free waits a few seconds for it, then passes the
// server's refusal on.
TEST_F(DataModule, AttachingOnceFreeWaitsForTheOneAttachmentOfAShutdown)
{
    fbdata::FbService svc;
    fixture::logIn(svc);
    const std::string file = a->path() + "/BELEGDB.GDB";
    struct Case {
        const char* name;
        bool goes;  // the holder lets go after a moment
    };
    for (const Case& c : {Case{"held for the whole wait", false}, Case{"gone after a moment", true}}) {
        SCOPED_TRACE(c.name);
        // The shutdown comes before the holder attaches, so the holder takes the only place and
        // the module's attach has to compete for it.
        svc.shutdownSingle(file);
        auto held = std::make_unique<fixture::Db>(a->path());
        std::thread goes([&] {
            if (!c.goes) return;
            // The 1.5 seconds must stay shorter than the time attachOnceFree is willing to wait,
            // or the second case would end in a refusal.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            held.reset();
        });
        try {
            fbdata::attachOnceFree(dm.fdConBG);
            EXPECT_TRUE(c.goes) << "attached beside the one attachment the shutdown admits";
        } catch (const FbError& e) {
            EXPECT_FALSE(c.goes) << e.what();
            EXPECT_TRUE(e.has(isc_shutdown)) << e.what();
        }
        // The thread may reset held, so it must be joined before held is touched again below. A
        // std::thread destroyed while still joinable would also end the program.
        goes.join();
        EXPECT_EQ(dm.fdConBG.Connected(), c.goes);
        dm.fdConBG.Close();
        // In the first case the holder is still attached here. It is released before the database
        // goes online, so that the next round starts without leftovers.
        held.reset();
        svc.bringOnline(file);
    }
}

}  // namespace
