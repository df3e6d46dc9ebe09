// The main window's widget building: its actions, menus, tool bar, docks and controls.
#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "control/RunSession.h"
#include "control/TaskEditing.h"
#include "control/TaskFileCommands.h"
#include "control/WindowCommandLine.h"
#include "control/WindowSettings.h"
#include "gui/DialogTools.h"
#include "gui/HelpAbout.h"
#include "gui/RecentFilesMenu.h"
#include "gui/ResultsModel.h"
#include "gui/frmBrowserOptions.h"
#include "gui/frmMain.h"

#include "gui/dlgRunLog.h"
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

// Every action is owned by the window and carries its object name, so it can be found by name. The
// handler is called through Guarded, so an error it raises ends in an error box and does not leave
// the triggered slot.
QAction* TMain_Frm::NewAction(const char* Name, const QString& Caption, const QString& Hint,
                              void (TMain_Frm::*Handler)(), bool Enabled) {
    auto* action = new QAction(Caption, this);
    action->setObjectName(QLatin1String(Name));
    // ShowTime, StopLoading, AppendPath, Options and About pass an empty hint, so they get neither
    // a tooltip nor a status-bar tip.
    if (!Hint.isEmpty()) {
        action->setToolTip(Hint);
        action->setStatusTip(Hint);
    }
    action->setEnabled(Enabled);
    // A null Handler leaves the action unconnected. The member pointer is captured by value, so
    // the lambda outlives this call.
    if (Handler)
        connect(action, &QAction::triggered, this,
                [this, Handler] { Guarded([this, Handler] { (this->*Handler)(); }); });
    return action;
}

// CreateMenus, CreateToolBar and CreateControls read these pointers, so this must run before them;
// until then every one is null. Save, Save As, Start, Pause, Stop, View Result, Back and Forward
// start disabled, and only Exit_A to Start_A, GoBack_A, GoForward_A, Reload_A, StopLoading_A and
// Content_A get keys here.
void TMain_Frm::CreateActions() {
    New_A = NewAction("New_A", QStringLiteral("&New..."), QStringLiteral("New a task file..."),
                      &TMain_Frm::New_AExecute);
    Open_A = NewAction("Open_A", QStringLiteral("&Open..."), QStringLiteral("Open a task file"),
                       &TMain_Frm::Open_AExecute);
    Edit_A = NewAction("Edit_A", QStringLiteral("&Edit..."),
                       QStringLiteral("Edit task parameters..."), &TMain_Frm::Edit_AExecute);
    Save_A =
        NewAction("Save_A", QStringLiteral("&Save"), QStringLiteral("Save current task parameters"),
                  &TMain_Frm::Save_AExecute, false);
    SaveAs_A = NewAction("SaveAs_A", QStringLiteral("Save &As..."),
                         QStringLiteral("Save it as another task file..."),
                         &TMain_Frm::SaveAs_AExecute, false);
    Exit_A = NewAction("Exit_A", QStringLiteral("E&xit"), QStringLiteral("Exit"),
                       &TMain_Frm::Exit_AExecute);
    Start_A = NewAction("Start_A", QStringLiteral("&Start"), QStringLiteral("Start"),
                        &TMain_Frm::Start_AExecute, false);
    // F5 belongs to Start, which is why Reload is moved to Ctrl+R further down.
    Start_A->setShortcut(QKeySequence(Qt::Key_F5));
    New_A->setShortcut(QKeySequence::New);
    Open_A->setShortcut(QKeySequence::Open);
    Save_A->setShortcut(QKeySequence::Save);
    SaveAs_A->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    Exit_A->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    Pause_A = NewAction("Pause_A", QStringLiteral("&Pause"), QStringLiteral("Pause"),
                        &TMain_Frm::Pause_AExecute, false);
    // Continue_A is enabled from the start but sits on no menu or tool bar here. The F6 entry
    // reaches it by calling trigger.
    Continue_A = NewAction("Continue_A", QStringLiteral("&Continue"), QStringLiteral("Continue"),
                           &TMain_Frm::Continue_AExecute);
    Stop_A = NewAction("Stop_A", QStringLiteral("S&top"), QStringLiteral("Stop"),
                       &TMain_Frm::Stop_AExecute, false);
    ViewResult_A =
        NewAction("ViewResult_A", QStringLiteral("&View Result..."),
                  QStringLiteral("View Result..."), &TMain_Frm::ViewResult_AExecute, false);
    // View Log starts enabled even before any run, unlike View Result.
    ViewLog_A =
        NewAction("ViewLog_A", QStringLiteral("View &Log..."),
                  QStringLiteral("The log of the last run and the entries it could not load"),
                  &TMain_Frm::ViewLog_AExecute);
    // ShowTime_A has no hint and is on no menu or bar. The one-second Timer triggers it, so each
    // tick runs ShowTime_AExecute inside Guarded.
    ShowTime_A = NewAction("ShowTime_A", QStringLiteral("ShowTime"), QString(),
                           &TMain_Frm::ShowTime_AExecute);
    SpeedOptions_A =
        NewAction("SpeedOptions_A", QStringLiteral("&Speed Options..."),
                  QStringLiteral("Speed Options..."), &TMain_Frm::SpeedOptions_AExecute);
    PathWorkbench_A = NewAction("PathWorkbench_A", QStringLiteral("NodePath &Workbench..."),
                                QStringLiteral("Try NodePaths on the page shown, pick elements"),
                                &TMain_Frm::PathWorkbench_AExecute);
    Goto_A = NewAction("Goto_A", QStringLiteral("&Goto..."), QStringLiteral("Goto..."),
                       &TMain_Frm::Goto_AExecute);
    GoBack_A = NewAction("GoBack_A", QStringLiteral("&Back"), QStringLiteral("Back"),
                         &TMain_Frm::GoBack_AExecute, false);
    GoBack_A->setShortcut(QKeySequence::Back);
    GoForward_A = NewAction("GoForward_A", QStringLiteral("&Forward"), QStringLiteral("Forward"),
                            &TMain_Frm::GoForward_AExecute, false);
    GoForward_A->setShortcut(QKeySequence::Forward);
    Reload_A = NewAction("Reload_A", QStringLiteral("&Reload"), QStringLiteral("Reload"),
                         &TMain_Frm::Reload_AExecute);
    // F5 is Start's.
    Reload_A->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    StopLoading_A = NewAction("StopLoading_A", QStringLiteral("Stop &Loading Webpage"), QString(),
                              &TMain_Frm::StopLoading_AExecute);
    StopLoading_A->setShortcut(QKeySequence(Qt::Key_Escape));
    AppendPath_A = NewAction("AppendPath_A", QStringLiteral("&Append To Path Variable..."),
                             QString(), &TMain_Frm::AppendPath_AExecute);
    Options_A = NewAction("Options_A", QStringLiteral("&Internet Options..."), QString(),
                          &TMain_Frm::Options_AExecute);
    Content_A = NewAction("Content_A", QStringLiteral("&Content..."), QStringLiteral("Content..."),
                          &TMain_Frm::Content_AExecute);
    Content_A->setShortcut(QKeySequence(Qt::Key_F1));
    Support_A = NewAction("Support_A", QStringLiteral("&Support"), QStringLiteral("Support"),
                          &TMain_Frm::Support_AExecute);
    Website_A = NewAction("Website_A", QStringLiteral("&Linkvane Home Page"),
                          QStringLiteral("Home Page"), &TMain_Frm::Website_AExecute);
    About_A =
        NewAction("About_A", QStringLiteral("&About..."), QString(), &TMain_Frm::About_AExecute);

    // One entry and one key for both: it says what it will do, Pause while
    // the run goes on and Continue while it waits.
    PauseContinue_MI = new QAction(Pause_A->text(), this);
    PauseContinue_MI->setObjectName(QStringLiteral("PauseContinue_MI"));
    PauseContinue_MI->setShortcut(QKeySequence(Qt::Key_F6));
    PauseContinue_MI->setEnabled(false);
    // Which action fires is decided on each press from the session's Paused(), not from the
    // entry's caption. While paused, F6 triggers Continue_A; otherwise it triggers Pause_A.
    connect(PauseContinue_MI, &QAction::triggered, this,
            [this] { (m_session->Paused() ? Continue_A : Pause_A)->trigger(); });
    // QAction::changed fires on any property change of Pause_A, and each time the entry copies
    // only its enabled state. So F6 is available exactly when Pause is, and Continue's own state
    // plays no part.
    connect(Pause_A, &QAction::changed, PauseContinue_MI,
            [this] { PauseContinue_MI->setEnabled(Pause_A->isEnabled()); });
    // Esc stops the run while one is under way, otherwise the page loading.
    Stop_A->setShortcuts({QKeySequence(QStringLiteral("Shift+F5"))});

    // The icons come from the current style, so they follow the platform's theme. Goto and Forward
    // both get SP_ArrowForward, and actions left out here show only their text on a tool bar.
    const auto icon = [this](QStyle::StandardPixmap Pixmap) {
        return style()->standardIcon(Pixmap);
    };
    New_A->setIcon(icon(QStyle::SP_FileIcon));
    Open_A->setIcon(icon(QStyle::SP_DialogOpenButton));
    Edit_A->setIcon(icon(QStyle::SP_FileDialogDetailedView));
    Save_A->setIcon(icon(QStyle::SP_DialogSaveButton));
    Start_A->setIcon(icon(QStyle::SP_MediaPlay));
    Pause_A->setIcon(icon(QStyle::SP_MediaPause));
    Continue_A->setIcon(icon(QStyle::SP_MediaSeekForward));
    Stop_A->setIcon(icon(QStyle::SP_MediaStop));
    ViewResult_A->setIcon(icon(QStyle::SP_FileDialogContentsView));
    SpeedOptions_A->setIcon(icon(QStyle::SP_FileDialogInfoView));
    Goto_A->setIcon(icon(QStyle::SP_ArrowForward));
    GoBack_A->setIcon(icon(QStyle::SP_ArrowBack));
    GoForward_A->setIcon(icon(QStyle::SP_ArrowForward));
    Reload_A->setIcon(icon(QStyle::SP_BrowserReload));
    Website_A->setIcon(icon(QStyle::SP_DirHomeIcon));
}

// Four menus are built from the finished actions; Reopen is a submenu that starts disabled and
// empty.
void TMain_Frm::CreateMenus() {
    QMenu* task = menuBar()->addMenu(QStringLiteral("&Task"));
    task->setObjectName(QStringLiteral("Task_MI"));
    task->addAction(New_A);
    task->addAction(Open_A);
    task->addAction(Edit_A);
    Reopen_MI = task->addMenu(QStringLiteral("&Reopen"));
    Reopen_MI->setObjectName(QStringLiteral("Reopen_MI"));
    Reopen_MI->setEnabled(false);
    task->addSeparator();
    task->addAction(Save_A);
    task->addAction(SaveAs_A);
    task->addSeparator();
    task->addSeparator();
    task->addAction(Exit_A);
    // The two separators in a row above Exit stay two, not one, because collapsing is turned off
    // here.
    task->setSeparatorsCollapsible(false);

    QMenu* action = menuBar()->addMenu(QStringLiteral("&Action"));
    action->setObjectName(QStringLiteral("Action_MI"));
    action->addAction(Start_A);
    // The F6 entry stands in for both Pause_A and Continue_A, which are not on this menu.
    action->addAction(PauseContinue_MI);
    action->addAction(Stop_A);
    action->addSeparator();
    action->addAction(ViewResult_A);
    action->addAction(ViewLog_A);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("T&ools"));
    tools->setObjectName(QStringLiteral("Tools_MI"));
    tools->addAction(SpeedOptions_A);
    tools->addAction(Goto_A);
    tools->addAction(StopLoading_A);
    tools->addAction(AppendPath_A);
    tools->addSeparator();
    tools->addAction(Options_A);
    tools->addSeparator();
    tools->addAction(PathWorkbench_A);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help_MI"));
    help->addAction(Content_A);
    help->addSeparator();
    help->addAction(Support_A);
    help->addAction(Website_A);
    help->addSeparator();
    help->addAction(About_A);

    // Reached by its short-cut-less action only; kept with the window.
    addAction(ShowTime_A);
}

// The bar is fixed in place, with 16-pixel icons.
void TMain_Frm::CreateToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("ToolBar"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    bar->addAction(New_A);
    bar->addAction(Open_A);
    bar->addAction(Edit_A);
    bar->addAction(Save_A);
    bar->addAction(Start_A);
    bar->addSeparator();
    PauseContinue_Btn = new QToolButton(bar);
    PauseContinue_Btn->setObjectName(QStringLiteral("PauseContinue_Btn"));
    // With a default action, the button takes Pause_A's icon, text and enabled state and triggers
    // it when clicked.
    PauseContinue_Btn->setDefaultAction(Pause_A);
    bar->addWidget(PauseContinue_Btn);
    bar->addAction(Stop_A);
    bar->addAction(ViewResult_A);
    bar->addSeparator();
    bar->addSeparator();
    bar->addAction(SpeedOptions_A);
    bar->addAction(Goto_A);
    bar->addAction(Website_A);
    // widgetForAction returns the button the bar made for Website_A, or null if it made none;
    // naming it lets it be found as Home_Btn.
    if (QWidget* home = bar->widgetForAction(Website_A))
        home->setObjectName(QStringLiteral("Home_Btn"));
}

// This needs m_session, m_results and m_wb already set and the actions created, since it connects
// to the first three and places GoBack_A, GoForward_A, Reload_A and ShowTime_A. From top to bottom
// it builds the progress panel, the address bar and the view, then the status bar, the two docks,
// the timers and the browser's signals.
void TMain_Frm::CreateControls(QWidget* View) {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Client_Pnl"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* progress = new QWidget(central);
    progress->setObjectName(QStringLiteral("Progress_Pnl"));
    // A fixed vertical policy keeps the progress rows at their own height, so the view below takes
    // all the height that is left.
    progress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* rows = new QVBoxLayout(progress);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(6, 2, 6, 2);
    rows->addLayout(row);
    URLProgress_Lab = new QLabel(QStringLiteral("Progress: "), progress);
    URLProgress_Lab->setObjectName(QStringLiteral("URLProgress_Lab"));
    // The label's events also pass through the window's eventFilter.
    URLProgress_Lab->installEventFilter(this);
    CurURL_Edt = new QLineEdit(progress);
    CurURL_Edt->setObjectName(QStringLiteral("CurURL_Edt"));
    CurURL_Edt->setFrame(false);
    // A read-only line edit shows the progress line and still lets the user select and copy it.
    CurURL_Edt->setReadOnly(true);
    Progress_Bar = new QProgressBar(progress);
    Progress_Bar->setObjectName(QStringLiteral("Progress_Bar"));
    Progress_Bar->setFixedWidth(110);
    // The entry line beside it carries the figure; the bar shows the same.
    Progress_Bar->setTextVisible(false);
    // The bar starts empty over a range of 0 to 1 and stays hidden until something shows it.
    Progress_Bar->setRange(0, 1);
    Progress_Bar->setValue(0);
    Progress_Bar->hide();
    Progress_Lab = new QLabel(progress);
    Progress_Lab->setObjectName(QStringLiteral("Progress_Lab"));
    // Room for a large count; a larger one widens the label.
    Progress_Lab->setMinimumWidth(
        Progress_Lab->fontMetrics().horizontalAdvance(QStringLiteral("Got 0000000 New Links")) + 8);
    Progress_Lab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A bold Verdana font is asked for; if Verdana is missing, Qt picks the nearest font it has.
    QFont bold(QStringLiteral("Verdana"));
    bold.setBold(true);
    Progress_Lab->setFont(bold);
    row->addWidget(URLProgress_Lab);
    row->addWidget(CurURL_Edt, 1);
    row->addWidget(Progress_Bar);
    row->addWidget(Progress_Lab);
    // The crawl queue of a link-table run, under the entry it is at.
    Queue_Lab = new TElidedLabel(progress);
    Queue_Lab->setObjectName(QStringLiteral("Queue_Lab"));
    Queue_Lab->setContentsMargins(6, 0, 6, 3);
    // The queue line stays hidden until a run shows it.
    Queue_Lab->hide();
    rows->addWidget(Queue_Lab);
    layout->addWidget(progress);

    // The address bar: where the page shown is, and the way back to the
    // pages before it.
    auto* addressBar = new QWidget(central);
    addressBar->setObjectName(QStringLiteral("Address_Pnl"));
    auto* addressRow = new QHBoxLayout(addressBar);
    addressRow->setContentsMargins(4, 2, 6, 2);
    addressRow->setSpacing(2);
    // This makes one flat, auto-raised button per address action. Each name is the action's with
    // "_A" replaced, for example GoBack_A becomes GoBack_Btn and Reload_A becomes Reload_Btn.
    // objectName() returns a copy, so the action's own name is not changed.
    for (QAction* action : {GoBack_A, GoForward_A, Reload_A}) {
        auto* button = new QToolButton(addressBar);
        button->setObjectName(
            action->objectName().replace(QStringLiteral("_A"), QStringLiteral("_Btn")));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        addressRow->addWidget(button);
    }
    Address_Edt = new QLineEdit(addressBar);
    Address_Edt->setObjectName(QStringLiteral("Address_Edt"));
    Address_Edt->setPlaceholderText(QStringLiteral("Address of a page to show"));
    Address_Edt->setClearButtonEnabled(true);
    // Return in the address field runs through Guarded, so an address that fails raises an error
    // box and not an uncaught error.
    connect(Address_Edt, &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { Address_EdtReturnPressed(); }); });
    addressRow->addWidget(Address_Edt, 1);
    layout->addWidget(addressBar);

    // Without a view, the layout still gets a stretching widget, so the address bar and status bar
    // keep their places.
    if (!View) {
        // An engine without a view (the tests' static engine): a blank area.
        View = new QWidget(central);
    }
    View->setParent(central);
    View->setObjectName(QStringLiteral("WB"));
    // Task files and URL lists dropped on the page go to the window.
    View->installEventFilter(this);
    // findChildren searches the whole tree but only as it stands now, so only the view and the
    // children it has at this moment get the filter.
    for (QWidget* child : View->findChildren<QWidget*>())
        child->installEventFilter(this);
    layout->addWidget(View, 1);
    setCentralWidget(central);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    StatusPanel0 = new QLabel(bar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    // The fixed 100-pixel, centred panel keeps the texts the header names, such as the time,
    // "Paused ..." or "Stopping...", from shifting the panels beside it.
    StatusPanel0->setFixedWidth(100);
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel1 = new TElidedLabel(bar);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    // Plain text means a status text from the page that contains '<' is shown as it is and not
    // read as rich text.
    StatusPanel1->setTextFormat(Qt::PlainText);
    // The time the last run took, kept after its end.
    Elapsed_Lab = new QLabel(bar);
    Elapsed_Lab->setObjectName(QStringLiteral("Elapsed_Lab"));
    Elapsed_Lab->setToolTip(QStringLiteral("Time the last run took"));
    // The run's pace and the time its entries left will take, beside the
    // clock: the progress row keeps its room for the entry's address.
    Rate_Lab = new QLabel(bar);
    Rate_Lab->setObjectName(QStringLiteral("Rate_Lab"));
    Rate_Lab->setTextFormat(Qt::PlainText);
    // The panels run from left to right in this order, and StatusPanel1 with stretch 1 takes the
    // room that is left. The permanent widgets that follow sit at the far right.
    bar->addWidget(StatusPanel0);
    bar->addWidget(Elapsed_Lab);
    bar->addWidget(Rate_Lab);
    bar->addWidget(StatusPanel1, 1);
    NotLoaded_Lab = new TElidedLabel(bar);
    NotLoaded_Lab->setObjectName(QStringLiteral("NotLoaded_Lab"));
    // The not-loaded notice is shown in dark red.
    NotLoaded_Lab->setStyleSheet(QStringLiteral("color: #a00000"));
    bar->addPermanentWidget(NotLoaded_Lab);
    // The rows of a shared link table that other workers hold, in this run.
    auto* heldRows = new QLabel(bar);
    heldRows->setObjectName(QStringLiteral("HeldRows_Lab"));
    bar->addPermanentWidget(heldRows);
    // Each RowHeld count replaces the text. heldRows is the context object, so the connection ends
    // if the label goes away.
    connect(m_session.get(), &TRunSession::RowHeld, heldRows,
            [heldRows](const QString&, int Count) { heldRows->setText(HeldRowsCaption(Count)); });
    // TaskStarted empties the label, so a count from an earlier run is not shown during the next
    // one.
    connect(m_session.get(), &TRunSession::TaskStarted, heldRows, &QLabel::clear);

    // The links of the run, below the browser; the user may close it.
    auto* dock = new QDockWidget(QStringLiteral("Results"), this);
    dock->setObjectName(QStringLiteral("Results_Dock"));
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
    auto* resultsPane = new QWidget(dock);
    ResultsFilter_Edt = new QLineEdit(resultsPane);
    ResultsFilter_Edt->setObjectName(QStringLiteral("ResultsFilter_Edt"));
    ResultsFilter_Edt->setPlaceholderText(QStringLiteral("Filter the rows shown"));
    ResultsFilter_Edt->setClearButtonEnabled(true);
    // Sorted and filtered over the model; rows keep arriving in run order.
    m_resultsShown = new QSortFilterProxyModel(this);
    m_resultsShown->setSourceModel(m_results);
    m_resultsShown->setFilterKeyColumn(-1);
    m_resultsShown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(ResultsFilter_Edt, &QLineEdit::textChanged, m_resultsShown,
            &QSortFilterProxyModel::setFilterFixedString);
    Results_View = new QTableView(resultsPane);
    Results_View->setObjectName(QStringLiteral("Results_View"));
    Results_View->setModel(m_resultsShown);
    Results_View->setSortingEnabled(true);
    // Sorting on column -1 keeps the model's own order, the order of the run, until the user
    // clicks a header.
    Results_View->sortByColumn(-1, Qt::AscendingOrder);
    // Long addresses keep their start and their end in view.
    Results_View->setTextElideMode(Qt::ElideMiddle);
    // A double-click opens the row's address with the desktop's browser.
    connect(Results_View, &QTableView::doubleClicked, this, [this](const QModelIndex& Index) {
        // The row comes from the proxy, so the address column of that same shown row is read. That
        // is correct whatever the sorting or filtering.
        const QModelIndex address =
            m_resultsShown->index(Index.row(), TResultsModel::AddressColumn);
        // Capturing by reference is enough, since Guarded runs the lambda before this slot
        // returns.
        Guarded([&] { OpenDocument(address.data().toString().toStdString()); });
    });
    // New rows are followed while the view is at its bottom.
    connect(m_resultsShown, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = Results_View->verticalScrollBar();
        m_followResults = bar->value() == bar->maximum();
    });
    connect(m_resultsShown, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followResults)
            Results_View->scrollToBottom();
    });
    Results_View->setSelectionBehavior(QAbstractItemView::SelectRows);
    Results_View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Results_View->setWordWrap(false);
    Results_View->verticalHeader()->hide();
    // Each row is the font's height plus 4 pixels, and this height is also used to size the dock.
    Results_View->verticalHeader()->setDefaultSectionSize(Results_View->fontMetrics().height() + 4);
    Results_View->horizontalHeader()->setStretchLastSection(true);
    // These widths are in pixels; the last column stretches to fill the width.
    Results_View->setColumnWidth(TResultsModel::EntryColumn, 45);
    Results_View->setColumnWidth(TResultsModel::PageColumn, 150);
    Results_View->setColumnWidth(TResultsModel::AddressColumn, 200);
    Results_View->setColumnWidth(TResultsModel::TextColumn, 130);
    auto* copy = new QAction(QStringLiteral("&Copy"), Results_View);
    copy->setObjectName(QStringLiteral("CopyResults_A"));
    copy->setShortcut(QKeySequence::Copy);
    // WidgetShortcut makes Ctrl+C copy rows only while the table has focus, so the address and
    // filter edits keep their own Ctrl+C.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TMain_Frm::CopyResults);
    Results_View->addAction(copy);
    ExportResults_A = new QAction(QStringLiteral("&Export Shown Rows..."), this);
    ExportResults_A->setObjectName(QStringLiteral("ExportResults_A"));
    ExportResults_A->setToolTip(QStringLiteral(
        "Write the rows shown, as sorted and filtered, to a CSV or JSON Lines file"));
    connect(ExportResults_A, &QAction::triggered, this,
            [this] { Guarded([this] { ExportResults(); }); });
    Results_View->addAction(ExportResults_A);
    // A right-click shows the view's actions as a menu: Copy and Export Shown Rows.
    Results_View->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The Task column starts hidden; the header ties it to batch runs.
    Results_View->setColumnHidden(TResultsModel::TaskColumn, true);
    auto* exportButton = new QToolButton(resultsPane);
    exportButton->setObjectName(QStringLiteral("ExportResults_Btn"));
    exportButton->setDefaultAction(ExportResults_A);
    // setDefaultAction copies the action's long caption, so the short text must be set after it.
    exportButton->setText(QStringLiteral("Export..."));
    auto* filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(4);
    filterRow->addWidget(ResultsFilter_Edt, 1);
    filterRow->addWidget(exportButton);
    auto* paneLayout = new QVBoxLayout(resultsPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(2);
    paneLayout->addLayout(filterRow);
    paneLayout->addWidget(Results_View, 1);
    dock->setWidget(resultsPane);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    // Room for a dozen rows at first.
    resizeDocks({dock}, {Results_View->verticalHeader()->defaultSectionSize() * 12 + 40},
                Qt::Vertical);

    // The NodePath workbench, beside the browser; shown on demand.
    PathWorkbench_Dock = new QDockWidget(QStringLiteral("NodePath Workbench"), this);
    PathWorkbench_Dock->setObjectName(QStringLiteral("PathWorkbench_Dock"));
    // The workbench is given the browser by reference, not a copy.
    PathWorkbench_Frm = new TPathWorkbench_Frm(*m_wb, PathWorkbench_Dock);
    PathWorkbench_Dock->setWidget(PathWorkbench_Frm);
    // The callback reads the session's task each time it is called, so the workbench gets the task
    // as it is then, not as it was while the window was being built.
    PathWorkbench_Frm->SetTaskSource([this](TURLExtractParam& Extract, TURLOutputParam& Output) {
        Extract = m_session->TaskParams().ExtractParam;
        Output = m_session->TaskParams().OutputParam;
    });
    addDockWidget(Qt::RightDockWidgetArea, PathWorkbench_Dock);
    PathWorkbench_Dock->hide();
    // visibilityChanged(false) also comes when the dock is tabbed behind another or the window is
    // minimized. The isHidden check lets Leave run only when the dock itself was closed or hidden.
    connect(PathWorkbench_Dock, &QDockWidget::visibilityChanged, this, [this](bool Visible) {
        if (!Visible && PathWorkbench_Dock->isHidden())
            PathWorkbench_Frm->Leave();
    });
    connect(PathWorkbench_Frm, &TPathWorkbench_Frm::PathChosen, this,
            [this](TPathRole Role, const QString& CollectionPath, const QString& Path) {
                Guarded([&] { WorkbenchPathChosen(Role, CollectionPath, Path); });
            });

    // A one-second tick triggers ShowTime_A; it is not started here.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, ShowTime_A, &QAction::trigger);
    // A single-shot delay of 500 ms runs InitPage_TimerTimer through Guarded; it is not started
    // here.
    InitPage_Timer = new QTimer(this);
    InitPage_Timer->setObjectName(QStringLiteral("InitPage_Timer"));
    InitPage_Timer->setInterval(500);
    InitPage_Timer->setSingleShot(true);
    connect(InitPage_Timer, &QTimer::timeout, this,
            [this] { Guarded([this] { InitPage_TimerTimer(); }); });

    // These two browser signals go straight to their handlers, without Guarded.
    connect(m_wb.get(), &TWebBrowser::StatusTextChange, this, &TMain_Frm::WBStatusTextChange);
    connect(m_wb.get(), &TWebBrowser::DocumentComplete, this, &TMain_Frm::WBDocumentComplete);

    // The client area as designed, centred on the screen.
    resize(681, 573 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace linkvane
