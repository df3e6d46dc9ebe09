// The PostgreSQL provider. As with SQLite, all writes of the process to one
// database go through one connection, in a batch (a transaction) that Commit
// ends; each write runs under a savepoint, so a failed one (a duplicate
// address, say) is undone alone and the batch goes on. Each open result is
// read through a connection of its own: a cursor in a read-only repeatable-
// read transaction, fetched in blocks, so opening a query over a large table
// reads one row and the result is a snapshot that the writer's commits do not
// disturb.

#include "db/DBProvider.h"
#include "db/TDBQuery.h"

#include "support/Exception.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <string_view>

namespace linkvane {

namespace {

// Rows fetched at a time once the first row has been read.
constexpr int kFetchBlock = 256;

// Type OIDs of the built-in types (pg_type.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestampTZOid = 1184;
// numeric is mapped to Float by TypeOfOid, so its values pass through a double and lose digits
// beyond its precision.
constexpr Oid kNumericOid = 1700;
constexpr Oid kTextOid = 25;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kBpcharOid = 1042;

// Maps a result column's type OID to the kind Decode reads and Encode writes. Any type not listed
// (arrays, json, uuid and the like) is Unknown, and its values stay text.
TColumnType TypeOfOid(Oid oid) {
    switch (oid) {
    case kBoolOid:
        return TColumnType::Boolean;
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        return TColumnType::Integer;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return TColumnType::Float;
    case kDateOid:
        return TColumnType::Date;
    case kTimestampOid:
        return TColumnType::DateTime;
    case kTimestampTZOid:
        return TColumnType::DateTimeTZ;
    case kTextOid:
    case kVarcharOid:
    case kBpcharOid:
        return TColumnType::Text;
    case kByteaOid:
        return TColumnType::Blob;
    default:
        return TColumnType::Unknown;
    }
}

/// A value in PostgreSQL's text form, read as the column's kind.
TDBValue Decode(const char* text, int length, TColumnType type) {
    // The length comes from PQgetlength. Blob and Unknown columns fall to the default and stay
    // text as the server wrote it.
    const std::string s(text, length);
    switch (type) {
    case TColumnType::Boolean:
        // PostgreSQL writes Booleans as "t" or "f"; any other text is taken as false.
        return TDBValue::Boolean(s == "t" || s == "true");
    case TColumnType::Integer: {
        int64_t v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // Only a number read to its end is taken. Anything else, like a float beyond a double's
        // range, drops through to text unchanged.
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
            return TDBValue::Integer(v);
        }
        break;
    }
    case TColumnType::Float: {
        double v = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) {
            return TDBValue::Float(v);
        }
        break;
    }
    case TColumnType::Date:
    case TColumnType::DateTime:
    case TColumnType::DateTimeTZ: {
        // "infinity" and dates before Christ stay text.
        const QDateTime v = TextToDateTime(s);
        if (v.isValid()) {
            return TDBValue::DateTime(v);
        }
        break;
    }
    default:
        break;
    }
    return TDBValue::Text(s);
}

/// A value in the text form the column's type reads. Null for NULL.
bool Encode(const TDBValue& value, TColumnType type, std::string& out) {
    // For NULL this returns false, and Write then passes a null pointer, which libpq sends as SQL
    // NULL.
    if (value.IsNull()) {
        return false;
    }
    const bool numeric = type == TColumnType::Integer || type == TColumnType::Float;
    if (value.IsBoolean()) {
        // A Boolean goes into a numeric column as "1"/"0" and elsewhere as "true"/"false", which
        // PostgreSQL's boolean input reads; AsString's "True"/"False" is not used here.
        out = numeric ? (value.AsBoolean() ? "1" : "0") : (value.AsBoolean() ? "true" : "false");
    } else if (value.IsInteger() && type == TColumnType::Boolean) {
        // Into a boolean column, any non-zero integer is written as "true".
        out = value.AsInteger() != 0 ? "true" : "false";
    } else if (value.IsDateTime()) {
        const QDateTime dt = value.AsDateTime();
        switch (type) {
        case TColumnType::Date:
            out = dt.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
            break;
        case TColumnType::DateTime:
            // The stored value is local, so a timestamp column receives local wall time with
            // milliseconds.
            out = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
            break;
        case TColumnType::DateTimeTZ: {
            // The zone is written in full so the server gets the instant: -16200 seconds gives 270
            // minutes and "-04:30".
            const int offset = dt.offsetFromUtc();
            const int minutes = std::abs(offset) / 60;
            char zone[16];
            std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                          minutes % 60);
            out = dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString() + zone;
            break;
        }
        default:
            // Text and unknown columns get the "yyyy/mm/dd hh:mm:ss" form of DateTimeToText,
            // without milliseconds.
            out = DateTimeToText(dt);
            break;
        }
    } else {
        out = value.AsString();
    }
    return true;
}

// libpq is loaded when the first PostgreSQL database is opened, not when the
// program starts: it brings a dozen libraries (TLS, LDAP, Kerberos) whose
// loading took a third of the start-up time of every command, most of which
// never open a PostgreSQL database. These pointers stand in for its functions.
#define LINKVANE_LIBPQ_FUNCTIONS(X)                                                                \
    X(PQclear)                                                                                     \
    X(PQcmdTuples)                                                                                 \
    X(PQconnectdbParams)                                                                           \
    X(PQerrorMessage)                                                                              \
    X(PQescapeIdentifier)                                                                          \
    X(PQexec)                                                                                      \
    X(PQexecParams)                                                                                \
    X(PQexecPrepared)                                                                              \
    X(PQfinish)                                                                                    \
    X(PQfname)                                                                                     \
    X(PQfreemem)                                                                                   \
    X(PQftable)                                                                                    \
    X(PQftablecol)                                                                                 \
    X(PQftype)                                                                                     \
    X(PQgetisnull)                                                                                 \
    X(PQgetlength)                                                                                 \
    X(PQgetvalue)                                                                                  \
    X(PQnfields)                                                                                   \
    X(PQntuples)                                                                                   \
    X(PQprepare)                                                                                   \
    X(PQreset)                                                                                     \
    X(PQresultErrorField)                                                                          \
    X(PQresultErrorMessage)                                                                        \
    X(PQresultStatus)                                                                              \
    X(PQsetNoticeProcessor)                                                                        \
    X(PQstatus)                                                                                    \
    X(PQtransactionStatus)

// Each name becomes a pointer of the libpq function's own type in this unnamed namespace, so every
// call in this file goes through the pointer. All are null until LoadLibPq fills them, so it must
// run before any call.
#define LINKVANE_LIBPQ_POINTER(name) decltype(&::name) name = nullptr;
LINKVANE_LIBPQ_FUNCTIONS(LINKVANE_LIBPQ_POINTER)
#undef LINKVANE_LIBPQ_POINTER

/// Loads libpq once per process; a missing library or function is an error
/// of the database's opening, told with the loader's reason.
void LoadLibPq() {
    // A function-local static is initialised once, even across threads, and its outcome is kept:
    // empty on success, the reason otherwise. After a failure, every later open throws the same
    // message without trying again.
    static const std::string failure = [] {
        // RTLD_NOW resolves libpq's own symbols at once, so a broken install fails here and not in
        // mid-query. RTLD_LOCAL keeps them out of the global symbol scope.
        void* lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return std::string(dlerror());
        std::string missing;
#define LINKVANE_LIBPQ_RESOLVE(name)                                                               \
    name = reinterpret_cast<decltype(name)>(dlsym(lib, #name));                                    \
    if (!name && missing.empty())                                                                  \
        missing = "libpq.so.5 lacks " #name;
        // Every pointer is resolved, but only the first missing name is reported.
        LINKVANE_LIBPQ_FUNCTIONS(LINKVANE_LIBPQ_RESOLVE)
#undef LINKVANE_LIBPQ_RESOLVE
        return missing;
    }();
    if (!failure.empty())
        throw Exception("Cannot load the PostgreSQL client library: " + failure);
}

// libpq's messages end in a newline, which would break the text raised; a null message becomes "".
std::string TrimmedMessage(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

struct TResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

bool Succeeded(const PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string ErrorOf(PGconn* conn, const PGresult* r) {
    // The result's own message comes first; the connection's message is the fallback, e.g. when
    // PQexec returned no result.
    std::string message = TrimmedMessage(r ? PQresultErrorMessage(r) : nullptr);
    if (message.empty()) {
        message = TrimmedMessage(PQerrorMessage(conn));
    }
    // libpq puts "ERROR:  " before the server's text.
    for (const char* prefix : {"ERROR:  ", "FATAL:  "}) {
        // rfind from position 0 matches only a prefix at the very start.
        if (message.rfind(prefix, 0) == 0) {
            message.erase(0, std::char_traits<char>::length(prefix));
        }
    }
    return message;
}

/// Raises Message: as a lost connection when Conn no longer reaches the
/// server, so that a run can connect again and go on.
[[noreturn]] void Raise(PGconn* Conn, const std::string& Message) {
    // A failure caused by the server going away leaves the connection in CONNECTION_BAD; any other
    // failure keeps it OK and is raised as a plain error.
    if (PQstatus(Conn) != CONNECTION_OK)
        throw TDBConnectionLostError(Message);
    throw Exception(Message);
}

TResult Exec(PGconn* conn, const std::string& sql) {
    // PQexec uses the simple protocol, so sql may hold several statements joined by ';', as
    // BeginBatch relies on.
    TResult r(PQexec(conn, sql.c_str()));
    if (!Succeeded(r.get())) {
        Raise(conn, ErrorOf(conn, r.get()));
    }
    return r;
}

TResult ExecParams(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    // The parameter types, lengths and formats are null, so values go as text and the server
    // infers their types from the statement; the final 0 asks for text results.
    TResult r(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0));
    if (!Succeeded(r.get())) {
        Raise(conn, ErrorOf(conn, r.get()));
    }
    return r;
}

struct TTableInfo {
    std::string Name; // quoted, schema-qualified where the search path needs it
    // Maps column numbers (attnum) to unquoted names; dropped columns are left out.
    std::map<int, std::string> Columns;
};

class TPGDatabase;

class TPGCursor final : public TDBCursor {
public:
    TPGCursor(TPGDatabase& db, PGconn* conn, const std::string& sql);
    ~TPGCursor() override;
    const std::vector<TDBColumn>& Columns() const override { return m_columns; }
    bool Fetch(std::vector<TDBValue>& row) override;
    void Restart() override;
    int64_t Count() override;

private:
    void Declare();
    void FetchBlock(int rows);

    TPGDatabase& m_db;
    PGconn* m_conn;
    std::string m_sql;
    // Holds the current block of fetched rows. In the constructor it also supplies the column
    // names and types.
    TResult m_block;
    // The rows the last FETCH asked for: a block shorter than this means the cursor has no more
    // rows.
    int m_blockSize = 0;
    // The next row of m_block that Fetch returns.
    int m_index = 0;
    std::vector<TDBColumn> m_columns;
};

class TPGDatabase final : public TDBDatabase {
public:
    explicit TPGDatabase(const TDBConnectionInfo& info);
    ~TPGDatabase() override;

    std::unique_ptr<TDBCursor> OpenCursor(const std::string& SQL) override;
    void Insert(const TDBWrite& Write, std::vector<TDBValue>& returned) override;
    int64_t Update(const TDBWrite& Write) override;
    int64_t DeleteKeyRange(const std::string& Table, const TDBColumn& Key, const TDBValue& From,
                           const TDBValue& To) override;
    std::vector<std::pair<TDBValue, TDBValue>>
    ReadKeyRange(const std::string& Table, const TDBColumn& Key, const TDBColumn& Column,
                 const TDBValue& From, const TDBValue& To) override;
    TDBValue FindKey(const std::string& Table, const TDBColumn& Key, const TDBColumn& Column,
                     const TDBValue& Value) override;
    int64_t Execute(const std::string& SQL) override;
    TClaimResult Claim(const TClaimTable& Table, const TDBValue& Key, bool Processed,
                       const std::string& Worker, int LeaseSeconds, const std::string& Stale,
                       std::string& Holder) override;
    std::vector<std::pair<TDBValue, std::string>> Renew(const TClaimTable& Table,
                                                        const std::vector<TDBValue>& Keys,
                                                        const std::string& Worker,
                                                        bool& Reached) override;
    int64_t BookHostTurn(const std::string& Table, const std::string& Host, int DelayMs) override;
    void Commit() override;
    void Rollback() override;
    bool InBatch() const override { return m_inBatch; }
    bool StillValid() const override { return true; }

    void ReleaseReader(PGconn* conn);
    const TTableInfo& TableInfo(PGconn* conn, Oid table);

private:
    PGconn* Connect() const;
    PGconn* AcquireReader();
    /// Connects the writer again when its connection was lost.
    void ReconnectWriter();
    void BeginBatch();
    /// Runs a write under the batch's savepoint: undone alone when it fails.
    TResult Write(const std::string& sql, const std::vector<TDBColumn const*>& columns,
                  const std::vector<const TDBValue*>& values);

    TDBConnectionInfo m_info;
    // The one connection that carries every write and the batch's transaction.
    PGconn* m_writer = nullptr;
    bool m_inBatch = false;
    // Maps SQL text to the name it was prepared under on m_writer. Prepared statements belong to
    // the session, so this is cleared when the writer reconnects or Execute deallocates them.
    std::map<std::string, std::string> m_prepared;
    // Reader connections handed back idle, outside any transaction, kept for the next cursor,
    // renewal or booking.
    std::vector<PGconn*> m_idleReaders;
    // Holds what TableInfo learnt, per table OID, shared by all readers; Execute clears it.
    std::map<Oid, TTableInfo> m_tables;
};

// Trailing semicolons are stripped because m_sql is appended to DECLARE and COUNT's DECLARE.
TPGCursor::TPGCursor(TPGDatabase& db, PGconn* conn, const std::string& sql)
    : m_db(db), m_conn(conn), m_sql(StripTrailingSemicolons(sql)) {
    try {
        // Repeatable read makes every statement of this transaction see one snapshot, which
        // Restart and Count rely on; read only makes the server refuse any write in the query.
        Exec(m_conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        Declare();
        const int n = PQnfields(m_block.get());
        for (int i = 0; i < n; ++i) {
            TDBColumn col;
            col.Name = PQfname(m_block.get(), i);
            col.Type = TypeOfOid(PQftype(m_block.get(), i));
            const Oid table = PQftable(m_block.get(), i);
            const int number = PQftablecol(m_block.get(), i);
            // Columns computed from expressions have no table (InvalidOid) or number 0 and keep
            // only Name and Type.
            if (table != InvalidOid && number > 0) {
                const TTableInfo& info = m_db.TableInfo(m_conn, table);
                if (auto it = info.Columns.find(number); it != info.Columns.end()) {
                    col.Table = info.Name;
                    col.ColumnName = it->second;
                    // The column name is quoted as an identifier, so a name with capitals or
                    // spaces still works when the writer puts it back into SQL.
                    char* quoted = PQescapeIdentifier(m_conn, it->second.data(), it->second.size());
                    if (!quoted) {
                        throw Exception(ErrorOf(m_conn, nullptr));
                    }
                    col.Column = quoted;
                    PQfreemem(quoted);
                }
            }
            m_columns.push_back(std::move(col));
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so cleanup happens here: the
        // result is freed, the transaction ended and the connection handed back. ReleaseReader
        // keeps it only if it is idle.
        m_block.reset();
        PQclear(PQexec(m_conn, "ROLLBACK"));
        m_db.ReleaseReader(m_conn);
        throw;
    }
}

TPGCursor::~TPGCursor() {
    m_block.reset();
    // ROLLBACK ends the read-only transaction and with it the cursor, so the connection is idle
    // again and ReleaseReader can keep it.
    PQclear(PQexec(m_conn, "ROLLBACK"));
    m_db.ReleaseReader(m_conn);
}

void TPGCursor::Declare() {
    // The extended protocol takes one statement only, so nothing can follow
    // the query in its text.
    ExecParams(m_conn, "DECLARE linkvane_rows NO SCROLL CURSOR FOR " + m_sql, {});
    // The first row alone: a query only appended to reads no more.
    FetchBlock(1);
}

void TPGCursor::FetchBlock(int rows) {
    // On failure Exec throws before the fields change, leaving the old block in place.
    m_block = Exec(m_conn, "FETCH FORWARD " + std::to_string(rows) + " FROM linkvane_rows");
    m_blockSize = rows;
    m_index = 0;
}

bool TPGCursor::Fetch(std::vector<TDBValue>& row) {
    // Take a query of one row. Declare fetched it with block size 1, and the first Fetch returns
    // it. The second finds the block used up but full (1 of 1), fetches 256, gets none and returns
    // false.
    if (m_index >= PQntuples(m_block.get())) {
        // A block shorter than asked for means the server had no more rows, so no further FETCH is
        // sent.
        if (PQntuples(m_block.get()) < m_blockSize) {
            return false;
        }
        FetchBlock(kFetchBlock);
        if (PQntuples(m_block.get()) == 0) {
            // With 0 rows against a size of 1, each later call stops at the check above without a
            // FETCH.
            m_blockSize = 1; // stays at the end
            return false;
        }
    }
    PGresult* r = m_block.get();
    // row is resized, not rebuilt, so a caller can reuse one vector row after row.
    row.resize(m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const int c = static_cast<int>(i);
        row[i] = PQgetisnull(r, m_index, c) ? TDBValue()
                                            : Decode(PQgetvalue(r, m_index, c),
                                                     PQgetlength(r, m_index, c), m_columns[i].Type);
    }
    ++m_index;
    return true;
}

void TPGCursor::Restart() {
    // The new cursor opens in the same transaction and sees the same snapshot, so a restart walks
    // the same rows again.
    m_block.reset();
    Exec(m_conn, "CLOSE linkvane_rows");
    Declare();
}

int64_t TPGCursor::Count() {
    // The same transaction, so the same snapshot as the rows being walked.
    ExecParams(m_conn, "DECLARE linkvane_count NO SCROLL CURSOR FOR " + m_sql, {});
    // MOVE counts rows without sending them; PQcmdTuples reads the count from the "MOVE n" command
    // tag.
    const TResult r = Exec(m_conn, "MOVE FORWARD ALL IN linkvane_count");
    Exec(m_conn, "CLOSE linkvane_count");
    return std::atoll(PQcmdTuples(r.get()));
}

TPGDatabase::TPGDatabase(const TDBConnectionInfo& info) : m_info(info) {
    // libpq must be loaded before any of its pointers is called, Connect's included.
    LoadLibPq();
    m_writer = Connect();
}

TPGDatabase::~TPGDatabase() {
    try {
        // A destructor must not throw, so a failed last commit is reported instead.
        Commit();
    } catch (const std::exception& e) {
        ReportUnraisedError(
            std::string("The last writes to the PostgreSQL database could not be committed: ") +
            e.what());
    }
    for (PGconn* conn : m_idleReaders) {
        PQfinish(conn);
    }
    PQfinish(m_writer);
}

PGconn* TPGDatabase::Connect() const {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [k, v] : m_info.PGParams) {
        keywords.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The keyword and value arrays end in null pointers as libpq requires. A non-zero last
    // argument lets a "dbname" value hold a whole connection string, whose settings are expanded.
    PGconn* conn = PQconnectdbParams(keywords.data(), values.data(), m_info.PGExpandDBName ? 1 : 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        const std::string message = conn ? TrimmedMessage(PQerrorMessage(conn)) : "out of memory";
        PQfinish(conn);
        throw Exception("Cannot connect to the PostgreSQL database: " + message);
    }
    // Notices (such as "there is no transaction in progress") are not errors.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return conn;
}

PGconn* TPGDatabase::AcquireReader() {
    // Idle readers are reused last-in first-out; those whose connection died meanwhile are closed
    // and dropped.
    while (!m_idleReaders.empty()) {
        PGconn* conn = m_idleReaders.back();
        m_idleReaders.pop_back();
        if (PQstatus(conn) == CONNECTION_OK) {
            return conn;
        }
        PQfinish(conn);
    }
    try {
        return Connect();
    } catch (const Exception& e) {
        // The server answered the writer at the start: it went away since.
        throw TDBConnectionLostError(e.Message());
    }
}

void TPGDatabase::ReleaseReader(PGconn* conn) {
    // A connection still inside a transaction or cut off is closed instead of being kept for
    // reuse.
    if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
        m_idleReaders.push_back(conn);
    } else {
        PQfinish(conn);
    }
}

const TTableInfo& TPGDatabase::TableInfo(PGconn* conn, Oid table) {
    // Entries are filled through whichever reader first meets the table, and stay until Execute
    // clears them.
    if (auto it = m_tables.find(table); it != m_tables.end()) {
        return it->second;
    }
    const std::string oid = std::to_string(table);
    TTableInfo info;
    // Cast to regclass text, the table name is quoted as needed and qualified with its schema only
    // when the search path would not find it.
    const TResult name = ExecParams(conn, "SELECT $1::oid::regclass::text", {oid});
    info.Name = PQgetvalue(name.get(), 0, 0);
    const TResult cols = ExecParams(conn,
                                    "SELECT attnum, attname FROM pg_catalog.pg_attribute "
                                    "WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped",
                                    {oid});
    for (int i = 0; i < PQntuples(cols.get()); ++i) {
        info.Columns[std::atoi(PQgetvalue(cols.get(), i, 0))] = PQgetvalue(cols.get(), i, 1);
    }
    return m_tables.emplace(table, std::move(info)).first->second;
}

std::unique_ptr<TDBCursor> TPGDatabase::OpenCursor(const std::string& SQL) {
    // AcquireReader runs first; if it throws, no cursor is made.
    return std::make_unique<TPGCursor>(*this, AcquireReader(), SQL);
}

void TPGDatabase::ReconnectWriter() {
    if (PQstatus(m_writer) != CONNECTION_OK) {
        // PQreset reconnects with the same parameters. Statements prepared on the old session are
        // gone, hence the clear.
        PQreset(m_writer);
        m_prepared.clear();
        if (PQstatus(m_writer) != CONNECTION_OK) {
            throw TDBConnectionLostError("Cannot connect to the PostgreSQL database: " +
                                         TrimmedMessage(PQerrorMessage(m_writer)));
        }
    }
}

void TPGDatabase::BeginBatch() {
    if (m_inBatch) {
        return;
    }
    ReconnectWriter();
    // The BEGIN and the first savepoint go in one PQexec. m_inBatch is set only once they succeed,
    // so a failed BEGIN leaves no batch open.
    Exec(m_writer, "BEGIN; SAVEPOINT linkvane_row");
    m_inBatch = true;
}

TResult TPGDatabase::Write(const std::string& sql, const std::vector<const TDBColumn*>& columns,
                           const std::vector<const TDBValue*>& values) {
    BeginBatch();
    std::vector<std::string> texts(values.size());
    std::vector<const char*> params(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Encode's false (NULL) becomes a null pointer, which libpq sends as SQL NULL. texts keeps
        // each string alive until the statement runs.
        params[i] = Encode(*values[i], columns[i]->Type, texts[i]) ? texts[i].c_str() : nullptr;
    }
    auto it = m_prepared.find(sql);
    TResult r;
    if (it == m_prepared.end()) {
        // Names count up with the map: linkvane_1, linkvane_2 and so on. A failed prepare adds no
        // entry and leaves its error in r for the check below.
        const std::string name = "linkvane_" + std::to_string(m_prepared.size() + 1);
        r.reset(PQprepare(m_writer, name.c_str(), sql.c_str(), static_cast<int>(params.size()),
                          nullptr));
        if (Succeeded(r.get())) {
            it = m_prepared.emplace(sql, name).first;
        }
    }
    if (it != m_prepared.end()) {
        r.reset(PQexecPrepared(m_writer, it->second.c_str(), static_cast<int>(params.size()),
                               params.data(), nullptr, nullptr, 0));
    }
    if (!Succeeded(r.get())) {
        const std::string message = ErrorOf(m_writer, r.get());
        // state points into r, which lives until the method returns.
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        // Rolling back to the savepoint undoes only this write and takes the transaction out of
        // its aborted state, so the batch's earlier writes stay.
        TResult undo(PQexec(m_writer, "ROLLBACK TO SAVEPOINT linkvane_row"));
        if (!Succeeded(undo.get())) {
            // The connection is gone or the batch cannot go on: it is lost.
            m_inBatch = false;
            PQclear(PQexec(m_writer, "ROLLBACK"));
            Raise(m_writer,
                  message + "; the uncommitted writes were lost: " + ErrorOf(m_writer, undo.get()));
        }
        // Classes 22 (a value the column cannot hold) and 23 (a constraint)
        // concern this row only.
        const std::string_view stateClass = state ? std::string_view(state).substr(0, 2) : "";
        // SQLSTATE classes 22 (data exceptions) and 23 (integrity constraint violations) are
        // raised as refused rows; every other failure is a plain error or a lost connection.
        if (stateClass == "22" || stateClass == "23") {
            throw TDBRowRefusedError(message);
        }
        Raise(m_writer, message);
    }
    // Releasing and setting the savepoint again moves it past this write, so a later failure
    // undoes only that later write.
    Exec(m_writer, "RELEASE SAVEPOINT linkvane_row; SAVEPOINT linkvane_row");
    return r;
}

void TPGDatabase::Insert(const TDBWrite& Write, std::vector<TDBValue>& returned) {
    std::string sql = "INSERT INTO " + Write.Table;
    if (Write.Columns.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::string names;
        std::string marks;
        for (size_t i = 0; i < Write.Columns.size(); ++i) {
            names += (i ? "," : "") + Write.Columns[i]->Column;
            // Placeholders follow the columns: three columns give "$1,$2,$3".
            marks += (i ? ",$" : "$") + std::to_string(i + 1);
        }
        sql += " (" + names + ") VALUES (" + marks + ")";
    }
    std::string returning;
    for (const TDBColumn* col : Write.Returning) {
        returning += (returning.empty() ? "" : ",") + col->Column;
    }
    if (!returning.empty()) {
        sql += " RETURNING " + returning;
    }
    const TResult r = this->Write(sql, Write.Columns, Write.Values);
    returned.assign(Write.Returning.size(), TDBValue());
    // With RETURNING one row comes back; without it none does, and returned keeps its NULLs.
    if (PQntuples(r.get()) > 0) {
        for (size_t i = 0; i < Write.Returning.size(); ++i) {
            const int c = static_cast<int>(i);
            if (!PQgetisnull(r.get(), 0, c)) {
                returned[i] = Decode(PQgetvalue(r.get(), 0, c), PQgetlength(r.get(), 0, c),
                                     Write.Returning[i]->Type);
            }
        }
    }
}

int64_t TPGDatabase::Update(const TDBWrite& Write) {
    std::string sql = "UPDATE " + Write.Table + " SET ";
    for (size_t i = 0; i < Write.Columns.size(); ++i) {
        sql += (i ? "," : "") + Write.Columns[i]->Column + "=$" + std::to_string(i + 1);
    }
    // The key's placeholder follows the SET columns: two columns give "a=$1,b=$2 WHERE k=$3", and
    // a guard adds "AND g=$4".
    sql += " WHERE " + Write.KeyColumn->Column + "=$" + std::to_string(Write.Columns.size() + 1);
    std::vector<const TDBColumn*> columns = Write.Columns;
    std::vector<const TDBValue*> values = Write.Values;
    columns.push_back(Write.KeyColumn);
    values.push_back(Write.KeyValue);
    // With a guard, the update applies only while the row still holds GuardValue; otherwise 0 rows
    // are counted.
    if (Write.GuardColumn) {
        sql += " AND " + Write.GuardColumn->Column + "=$" + std::to_string(columns.size() + 1);
        columns.push_back(Write.GuardColumn);
        values.push_back(Write.GuardValue);
    }
    const TResult r = this->Write(sql, columns, values);
    return std::atoll(PQcmdTuples(r.get()));
}

int64_t TPGDatabase::DeleteKeyRange(const std::string& Table, const TDBColumn& Key,
                                    const TDBValue& From, const TDBValue& To) {
    // BETWEEN includes both ends. Both bounds are encoded as the key column's type.
    const TResult r = Write("DELETE FROM " + Table + " WHERE " + Key.Column + " BETWEEN $1 AND $2",
                            {&Key, &Key}, {&From, &To});
    return std::atoll(PQcmdTuples(r.get()));
}

std::vector<std::pair<TDBValue, TDBValue>>
TPGDatabase::ReadKeyRange(const std::string& Table, const TDBColumn& Key, const TDBColumn& Column,
                          const TDBValue& From, const TDBValue& To) {
    // Through the writer, in the batch: the rows it holds are among them.
    const TResult r =
        Write("SELECT " + Key.Column + ", " + Column.Column + " FROM " + Table + " WHERE " +
                  Key.Column + " BETWEEN $1 AND $2 ORDER BY " + Key.Column,
              {&Key, &Key}, {&From, &To});
    std::vector<std::pair<TDBValue, TDBValue>> rows;
    // A NULL cell becomes a NULL value; any other cell is decoded as its column's kind.
    const auto value = [&r](int row, int col, TColumnType type) {
        return PQgetisnull(r.get(), row, col)
                   ? TDBValue()
                   : Decode(PQgetvalue(r.get(), row, col), PQgetlength(r.get(), row, col), type);
    };
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        rows.emplace_back(value(i, 0, Key.Type), value(i, 1, Column.Type));
    }
    return rows;
}

TDBValue TPGDatabase::FindKey(const std::string& Table, const TDBColumn& Key,
                              const TDBColumn& Column, const TDBValue& Value) {
    // Through the writer, in the batch: the rows it holds are among them.
    const TResult r = Write("SELECT " + Key.Column + " FROM " + Table + " WHERE " + Column.Column +
                                " = $1 ORDER BY " + Key.Column + " LIMIT 1",
                            {&Column}, {&Value});
    // No match or a NULL key gives NULL; among several matches, ORDER BY with LIMIT 1 gives the
    // smallest key.
    if (PQntuples(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) {
        return TDBValue();
    }
    return Decode(PQgetvalue(r.get(), 0, 0), PQgetlength(r.get(), 0, 0), Key.Type);
}

int64_t TPGDatabase::Execute(const std::string& SQL) {
    // Pending writes are committed first, so the SQL runs outside any batch, each statement
    // committing as it runs; it may hold several statements.
    Commit();
    // The statements may change tables: what was learnt of them goes.
    m_tables.clear();
    if (!m_prepared.empty()) {
        // The cached statements may name tables the SQL changes, so all are dropped at once; the
        // result is ignored.
        PQclear(PQexec(m_writer, "DEALLOCATE ALL"));
        m_prepared.clear();
    }
    const TResult r = Exec(m_writer, SQL);
    // PQcmdTuples gives "" for statements without a row count, which atoll reads as 0.
    return std::atoll(PQcmdTuples(r.get()));
}

TClaimResult TPGDatabase::Claim(const TClaimTable& T, const TDBValue& Key, bool Processed,
                                const std::string& Worker, int LeaseSeconds,
                                const std::string& Stale, std::string& Holder) {
    // Claims run outside the batch, each UPDATE committing as it runs, so other workers see a
    // claim at once.
    Commit();
    ReconnectWriter();
    // The server's clock stamps every claim, so workers on machines whose
    // clocks differ still agree on when a lease ends.
    std::string now;
    if (T.ClaimedAt.Type == TColumnType::DateTime) {
        now = "LOCALTIMESTAMP";
    } else if (T.ClaimedAt.Type == TColumnType::DateTimeTZ) {
        now = "CURRENT_TIMESTAMP";
    } else {
        throw Exception(FormatMessage(
            "Rows of %s cannot be claimed: its field ClaimedAt must be a timestamp", {T.Table}));
    }
    const std::string& p = T.Processed.Column;
    // In a Boolean column NULL counts as not yet processed; in a numeric one, NULL or 0 does.
    const std::string open =
        T.Processed.Type == TColumnType::Boolean ? p + " IS NOT TRUE" : "COALESCE(" + p + ",0)=0";
    const std::string& by = T.ClaimedBy.Column;
    // The row is taken when it is in the wanted state and either unclaimed, missing its stamp,
    // stamped more than LeaseSeconds ago by the server's clock, or held under the name given as
    // Stale. With a lease of 300, a claim stamped 301 seconds ago is taken over.
    const std::string& at = T.ClaimedAt.Column;
    std::string key;
    // The key is encoded as its column's type, as a write would encode it.
    Encode(Key, T.Key.Type, key);
    // Under read committed the update waits for a worker that is writing
    // the row and then tests the row as that worker left it: of two workers
    // claiming at once, one gets it.
    const TResult claim =
        ExecParams(m_writer,
                   "UPDATE " + T.Table + " SET " + by + "=$1, " + at + "=" + now + " WHERE " +
                       T.Key.Column + "=$2 AND " + (Processed ? "NOT (" + open + ")" : open) +
                       " AND (COALESCE(" + by + ",'')='' OR " + at + " IS NULL OR " + at + "<" +
                       now + "-make_interval(secs => $3::double precision) OR " + by + "=$4)",
                   {Worker, key, std::to_string(LeaseSeconds), Stale});
    Holder.clear();
    // One row updated means the claim is now this worker's.
    if (std::atoll(PQcmdTuples(claim.get())) > 0) {
        return TClaimResult::Claimed;
    }
    // Not claimed: the row changed since it was seen (or is gone), or
    // another worker holds it.
    const TResult state = ExecParams(m_writer,
                                     "SELECT " + open + ", " + by + " FROM " + T.Table + " WHERE " +
                                         T.Key.Column + "=$1",
                                     {key});
    // The row is gone, so nothing is left to claim.
    if (PQntuples(state.get()) == 0) {
        return TClaimResult::Done;
    }
    // libpq gives "" for a NULL, so an unclaimed row leaves Holder empty.
    Holder = PQgetvalue(state.get(), 0, 1);
    // The first column is the open test in boolean text form, "t" or "f"; the forms built above
    // never give NULL.
    const bool unprocessed = std::string(PQgetvalue(state.get(), 0, 0)) == "t";
    // A row still in the wanted state (unprocessed when Processed is false) is another worker's:
    // Held. A row whose state flipped has had its work done.
    return unprocessed != Processed ? TClaimResult::Held : TClaimResult::Done;
}

std::vector<std::pair<TDBValue, std::string>> TPGDatabase::Renew(const TClaimTable& T,
                                                                 const std::vector<TDBValue>& Keys,
                                                                 const std::string& Worker,
                                                                 bool& Reached) {
    std::vector<std::pair<TDBValue, std::string>> lost;
    // Reached becomes true only after every key's statements ran, so an exception leaves it false.
    Reached = false;
    const std::string now =
        T.ClaimedAt.Type == TColumnType::DateTimeTZ ? "CURRENT_TIMESTAMP" : "LOCALTIMESTAMP";
    // A connection of its own, outside the writer's batch: a renewal is
    // committed at once even while a page's rows wait for their commit.
    PGconn* conn = AcquireReader();
    try {
        for (const TDBValue& key : Keys) {
            std::string text;
            Encode(key, T.Key.Type, text);
            const TResult renewed =
                ExecParams(conn,
                           "UPDATE " + T.Table + " SET " + T.ClaimedAt.Column + "=" + now +
                               " WHERE " + T.Key.Column + "=$1 AND " + T.ClaimedBy.Column + "=$2",
                           {text, Worker});
            // A row updated means the lease is still this worker's and was extended.
            if (std::atoll(PQcmdTuples(renewed.get())) > 0) {
                continue;
            }
            const TResult state = ExecParams(conn,
                                             "SELECT " + T.ClaimedBy.Column + " FROM " + T.Table +
                                                 " WHERE " + T.Key.Column + "=$1",
                                             {text});
            // Each lost key is paired with its current holder, or "" when the row is gone or
            // unclaimed.
            lost.emplace_back(key, PQntuples(state.get()) > 0 && !PQgetisnull(state.get(), 0, 0)
                                       ? PQgetvalue(state.get(), 0, 0)
                                       : "");
        }
    } catch (...) {
        ReleaseReader(conn);
        throw;
    }
    ReleaseReader(conn);
    Reached = true;
    return lost;
}

int64_t TPGDatabase::BookHostTurn(const std::string& Table, const std::string& Host, int DelayMs) {
    // The server's clock, the one clock every worker of the fleet shares;
    // statement_timestamp() is the same throughout the statement.
    const std::string now = "(EXTRACT(EPOCH FROM statement_timestamp()) * 1000)::bigint";
    // A connection of its own, outside the writer's batch (as a renewal).
    PGconn* conn = AcquireReader();
    int64_t wait = 0;
    try {
        // NextAt is the next free slot per host, in epoch milliseconds, and the result is the
        // caller's wait. A new host is inserted with now+delay and waits 0. With now=1000,
        // NextAt=1500 and a delay of 200, NextAt becomes 1700 and the wait is 1700-200-1000 = 500
        // ms.
        const TResult booked = ExecParams(
            conn,
            "INSERT INTO " + Table + " AS h (Host, NextAt) VALUES ($1, " + now +
                " + $2::bigint) ON CONFLICT (Host) DO UPDATE SET NextAt = GREATEST(COALESCE(" +
                "h.NextAt, 0), " + now + ") + $2::bigint RETURNING h.NextAt - $2::bigint - " + now,
            {Host, std::to_string(DelayMs)});
        // No row returned is read as no wait.
        wait = PQntuples(booked.get()) > 0 ? std::atoll(PQgetvalue(booked.get(), 0, 0)) : 0;
    } catch (...) {
        ReleaseReader(conn);
        throw;
    }
    ReleaseReader(conn);
    return std::max<int64_t>(0, wait);
}

void TPGDatabase::Commit() {
    if (!m_inBatch) {
        return;
    }
    // The flag is cleared before COMMIT, so a failed commit does not leave the batch flagged, and
    // the next write begins a new one.
    m_inBatch = false;
    TResult r(PQexec(m_writer, "COMMIT"));
    if (!Succeeded(r.get())) {
        Raise(m_writer, "Cannot commit the writes: " + ErrorOf(m_writer, r.get()));
    }
}

void TPGDatabase::Rollback() {
    if (!m_inBatch) {
        return;
    }
    // The flag is cleared first, as in Commit, so the next write begins a new batch whatever
    // happens below.
    m_inBatch = false;
    // On a lost connection the server dropped the batch already.
    if (PQstatus(m_writer) != CONNECTION_OK)
        return;
    TResult r(PQexec(m_writer, "ROLLBACK"));
    if (!Succeeded(r.get())) {
        Raise(m_writer, "Cannot undo the writes: " + ErrorOf(m_writer, r.get()));
    }
}

} // namespace

// Loads libpq and connects the writer, throwing if either fails.
std::unique_ptr<TDBDatabase> OpenPGDatabase(const TDBConnectionInfo& Info) {
    return std::make_unique<TPGDatabase>(Info);
}

} // namespace linkvane
