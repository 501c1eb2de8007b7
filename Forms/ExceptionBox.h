#pragma once
// The last resort for an exception that no step of the repair caught: a plain error box,
// after which the program goes on.
#include <QString>

#include <exception>

class QWidget;

// The program's name as its boxes show it: the executable's file name up to its first dot,
// the first letter as it is, the rest in lower case.
QString applicationTitle(const QString& executableName);

// The message as the box shows it: a full stop added when its last character sorts above ".".
QString withFullStop(const QString& message);

// Shows `error` in the error box over `parent`; returns once it was dismissed.
void showException(QWidget* parent, std::exception_ptr error);
