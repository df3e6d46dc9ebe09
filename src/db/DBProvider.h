// The interface between TDBQuery and the database libraries (SQLite, PostgreSQL).
#pragma once

// Not for use outside src/db/.

#include "db/DBConnectionString.h"
#include "db/DBValue.h"
#include "db/RowClaims.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

/// One column of a result and where it comes from.
struct TDBColumn {
    /// The name the result gives the column (what FieldByName looks for).
    std::string Name;
    /// The table the column is read from, quoted for SQL; empty for a
    /// computed column, which cannot be written.
    std::string Table;
    /// The table column, quoted for SQL, and its plain name.
    std::string Column;
    std::string ColumnName;
    TColumnType Type = TColumnType::Unknown;
};

/// Reads one result row by row, on demand, from a snapshot of the database
/// taken when it was opened: rows written while it is read (by this process
/// or another) do not appear in it, and nothing is read before it is asked for.
class TDBCursor {
public:
    virtual ~TDBCursor() = default;
    virtual const std::vector<TDBColumn>& Columns() const = 0;
    /// The next row into `row` (one value per column); false at the end.
    virtual bool Fetch(std::vector<TDBValue>& row) = 0;
    /// Goes back before the first row (of the same snapshot).
    virtual void Restart() = 0;
    /// The number of rows of the result (of the same snapshot).
    virtual int64_t Count() = 0;
};

/// One write of a row into one table. Values are given per column.
struct TDBWrite {
    std::string Table;
    std::vector<const TDBColumn*> Columns;
    std::vector<const TDBValue*> Values;
    /// Update: the key column and its value.
    const TDBColumn* KeyColumn = nullptr;
    const TDBValue* KeyValue = nullptr;
    /// Update: when set, only a row whose GuardColumn holds GuardValue too.
    const TDBColumn* GuardColumn = nullptr;
    const TDBValue* GuardValue = nullptr;
    /// Insert: the columns whose stored values are read back.
    std::vector<const TDBColumn*> Returning;
};

/// A table whose rows several processes visit, each row by one of them:
/// the columns that say who holds a row and since when. Names quoted for SQL.
struct TClaimTable {
    std::string Table;
    TDBColumn Key;
    TDBColumn Processed;
    TDBColumn ClaimedBy;
    TDBColumn ClaimedAt;
};

/// One database as seen by this process: the connection all writes go
/// through, and the batch of writes not yet committed. Writes begin a batch
/// (a transaction) when none is open; Commit ends it. A failed write costs
/// only itself: the batch goes on without it.
class TDBDatabase {
public:
    virtual ~TDBDatabase() = default;
    virtual std::unique_ptr<TDBCursor> OpenCursor(const std::string& SQL) = 0;
    /// Inserts a row; `returned` gets the stored values of Write.Returning.
    virtual void Insert(const TDBWrite& Write, std::vector<TDBValue>& returned) = 0;
    /// Updates the rows whose key has the given value; answers their number.
    virtual int64_t Update(const TDBWrite& Write) = 0;
    /// Deletes the rows of Table whose Key lies in From..To, in the batch;
    /// answers their number.
    virtual int64_t DeleteKeyRange(const std::string& Table, const TDBColumn& Key,
                                   const TDBValue& From, const TDBValue& To) = 0;
    /// The Key and Column values of the rows of Table whose Key lies in
    /// From..To, in the order of Key, as the batch leaves them.
    virtual std::vector<std::pair<TDBValue, TDBValue>>
    ReadKeyRange(const std::string& Table, const TDBColumn& Key, const TDBColumn& Column,
                 const TDBValue& From, const TDBValue& To) = 0;
    /// The lowest Key of the rows of Table whose Column equals Value, as the
    /// batch leaves them; null when there is none.
    virtual TDBValue FindKey(const std::string& Table, const TDBColumn& Key,
                             const TDBColumn& Column, const TDBValue& Value) = 0;
    /// Runs SQL statements (no result) outside any batch, after committing.
    virtual int64_t Execute(const std::string& SQL) = 0;
    /// Claims the row of Table whose key is Key for Worker, as one write
    /// committed at once (after committing an open batch), unless its
    /// Processed mark is no longer Processed (the mark the query that
    /// returned the row saw: a row seen unprocessed that is processed now was
    /// visited by another worker since, and is Done) or another worker's
    /// claim is younger than LeaseSeconds and not by Stale (a worker known to
    /// have ended; empty for none). The claim is stamped with the database's
    /// clock where it has one. When the row is held, Holder gets the name of
    /// the worker that holds it.
    virtual TClaimResult Claim(const TClaimTable& Table, const TDBValue& Key, bool Processed,
                               const std::string& Worker, int LeaseSeconds,
                               const std::string& Stale, std::string& Holder) = 0;
    /// Renews the claims of Worker on the rows of Table with the given keys
    /// (ClaimedAt := now, on the database's clock where it has one), each
    /// committed at once and never in the open batch of writes, unless the
    /// batch holds the database's only write lock (SQLite), which keeps the
    /// claims from being taken meanwhile. Answers the keys whose row is no
    /// longer claimed by Worker, each with its holder (empty when none or
    /// gone). Reached is false when the database could not be written for
    /// now (another process writing): nothing is known then.
    virtual std::vector<std::pair<TDBValue, std::string>> Renew(const TClaimTable& Table,
                                                                const std::vector<TDBValue>& Keys,
                                                                const std::string& Worker,
                                                                bool& Reached) = 0;
    /// Books the next turn of Host in Table (its columns Host, the text key,
    /// and NextAt, milliseconds since the epoch on the database's clock where
    /// it has one): the turn is the later of NextAt and now, and NextAt moves
    /// DelayMs past it. Committed at once as a renewal is (see Renew).
    /// Answers the milliseconds from now until the turn, or -1 when the
    /// database could not be written for now (another process writing).
    virtual int64_t BookHostTurn(const std::string& Table, const std::string& Host,
                                 int DelayMs) = 0;
    virtual void Commit() = 0;
    /// Drops the batch: none of its writes reach the database.
    virtual void Rollback() = 0;
    virtual bool InBatch() const = 0;
    /// False once the connection no longer reaches what its connection
    /// string names (an SQLite file deleted or replaced since it was opened).
    virtual bool StillValid() const = 0;
};

/// The database a connection reaches, shared by every query of the process
/// that uses it while any of them holds it. Opens it when none does.
std::shared_ptr<TDBDatabase> AcquireDatabase(const TDBConnectionInfo& Info);
/// The database a connection reaches, opened for the caller alone.
std::shared_ptr<TDBDatabase> OpenDatabase(const TDBConnectionInfo& Info);

std::unique_ptr<TDBDatabase> OpenSQLiteDatabase(const TDBConnectionInfo& Info);
std::unique_ptr<TDBDatabase> OpenPGDatabase(const TDBConnectionInfo& Info);

/// Reports an error that a destructor cannot raise (writes that could not be
/// committed): to the error log and to the console.
void ReportUnraisedError(const std::string& Message) noexcept;

/// Whether Error says that a column (or table) the statement names does
/// not exist, as the database answers a probe for an optional column.
bool IsUnknownColumnError(const std::exception& Error);

/// SQL texts end at their last statement: trailing blanks and ";" go.
std::string StripTrailingSemicolons(const std::string& SQL);

} // namespace linkvane
