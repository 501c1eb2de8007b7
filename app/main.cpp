// Start-up: the window first, then the data module; at the end the data module goes first.
#include <QApplication>

#include <memory>

#include "DataModule/Belegando.h"
#include "Forms/Main.h"
#include "QuitOnSignal.h"

int main(int argc, char* argv[])
{
    // Fractional scale factors as the desktop sets them, per screen, so 125 % stays 125 %.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    blockTerminationSignals();
    QApplication Application(argc, argv);

    quitOnTerminationSignals(Application);

    // The first window is the main window; closing it ends the program.
    auto frmMain = std::make_unique<TfrmMain>();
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
    frmMain.reset();
    return result;
}
