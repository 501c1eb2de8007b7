#pragma once
// The Firebird client library, loaded at the first connect of the process and kept loaded.
#include <ibase.h>

#include <string>
#include <vector>

namespace fbdata {

struct FbClient {
    decltype(&::isc_attach_database) attach_database;
    decltype(&::isc_detach_database) detach_database;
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

    std::string libraryName;
    // Client 2.5 or later marks the file name in the parameter block as UTF-8.
    bool supportsUtf8FileName() const;
};

// Loads the library on first use; a failed load is tried again at the next call.
// Throws EFbError naming every library tried when none loads.
const FbClient& fbClient();

// Ends the client library's own threads, when it was loaded; for the end of the process,
// after every connection is closed.
void shutdownClient();

// Tests point the loader at other names; takes effect only while nothing is loaded yet.
void setClientLibraryNamesForTesting(std::vector<std::string> names);

}  // namespace fbdata
