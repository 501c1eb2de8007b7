#pragma once
// Windows-1252, the character set in which text travels between this program and the server.
// Text inside the program is UTF-8.
#include <string>
#include <string_view>

namespace fbdata {

// Bytes without a meaning in Windows-1252 (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on.
std::string fromCp1252(std::string_view bytes);
// Characters outside Windows-1252 become "?".
std::string toCp1252(std::string_view utf8);

}  // namespace fbdata
