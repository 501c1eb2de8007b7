// The main window against the real server: what a click does to the panel, the boxes the user
// gets to see, and that the window stays alive while the repair runs on its worker.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "Classes/BGRepair.h"
#include "DataModule/Belegando.h"
#include "Forms/ExceptionBox.h"
#include "Forms/Main.h"
#include "WindowSupport.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

using namespace wintest;

// The user's click; it returns when the run has ended.
void click(TfrmMain& frm) { QTest::mouseClick(frm.btnStart, Qt::LeftButton); }

QString randomPassword()
{
    // Up to 13 base-36 digits and a suffix. A fresh value each time can hardly turn up in a
    // tooltip or warning by chance, so finding it there means that the password was shown.
    return QString::number(QRandomGenerator::system()->generate64(), 36) + QStringLiteral("-falsch");
}

using fixture::sameContents;

// The order of the members counts: the settings exist before the window first shows and reads
// them, and are destroyed after it; `frm` refers into `program` and so comes last.
class MainWindow : public ::testing::Test {
protected:
    fixture::Settings settings;
    Program program;
    TfrmMain& frm = *program.frm;
};

TEST_F(MainWindow, StartsReadyWithItsControlsInPlace)
{
    EXPECT_EQ(frm.windowTitle(), QStringLiteral("Zeichensatz-Reparatur Belegando"));
    EXPECT_EQ(frm.size(), QSize(635, 46));
    EXPECT_EQ(frm.Panel1->text(), kReady);
    EXPECT_EQ(frm.btnStart->text(), QStringLiteral("Start"));
    EXPECT_TRUE(frm.btnStart->icon().isNull());
    EXPECT_EQ(frm.Panel1->alignment(), Qt::AlignCenter);
    EXPECT_EQ(frm.Panel1->frameShape(), QFrame::Panel);
    EXPECT_EQ(frm.Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(frm.Panel1->lineWidth(), 1);
    EXPECT_EQ(frm.btnStart->nextInFocusChain(), frm.Panel1);
    EXPECT_EQ(frm.font().pointSize(), 8);
    EXPECT_EQ(QFontInfo(frm.font()).styleHint(), QFont::SansSerif) << QFontInfo(frm.font()).family().toStdString();
    const QPoint off = frm.geometry().center() - frm.screen()->availableGeometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << "the window opens in the middle of the screen";

    // Resizing moves and stretches nothing.
    for (const QSize size : {QSize(635, 46), QSize(900, 300), QSize(300, 40)}) {
        // There is no layout, so the controls keep their places even at 300 pixels of width, where
        // the panel, ending at 104 + 523 = 627, is cut off. processEvents() delivers the resize
        // before the check.
        frm.resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(frm.btnStart->geometry(), QRect(8, 11, 90, 25));
        EXPECT_EQ(frm.Panel1->geometry(), QRect(104, 8, 523, 29));
    }
    EXPECT_LT(frm.minimumWidth(), frm.maximumWidth()) << "the frame stays resizable";
}

TEST_F(MainWindow, ClickRepairsADamagedDatabaseTwiceInARow)
{
    fixture::Folder f("gui-repair");
    const fixture::Contents expected = fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());
    ASSERT_TRUE(fixture::anyUnreadable(f.path()));
    Counts counts;
    countRepairs(frm, counts);
    BoxWatcher boxes(frm, Dismiss::Ok);

    click(frm);
    EXPECT_EQ(frm.Panel1->text(), kDone);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.freed, 1);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));

    // The second run finds nothing left to do; its own object, freed as well.
    click(frm);
    EXPECT_EQ(frm.Panel1->text(), kNothingToDo);
    EXPECT_EQ(counts.made, 2);
    EXPECT_EQ(counts.freed, 2);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));

    // One note, after the first run only, once the panel showed its outcome: where the backup is.
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& note = boxes.seen.front();
    EXPECT_EQ(note.title, QStringLiteral("Hinweis"));
    EXPECT_EQ(note.icon, QMessageBox::Information);
    EXPECT_TRUE(note.text.contains(QRegularExpression(
        QStringLiteral("^Vor der Korrektur wurde die Datenbank gesichert: ") +
        QRegularExpression::escape(QString::fromStdString(f.path())) +
        QStringLiteral("/BELEGDB-vor-Korrektur-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\\.nbk "
                       "\\(Stand vor der Korrektur\\)\\. Wie sie sich zurückspielen lässt, steht in README\\.md "
                       "des Werkzeugs, Abschnitt „Eine echte Datenbank einstellen“\\.") +
        // The box ends with the first run's protocol.
        QRegularExpression::escape(QString::fromStdString("\n\nProtokoll: " + settings.protocolFiles().at(0))) +
        QStringLiteral("$"))))
        << note.text.toStdString();
    EXPECT_EQ(note.panel, kDone);
    EXPECT_FALSE(note.running);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(frm.running());
}

// While the worker stands in the middle of the run: the window paints the progress, shows the
// wait cursor, and neither a click, a key, a second start nor closing gets through.
TEST_F(MainWindow, PaintsButTakesNoInputWhileTheRunStands)
{
    fixture::Folder f("gui-paint");
    const fixture::Contents expected = fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());

    // The promise holds the worker inside step 1 until the probe has looked. The callback gets a
    // shared_future because a std::function must be copyable, which a plain future is not.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    Counts counts;
    countRepairs(frm, counts, [&held, released](int step, int, const std::string&) {
        if (step != 1) return;
        held = true;
        // The limit lets the run end when the probe never gets its view, so the test fails instead
        // of hanging.
        released.wait_for(std::chrono::seconds(30));
        held = false;
    });

    // Filters the panel's events, so it sees a paint before the label handles it and returns false
    // to let it go on. Noting the text at the paint tells a painted step from one that was only
    // set.
    struct PaintLog : QObject {
        std::atomic<bool>& held;
        QLabel& panel;
        QString paintedWhileHeld;
        PaintLog(std::atomic<bool>& h, QLabel& p) : held(h), panel(p) { panel.installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && held) paintedWhileHeld = panel.text();
            return false;
        }
    } paints(held, *frm.Panel1);

    // Starts with the values that fail, such as pressed and closed being true, so a probe that
    // never ran cannot pass for a good result.
    struct During {
        bool seen = false, repaintAsked = false;
        int cursor = -1;
        bool pressed = true, secondStarted = true, closed = true, visible = false;
    } during;
    QTimer probe;
    // Runs on the window's thread from the event loop that waits for the worker, while click()
    // below is still on the stack. `seen` makes it act once, as a second set_value() would throw.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (during.seen || !held) return;
        // The step's text may have been painted just before the worker stopped; ask for one more.
        if (!during.repaintAsked) {
            during.repaintAsked = true;
            frm.Panel1->update();
        }
        if (!paints.paintedWhileHeld.startsWith(QStringLiteral("Schritt 1 von "))) return;
        during.seen = true;
        during.cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : -1;
        // QTest hands these events to the application directly, not over the X connection, so what
        // stops them is the window's event filter rather than its input fence.
        QTest::mousePress(frm.btnStart, Qt::LeftButton);
        during.pressed = frm.btnStart->isDown();
        QTest::mouseRelease(frm.btnStart, Qt::LeftButton);
        frm.btnStart->setFocus();
        QTest::keyPress(frm.btnStart, Qt::Key_Space);
        during.pressed = during.pressed || frm.btnStart->isDown();
        QTest::keyRelease(frm.btnStart, Qt::Key_Space);
        // click() emits the signal without any input event, so the event filter does not see it;
        // the run itself must turn the second start down, leaving `made` at 1.
        frm.btnStart->click();
        during.secondStarted = counts.made != 1;
        // close() returns false when closeEvent() ignores the event; a close is not among the
        // input events that the event filter drops.
        during.closed = frm.close();
        during.visible = frm.isVisible();
        release.set_value();
    });
    probe.start(10);
    BoxWatcher boxes(frm, Dismiss::Ok);

    click(frm);

    ASSERT_TRUE(during.seen) << "the window did not paint the first step while the run stood; last painted: "
                             << paints.paintedWhileHeld.toStdString();
    EXPECT_TRUE(paints.paintedWhileHeld.contains(QRegularExpression(QStringLiteral("^Schritt 1 von [0-9]+: .+"))))
        << paints.paintedWhileHeld.toStdString();
    EXPECT_EQ(during.cursor, Qt::WaitCursor);
    EXPECT_FALSE(during.pressed) << "the button went down under the mouse or the space key";
    EXPECT_FALSE(during.secondStarted);
    EXPECT_FALSE(during.closed);
    EXPECT_TRUE(during.visible);

    EXPECT_EQ(frm.Panel1->text(), kDone);
    EXPECT_EQ(counts.made, 1);
    EXPECT_EQ(counts.freed, 1);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Hinweis"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));
    // Input reaches the window again.
    EXPECT_TRUE(frm.close());
}

// The tooltip as the user reads it: markup shown as the text it renders to.
QString shownTip(const QWidget& w)
{
    // Qt's own test decides, as in showDatabase(): a text it takes for markup was escaped there
    // and has to be rendered back before it can be compared.
    if (!Qt::mightBeRichText(w.toolTip())) return w.toolTip();
    QTextDocument doc;
    doc.setHtml(w.toolTip());
    return doc.toPlainText();
}

// Before the click, the button and the panel name the database the run will change: the connection
// string it will use, read anew when the window shows and when a run starts and ends.
// The progress fits the panel, also where the folder is long: the backup's step names the file
// only, and a text still too wide loses its end, never its beginning.
TEST_F(MainWindow, ProgressFitsThePanelWithALongBackupPath)
{
    // 16 characters and 90 wide letters, far more than the panel can hold. The W also serves as
    // the sign to look for later, since the backup's file name has no run of them.
    const std::string longName = "gui-Buchhaltung-" + std::string(90, 'W');
    fixture::Folder f(longName);
    const fixture::Contents expected = fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> atBackup{false};
    Counts counts;
    countRepairs(frm, counts, [&atBackup, released](int, int, const std::string& what) {
        if (what.find("wird gesichert") == std::string::npos) return;
        atBackup = true;
        released.wait_for(std::chrono::seconds(30));
        atBackup = false;
    });
    QString shown;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // The panel gets its text by a queued call and can lag behind the worker, so both are
        // checked: the worker stands in the backup, and the panel already shows it.
        if (!shown.isEmpty() || !atBackup || !frm.Panel1->text().contains(QStringLiteral("wird gesichert"))) return;
        shown = frm.Panel1->text();
        release.set_value();
    });
    probe.start(10);
    BoxWatcher boxes(frm, Dismiss::Ok);
    click(frm);

    ASSERT_FALSE(shown.isEmpty()) << "the panel never showed the backup";
    // The frame takes 1 pixel a side, so 523 leave 521. panelFitted() keeps 2 more free a side and
    // fits to 517, within this limit.
    const int room = frm.Panel1->contentsRect().width();
    EXPECT_LE(frm.Panel1->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QRegularExpression(
        QStringLiteral("^Schritt [0-9]+ von [0-9]+: Die Datenbank wird gesichert: BELEGDB-vor-Korrektur-"))))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("WWW"))) << "the folder is not part of the progress";
    EXPECT_EQ(frm.Panel1->text(), kDone);
    EXPECT_TRUE(sameContents(expected, fixture::readAll(f.path())));

    // Whatever is too wide is cut at its end only.
    const QString wide = QStringLiteral("Schritt 12 von 96: Die Datenbank wird gesichert: ") +
                         QString::fromStdString(f.path()) +
                         QStringLiteral("/BELEGDB-vor-Korrektur-2026-12-19-112233.nbk …");
    const QString fitted = frm.panelFitted(wide);
    EXPECT_LE(frm.Panel1->fontMetrics().horizontalAdvance(fitted), room);
    ASSERT_TRUE(fitted.endsWith(QStringLiteral("…"))) << fitted.toStdString();
    // Without the ellipsis the rest must be the start of the full text, which shows that nothing
    // was lost at the front or in the middle.
    EXPECT_TRUE(wide.startsWith(fitted.chopped(1))) << fitted.toStdString();
    EXPECT_EQ(frm.panelFitted(kDone), kDone);
}

TEST_F(MainWindow, TooltipNamesTheDatabaseTheRunWillChange)
{
    const QString none = QStringLiteral("Es ist noch keine Datenbank eingestellt.");
    const std::string password = randomPassword().toStdString();
    // Pairs of settings file and tooltip. An absent and an empty folder count alike as none; a
    // final separator is not doubled, so both forms of /srv/belegando give one text; quotes keep
    // outer spaces; and the last folder looks like markup but must read as typed.
    const std::vector<std::pair<std::string, QString>> cases = {
        {"[Verbindung]\nBenutzer=SYSDBA\n", none},
        {"[Dateiablage]\nDatenbank=\n", none},
        {"[Dateiablage]\nDatenbank=/srv/belegando\n",
         QStringLiteral("Datenbank: localhost:/srv/belegando/BELEGDB.GDB")},
        {"[Dateiablage]\nDatenbank=/srv/belegando/\n[Verbindung]\nBenutzer=SYSDBA\nPasswort=" + password + "\n",
         QStringLiteral("Datenbank: localhost:/srv/belegando/BELEGDB.GDB")},
        {"[Dateiablage]\nDatenbank=\"  /srv/Büro  \"\n",
         QStringLiteral("Datenbank: localhost:  /srv/Büro  /BELEGDB.GDB")},
        {"[Dateiablage]\nDatenbank=/srv/<b>fett</b> & mehr\n",
         QStringLiteral("Datenbank: localhost:/srv/<b>fett</b> & mehr/BELEGDB.GDB")},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        // showEvent() reads the settings again, so hiding and showing the window is enough to
        // bring up the new content.
        settings.writeRaw(content);
        frm.hide();
        frm.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frm));
        EXPECT_EQ(shownTip(*frm.btnStart), expected);
        EXPECT_EQ(shownTip(*frm.Panel1), expected);
        EXPECT_FALSE(frm.btnStart->toolTip().contains(QString::fromStdString(password)));
        EXPECT_EQ(frm.Panel1->text(), kReady);
        EXPECT_EQ(frm.btnStart->geometry(), QRect(8, 11, 90, 25));
        EXPECT_EQ(frm.Panel1->geometry(), QRect(104, 8, 523, 29));
    }

    // Set after the window showed: the run starts with it, and a setting changed during the run shows after it.
    fixture::Folder f("gui-tooltip"), other("gui-tooltip-other");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());
    QString duringRun;
    Counts counts;
    countRepairs(frm, counts, [&](int step, int, const std::string&) {
        if (step != 1) return;
        // The callback is on the worker, and widgets belong to the window's thread. The blocking
        // call reads the tooltip there and finishes before the worker goes on, so `duringRun`
        // needs no lock; it gets through because the window handles events while it waits for the
        // worker.
        QMetaObject::invokeMethod(
            frm.btnStart, [&] { duringRun = frm.btnStart->toolTip(); }, Qt::BlockingQueuedConnection);
        // By step 1 the run has its connection string, so the new folder changes the tooltip
        // afterwards but not this run.
        settings.write(other.path());
    });
    BoxWatcher boxes(frm, Dismiss::Ok);
    click(frm);
    ASSERT_EQ(frm.Panel1->text(), kDone);
    EXPECT_EQ(duringRun, QStringLiteral("Datenbank: ") + QString::fromStdString(dmBG->fdConBG.Param("Database")))
        << "the tooltip did not name the connection string of the run";
    EXPECT_EQ(duringRun, QString::fromStdString("Datenbank: localhost:" + f.path() + "/BELEGDB.GDB"));
    EXPECT_EQ(frm.btnStart->toolTip(), QString::fromStdString("Datenbank: localhost:" + other.path() + "/BELEGDB.GDB"));
    EXPECT_EQ(frm.Panel1->toolTip(), frm.btnStart->toolTip());
}

// A run that fails shows exactly one warning, from the window's thread while the run waits, and
// then the panel reports the problem.
TEST_F(MainWindow, FailedRunShowsOneWarningAndReportsProblems)
{
    fixture::Folder base("gui-fail-base");
    fixture::build(base.path(), {fixture::germanRows(1), {}, {}});
    const std::string wrongPassword = randomPassword().toStdString();

    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>(const std::string& folder)> prepare;  // what it returns stays alive
        std::function<bool(const QString&)> expected;
        Dismiss how;
        bool multiLine;
    };
    const std::vector<Case> cases = {
        {"no folder setting",
         [&](const std::string&) { settings.write(std::nullopt); return nullptr; },
         [](const QString& t) {
             return t.startsWith(QStringLiteral("Es konnte kein Datenbankpfad ermittelt werden.\n\n"));
         },
         Dismiss::Ok, false},
        {"wrong password",
         [&](const std::string& folder) { settings.write(folder, true, wrongPassword); return nullptr; },
         [&](const QString& t) {
             return t.startsWith(QStringLiteral("Ausnahmefehler in Connect: ")) &&
                    !t.contains(QString::fromStdString(wrongPassword));
         },
         Dismiss::Escape, false},
        {"second attachment open",
         [&](const std::string& folder) {
             settings.write(folder);
             return std::shared_ptr<void>(std::make_shared<fixture::Db>(folder));
         },
         [](const QString& t) {
             return t.startsWith(QStringLiteral("Die Datenbank wird noch von einer anderen Verbindung benutzt:\n"));
         },
         Dismiss::CloseBox, true},
        {"database file missing",
         [&](const std::string& folder) { settings.write(folder + "/nicht-da"); return nullptr; },
         [](const QString& t) { return t.startsWith(QStringLiteral("Ausnahmefehler in Connect: [BGData][FB]")); },
         Dismiss::Ok, true},
    };
    // Away from the middle, so that a box centred on the window would not look centred on the screen.
    frm.move(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f("gui-fail");
        fixture::copyDatabase(base.path(), f.path());
        const std::shared_ptr<void> keep = c.prepare(f.path());
        frm.Panel1->setText(kReady);
        Counts counts;
        countRepairs(frm, counts);
        BoxWatcher boxes(frm, c.how);

        click(frm);

        EXPECT_EQ(frm.Panel1->text(), kProblems);
        EXPECT_EQ(counts.freed, 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        const SeenBox& b = boxes.seen.front();
        EXPECT_TRUE(c.expected(b.text)) << b.text.toStdString();
        EXPECT_EQ(b.title, QStringLiteral("Warnung"));
        EXPECT_EQ(b.icon, QMessageBox::Warning);
        EXPECT_EQ(b.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_TRUE(b.okIsDefault);
        EXPECT_TRUE(b.okIsEscape);
        EXPECT_TRUE(b.plainText);
        EXPECT_TRUE(b.modal);
        EXPECT_EQ(b.parent, &frm);
        EXPECT_LE((b.centre - b.screenCentre).manhattanLength(), 2)
            << "box centre " << b.centre.x() << "," << b.centre.y();
        EXPECT_TRUE(b.running) << "the run waits for the box";
        EXPECT_NE(b.panel, kProblems);
        EXPECT_EQ(b.cursor, Qt::ArrowCursor) << "no wait cursor while the user reads";
        EXPECT_FALSE(b.text.contains(QLatin1Char('\r')));
        if (c.multiLine) {
            EXPECT_TRUE(b.text.contains(QLatin1Char('\n'))) << "the server's lines stay lines";
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_TRUE(fixture::anyUnreadable(base.path())) << "the failed runs worked on copies";
}

struct Abort {};  // not an exception of the library: no step of the run catches it

// An exception that no step catches reaches the application's error box; the panel keeps what it
// said, the repair object is freed, and the program goes on.
TEST_F(MainWindow, UncaughtExceptionShowsTheErrorBoxAndLeavesThePanel)
{
    fixture::Folder f("gui-abort");
    fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());
    const QString title = applicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    {
        SCOPED_TRACE("thrown inside StartRepair, on the worker");
        Counts counts;
        countRepairs(frm, counts, [](int step, int, const std::string&) {
            if (step == 2) throw Abort{};
        });
        BoxWatcher boxes(frm, Dismiss::Ok);
        click(frm);
        EXPECT_EQ(frm.Panel1->text(), kReady);
        EXPECT_EQ(counts.made, 1);
        EXPECT_EQ(counts.freed, 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, title);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.seen[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(boxes.seen[0].text, QString::fromStdString(settings.withProtocolLine("Unbekannter Ausnahmefehler.")));
        EXPECT_FALSE(boxes.seen[0].running) << "the run has ended and its object is gone";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    // Thrown where the repair object is made, on the window's thread; the message as the box shows it.
    const std::vector<std::pair<QString, QString>> messages = {
        {QStringLiteral("Kein Speicher"), QStringLiteral("Kein Speicher.")},
        {QStringLiteral("Schon zu Ende."), QStringLiteral("Schon zu Ende.")},
        {QStringLiteral("Zeile 1\r\nZeile 2"), QStringLiteral("Zeile 1\nZeile 2.")},
    };
    frm.Panel1->setText(kProblems);
    for (const auto& [message, shown] : messages) {
        SCOPED_TRACE(message.toStdString());
        frm.run.createRepair = [m = message]() -> std::unique_ptr<TBGRepair> {
            throw std::runtime_error(m.toStdString());
        };
        BoxWatcher boxes(frm, Dismiss::Escape);
        click(frm);
        EXPECT_EQ(frm.Panel1->text(), kProblems);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].text, QString::fromStdString(settings.withProtocolLine(shown.toStdString())));
        EXPECT_EQ(boxes.seen[0].title, title);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    }

    // The program goes on: the next click runs the repair.
    Counts counts;
    countRepairs(frm, counts);
    BoxWatcher boxes(frm, Dismiss::Ok);
    click(frm);
    EXPECT_EQ(frm.Panel1->text(), kDone) << (boxes.seen.empty() ? "" : boxes.seen[0].text.toStdString());
    EXPECT_EQ(counts.freed, 1);
}

TEST(ErrorBoxText, TitleAndFullStop)
{
    // The name is cut at the first dot, and what follows its first character becomes lower case,
    // so ZR.TEST.BIN gives Zr. The first character stays as it is: a small z is not raised, and
    // the Ä of ÄRGER counts as one character and is kept.
    const std::vector<std::pair<QString, QString>> titles = {
        {"zeichensatz-reparatur", "zeichensatz-reparatur"},
        {"Zeichensatz-Reparatur.exe", "Zeichensatz-reparatur"},
        {"ZR.TEST.BIN", "Zr"},
        {"ÄRGER", "Ärger"},
    };
    for (const auto& [name, title] : titles) EXPECT_EQ(applicationTitle(name), title) << name.toStdString();

    // Above "." in the character order gets one; "." itself, "!", ")" and the empty text do not.
    const std::vector<std::pair<QString, QString>> texts = {
        {"Abbruch", "Abbruch."}, {"Wirklich?", "Wirklich?."}, {"Fehler 42", "Fehler 42."},
        {"Ende.", "Ende."},      {"Halt!", "Halt!"},          {"(siehe oben)", "(siehe oben)"},
        {"", ""},                {"Größe ü", "Größe ü."},
    };
    // The last character alone decides, by its code: "?" is 63 and "2" is 50, above the 46 of ".",
    // while "!" is 33 and ")" is 41. A question mark therefore gets a full stop behind it.
    for (const auto& [message, shown] : texts) EXPECT_EQ(withFullStop(message), shown) << message.toStdString();
}

// The sample that ./run sets up for a newcomer: damaged like a real database, and one click repairs it.
TEST_F(MainWindow, SampleDatabaseIsDamagedAndOneClickRepairsIt)
{
    fixture::Folder f("gui-sample");
    std::string output;
    const std::vector<std::string> sample = {BG_SOURCE_DIR "/scripts/sample-database", f.path(),
                                             fixture::serverDir() + "/sysdba.password"};
    ASSERT_EQ(fixture::runProgram(sample, &output), 0) << output;
    ASSERT_TRUE(fixture::anyUnreadable(f.path()));
    settings.write(f.path());
    BoxWatcher boxes(frm, Dismiss::Ok);

    click(frm);

    EXPECT_EQ(frm.Panel1->text(), kDone) << (boxes.seen.empty() ? "" : boxes.seen[0].text.toStdString());
    const fixture::Contents after = fixture::readAll(f.path());
    // Looks through the values read back until one holds the text; an entry without a value is
    // skipped before it is dereferenced.
    const auto has = [&](const std::string& text) {
        return std::any_of(after.begin(), after.end(),
                           [&](const auto& kv) { return kv.second && fixture::contains(*kv.second, text); });
    };
    // Umlauts, ß and the euro sign lie outside ASCII, where a wrong character set shows first;
    // finding the words whole means that they are readable again.
    for (const char* word : {"Bäckerei", "Überweisung", "Jürgen Groß", "500,00 €"})
        EXPECT_TRUE(has(word)) << word;
}

}  // namespace
