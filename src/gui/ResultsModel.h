// The results list's model: the links a run stores, added in batches.
#pragma once

#include "control/ResultsExport.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>

#include <vector>

namespace linkvane {

struct TLinkRecord;

/// The links stored by the run, one row each: the task (in a batch), entry
/// number, page, address, text and extra data. Rows arrive one by one from the runner and are
/// added to the view in batches, so a run of 100,000 links keeps the
/// window responsive.
class TResultsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn {
        TaskColumn,
        EntryColumn,
        PageColumn,
        AddressColumn,
        TextColumn,
        ExtraColumn,
        ColumnCount
    };

    explicit TResultsModel(QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;

    /// The task that the links added from now on belong to (empty outside a batch).
    void SetTask(const QString& Task) { m_task = Task; }
    /// Takes one stored link; it shows at the next flush.
    void Add(const TLinkRecord& Link);
    /// A row shown.
    const TResultRow& Row(int Row) const { return m_rows[static_cast<size_t>(Row)]; }
    /// Shows the links taken so far (also done every FlushIntervalMs).
    void Flush();
    /// Removes every row (a new run begins).
    void Clear();
    /// The rows as a table to paste: a header row, then a row a line, cells
    /// separated by tabs, each line ended by LF; empty for no rows.
    QString RowsText(const QModelIndexList& Indexes) const;

    static constexpr int FlushIntervalMs = 200;

private:
    std::vector<TResultRow> m_rows;
    QString m_task;
    /// Rows of m_rows that the view has not been told about yet.
    size_t m_shown = 0;
    QTimer m_flushTimer;
};

} // namespace linkvane
