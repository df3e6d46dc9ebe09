// The status columns of a link table: found one by one, read and written by a row's key.
#include "db/RowStatus.h"

#include "db/DBProvider.h"
#include "db/TDBQuery.h"

namespace linkvane {

namespace {

// Index turns a TStatusColumn into a position, so the name at position i belongs to enum value i.
// Prepare probes the columns in this order and stores each one at the same index in m_columns.
constexpr std::array<const char*, StatusColumnCount> kNames = {
    "HttpStatus",   "FetchedAt",   "FailReason", "ETag",
    "LastModified", "ContentHash", "FailCount",  "UnlinkedAt"};

size_t Index(TStatusColumn Column) {
    return static_cast<size_t>(Column);
}

/// Text, or NULL for empty text.
TDBValue TextOrNull(const std::string& Text) {
    // Because an empty string becomes NULL, a status field that is set to "" clears the column. It
    // does not store empty text.
    return Text.empty() ? TDBValue() : TDBValue::Text(Text);
}

/// The row's key as a number to put in a statement: a number the table gave
/// the row, never text of a page's. Nothing for a key that is no number.
std::optional<std::string> KeyText(const TDBValue& ID) {
    try {
        // Any failure to read the key as an integer yields nullopt. Read and Children then return
        // empty results, so only digits are ever placed in their SQL.
        return std::to_string(ID.AsInteger());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

const char* StatusColumnName(TStatusColumn Column) {
    return kNames[Index(Column)];
}

TRowStatus::TRowStatus() = default;
TRowStatus::~TRowStatus() = default;

void TRowStatus::Reset() {
    m_db.reset();
    m_table.clear();
    m_key.reset();
    m_parent.reset();
    m_url.reset();
    for (auto& column : m_columns) {
        column.reset();
    }
}

bool TRowStatus::Prepare(TDBQuery& Query) {
    // Resetting first means a failed Prepare leaves m_db null. Every reader and writer below then
    // returns early instead of using the columns of an earlier table.
    Reset();
    if (!Query.Active()) {
        return false;
    }
    TDBColumn key;
    try {
        key = Query.KeyColumn();
    } catch (const std::exception&) {
        return false; // rows that cannot be found by their ID have no status
    }
    // A column the table lacks answers that it is unknown; each is looked
    // for alone, so a table may have any of them.
    const auto probe = [&](const char* Name) -> std::unique_ptr<TDBColumn> {
        try {
            auto cursor = Query.m_db->OpenCursor(std::string("SELECT ") + Name + " FROM " +
                                                 key.Table + " WHERE 1=0");
            std::vector<TDBValue> none;
            cursor->Fetch(none);
            // The answer must be exactly one column from the key's own table. Anything else is
            // treated as a column the table lacks.
            if (cursor->Columns().size() != 1 || cursor->Columns()[0].Table != key.Table) {
                return nullptr;
            }
            return std::make_unique<TDBColumn>(cursor->Columns()[0]);
        } catch (const std::exception& e) {
            if (IsUnknownColumnError(e)) {
                return nullptr;
            }
            // Only an unknown-column error means the column is absent. A busy or unreachable
            // database is rethrown so it is not taken for a table without status.
            throw;
        }
    };
    for (size_t i = 0; i < StatusColumnCount; ++i) {
        m_columns[i] = probe(kNames[i]);
    }
    // A table with none of the status columns is not prepared. Its m_db stays null, so nothing is
    // read or written for it.
    if (!Any()) {
        return false;
    }
    m_db = Query.m_db;
    m_table = key.Table;
    m_key = std::make_unique<TDBColumn>(key);
    // ParentID and LinkURL are probed only once the table has some status column. Children and
    // MarkChildren do nothing unless both are found.
    m_parent = probe("ParentID");
    m_url = probe("LinkURL");
    return true;
}

bool TRowStatus::Any() const {
    for (const auto& column : m_columns) {
        if (column) {
            return true;
        }
    }
    return false;
}

bool TRowStatus::Has(TStatusColumn Column) const {
    return m_columns[Index(Column)] != nullptr;
}

std::string TRowStatus::Quoted(TStatusColumn Column) const {
    // There is no check here. Callers test Has first, because a missing column's pointer is null.
    return m_columns[Index(Column)]->Column;
}

TStatusWrite TRowStatus::ToWrite(const TFetchStatus& Status) const {
    TStatusWrite write;
    // Fields the status leaves unset, and columns the table lacks, are skipped. A write therefore
    // touches only what this status carries. The value_or defaults only fill the argument that is
    // then discarded.
    const auto add = [&](TStatusColumn Column, bool Set, TDBValue Value) {
        if (Set && Has(Column)) {
            write.Columns.push_back(m_columns[Index(Column)].get());
            write.Values.push_back(std::move(Value));
        }
    };
    using C = TStatusColumn;
    add(C::HttpStatus, Status.HttpStatus.has_value(),
        TDBValue::Integer(Status.HttpStatus.value_or(0)));
    add(C::FetchedAt, Status.FetchedAt.has_value(),
        TDBValue::DateTime(Status.FetchedAt.value_or(QDateTime())));
    add(C::FailReason, Status.FailReason.has_value(), TextOrNull(Status.FailReason.value_or("")));
    add(C::ETag, Status.ETag.has_value(), TextOrNull(Status.ETag.value_or("")));
    add(C::LastModified, Status.LastModified.has_value(),
        TextOrNull(Status.LastModified.value_or("")));
    add(C::ContentHash, Status.ContentHash.has_value(),
        TextOrNull(Status.ContentHash.value_or("")));
    add(C::FailCount, Status.FailCount.has_value(),
        TDBValue::Integer(Status.FailCount.value_or(0)));
    // UnlinkedAt is never part of this write. Only MarkChildren sets it.
    return write;
}

void TRowStatus::Write(const TDBValue& ID, const TFetchStatus& Status) {
    const TStatusWrite values = ToWrite(Status);
    // A status with no settable field, or an unprepared table, writes nothing.
    if (!m_db || values.Columns.empty()) {
        return;
    }
    TDBWrite write;
    write.Table = m_table;
    write.Columns = values.Columns;
    // These pointers point into values, which lives until Update below has returned.
    for (const TDBValue& value : values.Values) {
        write.Values.push_back(&value);
    }
    write.KeyColumn = m_key.get();
    write.KeyValue = &ID;
    // Unlike a claim's conditional write, no guard column is set. The row is updated by its key
    // alone.
    m_db->Update(write);
}

std::vector<std::vector<TDBValue>> TRowStatus::ReadAll(const std::string& SQL) {
    std::vector<std::vector<TDBValue>> rows;
    auto cursor = m_db->OpenCursor(SQL);
    for (std::vector<TDBValue> row; cursor->Fetch(row);) {
        rows.push_back(row);
    }
    return rows;
}

TStoredStatus TRowStatus::Read(const TDBValue& ID) {
    TStoredStatus stored;
    if (!m_db) {
        return stored;
    }
    using C = TStatusColumn;
    // The order here fixes the indices 0 to 4 read below. A column the table lacks is selected as
    // NULL, so a table without ETag still returns five values, with NULL at index 1.
    const std::array<C, 5> wanted = {C::FetchedAt, C::ETag, C::LastModified, C::ContentHash,
                                     C::FailCount};
    std::string select;
    for (const C c : wanted) {
        select += (select.empty() ? "" : ", ") + (Has(c) ? Quoted(c) : std::string("NULL"));
    }
    const std::optional<std::string> key = KeyText(ID);
    if (!key) {
        return stored;
    }
    const auto rows =
        ReadAll("SELECT " + select + " FROM " + m_table + " WHERE " + m_key->Column + " = " + *key);
    // The size check keeps the indexing below within the row.
    if (rows.empty() || rows.front().size() != wanted.size()) {
        return stored;
    }
    const std::vector<TDBValue>& row = rows.front();
    stored.FetchedAt = row[0].AsDateTime();
    stored.ETag = row[1].AsString();
    stored.LastModified = row[2].AsString();
    stored.ContentHash = row[3].AsString();
    // A NULL FailCount reads as zero failures.
    stored.FailCount = row[4].IsNull() ? 0 : row[4].AsInteger();
    return stored;
}

std::vector<TRevisitRow> TRowStatus::DueForRevisit(const QDateTime& Before) {
    std::vector<TRevisitRow> due;
    if (!m_db || !Has(TStatusColumn::FetchedAt)) {
        return due;
    }
    using C = TStatusColumn;
    const auto optional = [&](C c) { return Has(c) ? Quoted(c) : std::string("NULL"); };
    // Dates are compared here, not in SQL, where each database writes them
    // its own way.
    const auto rows =
        ReadAll("SELECT " + m_key->Column + ", LinkURL, PageLevel, Processed, " +
                Quoted(C::FetchedAt) + ", " + optional(C::ETag) + ", " + optional(C::LastModified) +
                ", " + optional(C::ContentHash) + " FROM " + m_table + " WHERE " +
                Quoted(C::FetchedAt) + " IS NOT NULL ORDER BY " + m_key->Column);
    for (const std::vector<TDBValue>& row : rows) {
        const QDateTime fetched = row[4].AsDateTime();
        // Rows are skipped when they are unprocessed, when their date cannot be parsed, or when
        // they were fetched at or after Before. With Before set to one day ago, only processed
        // rows fetched more than a day ago are due.
        if (!row[3].AsBoolean() || !fetched.isValid() || fetched >= Before) {
            continue;
        }
        TRevisitRow r;
        r.ID = row[0];
        r.URL = QString::fromStdString(row[1].AsString());
        // A NULL PageLevel counts as level 0.
        r.PageLevel = row[2].IsNull() ? 0 : static_cast<int>(row[2].AsInteger());
        r.Stored.FetchedAt = fetched;
        r.Stored.ETag = row[5].AsString();
        r.Stored.LastModified = row[6].AsString();
        r.Stored.ContentHash = row[7].AsString();
        due.push_back(std::move(r));
    }
    return due;
}

std::vector<std::pair<std::string, bool>> TRowStatus::Children(const TDBValue& ParentID) {
    std::vector<std::pair<std::string, bool>> children;
    if (!m_db || !m_parent || !m_url) {
        return children;
    }
    const std::optional<std::string> key = KeyText(ParentID);
    if (!key) {
        return children;
    }
    const std::string unlinked =
        Has(TStatusColumn::UnlinkedAt) ? Quoted(TStatusColumn::UnlinkedAt) : "NULL";
    for (const auto& row : ReadAll("SELECT " + m_url->Column + ", " + unlinked + " FROM " +
                                   m_table + " WHERE " + m_parent->Column + " = " + *key)) {
        // The flag is true when UnlinkedAt is set. Without that column, NULL is selected, so every
        // child reads as still linked.
        children.emplace_back(row[0].AsString(), !row[1].IsNull());
    }
    return children;
}

void TRowStatus::MarkChildren(const TDBValue& ParentID, const std::string& URL,
                              const QDateTime& At) {
    if (!m_db || !m_parent || !m_url || !Has(TStatusColumn::UnlinkedAt)) {
        return;
    }
    // An invalid At writes NULL, which clears the unlinked mark on the matching rows.
    const TDBValue at = At.isValid() ? TDBValue::DateTime(At) : TDBValue();
    const TDBValue url = TDBValue::Text(URL);
    TDBWrite write;
    write.Table = m_table;
    write.Columns = {m_columns[Index(TStatusColumn::UnlinkedAt)].get()};
    write.Values = {&at};
    // The write matches rows by ParentID as the key and by URL as the guard. So only that parent's
    // rows carrying this URL get UnlinkedAt.
    write.KeyColumn = m_parent.get();
    write.KeyValue = &ParentID;
    write.GuardColumn = m_url.get();
    write.GuardValue = &url;
    m_db->Update(write);
}

} // namespace linkvane
