#pragma once
// Another program's attachment to a test database, as the server sees one from a workstation:
// its program named as a client would name it, and, through a relay on a second loopback address,
// a network address other than the one the program's own attachment comes from.
#include <ibase.h>

#include <memory>
#include <string>

namespace fixture {

class Relay;

// A loopback port nobody listens on: to the client, a stopped server.
int closedPort();

class ForeignAttachment {
public:
    // `program` as the client reports its process (a path); with `fromAddress` (a loopback address
    // such as "127.0.0.2") the server sees the attachment come from there, else from where the
    // program's own comes from.
    ForeignAttachment(const std::string& folder, const std::string& program, const std::string& fromAddress = {});
    ~ForeignAttachment();
    ForeignAttachment(const ForeignAttachment&) = delete;
    ForeignAttachment& operator=(const ForeignAttachment&) = delete;

    // What the server noted of it, read through another attachment before the test's own run:
    // MON$TIMESTAMP as "2027-01-02 10:04:06.1230", and MON$REMOTE_HOST, the name the client gave
    // its computer.
    std::string since, host;

private:
    std::unique_ptr<Relay> relay_;
    isc_db_handle db_ = 0;
};

}  // namespace fixture
