/*
 * Keeps parameters as name and value lines found by linear search, and packs strings into
 * length-prefixed block items. Stored values are wiped here, but get returns a copy, which a
 * caller holding a password has to wipe itself.
 */
#include "FbParams.h"

#include <algorithm>
#include <cctype>

#include "FbError.h"

namespace fbdata {
namespace {

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

FbParams::~FbParams()
{
    for (auto& line : lines_) wipe(line.second);
}

void FbParams::set(const std::string& name, const std::string& value)
{
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& p) { return sameName(p.first, name); });
    if (it != lines_.end()) {
        // Has to precede the assignment, which may free the old buffer.
        wipe(it->second);
        it->second = value;
    } else {
        lines_.emplace_back(name, value);
    }
}

std::string FbParams::get(const std::string& name) const
{
    for (const auto& [n, v] : lines_)
        if (sameName(n, name)) return v;
    return {};
}

void FbParams::erase(const std::string& name)
{
    for (auto it = lines_.begin(); it != lines_.end();) {
        if (sameName(it->first, name)) {
            wipe(it->second);
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
}

void addString(std::string& block, char item, const std::string& value)
{
    // The length has to fit one byte: 256 would be written as 0, and the value's bytes would be
    // read as further items.
    if (value.size() > 255)
        throw FbError(std::string(kErrorPrefix) + " Ein Verbindungsparameter ist länger als 255 Bytes.");
    block += item;
    block += static_cast<char>(value.size());
    block += value;
}

}  // namespace fbdata
