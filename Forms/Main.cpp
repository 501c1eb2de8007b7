#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QTextDocument>

#include "ExceptionBox.h"
#include "InputFence.h"
#include "WarningDialog.h"

namespace {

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

// The run's side of the window: the controller decides, this turns it into widgets.
class TfrmMain::WindowView final : public RunView {
public:
    explicit WindowView(TfrmMain& window) : w(window) {}

    std::u16string panelText() const override { return w.Panel1->text().toStdU16String(); }
    void showPanel(const std::u16string& text) override { w.Panel1->setText(QString::fromStdU16String(text)); }
    void showDatabase() override { w.showDatabase(); }

    void runStarts() override
    {
        qApp->installEventFilter(&w);
        if (w.inputFence_) w.inputFence_->raise();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void runEnds() override
    {
        QApplication::restoreOverrideCursor();
        if (w.inputFence_) w.inputFence_->lower();
        qApp->removeEventFilter(&w);
        if (w.quitAfterRun_) {
            w.quitAfterRun_ = false;
            // Queued behind the run's end: the outcome reaches the panel first, and a box shown after
            // it is closed as it would be without a run.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

    void waitForWorker(const std::function<bool()>& finished) override
    {
        // Paints, timers and the worker's warning boxes go on; input is handled as it comes, and
        // dropped: input held back until after the run would start the next one or close the window.
        QEventLoop loop;
        while (!finished()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What the window system delivered up to the end and Qt's queues still hold goes the same way.
        if (w.inputFence_)
            w.inputFence_->drain();
        else
            QCoreApplication::processEvents();
    }
    void progressArrived(const StepProgress& progress) override
    {
        const QString text = QString::fromStdU16String(text::window::progressLine(progress));
        // A step reported just before the end must not overwrite the outcome.
        QMetaObject::invokeMethod(&w, [this, text] { if (w.running()) w.Panel1->setText(w.panelFitted(text)); },
                                  Qt::QueuedConnection);
    }
    void workerEnded() override
    {
        QMetaObject::invokeMethod(&w, [] {}, Qt::QueuedConnection);  // wakes the wait above
    }

    void showNotes(const std::u16string& title, const std::u16string& text) override
    {
        ScreenCentredBox box(QMessageBox::Information, QString::fromStdU16String(title),
                             QString::fromStdU16String(text), &w);
        box.exec();
    }
    void showError(const std::u16string& message) override { showErrorBox(&w, QString::fromStdU16String(message)); }

private:
    TfrmMain& w;
};

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent), warningBox_(std::make_unique<WarningDialog>(this)), view_(std::make_unique<WindowView>(*this)),
      previousBox_(platform::setWarningBox(warningBox_.get()))
{
    setWindowTitle(QString::fromStdU16String(text::window::kCaption));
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

    btnStart = new QPushButton(QString::fromStdU16String(text::window::kStart), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setGeometry(8, 11, 90, 25);
    btnStart->setAutoDefault(false);

    Panel1 = new QLabel(QString::fromStdU16String(text::window::kReady), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(104, 8, 523, 29);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setAlignment(Qt::AlignCenter);
    setTabOrder(btnStart, Panel1);
    // Which database a click would change is worth a look before the window has the focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    inputFence_ = InputFence::create(*this);
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
}

TfrmMain::~TfrmMain() { platform::setWarningBox(previousBox_); }

void TfrmMain::showDatabase()
{
    QString hint = QString::fromStdU16String(text::window::databaseHint());
    // A folder's name is never markup, whatever characters it holds.
    if (Qt::mightBeRichText(hint))
        hint = QStringLiteral("<p style='white-space:pre'>") + hint.toHtmlEscaped() + QStringLiteral("</p>");
    btnStart->setToolTip(hint);
    Panel1->setToolTip(hint);
}

void TfrmMain::btnStartClick() { run.start(*view_); }

void TfrmMain::quitWhenIdle()
{
    // Quitting closes the window, which a run refuses; kept, it is carried out when the run ends.
    if (running())
        quitAfterRun_ = true;
    else
        QCoreApplication::quit();
}

QString TfrmMain::panelFitted(const QString& text) const
{
    // Centred text wider than the panel would lose both ends; an ellipsis at the end keeps its beginning.
    const QFontMetrics metrics = Panel1->fontMetrics();
    return QString::fromStdU16String(text::window::fitted(
        text.toStdU16String(), Panel1->contentsRect().width() - 2 * kPanelPadding,
        [&metrics](const std::u16string& t) { return metrics.horizontalAdvance(QString::fromStdU16String(t)); }));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (running() && isUserInput(event->type()) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this)
        return true;
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Closing mid-run would end the program between two schema changes.
    if (running())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Back from editing the settings in another window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !running()) showDatabase();
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showDatabase();
    if (placed_ || !screen()) return;
    placed_ = true;
    QRect placed = frameGeometry();
    placed.moveCenter(screen()->availableGeometry().center());
    move(placed.topLeft());
}
