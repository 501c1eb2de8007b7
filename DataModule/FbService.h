#pragma once
// The server's service manager: actions on a whole database that the server carries out itself,
// with its own rights, so the user needs none on the database file.
#include <functional>
#include <string>

#include "FbParams.h"

namespace fbdata {

class FbService {
public:
    // "Server" (the host as in the connection string, e.g. "localhost"), "User_Name", "Password";
    // the password leaves the list with each attach, as at the connection. "NoDBTriggers", where
    // not empty: the backup's attachment does not fire the database's own triggers.
    void SetParam(const std::string& name, const std::string& value) { params_.set(name, value); }
    std::string Param(const std::string& name) const { return params_.get(name); }
    // Runs right before each attach: the place to hand the login to the parameter list.
    std::function<void(FbService&)> beforeConnect;
    // What the server writes as an action's output, as it arrives (text in the server's words).
    std::function<void(const std::string&)> onOutput;

    // Each runs one action on `database` (the file as the server sees it) and returns once the
    // server has finished it; a refusal raises FbError with the server's text.
    // Single-user shutdown: refused at once while another attachment is open; afterwards the
    // server lets in one attachment of the owner or an administrator, and no other.
    void shutdownSingle(const std::string& database);
    void bringOnline(const std::string& database);
    // A physical copy of the whole database (level 0), written by the server to `file`.
    void backup(const std::string& database, const std::string& file);
    // `database` made anew from the copy `file`.
    void restore(const std::string& database, const std::string& file);

private:
    void run(const char* action, const std::string& request);
    FbParams params_;
};

}  // namespace fbdata
