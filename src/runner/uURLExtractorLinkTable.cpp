// The link-table run: a database table serves as the crawl queue. Every
// visited row adds the links of its page as new rows, which the next pass
// visits.
#include "runner/uURLExtractor.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "db/TDBQuery.h"
#include "runner/LinkTableSink.h"
#include "runner/RunTexts.h"
#include "runner/SitemapSeeds.h"
#include "support/Exception.h"
#include "support/FlagScope.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace linkvane {

namespace {

/// How long a worker that could visit none of the rows of a pass waits
/// before it looks at the queue again: short, since a fleet's workers
/// wait so at every level of a crawl and at its end (one query a tenth of
/// a second is little for the database).
constexpr int kHeldRowsRecheckMs = 100;

/// Closes a query on the way out of a failed run: what it posted is stored,
/// and an error of its own would only hide the one that ended the run.
void CloseAfterError(TDBQuery& Query) noexcept {
    try {
        Query.Close();
    } catch (const std::exception&) {
    }
}

/// Drops what the visit of a row posted (its pages' rows, its mark): the
/// claim on the row went to another worker, whose visit counts.
void DropVisit(TDBQuery& Output, TDBQuery& Input) {
    Output.Rollback();
    Input.Rollback();
    // The rows the output query appended are gone: it must not show them.
    Output.Close();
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
    TDBQuery& input = m_Task.InputQuery();
    TDBQuery& output = m_Task.OutputQuery();
    // Answers are noted for the rows of this run's table only.
    const auto endStatus = qScopeGuard([this] {
        m_NoteAnswers = false;
        m_Status.Reset();
    });
    try {
        total = RunLinkTablePasses();
    } catch (...) {
        // The entry that the error cut short is stored not at all: its row
        // stays to be visited, and no rows of its pages are left to be
        // stored twice by the next run.
        RollbackAfterError(output);
        RollbackAfterError(input);
        // Claims on rows whose visit was not stored: another worker can
        // take them at once.
        m_Keeper.ReleaseAll(input);
        m_TableSink->PageError.clear();
        CloseAfterError(input);
        CloseAfterError(output);
        m_RunBrowser.End();
        m_Recorder.WritePending();
        throw;
    }
    m_RunBrowser.End();
    m_Keeper.ReleaseAll(input);
    // Every row visited is marked: the files hold exactly their pages.
    m_Recorder.EndLinkTable();
    // An open result holds a read snapshot of the database (a transaction on
    // a server) for as long as it stays open: nothing keeps it after the run.
    input.Close();
    output.Close();
    return total;
}

void TURLExtractor::BeginLinkTableRun() {
    PrepareRun();
    // Such a run goes on by its rows' marks anyway.
    m_ResumeRequested = false;
    m_Recorder.BeginLinkTable();
    m_RunFailures.clear();
    m_Revisited = false;
    m_Keeper.OnLost = [this](const TDBValue&, const std::string&) {
        // The entry under way (if it is the row lost) ends at its next
        // step; a page still loading need not be waited for.
        try {
            m_Keeper.CheckCurrent();
        } catch (const TClaimLostError&) {
            if (TWebBrowser* browser = WebBrowser()) {
                browser->Stop();
            }
        }
    };
    m_RunState = TRunState::Running;
    m_RunBrowser.Begin(WebBrowser());
}

int TURLExtractor::RunLinkTablePasses() {
    int total = 0;
    int urlNo = 0;
    int urlCount = 0;
    BeginLinkTableRun();
    const TFlagScope wholeEntries(m_TableSink->CommitEachPage, false);
    TDBQuery& input = m_Task.InputQuery();
    OpenLinkTableQueue(ReadSitemaps(TrimText(m_Task.InputParam().InitURL)));
    m_Recorder.CutBackToCommittedRow(input);
    for (;;) {
        int64_t rows = 0;
        try {
            rows = input.RecordCount();
        } catch (const TDBConnectionLostError& e) {
            if (!ReopenLostLinkTableQueue(e))
                break;
            continue;
        }
        // The queue is done: pages fetched long enough ago are asked whether
        // they changed, and what they add is visited after.
        if (rows <= 0 && !RevisitDue())
            break;
        try {
            bool visitedAny = true;
            if (rows > 0) {
                urlCount += static_cast<int>(rows);
                total += VisitLinkTablePass(urlNo, urlCount, visitedAny);
            } else {
                total += RevisitLinkTable(urlNo, urlCount);
            }
            if (ShouldStop() || !AnotherLinkTablePass(visitedAny)) {
                break;
            }
            input.Close();
            input.Open();
        } catch (const TDBConnectionLostError& e) {
            // The server restarted or the network failed: the page under
            // way is not stored, its row stays to be visited, and the run
            // goes on with a new pass once the server answers again.
            if (!ReopenLostLinkTableQueue(e))
                break;
        }
    }
    return total;
}

int TURLExtractor::VisitLinkTablePass(int& URLNo, int& URLCount, bool& VisitedAny) {
    TDBQuery& input = m_Task.InputQuery();
    const QString crawlSource = CrawlSource();
    int total = 0;
    VisitedAny = false;
    input.First();
    m_RunBrowser.HintPassRows(input, m_Claims.Active() ? &m_Keeper : nullptr);
    for (int passIndex = 0; !input.Eof(); ++passIndex) {
        if (ShouldStop()) {
            break;
        }
        m_Keeper.RenewIfDue();
        m_RunBrowser.HintClaimedRows(passIndex);
        const QString url = input.FieldByName("LinkURL").AsWideString();
        const int pageLevel = static_cast<int>(input.FieldByName("PageLevel").AsInteger());
        const TDBValue id = input.FieldByName("ID").Value();
        // A row the query returns processed is visited again, as without
        // claims. (A query without the field fails where the row is marked,
        // as without claims.)
        const TDBField* mark = input.FindField("Processed");
        if (!ClaimLinkTableRow(id, mark && mark->AsBoolean(), url)) {
            // Neither visited nor counted: another worker has it.
            --URLCount;
            input.Next();
            continue;
        }
        VisitedAny = true;
        ++URLNo;
        // A row of level 0 is a seed, the user's own entry; deeper rows were
        // found on pages and lead only where a page of the crawl may lead,
        // so a crawl that began on the web never opens a local file.
        m_EntrySource = pageLevel == 0 ? QString() : crawlSource;
        total += VisitLinkTableRow(url, URLNo, URLCount, pageLevel, id);
        input.Next();
    }
    return total;
}

bool TURLExtractor::ReopenLostLinkTableQueue(const TDBConnectionLostError& Lost) {
    m_EntrySource.clear();
    m_Keeper.SetCurrent(TDBValue());
    TDBQuery& input = m_Task.InputQuery();
    RollbackAfterError(m_Task.OutputQuery());
    RollbackAfterError(input);
    m_Task.OutputQuery().Close();
    const std::string why = Lost.Message();
    Warn(FormatMessage("Lost the connection to the link table's database (%s); the page under "
                       "way was not stored, connecting again",
                       {why.substr(0, why.find('\n'))}));
    // Waits as long as a claim's lease, and at least a minute, for the
    // server to answer: a restart takes seconds, an outage longer is the
    // run's end.
    const int seconds = std::max(60, m_Task.TaskParams().RunOptions.ClaimLeaseSeconds);
    for (int waited = 0;; ++waited) {
        try {
            input.Close();
            input.Open();
            return true;
        } catch (const std::exception&) {
            if (waited >= seconds)
                throw;
        }
        WaitWithMessages(1000, true);
        if (ShouldStop())
            return false;
    }
}

QString TURLExtractor::CrawlSource() const {
    const std::string seed = TrimText(m_Task.InputParam().InitURL);
    return seed.empty() ? QStringLiteral("about:blank") : QString::fromStdString(seed);
}

int TURLExtractor::VisitLinkTableRow(const QString& EntryURL, int URLNo, int URLCount,
                                     int PageLevel, const TDBValue& ID) {
    std::string& pageError = m_TableSink->PageError;
    pageError.clear();
    std::vector<int64_t> before = m_Recorder.FileLengths();
    BeginRowStatus(ID);
    int records = 0;
    try {
        records = ExecuteOneEntry(EntryURL, URLNo, URLCount, PageLevel, ID.AsInteger());
    } catch (const TClaimLostError& e) {
        // Another worker has the row: what this visit posted goes, and the
        // run goes on with the next row.
        m_EntrySource.clear();
        pageError.clear();
        m_Keeper.SetCurrent(TDBValue());
        DropVisit(m_Task.OutputQuery(), m_Task.InputQuery());
        Warn(e.what());
        return 0;
    }
    m_EntrySource.clear();
    if (!pageError.empty()) {
        // Links of the page were lost to the database: the row is not
        // marked, and stays for the next run or another worker.
        if (std::exchange(m_TableSink->PageErrorLostConnection, false))
            throw TDBConnectionLostError(std::exchange(pageError, std::string()));
        throw Exception(std::exchange(pageError, std::string()));
    }
    UpdateChildren(ID);
    bool processed = true;
    const TFetchStatus status = RowStatusAfterVisit(ID, processed);
    return MarkLinkTableRowDone(ID, ID.AsString(), std::move(before), status, processed) ? records
                                                                                         : 0;
}

void TURLExtractor::OpenLinkTableQueue(const std::vector<TSitemapEntry>& Sitemap) {
    TDBQuery& input = m_Task.InputQuery();
    input.Close();
    input.Open();
    m_Claims.Reset();
    m_HeldRows.clear();
    if (m_Task.TaskParams().RunOptions.ClaimRows) {
        m_Claims.Prepare(input);
    }
    // The columns that tell how each row's last fetch went, where it has them.
    m_NoteAnswers = m_Status.Prepare(input);
    // A lease of no time would let every worker take every row.
    m_Keeper.Begin(m_Task.ClaimWorkerName(),
                   std::max(1, m_Task.TaskParams().RunOptions.ClaimLeaseSeconds));
    // Workers that share the queue keep each host's delay together.
    m_RunBrowser.ShareHostTurns(m_Claims, [this](const std::string& Message) { Warn(Message); });
    if (!Sitemap.empty()) {
        SeedFromSitemap(Sitemap, input.Eof());
        return;
    }
    if (!input.Eof()) {
        return;
    }
    // An error before the post (a field the query lacks) ends the run; a row
    // the table refuses leaves the queue empty, which ends it too.
    std::string refusal;
    const bool posted = PostSeedRow(m_Task.InputParam().InitURL, std::string(), refusal);
    input.Commit();
    if (posted) {
        return;
    }
    if (m_Claims.Active()) {
        // Workers started together on an empty table all add the seed; a
        // unique index refuses all but one, and the others crawl from that
        // one.
        input.Close();
        input.Open();
    }
    // The table holds the seed already (a crawl that has ended), or cannot
    // take it (LinkURL read from another column, say): nothing to visit.
    if (input.Eof()) {
        Warn("Warning: the start address could not be added to the link table: " + refusal);
    }
}

bool TURLExtractor::PostSeedRow(const std::string& URL, const std::string& LastModified,
                                std::string& Refusal) {
    TDBQuery& input = m_Task.InputQuery();
    input.Append();
    input.FieldByName("LinkURL").SetAsString(URL);
    input.FieldByName("PageLevel").SetAsInteger(0);
    input.FieldByName("Processed").SetAsBoolean(false);
    // A sitemap's date where the table keeps one; its fetch fills it later.
    TDBField* modified = input.FindField("LastModified");
    if (modified && !LastModified.empty()) {
        modified->SetAsString(LastModified);
    }
    try {
        input.Post();
    } catch (const TDBRowRefusedError& e) {
        input.Cancel();
        Refusal = e.what();
        return false;
    } catch (const std::exception& e) {
        // Not the table's own rule: the query cannot write a row at all
        // (LinkURL names another column, say), and nothing is left to crawl.
        input.Cancel();
        throw Exception(std::string("The start address could not be added to the link table: ") +
                        e.what());
    }
    // URLSQL need not show the column for the table to keep the date, as
    // for the other status columns.
    const TDBField* id = input.FindField("ID");
    if (!modified && !LastModified.empty() && id && !id->IsNull()) {
        TFetchStatus status;
        status.LastModified = LastModified;
        m_Status.Write(id->Value(), status);
    }
    return true;
}

void TURLExtractor::SeedFromSitemap(const std::vector<TSitemapEntry>& Sitemap, bool TableWasEmpty) {
    TDBQuery& input = m_Task.InputQuery();
    std::string refusal;
    const std::string initURL = TrimText(m_Task.InputParam().InitURL);
    // The start page is a seed as the sitemap's pages are: added once.
    if (TableWasEmpty && !initURL.empty() && !input.FindRowID("LinkURL", TDBValue::Text(initURL)) &&
        !PostSeedRow(initURL, std::string(), refusal)) {
        Warn("Warning: the start address could not be added to the link table: " + refusal);
    }
    int added = 0;
    int known = 0;
    for (const TSitemapEntry& page : Sitemap) {
        // Run after run the same sitemap seeds each address once.
        if (input.FindRowID("LinkURL", TDBValue::Text(page.URL))) {
            ++known;
        } else if (PostSeedRow(page.URL, page.LastModified, refusal)) {
            ++added;
        } else {
            ++known; // a unique index on LinkURL found it first
        }
    }
    input.Commit();
    // The query shows the new rows as URLSQL selects them.
    input.Close();
    input.Open();
    Warn("Added " + CountedText(added, "sitemap address", "sitemap addresses") +
         " to the link table" +
         (known > 0
              ? " (" + GroupedNumber(known) + (known == 1 ? " was" : " were") + " there already)"
              : std::string()));
}

bool TURLExtractor::MarkLinkTableRowDone(const TDBValue& ID, const std::string& RowID,
                                         std::vector<int64_t> Before, const TFetchStatus& Status,
                                         bool Processed) {
    TDBQuery& input = m_Task.InputQuery();
    if (m_Claims.Active()) {
        // The fence: the mark is written only while the claim is this
        // worker's, in the batch that holds the rows of its pages, so a
        // worker that lost its claim (frozen, cut off, slower than its
        // lease) stores nothing over the visit of the one that took over.
        std::string holder;
        m_Keeper.SetCurrent(TDBValue());
        // The mark goes to the table directly, but a query that cannot
        // show it fails here as without claims.
        input.FieldByName("Processed");
        if (!m_Keeper.MarkDone(ID, holder, m_Status.ToWrite(Status), Processed)) {
            DropVisit(m_Task.OutputQuery(), input);
            Warn(LostClaimMessage(RowID, holder));
            return false;
        }
    } else {
        // A revisited row is processed already, and not the query's row.
        if (Processed && !m_Revisit) {
            input.Edit();
            input.FieldByName("Processed").SetAsBoolean(true);
            input.Post();
        }
        m_Status.Write(ID, Status);
    }
    m_Recorder.RecordRow(RowID, std::move(Before));
    // The row is done: the rows its pages added and its mark are committed
    // together (one transaction when both queries use one database), so a
    // run that ends here stores the row whole or not at all. Two databases
    // cannot commit as one: the rows go first, so a run killed between the
    // two stores them again rather than losing them.
    m_Task.OutputQuery().Commit();
    input.Commit();
    return true;
}

bool TURLExtractor::ClaimLinkTableRow(const TDBValue& ID, bool Processed, const QString& EntryURL) {
    if (!m_Claims.Active()) {
        return true;
    }
    // A row seen unprocessed that is processed by now was visited by
    // another worker since.
    switch (m_Keeper.Claim(ID, Processed)) {
    case TClaimResult::Claimed:
        m_Keeper.SetCurrent(ID);
        return true;
    case TClaimResult::Held:
        if (m_HeldRows.insert(ID.AsString()).second && m_Listener) {
            m_Listener->OnRowHeld(EntryURL, HeldRowCount());
        }
        return false;
    case TClaimResult::Done:
        break;
    }
    return false;
}

bool TURLExtractor::AnotherLinkTablePass(bool VisitedAny) {
    if (!m_Claims.Active() || VisitedAny) {
        return true;
    }
    // Every row of the pass was held by other workers or visited by them
    // since the query ran. Their pages may still add rows, and the rows of a
    // worker that died come free when its lease ends: the query is asked
    // again after a moment, and the run ends as any does, when it returns no
    // row (or at Stop).
    constexpr int Step = 50;
    for (int waited = 0; waited < kHeldRowsRecheckMs; waited += Step) {
        WaitWithMessages(Step, true);
        if (ShouldStop()) {
            return false;
        }
    }
    return true;
}

} // namespace linkvane
