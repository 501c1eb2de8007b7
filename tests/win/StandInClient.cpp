// Stands in for the Firebird client library (fbclient.dll) beside the real program under Wine.
// It offers every function the data module resolves; the attach fails as a Windows server would
// for a missing database file, with a real status vector whose texts fb_interpret gives as the
// client does. How the attach behaves is chosen by the test through the environment:
//   BG_STANDIN_MODE    io-error (default): the attach fails at once
//                      block: the attach signals the event "<BG_STANDIN_EVENTS>-entered", waits
//                             for "<BG_STANDIN_EVENTS>-release", then fails as above
//                      throw: the attach raises a C++ exception that is no std::exception
//                      login: the attach fails as a server refuses a login
//                      tall: the attach fails with a message of 40 lines, longer than a run
//                            shows when its server stopped in the middle: a box taller than a
//                            small screen
//   BG_STANDIN_LOG     a file that gets one line per attach: the database name, the user, and
//                      whether a password came (never the password itself)
#include <ibase.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

// What the stand-in raises in "throw" mode: an object of no library's exception hierarchy.
struct StandInAbort {
    int code;
};

std::string env(const char* name)
{
    char buf[1024];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// The database name the last failed attach was for; the status vector points into it.
std::mutex gMutex;
std::string gFile;
const char kOperation[] = "CreateFile (open)";

// Reads one string item of a version-1 parameter block.
std::string dpbString(const char* dpb, short length, char item)
{
    for (short i = 1; i + 1 < length;) {
        const char tag = dpb[i];
        const auto len = static_cast<unsigned char>(dpb[i + 1]);
        if (tag == item) return std::string(dpb + i + 2, len);
        i = static_cast<short>(i + 2 + len);
    }
    return {};
}

void log(const std::string& line)
{
    const std::string path = env("BG_STANDIN_LOG");
    if (path.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void waitUntilReleased()
{
    const std::string prefix = env("BG_STANDIN_EVENTS");
    const HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-entered").c_str());
    const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-release").c_str());
    if (entered) SetEvent(entered);
    // Bounded, so that a test that died does not leave the program hanging for ever.
    if (release) WaitForSingleObject(release, 120000);
    if (entered) CloseHandle(entered);
    if (release) CloseHandle(release);
}

ISC_STATUS fail(ISC_STATUS* status, ISC_STATUS code)
{
    status[0] = isc_arg_gds;
    status[1] = code;
    status[2] = isc_arg_end;
    return code;
}

}  // namespace

STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short, const ISC_SCHAR* file,
                                                         isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb)
{
    const std::string user = dpbString(dpb, dpbLength, isc_dpb_user_name);
    const bool password = !dpbString(dpb, dpbLength, isc_dpb_password).empty();
    log(std::string("attach ") + file + " user=" + user + " password=" + (password ? "set" : "empty"));
    const std::string mode = env("BG_STANDIN_MODE");
    if (mode == "throw") throw StandInAbort{1};
    if (mode == "block") waitUntilReleased();
    *db = 0;
    if (mode == "login") return fail(status, isc_login);
    if (mode == "tall") {
        // Lines as a server reports the statements a lost connection broke; four entries of ten lines
        // each, for the status vector has room for a few entries only.
        static const std::string kLines = [] {
            std::string lines;
            for (int i = 0; i < 10; ++i)
                lines += std::string(i ? "\r\n" : "") + (i % 2 ? "Error writing data to the connection."
                                                               : "Error reading data from the connection.");
            return lines;
        }();
        ISC_STATUS* p = status;
        for (int i = 0; i < 4; ++i) {
            *p++ = isc_arg_gds;
            *p++ = isc_random;
            *p++ = isc_arg_string;
            *p++ = reinterpret_cast<ISC_STATUS>(kLines.c_str());
        }
        *p = isc_arg_end;
        return status[1];
    }
    std::lock_guard lock(gMutex);
    // The server names the file as it sees it, without the host part of the connection string.
    gFile = file;
    const auto colon = gFile.find(':');
    if (colon != std::string::npos && gFile.find(':', colon + 1) != std::string::npos)
        gFile.erase(0, colon + 1);
    // As a Windows server reports a database file that is not there.
    ISC_STATUS* p = status;
    *p++ = isc_arg_gds;
    *p++ = isc_io_error;
    *p++ = isc_arg_string;
    *p++ = reinterpret_cast<ISC_STATUS>(kOperation);
    *p++ = isc_arg_string;
    *p++ = reinterpret_cast<ISC_STATUS>(gFile.c_str());
    *p++ = isc_arg_gds;
    *p++ = isc_io_open_err;
    *p++ = isc_arg_win32;
    *p++ = ERROR_FILE_NOT_FOUND;
    *p = isc_arg_end;
    return status[1];
}

STANDIN_EXPORT ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* buffer, unsigned int size, const ISC_STATUS** vector)
{
    const ISC_STATUS* p = *vector;
    if (!buffer || size == 0 || !p || *p == isc_arg_end) return 0;
    std::string text;
    const ISC_STATUS kind = *p++;
    if (kind == isc_arg_gds) {
        const ISC_STATUS code = *p++;
        const char* args[2] = {"", ""};
        for (int n = 0; n < 2 && *p == isc_arg_string; ++n) {
            args[n] = reinterpret_cast<const char*>(p[1]);
            p += 2;
        }
        // The client's own texts for the codes this stand-in reports.
        if (code == isc_io_error)
            text = std::string("I/O error during \"") + args[0] + "\" operation for file \"" + args[1] + "\"";
        else if (code == isc_io_open_err)
            text = "Error while trying to open file";
        else if (code == isc_random)
            text = args[0];
        else if (code == isc_login)
            text = "Your user name and password are not defined. "
                   "Ask your database administrator to set up a Firebird login.";
        else
            text = "unknown ISC error " + std::to_string(code);
    } else if (kind == isc_arg_win32) {
        // The system's text for the code, as the client asks the system for it.
        char sys[512] = {};
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(*p++), 0,
                       sys, sizeof sys, nullptr);
        text = sys;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    } else {
        p++;
        text = "unknown status argument";
    }
    *vector = p;
    std::snprintf(buffer, size, "%s", text.c_str());
    return static_cast<ISC_LONG>(std::strlen(buffer));
}

STANDIN_EXPORT ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS* status)
{
    return status[0] == isc_arg_gds && (status[1] == isc_io_error || status[1] == isc_login) ? -902 : -999;
}

STANDIN_EXPORT void ISC_EXPORT isc_sql_interprete(short code, ISC_SCHAR* buffer, short size)
{
    const char* text = code == -902 ? "Unsuccessful execution caused by a system error that precludes successful "
                                      "execution of subsequent statements"
                                    : "";
    if (buffer && size > 0) std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text);
}

STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* db)
{
    *db = 0;
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
}

// Nothing gets this far: every attach fails. They exist because the data module resolves them.
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS* s, isc_db_handle*, short, const ISC_SCHAR*, short,
                                                       ISC_SCHAR*)
{
    return fail(s, isc_bad_db_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* s, isc_tr_handle*, short, ...)
{
    return fail(s, isc_bad_db_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS* s, isc_tr_handle*)
{
    return fail(s, isc_bad_trans_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* s, isc_tr_handle*)
{
    return fail(s, isc_bad_trans_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_execute_immediate(ISC_STATUS* s, isc_db_handle*, isc_tr_handle*,
                                                                unsigned short, const ISC_SCHAR*, unsigned short,
                                                                const XSQLDA*)
{
    return fail(s, isc_bad_db_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS* s, isc_db_handle*, isc_stmt_handle*)
{
    return fail(s, isc_bad_db_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                      const ISC_SCHAR*, unsigned short, XSQLDA*)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS* s, isc_stmt_handle*, unsigned short, XSQLDA*)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* s, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                      const XSQLDA*)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS* s, isc_tr_handle*, isc_stmt_handle*, unsigned short,
                                                       const XSQLDA*, const XSQLDA*)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS* s, isc_stmt_handle*, unsigned short, const XSQLDA*)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* s, isc_stmt_handle*, unsigned short)
{
    return fail(s, isc_bad_stmt_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS* s, isc_stmt_handle*, short, const ISC_SCHAR*, short,
                                                       ISC_SCHAR*)
{
    return fail(s, isc_bad_stmt_handle);
}
// The service manager: the stand-in never gets as far as needing it, but the client must offer it.
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS* s, unsigned short, const ISC_SCHAR*,
                                                        isc_svc_handle*, unsigned short, const ISC_SCHAR*)
{
    return fail(s, isc_bad_svc_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_service_detach(ISC_STATUS* s, isc_svc_handle*)
{
    return fail(s, isc_bad_svc_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_service_query(ISC_STATUS* s, isc_svc_handle*, isc_resv_handle*,
                                                       unsigned short, const ISC_SCHAR*, unsigned short,
                                                       const ISC_SCHAR*, unsigned short, ISC_SCHAR*)
{
    return fail(s, isc_bad_svc_handle);
}
STANDIN_EXPORT ISC_STATUS ISC_EXPORT isc_service_start(ISC_STATUS* s, isc_svc_handle*, isc_resv_handle*, unsigned short,
                                                       const ISC_SCHAR*)
{
    return fail(s, isc_bad_svc_handle);
}
STANDIN_EXPORT int ISC_EXPORT isc_get_client_major_version() { return 3; }
STANDIN_EXPORT int ISC_EXPORT isc_get_client_minor_version() { return 0; }
