#pragma once
// The parameter list of a connection or a service attachment, and the parameter blocks built from it.
#include <string>
#include <utility>
#include <vector>

namespace fbdata {

// Lines name=value; names compare without regard to case. A value is overwritten before it is
// replaced or dropped, so a password does not linger in freed memory.
class TFbParams {
public:
    TFbParams() = default;
    ~TFbParams();
    TFbParams(const TFbParams&) = delete;
    TFbParams& operator=(const TFbParams&) = delete;

    // Replaces the line `name` or appends it.
    void Set(const std::string& name, const std::string& value);
    // The value of `name`; empty when there is none.
    std::string Get(const std::string& name) const;
    void Erase(const std::string& name);

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// Overwrites `s` with zeros.
void wipe(std::string& s);

// Appends one item of a parameter block: the item, a one-byte length, the value.
void addString(std::string& block, char item, const std::string& value);

}  // namespace fbdata
