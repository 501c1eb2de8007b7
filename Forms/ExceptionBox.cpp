#include "ExceptionBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "WarningDialog.h"

QString applicationTitle(const QString& executableName)
{
    const QString name = executableName.section(QLatin1Char('.'), 0, 0);
    return name.left(1) + name.mid(1).toLower();
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void showException(QWidget* parent, std::exception_ptr error)
{
    QString message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unbekannter Ausnahmefehler");
    }
    const QString title = applicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QMessageBox box(QMessageBox::Critical, title, withFullStop(asLines(message)), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
