#include "FbConnection.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "../Platform/Utf.h"
#include "Cp1252.h"
#include "FbClient.h"

namespace fbdata {
namespace {

constexpr unsigned short kDialect = 3;
constexpr unsigned kSmallestPage = 4096;

// Makes one client call, unless a test has it fail; raises what the call reported.
template <typename Call>
void call(ClientCall kind, const std::string& sql, Call&& c)
{
    callClient(kind, sql, c);
}

// A function the loaded client library lacks (a stand-in, say).
FbError notOffered(const FbClient& c, const char* function)
{
    return FbError(std::string(kErrorPrefix) + " Die Client-Bibliothek \"" + c.libraryName +
                   "\" bietet die Funktion \"" + function + "\" nicht an.");
}

// A statement handle of the connection, dropped on every path.
class StatementHandle {
public:
    explicit StatementHandle(FbConnection& connection)
    {
        // Needs an attached connection. When the allocation fails, check() throws and the
        // destructor does not run.
        ISC_STATUS_ARRAY status{};
        fbClient().dsql_allocate_statement(status, connection.handle(), &handle_);
        check(status);
    }
    ~StatementHandle()
    {
        if (!handle_) return;
        ISC_STATUS_ARRAY st{};
        // The status is ignored, since a destructor must not throw while another error may be on
        // its way.
        fbClient().dsql_free_statement(st, &handle_, DSQL_drop);
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    isc_stmt_handle* get() { return &handle_; }

private:
    isc_stmt_handle handle_ = 0;
};

// The descriptor the client fills, together with the memory its columns point into. raw is a
// zeroed block with room for n columns; buffers and nulls must live as long as the descriptor is
// used, because sqldata and sqlind point into them.
struct Sqlda {
    explicit Sqlda(short n) : raw(new char[XSQLDA_LENGTH(n)]())
    {
        da()->version = SQLDA_VERSION1;
        da()->sqln = n;
    }
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(raw.get()); }
    std::unique_ptr<char[]> raw;
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<short> nulls;
};

// Makes every output column readable: strings as they are, other types as text of the server's making.
void bindOutput(Sqlda& out)
{
    XSQLDA* da = out.da();
    // Sized once, before the addresses of its elements go into sqlind; growing it later would
    // leave those pointers dangling.
    out.nulls.assign(da->sqld, 0);
    for (short i = 0; i < da->sqld; ++i) {
        XSQLVAR& v = da->sqlvar[i];
        const short type = v.sqltype & ~1;
        switch (type) {
        case SQL_TEXT: case SQL_VARYING: case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_DOUBLE: case SQL_FLOAT:
            break;
        default:  // dates, booleans and the like: let the server convert them to text
            v.sqltype = SQL_VARYING | (v.sqltype & 1);
            v.sqllen = 64;
            v.sqlsubtype = 0;
            break;
        }
        // Two bytes more than the value, for the length that precedes the text of a SQL_VARYING
        // column.
        out.buffers.emplace_back(new char[v.sqllen + 2]());
        v.sqldata = out.buffers.back().get();
        v.sqlind = &out.nulls[i];
        // The low bit of sqltype says that the column may be null. With it set the client reports
        // null through sqlind, which readRow() looks at for each column.
        v.sqltype |= 1;
    }
}

// Writes a scaled integer without going through floating point. With scale -2, 5 is padded to
// "005" and becomes "0.05", and -1234 becomes "-12.34". The padding keeps at least one digit
// before the point.
std::string decimal(long long value, short scale)
{
    if (scale >= 0) return std::to_string(value);
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart in long
    // long.
    std::string digits = std::to_string(value < 0 ? -static_cast<unsigned long long>(value) : value);
    while (static_cast<int>(digits.size()) <= -scale) digits.insert(digits.begin(), '0');
    digits.insert(digits.size() + scale, 1, '.');
    return value < 0 ? "-" + digits : digits;
}

std::string floating(double value, int digits)
{
    // The callers pass 17 digits for a double and 9 for a float, enough to read the same binary
    // value back from the text.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    return buf;
}

// Copies the current row out of the buffers, which the next fetch overwrites. Expects a descriptor
// that bindOutput() has prepared.
Row readRow(Sqlda& out)
{
    XSQLDA* da = out.da();
    Row row;
    row.reserve(da->sqld);
    for (short i = 0; i < da->sqld; ++i) {
        const XSQLVAR& v = da->sqlvar[i];
        // A negative indicator means null; the data buffer then holds no value.
        if (*v.sqlind < 0) { row.emplace_back(std::nullopt); continue; }
        const char* d = v.sqldata;
        switch (v.sqltype & ~1) {
        // A CHAR column has its full declared length, trailing blanks included.
        case SQL_TEXT: row.emplace_back(std::string(d, v.sqllen)); break;
        case SQL_VARYING: {
            short len;
            // Copied with memcpy, as are the numbers below, because a char buffer need not be
            // aligned for the type.
            std::memcpy(&len, d, sizeof len);
            row.emplace_back(std::string(d + 2, len));
            break;
        }
        case SQL_SHORT: { short x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_LONG: { ISC_LONG x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_DOUBLE: { double x; std::memcpy(&x, d, sizeof x); row.emplace_back(floating(x, 17)); break; }
        case SQL_FLOAT: { float x; std::memcpy(&x, d, sizeof x); row.emplace_back(floating(x, 9)); break; }
        default: row.emplace_back(std::nullopt); break;
        }
    }
    return row;
}

}  // namespace

std::string_view RowView::bytes(std::size_t i) const
{
    const XSQLVAR& v = da_.sqlvar[i];
    if (*v.sqlind < 0) return {};
    switch (v.sqltype & ~1) {
    case SQL_TEXT: return {v.sqldata, static_cast<std::size_t>(v.sqllen)};
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, v.sqldata, sizeof len);
        return {v.sqldata + 2, len};
    }
    default: return {};
    }
}

long long RowView::integer(std::size_t i) const
{
    const XSQLVAR& v = da_.sqlvar[i];
    if (*v.sqlind < 0) return 0;
    switch (v.sqltype & ~1) {
    case SQL_SHORT: { short x; std::memcpy(&x, v.sqldata, sizeof x); return x; }
    case SQL_LONG: { ISC_LONG x; std::memcpy(&x, v.sqldata, sizeof x); return x; }
    case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, v.sqldata, sizeof x); return x; }
    default: return 0;
    }
}

namespace {

int statementType(const FbClient& c, isc_stmt_handle* stmt)
{
    ISC_STATUS_ARRAY status{};
    const char item = isc_info_sql_stmt_type;
    char buf[16] = {};
    // 0 stands for "not known": run() then treats the statement as one whose rows are fetched.
    if (c.dsql_sql_info(status, stmt, 1, &item, sizeof buf, buf) || buf[0] != isc_info_sql_stmt_type) return 0;
    // The answer is the item, a two-byte length and the value, both with the low byte first.
    // Length bytes 4 0 and value bytes 8 0 0 0 give 8.
    const int len = static_cast<unsigned char>(buf[1]) | (static_cast<unsigned char>(buf[2]) << 8);
    int v = 0;
    for (int k = len - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(buf[3 + k]);
    return v;
}

long long changedRows(const FbClient& c, isc_stmt_handle* stmt)
{
    ISC_STATUS_ARRAY status{};
    const char item = isc_info_sql_records;
    char buf[64] = {};
    if (c.dsql_sql_info(status, stmt, 1, &item, sizeof buf, buf) || buf[0] != isc_info_sql_records) return 0;
    long long total = 0;
    // Past the item and its two-byte length begins a list of counters, each a kind, a two-byte
    // length and a value, closed by isc_info_end.
    const char* p = buf + 3;
    while (p < buf + sizeof buf && *p != isc_info_end) {
        const char kind = *p++;
        const auto byte = [](char b) { return static_cast<unsigned char>(b); };
        const short len = static_cast<short>(byte(p[0]) | (byte(p[1]) << 8));
        p += 2;
        long long v = 0;
        for (short k = len - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
        // Counters of other kinds, such as rows read by a select, are skipped. Three updated and
        // two inserted rows give 5.
        if (kind == isc_info_req_update_count || kind == isc_info_req_insert_count || kind == isc_info_req_delete_count)
            total += v;
        p += len;
    }
    return total;
}

}  // namespace

// Errors that mean the attachment is gone anyway. Close() does not report them, since there is
// nothing left to commit or detach.
bool isLostServer(const FbError& e)
{
    return e.has(isc_network_error) || e.has(isc_net_read_err) || e.has(isc_net_write_err) ||
           e.has(isc_lost_db_connection) || e.has(isc_conn_lost) || e.has(isc_att_shutdown);
}

// ---------------------------------------------------------------------------------------------

FbConnection::~FbConnection()
{
    try {
        Close();
    } catch (...) {
    }
    // Transactions that outlive the connection must not reach back into its list when they are
    // destroyed.
    for (FbTransaction* t : transactions_) t->connection_ = nullptr;
}

void FbConnection::SetParam(const std::string& name, const std::string& value)
{
    // Assigned first: a close that fails must not keep the new value out.
    params_.set(name, value);
    // The close is a side effect of the assignment, not a step of its own: it never raises, and
    // it leaves the connection closed whatever the server says.
    try {
        Close();
    } catch (const std::exception&) {
    }
}

std::string FbConnection::Param(const std::string& name) const { return params_.get(name); }

void FbConnection::Open()
{
    if (Connected()) return;
    attach(false);
}

void FbConnection::CreateDatabase()
{
    if (Connected()) throw FbError(std::string(kErrorPrefix) + " Die Verbindung ist schon geöffnet.");
    attach(true);
}

void FbConnection::DropDatabase()
{
    if (!Connected()) throw FbError(std::string(kErrorPrefix) + " Keine Verbindung zur Datenbank.");
    for (FbTransaction* t : transactions_) {
        if (!t->Active()) continue;
        try { t->Rollback(); } catch (...) {}
        t->tr_ = 0;
    }
    const FbClient& c = fbClient();
    if (!c.drop_database) throw notOffered(c, "isc_drop_database");
    // The server detaches with the drop; a failed drop leaves the attachment as it was.
    call(ClientCall::Drop, {}, [&](ISC_STATUS* st) { c.drop_database(st, &db_); });
    db_ = 0;
    serverVersion_.clear();
}

void FbConnection::attach(bool create)
{
    // The password is needed for the attach only: gone from the list on every path out of here.
    struct ForgetPassword {
        FbConnection& c;
        ~ForgetPassword() { c.params_.erase("Password"); }
    } forget{*this};

    const FbClient& c = fbClient();
    if (beforeConnect) beforeConnect(*this);

    const bool utf8 = c.supportsUtf8FileName();
    const std::string database = Param("Database");
    const std::string file = utf8 ? database : platform::toLocal8Bit(database);
    // The parameter block holds the password: wipe our copies whatever happens. Room for every
    // item up front (each at most 257 bytes), so that no growing leaves a copy in a freed buffer.
    std::string dpb;
    dpb.reserve(1024);
    dpb += static_cast<char>(isc_dpb_version1);
    struct Wipe {
        std::string& s;
        ~Wipe() { wipe(s); }
    } wipeDpb{dpb};
    std::string password = Param("Password");
    Wipe wipePassword{password};
    addString(dpb, isc_dpb_user_name, Param("User_Name"));
    addString(dpb, isc_dpb_password, password);
    addString(dpb, isc_dpb_lc_ctype, Param("CharacterSet"));
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(1);
    dpb += static_cast<char>(kDialect);
    if (utf8) {
        dpb += static_cast<char>(isc_dpb_utf8_filename);
        dpb += static_cast<char>(0);
    }
    // The database's own triggers on connect, disconnect and transactions stay quiet for this
    // attachment; the server allows that to an administrator and the database's owner only.
    if (!Param("NoDBTriggers").empty()) {
        dpb += static_cast<char>(isc_dpb_no_db_triggers);
        dpb += static_cast<char>(1);
        dpb += static_cast<char>(1);
    }
    if (create) {
        // As small as the server allows: a new database exists only to be dropped again.
        dpb += static_cast<char>(isc_dpb_page_size);
        dpb += static_cast<char>(4);
        for (int i = 0; i < 4; ++i) dpb += static_cast<char>((kSmallestPage >> (8 * i)) & 0xFF);
    }

    isc_db_handle db = 0;
    if (create) {
        if (!c.create_database) throw notOffered(c, "isc_create_database");
        call(ClientCall::Create, {}, [&](ISC_STATUS* st) {
            c.create_database(st, 0, file.c_str(), &db, static_cast<short>(dpb.size()), dpb.data(), 0);
        });
    } else {
        call(ClientCall::Attach, {}, [&](ISC_STATUS* st) {
            c.attach_database(st, 0, file.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
        });
    }
    db_ = db;

    ISC_STATUS_ARRAY status{};
    const char item = isc_info_firebird_version;
    char buf[256] = {};
    serverVersion_.clear();
    if (!c.database_info(status, &db_, 1, &item, sizeof buf, buf) && buf[0] == isc_info_firebird_version) {
        // item, 2-byte length, count, then length-prefixed strings; the first names the server
        const auto len = static_cast<unsigned char>(buf[4]);
        serverVersion_.assign(buf + 5, std::min<std::size_t>(len, sizeof buf - 5));
    }
}

// Commits the active transactions, then detaches. The first failure that is not a lost server is
// kept and thrown at the end, so that one failed commit does not keep the other transactions or
// the detach from their turn.
void FbConnection::Close()
{
    if (!Connected()) return;
    std::optional<FbError> failure;
    for (FbTransaction* t : transactions_) {
        if (!t->Active()) continue;
        try {
            t->Commit();
        } catch (const FbError& e) {
            if (!isLostServer(e) && !failure) failure = e;
            try { t->Rollback(); } catch (...) {}
            // Whatever the rollback did, the handle belongs to an attachment about to end and must
            // not count as active.
            t->tr_ = 0;
        }
    }
    // Clear the handle first, so that a failed detach leaves a closed connection behind.
    isc_db_handle db = db_;
    db_ = 0;
    serverVersion_.clear();
    try {
        call(ClientCall::Detach, {}, [&](ISC_STATUS* st) { fbClient().detach_database(st, &db); });
    } catch (const FbError& e) {
        if (!isLostServer(e) && !failure) failure = e;
    }
    if (failure) throw *failure;
}

// ---------------------------------------------------------------------------------------------

FbTransaction::FbTransaction(FbConnection* connection, TxOptions chosen) : options(chosen)
{
    setConnection(connection);
}

FbTransaction::~FbTransaction()
{
    if (Active()) {
        try { Rollback(); } catch (...) {}
    }
    setConnection(nullptr);
}

void FbTransaction::setConnection(FbConnection* connection)
{
    // Leaves the old connection's list before joining the new one, so a transaction stands in one
    // list at most. A running transaction is not ended here.
    if (connection_) {
        auto& list = connection_->transactions_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    connection_ = connection;
    if (connection_) connection_->transactions_.push_back(this);
}

void FbTransaction::StartTransaction()
{
    if (!connection_ || !connection_->Connected())
        throw FbError(std::string(kErrorPrefix) + " Keine Verbindung zur Datenbank.");
    if (Active()) return;
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    tpb += static_cast<char>(options.readOnly ? isc_tpb_read : isc_tpb_write);
    tpb += static_cast<char>(options.wait ? isc_tpb_wait : isc_tpb_nowait);
    switch (options.isolation) {
    case TxOptions::Isolation::Unspecified: break;
    case TxOptions::Isolation::Snapshot: tpb += static_cast<char>(isc_tpb_concurrency); break;
    case TxOptions::Isolation::ReadCommitted:
        tpb += static_cast<char>(isc_tpb_read_committed);
        tpb += static_cast<char>(isc_tpb_rec_version);
        break;
    }
    call(ClientCall::StartTransaction, {}, [&](ISC_STATUS* st) {
        fbClient().start_transaction(st, &tr_, 1, connection_->handle(), static_cast<unsigned short>(tpb.size()),
                                     tpb.data());
    });
}

void FbTransaction::Commit()
{
    if (!Active()) return;
    call(ClientCall::Commit, {}, [&](ISC_STATUS* st) { fbClient().commit_transaction(st, &tr_); });
    // Reached only after success. A failed commit keeps the handle, so that the caller can still
    // roll back, as Close() and TransactionGuard::commit() do.
    tr_ = 0;
}

void FbTransaction::Rollback()
{
    if (!Active()) return;
    ISC_STATUS_ARRAY status{};
    fbClient().rollback_transaction(status, &tr_);
    tr_ = 0;  // even a failed rollback leaves nothing we could still use
    check(status);
}

// Owns the transaction only if it was not active yet. A guard within another one neither commits
// nor rolls back, and the outermost decides.
TransactionGuard::TransactionGuard(FbTransaction& tx) : tx_(tx), owned_(!tx.Active())
{
    if (owned_) tx_.StartTransaction();
}

TransactionGuard::~TransactionGuard()
{
    // Still active here means that commit() was not reached: an exception or an early return
    // undoes the work.
    if (owned_ && tx_.Active()) {
        try { tx_.Rollback(); } catch (...) {}
    }
}

void TransactionGuard::commit()
{
    if (!owned_) return;
    try {
        tx_.Commit();
    } catch (...) {
        try { tx_.Rollback(); } catch (...) {}
        throw;
    }
}

// ---------------------------------------------------------------------------------------------

long long FbQuery::ExecSQL(const std::string& sql) { return run(sql, nullptr); }

void FbQuery::execSchema(const std::string& sql) { run(sql, nullptr, nullptr, Sent::Schema); }

std::vector<Row> FbQuery::rows(const std::string& sql)
{
    std::vector<Row> rows;
    const RowSink keep = [&rows](Row&& row) { rows.push_back(std::move(row)); };
    run(sql, &keep);
    return rows;
}

void FbQuery::each(const std::string& sql, const RowSink& each) { run(sql, &each); }

void FbQuery::scan(const std::string& sql, const RowViewSink& each) { run(sql, nullptr, &each); }

long long FbQuery::execTogether(const std::vector<std::string>& statements, Sent sent,
                                const std::function<void(const std::string&)>& before,
                                const std::function<void(long long changed)>& after)
{
    if (!connection_) throw FbError(std::string(kErrorPrefix) + " Der Abfrage ist keine Verbindung zugeordnet.");
    connection_->Open();
    FbTransaction* tx = transaction ? transaction : connection_->defaultTransaction();
    if (!tx) throw FbError(std::string(kErrorPrefix) + " Der Verbindung ist keine Transaktion zugeordnet.");
    TransactionGuard together(*tx);
    long long changed = 0;
    for (const std::string& s : statements) {
        if (before) before(s);
        changed += run(s, nullptr, nullptr, sent);
    }
    if (after) after(changed);
    together.commit();
    return changed;
}

long long FbQuery::run(const std::string& sql, const RowSink* rows, const RowViewSink* views, Sent sent)
{
    if (!connection_) throw FbError(std::string(kErrorPrefix) + " Der Abfrage ist keine Verbindung zugeordnet.");
    connection_->Open();
    FbTransaction* tx = transaction ? transaction : connection_->defaultTransaction();
    if (!tx) throw FbError(std::string(kErrorPrefix) + " Der Verbindung ist keine Transaktion zugeordnet.");
    const FbClient& c = fbClient();
    const std::string text = toCp1252(sql);
    if (onExecute) onExecute(sql);

    // Freed once its transaction has ended.
    std::optional<StatementHandle> stmt;
    // Started before the prepare, ended right after the execute: one statement, one transaction.
    TransactionGuard own(*tx);
    long long changed = 0;
    const bool wantsRows = rows || views;
    const auto hand = [&](Sqlda& out) {
        if (views)
            (*views)(RowView(*out.da()));
        else
            (*rows)(readRow(out));
    };
    // A schema statement goes to the server in one immediate call; everything else is prepared.
    if (sent == Sent::Schema) {
        call(ClientCall::Execute, sql, [&](ISC_STATUS* st) {
            c.dsql_execute_immediate(st, connection_->handle(), tx->handle(), 0, text.c_str(), kDialect, nullptr);
        });
    } else {
        stmt.emplace(*connection_);
        Sqlda out(1);
        call(ClientCall::Prepare, sql, [&](ISC_STATUS* st) {
            c.dsql_prepare(st, tx->handle(), stmt->get(), 0, text.c_str(), kDialect, out.da());
        });
        if (wantsRows && out.da()->sqld > 0) {
            const short n = out.da()->sqld;
            out = Sqlda(n);
            ISC_STATUS_ARRAY status{};
            c.dsql_describe(status, stmt->get(), kDialect, out.da());
            check(status);
            bindOutput(out);
        }
        const bool returnsRows = wantsRows && out.da()->sqld > 0;
        const bool singleton = returnsRows && statementType(c, stmt->get()) == isc_info_sql_stmt_exec_procedure;
        if (singleton) {
            // A block without SUSPEND hands its one row back with the execute call.
            call(ClientCall::Execute, sql, [&](ISC_STATUS* st) {
                c.dsql_execute2(st, tx->handle(), stmt->get(), kDialect, nullptr, out.da());
            });
            hand(out);
        } else {
            call(ClientCall::Execute, sql,
                 [&](ISC_STATUS* st) { c.dsql_execute(st, tx->handle(), stmt->get(), kDialect, nullptr); });
        }
        if (returnsRows && !singleton) {
            for (;;) {
                ISC_STATUS rc = 0;
                call(ClientCall::Fetch, sql,
                     [&](ISC_STATUS* st) { rc = c.dsql_fetch(st, stmt->get(), kDialect, out.da()); });
                if (rc == 100) break;
                hand(out);
            }
        }
        changed = changedRows(c, stmt->get());
    }
    own.commit();
    return changed;
}

// ---------------------------------------------------------------------------------------------

FbSnapshot::FbSnapshot(FbConnection& connection)
    : tx_(&connection, {true, false, TxOptions::Isolation::Snapshot}), query_(&connection)
{
    query_.transaction = &tx_;
    tx_.StartTransaction();
}

FbSnapshot::~FbSnapshot()
{
    // If the connection was closed before, the transaction has already ended and this does
    // nothing.
    try { tx_.Commit(); } catch (...) {}
}

void attachOnceFree(FbConnection& connection)
{
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + std::chrono::seconds(10);
    for (;;) {
        try {
            connection.Open();
            return;
        } catch (const FbError& e) {
            if (!e.has(isc_shutdown) || clock::now() >= until) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace fbdata
