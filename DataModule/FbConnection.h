#pragma once
// A thin RAII layer over the Firebird client library: one connection, its transactions and
// statements. Every failure becomes an FbError carrying the composed message. Text is UTF-8
// inside the program; statement texts travel to the server in Windows-1252.
#include <ibase.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FbError.h"
#include "FbParams.h"

namespace fbdata {

class FbTransaction;

// The server went away or stopped answering while a call was under way.
bool isLostServer(const FbError& e);

class FbConnection;

// Attaches `connection`. A database in single-user shutdown refuses a second attachment; the
// one a stopped run held goes away only when the server notices, so a refusal of that kind is
// tried again for a few seconds before it counts.
void attachOnceFree(FbConnection& connection);

class FbConnection {
public:
    FbConnection() = default;
    ~FbConnection();  // closes; errors are swallowed here
    FbConnection(const FbConnection&) = delete;
    FbConnection& operator=(const FbConnection&) = delete;

    // Replaces the line `name`=value or appends it, then closes an open connection without a
    // word, so that the next open uses the new values.
    void SetParam(const std::string& name, const std::string& value);
    std::string Param(const std::string& name) const;

    // Attaches with Database, User_Name, Password and CharacterSet, and without the database's
    // own triggers where NoDBTriggers is not empty; opening an open connection does nothing.
    // The password leaves the parameter list with the attach, whatever its outcome.
    void Open();
    // Commits a still-active transaction, then detaches; closing a closed connection does nothing.
    // A failed close still leaves the connection closed.
    void Close();
    void SetConnected(bool connected) { connected ? Open() : Close(); }
    // Has the server create Database, with the same parameters as Open, and attaches to it.
    void CreateDatabase();
    // Has the server remove the attached database, file and all; the connection is closed after.
    void DropDatabase();
    bool Connected() const { return db_ != 0; }

    // Read once after the attach.
    const std::string& serverVersion() const { return serverVersion_; }

    FbTransaction* defaultTransaction() const { return defaultTransaction_; }
    void setDefaultTransaction(FbTransaction* t) { defaultTransaction_ = t; }

    // Runs right before each attach, with the connection still closed: the place to hand the
    // login to the parameter list.
    std::function<void(FbConnection&)> beforeConnect;

    isc_db_handle* handle() { return &db_; }

private:
    friend class FbTransaction;
    void attach(bool create);

    FbParams params_;
    isc_db_handle db_ = 0;
    std::string serverVersion_;
    FbTransaction* defaultTransaction_ = nullptr;
    std::vector<FbTransaction*> transactions_;
};

struct TxOptions {
    enum class Isolation { Unspecified, Snapshot, ReadCommitted };
    bool readOnly = false;
    bool wait = false;  // no-wait: a lock held by another attachment fails the statement at once
    Isolation isolation = Isolation::Unspecified;
};

class FbTransaction {
public:
    explicit FbTransaction(FbConnection* connection = nullptr, TxOptions chosen = {});
    ~FbTransaction();  // rolls back when still active; errors are swallowed here
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    void setConnection(FbConnection* connection);
    FbConnection* connection() const { return connection_; }
    TxOptions options;

    void StartTransaction();
    void Commit();  // a hard commit
    void Rollback();
    bool Active() const { return tr_ != 0; }
    isc_tr_handle* handle() { return &tr_; }

private:
    friend class FbConnection;
    FbConnection* connection_ = nullptr;
    isc_tr_handle tr_ = 0;
};

// Starts `tx` unless it is active already, and rolls back what it started unless committed:
// a transaction the caller started is left to the caller.
class TransactionGuard {
public:
    explicit TransactionGuard(FbTransaction& tx);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
    // Commits what the guard started; a failed commit is rolled back and raised.
    void commit();

private:
    FbTransaction& tx_;
    bool owned_;
};

// A value as it came from the server: text in the connection character set, numbers as decimal text.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// A row as the client library left it in its buffers, valid only during the call that hands it
// over: for reads that look at every value once and keep none, without a copy of each.
class RowView {
public:
    explicit RowView(const XSQLDA& da) : da_(da) {}
    std::size_t size() const { return static_cast<std::size_t>(da_.sqld); }
    bool isNull(std::size_t i) const { return *da_.sqlvar[i].sqlind < 0; }
    // The bytes of a text value; empty for a null and for every other type.
    std::string_view bytes(std::size_t i) const;
    // A whole number as it came, its scale not applied; 0 for a null and for every other type.
    long long integer(std::size_t i) const;

private:
    const XSQLDA& da_;
};

// What a statement is, as its caller knows: a schema statement (CREATE, ALTER, DROP, COMMENT ON,
// GRANT, REVOKE …) goes to the server in one immediate call; a statement on data is prepared and
// executed, so that the rows it changed can be counted.
enum class Sent { Data, Schema };

class FbQuery {
public:
    explicit FbQuery(FbConnection* connection = nullptr) : connection_(connection) {}
    void setConnection(FbConnection* connection) { connection_ = connection; }
    // nullptr: the connection's default transaction.
    FbTransaction* transaction = nullptr;

    // Executes the statement on data `sql` once. When the transaction is not active it is started
    // for this statement alone and ends right after it: committed on success, rolled back on
    // failure. Returns the number of rows changed.
    long long ExecSQL(const std::string& sql);
    // Like ExecSQL, for the schema statement `sql`.
    void execSchema(const std::string& sql);
    // Like ExecSQL, for a statement that returns rows; all rows are fetched.
    std::vector<Row> rows(const std::string& sql);
    // Like rows, handing each row over as it is fetched, for reads too large to keep.
    using RowSink = std::function<void(Row&&)>;
    void each(const std::string& sql, const RowSink& each);
    // Like each, handing each row over where it lies: nothing is copied or converted.
    using RowViewSink = std::function<void(const RowView&)>;
    void scan(const std::string& sql, const RowViewSink& each);
    // Executes `statements`, each of them `sent`, in one transaction, `before` right before each and
    // `after` once after the last, before the commit, with the number of rows they changed:
    // together they take effect, or none does; `after` may raise. Returns the number of rows changed.
    long long execTogether(const std::vector<std::string>& statements, Sent sent,
                           const std::function<void(const std::string&)>& before = {},
                           const std::function<void(long long changed)>& after = {});

    // Called with each statement text right before it goes to the server.
    std::function<void(const std::string&)> onExecute;

private:
    long long run(const std::string& sql, const RowSink* rows, const RowViewSink* views = nullptr,
                  Sent sent = Sent::Data);
    FbConnection* connection_;
};

// Reads in a read-only snapshot of their own, beside whatever else the connection does: every
// read sees the same state. Committed when it goes.
class FbSnapshot {
public:
    explicit FbSnapshot(FbConnection& connection);
    ~FbSnapshot();
    FbSnapshot(const FbSnapshot&) = delete;
    FbSnapshot& operator=(const FbSnapshot&) = delete;
    std::vector<Row> rows(const std::string& sql) { return query_.rows(sql); }
    void each(const std::string& sql, const FbQuery::RowSink& each) { query_.each(sql, each); }
    void scan(const std::string& sql, const FbQuery::RowViewSink& each) { query_.scan(sql, each); }

private:
    FbTransaction tx_;
    FbQuery query_;
};

}  // namespace fbdata
