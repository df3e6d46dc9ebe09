#include "runner/LinkTableSink.h"

#include "db/TDBQuery.h"

#include <QDateTime>

namespace linkvane {

class TLinkTableSink::TTablePage final : public TLinkSink::TPage {
public:
    TTablePage(TLinkTableSink& Sink, int PageLevel, int ParentID)
        : m_sink(Sink), m_pageLevel(PageLevel), m_parentID(ParentID) {}

    bool Store(const TLinkToStore& Link) override {
        return m_sink.AddLinkToTable(
            QString::fromStdString(Link.URL), QString::fromStdString(Link.Text),
            QString::fromStdString(Link.ExtraData), m_pageLevel, m_parentID);
    }

    void Finish() override {
        if (m_sink.m_output.Active() && m_sink.CommitEachPage) {
            // The page's rows are stored together, with one disk sync.
            m_sink.m_output.Commit();
        }
    }

private:
    TLinkTableSink& m_sink;
    int m_pageLevel;
    int m_parentID;
};

std::unique_ptr<TLinkSink::TPage> TLinkTableSink::BeginPage(int PageLevel, int ParentID) {
    if (!m_output.Active()) {
        // Like a result file that cannot be opened, a link table that cannot
        // be opened ends the run instead of dropping every link of the page.
        m_output.Open();
    }
    return std::make_unique<TTablePage>(*this, PageLevel, ParentID);
}

bool TLinkTableSink::AddLinkToTable(const QString& LinkURL, const QString& LinkText,
                                    const QString& ExtraData, int PageLevel, int ParentID) {
    TDBQuery& output = m_output;
    if (!LockedError.empty()) {
        return false; // the entry ends with that error; no use waiting again
    }
    if (!output.Active()) {
        output.Open();
    }
    output.Append();
    try {
        output.FieldByName("LinkURL").SetAsWideString(LinkURL);
        output.FieldByName("LinkText").SetAsWideString(LinkText);
        output.FieldByName("PageLevel").SetAsInteger(PageLevel + 1);
        output.FieldByName("ParentID").SetAsInteger(ParentID);
        output.FieldByName("Processed").SetAsBoolean(false);
        output.FieldByName("ExtractTime").SetAsDateTime(QDateTime::currentDateTime());
        if (!ExtraData.isEmpty()) {
            output.FieldByName("ExtraData").SetAsWideString(ExtraData);
        }
    } catch (...) {
        // The caller drops this link; the next one starts from a clean row.
        output.Cancel();
        throw;
    }
    try {
        output.Post();
    } catch (const TDBLockedError& e) {
        output.Cancel();
        // In a link-table run the entry ends with the error (its row stays
        // to be visited); elsewhere it costs this link, as any failed post.
        if (!CommitEachPage) {
            LockedError = e.Message();
        }
        return false;
    } catch (const std::exception&) {
        // A row the table refuses (a unique index on LinkURL, say) costs
        // only this link.
        output.Cancel();
        return false;
    }
    // Rows appended in one run should not pile up in the query; reopening
    // commits nothing, so a page is still stored whole or not at all.
    if (output.AppendedCount() > 100) {
        output.Reopen();
    }
    return true;
}

} // namespace linkvane
