// The output link table as a sink: rows appended and committed per page.
#include "runner/LinkTableSink.h"

#include "db/TDBQuery.h"

#include "support/Exception.h"

#include <QDateTime>

#include <utility>

namespace linkvane {

class TLinkTableSink::TTablePage final : public TLinkSink::TPage {
public:
    TTablePage(TLinkTableSink& Sink, int PageLevel, int64_t ParentID)
        : m_Sink(Sink), m_PageLevel(PageLevel), m_ParentID(ParentID) {}

    bool Store(const TLinkToStore& Link) override {
        return m_Sink.AddLinkToTable(
            QString::fromStdString(Link.URL), QString::fromStdString(Link.Text),
            QString::fromStdString(Link.ExtraData), m_PageLevel, m_ParentID);
    }

    void Finish() override {
        if (!m_Sink.PageError.empty() && m_Sink.CommitEachPage) {
            // The run ends with the database's reason; its error path rolls
            // back the rows of the page posted before the failure.
            throw Exception(std::exchange(m_Sink.PageError, std::string()));
        }
        if (m_Sink.m_Output.Active() && m_Sink.CommitEachPage) {
            if (m_Sink.BeforeCommit && (!m_Sink.m_PageRows.empty() || !m_Sink.m_PageIDsKnown)) {
                m_Sink.BeforeCommit(m_Sink.m_PageRows, m_Sink.m_PageIDsKnown);
            }
            // The page's rows are stored together, with one disk sync.
            m_Sink.m_Output.Commit();
        }
    }

private:
    TLinkTableSink& m_Sink;
    int m_PageLevel;
    int64_t m_ParentID;
};

std::unique_ptr<TLinkSink::TPage> TLinkTableSink::BeginPage(int PageLevel, int64_t ParentID) {
    if (!m_Output.Active()) {
        // Like a result file that cannot be opened, a link table that cannot
        // be opened ends the run instead of dropping every link of the page.
        m_Output.Open();
    }
    m_PageRows.clear();
    m_PageIDsKnown = true;
    return std::make_unique<TTablePage>(*this, PageLevel, ParentID);
}

bool TLinkTableSink::AddLinkToTable(const QString& LinkURL, const QString& LinkText,
                                    const QString& ExtraData, int PageLevel, int64_t ParentID) {
    TDBQuery& output = m_Output;
    if (!PageError.empty()) {
        return false; // the page cannot be stored whole; no use trying on
    }
    if (KnownChildren) {
        const std::string url = LinkURL.toStdString();
        if (KnownChildren->count(url)) {
            SeenChildren.insert(url);
            return false;
        }
    }
    try {
        if (!output.Active()) {
            output.Open();
        }
        if (SkipKnownURLs && output.FindRowID("LinkURL", TDBValue::Text(LinkURL.toStdString()))) {
            return false;
        }
        output.Append();
        try {
            // A field the table lacks fails every row alike.
            output.FieldByName("LinkURL").SetAsWideString(LinkURL);
            output.FieldByName("LinkText").SetAsWideString(LinkText);
            output.FieldByName("PageLevel").SetAsInteger(PageLevel + 1);
            output.FieldByName("ParentID").SetAsInteger(ParentID);
            output.FieldByName("Processed").SetAsBoolean(false);
            output.FieldByName("ExtractTime").SetAsDateTime(QDateTime::currentDateTime());
            if (!ExtraData.isEmpty()) {
                // A table without the field still takes the links that carry
                // no extra data.
                TDBField* extra = output.FindField("ExtraData");
                if (!extra) {
                    throw TDBRowRefusedError("Field 'ExtraData' not found");
                }
                extra->SetAsWideString(ExtraData);
            }
            output.Post();
            if (BeforeCommit) {
                // The ID the table gave the row, as Post read it back.
                const TDBField* id = output.FindField("ID");
                if (id && !id->IsNull()) {
                    m_PageRows.emplace_back(id->AsInteger(), LinkURL.toStdString());
                } else {
                    m_PageIDsKnown = false;
                }
            }
        } catch (...) {
            output.Cancel();
            throw;
        }
    } catch (const TDBRowRefusedError&) {
        // A row the table refuses (a unique index on LinkURL, say) costs
        // only this link.
        return false;
    } catch (const std::exception& e) {
        // A locked database, a lost connection, a table without the link
        // fields: every later row would fail alike, so the page is not
        // stored at all rather than in part.
        PageError = e.what();
        PageErrorLostConnection = dynamic_cast<const TDBConnectionLostError*>(&e) != nullptr;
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
