// The link-table run: a database table serves as the crawl queue. Every
// visited row adds the links of its page as new rows, which the next pass
// visits.
#include "runner/uURLExtractor.h"

#include "db/TDBQuery.h"
#include "support/FlagScope.h"
#include "support/TextTrim.h"

#include <QDateTime>

namespace linkvane {

namespace {

/// Closes a query on the way out of a failed run: what it posted is stored,
/// and an error of its own would only hide the one that ended the run.
void CloseAfterError(TDBQuery& Query) noexcept {
    try {
        Query.Close();
    } catch (const std::exception&) {
    }
}

} // namespace

void TURLExtractor::RollbackAfterError(TDBQuery& Query) noexcept {
    try {
        Query.Rollback();
    } catch (const std::exception&) {
    }
}

int TURLExtractor::ExecuteLinkTable() {
    int total = 0;
    try {
        total = RunLinkTablePasses();
    } catch (...) {
        // The entry that the error cut short is stored not at all: its row
        // stays to be visited, and no rows of its pages are left to be
        // stored twice by the next run.
        RollbackAfterError(m_OutputQuery);
        RollbackAfterError(m_InputQuery);
        CloseAfterError(m_InputQuery);
        CloseAfterError(m_OutputQuery);
        EndBrowserRun();
        throw;
    }
    EndBrowserRun();
    // An open result holds a read snapshot of the database (a transaction on
    // a server) for as long as it stays open: nothing keeps it after the run.
    m_InputQuery.Close();
    m_OutputQuery.Close();
    return total;
}

int TURLExtractor::RunLinkTablePasses() {
    int total = 0;
    int urlNo = 0;
    int urlCount = 0;
    PrepareRun();
    m_RunState = TRunState::Running;
    BeginBrowserRun();
    const TFlagScope wholeEntries(m_CommitEachPage, false);
    TDBQuery& input = m_InputQuery;
    const std::string seed = TrimText(m_params.InputParam.InitURL);
    const QString crawlSource =
        seed.empty() ? QStringLiteral("about:blank") : QString::fromStdString(seed);
    input.Close();
    input.Open();
    if (input.Eof()) {
        // An error before the post (a field the query lacks) ends the run;
        // a row the table refuses leaves the queue empty, which ends it too.
        input.Append();
        input.FieldByName("LinkURL").SetAsString(m_params.InputParam.InitURL);
        input.FieldByName("PageLevel").SetAsInteger(0);
        input.FieldByName("Processed").SetAsBoolean(false);
        try {
            input.Post();
        } catch (const std::exception&) {
            input.Cancel();
        }
        input.Commit();
    }
    while (input.RecordCount() > 0) {
        urlCount += static_cast<int>(input.RecordCount());
        input.First();
        HintPassRows(input);
        while (!input.Eof()) {
            if (ShouldStop()) {
                break;
            }
            const QString url = input.FieldByName("LinkURL").AsWideString();
            const int pageLevel = static_cast<int>(input.FieldByName("PageLevel").AsInteger());
            const int id = static_cast<int>(input.FieldByName("ID").AsInteger());
            ++urlNo;
            // A row of level 0 is a seed, the user's own entry; deeper rows
            // were found on pages and lead only where a page of the crawl
            // may lead, so a crawl that began on the web never opens a
            // local file.
            m_EntrySource = pageLevel == 0 ? QString() : crawlSource;
            total += ExecuteOneEntry(url, urlNo, urlCount, pageLevel, id);
            m_EntrySource.clear();
            input.Edit();
            input.FieldByName("Processed").SetAsBoolean(true);
            input.Post();
            // The row is done: the rows its pages added and its mark are
            // committed together (one transaction when both queries use one
            // database), so a run that ends here stores the row whole or not
            // at all. Two databases cannot commit as one: the rows go first,
            // so a run killed between the two stores them again rather than
            // losing them.
            m_OutputQuery.Commit();
            input.Commit();
            input.Next();
        }
        if (ShouldStop()) {
            break;
        }
        input.Close();
        input.Open();
    }
    return total;
}

bool TURLExtractor::AddLinkToTable(const QString& LinkURL, const QString& LinkText,
                                   const QString& ExtraData, int PageLevel, int ParentID) {
    TDBQuery& output = m_OutputQuery;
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
