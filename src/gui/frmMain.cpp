// The main window's behaviour: the run actions, the task commands, the address bar and the results
// list.
#include "gui/frmMain.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "control/RunSession.h"
#include "control/StopSignals.h"
#include "control/TaskEditing.h"
#include "control/TaskFileCommands.h"
#include "control/WindowCommandLine.h"
#include "control/WindowSettings.h"
#include "gui/DialogTools.h"
#include "gui/HelpAbout.h"
#include "gui/RecentFilesMenu.h"
#include "gui/ResultsModel.h"
#include "gui/dlgRunLog.h"
#include "gui/frmBrowserOptions.h"
#include "gui/frmOptions.h"
#include "gui/frmParam.h"
#include "gui/frmPathWorkbench.h"
#include "support/HelpTools.h"
#include "support/PathTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "support/TextTrim.h"
#include "support/Version.h"
#include "task/TaskParams.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace linkvane {
namespace {

// Runs the main window. It builds the actions, menus, toolbar and controls, forwards each user
// command to a TRunSession that holds the task, the run and its files, and mirrors the session's
// state back through ShowActionStates. The session's signals feed the progress bar, the status
// labels and the results model. A run executes inside Start_AExecute, so a close request during a
// run only asks the session to exit and sets m_closeWhenIdle for Start_AExecute to act on. Task
// editing can pass through the path workbench dock and back, carried by m_editShown. The address
// bar and history work only while no run is going.
const QString DialogFilter = QStringLiteral("Linkvane Task File(*.lvt);;Any File(*.*)");
/// Open takes batch lists too.
const QString OpenFilter = QStringLiteral(
    "Task Files and Batch Lists(*.lvt *.batch);;Linkvane Task File(*.lvt);;Batch List(*.batch);;"
    "Any File(*.*)");

/// The dialog of Open or Save As, made for one use.
std::unique_ptr<QFileDialog> NewTaskFileDialog(QWidget* Parent, const char* Name, bool Save) {
    // The lvt suffix is added when the user types a name without one.
    std::unique_ptr<QFileDialog> dialog = NewFileDialog(Parent, Name, Save);
    dialog->setNameFilter(DialogFilter);
    dialog->setDefaultSuffix(QStringLiteral("lvt"));
    // Saving over an existing task file is what Save As is for.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return dialog;
}

} // namespace

// The order matters: the results model must exist before ConnectSession wires LinkStored to it,
// and the controls before FormCreate uses them.
TMain_Frm::TMain_Frm(std::unique_ptr<TWebBrowser> Browser, QWidget* View, const QStringList& Args,
                     QWidget* Parent)
    : QMainWindow(Parent), m_wb(std::move(Browser)),
      m_session(std::make_unique<TRunSession>(ProgramConfigDir())), m_args(Args) {
    setObjectName(QStringLiteral("Main_Frm"));
    // Task files and batch lists dropped on the window are opened.
    setAcceptDrops(true);
    setWindowIcon(ProgramIcon());
    SetCaption(QStringLiteral("Linkvane"));
    m_results = new TResultsModel(this);
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateControls(View);
    ConnectSession();
    // The engine's settings dialog is the window's.
    SetBrowserSettingsDialog([this](TWebBrowser& WB) {
        TBrowserOptions_Frm dialog(WB, this);
        if (dialog.exec() == QDialog::Accepted)
            SaveBrowserSettings(WindowSettingsFile(), WB.Settings());
    });
    // The Internet Options, size and docks as the user left them.
    m_wb->ApplySettings(LoadBrowserSettings(WindowSettingsFile(), m_wb->Settings()));
    const TWindowLayout layout = LoadWindowLayout(WindowSettingsFile());
    if (!layout.Geometry.isEmpty())
        restoreGeometry(layout.Geometry);
    if (!layout.State.isEmpty())
        restoreState(layout.State);
    FormCreate();
    // A polite kill (a session ending, a service manager) closes the window
    // as Exit does, whatever dialog is open.
    m_stopSignals = std::make_unique<TStopSignals>([this](int) { CloseBySignal(); });
}

TMain_Frm::~TMain_Frm() {
    // The hook's lambda captures this, so it is cleared before the window goes.
    SetBrowserSettingsDialog({});
    // The browser goes before the window's children: the workbench must not
    // reach it when its dock is hidden on the way out.
    disconnect(PathWorkbench_Dock, nullptr, this, nullptr);
    // From here on, session signals no longer reach a window being destroyed.
    m_session->disconnect(this);
    // The menu adapter refers to the list, which goes before the window's
    // children do.
    delete RecentFilesMenu;
}

int TMain_Frm::RecordTotal() const {
    return m_session->RecordTotal();
}

void TMain_Frm::ConnectSession() {
    TRunSession* session = m_session.get();
    session->SetBrowser(m_wb.get());
    connect(session, &TRunSession::BeforeExectuteOneEntry, this, &TMain_Frm::OnBeforeEntry);
    connect(session, &TRunSession::ExtractedOnePage, this,
            [this](const QString&, int URLNo, int URLCount, int, int) {
                OnExtractedPage(URLNo, URLCount);
            });
    connect(session, &TRunSession::AfterExectuteOneEntry, this,
            [this](const QString&, int URLNo, int URLCount) { OnAfterEntry(URLNo, URLCount); });
    connect(session, &TRunSession::LinkStored, m_results, &TResultsModel::Add);
    connect(session, &TRunSession::TaskLoaded, this, &TMain_Frm::OnTaskLoaded);
    connect(session, &TRunSession::TaskStarted, this, &TMain_Frm::OnTaskStarted);
    connect(session, &TRunSession::RunEnded, this, &TMain_Frm::RunEnded);
    connect(session, &TRunSession::QueueStatusRead, this, &TMain_Frm::ShowQueueStatus);
    // Often enough to follow a crawl, seldom enough to cost its database nothing.
    session->SetQueueWatchInterval(5000);
}

void TMain_Frm::FormCreate() {
    // The start-page timer is held while start-up runs and restarted at the end, so the start page
    // comes after any start-up file is opened.
    InitPage_Timer->stop();
    Continue_A->setEnabled(true);
    SpeedOptions_A->setEnabled(true);
    Param_Frm = new TParam_Frm(this);
    Options_Frm = new TOptions_Frm(this);
    RecentFilesMenu = new TRecentFilesMenu(*m_session, this);
    RecentFilesMenu->setObjectName(QStringLiteral("RecentFilesMenu"));
    RecentFilesMenu->Menu = Reopen_MI;
    RecentFilesMenu->OnItemClick = [this](TRecentFilesMenu* Sender, QAction* MenuItem,
                                          const std::string& FileName) {
        // Exceptions from reopening a file end up in an error box instead of leaving the menu
        // handler.
        Guarded([&] { RecentFilesMenuItemClick(Sender, MenuItem, FileName); });
    };
    m_session->SetWorkFolder(LoadWorkFolder(WindowSettingsFile()));
    m_session->LoadStartUpTemplate();
    Progress_Lab->clear();
    ShowActionStates();
    RecentFilesMenu->LoadList();
    const std::string startUpFile = StartUpFileName(m_args);
    // A start-up file that fails to open leaves the caption unchanged.
    if (!startUpFile.empty() && m_session->OpenStartUpFile(startUpFile))
        ShowBatchCaption();
    // Shown again, since opening a start-up file changes which commands apply.
    ShowActionStates();
    InitPage_Timer->start();
}

void TMain_Frm::ShowActionStates() {
    const TActionStates a = m_session->ActionStates();
    New_A->setEnabled(a.FileCommands);
    Open_A->setEnabled(a.FileCommands);
    Edit_A->setEnabled(a.FileCommands);
    Save_A->setEnabled(a.Save);
    SaveAs_A->setEnabled(a.SaveAs);
    Start_A->setEnabled(a.Start);
    Pause_A->setEnabled(a.Pause);
    Stop_A->setEnabled(a.Stop);
    // Esc belongs to the run while there is one, otherwise to the page.
    const QKeySequence escape(Qt::Key_Escape);
    // Shift+F5 always stops. Esc is added only while Stop is enabled, and StopLoading holds Esc
    // the rest of the time, so the two actions never share the key at once.
    Stop_A->setShortcuts(a.Stop
                             ? QList<QKeySequence>{QKeySequence(QStringLiteral("Shift+F5")), escape}
                             : QList<QKeySequence>{QKeySequence(QStringLiteral("Shift+F5"))});
    StopLoading_A->setShortcut(a.Stop ? QKeySequence() : escape);
    ViewResult_A->setEnabled(a.ViewResult);
    if (RecentFilesMenu)
        RecentFilesMenu->SetCommandsEnabled(a.FileCommands);
    ShowAddressBarStates();
    // Lets the changed states paint even when called from within a running loop.
    QCoreApplication::processEvents();
}

void TMain_Frm::ShowAddressBarStates() {
    // A run reads the page shown: the address bar leaves it alone meanwhile.
    const bool idle = !m_session->Running();
    // Each needs both: no run, and somewhere in the history to go.
    GoBack_A->setEnabled(idle && m_history.CanGoBack());
    GoForward_A->setEnabled(idle && m_history.CanGoForward());
    Reload_A->setEnabled(idle);
    Address_Edt->setReadOnly(!idle);
}

void TMain_Frm::SetCaption(const QString& Caption) {
    setWindowTitle(Caption);
    // Message boxes without a caption of their own take the window's.
    SetApplicationTitle(Caption.toStdString());
}

void TMain_Frm::UpdateCaption() {
    SetCaption(QString::fromStdString(m_session->Caption()));
}

void TMain_Frm::ShowBatchCaption() {
    if (const std::string caption = m_session->BatchListCaption(); !caption.empty())
        SetCaption(QString::fromStdString(caption));
}

// Only std::exception is caught and shown; anything else still propagates.
void TMain_Frm::Guarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& e) {
        // An empty caption means the box takes the application title that SetCaption set.
        ShowMessageBox(e.what(), std::string(), TMsgButtons::OK, TMsgIcon::Error);
    }
}

// --- tasks ---------------------------------------------------------------------

bool TMain_Frm::OpenTaskOrBatch(const std::string& FileName) {
    const bool opened = m_session->OpenTaskOrBatch(FileName);
    if (opened)
        ShowBatchCaption();
    ShowActionStates();
    return opened;
}

void TMain_Frm::OnTaskLoaded() {
    UpdateCaption();
    // A batch loads each task as it runs it: what the batch shows so far stays.
    if (!m_session->Running())
        ClearRunDisplay();
    CurURL_Edt->clear();
    Progress_Lab->clear();
    Progress_Lab->setStyleSheet(QString());
    // A blank page replaces whatever the previous task left shown.
    m_wb->Navigate(QStringLiteral("about:blank"));
    QCoreApplication::processEvents();
    ShowActionStates();
}

void TMain_Frm::ClearRunDisplay() {
    m_results->Clear();
    // A filter left from before would hide the new rows.
    ResultsFilter_Edt->clear();
    Progress_Bar->hide();
    Progress_Bar->setValue(0);
    Rate_Lab->clear();
    NotLoaded_Lab->SetFullText(QString());
    Queue_Lab->SetFullText(QString());
    Queue_Lab->hide();
    if (auto* held = findChild<QLabel*>(QStringLiteral("HeldRows_Lab")))
        held->clear();
    StatusPanel0->clear();
    Elapsed_Lab->clear();
}

bool TMain_Frm::MayReplaceTask() {
    if (!m_session->ModifiedSinceSaved())
        return true;
    // Save goes through Save_AExecute, which may open Save As; cancelling there leaves the task
    // modified, so this returns false.
    switch (ShowMessageBox(m_session->UnsavedChangesQuestion(), std::string(),
                           TMsgButtons::SaveDiscardCancel, TMsgIcon::Question)) {
    case TMsgResult::Save:
        Save_AExecute();
        // Saving refused or cancelled: the task stays.
        return !m_session->ModifiedSinceSaved();
    case TMsgResult::Discard:
        return true;
    default:
        // Cancel, or closing the box, keeps the current task.
        return false;
    }
}

void TMain_Frm::New_AExecute() {
    if (!MayReplaceTask())
        return;
    // The edit dialog opens only when the session has made a new task.
    if (m_session->NewTask())
        Edit_AExecute();
}

void TMain_Frm::Open_AExecute() {
    if (!MayReplaceTask())
        return;
    const std::unique_ptr<QFileDialog> dialog = NewTaskFileDialog(this, "OpenDialog", false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(OpenFilter);
    if (!m_session->WorkFolder().empty())
        dialog->setDirectory(QString::fromStdString(m_session->WorkFolder()));
    // Cancel, or no file chosen, leaves everything unchanged.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    const std::string name = dialog->selectedFiles().first().toStdString();
    // The folder is remembered even if opening the file then fails.
    KeepWorkFolder(name);
    OpenTaskOrBatch(name);
}

void TMain_Frm::Edit_AExecute() {
    FillEditDialog();
    RunEditDialog();
}

void TMain_Frm::FillEditDialog() {
    // A dialog left for the workbench comes back with its edits.
    if (m_editShown)
        return;
    // These values are the baseline that ApplyParamForm later compares with the dialog's values to
    // tell whether anything changed.
    m_editShown = m_session->EditFormValues();
    Param_Frm->SetValues(*m_editShown);
}

void TMain_Frm::RunEditDialog() {
    const bool accepted = Param_Frm->Execute(m_session->CurrentTaskFile(), m_session->TaskFolder());
    // The dialog closed only to let the user work in the workbench. m_editShown stays set, so
    // FillEditDialog will not overwrite the pending edits when the dialog comes back.
    if (const auto role = Param_Frm->WorkbenchRequest()) {
        ShowPathWorkbench(*role, Param_Frm->PathField(*role)->text(),
                          Param_Frm->LinkCollectionNodePath_Edt->text());
        return;
    }
    // Copied before the reset, which ends this edit round.
    const TParamFormValues shown = *m_editShown;
    m_editShown.reset();
    if (!accepted) {
        // Cancel after New: the task loaded before is back.
        if (m_session->EditCancelled()) {
            UpdateCaption();
            ShowActionStates();
        }
        return;
    }
    const std::string caption = m_session->Caption();
    // OK without a change leaves the task as saved.
    if (m_session->ApplyParamForm(shown, Param_Frm->Values()))
        m_session->TaskEdited();
    ShowActionStates();
    // Caption is refreshed only when the task's caption actually changed.
    if (m_session->Caption() != caption)
        UpdateCaption();
}

void TMain_Frm::PathWorkbench_AExecute() {
    const bool opening = PathWorkbench_Dock->isHidden();
    PathWorkbench_Dock->show();
    // Wide enough for an address and a text side by side.
    if (opening && !PathWorkbench_Dock->isFloating())
        resizeDocks({PathWorkbench_Dock}, {std::max(420, width() * 2 / 5)}, Qt::Horizontal);
    PathWorkbench_Dock->raise();
    // Focus goes to the path field, ready to type.
    PathWorkbench_Frm->WorkbenchPath_Edit->setFocus();
}

void TMain_Frm::ShowPathWorkbench(TPathRole Role, const QString& Path,
                                  const QString& CollectionPath) {
    PathWorkbench_Frm->SetPath(Role, Path, CollectionPath);
    PathWorkbench_AExecute();
}

void TMain_Frm::WorkbenchPathChosen(TPathRole Role, const QString& CollectionPath,
                                    const QString& Path) {
    // The task is not edited while it runs.
    if (!Edit_A->isEnabled())
        return;
    FillEditDialog();
    Param_Frm->SetChosenPath(Role, CollectionPath, Path);
    RunEditDialog();
}

void TMain_Frm::Save_AExecute() {
    switch (m_session->Save()) {
    // Refused: nothing was saved and nothing is shown.
    case TTaskFileCommands::TSaveResult::Refused:
        break;
    case TTaskFileCommands::TSaveResult::Saved:
        m_session->TaskSaved();
        UpdateCaption();
        ShowActionStates();
        break;
    // The session asks for a file name instead, so Save As takes over.
    case TTaskFileCommands::TSaveResult::SaveAs:
        SaveAs_AExecute();
        break;
    }
}

void TMain_Frm::SaveAs_AExecute() {
    // The session can veto Save As before any dialog opens.
    if (!m_session->CheckSaveAs())
        return;
    const std::unique_ptr<QFileDialog> dialog = NewTaskFileDialog(this, "SaveDialog", true);
    dialog->setDirectory(QString::fromStdString(m_session->TaskFolder()));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    const std::string name = dialog->selectedFiles().first().toStdString();
    KeepWorkFolder(name);
    // The question comes only when the name is already taken; declining it leaves the task
    // unsaved.
    if (m_session->SaveAsReplaces(name) &&
        !AskConfirm("File '" + name + "' already exists.\r\nDo you want to replace it?", false))
        return;
    m_session->SaveAs(name);
    // Saved first, so the caption drops its mark.
    m_session->TaskSaved();
    UpdateCaption();
    ShowActionStates();
}

void TMain_Frm::KeepWorkFolder(const std::string& FileName) {
    // The folder holding the file, as an absolute path.
    const std::string folder =
        QFileInfo(QString::fromStdString(FileName)).absolutePath().toStdString();
    m_session->SetWorkFolder(folder);
    try {
        SaveWorkFolder(WindowSettingsFile(), folder);
    } catch (const std::exception&) {
        // A configuration folder that cannot be written keeps nothing.
    }
}

void TMain_Frm::RecentFilesMenuItemClick(TRecentFilesMenu* Sender, QAction* MenuItem,
                                         const std::string& FileName) {
    Q_UNUSED(Sender);
    Q_UNUSED(MenuItem);
    if (!MayReplaceTask())
        return;
    m_session->Reopen(FileName);
}

void TMain_Frm::SpeedOptions_AExecute() {
    // Read before the dialog opens and handed to ApplySpeedOptions together with the new texts.
    const int32_t maxWaitSeconds = m_session->MaxWaitSeconds();
    Options_Frm->SetTexts(m_session->SpeedOptionTexts());
    Options_Frm->SetFetchUnusedReason(FetchOptionsUnusedReason(m_wb->Capabilities().FetchesAhead));
    if (!Options_Frm->Execute())
        return;
    m_session->ApplySpeedOptions(maxWaitSeconds, Options_Frm->Texts());
    // During a run, RunEnded refreshes the caption and the commands later.
    if (!m_session->Running()) {
        UpdateCaption();
        ShowActionStates();
    }
}

// --- run control -----------------------------------------------------------------

void TMain_Frm::Start_AExecute() {
    if (m_session->Running())
        return;
    // The /C switch makes the run unattended: the window closes after it.
    const bool closeAfterRun = CommandLineHasSwitch(m_args, QStringLiteral("/C"));
    m_session->SetCloseAfterRun(closeAfterRun);
    // An unattended run (closing itself afterwards) asks nothing and starts over.
    const std::string question = closeAfterRun ? std::string() : m_session->ResumeQuestion();
    TRunSession::TResumeAnswer answer = TRunSession::TResumeAnswer::StartOver;
    if (!question.empty()) {
        QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(question),
                        QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("ResumeQuestion_Dlg"));
        QPushButton* resume = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        resume->setObjectName(QStringLiteral("Continue_Btn"));
        QPushButton* over =
            box.addButton(QStringLiteral("Start over"), QMessageBox::DestructiveRole);
        over->setObjectName(QStringLiteral("StartOver_Btn"));
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        cancel->setObjectName(QStringLiteral("Cancel_Btn"));
        box.setDefaultButton(resume);
        box.exec();
        // Esc gives the Cancel button, and any other way of closing the box also counts as Cancel.
        answer = box.clickedButton() == resume ? TRunSession::TResumeAnswer::Continue
                 : box.clickedButton() == over ? TRunSession::TResumeAnswer::StartOver
                                               : TRunSession::TResumeAnswer::Cancel;
    }
    if (answer == TRunSession::TResumeAnswer::Cancel)
        return;
    // Nothing of the last run stays, also when this one is refused.
    ClearRunDisplay();
    try {
        // Start returns only once the run has ended or been stopped; an exception means it was
        // refused or failed.
        m_session->Start(answer);
    } catch (const std::exception& e) {
        ShowMessageBox(e.what(), std::string(), TMsgButtons::OK, TMsgIcon::Error);
    }
    // A batch is still under way when its last task ends.
    ShowAddressBarStates();
    // Set by closeEvent when the user closed the window during the run.
    if (m_closeWhenIdle) {
        close();
        return;
    }
    if (closeAfterRun) {
        // The last figures stay on screen for two seconds before the window closes.
        WaitWithMessages(2000, true);
        close();
    }
}

void TMain_Frm::OnTaskStarted() {
    // In a batch each row says which task stored it.
    const QString task = m_session->BatchTaskLabel();
    m_results->SetTask(task);
    // The task column shows only when the session gives a label, that is in a batch.
    Results_View->setColumnHidden(TResultsModel::TaskColumn, task.isEmpty());
    Timer->start();
    StatusPanel0->setText(QStringLiteral("Started!"));
    Elapsed_Lab->clear();
    NotLoaded_Lab->SetFullText(QString());
    // The bar shows only when the number of entries is known before the run.
    Progress_Bar->setVisible(m_session->EntriesKnownInAdvance());
    ShowQueueStatus();
    // A range of 0 to 1 holds the bar empty until the first entry sets the real count.
    Progress_Bar->setRange(0, 1);
    Progress_Bar->setValue(0);
    ShowActionStates();
    Progress_Lab->setStyleSheet(QString());
    Progress_Lab->setText(QStringLiteral("..."));
}

void TMain_Frm::RunEnded() {
    m_results->Flush();
    // Whatever paused state the run ended in, the button and menu item go back to Pause.
    PauseContinue_Btn->setDefaultAction(Pause_A);
    PauseContinue_MI->setText(Pause_A->text());
    ShowActionStates();
    // Options changed during the run leave the task edited.
    UpdateCaption();
    StatusPanel0->setText(QStringLiteral("Finished!"));
    // Entries that could not be loaded yielded nothing: say how many.
    NotLoaded_Lab->SetFullText(QString::fromStdString(m_session->NotLoadedText()));
    Progress_Lab->setStyleSheet(QStringLiteral("color: blue"));
    Rate_Lab->setText(m_session->RateText());
    Timer->stop();
    // The elapsed time stays visible after the run has ended.
    Elapsed_Lab->setText(ElapsedTimeText(m_session->ElapsedSeconds()));
}

void TMain_Frm::OnBeforeEntry(const QString&, int URLNo, int URLCount) {
    // The session keeps the entry's address for the progress line.
    ShowProgressLine();
    // The same figure as the entry line: this entry's number of the count.
    Progress_Bar->setRange(0, std::max(URLCount, 1));
    Progress_Bar->setValue(std::clamp(URLNo, 0, std::max(URLCount, 1)));
}

void TMain_Frm::OnExtractedPage(int URLNo, int URLCount) {
    Progress_Lab->setText(RecordCountCaption(m_session->RecordTotal()));
    Rate_Lab->setText(m_session->RateText());
    // The tooltip holds the entry figures, while the label holds the record count.
    Progress_Lab->setToolTip(RecordCountHint(URLNo, URLCount));
    QCoreApplication::processEvents();
}

void TMain_Frm::ShowQueueStatus() {
    const QString line = m_session->QueueStatusLine();
    Queue_Lab->SetFullText(line);
    const QString details = m_session->QueueStatusDetails();
    // Without details, the tooltip stays as SetFullText left it, the line itself.
    if (!details.isEmpty())
        Queue_Lab->setToolTip(line + QLatin1Char('\n') + details);
    // The label is hidden when the session has no queue line.
    Queue_Lab->setVisible(!line.isEmpty());
}

void TMain_Frm::OnAfterEntry(int URLNo, int URLCount) {
    Progress_Bar->setRange(0, std::max(URLCount, 1));
    Progress_Bar->setValue(std::clamp(URLNo, 0, std::max(URLCount, 1)));
}

void TMain_Frm::Pause_AExecute() {
    m_session->Pause();
    ShowRunStatus();
    QCoreApplication::processEvents();
    // The one button now offers Continue, and the menu item follows.
    PauseContinue_Btn->setDefaultAction(Continue_A);
    PauseContinue_MI->setText(Continue_A->text());
}

void TMain_Frm::Continue_AExecute() {
    m_session->Continue();
    ShowRunStatus();
    QCoreApplication::processEvents();
    PauseContinue_Btn->setDefaultAction(Pause_A);
    PauseContinue_MI->setText(Pause_A->text());
}

void TMain_Frm::Stop_AExecute() {
    m_session->StopCommand();
    // The clock stops at once, even before the run unwinds.
    Timer->stop();
    ShowRunStatus();
}

void TMain_Frm::ShowRunStatus() {
    // Without a run there is no status to show.
    if (!m_session->Running())
        return;
    StatusPanel0->setText(m_session->RunStatusText(m_session->ElapsedSeconds()));
    Rate_Lab->setText(m_session->RateText());
    // A host's slowing comes and goes while an entry is under way.
    if (m_session->EntryNo() > 0)
        ShowProgressLine();
}

void TMain_Frm::ShowProgressLine() {
    const QString line = m_session->ProgressLine();
    // An unchanged line is left alone, so its cursor and scroll stay put.
    if (CurURL_Edt->text() == line)
        return;
    CurURL_Edt->setText(line);
    // Puts the cursor at the start, so a long line shows its beginning.
    CurURL_Edt->setCursorPosition(0);
}

void TMain_Frm::Exit_AExecute() {
    m_session->ExitCommand();
    QCoreApplication::processEvents();
    // If the run is still going, closeEvent defers the close until Start_AExecute returns.
    close();
}

void TMain_Frm::CloseBySignal() {
    // Read by closeEvent, so that no unsaved-changes question is asked.
    m_closingBySignal = true;
    // A modal dialog holds the code that opened it: each is cancelled and
    // its code has returned before the window is closed.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        // Tried again on a later event-loop turn, once the rejected dialog's exec has returned.
        // Stacked modals are closed one per turn this way.
        QTimer::singleShot(0, this, &TMain_Frm::CloseBySignal);
        return;
    }
    close();
}

void TMain_Frm::closeEvent(QCloseEvent* Event) {
    if (m_session->Running()) {
        // The run is on the stack below this event: it is stopped (the page
        // under way is still stored), and the window closes once it returned.
        m_session->ExitCommand();
        m_closeWhenIdle = true;
        Event->ignore();
        return;
    }
    // No one is there to answer a question when a signal closes the window.
    if (!m_closingBySignal && !MayReplaceTask()) {
        // Cleared so that the run's end does not close a window the user chose to keep.
        m_closeWhenIdle = false;
        Event->ignore();
        return;
    }
    try {
        // Position, size and dock state are stored only when the window really closes.
        SaveWindowLayout(WindowSettingsFile(), {saveGeometry(), saveState()});
    } catch (const std::exception&) {
        // A configuration folder that cannot be written keeps nothing.
    }
    Event->accept();
}

namespace {

// Keeps only local files from the dropped URLs; null data gives an empty list.
QStringList LocalFiles(const QMimeData* Data) {
    QStringList files;
    if (Data)
        for (const QUrl& url : Data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void TMain_Frm::dragEnterEvent(QDragEnterEvent* Event) {
    const QStringList files = LocalFiles(Event->mimeData());
    // A drag is offered only when opening is allowed and the files hold a task file or a URL list.
    if (Open_A->isEnabled() && (!DroppedTaskFile(files).empty() || !DroppedURLList(files).empty()))
        Event->acceptProposedAction();
}

void TMain_Frm::dropEvent(QDropEvent* Event) {
    const QStringList files = LocalFiles(Event->mimeData());
    const std::string file = DroppedTaskFile(files);
    const std::string list = DroppedURLList(files);
    if ((file.empty() && list.empty()) || !Open_A->isEnabled())
        return;
    Event->acceptProposedAction();
    Guarded([&] {
        if (!MayReplaceTask())
            return;
        if (!file.empty()) {
            OpenTaskOrBatch(file);
        } else if (m_session->NewTaskWithList(list)) {
            UpdateCaption();
            ShowActionStates();
        }
    });
}

bool TMain_Frm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == URLProgress_Lab && Event->type() == QEvent::MouseButtonDblClick) {
        // Double-clicking the progress label acts as Open.
        Open_A->trigger();
        return true;
    }
    // Files dropped on the page are the window's, as anywhere else on it.
    const QEvent::Type type = Event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        // DragEnter and DragMove events derive from QDropEvent, so this cast holds for all three
        // types.
        auto* drop = static_cast<QDropEvent*>(Event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (!DroppedTaskFile(files).empty() || !DroppedURLList(files).empty()) {
            if (type == QEvent::Drop)
                dropEvent(drop);
            else if (Open_A->isEnabled())
                drop->acceptProposedAction();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TMain_Frm::ShowTime_AExecute() {
    if (m_session->Running())
        ShowRunStatus();
    else if (m_session->ElapsedSeconds() > 0)
        StatusPanel0->setText(ElapsedTimeText(m_session->ElapsedSeconds()));
}

void TMain_Frm::InitPage_TimerTimer() {
    InitPage_Timer->stop();
    // A run started before the start page was due owns the browser: the
    // start page would replace the page the run is reading.
    if (m_session->Running())
        return;
    m_wb->Navigate(m_session->StartPageURL());
    // One second of events lets the start page load before a /R run starts over it.
    WaitWithMessages(1000, true);
    if (CommandLineHasSwitch(m_args, QStringLiteral("/R")))
        Start_A->trigger();
}

// --- the browser and the desktop ---------------------------------------------------

void TMain_Frm::WBStatusTextChange(const QString& Text) {
    StatusPanel1->SetFullText(Text);
}

void TMain_Frm::Goto_AExecute() {
    bool ok = false;
    const QString url = QInputDialog::getText(
        this, QStringLiteral("Goto..."), QStringLiteral("URL:"), QLineEdit::Normal, QString(), &ok);
    // Cancel or an empty address navigates nowhere.
    if (ok && !url.isEmpty())
        m_wb->Navigate(url);
}

void TMain_Frm::WBDocumentComplete(const QString& URL) {
    Q_UNUSED(URL);
    // The address the browser ended on (after redirects).
    const QString shown = m_wb->LocationURL();
    m_history.Visited(shown);
    // An address the user is typing in the focused field is not overwritten.
    if (!Address_Edt->hasFocus() || !Address_Edt->isModified()) {
        Address_Edt->setText(shown);
        Address_Edt->setModified(false);
    }
    ShowAddressBarStates();
}

void TMain_Frm::GoBack_AExecute() {
    // With no earlier page, Back gives nothing and no navigation happens.
    if (const auto url = m_history.Back())
        m_wb->Navigate(*url);
    ShowAddressBarStates();
}

void TMain_Frm::GoForward_AExecute() {
    if (const auto url = m_history.Forward())
        m_wb->Navigate(*url);
    ShowAddressBarStates();
}

void TMain_Frm::Reload_AExecute() {
    const QString url = m_wb->LocationURL();
    if (!url.isEmpty())
        m_wb->Navigate(url);
}

void TMain_Frm::Address_EdtReturnPressed() {
    const QString url = Address_Edt->text().trimmed();
    // While a run has the field read-only, Return does nothing.
    if (url.isEmpty() || Address_Edt->isReadOnly())
        return;
    Address_Edt->setModified(false);
    m_wb->Navigate(url);
}

void TMain_Frm::StopLoading_AExecute() {
    m_wb->Stop();
}

void TMain_Frm::ViewResult_AExecute() {
    // Each result file opens in its own default application.
    for (const std::string& file : m_session->ResultFilesToView())
        OpenDocument(file);
}

void TMain_Frm::ViewLog_AExecute() {
    TRunLog_Dlg dialog(m_session->RunLogText(), m_session->FailedEntryList(), this);
    dialog.exec();
}

void TMain_Frm::Options_AExecute() {
    // Makes sure some page is loaded before the options open.
    if (m_wb->LocationURL().isEmpty())
        m_wb->Navigate(QStringLiteral("about:Blank"));
    QCoreApplication::processEvents();
    ShowInternetOptions(*m_wb);
}

void TMain_Frm::AppendPath_AExecute() {
    // The folder of the program itself, also for an installed one.
    const std::string folder = ExecutableDir();
    // Asks first; the folder is added to the user's path only on yes.
    if (AskConfirm("Are you sure to append the directory \r\n" + folder +
                       "\r\nto System Path Variable?",
                   true))
        AppendToUserPath(folder);
}

void TMain_Frm::Content_AExecute() {
    ShowHelpContents();
}

void TMain_Frm::Support_AExecute() {
    MailSupport();
}

void TMain_Frm::Website_AExecute() {
    OpenWebSite();
}

void TMain_Frm::About_AExecute() {
    ShowAbout(ProgramVersionCaption());
}

void TMain_Frm::ExportResults() {
    m_results->Flush();
    const std::unique_ptr<QFileDialog> dialog = NewFileDialog(this, "ExportDialog", true);
    dialog->setWindowTitle(QStringLiteral("Export Shown Rows"));
    const QString csv = QStringLiteral("CSV Files (*.csv)");
    const QString jsonLines = QStringLiteral("JSON Lines (*.jsonl)");
    dialog->setNameFilters({csv, jsonLines});
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    // The default suffix follows the chosen filter: jsonl for JSON Lines, csv otherwise.
    connect(dialog.get(), &QFileDialog::filterSelected, dialog.get(),
            [&dialog, jsonLines](const QString& Filter) {
                dialog->setDefaultSuffix(Filter == jsonLines ? QStringLiteral("jsonl")
                                                             : QStringLiteral("csv"));
            });
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return;
    // Cancel leaves nothing written.
    ExportShownResults(dialog->selectedFiles().first().toStdString());
}

void TMain_Frm::ExportShownResults(const std::string& FileName) {
    m_results->Flush();
    std::vector<TResultRow> rows;
    // Rows are taken in the order the sort and filter show them, each mapped to its source row.
    for (int r = 0, n = m_resultsShown->rowCount(); r < n; ++r)
        rows.push_back(
            m_results->Row(m_resultsShown->mapToSource(m_resultsShown->index(r, 0)).row()));
    // The task column is written only while it is shown.
    ExportResultRows(FileName, rows, !Results_View->isColumnHidden(TResultsModel::TaskColumn));
    statusBar()->showMessage(QStringLiteral("%1 rows written to %2")
                                 .arg(rows.size())
                                 .arg(QString::fromStdString(FileName)),
                             5000);
}

void TMain_Frm::CopyResults() {
    QModelIndexList rows;
    // One index per selected cell, each mapped to the source model.
    for (const QModelIndex& index : Results_View->selectionModel()->selectedIndexes())
        rows << m_resultsShown->mapToSource(index);
    const QString text = m_results->RowsText(rows);
    // An empty selection leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

} // namespace linkvane
