// The query object over SQLite and PostgreSQL, its fields and its errors.
#pragma once

#include "db/DBValue.h"
#include "support/Exception.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

class TDBQuery;
class TDBDatabase;
class TDBCursor;
struct TDBColumn;

/// A write that found the database locked by another process for longer
/// than writes wait. Unlike a row the table refuses, it says nothing about
/// the row: the next rows would fail alike.
class TDBLockedError : public Exception {
public:
    using Exception::Exception;
};

/// A row the table refuses by its own rules (a unique index, a NOT NULL or
/// CHECK constraint, a value its column cannot hold): only this row is not
/// stored, and the next one may well be. Any other failed write says the
/// table or the connection is at fault, which every later row would share.
class TDBRowRefusedError : public Exception {
public:
    using Exception::Exception;
};

/// The connection to the database server was lost (the server restarted,
/// the network failed): nothing of the open batch of writes was stored. The
/// connection is made anew at its next use, once the server answers.
class TDBConnectionLostError : public Exception {
public:
    using Exception::Exception;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

/// One field of a query's row, found by TDBQuery::FieldByName. Reading gives
/// the value of the current row (or of the row being edited or appended);
/// setting needs the query in edit or insert mode. Valid until the query is
/// closed.
class TDBField {
public:
    const std::string& FieldName() const;

    bool IsNull() const { return Value().IsNull(); }
    const TDBValue& Value() const;
    std::string AsString() const { return Value().AsString(); }
    QString AsWideString() const { return QString::fromStdString(Value().AsString()); }
    int64_t AsInteger() const { return Value().AsInteger(); }
    double AsFloat() const { return Value().AsFloat(); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    QDateTime AsDateTime() const { return Value().AsDateTime(); }

    void SetValue(const TDBValue& value);
    void SetAsString(const std::string& value) { SetValue(TDBValue::Text(value)); }
    void SetAsWideString(const QString& value) { SetValue(TDBValue::Text(value.toStdString())); }
    void SetAsInteger(int64_t value) { SetValue(TDBValue::Integer(value)); }
    void SetAsFloat(double value) { SetValue(TDBValue::Float(value)); }
    void SetAsBoolean(bool value) { SetValue(TDBValue::Boolean(value)); }
    /// Stored as local time; a text column gets "yyyy/mm/dd hh:mm:ss".
    void SetAsDateTime(const QDateTime& value) { SetValue(TDBValue::DateTime(value)); }
    void Clear() { SetValue(TDBValue()); }

private:
    friend class TDBQuery;
    TDBField(TDBQuery& query, size_t index) : m_query(&query), m_index(index) {}
    TDBQuery* m_query;
    size_t m_index;
};

/// A query over a database given by a connection string and an SQL text,
/// whose rows can be walked, edited and appended to.
///
/// The connection string is "FILE NAME=<file>.udl" (a data link file), or
/// "Provider=SQLite;Data Source=<file>" (the file is created when missing),
/// or "Provider=PostgreSQL;Host=...;Port=...;Database=...;User ID=...;
/// Password=..." or "Provider=PostgreSQL;Data Source=postgresql://...".
///
/// Open runs the SQL text, which must be one query. Its rows are read on
/// demand from a snapshot taken at Open (rows written afterwards, by this
/// query, another one or another program, are not among them); opening
/// "SELECT * FROM Links" over a large table reads only its first row. Rows
/// appended through the query join its rows at the end.
///
/// Edit and Append write back to the table the result's fields come from,
/// with parameterized statements: an edit updates the row with the same `ID`
/// (so the result must hold that table's `ID` field), an append inserts the
/// fields that were set and reads back what was stored (the new `ID`,
/// defaults). A failed Post raises the database's message and leaves the row
/// in edit or insert mode for Cancel; it costs only that row.
///
/// Writes are grouped: all queries of the process on one database share one
/// connection for writing, and what they post stays in one open batch (a
/// transaction) until Commit, Open, Close or the destruction of the query, or
/// until Rollback drops them. So a page's rows are written with one disk
/// sync, posted rows are never dropped when a query goes away, and a unit of
/// work (the rows of a page and the mark of the row it came from) reaches the
/// database whole or not at all.
///
/// A query with OwnConnection set shares nothing: it reaches its database
/// through connections of its own, so it may be used on another thread than
/// the process's other queries (one thread at a time), and it never sees
/// their batch of writes.
class TDBQuery {
public:
    std::string ConnectionString;
    std::string SQL;
    bool OwnConnection = false;

    TDBQuery();
    ~TDBQuery();
    TDBQuery(const TDBQuery&) = delete;
    TDBQuery& operator=(const TDBQuery&) = delete;

    /// Commits what is posted on the database, then runs SQL and goes to
    /// the first row. Does nothing when already open. A connection string
    /// that is empty or names no provider we have raises "Provider cannot be
    /// found. It may not be properly installed."; other failures raise the
    /// database's message.
    void Open();
    /// Drops a row being edited or appended and not posted, commits what is
    /// posted and closes the result. Does nothing when closed. The connection
    /// is kept for the next Open, until the query goes or its connection
    /// string names another database.
    void Close();
    /// Closes the result and runs SQL again, as Close and Open do, but
    /// commits nothing: the batch of posted writes stays open, and the new
    /// result does not show its rows. For a query used for appending, to let
    /// go of the rows it keeps while a unit of work is still under way.
    void Reopen();
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    TDataSetState State() const { return m_state; }

    /// Goes to the first row (a row being edited is posted first).
    void First();
    /// Goes to the next row (a row being edited is posted first).
    void Next();
    /// True past the last row, and when closed.
    bool Eof() const;
    /// The rows of the result plus those appended since Open. Counting reads
    /// the whole result once per Open, so over a large table it is not free.
    int64_t RecordCount();
    /// The rows appended since Open, which the query keeps (to show them
    /// after the result's rows). A query used only for appending can be
    /// reopened when this grows, without counting the table.
    int64_t AppendedCount() const { return static_cast<int64_t>(m_appended.size()); }

    /// A new empty row in insert mode; Post writes it.
    void Append();
    /// The current row in edit mode; Post writes the fields set.
    void Edit();
    void Post();
    /// Leaves edit or insert mode without writing.
    void Cancel();

    /// Raises "Field '%s' not found" when the result has no such field.
    /// The name is compared without regard to case.
    TDBField& FieldByName(const std::string& Name);
    /// nullptr when the result has no such field.
    TDBField* FindField(const std::string& Name);
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    TDBField& Fields(int Index) { return m_fields.at(static_cast<size_t>(Index)); }

    /// Commits the batch of writes posted on this query's database (by any
    /// query of the process). Call it when a unit of work is done, such as a
    /// page whose links were appended.
    void Commit();
    /// Drops the batch of writes posted on this query's database and not yet
    /// committed (by any query of the process), when a unit of work cannot
    /// be finished. Rows this query appended in it are no longer in the
    /// database: close the query before it shows them again.
    void Rollback();
    /// Whether posted writes of this query's database wait for a commit.
    bool InBatch() const;

    /// The rows of the table the query writes to (the table of its `ID`
    /// field) whose ID lies in FromID..ToID, as this process sees them (the
    /// writes posted and not yet committed among them): their ID and the
    /// value of Field, in the order of ID. Raises when the query is closed,
    /// its result holds no `ID` field, or Field is not of the same table.
    std::vector<std::pair<int64_t, TDBValue>> RowsInRange(int64_t FromID, int64_t ToID,
                                                          const std::string& Field);
    /// The ID of the row of the table the query writes to whose Field holds
    /// Value (the lowest, when several do), as this process sees the table;
    /// nothing when none does. One indexed lookup where Field has an index.
    /// Raises as RowsInRange.
    std::optional<int64_t> FindRowID(const std::string& Field, const TDBValue& Value);
    /// Deletes those rows, in the batch of writes (Commit stores the
    /// deletion, Rollback drops it); answers their number. The values are
    /// bound, never pasted into the statement.
    int64_t DeleteRange(int64_t FromID, int64_t ToID);

    /// Runs the SQL text as statements that return no rows (several may be
    /// given, separated by ";"), committed at once; answers the rows they
    /// changed. For setting up tables; values are never pasted into it.
    int64_t ExecSQL();

private:
    friend class TDBField;
    friend class TRowClaims;
    friend class TRowStatus;
    /// Open and Close without their commit.
    void OpenResult();
    void CloseResult();
    enum class TWhere { Result, Appended, End };

    /// The database of ConnectionString, kept from the last use when it is
    /// still the same.
    std::shared_ptr<TDBDatabase> Database();
    void CheckActive() const;
    void CheckBrowseMode();
    const std::vector<TDBValue>* CurrentRow() const;
    std::vector<TDBValue>* CurrentRow();
    void FetchFromResult();
    void LeaveResult();
    const TDBValue& ReadValue(size_t index) const;
    void WriteValue(size_t index, const TDBValue& value);
    std::string TargetTable() const;
    /// The writable `ID` column, whose table rows are read and deleted by.
    const TDBColumn& KeyColumn();
    /// The column of the result named Field that comes from Key's table;
    /// raises "Field '%s' not found".
    const TDBColumn& KeyTableColumn(const TDBColumn& Key, const std::string& Field) const;
    void PostInsert();
    void PostEdit();

    // The database outlives the result read from it.
    std::shared_ptr<TDBDatabase> m_db;
    std::string m_dbKey;
    std::unique_ptr<TDBCursor> m_cursor;
    std::vector<TDBField> m_fields;
    std::vector<bool> m_writable;
    TDataSetState m_state = TDataSetState::dsInactive;
    TWhere m_where = TWhere::End;
    std::vector<TDBValue> m_row;
    bool m_atFirstRow = false;
    std::vector<std::vector<TDBValue>> m_appended;
    size_t m_appendedIndex = 0;
    std::vector<TDBValue> m_buffer;
    std::vector<bool> m_modified;
    std::optional<int64_t> m_count;
};

/// A table or column name quoted for SQL (standard double quotes, on SQLite
/// and PostgreSQL alike), whatever characters it holds.
std::string QuoteSQLName(const std::string& Name);

} // namespace linkvane
