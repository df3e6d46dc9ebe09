// The output link table as a sink: one row per link, a page committed whole.
#pragma once

#include "runner/LinkSink.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

class TDBQuery;

/// The output link table: one row per link, to be visited by a later pass
/// of the link-table run. The table is opened when a page begins.
class TLinkTableSink final : public TLinkSink {
public:
    explicit TLinkTableSink(TDBQuery& Output) : m_Output(Output) {}

    std::unique_ptr<TPage> BeginPage(int PageLevel, int64_t ParentID) override;

    /// Appends one link row; false when it was not stored. PageLevel is the
    /// level of the page it was found on (the row gets one more).
    bool AddLinkToTable(const QString& LinkURL, const QString& LinkText, const QString& ExtraData,
                        int PageLevel, int64_t ParentID);

    /// A page's rows are committed when the page is done; in the link-table
    /// run they wait for the mark of the row visited.
    bool CommitEachPage = true;
    /// A link whose address some row of the table holds already is not
    /// added (one lookup by LinkURL a link): canonical addresses are stored
    /// once.
    bool SkipKnownURLs = false;
    /// Set when a failure of the table or its database (locked by another
    /// process, connection lost, a field the table lacks) cost links of the
    /// page under way: the page cannot be stored whole. A list run ends with
    /// it when the page is finished; the link-table run ends with it
    /// instead of marking the row visited.
    std::string PageError;
    /// PageError came from a lost connection to the database.
    bool PageErrorLostConnection = false;
    /// Told the rows of a page just before they are committed (pages
    /// committed each): their IDs with their LinkURLs, or IDsKnown false
    /// when the table's query gives no IDs back. Not told of a page that
    /// stored no row. Unset: nobody is told.
    std::function<void(const std::vector<std::pair<int64_t, std::string>>& Rows, bool IDsKnown)>
        BeforeCommit;

    /// While a changed page is read again: the rows it added before, by
    /// address (true: marked as no longer linked). A link among them is
    /// not added again (nor counted), only noted in SeenChildren.
    std::optional<std::map<std::string, bool>> KnownChildren;
    std::set<std::string> SeenChildren;

private:
    class TTablePage;

    TDBQuery& m_Output;
    /// The rows of the page under way, for BeforeCommit.
    std::vector<std::pair<int64_t, std::string>> m_PageRows;
    bool m_PageIDsKnown = true;
};

} // namespace linkvane
