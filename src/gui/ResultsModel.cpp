// The results list's model: the links a run stores, added in batches.
#include "gui/ResultsModel.h"

#include "control/RunSession.h"

#include <set>

namespace linkvane {

TResultsModel::TResultsModel(QObject* Parent) : QAbstractTableModel(Parent) {
    // The timer is single-shot. Add starts it for the first row after a flush, so new rows appear
    // at most FlushIntervalMs (200 ms) after they arrive, even while more keep coming.
    m_flushTimer.setInterval(FlushIntervalMs);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &TResultsModel::Flush);
}

int TResultsModel::rowCount(const QModelIndex& Parent) const {
    // Counts only the rows already announced by Flush. Rows taken by Add but not yet flushed stay
    // hidden from the view.
    return Parent.isValid() ? 0 : static_cast<int>(m_shown);
}

int TResultsModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TResultsModel::data(const QModelIndex& Index, int Role) const {
    // Rows at or past m_shown, and any role other than display or tool tip, give an empty value.
    // The tool tip repeats the cell's text, which shows text a narrow column cuts off.
    if (!Index.isValid() || static_cast<size_t>(Index.row()) >= m_shown ||
        (Role != Qt::DisplayRole && Role != Qt::ToolTipRole))
        return {};
    const TResultRow& row = m_rows[static_cast<size_t>(Index.row())];
    switch (Index.column()) {
    case TaskColumn:
        return row.Task;
    case EntryColumn:
        return row.EntryNo;
    case PageColumn:
        return row.Page;
    case AddressColumn:
        return row.Address;
    case TextColumn:
        return row.Text;
    case ExtraColumn:
        return row.Extra;
    default:
        return {};
    }
}

QVariant TResultsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(Section, Orientation, Role);
    // One name per column, in TColumn order.
    static const char* const names[ColumnCount] = {"Task",    "Entry", "Page",
                                                   "Address", "Text",  "Extra Data"};
    return Section >= 0 && Section < ColumnCount ? QString::fromLatin1(names[Section]) : QVariant();
}

void TResultsModel::Add(const TLinkRecord& Link) {
    // Each row keeps the task that was current when it was added; a later SetTask does not change
    // it.
    m_rows.push_back(
        {m_task, Link.EntryNo, Link.PageURL, Link.LinkURL, Link.LinkText, Link.ExtraData});
    // The timer is not restarted while it is running, so a steady stream still flushes every 200
    // ms instead of waiting for a pause.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void TResultsModel::Flush() {
    // Stopping the timer lets a direct call stand in for a pending one.
    m_flushTimer.stop();
    if (m_shown == m_rows.size())
        return;
    // The whole batch is announced at once. Example: with 10 rows shown and 25 taken, rows 10 to
    // 24 are inserted and m_shown becomes 25.
    beginInsertRows({}, static_cast<int>(m_shown), static_cast<int>(m_rows.size()) - 1);
    m_shown = m_rows.size();
    endInsertRows();
}

void TResultsModel::Clear() {
    // The timer is stopped first, so no flush fires for rows that are gone.
    m_flushTimer.stop();
    beginResetModel();
    m_rows.clear();
    m_shown = 0;
    endResetModel();
}

QString TResultsModel::RowsText(const QModelIndexList& Indexes) const {
    // A selection yields one index per cell. The set keeps each row once and sorts them, so 3 rows
    // selected across 6 columns give 3 lines in row order.
    std::set<int> rows;
    for (const QModelIndex& index : Indexes)
        if (index.isValid() && static_cast<size_t>(index.row()) < m_shown)
            rows.insert(index.row());
    if (rows.empty())
        return {};
    // A table as spreadsheets and editors here take it: a header row, tabs
    // between the cells, LF after each row; a tab or line break inside a
    // cell would start another one.
    const auto cell = [](QString Text) {
        return Text.replace(u'\t', u' ').replace(u'\r', u' ').replace(u'\n', u' ');
    };
    QStringList header;
    // Starts at EntryColumn, so the Task column is left out and both the header and the rows have
    // five cells.
    for (int c = EntryColumn; c < ColumnCount; ++c)
        header << headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QString text = header.join(u'\t') + u'\n';
    for (int r : rows) {
        const TResultRow& row = m_rows[static_cast<size_t>(r)];
        // The entry number is written as plain digits; only the text cells need cleaning.
        text += QString::number(row.EntryNo) + u'\t' + cell(row.Page) + u'\t' + cell(row.Address) +
                u'\t' + cell(row.Text) + u'\t' + cell(row.Extra) + u'\n';
    }
    return text;
}

} // namespace linkvane
