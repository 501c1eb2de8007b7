#pragma once
// Windows-1252, the character set in which text travels between this program and the server.
#include <QByteArray>
#include <QString>

namespace fbdata {

// Bytes without a meaning in Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on.
QString fromCp1252(const QByteArray& bytes);
// Characters outside Windows-1252 become "?".
QByteArray toCp1252(const QString& text);

}  // namespace fbdata
