// The window on an X server of the test's own, against the real database server, with input that
// takes the way a user's takes: through the X server into the program's event queues. Whatever
// the user does while a run stands has no effect after it. A box taller than the screen keeps its
// button on it.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "Forms/InputFence.h"
#include "Forms/WarningDialog.h"
#include "WindowSupport.h"
#include "XInput.h"
#include "support/Fixture.h"
#include "support/Run.h"

namespace {

using namespace wintest;
using namespace std::chrono_literals;

// Counts the PropertyNotify events of XInput::mark on one window as the program's connection handles them.
class MarkWatch final : public QAbstractNativeEventFilter {
public:
    MarkWatch(xcb_window_t window, xcb_atom_t atom) : window_(window), atom_(atom)
    {
        qApp->installNativeEventFilter(this);
    }
    ~MarkWatch() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const auto* e = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (p->window == window_ && p->atom == atom_) ++seen;
        }
        return false;
    }
    std::atomic<int> seen{0};

private:
    xcb_window_t window_;
    xcb_atom_t atom_;
};

// Counts the presses that reach a widget from the window system.
class PressWatch final : public QObject {
public:
    explicit PressWatch(QWidget& w) { w.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && e->spontaneous()) ++presses;
        return false;
    }
    int presses = 0;
};

QPoint centreOf(const QWidget& w) { return w.mapToGlobal(w.rect().center()); }

class RealInput : public ::testing::Test {
protected:
    fixture::Settings settings;
    Program program;
    TfrmMain& frm = *program.frm;
    XInput x{qEnvironmentVariable("DISPLAY").toStdString()};
    const xcb_window_t window = static_cast<xcb_window_t>(frm.winId());

    // The run and every box after it have ended.
    bool idle() const { return !frm.running() && !QApplication::activeModalWidget(); }
    std::string state(const Counts& c) const
    {
        return "runs made: " + std::to_string(c.made) + ", panel: " + frm.Panel1->text().toStdString() +
               ", window " + (frm.isVisible() ? "open" : "closed");
    }
};

// A click on Start, the space key and the close box while the worker stands at step 1; then, after
// the run, a click on the panel that arrives behind everything the X server delivered before it.
TEST_F(RealInput, InputDuringAHeldRunHasNoEffectAfterIt)
{
    fixture::Folder f("xinput");
    const fixture::Contents expected = fixture::build(f.path(), {fixture::germanRows(1), {}, {}});
    settings.write(f.path());

    // As a window manager would: the window gets the keyboard, Start has the focus.
    x.focus(window);
    ASSERT_TRUE(waitFor([&] { return frm.isActiveWindow() && QApplication::focusWidget() == frm.btnStart; }, 60s));
    const QPoint start = centreOf(*frm.btnStart), panel = centreOf(*frm.Panel1);

    MarkWatch marks(window, static_cast<xcb_atom_t>(x.markAtom()));
    PressWatch panelPresses(*frm.Panel1);
    Counts counts;
    std::atomic<bool> inHand{false};
    countRepairs(frm, counts, [&](int step, int, const std::string&) {
        if (step != 1 || counts.made != 1) return;
        x.click(start.x(), start.y());
        x.key("space");
        x.requestClose(window);
        // Behind them on the same way: once it is handled, the program holds the input.
        x.mark(window, 1);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (marks.seen < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
        inHand = marks.seen >= 1;
    });
    BoxWatcher boxes(frm, Dismiss::Ok);

    x.click(start.x(), start.y());
    ASSERT_TRUE(waitFor([&] { return counts.freed >= 1 && idle(); })) << state(counts);
    EXPECT_TRUE(inHand) << "the input during the run never reached the program";

    x.click(panel.x(), panel.y());
    const bool settled = waitFor([&] { return (panelPresses.presses >= 1 && idle()) || !frm.isVisible(); }, 60s);
    EXPECT_TRUE(settled) << "the click on the panel after the run did not arrive; " << state(counts);
    EXPECT_EQ(counts.made, 1) << "a second run started after the first";
    EXPECT_EQ(frm.Panel1->text(), kDone);
    EXPECT_TRUE(frm.isVisible()) << "the window closed after the run";
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Hinweis"));
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));

    // The next click is carried out as usual.
    x.click(start.x(), start.y());
    ASSERT_TRUE(waitFor([&] { return counts.freed >= 2 && idle(); })) << state(counts);
    EXPECT_EQ(counts.made, 2);
    EXPECT_EQ(frm.Panel1->text(), kNothingToDo);
    EXPECT_TRUE(frm.isVisible());
}

// The end of a run as the fence sees it: input the X server has delivered, but that no event loop
// has handled yet. Drained behind the fence, none of it reaches the window after it.
TEST(InputFence, DrainsWhatTheServerDeliveredBeforeTheEnd)
{
    struct Window : QWidget {
        QPushButton button{QStringLiteral("Start"), this};
        int clicks = 0, closes = 0;
        Window()
        {
            resize(300, 60);
            button.setGeometry(10, 10, 90, 25);
            connect(&button, &QPushButton::clicked, [this] { ++clicks; });
        }
        void closeEvent(QCloseEvent* e) override
        {
            ++closes;
            e->ignore();
        }
    } w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    XInput x(qEnvironmentVariable("DISPLAY").toStdString());
    const auto window = static_cast<xcb_window_t>(w.winId());
    x.focus(window);
    w.button.setFocus();
    ASSERT_TRUE(waitFor([&] { return w.isActiveWindow() && QApplication::focusWidget() == &w.button; }, 60s));
    const QPoint button = centreOf(w.button);

    const std::unique_ptr<InputFence> fence = InputFence::create(w);
    ASSERT_NE(fence, nullptr);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fence->raise();
        x.click(button.x(), button.y());
        x.key("space");
        x.requestClose(window);
        fence->drain();
        fence->lower();
        // Behind everything before it: once the widget has this click, the rest had its effect.
        PressWatch presses(w);
        x.click(w.mapToGlobal(QPoint(200, 30)).x(), w.mapToGlobal(QPoint(200, 30)).y());
        ASSERT_TRUE(waitFor([&] { return presses.presses >= 1; }, 60s));
        EXPECT_EQ(w.clicks, 0);
        EXPECT_EQ(w.closes, 0);
    }

    // Lowered, the fence lets everything through.
    x.click(button.x(), button.y());
    x.requestClose(window);
    EXPECT_TRUE(waitFor([&] { return w.clicks == 1 && w.closes == 1; }, 60s))
        << w.clicks << " clicks, " << w.closes << " closes";
}

// The threads of process `pid`; a run adds its worker.
int threadsOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

// On X, Qt's D-Bus thread looks for a session bus, which a test machine may lack; libdbus keeps
// the buffer of that attempt until exit. Not the program's memory: the leak check passes over it.
constexpr char kLeakSuppressions[] = "leak:libdbus-1.so\n";

// The same for a program the test starts, where it has the leak check: a file the check reads.
QString leakSuppressionsFile()
{
    static QTemporaryFile file;
    if (!file.isOpen() && file.open()) {
        file.write(kLeakSuppressions);
        file.flush();
    }
    return file.fileName();
}

// Starts the program on `display` and clicks its "Start": returns once the run's worker is there.
void startARun(QProcess& p, const XServer& display)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), (lsan.isEmpty() ? QString() : lsan + QLatin1Char(':')) +
                                                  QStringLiteral("suppressions=") + leakSuppressionsFile());
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.display()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BG_PROGRAM), {});
    ASSERT_TRUE(p.waitForStarted());
    XInput input(display.display());
    unsigned long shown = 0;
    int left = 0, top = 0;
    ASSERT_TRUE(waitFor([&] {
        shown = input.findWindow("Zeichensatz-Reparatur Belegando", &left, &top);
        return shown != 0 || p.state() == QProcess::NotRunning;
    }, 60s));
    ASSERT_NE(shown, 0u) << p.readAll().toStdString();
    QTest::qWait(300);  // into the event loop
    const int idle = threadsOf(p.processId());
    // "Start", where the window lays it out (8, 11, 90 x 25 at 96 dpi).
    input.click(left + 40, top + 22);
    ASSERT_TRUE(waitFor([&] { return threadsOf(p.processId()) > idle || p.state() == QProcess::NotRunning; }, 60s));
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
}

// The display goes away while the program runs a repair (its X server ends): the program ends at
// once and says why, neither crashing nor hanging, and the next run finishes the repair.
TEST_F(RealInput, ALostDisplayDuringARunEndsTheProgramCleanly)
{
    fixture::Folder f("lost-display");
    fixture::Recipe recipe = fixture::mixedRecipe();
    recipe.copies = 3;
    const fixture::Contents expected = fixture::build(f.path(), recipe);
    settings.write(f.path());

    auto display = std::make_unique<XServer>();
    QProcess p;
    ASSERT_NO_FATAL_FAILURE(startARun(p, *display));
    display.reset();

    ASSERT_TRUE(p.waitForFinished(30000));
    const std::string out = p.readAll().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out;
    EXPECT_EQ(p.exitCode(), 1) << out;
    EXPECT_NE(out.find("Die Verbindung zum Bildschirm ist abgebrochen"), std::string::npos) << out;

    BoxWatcher boxes(frm, Dismiss::Ok);
    frm.btnStartClick();
    EXPECT_EQ(frm.Panel1->text(), kDone);
    for (const SeenBox& b : boxes.seen) EXPECT_NE(b.title, QStringLiteral("Warnung")) << b.text.toStdString();
    EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
    EXPECT_TRUE(fixture::cleanSchema(f.path()));
}

// The desktop or the terminal ends the program (logout, shutdown, Ctrl+C, a closed terminal) while it
// runs a repair: the run is not cut short, and once it has ended the program ends as it would have
// without one, the database repaired and open.
TEST_F(RealInput, ATerminationSignalDuringARunEndsTheProgramAfterTheRun)
{
    const struct {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Folder f(std::string("signal-in-run-") + c.name);
        fixture::Recipe recipe = fixture::mixedRecipe();
        recipe.copies = 3;
        const fixture::Contents expected = fixture::build(f.path(), recipe);
        settings.write(f.path());

        XServer display;
        QProcess p;
        ASSERT_NO_FATAL_FAILURE(startARun(p, display));
        ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), c.signal), 0);

        const bool ended = p.waitForFinished(120000);
        const std::string out = p.readAll().toStdString();
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program went on after the run; " << out;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(p.exitCode(), 0) << out;
        EXPECT_TRUE(fixture::sameContents(expected, fixture::readAll(f.path())));
        EXPECT_TRUE(fixture::cleanSchema(f.path()));
        EXPECT_EQ(fixture::shutdownMode(f.path()), 0);
    }
}

}  // namespace

// This test's own process, as the programs it starts.
extern "C" const char* __lsan_default_suppressions() { return kLeakSuppressions; }

// A warning as long as a run shows when its server stopped in the middle, and longer: the box stays
// within the work area of its screen with its OK button, and its text, whole, scrolls where it does
// not fit. CTest runs this on the usual screen and once more on one of 1024x768 at 144 dpi (a scale
// of 1.5). With BG_TALL_BOX_PNG set, the screen with the box is written there, to look at.
TEST(TallBox, KeepsItsButtonOnTheScreen)
{
    QString text = QStringLiteral("Ausnahmefehler in TransferWithReplace (RECHNUNG): [BGData][FB]");
    for (int i = 0; i < 40; ++i)
        text += i % 2 ? QStringLiteral("Error writing data to the connection.\r\n")
                      : QStringLiteral("Error reading data from the connection.\r\n");
    text += QStringLiteral("\r\nDie Datenbank bleibt für die anderen Arbeitsplätze gesperrt.");
    QWidget window;
    window.resize(640, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WarningDialog dialog(&window);
    struct Seen {
        bool shown = false, okOnScreen = false, boxOnScreen = false, scrolls = false;
        QString text, geometry;
    } seen;
    QTimer::singleShot(0, [&] {
        const auto tryRead = [&](auto&& self) -> void {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) {
                QTimer::singleShot(20, [&, self] { self(self); });
                return;
            }
            QTest::qWait(200);
            const QRect available = box->screen()->availableGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            const QRect okRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            seen = {true, ok->isVisible() && available.contains(okRect), available.contains(box->frameGeometry()),
                    box->findChild<QScrollArea*>() != nullptr, box->text(),
                    QStringLiteral("box %1,%2 %3x%4 in %5x%6")
                        .arg(box->frameGeometry().x()).arg(box->frameGeometry().y())
                        .arg(box->frameGeometry().width()).arg(box->frameGeometry().height())
                        .arg(available.width()).arg(available.height())};
            if (const QByteArray png = qgetenv("BG_TALL_BOX_PNG"); !png.isEmpty())
                box->screen()->grabWindow(0).save(QString::fromLocal8Bit(png));
            QTest::mouseClick(ok, Qt::LeftButton);
        };
        tryRead(tryRead);
    });
    dialog.show(text.toStdU16String());
    ASSERT_TRUE(seen.shown);
    std::printf("[ BOX      ] %s, text %s\n", seen.geometry.toStdString().c_str(), seen.scrolls ? "scrolls" : "fits");
    EXPECT_TRUE(seen.boxOnScreen) << seen.geometry.toStdString();
    EXPECT_TRUE(seen.okOnScreen) << seen.geometry.toStdString();
    EXPECT_EQ(seen.text, asLines(text));
}

// An X server of its own, so that the window gets real input and nothing else on the machine does.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    std::unique_ptr<XServer> server;
    try {
        server = std::make_unique<XServer>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    qputenv("DISPLAY", server->display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
