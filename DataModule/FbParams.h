#pragma once
// The parameter list of a connection or a service attachment, and the parameter blocks built from it.
#include <list>
#include <string>
#include <utility>

#include "../Platform/Secret.h"

namespace fbdata {

// Lines name=value; names compare without regard to case. A value is overwritten before it is
// replaced or dropped, so a password does not linger in freed memory; a line never moves in memory
// (a list), so no growing leaves a copy behind either.
class FbParams {
public:
    FbParams() = default;
    ~FbParams();
    FbParams(const FbParams&) = delete;
    FbParams& operator=(const FbParams&) = delete;

    // Replaces the line `name` or appends it.
    void set(const std::string& name, const std::string& value);
    // The value of `name`; empty when there is none.
    std::string get(const std::string& name) const;
    void erase(const std::string& name);

private:
    std::list<std::pair<std::string, std::string>> lines_;
};

// Zeros over a text before its memory goes back; the one helper of the platform layer.
using platform::wipe;

// Appends one item of a parameter block: the item, a one-byte length, the value.
void addString(std::string& block, char item, const std::string& value);

}  // namespace fbdata
