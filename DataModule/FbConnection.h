#pragma once
// A thin RAII layer over the Firebird client library: one connection, its transactions and
// statements. Every failure becomes an EFbError carrying the composed message.
#include <ibase.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "FbError.h"

namespace fbdata {

class TFbTransaction;

class TFbConnection {
public:
    TFbConnection() = default;
    ~TFbConnection();  // closes; errors are swallowed here
    TFbConnection(const TFbConnection&) = delete;
    TFbConnection& operator=(const TFbConnection&) = delete;

    // Replaces the line `name`=value or appends it. Closes an open connection first,
    // so that the next open uses the new values.
    void SetParam(const QString& name, const QString& value);
    QString Param(const QString& name) const;

    // Attaches with Database, User_Name, Password and CharacterSet; opening an open connection does nothing.
    void Open();
    // Commits a still-active transaction, then detaches; closing a closed connection does nothing.
    void Close();
    void SetConnected(bool connected) { connected ? Open() : Close(); }
    bool Connected() const { return db_ != 0; }

    // Read once after the attach.
    const QString& ServerVersion() const { return serverVersion_; }

    TFbTransaction* DefaultTransaction() const { return defaultTransaction_; }
    void SetDefaultTransaction(TFbTransaction* t) { defaultTransaction_ = t; }

    // Runs right before each attach, with the connection still closed: the place to
    // hand the login to the parameter list.
    std::function<void(TFbConnection&)> BeforeConnect;

    isc_db_handle* Handle() { return &db_; }

private:
    friend class TFbTransaction;
    void setParamQuietly(const QString& name, const QString& value);

    std::vector<std::pair<QString, QString>> params_;
    isc_db_handle db_ = 0;
    QString serverVersion_;
    TFbTransaction* defaultTransaction_ = nullptr;
    std::vector<TFbTransaction*> transactions_;
};

struct TxOptions {
    enum class Isolation { Unspecified, Snapshot, ReadCommitted };
    bool readOnly = false;
    bool wait = false;  // no-wait: a lock held by another attachment fails the statement at once
    Isolation isolation = Isolation::Unspecified;
};

class TFbTransaction {
public:
    explicit TFbTransaction(TFbConnection* connection = nullptr, TxOptions options = {});
    ~TFbTransaction();  // rolls back when still active; errors are swallowed here
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    void SetConnection(TFbConnection* connection);
    TFbConnection* Connection() const { return connection_; }
    TxOptions Options;

    void StartTransaction();
    void Commit();    // a hard commit
    void Rollback();
    bool Active() const { return tr_ != 0; }
    isc_tr_handle* Handle() { return &tr_; }

private:
    friend class TFbConnection;
    TFbConnection* connection_ = nullptr;
    isc_tr_handle tr_ = 0;
};

// A value as it came from the server: text in the connection character set, numbers as decimal text.
using Value = std::optional<QByteArray>;
using Row = std::vector<Value>;

class TFbQuery {
public:
    explicit TFbQuery(TFbConnection* connection = nullptr) : connection_(connection) {}
    void SetConnection(TFbConnection* connection) { connection_ = connection; }
    // nullptr: the connection's default transaction.
    TFbTransaction* Transaction = nullptr;

    // Executes `sql` once. When the transaction is not active it is started for this
    // statement alone and ends right after it: committed on success, rolled back on failure.
    // Returns the number of rows changed.
    long long ExecSQL(const QString& sql);
    // Like ExecSQL, for a statement that returns rows; all rows are fetched.
    std::vector<Row> Open(const QString& sql);

    // Called with each statement text right before it goes to the server.
    std::function<void(const QString&)> OnExecute;

private:
    long long run(const QString& sql, std::vector<Row>* rows);
    TFbConnection* connection_;
};

}  // namespace fbdata
