#pragma once

#include "db/RowClaims.h"
#include "db/TDBQuery.h"
#include "runner/RunJournal.h"
#include "runner/RunListener.h"
#include "task/TaskParams.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace linkvane {

class TCoreDataExtractor;
class TLinkSink;
class TLinkTableSink;
class TPageQuery;
class TNode;
class TWebBrowser;
class TURLExtractor;
struct TLinkToStore;
struct TRunPlan;

/// The runner's state byte.
enum class TRunState : uint8_t { Stopped = 0, Running = 1, Paused = 2 };

/// Runs a task: holds its parameters, loads and saves task files, and (with
/// the run half) visits the entries and stores the links found.
class TURLExtractor {
public:
    TURLExtractor();
    TURLExtractor(const TURLExtractor&) = delete;
    TURLExtractor& operator=(const TURLExtractor&) = delete;
    ~TURLExtractor();

    // --- the run -------------------------------------------------------------
    /// Runs the loaded task: a list run for InputType 1 and 3, otherwise the
    /// link-table run. Answers the records stored in the whole run. An error
    /// ends the run and passes on (RunState then stays Running).
    int Execute();
    /// The list run over List, or over the list file when List is null or empty.
    /// A run over the list file keeps a journal of where it stands (see
    /// RunJournal.h), removed when the run ends by itself.
    int ExecuteList(const QStringList* List = nullptr);
    /// The next run goes on where the interrupted run of the task stopped
    /// (its result files cut back to what it recorded) instead of starting
    /// over. It raises, before any entry, when there is no such run or going
    /// on is not safe.
    void RequestResume(bool On = true) { m_ResumeRequested = On; }
    /// Where the recorded interrupted run of the loaded task stopped: the
    /// first entry not stored (1-based) of EntryCount; nothing when there
    /// is none or going on from it would be refused.
    struct TInterruptedRun {
        int NextEntry = 0;
        int EntryCount = 0;
    };
    std::optional<TInterruptedRun> InterruptedRun() const;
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

    /// The browser the run drives (the query engine's main browser).
    TWebBrowser* WebBrowser() const;
    void SetWebBrowser(TWebBrowser* Browser);
    TCoreDataExtractor& QueryEngine();

    /// True when List is empty or one of its keywords occurs in Text (letter
    /// case significant; an empty keyword never occurs).
    static bool ContainsAnyKeyword(const QString& Text, const QStringList& List);
    /// The address of the page the browser shows.
    QString GetCurrentURL() const;

    /// The one listener that hears the run's events (none: warnings go to
    /// the error log). It must outlive the runner or be taken back first.
    TRunListener* Listener() const { return m_Listener; }
    void SetListener(TRunListener* Listener) { m_Listener = Listener; }

    /// The rows of the link-table run under way (or of the last one) that
    /// were skipped because another worker held them, each counted once.
    int HeldRowCount() const { return static_cast<int>(m_HeldRows.size()); }
    /// The name this runner claims link-table rows under: the task's
    /// WorkerName, or the host name and process id ("host:1234").
    std::string ClaimWorkerName() const;

    /// The entries of the run under way (or of the last run) whose page
    /// could not be loaded.
    int NotLoadedCount() const { return m_NotLoadedCount; }
    /// The results go to the standard output (the result file "-"), so
    /// nothing but them may be written there.
    bool WritesStandardOutput() const;
    /// "N entries could not be loaded", the line that follows the closing
    /// line of a run when N > 0.
    static std::string NotLoadedReport(int Count);
    /// "Cannot open URL: reason".
    static std::string NotLoadedMessage(const QString& URL, const QString& Reason);

    /// Reads a task file. Returns false, changing nothing, when the file does
    /// not exist. A missing connection file of a link-table task is reported
    /// ("File not exist: " + name) and loading goes on.
    bool LoadParam(const std::string& FileName);
    /// Changes made to every task as LoadParam reads it, before anything
    /// follows from its values (the command line's `--set`).
    void SetLoadAdjustment(std::function<void(TTaskParams&)> Adjust) {
        m_LoadAdjustment = std::move(Adjust);
    }
    /// Writes the whole task into FileName (its other lines are kept).
    /// Raises "Unable to write to %s" when the file cannot be written; the old
    /// file is then untouched. Changes nothing in memory.
    bool SaveParam(const std::string& FileName) const;

    static std::string BuildNextPagePath(const std::string& Keyword);

    TURLInputParam& InputParam() { return m_params.InputParam; }
    const TURLInputParam& InputParam() const { return m_params.InputParam; }
    void SetInputParam(const TURLInputParam& value) { m_params.InputParam = value; }
    void GetExtractParam(TURLExtractParam& out) const { out = m_params.ExtractParam; }
    void SetExtractParam(const TURLExtractParam& value) { m_params.ExtractParam = value; }
    void GetOutputParam(TURLOutputParam& out) const { out = m_params.OutputParam; }
    void SetOutputParam(const TURLOutputParam& value) { m_params.OutputParam = value; }

    /// The whole task at once (the task file keys and `--set` work on this).
    const TTaskParams& TaskParams() const { return m_params; }
    void SetTaskParams(const TTaskParams& value) { m_params = value; }

    int32_t MaxWaitSeconds() const { return m_params.MaxWaitSeconds; }
    void SetMaxWaitSeconds(int32_t v) { m_params.MaxWaitSeconds = v; }
    int32_t MinWaitSeconds() const { return m_params.MinWaitSeconds; }
    void SetMinWaitSeconds(int32_t v) { m_params.MinWaitSeconds = v; }
    int32_t MinRepeatTimes() const { return m_params.MinRepeatTimes; }
    void SetMinRepeatTimes(int32_t v) { m_params.MinRepeatTimes = v; }
    /// After fields were set one by one (`--set`): the output names, the
    /// page-waiting settings and the link-table queries follow them again.
    void RefreshDerivedParams();
    /// Copies the three speed values into the page-waiting settings.
    void ApplySpeedOptions() const;
    /// Hands the task's fetch options (fetching ahead, host delay, robots.txt)
    /// to the browser of a run under way; a run takes them when it begins.
    void ApplyFetchOptions();

    /// The full name of the task file loaded last (anchor of relative names).
    const std::string& TaskFileName() const { return m_TaskFileName; }
    /// The result text file with relative names resolved.
    const std::string& OutputFileName() const { return m_OutputFileName; }
    /// The second file of the two-file layout.
    const std::string& URLFileName() const { return m_URLFileName; }

    /// Name expanded against the folder of the loaded task file.
    std::string ExpandTaskPath(const std::string& Name) const;
    /// OutputTextFileName expanded against the task file's folder.
    std::string GetOutputTextFileName() const;
    /// OutputFileName := GetOutputTextFileName (after the task dialog).
    void UpdateOutputFileName();
    std::string GetURLFileName() const { return m_URLFileName; }
    /// The result text file, or with the link table the output connection
    /// file; expanded.
    std::string GetOutputFileName() const;

    TDBQuery& InputQuery() { return m_InputQuery; }
    TDBQuery& OutputQuery() { return m_OutputQuery; }

private:
    /// Tells the listener, or writes to the error log without one.
    void Warn(const std::string& Message);
    /// Counts and reports an entry whose page could not be loaded.
    void ReportEntryNotLoaded(const QString& EntryURL, const QString& URL, const QString& Reason);
    /// Navigates to the entry (unless it is ".") and waits for its page;
    /// a failure that may pass is tried again (RetryCount), the final one
    /// reported. True when the page got ready.
    bool LoadEntry(TWebBrowser& Browser, const QString& EntryURL, int URLNo, int URLCount);
    /// Waits DelayMs on the wait clock, serving events; false when the run
    /// was stopped meanwhile.
    bool WaitBeforeRetry(int DelayMs);
    /// The journal a run over the list file keeps (nothing when the run
    /// keeps none): the files it appends to, the task and the list.
    std::optional<TRunJournal> NewJournal(int EntryCount) const;
    /// The journal's file name for the loaded task; empty when a run keeps none.
    std::string JournalFileName() const;
    /// Checks the recorded journal against Journal (made now), cuts the
    /// result files back to it and takes the rows of the entry it was in
    /// out of the link table; answers the first entry to visit. Raises
    /// when there is nothing to resume or going on is not safe.
    int ResumeFromJournal(const TRunJournal& Journal);
    /// Why the run recorded in Recorded cannot go on as the run Now (empty
    /// when it can): the task, the list or the result files changed.
    static std::string GoingOnRefusal(const TRunJournal& Recorded, const TRunJournal& Now);
    /// A list run's journal at its start: the run resumed from it when
    /// Resume (or refused, raising), and the entries before the first
    /// recorded as done; answers the first entry to visit.
    int BeginListJournal(std::optional<TRunJournal>& Journal, bool Resume);
    /// Records that the entries up to Done are stored whole, with the
    /// files' lengths now; with Defer only in Journal, for the next write.
    /// A journal that cannot be written is reported once and not kept
    /// further (the run goes on).
    void RecordJournal(TRunJournal& Journal, int Done, bool Defer = false);
    /// Visits the list's entries First to Count (the run's loop); answers
    /// the records stored.
    int VisitListEntries(int First, int Count, std::optional<TRunJournal>& Journal);
    /// After the list's entries: the journal kept for a stopped run or
    /// removed for one that ended by itself, and the run's state reset.
    void EndListRun(std::optional<TRunJournal>& Journal);
    /// Writes Journal as it is.
    void WriteJournal(const TRunJournal& Journal);
    /// Reports why the run keeps no journal further, and removes a journal
    /// that would no longer be exact.
    void DropJournal(const std::string& Reason);
    /// A list run into a link table: records a page's rows (see
    /// TLinkTableSink::BeforeCommit) in Journal before they are committed.
    /// A page whose rows cannot be recorded ends the journal, with a warning.
    void RecordPageRows(TRunJournal& Journal,
                        const std::vector<std::pair<int64_t, std::string>>& Rows, bool IDsKnown);
    /// At the start of a link-table run (the input query open): cuts the
    /// result files back to the end of the last row whose mark was
    /// committed, as the journal of the run before recorded it.
    void CutBackToCommittedRow(const TRunJournal& Journal);
    /// Clicks the next-page link and extracts each page it leads to, until
    /// there is none, the click leads back to the page shown, or the run is
    /// stopped; answers the records stored.
    int FollowNextPages(const QString& EntryURL, int URLNo, int URLCount);
    /// Makes the run plan and chooses the sink of the task's output type.
    void MakePlan();
    /// Reads the link of a collected element: the extra data and the
    /// address and text of the element the relative path leads to; false
    /// when it leads nowhere.
    bool ReadLink(const TNode& Collected, TLinkToStore& Link);
    /// Raises OnCheckLinkValid: false when the host drops the link; the
    /// address and text it gives are taken.
    bool HostAccepts(TLinkToStore& Link);
    /// Raises OnLinkStored; PageURL is read at the first link of the page.
    void RaiseLinkStored(const TLinkToStore& Link, int PageLevel, int64_t ParentID,
                         std::optional<QString>& PageURL);

    /// Gives Query the connection of ConnectionFile (expanded) and SQL, or
    /// reports the missing file and leaves Query as it was.
    void AssignQuery(TDBQuery& Query, const std::string& ConnectionFile, const std::string& SQL);

    /// The passes of the link-table run, from the seed row to the end.
    int RunLinkTablePasses();
    /// Readies the runner and the browser for the link-table run; answers
    /// the journal it keeps (see NewJournal).
    std::optional<TRunJournal> BeginLinkTableRun();
    /// Visits the input query's current row, claimed: its page and the pages
    /// after it (ExecuteOneEntry), then the row is marked, its files' lengths
    /// recorded in Journal first. Answers the records stored; an error that
    /// lost links of the page raises, the row unmarked.
    int VisitLinkTableRow(const QString& EntryURL, int URLNo, int URLCount, int PageLevel,
                          int64_t ID, std::optional<TRunJournal>& Journal);
    /// Opens the input query of the link-table run, readies the claims on
    /// its rows and adds the seed row (InitURL) to an empty table.
    void OpenLinkTableQueue();
    /// Marks the input query's current row processed and commits it with
    /// the rows its pages added.
    void MarkLinkTableRowDone();
    /// Claims the input query's current row before its visit, when the
    /// table takes claims; false when the row is to be skipped (held by
    /// another worker, or visited by one since the query returned it).
    bool ClaimLinkTableRow(const QString& EntryURL);
    /// After a pass: whether another pass is to follow. A pass of a shared
    /// queue that visited nothing waits briefly for the other workers first
    /// (false when Stop came meanwhile).
    bool AnotherLinkTablePass(bool VisitedAny);
    /// Clears the claim of the row that the error cut short (its visit was
    /// not stored), so that another worker can take it at once.
    void ReleaseClaimAfterError() noexcept;

    /// Drops what Query's database holds uncommitted, on the way out of a
    /// failed run (an error of its own would only hide the run's).
    static void RollbackAfterError(TDBQuery& Query) noexcept;

    /// A text of the page that changes when a click brings other content.
    std::string PageFingerprint() const;

    /// The browser's side of a run: it begins with the task's fetch options
    /// and ends (dropping what it fetched ahead) with the run.
    void BeginBrowserRun();
    void EndBrowserRun() noexcept;
    /// Tells the browser the entries the run will navigate to next (plain
    /// GET navigations only), so it may fetch them ahead; More: they follow
    /// those told before.
    void HintComingEntries(const QStringList& Entries, bool More = false);
    /// Whether the run's browser loads coming entries ahead.
    bool BrowserUsesHints() const;
    /// Before list entry EntryNo: tells the browser the coming entries of
    /// the list a window at a time, topping the window up as the run goes.
    void HintListEntries(int EntryNo, const QString& Prefix, const QString& Suffix);
    /// HintComingEntries with the rows of the link-table pass from Input's
    /// current row on; Input is back on that row afterwards.
    void HintPassRows(TDBQuery& Input);

    TTaskParams m_params;
    std::unique_ptr<TPageQuery> m_Engine;
    QStringList m_EntryList;
    /// The list entries told to the browser so far in this run.
    int m_HintedEntries = 0;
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
    TRunListener* m_Listener = nullptr;
    bool m_ResumeRequested = false;
    /// Where the run under way records its journal; empty when it keeps none.
    std::string m_JournalFile;
    /// The journal in memory is ahead of the file (see RecordJournal).
    bool m_JournalPending = false;
    /// The browser a run under way began its side of the run in.
    TWebBrowser* m_RunBrowser = nullptr;
    std::string m_TaskFileName;
    std::function<void(TTaskParams&)> m_LoadAdjustment;
    std::string m_OutputFileName;
    std::string m_URLFileName;
    TDBQuery m_InputQuery;
    TDBQuery m_OutputQuery;
    /// Claims on the rows of a link table shared by several workers.
    TRowClaims m_Claims;
    /// The ID of the row this runner holds a claim on (Null when none).
    TDBValue m_ClaimedRow;
    /// The rows held by others in the whole run.
    std::set<std::string> m_HeldRows;
};

} // namespace linkvane
