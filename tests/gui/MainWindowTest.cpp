// The main window off screen: start-up, run control and progress, found by
// the object names of its controls. Runs use the static engine over local
// pages, so they are quick; the browser engine's view is checked once.
#include "GuiTestUtil.h"
#include "WindowFixture.h"
#include "control/RunSession.h"
#include "control/TaskControl.h"
#include "db/TDBQuery.h"
#include "gui/ResultsModel.h"
#include "gui/frmMain.h"
#include "gui/frmOptions.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "runner/RunTexts.h"
#include "runner/uURLExtractor.h"
#include "support/HelpTools.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "testlib/CliProcess.h"
#include "testlib/FastClock.h"
#include "testlib/SessionProbe.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace linkvane {
namespace {

// No template in the program folder: each test loads its own task.
class MainWindowTest : public test::TWindowFixture {
protected:
    // Wraps Body in a minimal UTF-8 HTML page and stores it as Name in the temporary folder. It
    // returns whatever dir.Write returns, which Task passes on as the task file's path.
    std::string Page(const std::string& Name, const std::string& Body) {
        return dir.Write(Name, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>" +
                                   Body + "</body></html>");
    }
    // A file URL for a file in the temporary folder. URL lists, expected output lines and address
    // checks all compare against this exact form, so another spelling of the same file would not
    // match.
    std::string Url(const std::string& Name) { return "file://" + dir.File(Name); }

    /// A task file Name listing Pages (each with two links), writing Output;
    /// Keys add to that.
    std::string Task(const std::string& Name, const std::vector<std::string>& Pages,
                     const std::string& Output, std::map<std::string, std::string> Keys = {}) {
        // One CRLF-ended URL per page. For example, pages {"a.html", "b.html"} give two lines: the
        // URL of a.html, then the URL of b.html.
        std::string list;
        for (const std::string& p : Pages) {
            // Each page links to p-1.html and p-2.html, which are never written. They only appear
            // as extracted links, which is why a run over n pages writes 2n output lines.
            Page(p, "<a href=\"" + p + "-1.html\">one</a><a href=\"" + p + "-2.html\">two</a>");
            list += Url(p) + "\r\n";
        }
        // The list goes beside the task as Name plus ".txt", e.g. "shop.lvt.txt". Several tests
        // later overwrite that file to change the entries without touching the task.
        dir.Write(Name + ".txt", list);
        // std::map::insert keeps keys that are already present, so the caller's Keys win over
        // these defaults. Passing {"MinRepeatTimes", "1"} leaves it at 1, not 0.
        Keys.insert({{"InputType", "1"},
                     {"URLMidListFileName", Name + ".txt"},
                     {"InitURL", Url(Pages.front())},
                     {"LinkCollectionNodePath", ".A"},
                     {"OutputType", "1"},
                     {"LayoutType", "1"},
                     {"OutputTextFileName", Output},
                     {"MinRepeatTimes", "0"}});
        // With the defaults, the written task text holds "MinRepeatTimes=0", which one test
        // searches for and extends.
        return dir.Write(Name, test::TaskKeysText(Keys));
    }

    QAction* Action(const char* Name) { return Find<QAction>(Name); }
    /// Waits until the start page's timer has fired and its handler (which
    /// starts the run for "/R") has returned; its wait passes on the fast clock.
    bool StartPageShown() {
        test::TFastClock clock;
        // Returns false if the timer is still active after ten seconds. Callers assert on it, so a
        // start page that never fires fails the test instead of letting it go on.
        return QTest::qWaitFor([&] { return !Find<QTimer>("InitPage_Timer")->isActive(); }, 10000);
    }
    // Panel 0 holds the run state the tests check: empty before any run, then "Started!", a clock,
    // "Paused ...", "Stopping..." or "Finished!".
    QString Panel0() { return Find<QLabel>("StatusPanel0")->text(); }
    std::string Output(const std::string& Name) {
        // "(none)" is kept apart from an empty file, so a check can tell "nothing was written"
        // from "the file is empty".
        return QFileInfo::exists(QString::fromStdString(dir.File(Name)))
                   ? test::ReadFileBytes(dir.File(Name))
                   : std::string("(none)");
    }
    int Lines(const std::string& Name) {
        const std::string text = Output(Name);
        // Counts LF bytes, so each CRLF-ended link line counts once. A missing file gives
        // "(none)", which has no LF, and so counts 0.
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    /// Runs Handler once, on the extracted page URLNo of the TaskNo-th task run.
    void OnPage(int TaskNo, int URLNo, std::function<void()> Handler) {
        // Held through a shared pointer because both lambdas outlive this call and must see the
        // same count of task starts.
        auto started = std::make_shared<int>(0);
        // The count runs over the window's life, not over one run: with OnPage(3, 1, ...) in a
        // batch of five, the handler fires on the first page of the third task started after this
        // call. Both connections use the window as context, so they stay until the window is
        // destroyed.
        QObject::connect(&window->Session(), &TRunSession::TaskStarted, window.get(),
                         [started] { ++*started; });
        QObject::connect(&window->Session(), &TRunSession::ExtractedOnePage, window.get(),
                         [=](const QString&, int No, int, int, int) {
                             // Both conditions are needed: the page number alone would match page
                             // 1 of every task in a batch.
                             if (*started == TaskNo && No == URLNo)
                                 Handler();
                         });
    }
};

TEST_F(MainWindowTest, ActionsMenusAndToolBarAsDesigned) {
    Open({});
    struct TAction {
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
        bool Enabled;
    };
    // Each entry gives the caption, status tip, shortcut text and enabled state expected on a
    // window started with no arguments. With no task loaded, Save, Save As, Start, Pause, Stop and
    // View Result are disabled while Continue_A is enabled.
    const TAction actions[] = {
        {"New_A", "&New...", "New a task file...", "Ctrl+N", true},
        {"Open_A", "&Open...", "Open a task file", "Ctrl+O", true},
        {"Edit_A", "&Edit...", "Edit task parameters...", "", true},
        {"Save_A", "&Save", "Save current task parameters", "Ctrl+S", false},
        {"SaveAs_A", "Save &As...", "Save it as another task file...", "Ctrl+Shift+S", false},
        {"Exit_A", "E&xit", "Exit", "Ctrl+Q", true},
        {"Start_A", "&Start", "Start", "F5", false},
        {"Pause_A", "&Pause", "Pause", "", false},
        {"Continue_A", "&Continue", "Continue", "", true},
        {"Stop_A", "S&top", "Stop", "Shift+F5", false},
        {"ViewResult_A", "&View Result...", "View Result...", "", false},
        {"ShowTime_A", "ShowTime", "", "", true},
        {"SpeedOptions_A", "&Speed Options...", "Speed Options...", "", true},
        {"Goto_A", "&Goto...", "Goto...", "", true},
        {"StopLoading_A", "Stop &Loading Webpage", "", "Esc", true},
        {"AppendPath_A", "&Append To Path Variable...", "", "", true},
        {"Options_A", "&Internet Options...", "", "", true},
        {"Content_A", "&Content...", "Content...", "F1", true},
        {"Support_A", "&Support", "Support", "", true},
        {"Website_A", "&Linkvane Home Page", "Home Page", "", true},
        {"About_A", "&About...", "", "", true},
    };
    // Each check streams the action's name, so a failure names it. A missing action stops the test
    // at once, because the following lines would dereference null.
    for (const TAction& a : actions) {
        QAction* action = Action(a.Name);
        ASSERT_NE(action, nullptr) << a.Name;
        EXPECT_EQ(action->text().toStdString(), a.Caption) << a.Name;
        EXPECT_EQ(action->statusTip().toStdString(), a.Hint) << a.Name;
        EXPECT_EQ(action->shortcut().toString().toStdString(), a.Shortcut) << a.Name;
        EXPECT_EQ(action->isEnabled(), a.Enabled) << a.Name;
    }

    // Menus in their order, "-" for a separator.
    const auto entries = [](const QMenu* Menu) {
        std::vector<std::string> out;
        for (const QAction* a : Menu->actions())
            out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    };
    const QList<QAction*> menus = window->menuBar()->actions();
    // Exactly four top-level menus are expected; the indices below depend on this count.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("&Task"));
    EXPECT_EQ(entries(menus[0]->menu()),
              (std::vector<std::string>{"&New...", "&Open...", "&Edit...", "&Reopen", "-", "&Save",
                                        "Save &As...", "-", "-", "E&xit"}));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Action"));
    EXPECT_EQ(entries(menus[1]->menu()),
              (std::vector<std::string>{"&Start", "&Pause", "S&top", "-", "&View Result...",
                                        "View &Log..."}));
    // This entry is checked by object name rather than caption, because its caption switches
    // between Pause and Continue during a run.
    EXPECT_EQ(menus[1]->menu()->actions()[1]->objectName(), QStringLiteral("PauseContinue_MI"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("T&ools"));
    EXPECT_EQ(entries(menus[2]->menu()),
              (std::vector<std::string>{"&Speed Options...", "&Goto...", "Stop &Loading Webpage",
                                        "&Append To Path Variable...", "-", "&Internet Options...",
                                        "-", "NodePath &Workbench..."}));
    EXPECT_EQ(menus[3]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(entries(menus[3]->menu()),
              (std::vector<std::string>{"&Content...", "-", "&Support", "&Linkvane Home Page", "-",
                                        "&About..."}));
    EXPECT_NE(Find<QMenu>("Reopen_MI"), nullptr);

    auto* toolBar = Find<QToolBar>("ToolBar");
    ASSERT_NE(toolBar, nullptr);
    std::vector<std::string> tools;
    // Each toolbar button is named by its default action, except the pause/continue button, which
    // is named by itself because its default action flips between Pause_A and Continue_A. Widgets
    // that are neither separators nor tool buttons are left out.
    for (QAction* a : toolBar->actions()) {
        if (a->isSeparator())
            tools.push_back("-");
        else if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(a)))
            tools.push_back(button->objectName() == QLatin1String("PauseContinue_Btn")
                                ? "PauseContinue_Btn"
                                : button->defaultAction()->objectName().toStdString());
    }
    EXPECT_EQ(tools, (std::vector<std::string>{"New_A", "Open_A", "Edit_A", "Save_A", "Start_A",
                                               "-", "PauseContinue_Btn", "Stop_A", "ViewResult_A",
                                               "-", "-", "SpeedOptions_A", "Goto_A", "Website_A"}));
    EXPECT_NE(Find<QToolButton>("Home_Btn"), nullptr);

    // findChild over QObject also finds the timers and the browser object, not only widgets, by
    // object name alone.
    for (const char* name : {"StatusBar", "Progress_Pnl", "URLProgress_Lab", "CurURL_Edt",
                             "Progress_Lab", "WB", "Timer", "InitPage_Timer"})
        EXPECT_NE(window->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    EXPECT_EQ(Find<QLabel>("URLProgress_Lab")->text(), QStringLiteral("Progress: "));
    EXPECT_TRUE(Find<QLabel>("Progress_Lab")->text().isEmpty());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Linkvane"));
}

TEST_F(MainWindowTest, StartedWithATaskFileItLoadsItAndShowsItsStartPageButDoesNotRun) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    // Loading a task from the command line enables Start and View Result, which are disabled with
    // no task loaded.
    EXPECT_TRUE(Action("Start_A")->isEnabled());
    EXPECT_TRUE(Action("ViewResult_A")->isEnabled());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("shop.lvt - Linkvane"));
    // The browser reaching the first page's URL shows that the task's InitURL was loaded as the
    // start page.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->WB().LocationURL().toStdString() == Url("a.html"); }, 5000));
    // A run would have begun in the start page's handler, which is over now.
    ASSERT_TRUE(StartPageShown());
    // No output file at all: loading a task by itself never runs it.
    EXPECT_EQ(Output("out.txt"), "(none)");
    EXPECT_TRUE(messages->Messages.empty());
}

TEST_F(MainWindowTest, TheStartPageLeavesARunThatBeganBeforeItAlone) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    // The start page (a.html) comes due while the second entry's page loads.
    QObject::connect(&window->Session(), &TRunSession::BeforeExectuteOneEntry, window.get(),
                     [&](const QString&, int No, int) {
                         if (No == 2)
                             Find<QTimer>("InitPage_Timer")->start(0);
                     });
    // Start_A returns only when the run is over, so the checks below see the finished output.
    Action("Start_A")->trigger();
    // Both pages' links appear in list order: the start page firing mid-run neither restarted nor
    // cut the run.
    EXPECT_EQ(Output("out.txt"), Url("a.html-1.html") + "\r\n" + Url("a.html-2.html") + "\r\n" +
                                     Url("b.html-1.html") + "\r\n" + Url("b.html-2.html") + "\r\n");
    ASSERT_EQ(messages->Messages.size(), 1u);
    // FinishedReport(4): two pages of two links each.
    EXPECT_EQ(messages->Messages[0].Text, FinishedReport(4));
}

TEST_F(MainWindowTest, SlashRRunsTheTaskByItselfAndReports) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    // The switch is lowercase here; later tests use "/R", "/C", "--close" and "--RUN", so both
    // case and form vary.
    Open({QString::fromStdString(task), QStringLiteral("/r")});
    // The run starts from the start page's handler after Open returns, so the test waits up to ten
    // seconds for its report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages->Messages.empty(); }, 10000));
    EXPECT_EQ(messages->Messages[0].Text, FinishedReport(2));
    EXPECT_EQ(messages->Messages[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(Lines("out.txt"), 2);
    EXPECT_EQ(Panel0(), QStringLiteral("Finished!"));
    // The label counts the two links found; its tooltip gives entries done over entries listed.
    EXPECT_EQ(Find<QLabel>("Progress_Lab")->text(), QStringLiteral("Got 2 New Links"));
    EXPECT_EQ(Find<QLabel>("Progress_Lab")->toolTip(), QStringLiteral("1/1 URLs"));
    // The format is a percentage with two decimals, done/total in brackets, two spaces, then the
    // current URL. One of one entries gives "100.00% (1/1)  ".
    EXPECT_EQ(Find<QLineEdit>("CurURL_Edt")->text().toStdString(),
              "100.00% (1/1)  " + Url("a.html"));
    EXPECT_EQ(window->Results().rowCount(), 2);
    // After the run, Start is enabled again and Stop disabled, ready for another run.
    EXPECT_TRUE(Action("Start_A")->isEnabled());
    EXPECT_FALSE(Action("Stop_A")->isEnabled());
}

TEST_F(MainWindowTest, SlashRWithoutATaskRunsNothingWithABatchListRunsIt) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    Open({QStringLiteral("/R")});
    ASSERT_TRUE(StartPageShown());
    // Start stays disabled: with no task loaded there is nothing to start.
    EXPECT_FALSE(Action("Start_A")->isEnabled());
    EXPECT_EQ(Output("out.txt"), "(none)");
    EXPECT_TRUE(messages->Messages.empty());

    // A batch list read is enough to start.
    const std::string batch = dir.Write("night.batch", "shop.lvt\r\nshop.lvt\r\n");
    Open({QString::fromStdString(batch)});
    // A batch's title gives the task number, the count of tasks and the batch's file name.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("1 of 2 Tasks - night.batch"));
    EXPECT_TRUE(Action("Start_A")->isEnabled());
    // With /R both tasks run, and each run of shop.lvt adds its two links to the same out.txt: 2 +
    // 2 = 4 lines.
    Open({QString::fromStdString(batch), "/R"});
    ASSERT_TRUE(StartPageShown());
    EXPECT_EQ(Lines("out.txt"), 4);
    // One report for the whole batch, not one per task.
    ASSERT_EQ(messages->Messages.size(), 1u);
}

TEST_F(MainWindowTest, SlashRAndSlashCRunWithoutReportAndClose) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html"}, "out.txt");
    // The same run under the short and the long spelling of both switches, given in either order
    // and case.
    for (const QStringList& switches : {QStringList{"/R", "/C"}, QStringList{"--close", "--RUN"}}) {
        // Removing the output first limits the line count to this pass; without it the second pass
        // would count 8.
        QFile::remove(QString::fromStdString(dir.File("out.txt")));
        Open(QStringList{QString::fromStdString(task)} + switches);
        // The window must be shown for the wait below to mean anything, since a window never shown
        // is already invisible.
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 15000));
        EXPECT_EQ(Lines("out.txt"), 4);
        // Closing after the run skips the report: no message was shown.
        EXPECT_TRUE(messages->Messages.empty());
    }
}

TEST_F(MainWindowTest, ATaskWhosePathHoldsSlashRAndSlashCNeitherRunsNorCloses) {
    // "reports/crawl" holds "/r" and "/c" inside the path. Open gets only the path, and those
    // parts must not be taken as switches.
    const std::string task = Task("reports/crawl/shop.lvt", {"a.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    window->show();
    // Waits past the start page's handler, the point at which /R would have started a run.
    ASSERT_TRUE(StartPageShown());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Action("Start_A")->isEnabled());
    // No output file under the task's own folder.
    EXPECT_EQ(Output("reports/crawl/out.txt"), "(none)");
    EXPECT_TRUE(messages->Messages.empty());
}

TEST_F(MainWindowTest, PauseThenContinueFromTheToolBar) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html", "c.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    // The button's default action flips between Pause_A and Continue_A, so the test clicks the
    // button rather than either action.
    auto* button = Find<QToolButton>("PauseContinue_Btn");
    bool sawPaused = false;
    OnPage(1, 1, [&] {
        button->click();
        // Four signs of a pause, checked together: the button offers Continue, the runner reports
        // Paused, the menu item reads "&Continue", and panel 0 starts with "Paused ".
        sawPaused =
            button->defaultAction() == Action("Continue_A") &&
            test::TRunSessionProbe::Runner(window->Session()).RunState() == TRunState::Paused &&
            Action("PauseContinue_MI")->text() == QStringLiteral("&Continue") &&
            Panel0().startsWith(QLatin1String("Paused "));
        // The run waits while paused; the button lets it go on.
        QTimer::singleShot(100, button, [button] { button->click(); });
    });
    Action("Start_A")->trigger();
    // The flag was set inside the handler while the run was paused, and is checked only after
    // Start_A has returned.
    EXPECT_TRUE(sawPaused);
    // Continuing puts Pause back as the button's action.
    EXPECT_EQ(button->defaultAction(), Action("Pause_A"));
    // Three pages of two links each: the pause lost no output.
    EXPECT_EQ(Lines("out.txt"), 6);
}

TEST_F(MainWindowTest, StopDuringAListRunFinishesThePageAndReportsTheCountSoFar) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html", "c.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    bool runningStates = false;
    OnPage(1, 1, [&] {
        // During page 1, Start and Open are disabled while Stop and Pause are enabled.
        runningStates = !Action("Start_A")->isEnabled() && !Action("Open_A")->isEnabled() &&
                        Action("Stop_A")->isEnabled() && Action("Pause_A")->isEnabled() &&
                        // "Started!", or the clock once a second has passed.
                        QRegularExpression(QStringLiteral("^(Started!|\\d\\d:\\d\\d:\\d\\d)$"))
                            .match(Panel0())
                            .hasMatch();
        // Stop is called inside the page's handler, yet that page is still finished, so its two
        // links are written before the run ends.
        Action("Stop_A")->trigger();
    });
    Action("Start_A")->trigger();
    EXPECT_TRUE(runningStates);
    // Only the first page's two links; pages two and three never ran.
    EXPECT_EQ(Lines("out.txt"), 2);
    ASSERT_EQ(messages->Messages.size(), 1u);
    // The report's own words, then that the run was stopped.
    EXPECT_EQ(messages->Messages[0].Text,
              "Task Finished! Got 2 Records."
              "\r\nPlease click 'View Result...' button to check the result."
              "\r\n\r\nThe run was stopped before its end.");
    // Panel 0 reads "Finished!" even after a stop, and Open is enabled again.
    EXPECT_EQ(Panel0(), QStringLiteral("Finished!"));
    EXPECT_TRUE(Action("Open_A")->isEnabled());
}

TEST_F(MainWindowTest, StopSaysStoppingAtOnceAndASecondStopEndsAPageThatNeverAnswers) {
    // A local server with a path that never answers, so a page loading it stays busy until it is
    // cut.
    test::TestHttpServer server;
    server.NeverAnswering("/never");
    server.Start();
    // Were the second Stop not to end the wait, the run would wait five minutes.
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    std::string text = test::ReadFileBytes(task);
    // "MinRepeatTimes=0" is 16 characters, so the replace swaps that key for itself plus a new
    // CRLF-separated line setting MaxWaitSeconds to 300.
    text.replace(text.find("MinRepeatTimes=0"), 16, "MinRepeatTimes=0\r\nMaxWaitSeconds=300");
    test::WriteFileBytes(task, text);
    // Three entries: a local page that loads, the URL that never answers, and a third entry the
    // run must not reach.
    dir.Write("shop.lvt.txt",
              Url("a.html") + "\r\n" + server.Url("/never") + "\r\nhttp://later/\r\n");
    Open({QString::fromStdString(task)});
    std::vector<QString> seen;
    // Acts only as entry 2 begins. The zero-delay timer defers the first Stop to the event loop,
    // so it runs while that entry's page is loading rather than inside the signal.
    QObject::connect(&window->Session(), &TRunSession::BeforeExectuteOneEntry, window.get(),
                     [&](const QString&, int No, int) {
                         if (No != 2)
                             return;
                         QTimer::singleShot(0, window.get(), [&] {
                             Action("Stop_A")->trigger();
                             // Read straight after the first Stop: panel 0 already reads
                             // "Stopping..." while the page is still loading.
                             seen.push_back(Panel0());
                             // The page is still under way: a second Stop ends it.
                             QTimer::singleShot(0, window.get(), [&] {
                                 // Deferred one more turn of the event loop, so the browser is
                                 // seen still busy with the request before the second Stop ends
                                 // it.
                                 seen.push_back(window->WB().Busy() ? "busy" : "idle");
                                 Action("Stop_A")->trigger();
                             });
                         });
                     });
    Action("Start_A")->trigger();
    // The order shows that the first Stop changed the panel at once and did not end the page by
    // itself.
    EXPECT_EQ(seen, (std::vector<QString>{"Stopping...", "busy"}));
    EXPECT_EQ(Lines("out.txt"), 2);
    EXPECT_EQ(Panel0(), QStringLiteral("Finished!"));
    // The run ended on entry 2; the third entry was never started.
    EXPECT_EQ(window->Session().EntryNo(), 2);
}

TEST_F(MainWindowTest, StartOnAStoppedRunAsksWhetherToContinueIt) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html", "c.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    // Stop on the second page of the first run: two pages done, four lines.
    OnPage(1, 2, [&] { Action("Stop_A")->trigger(); });
    Action("Start_A")->trigger();
    EXPECT_EQ(Lines("out.txt"), 4);
    // Each question that opens is answered as the next entry here says.
    std::vector<const char*> answers = {"Cancel_Btn", "Continue_Btn"};
    std::vector<QString> questions;
    QTimer answerer;
    // Polls rather than waits, because Start_A does not return while the modal question is open.
    // Only a dialog with the question's object name is answered, and once the answers run out
    // nothing more is clicked.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QStringLiteral("ResumeQuestion_Dlg") ||
            answers.empty())
            return;
        questions.push_back(qobject_cast<QMessageBox*>(modal)->text());
        modal->findChild<QPushButton*>(QLatin1String(answers.front()))->click();
        answers.erase(answers.begin());
    });
    // Polls every 10 ms for as long as the test runs.
    answerer.start(10);
    Action("Start_A")->trigger();
    // Cancel leaves the run where it stopped: no lines are added.
    EXPECT_EQ(Lines("out.txt"), 4);
    Action("Start_A")->trigger();
    // Continue runs one more page and adds its two links: 4 + 2 = 6.
    EXPECT_EQ(Lines("out.txt"), 6);
    // The same question both times, because Cancel left the interrupted run as it was.
    EXPECT_EQ(questions,
              (std::vector<QString>(
                  2, QStringLiteral("Continue the interrupted run from entry 2 of 3?"))));
    // Finished: no question, a run from the first entry.
    Action("Start_A")->trigger();
    // A finished run starts over from the first entry without asking: all three pages again, 6 + 6
    // = 12 lines.
    EXPECT_EQ(Lines("out.txt"), 12);
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(MainWindowTest, ABatchOfFiveWithStopInTheThirdRunsTheRestAndReportsOnce) {
    // Five tasks, t1 to t5, each with two pages and its own output file, listed in order in the
    // batch.
    std::string list;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        Task("t" + n + ".lvt", {"p" + n + "a.html", "p" + n + "b.html"}, "out" + n + ".txt");
        list += "t" + n + ".lvt\r\n";
    }
    const std::string batch = dir.Write("five.batch", list);
    // A single task is loaded first; the batch then replaces it through the session.
    Open({QString::fromStdString(dir.File("t1.lvt"))});
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(batch));
    std::vector<QString> captions;
    // Records the title at each task start, so the caption a batch gives each task can be checked.
    QObject::connect(&window->Session(), &TRunSession::TaskStarted, window.get(),
                     [&] { captions.push_back(window->windowTitle()); });
    // What each task's end says, as the session says it then.
    std::string taskLines;
    // Runs as each task ends. TaskNo is read at that moment, so each line names the task that just
    // finished, followed by ClosingLines for the count the signal carries.
    QObject::connect(&window->Session(), &TRunSession::TaskFinished, window.get(), [&](int n) {
        const int no = window->Session().TaskNo();
        taskLines += "\r\n" + std::to_string(no) + ". t" + std::to_string(no) +
                     ".lvt: " + window->Session().ClosingLines(n);
    });
    // The first page of the third task started: stop there.
    OnPage(3, 1, [&] { Action("Stop_A")->trigger(); });
    Action("Start_A")->trigger();
    EXPECT_EQ(Lines("out1.txt"), 4);
    EXPECT_EQ(Lines("out2.txt"), 4);
    // Task 3 stopped after one page and has two lines. Tasks 4 and 5 still ran in full, so a stop
    // inside one task does not end the batch.
    EXPECT_EQ(Lines("out3.txt"), 2);
    EXPECT_EQ(Lines("out4.txt"), 4);
    EXPECT_EQ(Lines("out5.txt"), 4);
    // One report: each task's count and the total.
    ASSERT_EQ(messages->Messages.size(), 1u);
    // The batch total adds each task's lines, 4 + 4 + 2 + 4 + 4 = 18 records from 5 tasks,
    // followed by the lines gathered as each task finished.
    EXPECT_EQ(messages->Messages[0].Text,
              "Task Finished! Got 4 Records."
              "\r\nPlease click 'View Result...' button to check the result.\r\n\r\n"
              "Batch Finished! Got 18 Records from 5 Tasks." +
                  taskLines);
    ASSERT_EQ(captions.size(), 5u);
    // A batch task's title: its number, the count of tasks, its file name, then the program name.
    EXPECT_EQ(captions[1], QStringLiteral("2 of 5 Tasks: t2.lvt - Linkvane"));
}

TEST_F(MainWindowTest, TheStatusBarCountsEntriesThatCouldNotBeLoaded) {
    const std::string task = Task("shop.lvt", {"a.html", "b.html"}, "out.txt");
    // Three entries, the middle one a file never written, so it cannot be loaded.
    dir.Write("shop.lvt.txt",
              Url("a.html") + "\r\n" + Url("gone.html") + "\r\n" + Url("b.html") + "\r\n");
    Open({QString::fromStdString(task)});
    Action("Start_A")->trigger();
    // The two pages that do load still give four lines.
    EXPECT_EQ(Lines("out.txt"), 4);
    // The status label reads NotLoadedReport(1) for the one missing page.
    EXPECT_EQ(Find<QLabel>("NotLoaded_Lab")->text(), QString::fromStdString(NotLoadedReport(1)));
    // The report says so too; the time the run took stays in view.
    ASSERT_EQ(messages->Messages.size(), 1u);
    // The report carries the same text right after its closing sentence.
    EXPECT_NE(messages->Messages[0].Text.find("check the result.\r\n\r\n" + NotLoadedReport(1)),
              std::string::npos)
        << messages->Messages[0].Text;
    // The elapsed time stays shown as hh:mm:ss after the run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                    .match(Find<QLabel>("Elapsed_Lab")->text())
                    .hasMatch())
        << Find<QLabel>("Elapsed_Lab")->text().toStdString();
    // A run without such entries clears it.
    dir.Write("shop.lvt.txt", Url("a.html") + "\r\n");
    // A run whose entries all load empties the label.
    Action("Start_A")->trigger();
    EXPECT_TRUE(Find<QLabel>("NotLoaded_Lab")->text().isEmpty());

    // Another task loaded shows nothing of the last run; nor does a run the
    // check refuses.
    dir.Write("shop.lvt.txt", Url("a.html") + "\r\n" + Url("gone.html") + "\r\n");
    Action("Start_A")->trigger();
    // A run with a missing entry leaves two result rows in view, so the next steps have something
    // to clear.
    ASSERT_EQ(window->Results().rowCount(), 2);
    // This task's output folder does not exist, so a run of it is refused before it starts.
    const std::string other = Task("other.lvt", {"b.html"}, "missing-folder/out.txt");
    // The first pass loads the other task; the second presses Start on it, which the pre-run check
    // refuses. Both must clear the results, the not-loaded count, the progress bar, panel 0 and
    // the elapsed time.
    for (const bool refusedRun : {false, true}) {
        if (refusedRun) {
            Action("Start_A")->trigger();
            // rfind from position 0 only tests for a prefix: the last message must begin with
            // "Directory in".
            EXPECT_EQ(messages->Messages.back().Text.rfind("Directory in", 0), 0u);
        } else {
            ASSERT_TRUE(window->Session().OpenTaskOrBatch(other));
        }
        EXPECT_EQ(window->Results().rowCount(), 0) << refusedRun;
        EXPECT_TRUE(Find<QLabel>("NotLoaded_Lab")->text().isEmpty()) << refusedRun;
        EXPECT_TRUE(Find<QProgressBar>("Progress_Bar")->isHidden()) << refusedRun;
        EXPECT_TRUE(Panel0().isEmpty()) << refusedRun;
        EXPECT_TRUE(Find<QLabel>("Elapsed_Lab")->text().isEmpty()) << refusedRun;
    }
}

TEST_F(MainWindowTest, ASingleLineBatchRunsTheTaskAlreadyLoaded) {
    const std::string loaded = Task("a.lvt", {"a.html"}, "outa.txt");
    Task("b.lvt", {"b.html"}, "outb.txt");
    const std::string batch = dir.Write("one.batch", "b.lvt\r\n");
    Open({QString::fromStdString(loaded)});
    // The one-line batch, naming b.lvt, is loaded while a.lvt is loaded.
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(batch));
    Action("Start_A")->trigger();
    // The run's output is a.lvt's two lines, and b.lvt's output file is never written.
    EXPECT_EQ(Lines("outa.txt"), 2);
    EXPECT_EQ(Output("outb.txt"), "(none)");
}

TEST_F(MainWindowTest, ExitAndTheCloseBoxDuringARunCloseOnceTheRunHasReturned) {
    for (const bool viaCloseBox : {false, true}) {
        // A task of its own each time: the run stopped before would be offered to go on.
        const std::string task =
            Task(viaCloseBox ? "shop2.lvt" : "shop.lvt", {"a.html", "b.html", "c.html"}, "out.txt");
        // Both passes share out.txt, so it is removed first to count this pass alone.
        QFile::remove(QString::fromStdString(dir.File("out.txt")));
        Open({QString::fromStdString(task)});
        // Shown so that the window hiding on close can be observed.
        window->show();
        bool stillShown = false;
        OnPage(1, 1, [&] {
            if (viaCloseBox)
                window->close();
            else
                Action("Exit_A")->trigger();
            // Still visible right after the request: the window waits for the run to return before
            // it closes.
            stillShown = window->isVisible();
        });
        Action("Start_A")->trigger();
        EXPECT_TRUE(stillShown);
        // Once Start_A has returned, the window is gone.
        EXPECT_FALSE(window->isVisible());
        // The page in progress was finished, so its two links are in the file.
        EXPECT_EQ(Lines("out.txt"), 2) << viaCloseBox;
    }
}

// Exit, or a polite kill while a dialog is open, during a page that never
// answers: the run stops, the page is cut after two seconds of the wait
// clock, what was stored stays, and the window closes.
TEST_F(MainWindowTest, ExitOrSigtermDuringARunCutsThePageThatHangsAndCloses) {
    test::TestHttpServer server;
    server.NeverAnswering("/never");
    server.Start();
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "Exit");
        // One window at a time holds the signals.
        window.reset();
        const std::string name = bySignal ? "kill" : "exit";
        // Per-pass names keep the two runs apart. The extra keys override Task's defaults, setting
        // MinRepeatTimes to 1 and the wait to 300 seconds.
        const std::string task = Task(name + ".lvt", {"a.html"}, name + ".out",
                                      {{"MaxWaitSeconds", "300"}, {"MinRepeatTimes", "1"}});
        dir.Write(name + ".lvt.txt",
                  Url("a.html") + "\r\n" + server.Url("/never") + "\r\nhttp://later/\r\n");
        Open({QString::fromStdString(task)});
        window->show();
        // Times below are read from this clock; the cut is expected between two and five seconds
        // of it.
        test::TFastClock clock;
        int64_t closedAt = -1;
        // As entry 2 begins, defers to the event loop, notes the time there, then either exits or
        // opens a modal dialog that is met by SIGTERM.
        QObject::connect(&window->Session(), &TRunSession::BeforeExectuteOneEntry, window.get(),
                         [&](const QString&, int No, int) {
                             if (No != 2)
                                 return;
                             QTimer::singleShot(0, window.get(), [&] {
                                 closedAt = clock.MonotonicMs();
                                 if (!bySignal) {
                                     Action("Exit_A")->trigger();
                                     return;
                                 }
                                 // Open until the signal cancels it.
                                 test::WhenModal([](QWidget*) { std::raise(SIGTERM); });
                                 Action("SpeedOptions_A")->trigger();
                             });
                         });
        Action("Start_A")->trigger();
        ASSERT_GE(closedAt, 0);
        // The time from the close request until Start_A returns.
        const int64_t took = clock.MonotonicMs() - closedAt;
        // At least two seconds, the cut after the wait, and under five: far below the 300 seconds
        // set in the task.
        EXPECT_GE(took, 2000);
        EXPECT_LT(took, 5000);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(Lines(name + ".out"), 2);
        // The run ended on entry 2, the hanging page, which is the one failed entry, with its URL
        // in the message.
        EXPECT_EQ(window->Session().EntryNo(), 2);
        ASSERT_EQ(window->Session().FailedEntries().size(), 1u);
        EXPECT_NE(window->Session().FailedEntries()[0].Message.find(server.Url("/never")),
                  std::string::npos);
    }
}

TEST_F(MainWindowTest, SigtermClosesTheWindowPastAModalDialogWithoutAQuestion) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    window->show();
    // Edited: Exit would ask whether to save, and nobody is there to answer.
    window->Session().TaskEdited();
    // SIGTERM is raised as soon as the edit dialog opens.
    test::WhenModal([](QWidget*) { std::raise(SIGTERM); });
    Action("Edit_A")->trigger();
    // The window closes within ten seconds although a modal dialog was open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
    // No save question or other message was shown.
    EXPECT_TRUE(messages->Messages.empty()) << messages->Messages[0].Text;
}

// Entries robots.txt forbids are never asked for, so they take no turn of
// their host: with a ten-minute host delay, a run of them after the host's
// robots.txt ends at once, on either engine of the window.
TEST_F(MainWindowTest, EntriesRobotsTxtForbidsWaitNoHostDelay) {
    test::TestHttpServer server;
    // This robots.txt disallows every path starting with /private, for any agent.
    server.Page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    server.Start();
    // The only entry actually fetched: a local page with one link, which gives the run's single
    // record.
    Page("local.html", "<a href=\"http://h/1\">one</a>");
    for (const bool browserEngine : {false, true}) {
        SCOPED_TRACE(browserEngine ? "browser engine" : "static engine");
        // Each pass makes its own window, the static engine first, then the browser engine.
        window.reset();
        // Two forbidden entries on the server come first, then the local page. The host delay is
        // 600000 ms, ten minutes.
        const std::string task = test::WriteListTask(
            dir, {server.Url("/private/1"), server.Url("/private/2"), Url("local.html")},
            {{"HostDelayMs", "600000"}, {"RespectRobotsTxt", "YES"}});
        if (browserEngine)
            OpenWithBrowserEngine({QString::fromStdString(task)});
        else
            Open({QString::fromStdString(task)});
        // A run that waited for the delay is stopped, and fails.
        bool waited = false;
        // A single-shot guard of 60 seconds. If it fires, the run waited for the delay, so the
        // guard flags that and stops both the session and the browser, letting the test go on.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            waited = true;
            window->Session().Stop(true);
            window->WB().Stop();
        });
        guard.start(60000);
        Action("Start_A")->trigger();
        EXPECT_FALSE(waited);
        // One record, from local.html; the two forbidden entries are the failed ones, and the run
        // log is printed if their count differs.
        EXPECT_EQ(window->RecordTotal(), 1);
        EXPECT_EQ(window->Session().FailedEntries().size(), 2u) << window->Session().RunLogText();
    }
}

TEST_F(MainWindowTest, AnErrorOfTheRunRestoresTheControlsThenShowsAnErrorBox) {
    // This link pattern makes the run fail with an error whose text includes "invalid mask".
    const std::string task = Task("bad.lvt", {"a.html"}, "out.txt", {{"LinkURL_Pattern", "[z-"}});
    Open({QString::fromStdString(task)});
    Action("Start_A")->trigger();
    ASSERT_EQ(messages->Messages.size(), 1u);
    // The failure is shown in an error box.
    EXPECT_EQ(messages->Messages[0].Icon, TMsgIcon::Error);
    EXPECT_NE(messages->Messages[0].Text.find("invalid mask"), std::string::npos);
    // The controls are put back: Start enabled, Stop disabled, panel 0 at "Finished!".
    EXPECT_TRUE(Action("Start_A")->isEnabled());
    EXPECT_FALSE(Action("Stop_A")->isEnabled());
    EXPECT_EQ(Panel0(), QStringLiteral("Finished!"));
}

TEST_F(MainWindowTest, ThePreRunCheckStopsARunBeforeAnythingChanges) {
    const std::string task = Task("shop.lvt", {"a.html"}, "missing-folder/out.txt");
    Open({QString::fromStdString(task)});
    Action("Start_A")->trigger();
    ASSERT_EQ(messages->Messages.size(), 1u);
    // The message gives the full output path.
    EXPECT_EQ(messages->Messages[0].Text,
              "Directory in '" + dir.File("missing-folder/out.txt") + "' does not exist!");
    // The box's caption is the window's title.
    EXPECT_EQ(messages->Messages[0].Caption, "shop.lvt - Linkvane");
    // Panel 0 stays empty: the run never got as far as "Started!".
    EXPECT_TRUE(Panel0().isEmpty());
    EXPECT_TRUE(Action("Start_A")->isEnabled());
}

/// A crawl into a SQLite link table of its own, in the folder Sub of Dir,
/// from index.html to three pages.
std::string CrawlTask(test::TempDir& Dir, const std::string& Sub) {
    // Creates the Links table in a new SQLite file under Sub. Processed defaults to 0, and the
    // task reads only rows not yet processed, in ID order.
    TDBQuery create;
    create.ConnectionString = "Provider=SQLite;Data Source=" + Dir.File(Sub + "/links.db");
    create.SQL = "CREATE TABLE Links (ID INTEGER PRIMARY KEY AUTOINCREMENT, LinkURL TEXT, "
                 "LinkText TEXT, PageLevel INTEGER, ParentID INTEGER, Processed BOOLEAN "
                 "DEFAULT 0, ExtractTime TEXT, ExtraData TEXT)";
    // index.html links to the three leaf pages, so a full run stores three records.
    Dir.Write(Sub + "/index.html",
              "<a href='a.html'>a</a><a href='b.html'>b</a><a href='c.html'>c</a>");
    create.ExecSQL();
    // The connection file names links.db without a folder.
    Dir.Write(Sub + "/links.udl", "Provider=SQLite;Data Source=links.db\r\n");
    for (const char* page : {"a.html", "b.html", "c.html"})
        Dir.Write(Sub + "/" + page, "<p>leaf</p>");
    // The task reads its entries from the table and writes the links it finds into the same table,
    // so each page's links become later entries. InitURL is index.html.
    return Dir.Write(
        Sub + "/table.lvt",
        test::TaskKeysText({{"TaskName", "Crawl"},
                            {"InputType", "2"},
                            {"Input.DBConnectionFileName", "links.udl"},
                            {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                                       "Processed=False ORDER BY ID"},
                            {"InitURL", "file://" + Dir.File(Sub + "/index.html")},
                            {"LinkCollectionNodePath", ".A"},
                            {"LinkText_Length_Min", "0"},
                            {"OutputType", "2"},
                            {"Output.DBConnectionFileName", "links.udl"},
                            {"TableSQL", "SELECT * FROM Links"},
                            {"MinRepeatTimes", "0"}}));
}

TEST_F(MainWindowTest, ALinkTableRunReportsOnlyWhenStopped) {
    const std::string task = CrawlTask(dir, "one");
    Open({QString::fromStdString(task)});
    std::vector<QString> progress;
    // Takes the progress line as each entry begins.
    QObject::connect(&window->Session(), &TRunSession::BeforeExectuteOneEntry, window.get(),
                     [&](const QString&, int, int) {
                         progress.push_back(Find<QLineEdit>("CurURL_Edt")->text());
                     });
    // Ends by itself: "Finished!" but no report.
    Action("Start_A")->trigger();
    // A link-table run that ends by itself shows no report.
    EXPECT_TRUE(messages->Messages.empty());
    EXPECT_EQ(Panel0(), QStringLiteral("Finished!"));
    // index.html's three links give three records.
    EXPECT_EQ(window->RecordTotal(), 3);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("table.lvt(Crawl) - Linkvane"));
    // The percentage counts the rows known so far: 100% at the end of the
    // first pass, then it falls as the next pass adds its rows.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_TRUE(progress[0].startsWith(QLatin1String("100.00% (1/1)  file://")));
    EXPECT_TRUE(progress[1].startsWith(QLatin1String("50.00% (2/4)  file://")));
    EXPECT_TRUE(progress[3].startsWith(QLatin1String("100.00% (4/4)  file://")));

    // Stopped (a fresh table): the report with the count so far.
    ASSERT_TRUE(window->Session().LoadTask(CrawlTask(dir, "two"), false));
    // Stop on the first page: its three links are stored first, giving "Got 3 Records".
    OnPage(1, 1, [&] { Action("Stop_A")->trigger(); });
    Action("Start_A")->trigger();
    ASSERT_EQ(messages->Messages.size(), 1u);
    EXPECT_EQ(messages->Messages[0].Text,
              "Task Finished! Got 3 Records."
              "\r\nPlease click 'View Result...' button to check the result."
              "\r\n\r\nThe run was stopped before its end.");
}

TEST_F(MainWindowTest, TheProgressAreaShowsTheQueueOfALinkTableRun) {
    const std::string task = CrawlTask(dir, "queue");
    Open({QString::fromStdString(task)});
    // Queue_Lab is hidden before any link-table run.
    auto* queue = Find<QLabel>("Queue_Lab");
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->isHidden());
    // Read often here, so that a read falls within the run's second row.
    window->Session().SetQueueWatchInterval(20);
    QString during;
    // During the second entry, waits for the label to report one row done, then keeps its text.
    OnPage(1, 2, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return queue->text().contains(QLatin1String("1 done")); },
                                    10000));
        during = queue->text();
    });
    Action("Start_A")->trigger();
    // At that point one row is done, three are to do, and all three were added within the last
    // five minutes.
    EXPECT_EQ(during, QStringLiteral("Queue: 3 to do, 1 done; 3 added in the last 5 min"));
    // Once more when the run has ended: every row done.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return queue->text() ==
                   QLatin1String("Queue: 0 to do, 4 done; 3 added in the last 5 min");
        },
        10000))
        << queue->text().toStdString();
    EXPECT_FALSE(queue->isHidden());
    // The tooltip breaks the queue down by page level.
    EXPECT_TRUE(queue->toolTip().contains(QLatin1String("Level 1: 0 to do, 3 done")))
        << queue->toolTip().toStdString();

    // A run over a URL list has no queue to show.
    ASSERT_TRUE(window->Session().LoadTask(Task("list.lvt", {"p.html"}, "out.txt"), false));
    Action("Start_A")->trigger();
    EXPECT_TRUE(queue->isHidden());
}

TEST_F(MainWindowTest, ASQLiteDatabaseNamedAsTheConnectionFileIsConnectedTo) {
    const std::string task = CrawlTask(dir, "direct");
    std::string text = test::ReadFileBytes(task);
    // "links.udl" is 9 characters, and each occurrence is swapped for "links.db", so both the
    // input and the output keys name the database file itself. Each search starts again from the
    // beginning.
    for (size_t at; (at = text.find("links.udl")) != std::string::npos;)
        text.replace(at, 9, "links.db");
    test::WriteFileBytes(task, text);
    Open({QString::fromStdString(task)});
    Action("Start_A")->trigger();
    // No message, and the same three records as through the connection file.
    EXPECT_TRUE(messages->Messages.empty()) << messages->Messages[0].Text;
    EXPECT_EQ(window->RecordTotal(), 3);
}

TEST_F(MainWindowTest, RowsHeldByAnotherWorkerAreCountedInTheStatusBar) {
    const std::string task = CrawlTask(dir, "held");
    TDBQuery table;
    table.ConnectionString = "Provider=SQLite;Data Source=" + dir.File("held/links.db");
    // The seed is another worker's for good; a.html is free.
    for (const char* sql :
         {"ALTER TABLE Links ADD COLUMN ClaimedBy TEXT",
          "ALTER TABLE Links ADD COLUMN ClaimedAt TEXT",
          "INSERT INTO Links (LinkURL, PageLevel, ParentID, ClaimedBy, ClaimedAt) VALUES "
          "('index.html', 0, 0, 'elsewhere', '9999/12/31 00:00:00')",
          "INSERT INTO Links (LinkURL, PageLevel, ParentID) VALUES ('a.html', 1, 1)"}) {
        table.SQL = sql;
        table.ExecSQL();
    }
    // Row 2 is then set to the full file URL of a.html, the one page this window may visit.
    const std::string a = "file://" + dir.File("held/a.html");
    table.SQL = "UPDATE Links SET LinkURL='" + a + "' WHERE ID=2";
    table.ExecSQL();
    // This query's connection is closed before the window runs on the same file, and is opened
    // again for the checks afterwards.
    table.Close();

    Open({QString::fromStdString(task)});
    auto* held = Find<QLabel>("HeldRows_Lab");
    ASSERT_NE(held, nullptr);
    std::vector<QString> visited;
    // The worker would wait for the held row as long as it is held: stop it
    // once its own row is done.
    QObject::connect(&window->Session(), &TRunSession::AfterExectuteOneEntry, window.get(),
                     [&](const QString& URL, int, int) {
                         visited.push_back(URL);
                         QTimer::singleShot(0, window.get(), [&] { Action("Stop_A")->trigger(); });
                     });
    Action("Start_A")->trigger();
    // Only a.html was visited; the held row never was.
    EXPECT_EQ(visited, std::vector<QString>{QString::fromStdString(a)});
    // The held-rows label counts the one claimed row.
    EXPECT_EQ(held->text(), QStringLiteral("1 row held by other workers"));

    // The held row is untouched: it is not processed and is still claimed by the other worker.
    table.SQL = "SELECT Processed, ClaimedBy FROM Links WHERE ID=1";
    table.Open();
    EXPECT_FALSE(table.FieldByName("Processed").AsBoolean());
    EXPECT_EQ(table.FieldByName("ClaimedBy").AsString(), "elsewhere");
    table.Close();

    // A new run starts with no count.
    ASSERT_TRUE(window->Session().LoadTask(CrawlTask(dir, "free"), false));
    Action("Start_A")->trigger();
    EXPECT_TRUE(held->text().isEmpty());
}

/// The rows of a link table as "ID ParentID PageLevel Processed URL" lines,
/// URLs below Folder shortened to their names.
std::vector<std::string> TableRows(const std::string& DB, const std::string& Folder) {
    TDBQuery table;
    table.ConnectionString = "Provider=SQLite;Data Source=" + DB;
    table.SQL = "SELECT ID, ParentID, PageLevel, Processed, LinkURL FROM Links ORDER BY ID";
    table.Open();
    std::vector<std::string> rows;
    // Walks every row in ID order.
    for (; !table.Eof(); table.Next()) {
        std::string url = table.FieldByName("LinkURL").AsString();
        // Drops everything up to and including Folder, so a URL below it keeps only its name; a
        // URL elsewhere is kept whole.
        if (const size_t at = url.find(Folder); at != std::string::npos)
            url.erase(0, at + Folder.size());
        // For example, row 2 with ParentID 1, PageLevel 1, processed, and a URL ending in Folder
        // then p1.html gives "2 1 1 done p1.html".
        rows.push_back(std::to_string(table.FieldByName("ID").AsInteger()) + " " +
                       std::to_string(table.FieldByName("ParentID").AsInteger()) + " " +
                       std::to_string(table.FieldByName("PageLevel").AsInteger()) + " " +
                       (table.FieldByName("Processed").AsBoolean() ? "done " : "open ") + url);
    }
    table.Close();
    return rows;
}

TEST_F(MainWindowTest, AnotherProcessReadingTheLinkTableLosesNothingOfAWindowCrawl) {
    const std::string task = CrawlTask(dir, "crawl");
    // Twelve pages below the start page, each with twelve leaves.
    std::string index;
    for (int i = 1; i <= 12; ++i) {
        const std::string page = "p" + std::to_string(i);
        index += "<a href='" + page + ".html'>" + page + "</a>";
        std::string leaves;
        for (int j = 1; j <= 12; ++j)
            leaves += "<a href='" + page + "-" + std::to_string(j) + ".html'>leaf</a>";
        dir.Write("crawl/" + page + ".html", leaves);
        for (int j = 1; j <= 12; ++j)
            dir.Write("crawl/" + page + "-" + std::to_string(j) + ".html", "<p>leaf</p>");
    }
    dir.Write("crawl/index.html", index);
    const std::string db = dir.File("crawl/links.db");
    const std::string folder = dir.File("crawl/");

    // What the command-line tool makes of the table, then the table emptied.
    test::TCliProcess cli({"run", "--quiet", task});
    ASSERT_TRUE(cli.Finish());
    ASSERT_EQ(cli.ExitCode(), 0) << cli.Err();
    const std::vector<std::string> expected = TableRows(db, folder);
    ASSERT_EQ(expected.size(), 1u + 12u + 144u);
    {
        TDBQuery table;
        table.ConnectionString = "Provider=SQLite;Data Source=" + db;
        // Empties the table. Clearing sqlite_sequence resets the AUTOINCREMENT counter, so the
        // window's run gets IDs from 1 again and its rows can compare equal to the tool's.
        for (const char* sql : {"DELETE FROM Links", "DELETE FROM sqlite_sequence"}) {
            table.SQL = sql;
            table.ExecSQL();
        }
    }

    Open({QString::fromStdString(task)});
    // The connection file is browsed for in the table's folder, as a person
    // setting up the task does, and the dialogs are left.
    test::WhenModal([](QWidget* Dialog) {
        auto* param = Dialog->findChild<QPushButton*>(QStringLiteral("InputDBConnection_Btn"));
        test::WhenModal([Dialog](QWidget* Browse) {
            EXPECT_EQ(Browse->objectName(), QStringLiteral("ConnectionDialog"));
            Browse->close();
            QTimer::singleShot(0, Dialog, [Dialog] { Dialog->close(); });
        });
        param->click();
    });
    Action("Edit_A")->trigger();
    // No file dialog is left to watch the folder.
    for (QWidget* widget : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<QFileDialog*>(widget), nullptr);

    // The reader: one line a read, a read every 200 ms.
    QProcess reader;
    reader.setWorkingDirectory(QString::fromStdString(folder));
    // Runs sqlite3 in the table's folder every 0.2 s and prints one line per read. Errors share
    // the stream, and toInt turns such a line into 0.
    reader.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("while :; do sqlite3 links.db 'SELECT COUNT(*) FROM Links' "
                                 "2>&1; sleep 0.2; done")});
    ASSERT_TRUE(reader.waitForStarted());
    // Each read's count of rows, in order.
    std::vector<int> counts;
    QByteArray pending;
    // Appends new output and turns each complete line into one count; a partial line waits in
    // pending until its LF arrives. It returns the number of reads so far.
    const auto readSoFar = [&] {
        pending += reader.readAllStandardOutput();
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            counts.push_back(pending.left(end).toInt());
        return counts.size();
    };
    // Now and then the run goes on only once the reader has read twice (so
    // one read began after this point): it must see at least the rows
    // stored up to the last such point.
    int storedBefore = 0;
    QObject::connect(&window->Session(), &TRunSession::AfterExectuteOneEntry, window.get(),
                     [&](const QString&, int No, int) {
                         // Acts only at entries 20, 40, ..., 140 of the 157. Seven such points,
                         // each waiting for two reads, account for the at least 14 reads checked
                         // at the end.
                         if (No % 20 != 0)
                             return;
                         // Two more reads after this one guarantee that at least one read began
                         // after this point.
                         const size_t before = readSoFar();
                         ASSERT_TRUE(
                             QTest::qWaitFor([&] { return readSoFar() >= before + 2; }, 10000));
                         // That latest read must see the seed row plus every record stored up to
                         // the previous point.
                         EXPECT_GE(counts.back(), 1 + storedBefore) << "entry " << No;
                         // The records stored so far become the bar for the next point.
                         storedBefore = window->RecordTotal();
                     });
    Action("Start_A")->trigger();
    // The reader loops forever, so it is killed once the run is over.
    reader.kill();
    reader.waitForFinished();
    EXPECT_GE(counts.size(), 14u);
    // 156 records, the twelve pages and 144 leaves; the start page's row is not counted as a
    // record.
    EXPECT_EQ(window->RecordTotal(), 12 + 144);
    // Same IDs, parents, levels, processed flags and URLs as after the tool's run.
    EXPECT_EQ(TableRows(db, folder), expected);
}

TEST_F(MainWindowTest, TheResultsSortFilterCopyAndOpenTheAddressesShown) {
    // b.html is listed before a.html, so run order and address order differ.
    const std::string task = Task("shop.lvt", {"b.html", "a.html"}, "out.txt");
    Open({QString::fromStdString(task)});
    Action("Start_A")->trigger();
    auto* view = Find<QTableView>("Results_View");
    ASSERT_EQ(view->model()->rowCount(), 4);
    const auto address = [&](int Row) {
        return view->model()
            ->index(Row, TResultsModel::AddressColumn)
            .data()
            .toString()
            .toStdString();
    };
    // Unsorted, rows follow the run: b.html's first link comes first.
    EXPECT_EQ(address(0), Url("b.html-1.html"));
    view->sortByColumn(TResultsModel::AddressColumn, Qt::AscendingOrder);
    EXPECT_EQ(address(0), Url("a.html-1.html"));
    // The filter matches regardless of case, so "B.HTML-2" leaves only b.html-2.html.
    Find<QLineEdit>("ResultsFilter_Edt")->setText(QStringLiteral("B.HTML-2"));
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_EQ(address(0), Url("b.html-2.html"));
    // Copy takes the row shown, not the row at that place in the run.
    view->selectRow(0);
    Find<QAction>("CopyResults_A")->trigger();
    // A table to paste: the header row, then the row, LF after each.
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Entry\tPage\tAddress\tText\tExtra Data"));
    EXPECT_TRUE(lines[1].contains(QString::fromStdString("\t" + Url("b.html-2.html") + "\t")));
    EXPECT_FALSE(lines[1].contains(u'\r'));
    EXPECT_EQ(lines[2], QString());
    // A double-click opens that address.
    Q_EMIT view->doubleClicked(view->model()->index(0, TResultsModel::TextColumn));
    ASSERT_EQ(desktop->Opened.size(), 1u);
    EXPECT_EQ(desktop->Opened[0].toString().toStdString(), Url("b.html-2.html"));

    // Another task (or this one again) starts with no filter: its rows show.
    ASSERT_TRUE(window->Session().LoadTask(task, false));
    EXPECT_EQ(Find<QLineEdit>("ResultsFilter_Edt")->text(), QString());
    Action("Start_A")->trigger();
    EXPECT_EQ(view->model()->rowCount(), 4);
}

// The address bar above the page: an address typed is shown, Back and
// Forward go through the pages shown, Reload loads the page again; Goto
// stays. During a run the bar leaves the page alone.
TEST_F(MainWindowTest, TheAddressBarShowsGoesBackForwardAndReloads) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    Page("b.html", "<p>b</p>");
    Open({QString::fromStdString(task)});
    ASSERT_TRUE(StartPageShown());
    auto* address = Find<QLineEdit>("Address_Edt");
    // A page counts as shown once the browser is at it and idle, and the address bar holds its
    // URL.
    const auto shown = [&](const std::string& Name) {
        return QTest::qWaitFor(
            [&] {
                return window->WB().LocationURL().toStdString() == Url(Name) &&
                       !window->WB().Busy() && address->text().toStdString() == Url(Name);
            },
            5000);
    };
    ASSERT_TRUE(shown("a.html"));
    // There is nothing to go back to on the first page.
    EXPECT_FALSE(Action("GoBack_A")->isEnabled());
    address->setFocus();
    address->selectAll();
    // Types over the selected address, then presses Return to navigate.
    QTest::keyClicks(address, QString::fromStdString(Url("b.html")));
    QTest::keyClick(address, Qt::Key_Return);
    ASSERT_TRUE(shown("b.html"));
    EXPECT_TRUE(Action("GoBack_A")->isEnabled());
    EXPECT_FALSE(Action("GoForward_A")->isEnabled());
    // The toolbar button, clicked with the mouse, goes back.
    QTest::mouseClick(Find<QToolButton>("GoBack_Btn"), Qt::LeftButton);
    ASSERT_TRUE(shown("a.html"));
    EXPECT_FALSE(Action("GoBack_A")->isEnabled());
    EXPECT_TRUE(Action("GoForward_A")->isEnabled());
    Action("GoForward_A")->trigger();
    ASSERT_TRUE(shown("b.html"));
    // The page is rewritten, so only a real reload shows the new text.
    Page("b.html", "<p>changed</p>");
    Action("Reload_A")->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !window->WB().Busy() && window->WB().Document().Body().InnerText() == "changed";
        },
        5000));
    // Back stays enabled after a reload: the history was kept.
    EXPECT_TRUE(Action("GoBack_A")->isEnabled());
    EXPECT_NE(Action("Goto_A"), nullptr);
    // No two actions share a short-cut (an ambiguous one fires neither).
    std::map<QString, QString> keys;
    // Every shortcut of every action goes into the map. emplace fails on a key's second use, and
    // the failure message names both actions.
    for (const QAction* action : window->findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts())
            EXPECT_TRUE(keys.emplace(key.toString(), action->objectName()).second)
                << key.toString().toStdString() << ": " << action->objectName().toStdString()
                << " and " << keys[key.toString()].toStdString();

    bool idleDuringRun = true;
    // During the first page, back, reload and typing in the address bar must all be off.
    OnPage(1, 1, [&] {
        idleDuringRun = Action("GoBack_A")->isEnabled() || Action("Reload_A")->isEnabled() ||
                        !address->isReadOnly();
    });
    Action("Start_A")->trigger();
    EXPECT_FALSE(idleDuringRun);
    // After the run the bar works again.
    EXPECT_TRUE(Action("Reload_A")->isEnabled());
    EXPECT_FALSE(address->isReadOnly());
}

// In a batch each row names its task; Export writes the rows as shown
// (filtered, sorted), as JSON Lines or CSV by the file's extension.
TEST_F(MainWindowTest, BatchRowsNameTheirTaskAndTheRowsShownAreExported) {
    Task("t1.lvt", {"a.html"}, "out1.txt");
    Task("t2.lvt", {"b.html"}, "out2.txt");
    const std::string batch = dir.Write("two.batch", "t1.lvt\r\nt2.lvt\r\n");
    Open({QString::fromStdString(dir.File("t1.lvt"))});
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(batch));
    auto* view = Find<QTableView>("Results_View");
    // The Task column is hidden before any batch run.
    EXPECT_TRUE(view->isColumnHidden(TResultsModel::TaskColumn));
    Action("Start_A")->trigger();
    EXPECT_FALSE(view->isColumnHidden(TResultsModel::TaskColumn));
    ASSERT_EQ(view->model()->rowCount(), 4);
    const auto cell = [&](int Row, int Column) {
        return view->model()->index(Row, Column).data().toString().toStdString();
    };
    // The first row comes from t1 and the last from t2.
    EXPECT_EQ(cell(0, TResultsModel::TaskColumn), "t1.lvt");
    // The batch has ended: the address bar is back.
    EXPECT_TRUE(Action("Reload_A")->isEnabled());
    EXPECT_EQ(cell(3, TResultsModel::TaskColumn), "t2.lvt");

    // A descending text sort puts "two" before "one"; the filter then keeps only t2.lvt's rows,
    // matching on the Task column.
    view->sortByColumn(TResultsModel::TextColumn, Qt::DescendingOrder);
    Find<QLineEdit>("ResultsFilter_Edt")->setText(QStringLiteral("t2.lvt"));
    ASSERT_EQ(view->model()->rowCount(), 2);
    const std::string jsonl = dir.File("shown.jsonl");
    // The next file dialog returns this path.
    test::ChooseFile(jsonl);
    Find<QToolButton>("ExportResults_Btn")->click();
    // One JSON object per line with keys in alphabetical order, rows in the view's sorted and
    // filtered order. entry_no is 1 because each task has a single entry.
    EXPECT_EQ(test::ReadFileBytes(jsonl),
              "{\"entry_no\":1,\"extra\":\"\",\"source\":\"" + Url("b.html") +
                  "\",\"task\":\"t2.lvt\",\"text\":\"two\",\"url\":\"" + Url("b.html-2.html") +
                  "\"}\n{\"entry_no\":1,\"extra\":\"\",\"source\":\"" + Url("b.html") +
                  "\",\"task\":\"t2.lvt\",\"text\":\"one\",\"url\":\"" + Url("b.html-1.html") +
                  "\"}\n");

    // A single task afterwards: no Task column, none in the file.
    ASSERT_TRUE(window->Session().OpenTaskOrBatch(dir.File("t1.lvt")));
    Find<QLineEdit>("ResultsFilter_Edt")->clear();
    Action("Start_A")->trigger();
    EXPECT_TRUE(view->isColumnHidden(TResultsModel::TaskColumn));
    const std::string csv = dir.File("shown.csv");
    // Written straight to a path. The CSV has no Task column, a header, then CRLF-ended rows; the
    // descending text sort still holds, so "two" comes before "one".
    window->ExportShownResults(csv);
    EXPECT_EQ(test::ReadFileBytes(csv), "url,text,extra,source,entry_no\r\n" +
                                            Url("a.html-2.html") + ",two,," + Url("a.html") +
                                            ",1\r\n" + Url("a.html-1.html") + ",one,," +
                                            Url("a.html") + ",1\r\n");
}

TEST_F(MainWindowTest, ATaskFileOrBatchListDroppedOnTheWindowIsOpened) {
    const std::string task = Task("shop.lvt", {"a.html"}, "out.txt");
    const std::string batch = dir.Write("night.batch", "shop.lvt\r\n");
    const std::string page = dir.File("a.html");
    Open({});
    // Sends a drag-enter carrying the files' URLs; the drop is sent only if the window accepts the
    // drag, and that acceptance is returned.
    const auto drop = [&](const std::vector<std::string>& Files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& f : Files)
            urls << QUrl::fromLocalFile(QString::fromStdString(f));
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        if (enter.isAccepted())
            QApplication::sendEvent(window.get(), &dropped);
        return enter.isAccepted();
    };
    // A lone page is refused and the title stays as it was.
    EXPECT_FALSE(drop({page}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Linkvane"));
    // A page together with a task is accepted, and the task is opened.
    EXPECT_TRUE(drop({page, task}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("shop.lvt - Linkvane"));
    EXPECT_TRUE(drop({batch}));
    // A dropped batch is opened, and the title shows task 1 of 1.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("1 of 1 Tasks - night.batch"));
}

TEST_F(MainWindowTest, TheBrowserEngineShowsItsPageInTheWindow) {
    TMain_Frm& frm = OpenWithBrowserEngine();
    // The browser engine's view widget is the window's child named WB.
    QWidget* view = static_cast<TWebEngineBrowser&>(frm.WB()).View();
    EXPECT_EQ(frm.findChild<QWidget*>(QStringLiteral("WB")), view);
    // The start page first (a blank one: no task), then one of ours.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm.WB().LocationURL() == "about:blank"; }, 10000));
    Page("p.html", "<p>x</p>");
    frm.WB().Navigate(QString::fromStdString(Url("p.html")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !frm.WB().Busy() && frm.WB().LocationURL().endsWith("p.html"); }, 10000));
    // Status panel 1 reads "Done" once the page has loaded.
    EXPECT_EQ(frm.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(),
              QStringLiteral("Done"));
    // This browser loads each page itself: fetching ahead is not for it,
    // and its controls say so; the host delay and robots.txt hold for it.
    bool disabledWithReason = false;
    // Inspects the speed options dialog when it opens, then cancels it.
    test::WhenModal([&](QWidget* Modal) {
        auto* options = qobject_cast<TOptions_Frm*>(Modal);
        ASSERT_NE(options, nullptr);
        // The prefetch count and per-host boxes are disabled, with the reason as their tooltip;
        // robots.txt, host delay and minimum wait stay enabled.
        disabledWithReason = !options->PrefetchCount_Cbo->isEnabled() &&
                             !options->PrefetchPerHost_Cbo->isEnabled() &&
                             options->PrefetchCount_Cbo->toolTip().toStdString() ==
                                 FetchOptionsUnusedReason(false) &&
                             options->RespectRobotsTxt_Chk->isEnabled() &&
                             options->HostDelayMs_Cbo->isEnabled() &&
                             options->MinWaitSeconds_Cbo->isEnabled();
        options->Cancel_Btn->click();
    });
    frm.findChild<QAction*>(QStringLiteral("SpeedOptions_A"))->trigger();
    EXPECT_TRUE(disabledWithReason);
}

} // namespace
} // namespace linkvane
