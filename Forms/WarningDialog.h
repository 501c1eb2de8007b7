#pragma once
// The repair's warnings as modal boxes over the main window, whichever thread the repair runs on.
#include <QMessageBox>
#include <QString>

#include "Platform/WarningBox.h"

// Database error texts separate their lines with CR LF; a label shows only LF as a break.
QString asLines(QString text);

// A plain-text message box centred on the work area of the screen that holds its parent. A text too
// tall for that work area scrolls, so that the buttons stay on the screen.
class ScreenCentredBox : public QMessageBox {
public:
    ScreenCentredBox(Icon icon, const QString& title, const QString& text, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitInto(const QRect& available);
};

class WarningDialog final : public platform::WarningBox {
public:
    explicit WarningDialog(QWidget* window) : window_(window) {}
    // From another thread: shown by the window's thread while the caller waits for its dismissal.
    void show(const std::u16string& message) override;

private:
    void exec(const QString& message);
    QWidget* window_;
};
