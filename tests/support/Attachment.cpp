/*
 * Opens an additional connection to a test database under a program name the caller picks, then
 * reads back what the server lists for it. If a source address is given, the connection string
 * points at a one-shot relay instead of localhost, and the relay's thread dials the server from
 * that address. The relay has to be listening before the client attaches, because the attach call
 * itself travels through it. On destruction the handle is detached first and the relay goes
 * afterwards, as a member, so the detach still finds a working line.
 */
#include "Attachment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "DataModule/FbClient.h"
#include "DataModule/FbParams.h"
#include "Fixture.h"

namespace fixture {

int closedPort()
{
    // The port stays 0 in the bind, so the kernel picks a free one and getsockname reports which.
    // The socket never listens, and after the close nothing reserves the number: another process
    // could take it.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    close(s);
    return ntohs(a.sin_port);
}

// Takes one connection on 127.0.0.1 and carries it to the test server from `from`, both ways,
// until either side closes or the relay goes.
class Relay {
public:
    explicit Relay(const std::string& from) : from_(from)
    {
        // Close-on-exec keeps the relay's descriptors out of programs started meanwhile; an
        // inherited copy would hold a connection open after the relay had closed its own.
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error("the relay found no port");
        port_ = ntohs(a.sin_port);
        // Started last, since carry() reads the listener, the pipe and the address from the other
        // thread.
        thread_ = std::thread([this] { carry(); });
    }
    ~Relay()
    {
        // The byte is never read, so the pipe stays readable and ends whichever poll the thread
        // reaches next. The join comes before the closes, so no descriptor disappears while the
        // thread uses it.
        const char x = 0;
        (void)!write(stop_[1], &x, 1);
        thread_.join();
        for (const int fd : {listener_, stop_[0], stop_[1]}) close(fd);
    }
    int port() const { return port_; }

private:
    // Also true when ten seconds pass without a connection or poll fails, so carry() gives up
    // rather than block in accept4.
    bool stopped(int fd)
    {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return poll(p, 2, 10000) <= 0 || p[1].revents;
    }
    void carry()
    {
        if (stopped(listener_)) return;
        const int in = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{}, server{};
        source.sin_family = server.sin_family = AF_INET;
        // Only the address is fixed; the source port stays 0 and the kernel chooses it.
        inet_pton(AF_INET, from_.c_str(), &source.sin_addr);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(static_cast<unsigned short>(std::atoi(std::getenv("FB_TEST_PORT"))));
        if (in >= 0 && out >= 0 && bind(out, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0 &&
            connect(out, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
            char buffer[16384];
            for (;;) {
                // No timeout here: an attachment may sit idle for as long as the test needs it.
                pollfd p[3] = {{in, POLLIN, 0}, {out, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (poll(p, 3, -1) <= 0 || p[2].revents) break;
                // One direction per round; if both sides are ready, `in` goes first and the other
                // side's bytes wait for the next poll. A hang-up shows as a read of 0, which ends
                // the relay.
                const int from = (p[0].revents ? in : out), to = from == in ? out : in;
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n <= 0 || write(to, buffer, static_cast<std::size_t>(n)) != n) break;
            }
        }
        for (const int fd : {in, out})
            if (fd >= 0) close(fd);
    }

    std::string from_;
    int listener_ = -1, port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

ForeignAttachment::ForeignAttachment(const std::string& folder, const std::string& program,
                                     const std::string& fromAddress)
{
    std::string database = databaseOf(folder);
    if (!fromAddress.empty()) {
        relay_ = std::make_unique<Relay>(fromAddress);
        database = "127.0.0.1/" + std::to_string(relay_->port()) + ":" + folder + "/BELEGDB.GDB";
    }
    // What a client on a workstation sends of itself; the server takes its word for it.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    fbdata::addString(dpb, isc_dpb_user_name, "SYSDBA");
    fbdata::addString(dpb, isc_dpb_password, password());
    fbdata::addString(dpb, isc_dpb_process_name, program);
    const fbdata::FbClient& c = fbdata::fbClient();
    ISC_STATUS_ARRAY status{};
    if (c.attach_database(status, 0, database.c_str(), &db_, static_cast<short>(dpb.size()), dpb.data()))
        throw std::runtime_error("the foreign attachment failed");
    // Looks through a second attachment, which the query leaves out as current_connection. Sorting
    // by descending id puts the newest attachment first, so rows[0] is taken as the one just made.
    Db look(folder);
    const auto rows = look.rows(
        "select cast(cast(mon$timestamp as timestamp) as varchar(32)), mon$remote_host from mon$attachments "
        "where mon$attachment_id <> current_connection and mon$system_flag = 0 order by mon$attachment_id desc");
    if (rows.empty()) throw std::runtime_error("the server does not show the foreign attachment");
    since = rows[0][0].value_or("");
    host = rows[0][1].value_or("");
}

ForeignAttachment::~ForeignAttachment()
{
    ISC_STATUS_ARRAY status{};
    if (db_) fbdata::fbClient().detach_database(status, &db_);
}

}  // namespace fixture
