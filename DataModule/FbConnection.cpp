#include "FbConnection.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <QRegularExpression>
#include <QStringList>

#include "Cp1252.h"
#include "FbClient.h"

namespace fbdata {
namespace {

constexpr unsigned short kDialect = 3;

bool isLostServer(const EFbError& e)
{
    return e.has(isc_network_error) || e.has(isc_net_read_err) || e.has(isc_net_write_err) ||
           e.has(isc_lost_db_connection) || e.has(isc_conn_lost) || e.has(isc_att_shutdown);
}

void addString(std::string& dpb, char item, const std::string& value)
{
    if (value.size() > 255)
        throw EFbError(std::string(kErrorPrefix) + " Ein Verbindungsparameter ist länger als 255 Bytes.");
    dpb += item;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// Schema statements go to the server in one immediate call; everything else is prepared.
bool isSchemaStatement(const QString& sql)
{
    const QString word = sql.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toUpper();
    static const QStringList kWords = {QStringLiteral("CREATE"), QStringLiteral("ALTER"),   QStringLiteral("DROP"),
                                       QStringLiteral("RECREATE"), QStringLiteral("COMMENT"), QStringLiteral("GRANT"),
                                       QStringLiteral("REVOKE")};
    return kWords.contains(word);
}

struct Sqlda {
    explicit Sqlda(short n)
        : raw(new char[XSQLDA_LENGTH(n)]())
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
        out.buffers.emplace_back(new char[v.sqllen + 2]());
        v.sqldata = out.buffers.back().get();
        v.sqlind = &out.nulls[i];
        v.sqltype |= 1;
    }
}

QByteArray decimal(long long value, short scale)
{
    if (scale >= 0) return QByteArray::number(value);
    QByteArray digits = QByteArray::number(value < 0 ? -value : value);
    while (digits.size() <= -scale) digits.prepend('0');
    digits.insert(digits.size() + scale, '.');
    return value < 0 ? "-" + digits : digits;
}

Row readRow(Sqlda& out)
{
    XSQLDA* da = out.da();
    Row row;
    row.reserve(da->sqld);
    for (short i = 0; i < da->sqld; ++i) {
        const XSQLVAR& v = da->sqlvar[i];
        if (*v.sqlind < 0) { row.emplace_back(std::nullopt); continue; }
        const char* d = v.sqldata;
        switch (v.sqltype & ~1) {
        case SQL_TEXT: row.emplace_back(QByteArray(d, v.sqllen)); break;
        case SQL_VARYING: {
            short len;
            std::memcpy(&len, d, sizeof len);
            row.emplace_back(QByteArray(d + 2, len));
            break;
        }
        case SQL_SHORT: { short x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_LONG: { ISC_LONG x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_INT64: { ISC_INT64 x; std::memcpy(&x, d, sizeof x); row.emplace_back(decimal(x, v.sqlscale)); break; }
        case SQL_DOUBLE: { double x; std::memcpy(&x, d, sizeof x); row.emplace_back(QByteArray::number(x, 'g', 17)); break; }
        case SQL_FLOAT: { float x; std::memcpy(&x, d, sizeof x); row.emplace_back(QByteArray::number(x, 'g', 9)); break; }
        default: row.emplace_back(std::nullopt); break;
        }
    }
    return row;
}

int statementType(const FbClient& c, isc_stmt_handle* stmt)
{
    ISC_STATUS_ARRAY status{};
    const char item = isc_info_sql_stmt_type;
    char buf[16] = {};
    if (c.dsql_sql_info(status, stmt, 1, &item, sizeof buf, buf) || buf[0] != isc_info_sql_stmt_type) return 0;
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
    const char* p = buf + 3;
    while (p < buf + sizeof buf && *p != isc_info_end) {
        const char kind = *p++;
        const short len = static_cast<short>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
        p += 2;
        long long v = 0;
        for (short k = len - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
        if (kind == isc_info_req_update_count || kind == isc_info_req_insert_count || kind == isc_info_req_delete_count)
            total += v;
        p += len;
    }
    return total;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFbConnection::~TFbConnection()
{
    try {
        Close();
    } catch (...) {
    }
    for (TFbTransaction* t : transactions_) t->connection_ = nullptr;
}

void TFbConnection::setParamQuietly(const QString& name, const QString& value)
{
    auto it = std::find_if(params_.begin(), params_.end(),
                           [&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it != params_.end())
        it->second = value;
    else
        params_.emplace_back(name, value);
}

void TFbConnection::SetParam(const QString& name, const QString& value)
{
    Close();
    setParamQuietly(name, value);
}

QString TFbConnection::Param(const QString& name) const
{
    for (const auto& [n, v] : params_)
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

void TFbConnection::Open()
{
    if (Connected()) return;
    const FbClient& c = fbClient();
    if (BeforeConnect) BeforeConnect(*this);

    const bool utf8 = c.supportsUtf8FileName();
    const QString database = Param(QStringLiteral("Database"));
    const std::string file = utf8 ? database.toUtf8().toStdString() : database.toLocal8Bit().toStdString();
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    addString(dpb, isc_dpb_user_name, Param(QStringLiteral("User_Name")).toUtf8().toStdString());
    addString(dpb, isc_dpb_password, Param(QStringLiteral("Password")).toUtf8().toStdString());
    addString(dpb, isc_dpb_lc_ctype, Param(QStringLiteral("CharacterSet")).toUtf8().toStdString());
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(1);
    dpb += static_cast<char>(kDialect);
    if (utf8) {
        dpb += static_cast<char>(isc_dpb_utf8_filename);
        dpb += static_cast<char>(0);
    }
    // The parameter block holds the password: wipe our copy whatever happens.
    struct Wipe {
        std::string& s;
        ~Wipe() { std::fill(s.begin(), s.end(), '\0'); }
    } wipe{dpb};

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    c.attach_database(status, 0, file.c_str(), &db, static_cast<short>(dpb.size()), dpb.data());
    check(status);
    db_ = db;

    const char item = isc_info_firebird_version;
    char buf[256] = {};
    serverVersion_.clear();
    if (!c.database_info(status, &db_, 1, &item, sizeof buf, buf) && buf[0] == isc_info_firebird_version) {
        // item, 2-byte length, count, then length-prefixed strings; the first names the server
        const auto len = static_cast<unsigned char>(buf[4]);
        serverVersion_ = QString::fromLatin1(buf + 5, std::min<int>(len, sizeof buf - 5));
    }
}

void TFbConnection::Close()
{
    if (!Connected()) return;
    std::optional<EFbError> failure;
    for (TFbTransaction* t : transactions_) {
        if (!t->Active()) continue;
        try {
            t->Commit();
        } catch (const EFbError& e) {
            if (!isLostServer(e) && !failure) failure = e;
            try { t->Rollback(); } catch (...) {}
            t->tr_ = 0;
        }
    }
    // Clear the handle first, so that a failed detach leaves a closed connection behind.
    isc_db_handle db = db_;
    db_ = 0;
    serverVersion_.clear();
    ISC_STATUS_ARRAY status{};
    fbClient().detach_database(status, &db);
    if (status[0] == 1 && status[1]) {
        EFbError e = statusError(status);
        if (!isLostServer(e) && !failure) failure = e;
    }
    if (failure) throw *failure;
}

// ---------------------------------------------------------------------------------------------

TFbTransaction::TFbTransaction(TFbConnection* connection, TxOptions options) : Options(options)
{
    SetConnection(connection);
}

TFbTransaction::~TFbTransaction()
{
    if (Active()) {
        try { Rollback(); } catch (...) {}
    }
    SetConnection(nullptr);
}

void TFbTransaction::SetConnection(TFbConnection* connection)
{
    if (connection_) {
        auto& list = connection_->transactions_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    connection_ = connection;
    if (connection_) connection_->transactions_.push_back(this);
}

void TFbTransaction::StartTransaction()
{
    if (!connection_ || !connection_->Connected())
        throw EFbError(std::string(kErrorPrefix) + " Keine Verbindung zur Datenbank.");
    if (Active()) return;
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    tpb += static_cast<char>(Options.readOnly ? isc_tpb_read : isc_tpb_write);
    tpb += static_cast<char>(Options.wait ? isc_tpb_wait : isc_tpb_nowait);
    switch (Options.isolation) {
    case TxOptions::Isolation::Unspecified: break;
    case TxOptions::Isolation::Snapshot: tpb += static_cast<char>(isc_tpb_concurrency); break;
    case TxOptions::Isolation::ReadCommitted:
        tpb += static_cast<char>(isc_tpb_read_committed);
        tpb += static_cast<char>(isc_tpb_rec_version);
        break;
    }
    ISC_STATUS_ARRAY status{};
    fbClient().start_transaction(status, &tr_, 1, connection_->Handle(), static_cast<unsigned short>(tpb.size()),
                                 tpb.data());
    check(status);
}

void TFbTransaction::Commit()
{
    if (!Active()) return;
    ISC_STATUS_ARRAY status{};
    fbClient().commit_transaction(status, &tr_);
    check(status);
    tr_ = 0;
}

void TFbTransaction::Rollback()
{
    if (!Active()) return;
    ISC_STATUS_ARRAY status{};
    fbClient().rollback_transaction(status, &tr_);
    tr_ = 0;  // even a failed rollback leaves nothing we could still use
    check(status);
}

// ---------------------------------------------------------------------------------------------

long long TFbQuery::ExecSQL(const QString& sql) { return run(sql, nullptr); }

std::vector<Row> TFbQuery::Open(const QString& sql)
{
    std::vector<Row> rows;
    run(sql, &rows);
    return rows;
}

long long TFbQuery::run(const QString& sql, std::vector<Row>* rows)
{
    if (!connection_) throw EFbError(std::string(kErrorPrefix) + " Der Abfrage ist keine Verbindung zugeordnet.");
    connection_->Open();
    TFbTransaction* tx = Transaction ? Transaction : connection_->DefaultTransaction();
    if (!tx) throw EFbError(std::string(kErrorPrefix) + " Der Verbindung ist keine Transaktion zugeordnet.");
    const FbClient& c = fbClient();
    const QByteArray text = toCp1252(sql);
    if (OnExecute) OnExecute(sql);

    const bool ownTransaction = !tx->Active();
    if (ownTransaction) tx->StartTransaction();

    isc_stmt_handle stmt = 0;
    auto freeStatement = [&] {
        if (stmt) {
            ISC_STATUS_ARRAY st{};
            c.dsql_free_statement(st, &stmt, DSQL_drop);
            stmt = 0;
        }
    };
    long long changed = 0;
    try {
        ISC_STATUS_ARRAY status{};
        if (!rows && isSchemaStatement(sql)) {
            c.dsql_execute_immediate(status, connection_->Handle(), tx->Handle(), 0, text.constData(), kDialect, nullptr);
            check(status);
        } else {
            c.dsql_allocate_statement(status, connection_->Handle(), &stmt);
            check(status);
            Sqlda out(1);
            c.dsql_prepare(status, tx->Handle(), &stmt, 0, text.constData(), kDialect, out.da());
            check(status);
            if (rows && out.da()->sqld > 0) {
                const short n = out.da()->sqld;
                out = Sqlda(n);
                c.dsql_describe(status, &stmt, kDialect, out.da());
                check(status);
                bindOutput(out);
            }
            if (rows && out.da()->sqld > 0 && statementType(c, &stmt) == isc_info_sql_stmt_exec_procedure) {
                // A block without SUSPEND hands its one row back with the execute call.
                c.dsql_execute2(status, tx->Handle(), &stmt, kDialect, nullptr, out.da());
                check(status);
                rows->push_back(readRow(out));
            } else {
                c.dsql_execute(status, tx->Handle(), &stmt, kDialect, nullptr);
                check(status);
            }
            if (rows && out.da()->sqld > 0 && statementType(c, &stmt) != isc_info_sql_stmt_exec_procedure) {
                for (;;) {
                    const ISC_STATUS rc = c.dsql_fetch(status, &stmt, kDialect, out.da());
                    if (rc == 100) break;
                    check(status);
                    rows->push_back(readRow(out));
                }
            }
            changed = changedRows(c, &stmt);
        }
    } catch (...) {
        if (ownTransaction) {
            try { tx->Rollback(); } catch (...) {}
        }
        freeStatement();
        throw;
    }
    if (ownTransaction) {
        try {
            tx->Commit();
        } catch (...) {
            try { tx->Rollback(); } catch (...) {}
            freeStatement();
            throw;
        }
    }
    freeStatement();
    return changed;
}

}  // namespace fbdata
