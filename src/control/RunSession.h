// The run session: the one face the window and the command-line tool see of
// a task and its run (operations, queries and one Qt signal per run event).
#pragma once

#include "control/TaskEditing.h"
#include "control/TaskFileCommands.h"
#include "runner/LoadedTask.h"
#include "runner/RunListener.h"
#include "runner/RunRecorder.h"
#include "runner/RunTexts.h"
#include "task/RecentFilesList.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace linkvane {

class TQueueWatch;
class TTaskControl;
class TURLExtractor;
class TWebBrowser;
struct TTaskParams;

namespace test {
struct TRunSessionProbe;
}

/// Where the window stands with its task; the actions follow from it.
enum class TWindowState {
    NoTask,   ///< at start-up, before a task was opened (the template is loaded)
    Loaded,   ///< a task as loaded, or after a run of an unedited task
    Modified, ///< edited since it was loaded or saved
    Saved,    ///< saved since it was edited
    Running,  ///< a run (or a batch) is under way
};

/// Which of the window's commands may be used.
struct TActionStates {
    bool FileCommands = true; ///< New, Open, Edit and the recent files
    bool Save = false;
    bool SaveAs = false;
    bool Start = false;
    bool Pause = false;
    bool Stop = false;
    bool ViewResult = false;

    bool operator==(const TActionStates&) const = default;
};

/// How a task's run ended, as far as its caller needs to tell runs apart.
enum class TRunOutcome {
    AllLoaded,     ///< ran to its end and every entry was loaded
    SomeNotLoaded, ///< ran to its end; some entries could not be loaded
    NoneLoaded,    ///< ran to its end; it had entries and none could be loaded
    Stopped,       ///< Stop ended it before its end
};

/// The pace of a run beside its progress: pages read a minute (next pages
/// count as pages) and, when the entries are known in advance, the time the
/// ones left will take at that pace ("12 pages/min, about 3 min left");
/// empty before the first page or second.
QString RunRateText(int PagesRead, int EntriesDone, int EntryCount, qint64 ElapsedSeconds);

/// The application layer of a run, shared by the window and `linkvane-cli
/// run`: it owns the runner, the task control, the recent files list and the
/// task-file commands, hears every event of the runner and emits each as one
/// Qt signal, keeps the run's counters, and decides what the hosts show and
/// do about a run. The hosts only display what it says, and reach its parts
/// only through its operations: it hands none of them out.
///
/// CheckLinkValid passes its arguments by reference: a receiver may rewrite
/// the address and the text, or set IsValid to false to drop the link, and
/// each receiver sees what the ones connected before it left. That needs a
/// direct connection (the default between objects of one thread; the run
/// runs on the session's thread); Qt refuses to queue it.
class TRunSession final : public QObject, private TRunListener {
    Q_OBJECT

public:
    /// RecentFilesFolder holds the recent files list (RecentFiles.ini); with
    /// an empty one the session keeps no such list (the command-line tool).
    explicit TRunSession(const std::string& RecentFilesFolder, QObject* Parent = nullptr);
    ~TRunSession() override;

    /// The browser each run is bound to.
    void SetBrowser(TWebBrowser* Browser);

    // --- the task ----------------------------------------------------------------
    /// The loaded task as it stands (with the edits not saved yet).
    const TTaskParams& TaskParams() const;
    /// The task as Params has it, and what follows from its values (output
    /// names, page waits, link-table queries), as after loading it.
    void SetTaskParams(const TTaskParams& Params);
    /// Changes made to every task as it is loaded, before anything follows
    /// from its values (the command line's `--set`).
    void SetLoadAdjustment(std::function<void(TTaskParams&)> Adjust);
    /// Leaves blank lines and "#" lines of URL lists out (see TLoadedTask).
    void SetListCommentsSkipped(bool Value);
    /// The task file that saving writes to; empty for an untitled task.
    const std::string& CurrentTaskFile() const;
    /// The folder the user last worked in: the relative names of a task
    /// without a file count from it (the current folder when empty).
    std::string WorkFolder() const;
    void SetWorkFolder(const std::string& Folder);
    /// The folder the task's relative names count from (see TaskAnchorFolder).
    std::string TaskFolder() const;
    /// The task dialog's contents for the loaded task: its keys, and the
    /// lines of its list (those typed for a task without a file, or the list
    /// file's).
    TParamFormValues EditFormValues() const;
    /// The number of tasks of the batch list (1 outside batch mode) and the
    /// 1-based number of the one under way.
    int TaskCount() const;
    int TaskNo() const;
    /// Loads a task file (see TTaskControl::LoadTask); a batch list read
    /// before stays.
    bool LoadTask(const std::string& FileName, bool AsNew = false);
    /// The results go to the standard output (the result file "-"), so
    /// nothing but them may be written there.
    bool WritesStandardOutput() const;
    /// The recorded interrupted run of the loaded task, when one can go on.
    std::optional<TInterruptedRun> InterruptedRun() const;
    /// The next run of the task goes on where its interrupted run stopped.
    void RequestResume();
    /// A run that finds another run of its task alive waits for it to end
    /// instead of being refused.
    void SetWaitForOtherRun(bool On);
    /// "/C", and the command-line tool: no closing report box after a run.
    void SetCloseAfterRun(bool Value);

    // --- task files and the recent files list ------------------------------------
    /// New: the template loaded as an untitled task (see TTaskFileCommands),
    /// for the task dialog to fill in; until that is confirmed (or another
    /// task is loaded, or a run starts), EditCancelled brings the task
    /// loaded before back.
    bool NewTask();
    /// Cancel in the task dialog: after New, the task loaded before comes
    /// back as it was (its file, its edits, its state) and the answer is
    /// true; otherwise nothing changes.
    bool EditCancelled();
    /// A URL list dropped on the window: a new task over the list ListFile
    /// (by its full name), edited and ready to start. False, and nothing
    /// changes, without the template.
    bool NewTaskWithList(const std::string& ListFile);
    /// Save: the pre-run check, then the current task file when it exists.
    TTaskFileCommands::TSaveResult Save();
    /// The check before the save dialog of Save As opens.
    bool CheckSaveAs();
    /// Writes the task to FileName, which then is the current task file.
    void SaveAs(const std::string& FileName);
    /// A Reopen entry, loaded as a task file whatever its extension.
    bool Reopen(const std::string& FileName);
    /// Reads the recent files list (once, at start-up).
    void ReadRecentFiles();
    /// The recent files, most recent first.
    const std::vector<std::string>& RecentFileNames() const;
    /// The entries of the Reopen menu (see TRecentFilesList::MenuEntries).
    std::vector<TRecentFileEntry> RecentFileEntries(bool MenuHadItems) const;

    // --- the run's counters ------------------------------------------------------
    /// Records stored so far in the current (or last) run.
    int RecordTotal() const { return m_recordTotal; }
    /// The entry under way (1-based; 0 before the first one).
    int EntryNo() const { return m_entryNo; }
    /// The task was edited since it was loaded or saved.
    bool ModifiedSinceSaved() const { return m_state == TWindowState::Modified; }

    // --- what the hosts show -----------------------------------------------------
    TWindowState State() const { return m_state; }
    TActionStates ActionStates() const;
    /// The run under way knows its entries in advance (a list run; a link
    /// table grows as it goes), so a progress bar can show them.
    bool EntriesKnownInAdvance() const;
    /// The files View Result opens: the result file, and the second file of
    /// the two-file layout, each when it exists.
    std::vector<std::string> ResultFilesToView() const;
    /// "Task Finished! Got N Records." ("Task Stopped! ..." after Stop),
    /// followed by a line "N entries could not be loaded" when some could
    /// not: what a run's end reports.
    std::string ClosingLines(int Records) const;
    /// How the current (or last) task's run ended.
    TRunOutcome Outcome() const;
    /// Stop came while the current (or last) task ran.
    bool StoppedByUser() const { return m_stopped; }
    /// The closing report box after a run: the closing lines, each entry
    /// that failed with its reason (the first ones; View Log has them all),
    /// then the hint to View Result. After a batch it opens with the batch's
    /// total and gives each task's closing lines, in the order they ran.
    std::string ClosingReport(int Records) const;
    /// Seconds since the run (the whole batch) began, up to its end once it
    /// has ended; 0 before any run.
    qint64 ElapsedSeconds() const;
    /// The progress line of the entry under way (or the last one), as it
    /// stands now: with SlowedHostMark while its host is being slowed.
    QString ProgressLine() const;
    /// While the host of the entry under way is being slowed: the requests
    /// it takes at once now; 0 when it is not (see TWebBrowser::SlowedLimit).
    int SlowedLimit() const;
    /// The run's pace (see RunRateText); after the run, without time left.
    QString RateText() const;
    /// Runs over a link table have their queue read every IntervalMs (and
    /// once at their end), off this thread; QueueStatusRead tells each read.
    /// Off (0) unless set: a worker of a fleet needs no such reads.
    void SetQueueWatchInterval(int IntervalMs);
    /// The queue of the current (or last) link-table run in a line (see
    /// QueueStatusLine), or why it could not be read; empty before the first
    /// read and for other runs.
    QString QueueStatusLine() const;
    /// Its claims by worker and rows by level (see QueueStatusDetails).
    QString QueueStatusDetails() const;
    /// "N entries could not be loaded" after a run that had such entries;
    /// empty otherwise.
    std::string NotLoadedText() const;
    /// An entry the current (or last) run could not load, or whose page was
    /// cut off, and why.
    struct TFailedEntry {
        /// As the list holds it (see TURLExtractor::EntryListText).
        QString Entry;
        std::string Message;
        bool Cut = false;
    };
    const std::vector<TFailedEntry>& FailedEntries() const { return m_failed; }
    /// The entries not loaded, one a line: the list a rerun takes (as the
    /// command line writes it with --failed); cut pages are not in it.
    std::string FailedEntryList() const;
    /// The run's log as the window shows it: each warning, retry, entry not
    /// loaded and page cut off of the current (or last) run or batch, a line
    /// each with its time.
    std::string RunLogText() const;
    /// The question before an edited task is replaced or the program ends.
    std::string UnsavedChangesQuestion() const;
    /// Whether saving as FileName replaces another existing file (to be
    /// confirmed first).
    bool SaveAsReplaces(const std::string& FileName) const;
    /// The window caption for the task (see TaskCaption), with "*" in front
    /// while it has unsaved edits.
    std::string Caption() const;
    /// The task under way in a batch, as its rows name it: its file name
    /// without folder; empty outside a batch.
    QString BatchTaskLabel() const;
    /// In batch mode the caption of the list ("1 of 3 Tasks - list.batch"),
    /// shown when it has been read; empty otherwise.
    std::string BatchListCaption() const;
    /// The page the window shows when it has started: the task's InitURL,
    /// or "about:blank" for none.
    QString StartPageURL() const;
    /// The speed options dialog's texts, and applying them when it is
    /// confirmed (RememberedMaxWaitSeconds: as the dialog opened).
    TSpeedOptionTexts SpeedOptionTexts() const;
    int32_t MaxWaitSeconds() const;
    /// Changed options are changes of the task, to be saved.
    void ApplySpeedOptions(int32_t RememberedMaxWaitSeconds, const TSpeedOptionTexts& Texts);
    /// Applies a confirmed task dialog (see linkvane::ApplyParamForm);
    /// answers whether that changed the task (lines saved to its list count).
    bool ApplyParamForm(const TParamFormValues& Shown, const TParamFormValues& Confirmed);

    // --- commands ----------------------------------------------------------------
    /// At start-up: the template is loaded as an untitled task (the window
    /// stays without a task).
    void LoadStartUpTemplate();
    /// Opens a task file or a ".batch" list (batch mode starts afresh).
    bool OpenTaskOrBatch(const std::string& FileName);
    /// The file the command line names, opened as Open does; once it is
    /// open, View Result may look for its results.
    bool OpenStartUpFile(const std::string& FileName);
    /// Opens FileName and runs it: a batch list runs every task it names (a
    /// list of one too), a task file runs the task. False when a task could
    /// not be loaded or was refused; an error of the run passes on.
    /// Resume: a batch list goes on from its interrupted task (see
    /// TTaskControl::RunTaskList).
    bool RunFile(const std::string& FileName, bool Resume = false);
    /// The Start command (see TTaskControl::Start); an error of the run ends
    /// it and passes on.
    bool Start();
    /// What Start asks first when the loaded task has an interrupted run
    /// (outside a batch): "Continue the interrupted run from entry N of M?",
    /// answered Continue, Start over or Cancel; empty when there is none.
    std::string ResumeQuestion() const;
    enum class TResumeAnswer { Continue, StartOver, Cancel };
    /// Start after the answer to ResumeQuestion: Continue goes on where the
    /// interrupted run stopped, StartOver runs from the first entry, Cancel
    /// runs nothing (false).
    bool Start(TResumeAnswer Answer);
    void Pause();
    void Continue();
    /// Stops the run after the page under way; WholeBatch also ends a batch.
    void Stop(bool WholeBatch = false);
    /// The window's Stop command: the first stops the run after the page
    /// under way, which gets two more seconds of the wait clock to finish
    /// (then what arrived of it is kept, as a page cut off); each further one
    /// while the run has not ended stops loading that page at once.
    void StopCommand();
    /// Exit (or the window closing) during a run: the whole batch stops as
    /// after Stop, the page under way cut after the same two seconds.
    void ExitCommand();
    /// The first status text of a run under way: "Stopping..." once Stop was
    /// given, "Paused 00:01:02" while paused, otherwise the elapsed time.
    QString RunStatusText(qint64 ElapsedSeconds) const;
    /// The task dialog changed the task.
    void TaskEdited();
    /// Save wrote the task (or Save As did).
    void TaskSaved();
    /// Whether a run is under way (a task's or a whole batch's).
    bool Running() const;
    /// Whether the run under way waits after Pause.
    bool Paused() const;

Q_SIGNALS:
    void BeforeExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount);
    void ExtractedOnePage(const QString& EntryURL, int URLNo, int URLCount, int NextPageNo,
                          int RecordCount);
    void AfterExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount);
    void CheckLinkValid(QString& LinkURL, QString& LinkText, bool& IsValid);
    void LinkStored(const linkvane::TLinkRecord& Link);
    void EntryNotLoaded(const QString& EntryURL, const std::string& Message);
    /// Without a receiver a warning goes to the error log.
    void Warning(const std::string& Message);
    void RowHeld(const QString& EntryURL, int HeldCount);
    /// An entry is tried again (see TRunListener::OnEntryRetry).
    void EntryRetry(const QString& EntryURL, int URLNo, int URLCount, int Try, int Tries,
                    int DelayMs, const std::string& Message);

    void TaskLoaded(const std::string& FileName, bool AsNew);
    void TaskStarted();
    void TaskFinished(int Records);
    /// After each task's run, also after one that an error ended.
    void RunEnded();
    /// The window state changed (see ActionStates).
    void StateChanged();
    /// A task file was added to the recent files list.
    void RecentFilesChanged();
    /// The queue of a link-table run was read (see QueueStatusLine).
    void QueueStatusRead();

private:
    /// Tests reach the runner and the task control through it.
    friend struct test::TRunSessionProbe;

    /// The current task file's name without folder.
    QString CurrentTaskFileLabel() const;
    void OnBeforeExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) override;
    void OnExtractedOnePage(const QString& EntryURL, int URLNo, int URLCount, int NextPageNo,
                            int RecordCount) override;
    void OnAfterExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) override;
    void OnCheckLinkValid(QString& LinkURL, QString& LinkText, bool& IsValid) override;
    bool ChecksLinks() const override;
    void OnLinkStored(const TLinkRecord& Link) override;
    bool HearsStoredLinks() const override;
    void OnEntryNotLoaded(const QString& EntryURL, const std::string& Message) override;
    void OnPageCut(const QString& EntryURL, const std::string& Message) override;
    void OnWarning(const std::string& Message) override;
    void OnRowHeld(const QString& EntryURL, int HeldCount) override;
    void OnEntryRetry(const QString& EntryURL, int URLNo, int URLCount, int Try, int Tries,
                      int DelayMs, const std::string& Message) override;

    void ConnectTaskEvents();
    /// As a run begins: its queue is watched when it reads a link table.
    void WatchQueue();
    void SetState(TWindowState State);
    /// The state a run ends in: an edited task stays edited, any other is as loaded.
    void EndRunState();
    /// Runs Run; an error ends the run's state and passes on.
    template <typename TRun> bool Guarded(TRun Run);

    std::unique_ptr<TURLExtractor> m_runner;
    std::unique_ptr<TTaskControl> m_tasks;
    std::unique_ptr<TRecentFilesList> m_recentFiles;
    std::unique_ptr<TTaskFileCommands> m_fileCommands;
    std::unique_ptr<TQueueWatch> m_queueWatch;
    /// The task New replaced, while the task dialog may still cancel it.
    struct TTaskBeforeNew {
        TLoadedTask::TSnapshot Task;
        std::string CurrentTaskFile;
        TWindowState State = TWindowState::NoTask;
    };
    std::optional<TTaskBeforeNew> m_beforeNew;
    int m_queueWatchIntervalMs = 0;
    /// The current (or last) run reads a link table and its queue is watched.
    bool m_queueWatched = false;
    TWindowState m_state = TWindowState::NoTask;
    TWindowState m_stateBeforeRun = TWindowState::NoTask;
    bool m_keepsRecentFiles = true;
    bool m_hasResult = false;
    int m_recordTotal = 0;
    int m_entryNo = 0;
    int m_entriesVisited = 0;
    /// Pages read (next pages too) and entries ended in the run under way.
    int m_pagesRead = 0;
    int m_entriesDone = 0;
    /// The entries of the run under way whose page was cut off.
    int m_pagesCut = 0;
    bool m_stopped = false;
    /// Each task of the batch under way (or last run): its file's name and
    /// closing lines; and the records of them all.
    std::vector<std::pair<std::string, std::string>> m_batchLines;
    int m_batchRecords = 0;
    QDateTime m_runStart;
    QDateTime m_runEnd;
    /// The failed entries and the log lines of the run (or batch) under way
    /// or last run.
    std::vector<TFailedEntry> m_failed;
    std::vector<std::string> m_runLog;
    void AddLogLine(const std::string& Line);
    /// Stop set the moment the page under way is cut at (see SetLoadDeadline).
    bool m_loadDeadlineSet = false;
    void CutPageAfterGrace();
    void ClearLoadDeadline();
    /// Stop commands since the run began.
    int m_stopCommands = 0;
    TWebBrowser* m_browser = nullptr;
    /// The entry under way (or the last one): its URL, number and count.
    QString m_entryURL;
    int m_entryCount = 0;
};

} // namespace linkvane
