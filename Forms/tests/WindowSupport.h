#pragma once
// What the window tests share: the program around the window, repair objects that count their
// lives, and a watcher that reads and dismisses every message box.
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Classes/BGRepair.h"
#include "DataModule/Belegando.h"
#include "Forms/Main.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace wintest {

inline const QString kReady = QStringLiteral("bereit.");
inline const QString kDone = QStringLiteral("Die Korrektur wurde durchgeführt.");
inline const QString kProblems = QStringLiteral("Bei der Korrektur traten Probleme auf.");
inline const QString kNothingToDo = QStringLiteral("Keine Korrektur nötig; die Datenbank wurde nicht verändert.");

// Start-up as the program does it: the window first, then the data module; freed the other way round.
struct Program {
    std::unique_ptr<TfrmMain> frm = std::make_unique<TfrmMain>();
    std::unique_ptr<TdmBG> dm = std::make_unique<TdmBG>();
    Program();
    ~Program();
};

// Repair objects that count their lives; `progress` sees every step on the worker.
struct Counts {
    std::atomic<int> made{0}, freed{0};
};
void countRepairs(TfrmMain& frm, Counts& counts, std::function<void(int, int, const std::string&)> progress = {});

// What a box showed while it was open, and what the window did meanwhile.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // as labelled, without accelerator marks
    bool okIsDefault = false, okIsEscape = false, plainText = false;
    bool modal = false;   // the application's active modal window, over the main window
    QWidget* parent = nullptr;
    QPoint centre, screenCentre;
    int cursor = -1;      // shape of the override cursor, -1 for none
    QString panel;
    bool running = false;
};

enum class Dismiss { Ok, Escape, CloseBox };

// Finds every message box as soon as it shows, notes what it shows and dismisses it.
class BoxWatcher {
public:
    BoxWatcher(TfrmMain& frm, Dismiss how);
    std::vector<SeenBox> seen;

private:
    void poll();
    TfrmMain& frm_;
    Dismiss how_;
    QTimer timer_;
};

// Processes events until `done` holds or `timeout` has passed; true when it held.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(120));

}  // namespace wintest
