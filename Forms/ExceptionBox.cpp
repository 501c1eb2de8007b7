/*
 * Turns Qt strings into calls on the text::window rules and shows the error box, titled from the
 * running executable's file name; withFullStop is not applied here, so that is up to the caller.
 */
#include "ExceptionBox.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "Classes/RunController.h"
#include "WarningDialog.h"

QString applicationTitle(const QString& executableName)
{
    const auto lower = [](const std::u16string& t) { return QString::fromStdU16String(t).toLower().toStdU16String(); };
    return QString::fromStdU16String(text::window::applicationTitle(executableName.toStdU16String(), lower));
}

QString withFullStop(const QString& message)
{
    return QString::fromStdU16String(text::window::withFullStop(message.toStdU16String()));
}

void showErrorBox(QWidget* parent, const QString& message)
{
    const QString title = applicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Centred and fitted to the screen like the warnings; its text stays exactly as given.
    ScreenCentredBox box(QMessageBox::Critical, title, message, parent);
    // The constructor ran the text through asLines; setting it again undoes that conversion.
    box.setText(message);
    box.exec();
}
