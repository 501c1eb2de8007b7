#pragma once
// The one error type of the data module: what the server or the client library refused.
#include <ibase.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace fbdata {

class FbError : public std::runtime_error {
public:
    FbError(const std::string& message, std::vector<ISC_STATUS> codes = {}, long sqlCode = 0)
        : std::runtime_error(message), codes_(std::move(codes)), sqlCode_(sqlCode) {}

    // The error codes of the status vector, in order (isc_arg_gds entries only).
    const std::vector<ISC_STATUS>& codes() const { return codes_; }
    long sqlCode() const { return sqlCode_; }
    bool has(ISC_STATUS code) const;

private:
    std::vector<ISC_STATUS> codes_;
    long sqlCode_;
};

// The layer's prefix, then the texts of the status vector one per line (CR LF),
// then the text of the SQL code when it is neither 0 nor -999.
FbError statusError(const ISC_STATUS* status);

// Throws statusError(status) when the status vector reports an error.
void check(const ISC_STATUS* status);

inline constexpr const char* kErrorPrefix = "[BGData][FB]";

}  // namespace fbdata
