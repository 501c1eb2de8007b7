// Start-up: the window first, then the data module; at the end the data module goes first.
#include <QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes/Check.h"
#include "Classes/CommandLine.h"
#include "Classes/Texts.h"
#include "Classes/Unattended.h"
#include "DataModule/Belegando.h"
#include "Forms/Main.h"
#include "Platform/Files.h"
#include "Platform/Utf.h"
#include "QuitOnSignal.h"

namespace {

// The texts of the program's start and end, together.
constexpr char kNoDisplay[] =
    "Kein Bildschirm gefunden: das Programm braucht eine grafische Sitzung (DISPLAY oder WAYLAND_DISPLAY).\n";
constexpr char kDisplayLost[] =
    "Die Verbindung zum Bildschirm ist abgebrochen; das Programm endet. Eine unterbrochene Korrektur bringt der "
    "nächste Start zu Ende.\n";

TfrmMain* gWindow = nullptr;
QtMessageHandler gQtHandler = nullptr;

// Qt ends the program itself when the connection to the display breaks (exit, or abort for
// Wayland). A run going on the worker must not see the program's static objects go under it:
// the program ends at once, and the database's own safety takes over, as after a crash.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (gQtHandler) gQtHandler(type, context, message);
    if (!message.contains(QLatin1String("connection broke"))) return;
    std::fputs(kDisplayLost, stderr);
    // Without a run, Qt's own end is clean.
    if (type == QtFatalMsg || (gWindow && gWindow->running())) std::_Exit(1);
}

// Qt's default platform needs a display, and without one it aborts with an English message. A
// platform named by QT_QPA_PLATFORM or -platform (the tests draw off screen) needs none.
bool displayMissing(int argc, char* argv[])
{
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return false;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform")) return false;
    return true;
}

void print(std::FILE* to, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// The repair without a window: no display, no event loop; a termination signal waits for the run.
int repairFromTheCommandLine()
{
    blockTerminationSignals();
    // A reader of the output that goes away (tee or a log ended by the same Ctrl+C) must not end
    // the run with its next line: the line is lost, the run goes on.
    std::signal(SIGPIPE, SIG_IGN);
    const WriteLines write = [](const std::u16string& lines) { print(stdout, platform::toUtf8(lines)); };
    const TerminationSignalsDeferred deferred(
        [&write] { write(std::u16string(text::commandLine::kStopDeferred) + u"\n"); });
    return static_cast<int>(repairWithoutWindow(write));
}

// The check that changes nothing, without a window: its report on standard output.
int checkOnly()
{
    auto dm = std::make_unique<TdmBG>();
    dmBG = dm.get();
    const CheckResult result = checkDatabase(*dm);
    dmBG = nullptr;
    print(stdout, result.report);
    return static_cast<int>(result.code);
}

}  // namespace

int main(int argc, char* argv[])
{
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        print(stderr, line.error + "\n");
        return static_cast<int>(ExitCode::CannotStart);
    }
    if (line.mode == Mode::Help) {
        const char* slash = std::strrchr(argv[0], '/');
        print(stdout, text::commandLine::help(slash ? slash + 1 : argv[0], platform::protocolFolder()));
        return 0;
    }
    if (line.mode == Mode::Repair) return repairFromTheCommandLine();
    if (line.mode == Mode::Check) return checkOnly();
    if (displayMissing(argc, argv)) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    // Fractional scale factors as the desktop sets them, per screen, so 125 % stays 125 %.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    blockTerminationSignals();
    QApplication Application(argc, argv);

    // The first window is the main window; closing it ends the program.
    auto frmMain = std::make_unique<TfrmMain>();
    quitOnTerminationSignals(*frmMain, [w = frmMain.get()] { w->quitWhenIdle(); });
    gWindow = frmMain.get();
    gQtHandler = qInstallMessageHandler(onQtMessage);
    auto dm = std::make_unique<TdmBG>();
    dmBG = dm.get();

    frmMain->show();
    const int result = Application.exec();

    // A connection a failed run left open is closed before the module goes.
    try {
        dmBG->fdConBG.Close();
    } catch (...) {
    }
    dmBG = nullptr;
    dm.reset();
    qInstallMessageHandler(gQtHandler);
    gWindow = nullptr;
    frmMain.reset();
    return result;
}
