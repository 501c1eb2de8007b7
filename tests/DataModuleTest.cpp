// The data module's connection rules and its statement transactions, on the real server.
#include <gtest/gtest.h>

#include "DataModule/Belegando.h"
#include "support/Fixture.h"

namespace {

using fbdata::EFbError;

class DataModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = std::make_unique<fixture::Folder>("dm-a");
        b = std::make_unique<fixture::Folder>("dm-b");
        fixture::build(a->path(), {fixture::neutralRows(1), {}, {}});
        fixture::build(b->path(), {fixture::neutralRows(1), {}, {}});
        dm.fdConBG.BeforeConnect = nullptr;  // the login comes from the test, not a settings file
        dm.fdConBG.SetParam("User_Name", "SYSDBA");
        dm.fdConBG.SetParam("Password", fixture::password());
        dm.fdConBG.SetParam("CharacterSet", "win1252");
        dm.fdConBG.SetParam("Database", database(a->path()));
    }
    static QString database(const QString& folder) { return "localhost:" + folder + "/BELEGDB.GDB"; }
    QString attachedFile() { return QString::fromLatin1(*dm.FDQuery1.Open("select mon$database_name from mon$database")[0][0]).trimmed(); }
    long long otherAttachments(fixture::Db& observer)
    {
        return observer.rows("select count(*) from mon$attachments where mon$attachment_id <> current_connection "
                             "and mon$system_flag = 0")[0][0]->toLongLong();
    }

    std::unique_ptr<fixture::Folder> a, b;
    TdmBG dm;
};

TEST_F(DataModule, AssigningAParameterClosesAndTheNextOpenUsesIt)
{
    dm.fdConBG.Open();
    EXPECT_EQ(attachedFile(), a->path() + "/BELEGDB.GDB");
    // The server this test's entry names, not just any server.
    EXPECT_EQ(dm.fdConBG.ServerVersion().toStdString(), fixture::serverVersion().toStdString());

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
    const auto row = dm.FDQuery1.Open(
        "select trim(cs.rdb$character_set_name), trim(a.mon$user), t.mon$lock_timeout, t.mon$read_only, current_transaction "
        "from mon$attachments a join rdb$character_sets cs on cs.rdb$character_set_id = a.mon$character_set_id "
        "join mon$transactions t on t.mon$transaction_id = current_transaction "
        "where a.mon$attachment_id = current_connection")[0];
    EXPECT_EQ(*row[0], "WIN1252");
    EXPECT_EQ(*row[1], "SYSDBA");
    EXPECT_EQ(*row[2], "0") << "statements must not wait for locks";
    EXPECT_EQ(*row[3], "0") << "statements must be able to write";
    EXPECT_FALSE(dm.fdTABG.Active());
    const auto next = dm.FDQuery1.Open("select current_transaction from rdb$database")[0];
    EXPECT_NE(*next[0], *row[4]);

    // A successful statement is committed at once: another attachment sees it.
    dm.FDQuery1.ExecSQL("insert into N_MITARBEITER (ID, BEZ) values (900, 'Neu')");
    fixture::Db other(a->path());
    EXPECT_EQ(other.rows("select count(*) from N_MITARBEITER where ID = 900")[0][0], "1");
}

TEST_F(DataModule, RefusedStatementRaisesTheServersTextAndLeavesNoTransaction)
{
    struct Case {
        const char* name;
        QString sql;
        QStringList expectedLines;  // lines the message must hold, in order
    };
    const std::vector<Case> cases = {
        {"schema statement refused at once", "create domain D_X as varchar(10) character set NO_SUCH_SET",
         {"[BGData][FB]unsuccessful metadata update", "CREATE DOMAIN D_X failed"}},
        {"prepared statement refused", "update NO_SUCH_TABLE set X = 1",
         // the last line is the text of the SQL code
         {"[BGData][FB]Dynamic SQL Error", "SQL error code = -204", "Table unknown", "NO_SUCH_TABLE", "Undefined name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            dm.FDQuery1.ExecSQL(c.sql);
            ADD_FAILURE() << "the server accepted it";
        } catch (const EFbError& e) {
            const QStringList lines = QString::fromUtf8(e.what()).split("\r\n");
            int at = 0;
            for (const QString& expected : c.expectedLines) {
                while (at < lines.size() && !lines[at].startsWith(expected)) ++at;
                EXPECT_LT(at, lines.size()) << "missing line: " << expected.toStdString() << "\nin: " << e.what();
            }
            EXPECT_NE(e.sqlCode(), 0);
        }
        EXPECT_FALSE(dm.fdTABG.Active());
        EXPECT_NO_THROW(dm.FDQuery1.ExecSQL("update N_MITARBEITER set BEZ = BEZ where ID = 1"));
    }
}

TEST_F(DataModule, ErrorsOfASchemaChangeAtCommitAreRaisedAndRolledBack)
{
    dm.FDQuery1.ExecSQL("create view V_MA as select ID, BEZ from N_MITARBEITER");
    EXPECT_THROW(dm.FDQuery1.ExecSQL("alter table N_MITARBEITER drop BEZ"), EFbError);
    EXPECT_FALSE(dm.fdTABG.Active());
    fixture::Db other(a->path());
    EXPECT_EQ(other.rows("select count(*) from rdb$relation_fields where rdb$relation_name = 'N_MITARBEITER' "
                         "and rdb$field_name = 'BEZ'")[0][0],
              "1");
}

TEST_F(DataModule, ClosingCommitsATransactionStillActive)
{
    dm.fdConBG.Open();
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
    dm.fdConBG.SetParam("Password", "falsch-" + fixture::password());
    try {
        dm.fdConBG.Open();
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const EFbError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("[BGData][FB]Your user name and password are not defined"))
            << e.what();
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(fixture::password()));
    }
    EXPECT_FALSE(dm.fdConBG.Connected());
    dm.fdConBG.SetParam("Password", fixture::password());
    dm.fdConBG.SetParam("Database", database(a->path() + "/nicht-da"));
    EXPECT_THROW(dm.fdConBG.Open(), EFbError);
    EXPECT_FALSE(dm.fdConBG.Connected());
}

}  // namespace
