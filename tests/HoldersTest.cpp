// Who holds the database when the run finds other attachments: each named as the server knows it,
// with another window of this tool on this machine told apart, on the real server.
#include <gtest/gtest.h>

#include <memory>

#include "support/Attachment.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

using fixture::ForeignAttachment;

// MON$TIMESTAMP "2027-01-02 10:04:06.1230" as the box says it.
std::string since(const ForeignAttachment& a)
{
    // Picks the parts by fixed position: for the value above, "02", "01", "2027" and "10:04" give
    // "02.01.2027, 10:04 Uhr". Seconds are dropped. A text shorter than 11 characters would make
    // substr throw.
    const std::string& t = a.since;
    return t.substr(8, 2) + "." + t.substr(5, 2) + "." + t.substr(0, 4) + ", " + t.substr(11, 5) + " Uhr";
}

// Each test writes these settings into the folder it runs on, attaches foreign programs to the
// database there and then runs the tool. The box is compared with a text built from what the
// server noted about those attachments, and afterwards the database must be as it was.
class Holders : public ::testing::Test {
protected:
    fixture::Settings settings;
};

TEST_F(Holders, EachOtherAttachmentIsNamedInTheBox)
{
    // Built once and copied for each case, so every case starts from the same untouched database.
    fixture::Folder base("holders-base");
    fixture::build(base.path(), {fixture::germanRows(1), {}, {}});
    using Attachments = std::vector<std::unique_ptr<ForeignAttachment>>;
    // The expected box is a function because the host name and the time of connection are known
    // only once the attachments exist.
    struct Case {
        const char* name;
        std::function<Attachments(const std::string&)> attach;
        // The box, from the attachments as the server noted them.
        std::function<std::string(const Attachments&)> box;
    };
    const auto one = [](const std::string& folder, const std::string& program, const std::string& from = {}) {
        Attachments a;
        a.push_back(std::make_unique<ForeignAttachment>(folder, program, from));
        return a;
    };
    const std::string closeBelegando =
        "Bitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie die Korrektur erneut.";
    const std::vector<Case> cases = {
        {"Belegando on a workstation",
         [&](const std::string& f) { return one(f, "C:\\Programme\\Belegando\\Belegando.exe", "127.0.0.2"); },
         [&](const Attachments& a) {
             return "Die Datenbank wird noch von einer anderen Verbindung benutzt:\n"
                    "Belegando.exe auf dem Rechner " + a[0]->host + " (127.0.0.2), Benutzer SYSDBA, verbunden seit " +
                    since(*a[0]) + "\n\n" + closeBelegando;
         }},
        {"another window of this tool on this machine",
         [&](const std::string& f) { return one(f, "/usr/local/bin/zeichensatz-reparatur"); },
         [&](const Attachments& a) {
             // Only the last part of the path is shown. The closing request differs too: it asks
             // for the other window to be closed, not Belegando.
             return "Die Datenbank wird noch von einer anderen Verbindung benutzt:\n"
                    "ein anderes Fenster der Zeichensatz-Reparatur auf diesem Rechner (zeichensatz-reparatur), "
                    "Benutzer SYSDBA, verbunden seit " + since(*a[0]) +
                    "\n\nBitte schließen Sie das andere Fenster der Zeichensatz-Reparatur und starten Sie die "
                    "Korrektur hier erneut.";
         }},
        {"this tool on a workstation is a program like any other",
         [&](const std::string& f) { return one(f, "D:\\Werkzeug\\zeichensatz-reparatur.exe", "127.0.0.3"); },
         [&](const Attachments& a) {
             // The name alone does not decide: the same program coming from another address is
             // listed with its host and gets the general request.
             return "Die Datenbank wird noch von einer anderen Verbindung benutzt:\n"
                    "zeichensatz-reparatur.exe auf dem Rechner " + a[0]->host +
                    " (127.0.0.3), Benutzer SYSDBA, verbunden seit " + since(*a[0]) + "\n\n" + closeBelegando;
         }},
        {"a window of this tool and Belegando on a workstation",
         [&](const std::string& f) {
             // The name is recognised in capitals, with a suffix and after a Windows path as well.
             Attachments a = one(f, "C:\\Zeichensatz\\ZEICHENSATZ-REPARATUR-32BIT.EXE");
             a.push_back(std::make_unique<ForeignAttachment>(f, "C:\\Belegando\\Belegando.exe", "127.0.0.2"));
             return a;
         },
         [&](const Attachments& a) {
             // With two holders the first sentence changes to the plural with their number, each
             // gets a line of its own in the order they attached, and the last sentence names both
             // things to close.
             return "Die Datenbank wird noch von 2 anderen Verbindungen benutzt:\n"
                    "ein anderes Fenster der Zeichensatz-Reparatur auf diesem Rechner "
                    "(ZEICHENSATZ-REPARATUR-32BIT.EXE), Benutzer SYSDBA, verbunden seit " + since(*a[0]) +
                    "\nBelegando.exe auf dem Rechner " + a[1]->host + " (127.0.0.2), Benutzer SYSDBA, verbunden seit " +
                    since(*a[1]) +
                    "\n\nBitte schließen Sie das andere Fenster der Zeichensatz-Reparatur und Belegando an allen "
                    "Arbeitsplätzen und starten Sie die Korrektur erneut.";
         }},
        // What a workstation reports of its program is its own word: shown short, without control characters.
        {"names with control characters, and too long",
         [&](const std::string& f) {
             // The literal is split after \x01 because the following e would otherwise be read as
             // part of the hex escape.
             return one(f, "C:\\x\\Bel\x01" "ega\x1b" "[2Jndo" + std::string(80, 'x') + ".exe", "127.0.0.2");
         },
         [&](const Attachments& a) {
             // Each control character becomes a question mark. "Bel?ega?[2Jndo" has 14 characters;
             // with 45 times x and the ellipsis the shown name is 60 long, and the rest, .exe
             // included, is cut.
             return "Die Datenbank wird noch von einer anderen Verbindung benutzt:\n"
                    "Bel?ega?[2Jndo" + std::string(45, 'x') + "\u2026 auf dem Rechner " + a[0]->host +
                    " (127.0.0.2), Benutzer SYSDBA, verbunden seit " + since(*a[0]) + "\n\n" + closeBelegando;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("holders");
        fixture::copyDatabase(base.path(), f.path());
        settings.write(f.path());
        const fixture::Schema before = fixture::schema(f.path());
        fixture::Outcome o;
        std::string expected;
        {
            // The attachments must live through the whole run and are released at the end of this
            // block, before the database is compared. The expected text is built while they exist
            // and outlives them as a plain string.
            const Attachments others = c.attach(f.path());
            expected = c.box(others);
            fixture::Program program;
            o = program.run();
        }
        EXPECT_FALSE(o.ok);
        ASSERT_EQ(o.boxes.size(), 1u) << fixture::text(o.boxes);
        EXPECT_EQ(o.boxes[0], expected);
        // Having no recorded statement shows that the run stopped at the check, before it sent
        // anything that could change the database.
        EXPECT_TRUE(o.statements.empty()) << fixture::text(o.statements);
        EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
    }
}

// A workstation that comes between the check and the shutdown is named in the box of the shutdown.
TEST_F(Holders, AWorkstationArrivingAfterTheCheckIsNamed)
{
    fixture::Folder f("holders-arriving");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());
    const fixture::Schema before = fixture::schema(f.path());
    std::unique_ptr<ForeignAttachment> workstation;
    fixture::Program program;
    // The hook attaches the workstation at its first call only; the guard keeps later calls from
    // replacing it. Since the box here comes from ShutdownDatabase, the earlier check must have
    // passed without finding anyone.
    const fixture::Outcome o = program.run({}, [&](const std::string&) {
        if (!workstation)
            workstation = std::make_unique<ForeignAttachment>(f.path(), "C:\\Belegando\\Belegando.exe", "127.0.0.2");
    });
    // Stops the test if the hook never ran, because the expected text below reads the host and
    // time from this pointer.
    ASSERT_TRUE(workstation);
    EXPECT_FALSE(o.ok);
    ASSERT_EQ(o.boxes.size(), 1u) << fixture::text(o.boxes);
    // Beginning and end are compared separately, as the server's own error text stands between
    // them.
    EXPECT_TRUE(fixture::startsWith(o.boxes[0], "Ausnahmefehler in ShutdownDatabase: [BGData][FB]")) << o.boxes[0];
    EXPECT_TRUE(fixture::endsWith(o.boxes[0],
                                  "\n\nDie Datenbank wird noch von einer anderen Verbindung benutzt:\n"
                                  "Belegando.exe auf dem Rechner " + workstation->host +
                                      " (127.0.0.2), Benutzer SYSDBA, verbunden seit " + since(*workstation) +
                                      "\n\nBitte schließen Sie Belegando an allen Arbeitsplätzen und starten Sie "
                                      "die Korrektur erneut."))
        << o.boxes[0];
    // The attachment goes before the comparison, so that the database is looked at as it was when
    // the schema was first taken, with no foreign program on it.
    workstation.reset();
    EXPECT_TRUE(fixture::leftAsItWas(before, f.path()));
}

}  // namespace
