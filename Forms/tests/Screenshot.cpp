// Draws the main window as it appears after start into a PNG file: bg-screenshot FILE
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#include "Forms/Main.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: bg-screenshot DATEI.png\n");
        return 2;
    }
    TfrmMain frm;
    frm.show();
    int result = 1;
    // Once the window has been drawn on the screen.
    QTimer::singleShot(500, [&] {
        result = frm.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
        app.quit();
    });
    app.exec();
    return result;
}
