// The main window: the browser, the run session bound to it, and the run's actions.
#pragma once

#include "control/NavigationHistory.h"
#include "control/TaskEditing.h"
#include "workbench/PathWorkbench.h"

#include <QDateTime>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class QToolButton;

namespace linkvane {

class TOptions_Frm;
class TParam_Frm;
class TPathWorkbench_Frm;
class TRecentFilesMenu;
class TResultsModel;
class TElidedLabel;
class TRunSession;
class TStopSignals;
class TWebBrowser;
struct TLinkRecord;

/// The main window: the browser, the run session bound to it, and the
/// actions that start, watch and stop a run. It shows and forwards; what is
/// run, checked, enabled and reported is decided by the session.
class TMain_Frm final : public QMainWindow {
    Q_OBJECT
public:
    /// Browser becomes WB; View is the widget that shows its page (none for
    /// an engine that has no view). Args: the command line without the
    /// program's name (a task file or ".batch" list, "/R", "/C").
    TMain_Frm(std::unique_ptr<TWebBrowser> Browser, QWidget* View, const QStringList& Args,
              QWidget* Parent = nullptr);
    ~TMain_Frm() override;

    TWebBrowser& WB() const { return *m_wb; }
    TRunSession& Session() const { return *m_session; }
    TResultsModel& Results() const { return *m_results; }
    /// Records stored so far in the current (or last) run.
    int RecordTotal() const;
    /// Writes the result rows shown (as sorted and filtered) into FileName:
    /// JSON Lines for ".jsonl", CSV otherwise; with the task of each row
    /// while the Task column is shown (a batch). Raises when it cannot.
    void ExportShownResults(const std::string& FileName);

protected:
    void closeEvent(QCloseEvent* Event) override;
    /// SIGTERM, SIGINT or SIGHUP: open dialogs are cancelled, a run is
    /// stopped as by Exit, and the window closes without questions.
    void CloseBySignal();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    QAction* NewAction(const char* Name, const QString& Caption, const QString& Hint,
                       void (TMain_Frm::*Handler)(), bool Enabled = true);
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateControls(QWidget* View);
    void ConnectSession();
    void FormCreate();

    /// The actions as the session's state has them, then serves pending events.
    void ShowActionStates();
    void UpdateCaption();
    /// After a batch list was read: its caption.
    void ShowBatchCaption();
    void SetCaption(const QString& Caption);
    /// Runs Handler; an error it raises is shown in an error box.
    void Guarded(const std::function<void()>& Handler);

    bool OpenTaskOrBatch(const std::string& FileName);
    /// The folder of FileName becomes the one the user works in, also for
    /// the next start.
    void KeepWorkFolder(const std::string& FileName);
    /// Before the task is replaced or the program ends: an edited task asks
    /// Save, Discard or Cancel; true when it may go.
    bool MayReplaceTask();
    void OnTaskLoaded();
    void OnTaskStarted();
    /// Run end, normal or not: the actions, the status and the timer as after a run.
    void RunEnded();
    /// Clears what a run showed: results, bar, notices, status.
    void ClearRunDisplay();
    void OnBeforeEntry(const QString& EntryURL, int URLNo, int URLCount);
    void OnExtractedPage(int URLNo, int URLCount);
    void OnAfterEntry(int URLNo, int URLCount);
    void ShowQueueStatus();

    // Handlers.
    void New_AExecute();
    void Open_AExecute();
    void Edit_AExecute();
    void Save_AExecute();
    void SaveAs_AExecute();
    void SpeedOptions_AExecute();
    void RecentFilesMenuItemClick(TRecentFilesMenu* Sender, QAction* MenuItem,
                                  const std::string& FileName);
    void Exit_AExecute();
    void Start_AExecute();
    void Pause_AExecute();
    void Continue_AExecute();
    void Stop_AExecute();
    /// Status bar panel 0 during a run: the time, "Paused ..." or "Stopping...".
    void ShowRunStatus();
    /// The session's progress line in CurURL_Edt.
    void ShowProgressLine();
    void ViewResult_AExecute();
    /// The run's log and its failed entries in a dialog of the window.
    void ViewLog_AExecute();
    void ShowTime_AExecute();
    void Goto_AExecute();
    void StopLoading_AExecute();
    void AppendPath_AExecute();
    void Options_AExecute();
    void Content_AExecute();
    void Support_AExecute();
    void Website_AExecute();
    void About_AExecute();
    void InitPage_TimerTimer();
    void WBStatusTextChange(const QString& Text);
    /// A page finished loading: the address bar and its history follow.
    void WBDocumentComplete(const QString& URL);
    void ShowAddressBarStates();
    void GoBack_AExecute();
    void GoForward_AExecute();
    void Reload_AExecute();
    void Address_EdtReturnPressed();
    void CopyResults();
    /// Export Shown Rows: asks for the file, then ExportShownResults.
    void ExportResults();
    void PathWorkbench_AExecute();
    /// Shows the workbench with a path of the task dialog.
    void ShowPathWorkbench(TPathRole Role, const QString& Path, const QString& CollectionPath);
    /// "Use" in the workbench: the path goes into the task dialog, which
    /// comes back (as it was, when it was left for the workbench).
    void WorkbenchPathChosen(TPathRole Role, const QString& CollectionPath, const QString& Path);
    /// Fills the task dialog with the task, unless it was left for the
    /// workbench; then runs it and applies what it answers.
    void FillEditDialog();
    void RunEditDialog();

    std::unique_ptr<TWebBrowser> m_wb;
    TNavigationHistory m_history;
    /// After the browser, so the runner goes before the browser it drives.
    std::unique_ptr<TRunSession> m_session;
    TResultsModel* m_results = nullptr;
    QStringList m_args;

    /// The window was asked to close while a run was on the stack: it closes
    /// once the run has returned.
    bool m_closeWhenIdle = false;
    bool m_closingBySignal = false;
    std::unique_ptr<TStopSignals> m_stopSignals;
    /// The task as the task dialog was filled with, while the dialog is
    /// left for the workbench (its edits are kept until it comes back).
    std::optional<TParamFormValues> m_editShown;

    QAction* New_A = nullptr;
    QAction* Open_A = nullptr;
    QAction* Edit_A = nullptr;
    QAction* Save_A = nullptr;
    QAction* SaveAs_A = nullptr;
    QAction* Exit_A = nullptr;
    QAction* Start_A = nullptr;
    QAction* Pause_A = nullptr;
    QAction* Continue_A = nullptr;
    QAction* Stop_A = nullptr;
    QAction* ViewResult_A = nullptr;
    QAction* ViewLog_A = nullptr;
    QAction* ShowTime_A = nullptr;
    QAction* SpeedOptions_A = nullptr;
    QAction* Goto_A = nullptr;
    // The address bar above the page.
    QAction* GoBack_A = nullptr;
    QAction* GoForward_A = nullptr;
    QAction* Reload_A = nullptr;
    QLineEdit* Address_Edt = nullptr;
    QAction* StopLoading_A = nullptr;
    QAction* AppendPath_A = nullptr;
    QAction* Options_A = nullptr;
    QAction* Content_A = nullptr;
    QAction* Support_A = nullptr;
    QAction* Website_A = nullptr;
    QAction* About_A = nullptr;
    QAction* PathWorkbench_A = nullptr;
    QDockWidget* PathWorkbench_Dock = nullptr;
    TPathWorkbench_Frm* PathWorkbench_Frm = nullptr;
    QAction* PauseContinue_MI = nullptr;
    QMenu* Reopen_MI = nullptr;
    QToolButton* PauseContinue_Btn = nullptr;

    QLabel* StatusPanel0 = nullptr;
    TElidedLabel* StatusPanel1 = nullptr;
    /// "N entries could not be loaded" after a run that had such entries.
    TElidedLabel* NotLoaded_Lab = nullptr;
    QLabel* Elapsed_Lab = nullptr;
    QLabel* URLProgress_Lab = nullptr;
    QLineEdit* CurURL_Edt = nullptr;
    QLabel* Progress_Lab = nullptr;
    QProgressBar* Progress_Bar = nullptr;
    QLabel* Rate_Lab = nullptr;
    /// The state of the crawl queue during (and after) a link-table run.
    TElidedLabel* Queue_Lab = nullptr;
    QTableView* Results_View = nullptr;
    QLineEdit* ResultsFilter_Edt = nullptr;
    QAction* ExportResults_A = nullptr;
    QSortFilterProxyModel* m_resultsShown = nullptr;
    /// The results view was at its bottom when rows came.
    bool m_followResults = true;
    QTimer* Timer = nullptr;
    QTimer* InitPage_Timer = nullptr;
    TRecentFilesMenu* RecentFilesMenu = nullptr;
    TParam_Frm* Param_Frm = nullptr;
    TOptions_Frm* Options_Frm = nullptr;
};

} // namespace linkvane
