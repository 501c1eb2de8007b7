#pragma once
// UTF-8 and UTF-16 conversion for the plain C++ layers (no Qt there).
#include <string>

namespace platform {

std::string toUtf8(const std::u16string& text);
// Invalid sequences become U+FFFD; nothing is dropped silently.
std::u16string fromUtf8(const std::string& text);

}  // namespace platform
