// TURLExtractor: the run's steps, from the entries of a list or a link
// table to the links stored from each page.
#pragma once

#include "db/RowClaims.h"
#include "db/RowStatus.h"
#include "runner/ClaimKeeper.h"
#include "runner/LoadedTask.h"
#include "runner/RunBrowser.h"
#include "runner/RunListener.h"
#include "runner/RunRecorder.h"

#include <QString>
#include <QStringList>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace linkvane {

class TDBConnectionLostError;
class TLinkSink;
class TLinkTableSink;
class TPageQuery;
class TNode;
class TWebBrowser;
struct TLinkToStore;
struct TRunPlan;
struct TSitemapEntry;

/// The runner's state byte.
enum class TRunState : uint8_t { Stopped = 0, Running = 1, Paused = 2 };

/// Runs a task: visits its entries (a list, or the rows of a link table)
/// and stores the links found. It holds the loaded task (Task), the journal
/// of the run (TRunRecorder) and the browser's side of it (TRunBrowser).
class TURLExtractor {
public:
    TURLExtractor();
    TURLExtractor(const TURLExtractor&) = delete;
    TURLExtractor& operator=(const TURLExtractor&) = delete;
    ~TURLExtractor();

    /// The task the runs are of: its parameters, task file and result names.
    TLoadedTask& Task() { return m_Task; }
    const TLoadedTask& Task() const { return m_Task; }

    // --- the run -------------------------------------------------------------
    /// Runs the loaded task: a list run for InputType 1 and 3, otherwise the
    /// link-table run. Answers the records stored in the whole run. An error
    /// ends the run and passes on (RunState then stays Running).
    int Execute();
    /// The list run over List, or over the list file when List is null or empty.
    /// A run over the list file keeps a journal of where it stands (see
    /// RunRecorder.h), removed when the run ends by itself.
    int ExecuteList(const QStringList* List = nullptr);
    /// The next run goes on where the interrupted run of the task stopped
    /// (its result files cut back to what it recorded) instead of starting
    /// over. It raises, before any entry, when there is no such run or going
    /// on is not safe.
    void RequestResume(bool On = true) { m_ResumeRequested = On; }
    /// Where the recorded interrupted run of the loaded task stopped; nothing
    /// when there is none or going on from it would be refused.
    std::optional<TInterruptedRun> InterruptedRun() const { return m_Recorder.InterruptedRun(); }
    /// The link-table run (crawl queue).
    int ExecuteLinkTable();
    /// Visits one entry and its next pages; answers the records stored.
    int ExecuteOneEntry(const QString& EntryURL, int URLNo, int URLCount, int PageLevel,
                        int64_t ParentID);
    /// Extracts and stores the links of the page shown; answers the records stored.
    int ExtractPage(int PageLevel, int64_t ParentID);
    /// Readies the run plan (the parsed paths and the link filter), the
    /// output names and the sink the links go to.
    void PrepareRun();
    /// Fills List from a URL list file (expanded against the task file). A
    /// NUL character ends the list, with a warning (the listener's OnWarning).
    void LoadEntryList(QStringList& List, const std::string& FileName);
    /// The stop check: pumps events, waits while paused; true when stopped.
    bool ShouldStop();
    void Pause();
    void Continue();
    void Stop();
    TRunState RunState() const { return m_RunState; }
    QStringList& EntryList() { return m_EntryList; }
    /// Hands the task's fetch options (fetching ahead, host delay, robots.txt)
    /// to the browser of a run under way; a run takes them when it begins.
    void ApplyFetchOptions() { m_RunBrowser.ApplyFetchOptions(); }

    /// The browser the run drives (the query engine's main browser).
    TWebBrowser* WebBrowser() const;
    void SetWebBrowser(TWebBrowser* Browser);
    /// The address of the page the browser shows.
    QString GetCurrentURL() const;

    /// The one listener that hears the run's events (none: warnings go to
    /// the error log). It must outlive the runner or be taken back first.
    TRunListener* Listener() const { return m_Listener; }
    void SetListener(TRunListener* Listener) { m_Listener = Listener; }

    /// The rows of the link-table run under way (or of the last one) that
    /// were skipped because another worker held them, each counted once.
    int HeldRowCount() const { return static_cast<int>(m_HeldRows.size()); }
    /// The entries of the run under way (or of the last run) whose page
    /// could not be loaded.
    int NotLoadedCount() const { return m_NotLoadedCount; }
    /// The entry under way as the list holds it (before prefix and suffix),
    /// as the list of failed entries takes it; EntryURL for a link-table row.
    QString EntryListText(const QString& EntryURL) const {
        return m_EntryText ? *m_EntryText : EntryURL;
    }

private:
    /// Tells the listener, or writes to the error log without one.
    void Warn(const std::string& Message);
    /// Counts and reports an entry whose page could not be loaded, adding
    /// it to the failed list; with Cut, one whose page was cut off and
    /// stored as far as it came, which goes to the cut list instead.
    void ReportEntryNotLoaded(const QString& EntryURL, const QString& URL, const QString& Reason,
                              bool Cut = false);
    /// Navigates to the entry (unless it is ".") and waits for its page;
    /// a failure that may pass is tried again (RetryCount), the final one
    /// reported. True when the page got ready.
    bool LoadEntry(TWebBrowser& Browser, const QString& EntryURL, int URLNo, int URLCount);
    /// Waits DelayMs on the wait clock, serving events; false when the run
    /// was stopped meanwhile.
    bool WaitBeforeRetry(int DelayMs);
    /// Visits the list's entries First to Count (the run's loop); answers
    /// the records stored.
    int VisitListEntries(int First, int Count);
    /// After the list's entries: the journal kept for a stopped run or
    /// removed for one that ended by itself, and the run's state reset.
    void EndListRun();
    /// Clicks the next-page link and extracts each page it leads to, until
    /// there is none, the click leads back to the page shown, or the run is
    /// stopped; answers the records stored.
    int FollowNextPages(const QString& EntryURL, int URLNo, int URLCount);
    /// Makes the run plan and chooses the sink of the task's output type.
    void MakePlan();
    /// The pages of the task's sitemaps (none without SitemapURL), through
    /// the run plan's filter; SeedURL's host is the one "robots" stands for.
    std::vector<TSitemapEntry> ReadSitemaps(const std::string& SeedURL);
    /// A list run's entries after its list: the pages of the task's
    /// sitemaps, visited as they are (without prefix and suffix).
    void AddSitemapEntries();
    /// With canonical addresses, in a link-table run: whether the page shown
    /// names (by <link rel=canonical>) another address of its own site that
    /// is already another row of the table; such a page is reported and not
    /// extracted. EntryURL: the row's address, RowID its ID.
    bool CanonicalRowElsewhere(const QString& EntryURL, int64_t RowID);
    /// Raises OnCheckLinkValid: false when the host drops the link; the
    /// address and text it gives are taken.
    bool HostAccepts(TLinkToStore& Link);
    /// Raises OnLinkStored; PageURL is read at the first link of the page.
    void RaiseLinkStored(const TLinkToStore& Link, int PageLevel, int64_t ParentID,
                         std::optional<QString>& PageURL);

    /// The passes of the link-table run, from the seed row to the end.
    int RunLinkTablePasses();
    /// One pass over the rows the input query holds (it is open); answers
    /// the records stored, VisitedAny whether any row was this worker's.
    int VisitLinkTablePass(int& URLNo, int& URLCount, bool& VisitedAny);
    /// Readies the runner, its journal and the browser for the link-table run.
    void BeginLinkTableRun();
    /// Visits the input query's current row, claimed: its page and the pages
    /// after it (ExecuteOneEntry), then the row is marked, its files' lengths
    /// recorded in the journal first. Answers the records stored; an error
    /// that lost links of the page raises, the row unmarked.
    int VisitLinkTableRow(const QString& EntryURL, int URLNo, int URLCount, int PageLevel,
                          const TDBValue& ID);
    /// Opens the input query of the link-table run, readies the claims on
    /// its rows and adds the seed row (InitURL) to an empty table, and the
    /// pages of Sitemap that the table does not hold yet as rows of level 0.
    void OpenLinkTableQueue(const std::vector<TSitemapEntry>& Sitemap);
    /// Appends a row of level 0 to the input query and posts it: false, with
    /// the table's reason in Refusal, when the table refuses it; any other
    /// failure raises.
    bool PostSeedRow(const std::string& URL, const std::string& LastModified, std::string& Refusal);
    /// Adds the pages of Sitemap the table does not hold (by LinkURL) as
    /// seed rows, the start page first when TableWasEmpty, and reopens the
    /// input query to show them.
    void SeedFromSitemap(const std::vector<TSitemapEntry>& Sitemap, bool TableWasEmpty);
    /// Marks the row ID (the input query's current row) processed and
    /// commits it with the rows its pages added, RowID and the files'
    /// lengths Before recorded in the journal first. A row whose claim
    /// another worker took over is not marked: what its pages added is
    /// dropped, the loss reported, and the answer is false.
    bool MarkLinkTableRowDone(const TDBValue& ID, const std::string& RowID,
                              std::vector<int64_t> Before, const TFetchStatus& Status = {},
                              bool Processed = true);
    /// Claims the input query's current row before its visit, when the
    /// table takes claims; false when the row is to be skipped (held by
    /// another worker, or visited by one since the query returned it).
    bool ClaimLinkTableRow(const TDBValue& ID, bool Processed, const QString& EntryURL);
    /// After a pass: whether another pass is to follow. A pass of a shared
    /// queue that visited nothing waits briefly for the other workers first
    /// (false when Stop came meanwhile).
    bool AnotherLinkTablePass(bool VisitedAny);
    /// After the link table's database was lost mid-pass: drops the visit
    /// under way and opens the queue again, waiting for the server (a
    /// minute, or a claim's lease if longer); false at Stop.
    bool ReopenLostLinkTableQueue(const TDBConnectionLostError& Lost);

    /// Where the entries of deeper rows count as found (see m_EntrySource).
    QString CrawlSource() const;

    // --- each row's fetch status (uURLExtractorRevisit.cpp) -----------------
    /// How the entry page of the row under way answered.
    struct TEntryAnswer {
        bool Noted = false;
        int Status = 0;
        /// Why the page failed (not loaded, an HTTP error, cut off); empty
        /// when it came whole.
        QString Failure;
        QString ETag;
        QString LastModified;
        QString ContentHash;
        /// A failure now is retried in a later pass: its page is not stored.
        bool MayDefer = false;
        /// A revisit found the page as it was (304, or the same content).
        bool Unchanged = false;
    };
    /// Before a row's visit: what its status says of the visit to come.
    void BeginRowStatus(const TDBValue& ID);
    /// After the entry page of a row loaded (or failed): notes its answer;
    /// true when the page is not to be read (unchanged, or failed and to be
    /// tried again in a later pass).
    bool NoteEntryAnswer(TWebBrowser& Browser);
    /// The headers that ask the server whether the row revisited changed.
    QString RevisitHeaders(const TWebBrowser& Browser) const;
    /// The status to write for the row just visited, and whether it is
    /// marked processed.
    TFetchStatus RowStatusAfterVisit(const TDBValue& ID, bool& Processed);
    /// Whether a revisit pass is still to come in this run.
    bool RevisitDue() const;
    /// The revisit pass: the processed rows fetched RevisitAfterHours ago
    /// or longer, each asked whether it changed. Answers the records stored.
    int RevisitLinkTable(int& URLNo, int& URLCount);
    /// Claims a row due for a revisit; false when another worker holds it or
    /// revisited it since.
    bool ClaimRevisit(const TRevisitRow& Row, const QDateTime& Cutoff);
    int RevisitRow(const TRevisitRow& Row, int URLNo, int URLCount);
    /// After a changed page was read again: its rows no longer linked are
    /// marked, those linked again unmarked.
    void UpdateChildren(const TDBValue& ID);

    /// Drops what Query's database holds uncommitted, on the way out of a
    /// failed run (an error of its own would only hide the run's).
    static void RollbackAfterError(TDBQuery& Query) noexcept;

    /// A text of the page that changes when a click brings other content.
    std::string PageFingerprint() const;

    TLoadedTask m_Task;
    TRunRecorder m_Recorder;
    TRunBrowser m_RunBrowser;
    std::unique_ptr<TPageQuery> m_Engine;
    QStringList m_EntryList;
    std::unique_ptr<TRunPlan> m_Plan;
    /// Where the links go: the result text files or the link table.
    std::unique_ptr<TLinkSink> m_TextSink;
    std::unique_ptr<TLinkTableSink> m_TableSink;
    TLinkSink* m_Sink = nullptr;
    TRunState m_RunState = TRunState::Stopped;
    /// For an entry found on a page (a deeper row of the link table): the
    /// address the entry counts as a link of (see TWebBrowser::NavigateFromPage).
    /// Empty for the user's own entries.
    QString m_EntrySource;
    /// The entry under way and the number of its page being read (1 for its
    /// own page), for the record layouts.
    QString m_CurrentEntry;
    int m_CurrentPageNo = 1;
    int m_NotLoadedCount = 0;
    /// The list line of the entry under way, before prefix and suffix
    /// (none in a link-table run, whose entry is the row's address).
    std::optional<QString> m_EntryText;
    /// The entry under way (URLNo), for the links it stores.
    int m_EntryNo = 0;
    /// The first entry of a list run (1-based) that a sitemap gave.
    int m_SitemapFrom = INT_MAX;
    TRunListener* m_Listener = nullptr;
    bool m_ResumeRequested = false;
    /// Claims on the rows of a link table shared by several workers.
    TRowClaims m_Claims;
    /// The claims held: renewed while their rows are under way, fenced.
    TClaimKeeper m_Keeper{m_Claims};
    /// The rows held by others in the whole run.
    std::set<std::string> m_HeldRows;
    /// The link table's status columns.
    TRowStatus m_Status;
    /// Whether the entries' answers are noted (the table has status columns).
    bool m_NoteAnswers = false;
    TEntryAnswer m_EntryAnswer;
    /// The failed visits of the row under way before this one.
    int64_t m_FailuresBefore = 0;
    /// Failed visits per row in this run (all a table without FailCount has).
    std::map<std::string, int64_t> m_RunFailures;
    /// The row under way when it is revisited; null otherwise.
    const TRevisitRow* m_Revisit = nullptr;
    bool m_Revisited = false;
    /// Why the last entry loaded could not be (after its retries); empty
    /// when it loaded.
    QString m_LoadFailure;
};

} // namespace linkvane
