#include "FbClient.h"

#include <memory>
#include <mutex>

#include "../Platform/DynamicLibrary.h"
#include "FbError.h"

namespace fbdata {
namespace {

// Guards gLibrary, gClient and gNames. A set gLibrary means that gClient is complete; nothing here
// resets it.
std::mutex gMutex;
std::unique_ptr<platform::DynamicLibrary> gLibrary;
FbClient gClient;
// Empty: the platform's list, made anew at each load, since an installation may come meanwhile.
std::vector<std::string> gNames;

std::mutex gFaultMutex;
FaultInjector gFault;

template <typename F>
void resolve(const platform::DynamicLibrary& lib, F& slot, const char* name, bool required)
{
    // A missing optional function leaves the slot null, so it has to be tested before use, as
    // supportsUtf8FileName() and shutdownClient() do.
    slot = reinterpret_cast<F>(lib.symbol(name));
    if (!slot && required)
        throw FbError(std::string(kErrorPrefix) + " Die Client-Bibliothek \"" + lib.name() +
                      "\" bietet die Funktion \"" + name + "\" nicht an.");
}

}  // namespace

bool FbClient::supportsUtf8FileName() const
{
    // 2.5 and 3.0 pass, 2.1 does not; a client without the version function counts as too old.
    if (!get_client_major_version) return false;
    const int major = get_client_major_version();
    const int minor = get_client_minor_version ? get_client_minor_version() : 0;
    return major > 2 || (major == 2 && minor >= 5);
}

std::string FbClient::version() const
{
    if (!get_client_version) return {};
    // The library writes at most a line; the buffer is ample.
    char buffer[256] = {};
    get_client_version(buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

const FbClient& fbClient()
{
    std::lock_guard lock(gMutex);
    if (gLibrary) return gClient;
    std::string error;
    platform::prepareForClientLibrary();
    auto lib = platform::DynamicLibrary::openFirst(gNames.empty() ? platform::clientLibraryNames() : gNames, error);
    if (!lib) throw FbError(std::string(kErrorPrefix) + " " + error);
    FbClient c;
    resolve(*lib, c.attach_database, "isc_attach_database", true);
    resolve(*lib, c.detach_database, "isc_detach_database", true);
    resolve(*lib, c.create_database, "isc_create_database", false);
    resolve(*lib, c.drop_database, "isc_drop_database", false);
    resolve(*lib, c.database_info, "isc_database_info", true);
    resolve(*lib, c.start_transaction, "isc_start_transaction", true);
    resolve(*lib, c.commit_transaction, "isc_commit_transaction", true);
    resolve(*lib, c.rollback_transaction, "isc_rollback_transaction", true);
    resolve(*lib, c.dsql_execute_immediate, "isc_dsql_execute_immediate", true);
    resolve(*lib, c.dsql_allocate_statement, "isc_dsql_allocate_statement", true);
    resolve(*lib, c.dsql_prepare, "isc_dsql_prepare", true);
    resolve(*lib, c.dsql_describe, "isc_dsql_describe", true);
    resolve(*lib, c.dsql_execute, "isc_dsql_execute", true);
    resolve(*lib, c.dsql_execute2, "isc_dsql_execute2", true);
    resolve(*lib, c.dsql_fetch, "isc_dsql_fetch", true);
    resolve(*lib, c.dsql_free_statement, "isc_dsql_free_statement", true);
    resolve(*lib, c.dsql_sql_info, "isc_dsql_sql_info", true);
    resolve(*lib, c.interpret, "fb_interpret", true);
    resolve(*lib, c.sqlcode, "isc_sqlcode", true);
    resolve(*lib, c.sql_interprete, "isc_sql_interprete", true);
    resolve(*lib, c.get_client_major_version, "isc_get_client_major_version", false);
    resolve(*lib, c.get_client_minor_version, "isc_get_client_minor_version", false);
    resolve(*lib, c.shutdown, "fb_shutdown", false);
    resolve(*lib, c.service_attach, "isc_service_attach", true);
    resolve(*lib, c.service_detach, "isc_service_detach", true);
    resolve(*lib, c.service_start, "isc_service_start", true);
    resolve(*lib, c.service_query, "isc_service_query", true);
    resolve(*lib, c.get_client_version, "isc_get_client_version", false);
    c.libraryName = lib->name();
    c.libraryPath = lib->path();
    gClient = c;
    gLibrary = std::move(lib);
    return gClient;
}

void shutdownClient()
{
    std::lock_guard lock(gMutex);
    if (gLibrary && gClient.shutdown) gClient.shutdown(0, fb_shutrsn_app_stopped);
}

void setFaultInjector(FaultInjector injector)
{
    std::lock_guard lock(gFaultMutex);
    gFault = std::move(injector);
    // The injector itself is read under the lock: the flag only spares the lock where none is set.
    detail::gFaultInjectorSet.store(static_cast<bool>(gFault), std::memory_order_relaxed);
}

namespace detail {

std::atomic<bool> gFaultInjectorSet{false};

Fault injectedFault(ClientCall kind, const std::string& sql)
{
    FaultInjector f;
    {
        std::lock_guard lock(gFaultMutex);
        // Copied, so that it runs without the lock. An injector removed since the caller read the
        // flag is empty here and yields a Fault that lets the call through.
        f = gFault;
    }
    return f ? f(kind, sql) : Fault{};
}

void raiseFault(const Fault& fault)
{
    // As the client reports a failure: the code, and for isc_random its one text.
    ISC_STATUS_ARRAY status{};
    // For isc_random the array reads isc_arg_gds, code, isc_arg_string, pointer, isc_arg_end. The
    // pointer borrows the text of fault.message, so it holds only as long as fault lives.
    ISC_STATUS* p = status;
    *p++ = isc_arg_gds;
    *p++ = fault.code;
    if (fault.code == isc_random) {
        *p++ = isc_arg_string;
        *p++ = reinterpret_cast<ISC_STATUS>(fault.message.c_str());
    }
    *p = isc_arg_end;
    throw statusError(status);
}

}  // namespace detail

void setClientLibraryNamesForTesting(std::vector<std::string> names)
{
    std::lock_guard lock(gMutex);
    gNames = std::move(names);
}

}  // namespace fbdata
