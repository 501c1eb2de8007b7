#include "WarningDialog.h"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QThread>

#include "Classes/RunController.h"

QString asLines(QString text)
{
    return QString::fromStdU16String(text::window::withLineBreaks(text.toStdU16String(), u"\n"));
}

ScreenCentredBox::ScreenCentredBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QMessageBox(icon, title, asLines(text), Ok, parent)
{
    // Server messages may hold "<" or "&"; they are never markup.
    setTextFormat(Qt::PlainText);
    setDefaultButton(Ok);
    setEscapeButton(Ok);
}

void ScreenCentredBox::showEvent(QShowEvent* event)
{
    // The base sizes the box here; placing it afterwards, before it maps, avoids a jump.
    QMessageBox::showEvent(event);
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen) return;
    fitInto(screen->availableGeometry());
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
}

void ScreenCentredBox::fitInto(const QRect& available)
{
    // The base grows the box with its text and fixes its size; the frame comes on top of that.
    const int frame = frameGeometry().height() - height();
    const int excess = height() + frame - available.height();
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (excess <= 0 || !label || !grid || findChild<QScrollArea*>()) return;
    // The text goes into a field that scrolls, as much lower as the box is too tall, and the box is
    // fixed again, wider by the scroll bar so that the lines break where they did.
    const QSize text = label->size();
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    delete grid->replaceWidget(label, area);
    area->setWidget(label);
    label->setAutoFillBackground(false);
    const int bar = area->verticalScrollBar()->sizeHint().width();
    const int minimum = 3 * label->fontMetrics().lineSpacing();
    const int shown = std::max(text.height() - excess, minimum);
    area->setFixedSize(text.width() + bar, shown);
    setFixedSize(width() + bar, height() - (text.height() - shown));
}

void WarningDialog::show(const std::u16string& message)
{
    const QString text = QString::fromStdU16String(message);
    if (QThread::currentThread() == window_->thread()) {
        exec(text);
        return;
    }
    QMetaObject::invokeMethod(window_, [this, &text] { exec(text); }, Qt::BlockingQueuedConnection);
}

void WarningDialog::exec(const QString& message)
{
    // The wait cursor belongs to running statements; while the user reads, the pointer is normal.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    ScreenCentredBox box(QMessageBox::Warning, QString::fromStdU16String(text::window::kWarningTitle), message, window_);
    box.exec();
    QApplication::restoreOverrideCursor();
}
