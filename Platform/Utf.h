#pragma once
// UTF-8 and UTF-16 conversion for the plain C++ layers.
#include <string>

namespace platform {

std::string toUtf8(const std::u16string& text);
// Invalid sequences become U+FFFD; nothing is dropped silently.
std::u16string fromUtf8(const std::string& text);
// UTF-8 text in the system's 8-bit encoding (Windows: the ANSI code page; elsewhere the locale's),
// for client libraries too old to take UTF-8 file names. Unchanged where it cannot be converted.
std::string toLocal8Bit(const std::string& utf8);

}  // namespace platform
