#pragma once

#include "runner/LinkSink.h"

#include <QString>
#include <string>

namespace linkvane {

class TDBQuery;

/// The output link table: one row per link, to be visited by a later pass
/// of the link-table run. The table is opened when a page begins.
class TLinkTableSink final : public TLinkSink {
public:
    explicit TLinkTableSink(TDBQuery& Output) : m_output(Output) {}

    std::unique_ptr<TPage> BeginPage(int PageLevel, int ParentID) override;

    /// Appends one link row; false when it was not stored. PageLevel is the
    /// level of the page it was found on (the row gets one more).
    bool AddLinkToTable(const QString& LinkURL, const QString& LinkText, const QString& ExtraData,
                        int PageLevel, int ParentID);

    /// A page's rows are committed when the page is done; in the link-table
    /// run they wait for the mark of the row visited, and a table locked by
    /// another process ends the entry (LockedError) instead of costing one
    /// link.
    bool CommitEachPage = true;
    /// Set when the table stayed locked while a page's links were stored:
    /// the entry cannot be stored whole.
    std::string LockedError;

private:
    class TTablePage;

    TDBQuery& m_output;
};

} // namespace linkvane
