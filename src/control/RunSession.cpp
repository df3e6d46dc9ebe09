#include "control/RunSession.h"

#include "control/RunDisplay.h"
#include "control/TaskControl.h"
#include "control/TaskFileCommands.h"
#include "runner/uURLExtractor.h"
#include "support/LogFile.h"
#include "support/PathTools.h"
#include "support/TextTrim.h"
#include "task/RecentFilesList.h"

#include <QFileInfo>
#include <QMetaMethod>

namespace linkvane {

TRunSession::TRunSession(const std::string& RecentFilesFolder, QObject* Parent)
    : QObject(Parent), m_runner(std::make_unique<TURLExtractor>()),
      m_tasks(std::make_unique<TTaskControl>(*m_runner)),
      m_recentFiles(std::make_unique<TRecentFilesList>(RecentFilesFolder)),
      m_fileCommands(std::make_unique<TTaskFileCommands>(*m_tasks, *m_recentFiles)),
      m_keepsRecentFiles(!RecentFilesFolder.empty()) {
    m_runner->SetListener(this);
    ConnectTaskEvents();
}

TRunSession::~TRunSession() {
    m_runner->SetListener(nullptr);
}

void TRunSession::ConnectTaskEvents() {
    m_tasks->OnTaskLoaded = [this](const std::string& FileName, bool AsNew) {
        if (m_keepsRecentFiles) {
            m_fileCommands->TaskLoaded(FileName, AsNew);
        }
        SetState(TWindowState::Loaded);
        Q_EMIT TaskLoaded(FileName, AsNew);
    };
    m_tasks->OnTaskStarted = [this] {
        m_runner->EntryList().clear();
        m_recordTotal = 0;
        m_entryNo = 0;
        m_hasResult = true;
        m_stateBeforeRun = m_state;
        SetState(TWindowState::Running);
        Q_EMIT TaskStarted();
    };
    m_tasks->OnTaskFinished = [this](int Records) {
        EndRunState();
        Q_EMIT TaskFinished(Records);
        Q_EMIT RunEnded();
    };
}

void TRunSession::SetBrowser(TWebBrowser* Browser) {
    m_runner->SetWebBrowser(Browser);
    m_tasks->SetBrowser(Browser);
}

// --- what the hosts show ---------------------------------------------------------

TActionStates TRunSession::ActionStates() const {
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
    return a;
}

bool TRunSession::EntriesKnownInAdvance() const {
    return IsListRun(m_runner->InputParam().InputType);
}

std::vector<std::string> TRunSession::ResultFilesToView() const {
    const auto exists = [](const std::string& Name) {
        return !Name.empty() && QFileInfo::exists(QString::fromStdString(Name));
    };
    std::vector<std::string> files;
    if (exists(m_runner->OutputFileName())) {
        files.push_back(m_runner->OutputFileName());
    }
    if (HasSecondFile(m_runner->TaskParams().OutputParam.LayoutType) &&
        exists(m_runner->URLFileName())) {
        files.push_back(m_runner->URLFileName());
    }
    return files;
}

std::string TRunSession::ClosingLines(int Records) const {
    std::string lines = TTaskControl::ClosingLine(Records);
    if (m_runner->NotLoadedCount() > 0) {
        lines += "\n" + TURLExtractor::NotLoadedReport(m_runner->NotLoadedCount());
    }
    return lines;
}

QString TRunSession::ProgressText(int URLNo, int URLCount, const QString& EntryURL) {
    return TTaskControl::ProgressText(URLNo, URLCount, EntryURL);
}

QString TRunSession::RetryProgressText(int URLNo, int URLCount, const QString& EntryURL, int Try,
                                       int Tries) {
    return ProgressText(URLNo, URLCount, EntryURL) +
           QStringLiteral("  retry %1 of %2").arg(Try).arg(Tries);
}

std::string TRunSession::NotLoadedText() const {
    const int notLoaded = m_runner->NotLoadedCount();
    return notLoaded > 0 ? TURLExtractor::NotLoadedReport(notLoaded) : std::string();
}

std::string TRunSession::BatchListCaption() const {
    return m_tasks->TaskList().empty()
               ? std::string()
               : BatchCaption(m_tasks->BatchFileName(), m_tasks->TaskCount());
}

std::string TRunSession::Caption() const {
    return TaskCaption(m_tasks->CurrentTaskFile(), m_runner->InputParam().TaskName,
                       m_tasks->TaskNo(), m_tasks->TaskCount());
}

QString TRunSession::StartPageURL() const {
    const std::string& initURL = m_runner->InputParam().InitURL;
    return TrimText(initURL).empty() ? QStringLiteral("about:blank")
                                     : QString::fromStdString(initURL);
}

TSpeedOptionTexts TRunSession::SpeedOptionTexts() const {
    return FillSpeedOptions(*m_runner);
}

int32_t TRunSession::MaxWaitSeconds() const {
    return m_runner->MaxWaitSeconds();
}

void TRunSession::ApplySpeedOptions(int32_t RememberedMaxWaitSeconds,
                                    const TSpeedOptionTexts& Texts) {
    ApplySpeedOptionTexts(*m_runner, RememberedMaxWaitSeconds, Texts);
}

// --- commands ----------------------------------------------------------------------

void TRunSession::LoadStartUpTemplate(const std::string& ProgramFile) {
    // Without a template the relative names of a task count from the
    // program's folder, through a task file named after the program.
    m_tasks->SetCurrentTaskFile(ChangeFileExt(ProgramFile, ".ini"));
    const std::string templateFile = TTaskFileCommands::TemplateFile();
    if (QFileInfo::exists(QString::fromStdString(templateFile)) &&
        m_tasks->LoadTask(templateFile, true)) {
        m_hasResult = true;
    }
    m_recordTotal = 0;
    SetState(TWindowState::NoTask);
}

bool TRunSession::OpenTaskOrBatch(const std::string& FileName) {
    return m_tasks->OpenTaskOrBatch(FileName);
}

bool TRunSession::OpenStartUpFile(const std::string& FileName) {
    if (!OpenTaskOrBatch(FileName)) {
        return false;
    }
    m_hasResult = true;
    Q_EMIT StateChanged();
    return true;
}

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

bool TRunSession::RunFile(const std::string& FileName) {
    if (!OpenTaskOrBatch(FileName)) {
        return false;
    }
    // A list named here runs every task it names, a list of one too: Start
    // would run the task loaded before it, and there is none.
    if (TTaskControl::IsBatchFile(FileName)) {
        return Guarded([this] { return m_tasks->RunTaskList(); });
    }
    return Start();
}

bool TRunSession::Start() {
    return Guarded([this] { return m_tasks->Start(); });
}

std::string TRunSession::ResumeQuestion() const {
    if (Running() || m_tasks->TaskCount() >= 2) {
        return {};
    }
    const std::optional<TURLExtractor::TInterruptedRun> run = m_runner->InterruptedRun();
    if (!run) {
        return {};
    }
    return "Continue the interrupted run from entry " + std::to_string(run->NextEntry) + " of " +
           std::to_string(run->EntryCount) + "?";
}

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

void TRunSession::Stop(bool WholeBatch) {
    m_runner->Stop();
    if (WholeBatch) {
        m_tasks->StopBatch();
    }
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

void TRunSession::SetState(TWindowState State) {
    m_state = State;
    Q_EMIT StateChanged();
}

void TRunSession::EndRunState() {
    SetState(m_stateBeforeRun == TWindowState::Modified ? TWindowState::Modified
                                                        : TWindowState::Loaded);
}

// --- the runner's events -------------------------------------------------------------

void TRunSession::OnBeforeExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) {
    m_entryNo = URLNo;
    Q_EMIT BeforeExectuteOneEntry(EntryURL, URLNo, URLCount);
}

void TRunSession::OnExtractedOnePage(const QString& EntryURL, int URLNo, int URLCount,
                                     int NextPageNo, int RecordCount) {
    m_recordTotal += RecordCount;
    Q_EMIT ExtractedOnePage(EntryURL, URLNo, URLCount, NextPageNo, RecordCount);
}

void TRunSession::OnAfterExectuteOneEntry(const QString& EntryURL, int URLNo, int URLCount) {
    Q_EMIT AfterExectuteOneEntry(EntryURL, URLNo, URLCount);
}

void TRunSession::OnCheckLinkValid(QString& LinkURL, QString& LinkText, bool& IsValid) {
    Q_EMIT CheckLinkValid(LinkURL, LinkText, IsValid);
}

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
    Q_EMIT EntryNotLoaded(EntryURL, Message);
}

void TRunSession::OnWarning(const std::string& Message) {
    if (isSignalConnected(QMetaMethod::fromSignal(&TRunSession::Warning))) {
        Q_EMIT Warning(Message);
        return;
    }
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
    Q_EMIT EntryRetry(EntryURL, URLNo, URLCount, Try, Tries, DelayMs, Message);
}

} // namespace linkvane
