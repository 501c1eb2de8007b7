/*
 * Turns a Firebird status vector into an exception: check tests its first two entries, and
 * statusError walks it once for the codes and again through the client library for the texts.
 */
#include "FbError.h"

#include <algorithm>

#include "FbClient.h"

namespace fbdata {

bool FbError::has(ISC_STATUS code) const
{
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

FbError statusError(const ISC_STATUS* status)
{
    const FbClient& c = fbClient();
    std::vector<ISC_STATUS> codes;
    // Steps by argument, not by element, so that a value equal to isc_arg_gds or isc_arg_end is
    // not mistaken for a kind.
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) codes.push_back(*p);
        // Every argument kind takes one value, except interpreted strings that carry a length first.
        p += (kind == isc_arg_cstring) ? 2 : 1;
    }
    std::string message = kErrorPrefix;
    const ISC_STATUS* cursor = status;
    char buf[1024];
    bool first = true;
    while (c.interpret(buf, sizeof buf, &cursor) > 0) {
        if (!first) message += "\r\n";
        message += buf;
        first = false;
    }
    const long sqlCode = c.sqlcode(status);
    if (sqlCode != 0 && sqlCode != -999) {
        char sqlText[1024] = {};
        c.sql_interprete(static_cast<short>(sqlCode), sqlText, sizeof sqlText);
        if (*sqlText) message += std::string("\r\n") + sqlText;
    }
    return FbError(message, std::move(codes), sqlCode);
}

void check(const ISC_STATUS* status)
{
    // A vector starting 1, 0 means success; warnings may follow that 0 and do not throw.
    if (status[0] == 1 && status[1] != 0) throw statusError(status);
}

}  // namespace fbdata
