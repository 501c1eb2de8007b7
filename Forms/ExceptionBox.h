#pragma once
// The last resort for an exception that no step of the repair caught: a plain error box, centred
// and fitted to the screen like the warnings, after which the program goes on. The rules of its
// text are the core's (text::window).
#include <QString>

class QWidget;

// The program's name as its boxes show it (text::window::applicationTitle, in Qt's lower case).
QString applicationTitle(const QString& executableName);

// The message as the box shows it: a full stop added when its last character sorts above ".".
QString withFullStop(const QString& message);

// The error box over `parent` with `message` as it is; returns once it was dismissed.
void showErrorBox(QWidget* parent, const QString& message);
