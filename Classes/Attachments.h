#pragma once
// Who else holds the database: each other attachment as the server knows it, named for a box.
// What the server reports here comes from the other programs and their computers: it is only ever
// shown, cut short and without control characters, never put into a statement.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "../DataModule/FbConnection.h"

struct OtherAttachment {
    std::string program;  // the program's file name; empty where the server has none
    std::string host;     // the name its computer gave; empty where none
    std::string address;  // its computer's network address; empty for one without a network
    std::string user;
    std::string since;     // "02.01.2027, 10:04 Uhr"; empty where the server does not tell
    bool thisMachine = false;  // from the address this run comes from, or without a network
    bool thisTool = false;     // another window of this tool on this machine
};

// The attachments besides the run's own, the server's own system attachments left out, the
// oldest first.
std::vector<OtherAttachment> otherAttachments(fbdata::FbSnapshot& db);

// `utf8` as a box may show it: invalid bytes and control characters as "?", blanks at either end
// dropped, and at most `maxChars` characters, the last of them "…" where it was longer.
std::string shownName(std::string_view utf8, std::size_t maxChars);
