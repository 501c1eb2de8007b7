#pragma once
// Names and texts read from the catalogue through the connection's WIN1252, as UTF-8.
#include <optional>
#include <string>
#include <string_view>

#include "../DataModule/Cp1252.h"

namespace catalogue {

// A name from a CHAR column, without the blanks the server pads it with; a blank at its start
// belongs to a quoted name.
inline std::string name(const std::optional<std::string>& v)
{
    if (!v) return {};
    const auto e = v->find_last_not_of(' ');
    return e == std::string::npos ? std::string() : fbdata::fromCp1252(std::string_view(*v).substr(0, e + 1));
}

// A name or text without blanks at either end, as the inspection has always compared them.
inline std::string trimmed(const std::optional<std::string>& v)
{
    if (!v) return {};
    const auto b = v->find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return fbdata::fromCp1252(std::string_view(*v).substr(b, v->find_last_not_of(' ') - b + 1));
}

}  // namespace catalogue
