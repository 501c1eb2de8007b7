#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QTextDocument>

#include <atomic>
#include <exception>
#include <thread>

#include "Classes/BGRepair.h"
#include "DatabaseHint.h"
#include "ExceptionBox.h"
#include "InputFence.h"
#include "WarningDialog.h"

namespace {

const QString kDone = QStringLiteral("Die Korrektur wurde durchgeführt.");
const QString kProblems = QStringLiteral("Bei der Korrektur traten Probleme auf.");
const QString kNothingToDo = QStringLiteral("Keine Korrektur nötig; die Datenbank wurde nicht verändert.");
const QString kChecking = QStringLiteral("Die Datenbank wird geprüft …");
// Kept free between the panel's frame and its text, on each side.
constexpr int kPanelPadding = 2;

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

}  // namespace

struct TfrmMain::Outcome {
    bool ok = false;
    bool nothingToDo = false;
    std::vector<std::string> notes;
    std::exception_ptr error;
};

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent), FWarningBox(std::make_unique<TWarningBox>(this)),
      FPreviousBox(platform::setWarningBox(FWarningBox.get()))
{
    setWindowTitle(QStringLiteral("Zeichensatz-Reparatur Belegando"));
    // Laid out in pixels at 96 dpi; Qt scales them to the screen the window is on.
    resize(635, 46);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);  // where Tahoma is missing, the closest sans-serif
    font.setPointSize(8);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    btnStart = new QPushButton(QStringLiteral("Start"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setGeometry(8, 11, 90, 25);
    btnStart->setAutoDefault(false);

    Panel1 = new QLabel(QStringLiteral("bereit."), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(104, 8, 523, 29);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    setTabOrder(btnStart, Panel1);
    // Which database a click would change is worth a look before the window has the focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    CreateRepair = [] { return std::make_unique<TBGRepair>(); };
    FInputFence = TInputFence::create(*this);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
}

TfrmMain::~TfrmMain() { platform::setWarningBox(FPreviousBox); }

void TfrmMain::ShowDatabase()
{
    QString hint = QString::fromStdU16String(databaseHint());
    // A folder's name is never markup, whatever characters it holds.
    if (Qt::mightBeRichText(hint))
        hint = QStringLiteral("<p style='white-space:pre'>") + hint.toHtmlEscaped() + QStringLiteral("</p>");
    btnStart->setToolTip(hint);
    Panel1->setToolTip(hint);
}

void TfrmMain::btnStartClick()
{
    if (FRunning) return;  // one run at a time, also for clicks that do not come from the user
    const QString before = Panel1->text();
    // The settings may have changed since the window showed them; the run reads them anew.
    ShowDatabase();
    try {
        Outcome outcome;
        {
            const std::unique_ptr<TBGRepair> BGRepair = CreateRepair();
            outcome = runOnWorker(*BGRepair);
        }
        ShowDatabase();
        if (outcome.error) {
            // The progress shown during the run goes; the panel keeps what it said before.
            Panel1->setText(before);
            std::rethrow_exception(outcome.error);
        }
        Panel1->setText(!outcome.ok ? kProblems : outcome.nothingToDo ? kNothingToDo : kDone);
        // What the user is to know besides the outcome, once the panel shows it.
        if (outcome.ok && !outcome.notes.empty()) {
            QStringList notes;
            for (const std::string& n : outcome.notes) notes << QString::fromStdString(n);
            TScreenCentredBox box(QMessageBox::Information, QStringLiteral("Hinweis"), notes.join(QStringLiteral("\n\n")),
                                  this);
            box.exec();
        }
    } catch (...) {
        showException(this, std::current_exception());
    }
}

QString TfrmMain::PanelFitted(const QString& text) const
{
    // Centred text wider than the panel would lose both ends; an ellipsis at the end keeps its beginning.
    return Panel1->fontMetrics().elidedText(text, Qt::ElideRight, Panel1->contentsRect().width() - 2 * kPanelPadding);
}

TfrmMain::Outcome TfrmMain::runOnWorker(TBGRepair& repair)
{
    // Progress arrives on the worker; the panel is changed by the window's thread only.
    repair.OnProgress = [this, inner = std::move(repair.OnProgress)](int step, int total, const std::string& what) {
        const QString text = QStringLiteral("Schritt %1 von %2: %3").arg(step).arg(total).arg(QString::fromStdString(what));
        QMetaObject::invokeMethod(this, [this, text] { if (FRunning) Panel1->setText(PanelFitted(text)); }, Qt::QueuedConnection);
        if (inner) inner(step, total, what);
    };

    // While it runs: input to this window is dropped, closing refused, the wait cursor shown.
    struct Running {
        TfrmMain& w;
        explicit Running(TfrmMain& window) : w(window)
        {
            w.FRunning = true;
            qApp->installEventFilter(&w);
            if (w.FInputFence) w.FInputFence->raise();
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        ~Running()
        {
            QApplication::restoreOverrideCursor();
            if (w.FInputFence) w.FInputFence->lower();
            qApp->removeEventFilter(&w);
            w.FRunning = false;
        }
    } running(*this);
    Panel1->setText(kChecking);

    Outcome outcome;

    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread worker([&] {
        try {
            outcome.ok = repair.StartRepair();
            outcome.nothingToDo = outcome.ok && repair.NothingToDo();
            outcome.notes = repair.Notes();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, [] {}, Qt::QueuedConnection);  // wakes the wait below
    });
    // Paints, timers and the worker's warning boxes go on; input is handled as it comes, and dropped:
    // input held back until after the run would start the next one or close the window.
    while (!done) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    // What the window system delivered up to the end and Qt's queues still hold goes the same way.
    if (FInputFence)
        FInputFence->drain();
    else
        QCoreApplication::processEvents();
    return outcome;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (FRunning && isUserInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Closing mid-run would end the program between two schema changes.
    if (FRunning)
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Back from editing the settings in another window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FRunning) ShowDatabase();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ShowDatabase();
    if (FPlaced || !screen()) return;
    FPlaced = true;
    QRect placed = frameGeometry();
    placed.moveCenter(screen()->availableGeometry().center());
    move(placed.topLeft());
}
