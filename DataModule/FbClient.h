#pragma once
// The Firebird client library, loaded at the first connect of the process and kept loaded.
#include <ibase.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "FbError.h"

namespace fbdata {

struct FbClient {
    decltype(&::isc_attach_database) attach_database;
    decltype(&::isc_detach_database) detach_database;
    decltype(&::isc_create_database) create_database;  // may be null (stand-ins)
    decltype(&::isc_drop_database) drop_database;      // may be null (stand-ins)
    decltype(&::isc_database_info) database_info;
    decltype(&::isc_start_transaction) start_transaction;
    decltype(&::isc_commit_transaction) commit_transaction;
    decltype(&::isc_rollback_transaction) rollback_transaction;
    decltype(&::isc_dsql_execute_immediate) dsql_execute_immediate;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
    decltype(&::isc_dsql_prepare) dsql_prepare;
    decltype(&::isc_dsql_describe) dsql_describe;
    decltype(&::isc_dsql_execute) dsql_execute;
    decltype(&::isc_dsql_execute2) dsql_execute2;
    decltype(&::isc_dsql_fetch) dsql_fetch;
    decltype(&::isc_dsql_free_statement) dsql_free_statement;
    decltype(&::isc_dsql_sql_info) dsql_sql_info;
    decltype(&::fb_interpret) interpret;
    decltype(&::isc_sqlcode) sqlcode;
    decltype(&::isc_sql_interprete) sql_interprete;
    decltype(&::isc_get_client_major_version) get_client_major_version;  // may be null (old clients)
    decltype(&::isc_get_client_minor_version) get_client_minor_version;  // may be null (old clients)
    decltype(&::fb_shutdown) shutdown;                                   // may be null (old clients)
    decltype(&::isc_service_attach) service_attach;
    decltype(&::isc_service_detach) service_detach;
    decltype(&::isc_service_start) service_start;
    decltype(&::isc_service_query) service_query;

    std::string libraryName;
    std::string libraryPath;  // the file loaded, as the system names it
    // "LI-V3.0.10 Firebird 3.0" and the like, as the library says it; empty where it cannot.
    std::string version() const;
    decltype(&::isc_get_client_version) get_client_version;  // may be null (old clients)
    // Client 2.5 or later marks the file name in the parameter block as UTF-8.
    bool supportsUtf8FileName() const;
};

// Loads the library on first use; a failed load is tried again at the next call.
// Throws FbError naming every library tried when none loads.
const FbClient& fbClient();

// Ends the client library's own threads, when it was loaded; for the end of the process,
// after every connection is closed.
void shutdownClient();

// The client calls a test can make fail.
enum class ClientCall { Attach, Detach, StartTransaction, Commit, Prepare, Execute, Fetch, Service, Create, Drop };
// Tests make any client call fail as the server would: a non-zero result is the error code the
// call then reports instead of being made (isc_random carries `message` as its text). `sql` is
// the statement for Prepare, Execute and Fetch, the action ("properties", "nbak") for Service,
// else empty. With `skip` the call is not made and reports success, as a statement that found
// nothing to do. Set it while no run is under way.
struct Fault {
    ISC_STATUS code = 0;
    std::string message;
    bool skip = false;
};
using FaultInjector = std::function<Fault(ClientCall call, const std::string& sql)>;
void setFaultInjector(FaultInjector injector);

namespace detail {
// Set while an injector is: every client call reads it, so a call without one costs one load.
extern std::atomic<bool> gFaultInjectorSet;
// What the injector set now asks of this call; called outside the lock, so it may set another.
Fault injectedFault(ClientCall kind, const std::string& sql);
// Raises `fault.code` as the client reports a failure.
[[noreturn]] void raiseFault(const Fault& fault);
}  // namespace detail

// Makes one client call, unless a test has it fail; raises what the call reported.
template <typename Call>
void callClient(ClientCall kind, const std::string& sql, Call&& call)
{
    if (detail::gFaultInjectorSet.load(std::memory_order_relaxed)) {
        const Fault fault = detail::injectedFault(kind, sql);
        if (fault.code) detail::raiseFault(fault);
        if (fault.skip) return;
    }
    ISC_STATUS_ARRAY status{};
    call(status);
    check(status);
}

// Tests point the loader at other names (empty: the platform's list again); takes effect only
// while nothing is loaded yet.
void setClientLibraryNamesForTesting(std::vector<std::string> names);

}  // namespace fbdata
