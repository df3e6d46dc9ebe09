// The run session: the task, its files and its run behind one face, the
// runner's events as Qt signals, and what the hosts show about them.
#include "control/RunSession.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "control/QueueWatch.h"
#include "control/TaskControl.h"
#include "control/TaskFileCommands.h"
#include "runner/RunTexts.h"
#include "runner/uURLExtractor.h"
#include "support/LogFile.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/TextTrim.h"
#include "task/ListFileName.h"
#include "task/RecentFilesList.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QTime>

namespace linkvane {
namespace {

/// How long the page under way may still take after Stop.
constexpr int64_t kStopGraceMs = 2000;

} // namespace

// The members are built in the order the header declares them, and that order matters. The runner
// comes first because the task control keeps a reference to it. The file commands come after both
// the task control and the recent files list, which they also reference. An empty
// RecentFilesFolder clears m_keepsRecentFiles, so loaded tasks then never reach the recent files
// list.
TRunSession::TRunSession(const std::string& RecentFilesFolder, QObject* Parent)
    : QObject(Parent), m_runner(std::make_unique<TURLExtractor>()),
      m_tasks(std::make_unique<TTaskControl>(*m_runner)),
      m_recentFiles(std::make_unique<TRecentFilesList>(RecentFilesFolder)),
      m_fileCommands(std::make_unique<TTaskFileCommands>(*m_tasks, *m_recentFiles)),
      m_queueWatch(std::make_unique<TQueueWatch>()),
      m_keepsRecentFiles(!RecentFilesFolder.empty()) {
    // The session registers itself as the runner's listener, so the runner's events arrive at the
    // On... overrides at the end of this file and go out again as signals.
    m_runner->SetListener(this);
    // Every read the queue watch completes reaches the hosts as QueueStatusRead, and they can then
    // ask QueueStatusLine and QueueStatusDetails.
    connect(m_queueWatch.get(), &TQueueWatch::Read, this, &TRunSession::QueueStatusRead);
    // The recent files list reports its changes through a plain callback, which becomes the
    // RecentFilesChanged signal here.
    m_recentFiles->OnChanged = [this] { Q_EMIT RecentFilesChanged(); };
    ConnectTaskEvents();
}

// The runner is the first member declared, so it is destroyed last. Clearing the listener first
// leaves it no pointer to a session that is being torn down.
TRunSession::~TRunSession() {
    m_runner->SetListener(nullptr);
}

// These callbacks of the task control move m_state between Loaded, Running and the state a run
// ends in. They also reset the run's counters, and some of them only at the start of a batch.
void TRunSession::ConnectTaskEvents() {
    // Any task load ends the time in which Cancel may undo a New, so EditCancelled can never
    // restore over a task loaded since.
    m_tasks->OnTaskLoaded = [this](const std::string& FileName, bool AsNew) {
        if (m_keepsRecentFiles) {
            m_fileCommands->TaskLoaded(FileName, AsNew);
        }
        m_beforeNew.reset();
        SetState(TWindowState::Loaded);
        Q_EMIT TaskLoaded(FileName, AsNew);
    };
    m_tasks->OnTaskStarted = [this] {
        // TaskNo is 1 for a single run and for the first task of a batch, so only then do the
        // batch-wide totals, start time, failures and log start afresh. For task 2 of 3 these keep
        // growing, while the per-task counters below are reset for every task.
        if (m_tasks->TaskNo() <= 1) {
            m_batchLines.clear();
            m_batchRecords = 0;
            m_runStart = QDateTime::currentDateTime();
            m_failed.clear();
            m_runLog.clear();
        }
        // An invalid end time makes ElapsedSeconds count up to the current time while this run
        // lasts.
        m_runEnd = QDateTime();
        m_runner->EntryList().clear();
        m_recordTotal = 0;
        m_entryNo = 0;
        m_entryURL.clear();
        m_entryCount = 0;
        m_entriesVisited = 0;
        m_pagesRead = 0;
        m_entriesDone = 0;
        m_pagesCut = 0;
        m_stopped = false;
        m_stopCommands = 0;
        // A grace deadline left by a Stop in the previous run must not cut the first page of this
        // one.
        ClearLoadDeadline();
        m_hasResult = true;
        // The state before the run is kept for two readers: EndRunState uses it to return to
        // Modified, and Caption uses it to keep the "*" while the run lasts.
        m_stateBeforeRun = m_state;
        m_beforeNew.reset();
        SetState(TWindowState::Running);
        WatchQueue();
        Q_EMIT TaskStarted();
    };
    // The closing lines are taken now, while the counters still hold this task's values, because
    // the next task's start resets them. For example, tasks ending with 5 and 7 records leave two
    // entries and m_batchRecords = 12.
    m_tasks->OnTaskFinished = [this](int Records) {
        m_batchLines.emplace_back(CurrentTaskFileLabel().toStdString(), ClosingLines(Records));
        m_batchRecords += Records;
        m_runEnd = QDateTime::currentDateTime();
        // The state is restored before the signals are emitted, so receivers of TaskFinished and
        // RunEnded already see the state after the run.
        EndRunState();
        Q_EMIT TaskFinished(Records);
        Q_EMIT RunEnded();
    };
    m_tasks->OnClosingReport = [this](int Records) { ShowInfo(ClosingReport(Records)); };
}

QString TRunSession::CurrentTaskFileLabel() const {
    return QFileInfo(QString::fromStdString(m_tasks->CurrentTaskFile())).fileName();
}

// When TaskCount is 1 the label is empty, so rows are only labelled during a batch of two or more
// tasks.
QString TRunSession::BatchTaskLabel() const {
    return m_tasks->TaskCount() > 1 ? CurrentTaskFileLabel() : QString();
}

const TTaskParams& TRunSession::TaskParams() const {
    return m_runner->Task().TaskParams();
}

// Setting the parameters alone would leave the values derived from them stale, so they are
// refreshed right after, as after a load.
void TRunSession::SetTaskParams(const TTaskParams& Params) {
    m_runner->Task().SetTaskParams(Params);
    m_runner->Task().RefreshDerivedParams();
}

void TRunSession::SetLoadAdjustment(std::function<void(TTaskParams&)> Adjust) {
    m_runner->Task().SetLoadAdjustment(std::move(Adjust));
}

void TRunSession::SetListCommentsSkipped(bool Value) {
    m_runner->Task().SetListCommentsSkipped(Value);
}

const std::string& TRunSession::CurrentTaskFile() const {
    return m_tasks->CurrentTaskFile();
}

std::string TRunSession::WorkFolder() const {
    return m_runner->Task().WorkFolder();
}

void TRunSession::SetWorkFolder(const std::string& Folder) {
    m_runner->Task().SetWorkFolder(Folder);
}

std::string TRunSession::TaskFolder() const {
    return TaskAnchorFolder(m_tasks->CurrentTaskFile(), WorkFolder());
}

// The form is filled from the task's keys. Untitled is set when the task has no file yet.
TParamFormValues TRunSession::EditFormValues() const {
    TParamFormValues v = FillParamForm(TaskParams());
    v.Untitled = m_tasks->CurrentTaskFile().empty();
    // A list typed into the dialog and held by the task wins over the list file. Only without one
    // is the file read, with relative names counted from TaskFolder.
    if (const std::optional<std::string>& typed = m_runner->Task().TypedList())
        v.URLListText = *typed;
    else
        v.URLListText = URLListText(v.URLListFileName, v.URLMidIsUnicode, TaskFolder());
    return v;
}

int TRunSession::TaskCount() const {
    return m_tasks->TaskCount();
}

int TRunSession::TaskNo() const {
    return m_tasks->TaskNo();
}

bool TRunSession::LoadTask(const std::string& FileName, bool AsNew) {
    return m_tasks->LoadTask(FileName, AsNew);
}

bool TRunSession::WritesStandardOutput() const {
    return m_runner->Task().WritesStandardOutput();
}

std::optional<TInterruptedRun> TRunSession::InterruptedRun() const {
    return m_runner->InterruptedRun();
}

void TRunSession::RequestResume() {
    m_runner->RequestResume();
}

void TRunSession::SetWaitForOtherRun(bool On) {
    m_runner->Task().SetWaitForOtherRun(On);
}

void TRunSession::SetCloseAfterRun(bool Value) {
    m_tasks->SetCloseAfterRun(Value);
}

// --- task files and the recent files list ----------------------------------------

bool TRunSession::NewTask() {
    // The snapshot is taken before NewTask replaces the loaded task. It is kept only when NewTask
    // succeeds, so a refused New leaves any earlier restore point untouched.
    TTaskBeforeNew before{m_runner->Task().Snapshot(), m_tasks->CurrentTaskFile(), m_state};
    if (!m_fileCommands->NewTask())
        return false;
    m_beforeNew = std::move(before);
    return true;
}

bool TRunSession::EditCancelled() {
    if (!m_beforeNew)
        return false;
    // The optional is emptied before the restore, so a second Cancel answers false and changes
    // nothing.
    const TTaskBeforeNew before = std::move(*m_beforeNew);
    m_beforeNew.reset();
    m_runner->Task().Restore(before.Task);
    // The file name and the state come back together with the task's contents, so the caption and
    // the enabled actions match the task restored.
    m_tasks->SetCurrentTaskFile(before.CurrentTaskFile);
    SetState(before.State);
    return true;
}

// The new task's input is switched to a URL list that names ListFile, starting from the template's
// input values. The task is then marked Modified, which enables Save, Save As and Start.
bool TRunSession::NewTaskWithList(const std::string& ListFile) {
    if (!m_fileCommands->NewTask())
        return false;
    TURLInputParam input = m_runner->Task().InputParam();
    input.InputType = TInputType::UrlList;
    input.URLMidListFileName = ExpandRelativePath(std::string(), ListFile);
    input.URLPrefix.clear();
    input.URLSuffix.clear();
    m_runner->Task().SetInputParam(input);
    TaskEdited();
    return true;
}

TTaskFileCommands::TSaveResult TRunSession::Save() {
    return m_fileCommands->Save();
}

bool TRunSession::CheckSaveAs() {
    return m_fileCommands->CheckSaveAs();
}

void TRunSession::SaveAs(const std::string& FileName) {
    m_fileCommands->SaveAs(FileName);
}

bool TRunSession::Reopen(const std::string& FileName) {
    return m_fileCommands->Reopen(FileName);
}

void TRunSession::ReadRecentFiles() {
    m_recentFiles->ReadList();
}

const std::vector<std::string>& TRunSession::RecentFileNames() const {
    return m_recentFiles->Files();
}

std::vector<TRecentFileEntry> TRunSession::RecentFileEntries(bool MenuHadItems) const {
    return m_recentFiles->MenuEntries(MenuHadItems);
}

// The same browser goes to the runner and to the task control. The session also keeps it for
// SlowedLimit and for the second Stop command.
void TRunSession::SetBrowser(TWebBrowser* Browser) {
    m_browser = Browser;
    m_runner->SetWebBrowser(Browser);
    m_tasks->SetBrowser(Browser);
}

// --- what the hosts show ---------------------------------------------------------

TActionStates TRunSession::ActionStates() const {
    // Worked cases: Saved enables Save As and Start only. Running turns the file commands off and
    // enables Pause and Stop. ViewResult follows m_hasResult in every state.
    TActionStates a;
    a.ViewResult = m_hasResult;
    switch (m_state) {
    case TWindowState::NoTask:
        break;
    case TWindowState::Loaded:
        a.Start = true;
        break;
    case TWindowState::Modified:
        a.Save = a.SaveAs = a.Start = true;
        break;
    case TWindowState::Saved:
        a.SaveAs = a.Start = true;
        break;
    case TWindowState::Running:
        a.FileCommands = false;
        a.Pause = a.Stop = true;
        break;
    }
    // A batch list read is something to start, also before any task is loaded.
    if (m_state != TWindowState::Running && !m_tasks->TaskList().empty())
        a.Start = true;
    return a;
}

bool TRunSession::EntriesKnownInAdvance() const {
    return IsListRun(m_runner->Task().InputParam().InputType);
}

// The lambda rejects an empty name before the file system is asked about it. The second file is
// listed only for layouts HasSecondFile accepts, and only when it exists.
std::vector<std::string> TRunSession::ResultFilesToView() const {
    const auto exists = [](const std::string& Name) {
        return !Name.empty() && QFileInfo::exists(QString::fromStdString(Name));
    };
    std::vector<std::string> files;
    if (exists(m_runner->Task().OutputFileName())) {
        files.push_back(m_runner->Task().OutputFileName());
    }
    if (HasSecondFile(m_runner->Task().TaskParams().OutputParam.LayoutType) &&
        exists(m_runner->Task().URLFileName())) {
        files.push_back(m_runner->Task().URLFileName());
    }
    return files;
}

// Example: a stopped run with 2 entries not loaded and 1 page cut gives three lines: the stopped
// closing line, the not-loaded report and the cut-pages report.
std::string TRunSession::ClosingLines(int Records) const {
    std::string lines = ClosingLine(Records, m_stopped);
    if (m_runner->NotLoadedCount() > 0) {
        lines += "\n" + NotLoadedReport(m_runner->NotLoadedCount());
    }
    if (m_pagesCut > 0) {
        lines += "\n" + CutPagesReport(m_pagesCut);
    }
    return lines;
}

// A stop decides the outcome before any count is looked at. Example: with 3 entries visited, 3 not
// loaded gives NoneLoaded and 1 not loaded gives SomeNotLoaded. With none not loaded, any cut page
// still makes it SomeNotLoaded.
TRunOutcome TRunSession::Outcome() const {
    if (m_stopped) {
        return TRunOutcome::Stopped;
    }
    const int notLoaded = m_runner->NotLoadedCount();
    if (notLoaded == 0) {
        // A page cut off is not whole: not every entry was loaded.
        return m_pagesCut > 0 ? TRunOutcome::SomeNotLoaded : TRunOutcome::AllLoaded;
    }
    return notLoaded >= m_entriesVisited ? TRunOutcome::NoneLoaded : TRunOutcome::SomeNotLoaded;
}

std::string TRunSession::ClosingReport(int Records) const {
    // A "\r" goes in before each bare "\n". After the insert the "\n" sits one place further on,
    // hence the step of two. For "a\nb", the insert at 1 gives "a\r\nb", and the search goes on
    // from 3.
    const auto windowLines = [](std::string Lines) {
        for (size_t at = 0; (at = Lines.find('\n', at)) != std::string::npos; at += 2)
            if (at == 0 || Lines[at - 1] != '\r')
                Lines.insert(at, 1, '\r');
        return Lines;
    };
    // The report's own two lines (with the last task's count in a batch),
    // then what they leave out: a stop, entries not loaded, pages cut off,
    // each task of a batch.
    const std::string report = FinishedReport(Records);
    std::string more;
    // After a batch, each task's lines are joined with "; " onto one numbered line. Task two, from
    // b.task, reads "2. b.task: " followed by its lines.
    if (m_tasks->TaskCount() > 1 && !m_batchLines.empty()) {
        more = BatchClosingLine(m_batchRecords, static_cast<int>(m_batchLines.size()));
        for (size_t i = 0; i < m_batchLines.size(); ++i) {
            std::string lines = m_batchLines[i].second;
            for (size_t at; (at = lines.find('\n')) != std::string::npos;)
                lines.replace(at, 1, "; ");
            more += "\n" + std::to_string(i + 1) + ". " + m_batchLines[i].first + ": " + lines;
        }
    } else {
        // For a single task the first closing line is dropped, since the report already gives it.
        // What follows it (not loaded, pages cut) is added after StoppedNote when the run was
        // stopped.
        const std::string lines = ClosingLines(Records);
        const size_t end = lines.find('\n');
        more = m_stopped ? std::string(StoppedNote()) : std::string();
        if (end != std::string::npos)
            more += (more.empty() ? "" : "\n") + lines.substr(end + 1);
    }
    // The notes get Windows line ends here because the failure lines below are joined with "\r\n"
    // too.
    std::string tail = more.empty() ? std::string() : windowLines(more);
    // Each failure by name, so the user need not look for it; a long list
    // is cut short, and View Log holds it whole.
    constexpr size_t shown = 20;
    // Example: 25 failures show the first 20, then "... and 5 more (Action > View Log)".
    for (size_t i = 0; i < m_failed.size() && i < shown; ++i)
        tail += (tail.empty() ? "  " : "\r\n  ") + m_failed[i].Message;
    if (m_failed.size() > shown)
        tail += "\r\n  ... and " + std::to_string(m_failed.size() - shown) +
                " more (Action > View Log)";
    // A blank line separates the report from the notes. Without notes the report stands alone.
    return tail.empty() ? report : report + "\r\n\r\n" + tail;
}

// Worked example: 30 pages in 120 s gives 15 pages/min, shown without decimals since the rate is
// at least 10. With 10 of 40 entries done, left = 120*30/10 = 360 s, and (360+30)/60 = 6 min. At
// 4000 s left this reads 1 h and (400+30)/60 = 7 min.
QString RunRateText(int PagesRead, int EntriesDone, int EntryCount, qint64 ElapsedSeconds) {
    if (PagesRead <= 0 || ElapsedSeconds <= 0)
        return {};
    const double perMinute = PagesRead * 60.0 / static_cast<double>(ElapsedSeconds);
    QString text = QStringLiteral("%1 pages/min").arg(perMinute, 0, 'f', perMinute < 10 ? 1 : 0);
    // When EntryCount is 0, EntriesDone can never be below it, so no time left is shown.
    if (EntriesDone > 0 && EntriesDone < EntryCount) {
        const qint64 left = ElapsedSeconds * (EntryCount - EntriesDone) / EntriesDone;
        text += left < 60     ? QStringLiteral(", about %1 s left").arg(std::max<qint64>(left, 1))
                : left < 3600 ? QStringLiteral(", about %1 min left").arg((left + 30) / 60)
                              : QStringLiteral(", about %1 h %2 min left")
                                    .arg(left / 3600)
                                    .arg((left % 3600 + 30) / 60);
    }
    return text;
}

QString TRunSession::RateText() const {
    // After the run its pace stays, with no time left.
    const bool timeLeft = Running() && EntriesKnownInAdvance();
    // Passing a count of 0 drops the time left after the run, and for link-table runs whose
    // entries grow as the run goes.
    return RunRateText(m_pagesRead, m_entriesDone, timeLeft ? m_entryCount : 0, ElapsedSeconds());
}

// Cut pages are left out here because their entries were loaded in part. Only entries that failed
// outright make the rerun list.
std::string TRunSession::FailedEntryList() const {
    std::string list;
    for (const TFailedEntry& entry : m_failed)
        if (!entry.Cut)
            list += entry.Entry.toStdString() + "\n";
    return list;
}

std::string TRunSession::RunLogText() const {
    std::string text;
    for (const std::string& line : m_runLog)
        text += line + "\n";
    return text;
}

void TRunSession::AddLogLine(const std::string& Line) {
    // Each line starts with the wall-clock time, so a log spanning a batch reads in order, for
    // example "14:03:09  message".
    m_runLog.push_back(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString() +
                       "  " + Line);
}

// m_runStart is reset only when a batch's first task starts, so the count spans the whole batch.
// While running, or before any end, it counts up to now.
qint64 TRunSession::ElapsedSeconds() const {
    if (!m_runStart.isValid())
        return 0;
    return m_runStart.secsTo(Running() || !m_runEnd.isValid() ? QDateTime::currentDateTime()
                                                              : m_runEnd);
}

QString TRunSession::ProgressLine() const {
    return ProgressText(m_entryNo, m_entryCount, m_entryURL) + SlowedHostMark(SlowedLimit());
}

// The answer is 0 without a browser or before any entry has begun, so the progress line then gets
// no slowed mark.
int TRunSession::SlowedLimit() const {
    return m_browser && !m_entryURL.isEmpty() ? m_browser->SlowedLimit(m_entryURL) : 0;
}

// Example: 2 entries not loaded and 1 page cut give the two reports joined by "; ". With neither,
// the text is empty.
std::string TRunSession::NotLoadedText() const {
    const int notLoaded = m_runner->NotLoadedCount();
    std::string text = notLoaded > 0 ? NotLoadedReport(notLoaded) : std::string();
    if (m_pagesCut > 0) {
        text += (text.empty() ? "" : "; ") + CutPagesReport(m_pagesCut);
    }
    return text;
}

std::string TRunSession::BatchListCaption() const {
    return m_tasks->TaskList().empty()
               ? std::string()
               : BatchCaption(m_tasks->BatchFileName(), m_tasks->TaskCount());
}

std::string TRunSession::UnsavedChangesQuestion() const {
    return UnsavedChangesText(m_tasks->CurrentTaskFile());
}

// Saving onto the current task file itself is not a replacement. Only another file that already
// exists at that path asks for confirmation.
bool TRunSession::SaveAsReplaces(const std::string& FileName) const {
    const QFileInfo target(QString::fromStdString(FileName));
    return target.exists() &&
           target.absoluteFilePath() !=
               QFileInfo(QString::fromStdString(m_tasks->CurrentTaskFile())).absoluteFilePath();
}

// The "*" shows while the task is Modified, and during a run of a task that was Modified when the
// run began.
std::string TRunSession::Caption() const {
    return (m_state == TWindowState::Modified ||
                    (m_state == TWindowState::Running && m_stateBeforeRun == TWindowState::Modified)
                ? "*"
                : "") +
           TaskCaption(m_tasks->CurrentTaskFile(), m_runner->Task().InputParam().TaskName,
                       m_tasks->TaskNo(), m_tasks->TaskCount());
}

// A blank or whitespace-only InitURL opens about:blank instead.
QString TRunSession::StartPageURL() const {
    const std::string& initURL = m_runner->Task().InputParam().InitURL;
    return TrimText(initURL).empty() ? QStringLiteral("about:blank")
                                     : QString::fromStdString(initURL);
}

TSpeedOptionTexts TRunSession::SpeedOptionTexts() const {
    return FillSpeedOptions(m_runner->Task().TaskParams());
}

int32_t TRunSession::MaxWaitSeconds() const {
    return m_runner->Task().MaxWaitSeconds();
}

// The texts are compared before and after, so a dialog confirmed without changes marks nothing.
// During a run m_state must stay Running, so only m_stateBeforeRun becomes Modified, and
// EndRunState lands on Modified at the run's end.
void TRunSession::ApplySpeedOptions(int32_t RememberedMaxWaitSeconds,
                                    const TSpeedOptionTexts& Texts) {
    const TSpeedOptionTexts before = SpeedOptionTexts();
    ApplySpeedOptionTexts(*m_runner, RememberedMaxWaitSeconds, Texts);
    if (SpeedOptionTexts() == before)
        return;
    if (m_state == TWindowState::Running)
        m_stateBeforeRun = TWindowState::Modified;
    else
        SetState(TWindowState::Modified);
}

// Once the dialog is confirmed, Cancel can no longer undo the New. The answer is true when the
// parameters or the typed list changed, when the task is still untitled, or when the list's lines
// were edited.
bool TRunSession::ApplyParamForm(const TParamFormValues& Shown, const TParamFormValues& Confirmed) {
    // Confirmed: the new task stays.
    m_beforeNew.reset();
    const TTaskParams before = TaskParams();
    const std::optional<std::string> typedBefore = m_runner->Task().TypedList();
    linkvane::ApplyParamForm(m_runner->Task(), Shown, Confirmed);
    // A new task is edited once confirmed, even unchanged: it has no file yet.
    return !(TaskParams() == before) || m_runner->Task().TypedList() != typedBefore ||
           m_tasks->CurrentTaskFile().empty() || Confirmed.URLListEdited;
}

// --- commands ----------------------------------------------------------------------

void TRunSession::LoadStartUpTemplate() {
    // Without a template, too, the task has no file: its relative names
    // count from the work folder, never from the program's.
    const std::string templateFile = TTaskFileCommands::TemplateFile();
    // Whatever the load did, the state is set to NoTask afterwards, so the window starts without a
    // task. m_hasResult is set only when the template was actually loaded.
    if (QFileInfo::exists(QString::fromStdString(templateFile)) &&
        m_tasks->LoadTask(templateFile, true)) {
        m_hasResult = true;
    }
    m_recordTotal = 0;
    SetState(TWindowState::NoTask);
}

// StateChanged is emitted even when opening fails, so hosts refresh the batch caption and the
// actions in any case.
bool TRunSession::OpenTaskOrBatch(const std::string& FileName) {
    const bool opened = m_tasks->OpenTaskOrBatch(FileName);
    Q_EMIT StateChanged();
    return opened;
}

// A second StateChanged follows setting m_hasResult, so ViewResult becomes enabled for the file's
// results.
bool TRunSession::OpenStartUpFile(const std::string& FileName) {
    if (!OpenTaskOrBatch(FileName)) {
        return false;
    }
    m_hasResult = true;
    Q_EMIT StateChanged();
    return true;
}

// On a normal return, RunEnded comes from OnTaskFinished. On an exception, a state still Running
// is ended here and RunEnded is emitted before the exception is rethrown, so hosts never stay in a
// running state.
template <typename TRun> bool TRunSession::Guarded(TRun Run) {
    try {
        return Run();
    } catch (...) {
        if (m_state == TWindowState::Running) {
            EndRunState();
        }
        Q_EMIT RunEnded();
        throw;
    }
}

// A failed open stops here, before any run. A batch list goes to RunTaskList with the Resume flag,
// and anything else takes the Start path.
bool TRunSession::RunFile(const std::string& FileName, bool Resume) {
    if (!OpenTaskOrBatch(FileName)) {
        return false;
    }
    // A list named here runs every task it names, a list of one too: Start
    // would run the task loaded before it, and there is none.
    if (TTaskControl::IsBatchFile(FileName)) {
        return Guarded([this, Resume] { return m_tasks->RunTaskList(Resume); });
    }
    return Start();
}

bool TRunSession::Start() {
    // A list of one runs the task already loaded; with none loaded yet, the
    // one it names.
    if (m_state == TWindowState::NoTask && m_tasks->TaskList().size() == 1)
        return Guarded([this] { return m_tasks->RunTaskList(); });
    // Guarded ensures that an exception from the run still ends the Running state and emits
    // RunEnded.
    return Guarded([this] { return m_tasks->Start(); });
}

std::string TRunSession::ResumeQuestion() const {
    // During a run, or in a batch of two or more tasks, no resume question is asked.
    if (Running() || m_tasks->TaskCount() >= 2) {
        return {};
    }
    const std::optional<TInterruptedRun> run = m_runner->InterruptedRun();
    if (!run) {
        return {};
    }
    return ResumeQuestionText(run->NextEntry, run->EntryCount);
}

// TForget withdraws the resume request on every way out: true, false or an exception. Example:
// after Continue, a pre-run check that refuses the run still ends with RequestResume(false), so a
// later plain Start begins from the first entry.
bool TRunSession::Start(TResumeAnswer Answer) {
    if (Answer == TResumeAnswer::Cancel) {
        return false;
    }
    // A run the pre-run check refused must not leave the resume to the next one.
    struct TForget {
        TURLExtractor& Runner;
        ~TForget() { Runner.RequestResume(false); }
    } forget{*m_runner};
    m_runner->RequestResume(Answer == TResumeAnswer::Continue);
    return Start();
}

void TRunSession::Pause() {
    m_runner->Pause();
}

void TRunSession::Continue() {
    m_runner->Continue();
}

// m_stopped is set only while the runner is not already Stopped, so Outcome reports Stopped only
// for a run that Stop actually cut short.
void TRunSession::Stop(bool WholeBatch) {
    // Only a stop that reaches a run cuts it short; one before or after it
    // leaves the run's outcome as it is.
    if (m_runner->RunState() != TRunState::Stopped) {
        m_stopped = true;
    }

    m_runner->Stop();
    if (WholeBatch) {
        m_tasks->StopBatch();
    }
}

// The deadline is set once per run, so later Stop commands never push it back. Example: a first
// Stop at a wait clock of 10000 ms sets the cut at 12000 ms.
void TRunSession::CutPageAfterGrace() {
    // The page under way may finish for a while, not for as long as a page
    // that never answers would take: then what arrived of it is kept.
    if (Running() && !m_loadDeadlineSet) {
        m_loadDeadlineSet = true;
        SetLoadDeadline(WaitClock().MonotonicMs() + kStopGraceMs);
    }
}

// No Running check is needed here: CutPageAfterGrace checks it itself, and Stop checks the
// runner's own state.
void TRunSession::ExitCommand() {
    Stop(true);
    CutPageAfterGrace();
}

void TRunSession::StopCommand() {
    if (!Running())
        return;
    Stop();
    CutPageAfterGrace();
    // From the second Stop command of a run on, a busy browser is stopped at once. m_stopCommands
    // is reset to 0 when each task starts.
    if (++m_stopCommands >= 2 && m_browser && m_browser->Busy())
        m_browser->Stop();
}

// Any Stop command given since the task started makes the status read as stopping, even while the
// run is paused.
QString TRunSession::RunStatusText(qint64 ElapsedSeconds) const {
    return RunStateText(m_stopCommands > 0, m_runner->RunState() == TRunState::Paused,
                        ElapsedSeconds);
}

void TRunSession::TaskEdited() {
    SetState(TWindowState::Modified);
}

void TRunSession::TaskSaved() {
    SetState(TWindowState::Saved);
}

bool TRunSession::Running() const {
    return m_tasks->Running();
}

bool TRunSession::Paused() const {
    return Running() && m_runner->RunState() == TRunState::Paused;
}

// StateChanged is emitted on every call, even when the state is unchanged, so hosts refresh each
// time.
void TRunSession::SetState(TWindowState State) {
    m_state = State;
    Q_EMIT StateChanged();
}

void TRunSession::ClearLoadDeadline() {
    m_loadDeadlineSet = false;
    SetLoadDeadline(std::nullopt);
}

// Only Modified survives a run. A run begun from NoTask, Loaded or Saved ends as Loaded, which
// enables Start and nothing more.
void TRunSession::EndRunState() {
    ClearLoadDeadline();
    m_queueWatch->Finish();
    SetState(m_stateBeforeRun == TWindowState::Modified ? TWindowState::Modified
                                                        : TWindowState::Loaded);
}

void TRunSession::SetQueueWatchInterval(int IntervalMs) {
    m_queueWatchIntervalMs = IntervalMs;
}

// The queue is watched only with a positive interval and an input that reads a table. Otherwise
// m_queueWatched stays false and both queue status texts stay empty.
void TRunSession::WatchQueue() {
    m_queueWatched =
        m_queueWatchIntervalMs > 0 && ReadsInputTable(m_runner->Task().InputParam().InputType);
    if (m_queueWatched)
        m_queueWatch->Start(QueueSourceOf(m_runner->Task()), m_queueWatchIntervalMs);
}

// Before the first read, the line is empty. A read error then takes precedence over any status.
QString TRunSession::QueueStatusLine() const {
    if (!m_queueWatched || !m_queueWatch->HasRead())
        return {};
    if (!m_queueWatch->Error().empty())
        return QString::fromStdString("Queue: cannot be read: " + m_queueWatch->Error());
    return QString::fromStdString(linkvane::QueueStatusLine(m_queueWatch->Status()));
}

QString TRunSession::QueueStatusDetails() const {
    if (!m_queueWatched || !m_queueWatch->HasRead() || !m_queueWatch->Error().empty())
        return {};
    return QString::fromStdString(linkvane::QueueStatusDetails(m_queueWatch->Status()));
}

// --- the runner's events -------------------------------------------------------------

void TRunSession::OnBeforeExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) {
    // m_entriesVisited counts each entry begun, and Outcome compares it with the entries not
    // loaded.
    m_entryNo = URLNo;
    m_entryURL = EntryURL;
    m_entryCount = URLCount;
    ++m_entriesVisited;
    Q_EMIT BeforeExectuteOneEntry(EntryURL, URLNo, URLCount);
}

void TRunSession::OnExtractedOnePage(const QString& EntryURL, int URLNo, int URLCount,
                                     int NextPageNo, int RecordCount) {
    // Records are added per page, so RecordTotal grows while the run is under way.
    m_recordTotal += RecordCount;
    ++m_pagesRead;
    Q_EMIT ExtractedOnePage(EntryURL, URLNo, URLCount, NextPageNo, RecordCount);
}

void TRunSession::OnAfterExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) {
    ++m_entriesDone;
    Q_EMIT AfterExectuteOneEntry(EntryURL, URLNo, URLCount);
}

// The arguments are passed by reference, so a receiver's rewrite of the address or the text, or
// IsValid set to false, reaches the runner.
void TRunSession::OnCheckLinkValid(QString& LinkURL, QString& LinkText, bool& IsValid) {
    Q_EMIT CheckLinkValid(LinkURL, LinkText, IsValid);
}

// This answers whether any receiver is connected to CheckLinkValid.
bool TRunSession::ChecksLinks() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TRunSession::CheckLinkValid));
}

void TRunSession::OnLinkStored(const TLinkRecord& Link) {
    Q_EMIT LinkStored(Link);
}

bool TRunSession::HearsStoredLinks() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TRunSession::LinkStored));
}

void TRunSession::OnEntryNotLoaded(const QString& EntryURL, const std::string& Message) {
    // The entry is stored as the list holds it, not as the loaded URL, so FailedEntryList yields
    // lines a rerun can take.
    m_failed.push_back({m_runner->EntryListText(EntryURL), Message, false});
    AddLogLine(Message);
    Q_EMIT EntryNotLoaded(EntryURL, Message);
}

void TRunSession::OnPageCut(const QString& EntryURL, const std::string& Message) {
    // A cut page is counted and marked Cut. ClosingReport lists it by name, while FailedEntryList
    // leaves it out.
    ++m_pagesCut;
    m_failed.push_back({m_runner->EntryListText(EntryURL), Message, true});
    AddLogLine(Message);
    // Shown where a page that failed is: the message says it was cut.
    Q_EMIT EntryNotLoaded(EntryURL, Message);
}

void TRunSession::OnWarning(const std::string& Message) {
    AddLogLine(Message);
    // A connected Warning receiver takes the message instead of the error log.
    if (isSignalConnected(QMetaMethod::fromSignal(&TRunSession::Warning))) {
        Q_EMIT Warning(Message);
        return;
    }
    // Only std::exception from the log is swallowed, so a warning that cannot be written does not
    // end the run.
    try {
        LogError(Message);
    } catch (const std::exception&) {
        // A log that cannot be written must not end a run.
    }
}

void TRunSession::OnRowHeld(const QString& EntryURL, int HeldCount) {
    Q_EMIT RowHeld(EntryURL, HeldCount);
}

void TRunSession::OnEntryRetry(const QString& EntryURL, int URLNo, int URLCount, int Try, int Tries,
                               int DelayMs, const std::string& Message) {
    // Example log line: "message (try 2 of 3)".
    AddLogLine(Message + " (try " + std::to_string(Try) + " of " + std::to_string(Tries) + ")");
    Q_EMIT EntryRetry(EntryURL, URLNo, URLCount, Try, Tries, DelayMs, Message);
}

} // namespace linkvane
