// The query object over SQLite and PostgreSQL: opening results, reading rows, writing and posting.
#include "db/TDBQuery.h"

#include "db/DBConnectionString.h"
#include "db/DBProvider.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

namespace linkvane {

namespace {

// Shared null value that ReadValue returns by reference when there is no current row or the index
// lies beyond it. It lives at namespace scope so the returned reference stays valid.
const TDBValue kNull;

} // namespace

const std::string& TDBField::FieldName() const {
    // The name is the result's name for the column at this field's index, read through the query's
    // cursor.
    return m_query->m_cursor->Columns()[m_index].Name;
}

const TDBValue& TDBField::Value() const {
    // Reading goes through ReadValue. In edit or insert mode the field therefore shows the
    // unposted buffer rather than the stored row.
    return m_query->ReadValue(m_index);
}

void TDBField::SetValue(const TDBValue& value) {
    m_query->WriteValue(m_index, value);
}

TDBQuery::TDBQuery() = default;

// Close may commit, and a destructor that throws during unwinding ends the program. The error is
// reported instead of raised.
TDBQuery::~TDBQuery() {
    try {
        Close();
    } catch (const std::exception& e) {
        ReportUnraisedError(std::string("Closing a query failed: ") + e.what());
    }
}

void TDBQuery::Open() {
    // A second Open on an active query neither commits nor runs SQL again.
    if (Active()) {
        return;
    }
    // The result is a snapshot: what was posted before must be in it.
    Database()->Commit();
    OpenResult();
}

void TDBQuery::Reopen() {
    // CloseResult does nothing on a closed query, so Reopen then simply opens, still without
    // committing.
    CloseResult();
    OpenResult();
}

void TDBQuery::OpenResult() {
    m_cursor = Database()->OpenCursor(SQL);
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    m_fields.clear();
    // Writability is worked out once per result. A column with no source table, such as an
    // expression, is never writable. If a result holds Links.ID, Links.URL and a second Links.ID
    // from a self-join, the third is read-only.
    m_writable.assign(columns.size(), false);
    for (size_t i = 0; i < columns.size(); ++i) {
        m_fields.push_back(TDBField(*this, i));
        // A table column shown twice (a join of a table with itself) is
        // written through its first field only.
        bool writable = !columns[i].Table.empty();
        for (size_t j = 0; writable && j < i; ++j) {
            writable = !(columns[j].Table == columns[i].Table &&
                         columns[j].ColumnName == columns[i].ColumnName);
        }
        m_writable[i] = writable;
    }
    m_appended.clear();
    m_appendedIndex = 0;
    m_count.reset();
    // The state must be dsBrowse before the fetch. Otherwise CloseResult in the handler below
    // would see an inactive query and leave the cursor and fields in place.
    m_state = TDataSetState::dsBrowse;
    try {
        FetchFromResult();
    } catch (...) {
        // A failing first fetch leaves the query fully closed, not half open.
        CloseResult();
        throw;
    }
}

void TDBQuery::Close() {
    if (!Active()) {
        return;
    }
    CloseResult();
    // The connection stays for the next Open.
    m_db->Commit();
}

void TDBQuery::CloseResult() {
    if (!Active()) {
        return;
    }
    // Only the result and the edit state are cleared. m_db and m_dbKey survive, so the next Open
    // reuses the connection.
    m_state = TDataSetState::dsInactive;
    m_buffer.clear();
    m_modified.clear();
    m_cursor.reset();
    m_fields.clear();
    m_writable.clear();
    m_row.clear();
    m_appended.clear();
    m_where = TWhere::End;
    m_count.reset();
}

std::shared_ptr<TDBDatabase> TDBQuery::Database() {
    // The connection string is resolved on every call. A new connection is taken when there is
    // none, when the string now names another database (another Key), or when the old one is no
    // longer valid.
    const TDBConnectionInfo info = ResolveConnectionString(ConnectionString);
    if (!m_db || m_dbKey != info.Key || !m_db->StillValid()) {
        // The old connection is released before the new one is requested.
        m_db.reset();
        m_db = OwnConnection ? OpenDatabase(info) : AcquireDatabase(info);
        m_dbKey = info.Key;
    }
    return m_db;
}

void TDBQuery::CheckActive() const {
    if (!Active()) {
        throw Exception("Cannot perform this operation on a closed dataset");
    }
}

void TDBQuery::CheckBrowseMode() {
    CheckActive();
    // A pending edit is posted before navigation. If Post throws, the navigation does not happen
    // and the row stays in edit or insert mode.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        Post();
    }
}

void TDBQuery::FetchFromResult() {
    m_where = TWhere::Result;
    // m_atFirstRow is true only when the cursor really gave a row. An empty result goes straight
    // to the appended rows, or to End.
    m_atFirstRow = m_cursor->Fetch(m_row);
    if (!m_atFirstRow) {
        LeaveResult();
    }
}

void TDBQuery::LeaveResult() {
    m_row.clear();
    // Once the result is exhausted, appended rows are walked from their first one.
    if (m_appended.empty()) {
        m_where = TWhere::End;
    } else {
        m_where = TWhere::Appended;
        m_appendedIndex = 0;
    }
}

void TDBQuery::First() {
    CheckBrowseMode();
    // Right after Open there is nothing to go back to.
    if (m_atFirstRow && m_where == TWhere::Result) {
        return;
    }
    // The cursor is rewound and refetched. Appended rows are reached again only after all result
    // rows.
    m_cursor->Restart();
    FetchFromResult();
}

void TDBQuery::Next() {
    CheckBrowseMode();
    m_atFirstRow = false;
    // Example with two result rows and one appended row: row 1, then row 2, then Fetch fails and
    // the position moves to appended index 0. The next call makes the index 1, which is at least
    // the size 1, so the position becomes End. At End, Next changes nothing.
    if (m_where == TWhere::Result) {
        if (!m_cursor->Fetch(m_row)) {
            LeaveResult();
        }
    } else if (m_where == TWhere::Appended) {
        if (++m_appendedIndex >= m_appended.size()) {
            m_where = TWhere::End;
        }
    }
}

bool TDBQuery::Eof() const {
    return !Active() || m_where == TWhere::End;
}

int64_t TDBQuery::RecordCount() {
    CheckActive();
    // The cursor's count is cached until the next OpenResult, while appended rows are added on
    // each call. For example, 100 result rows and 3 appended rows give 103.
    if (!m_count) {
        m_count = m_cursor->Count();
    }
    return *m_count + AppendedCount();
}

const std::vector<TDBValue>* TDBQuery::CurrentRow() const {
    // The current row follows m_where: m_row while in the result, the indexed appended row after
    // it, and null at End.
    switch (m_where) {
    case TWhere::Result:
        return &m_row;
    case TWhere::Appended:
        return &m_appended[m_appendedIndex];
    default:
        return nullptr;
    }
}

std::vector<TDBValue>* TDBQuery::CurrentRow() {
    // Delegates to the const overload and casts the constness back, so both overloads follow the
    // same switch.
    return const_cast<std::vector<TDBValue>*>(std::as_const(*this).CurrentRow());
}

void TDBQuery::Append() {
    CheckBrowseMode();
    // The new row starts as all nulls with nothing marked modified. The position does not move;
    // fields read from this buffer until Post or Cancel.
    m_buffer.assign(m_fields.size(), TDBValue());
    m_modified.assign(m_fields.size(), false);
    m_state = TDataSetState::dsInsert;
}

void TDBQuery::Edit() {
    CheckActive();
    // A second Edit, or an Edit during Append, returns at once and keeps the fields already set.
    if (m_state != TDataSetState::dsBrowse) {
        return;
    }
    const std::vector<TDBValue>* row = CurrentRow();
    if (!row) {
        throw Exception("There is no current row to edit");
    }
    // The buffer starts as a copy of the current row, so unset fields read as before.
    m_buffer = *row;
    m_modified.assign(m_fields.size(), false);
    m_state = TDataSetState::dsEdit;
}

void TDBQuery::Cancel() {
    // Only the unposted buffer is dropped. The position and rows already posted or appended stay
    // as they are.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        m_state = TDataSetState::dsBrowse;
        m_buffer.clear();
        m_modified.clear();
    }
}

void TDBQuery::Post() {
    CheckActive();
    if (m_state == TDataSetState::dsInsert) {
        PostInsert();
    } else if (m_state == TDataSetState::dsEdit) {
        PostEdit();
    } else {
        throw Exception("Dataset not in edit or insert mode");
    }
}

std::string TDBQuery::TargetTable() const {
    // Every modified field must come from one table. Setting Links.URL and Pages.Title in one row
    // throws.
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    std::string table;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!m_modified[i]) {
            continue;
        }
        if (!table.empty() && table != columns[i].Table) {
            throw Exception("Cannot write the fields of more than one table in one row");
        }
        table = columns[i].Table;
    }
    if (table.empty()) {
        // Nothing set: the table of the ID field, else of the first field.
        for (size_t i = 0; i < columns.size(); ++i) {
            // With nothing set, the first writable column's table is taken, then replaced by the
            // table of a writable ID column. For Pages.Title and Links.ID this gives Links.
            if (m_writable[i] && (table.empty() || SameTextAscii(columns[i].ColumnName, "ID"))) {
                table = columns[i].Table;
            }
        }
    }
    if (table.empty()) {
        throw Exception("The query's rows cannot be written: its fields come from no table");
    }
    return table;
}

void TDBQuery::PostInsert() {
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    TDBWrite write;
    write.Table = TargetTable();
    std::vector<size_t> returnedFields;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (m_modified[i]) {
            // Columns and Values point into the cursor's columns and m_buffer. The buffer must
            // therefore not move before Insert returns.
            write.Columns.push_back(&columns[i]);
            write.Values.push_back(&m_buffer[i]);
        }
        // Every writable column of the target table is read back. returned[k] is paired with
        // returnedFields[k] by position. Fields of other tables keep their buffer values.
        if (m_writable[i] && columns[i].Table == write.Table) {
            write.Returning.push_back(&columns[i]);
            returnedFields.push_back(i);
        }
    }
    std::vector<TDBValue> returned;
    // If Insert throws, the buffer and insert mode are untouched, so the row can be cancelled or
    // posted again.
    m_db->Insert(write, returned);
    std::vector<TDBValue> row = std::move(m_buffer);
    for (size_t k = 0; k < returnedFields.size(); ++k) {
        row[returnedFields[k]] = std::move(returned[k]);
    }
    m_appended.push_back(std::move(row));
    m_where = TWhere::Appended;
    // The row just inserted becomes the current row.
    m_appendedIndex = m_appended.size() - 1;
    m_buffer.clear();
    m_modified.clear();
    m_state = TDataSetState::dsBrowse;
}

void TDBQuery::PostEdit() {
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    bool any = false;
    for (bool m : m_modified) {
        any = any || m;
    }
    if (!any) {
        // An edit that set nothing writes nothing and just leaves edit mode.
        Cancel();
        return;
    }
    TDBWrite write;
    write.Table = TargetTable();
    const std::vector<TDBValue>& original = *CurrentRow();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (m_modified[i]) {
            write.Columns.push_back(&columns[i]);
            write.Values.push_back(&m_buffer[i]);
        }
        // The key is the first writable ID column of the target table. Its value comes from the
        // original row, not the buffer, so an edit that changes the ID still finds the stored row.
        if (!write.KeyColumn && m_writable[i] && columns[i].Table == write.Table &&
            SameTextAscii(columns[i].ColumnName, "ID")) {
            write.KeyColumn = &columns[i];
            write.KeyValue = &original[i];
        }
    }
    if (!write.KeyColumn) {
        throw Exception(
            FormatMessage("Cannot edit a row of %s: the query's result does not hold its ID field",
                          {write.Table}));
    }
    if (write.KeyValue->IsNull()) {
        throw Exception("Cannot edit a row whose ID is empty");
    }
    // Zero rows updated means the ID no longer exists. The row stays in edit mode.
    if (m_db->Update(write) == 0) {
        throw Exception(
            FormatMessage("The row to update was not found (ID %s)", {write.KeyValue->AsString()}));
    }
    *CurrentRow() = std::move(m_buffer);
    m_buffer.clear();
    m_modified.clear();
    m_state = TDataSetState::dsBrowse;
}

TDBField* TDBQuery::FindField(const std::string& Name) {
    if (!Active()) {
        return nullptr;
    }
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    // Names are compared ASCII case-insensitively, and the first match wins when names repeat. The
    // pointer stays valid until the result is closed.
    for (size_t i = 0; i < columns.size(); ++i) {
        if (SameTextAscii(columns[i].Name, Name)) {
            return &m_fields[i];
        }
    }
    return nullptr;
}

TDBField& TDBQuery::FieldByName(const std::string& Name) {
    CheckActive();
    if (TDBField* field = FindField(Name)) {
        return *field;
    }
    throw Exception(FormatMessage("Field '%s' not found", {Name}));
}

const TDBValue& TDBQuery::ReadValue(size_t index) const {
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert) {
        return m_buffer[index];
    }
    const std::vector<TDBValue>* row = CurrentRow();
    return row && index < row->size() ? (*row)[index] : kNull;
}

void TDBQuery::WriteValue(size_t index, const TDBValue& value) {
    // A write marks the field modified even when the value is unchanged, so it will be written on
    // Post.
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert) {
        throw Exception("Dataset not in edit or insert mode");
    }
    if (!m_writable[index]) {
        throw Exception(
            FormatMessage("Field '%s' cannot be modified", {m_cursor->Columns()[index].Name}));
    }
    m_buffer[index] = value;
    m_modified[index] = true;
}

void TDBQuery::Commit() {
    // Commit and Rollback never connect: they act only on a connection an earlier call made.
    if (m_db) {
        m_db->Commit();
    }
}

void TDBQuery::Rollback() {
    if (m_db) {
        m_db->Rollback();
    }
}

bool TDBQuery::InBatch() const {
    return m_db && m_db->InBatch();
}

const TDBColumn& TDBQuery::KeyColumn() {
    // A pending edit is posted first. The key is the first writable ID column, whatever was
    // modified.
    CheckBrowseMode();
    const std::vector<TDBColumn>& columns = m_cursor->Columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        if (m_writable[i] && SameTextAscii(columns[i].ColumnName, "ID")) {
            return columns[i];
        }
    }
    throw Exception("The query's rows cannot be found by their ID: its result does not hold the "
                    "ID field of a table");
}

const TDBColumn& TDBQuery::KeyTableColumn(const TDBColumn& Key, const std::string& Field) const {
    for (const TDBColumn& c : m_cursor->Columns()) {
        // Field is matched against the result's column name, not the source column name, and only
        // among columns of the key's table.
        if (SameTextAscii(c.Name, Field) && c.Table == Key.Table) {
            return c;
        }
    }
    throw Exception(FormatMessage("Field '%s' not found", {Field}));
}

std::vector<std::pair<int64_t, TDBValue>> TDBQuery::RowsInRange(int64_t FromID, int64_t ToID,
                                                                const std::string& Field) {
    const TDBColumn& key = KeyColumn();
    const TDBColumn* column = &KeyTableColumn(key, Field);
    std::vector<std::pair<int64_t, TDBValue>> rows;
    for (auto& [id, value] : m_db->ReadKeyRange(key.Table, key, *column, TDBValue::Integer(FromID),
                                                TDBValue::Integer(ToID))) {
        // IDs are handed back as integers in the order the database returns them.
        rows.emplace_back(id.AsInteger(), std::move(value));
    }
    return rows;
}

std::optional<int64_t> TDBQuery::FindRowID(const std::string& Field, const TDBValue& Value) {
    const TDBColumn& key = KeyColumn();
    const TDBValue id = m_db->FindKey(key.Table, key, KeyTableColumn(key, Field), Value);
    // A null key from the lookup means no row holds Value.
    if (id.IsNull()) {
        return std::nullopt;
    }
    return id.AsInteger();
}

int64_t TDBQuery::DeleteRange(int64_t FromID, int64_t ToID) {
    const TDBColumn& key = KeyColumn();
    return m_db->DeleteKeyRange(key.Table, key, TDBValue::Integer(FromID), TDBValue::Integer(ToID));
}

int64_t TDBQuery::ExecSQL() {
    // ExecSQL goes through Database(), so it works on a query that was never opened.
    return Database()->Execute(SQL);
}

std::string QuoteSQLName(const std::string& Name) {
    // Each double quote inside the name is doubled. For example, a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : Name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

} // namespace linkvane
