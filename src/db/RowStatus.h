// The optional columns of a link table that tell how each row's last fetch went.
#pragma once

#include "db/DBValue.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

class TDBDatabase;
class TDBQuery;
struct TDBColumn;

/// The optional columns, each filled when the table has it.
enum class TStatusColumn {
    HttpStatus,   ///< integer: the answer's status; 0 when none came
    FetchedAt,    ///< date-time: when the row's page was last fetched
    FailReason,   ///< text: why the last fetch failed; NULL when it worked
    ETag,         ///< text: the answer's ETag header
    LastModified, ///< text: the answer's Last-Modified header
    ContentHash,  ///< text: SHA-1 of the page's body, in hex
    FailCount,    ///< integer: failed fetches in a row, across runs
    UnlinkedAt,   ///< date-time: when a revisit found the parent no longer linking here
};
inline constexpr size_t StatusColumnCount = 8;

/// The name of a column in the table.
const char* StatusColumnName(TStatusColumn Column);

/// What is written into a row's status columns; unset values are left as
/// they are, empty text is written as NULL.
struct TFetchStatus {
    std::optional<int64_t> HttpStatus;
    std::optional<QDateTime> FetchedAt;
    std::optional<std::string> FailReason;
    std::optional<std::string> ETag;
    std::optional<std::string> LastModified;
    std::optional<std::string> ContentHash;
    std::optional<int64_t> FailCount;
};

/// The columns and values of a status write, to go into another write of
/// the same row (see TRowClaims::MarkDone).
struct TStatusWrite {
    std::vector<const TDBColumn*> Columns;
    std::vector<TDBValue> Values;
};

/// What the table holds of a row's last fetch.
struct TStoredStatus {
    QDateTime FetchedAt;
    std::string ETag;
    std::string LastModified;
    std::string ContentHash;
    int64_t FailCount = 0;
};

/// A processed row whose page is due to be fetched again.
struct TRevisitRow {
    TDBValue ID;
    QString URL;
    int PageLevel = 0;
    TStoredStatus Stored;
};

/// The status columns of the table a link-table run visits: which of them
/// it has, and the reads and writes of them. Writes go into the open batch
/// of the database (with the row's Processed mark and the rows its page
/// added), reads see what is committed.
class TRowStatus {
public:
    TRowStatus();
    ~TRowStatus();
    TRowStatus(const TRowStatus&) = delete;
    TRowStatus& operator=(const TRowStatus&) = delete;

    /// Looks at the table the writable ID field of Query's result (Query is
    /// open) comes from, a column at a time; true when it has any status
    /// column.
    bool Prepare(TDBQuery& Query);
    void Reset();
    bool Any() const;
    bool Has(TStatusColumn Column) const;

    /// The columns and values Status sets that the table has.
    TStatusWrite ToWrite(const TFetchStatus& Status) const;
    /// Writes Status into the row with key ID, in the open batch.
    void Write(const TDBValue& ID, const TFetchStatus& Status);
    /// The row's stored status (what the table lacks stays empty).
    TStoredStatus Read(const TDBValue& ID);
    /// The processed rows fetched before Before (FetchedAt set), in the
    /// order of ID. Needs FetchedAt.
    std::vector<TRevisitRow> DueForRevisit(const QDateTime& Before);
    /// The rows added from the page of the row ParentID: each address with
    /// whether it is marked as no longer linked.
    std::vector<std::pair<std::string, bool>> Children(const TDBValue& ParentID);
    /// Marks the child rows of ParentID with address URL as no longer linked
    /// (UnlinkedAt := At), or as linked again (At invalid: NULL), in the
    /// open batch.
    void MarkChildren(const TDBValue& ParentID, const std::string& URL, const QDateTime& At);

private:
    /// Runs SQL over the table and reads every row.
    std::vector<std::vector<TDBValue>> ReadAll(const std::string& SQL);
    std::string Quoted(TStatusColumn Column) const;

    std::shared_ptr<TDBDatabase> m_db;
    std::string m_table;
    std::unique_ptr<TDBColumn> m_key;
    std::unique_ptr<TDBColumn> m_parent;
    std::unique_ptr<TDBColumn> m_url;
    std::array<std::unique_ptr<TDBColumn>, StatusColumnCount> m_columns;
};

} // namespace linkvane
