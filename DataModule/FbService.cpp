#include "FbService.h"

#include <ibase.h>

#include "FbClient.h"
#include "FbError.h"

namespace fbdata {
namespace {

// A service request item with a two-byte length, as the service manager takes strings.
void addLongString(std::string& request, char item, const std::string& value)
{
    if (value.size() > 0xFFFF) throw FbError(std::string(kErrorPrefix) + " Ein Dateiname ist zu lang.");
    request += item;
    request += static_cast<char>(value.size() & 0xFF);
    request += static_cast<char>((value.size() >> 8) & 0xFF);
    request += value;
}

void addInt(std::string& request, char item, int value)
{
    request += item;
    for (int i = 0; i < 4; ++i) request += static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF);
}

// The service attachment, detached on every path.
class ServiceHandle {
public:
    ServiceHandle(const std::string& name, const std::string& spb)
    {
        callClient(ClientCall::Service, "attach", [&](ISC_STATUS* st) {
            fbClient().service_attach(st, 0, name.c_str(), &handle_, static_cast<unsigned short>(spb.size()),
                                      spb.data());
        });
    }
    ~ServiceHandle()
    {
        ISC_STATUS_ARRAY st{};
        if (handle_) fbClient().service_detach(st, &handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    isc_svc_handle* get() { return &handle_; }

private:
    isc_svc_handle handle_ = 0;
};

}  // namespace

void FbService::shutdownSingle(const std::string& database)
{
    std::string request(1, static_cast<char>(isc_action_svc_properties));
    addLongString(request, isc_spb_dbname, database);
    request += static_cast<char>(isc_spb_prp_shutdown_mode);
    request += static_cast<char>(isc_spb_prp_sm_single);
    // No waiting: with another attachment open the shutdown is refused at once.
    addInt(request, isc_spb_prp_deny_new_attachments, 0);
    run("properties", request);
}

void FbService::bringOnline(const std::string& database)
{
    std::string request(1, static_cast<char>(isc_action_svc_properties));
    addLongString(request, isc_spb_dbname, database);
    request += static_cast<char>(isc_spb_prp_online_mode);
    request += static_cast<char>(isc_spb_prp_sm_normal);
    run("properties", request);
}

void FbService::backup(const std::string& database, const std::string& file)
{
    std::string request(1, static_cast<char>(isc_action_svc_nbak));
    addLongString(request, isc_spb_dbname, database);
    addLongString(request, isc_spb_nbk_file, file);
    addInt(request, isc_spb_nbk_level, 0);
    // The backup's own attachment, like the run's, without the database's triggers.
    if (!params_.get("NoDBTriggers").empty()) addInt(request, isc_spb_options, isc_spb_nbk_no_triggers);
    run("nbak", request);
}

void FbService::restore(const std::string& database, const std::string& file)
{
    std::string request(1, static_cast<char>(isc_action_svc_nrest));
    addLongString(request, isc_spb_dbname, database);
    addLongString(request, isc_spb_nbk_file, file);
    run("nrest", request);
}

void FbService::run(const char* action, const std::string& request)
{
    const FbClient& c = fbClient();
    struct ForgetPassword {
        FbParams& p;
        ~ForgetPassword() { p.erase("Password"); }
    } forget{params_};
    if (beforeConnect) beforeConnect(*this);

    // Room for every item up front, so that no growing leaves a copy of the password behind.
    std::string spb;
    spb.reserve(1024);
    spb += static_cast<char>(isc_spb_version);
    spb += static_cast<char>(isc_spb_current_version);
    struct Wipe {
        std::string& s;
        ~Wipe() { wipe(s); }
    } wipeSpb{spb};
    std::string password = params_.get("Password");
    Wipe wipePassword{password};
    addString(spb, isc_spb_user_name, params_.get("User_Name"));
    addString(spb, isc_spb_password, password);
    // File names in the request are UTF-8, whatever the process locale.
    spb += static_cast<char>(isc_spb_utf8_filename);
    spb += static_cast<char>(0);

    const std::string server = params_.get("Server");
    ServiceHandle service((server.empty() ? std::string() : server + ":") + "service_mgr", spb);
    callClient(ClientCall::Service, action, [&](ISC_STATUS* st) {
        c.service_start(st, service.get(), nullptr, static_cast<unsigned short>(request.size()), request.data());
    });
    // The action runs in the server; it has ended once its output is exhausted. A failure of
    // the action comes back with one of these queries.
    for (;;) {
        const char item = isc_info_svc_to_eof;
        char buf[4096];
        callClient(ClientCall::Service, action, [&](ISC_STATUS* st) {
            c.service_query(st, service.get(), nullptr, 0, nullptr, 1, &item, sizeof buf, buf);
        });
        if (buf[0] != isc_info_svc_to_eof) break;
        const unsigned len = static_cast<unsigned char>(buf[1]) | (static_cast<unsigned char>(buf[2]) << 8);
        const bool more = 3 + len < sizeof buf && buf[3 + len] == isc_info_truncated;
        if (len > 0 && 3 + len <= sizeof buf && onOutput) onOutput(std::string(buf + 3, len));
        if (len == 0 && !more) break;
    }
}

}  // namespace fbdata
