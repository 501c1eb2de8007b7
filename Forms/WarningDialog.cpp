#include "WarningDialog.h"

#include <QApplication>
#include <QScreen>
#include <QThread>

#include "Classes/RunController.h"

QString asLines(QString text)
{
    return QString::fromStdU16String(runtext::withLineBreaks(text.toStdU16String(), u"\n"));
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
    QRect placed = frameGeometry();
    placed.moveCenter(screen->availableGeometry().center());
    move(placed.topLeft());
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
    ScreenCentredBox box(QMessageBox::Warning, QString::fromStdU16String(runtext::kWarningTitle), message, window_);
    box.exec();
    QApplication::restoreOverrideCursor();
}
