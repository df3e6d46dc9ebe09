// The run session: its signals, counters, closing lines and action states.
#include "control/RunSession.h"

#include "control/TaskControl.h"
#include "runner/RunnerFixture.h"
#include "support/LogFile.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "testlib/FastClock.h"
#include "testlib/SessionProbe.h"
#include "testlib/TestHttpServer.h"

#include <QTimer>
#include <sstream>

namespace linkvane {
namespace {

// Converts a QString to std::string so that the expectations compare with std::string literals and
// with the fixture's Url() results.
std::string Text(const QString& s) {
    return s.toStdString();
}

/// A session over the fixture's pages and task texts.
class RunSessionTest : public RunnerTest {
protected:
    // Writes the keys into "task.lvt" through TaskText, loads that file into the session and then
    // hands it the fixture's browser. Being an ASSERT inside a void helper, a failed load returns
    // only from this helper, not from the test that called it.
    void LoadSessionTask(const std::map<std::string, std::string>& keys) {
        ASSERT_TRUE(session.LoadTask(dir.Write("task.lvt", TaskText(keys)), false));
        session.SetBrowser(browser.get());
    }

    // Collects whatever the message handler shows, so tests can look for the session's messages in
    // it.
    std::ostringstream messages;
    // Declared after messages so it is built after the stream it writes into and destroyed before
    // it; for the fixture's lifetime, messages go to that stream instead of the real standard
    // error.
    const TMessageHandlerScope handler{std::make_shared<TStderrMessageHandler>(messages)};
    TRunSession session{""};
};

// Entry a.html has a next page (a2.html) reached through the "Next" keyword, and b.html has none.
// Each signal must reach listener A and then listener B, in connection order, before the next
// event fires.
TEST_F(RunSessionTest, SignalsReachEveryListenerInTheOrderOfTheEvents) {
    Page("a.html", "<a href=\"http://h/1\">one</a><a href=\"a2.html\">Next</a>");
    Page("a2.html", "<a href=\"http://h/2\">two</a>");
    Page("b.html", "<a href=\"http://h/3\">three</a>");
    List(Url("a.html") + "\r\n" + Url("b.html") + "\r\n");
    LoadSessionTask({{"NextPageNodeKeyword", "Next"}, {"LinkURL_Pattern", "http://h/*"}});
    std::vector<std::string> log;
    // `who` is captured by value so each of the eight lambdas keeps its own label after the loop
    // variable goes away.
    for (const std::string who : {"A", "B"}) {
        QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                         [&, who](const QString&, int no, int count) {
                             log.push_back(who + " before " + std::to_string(no) + "/" +
                                           std::to_string(count));
                         });
        QObject::connect(&session, &TRunSession::LinkStored, [&, who](const TLinkRecord& link) {
            log.push_back(who + " stored " + Text(link.LinkURL));
        });
        // The ExtractedOnePage arguments used here are the entry, its number, the next-page index
        // and the records of that page. The third argument is ignored.
        QObject::connect(&session, &TRunSession::ExtractedOnePage,
                         [&, who](const QString& entry, int no, int, int next, int records) {
                             // Even for the next page a2.html, the entry reported is the list
                             // entry a.html, with number 1.
                             EXPECT_EQ(Text(entry), Url(no == 1 ? "a.html" : "b.html"));
                             log.push_back(who + " page " + std::to_string(no) + " " +
                                           std::to_string(next) + " " + std::to_string(records));
                         });
        QObject::connect(&session, &TRunSession::AfterExectuteOneEntry,
                         [&, who](const QString&, int no, int) {
                             log.push_back(who + " after " + std::to_string(no));
                         });
    }
    // Execute returns the stored total: h/1 and h/2 for entry 1 and h/3 for entry 2, giving 3. The
    // next-page link is not stored because it does not match LinkURL_Pattern.
    EXPECT_EQ(test::TRunSessionProbe::Runner(session).Execute(), 3);
    const std::vector<std::string> expected = {
        "A before 1/2", "B before 1/2", "A stored http://h/1", "B stored http://h/1",
        "A page 1 0 1", "B page 1 0 1", "A stored http://h/2", "B stored http://h/2",
        "A page 1 1 1", "B page 1 1 1", "A after 1",           "B after 1",
        "A before 2/2", "B before 2/2", "A stored http://h/3", "B stored http://h/3",
        "A page 2 0 1", "B page 2 0 1", "A after 2",           "B after 2",
    };
    EXPECT_EQ(log, expected);
}

// CheckLinkValid listeners receive the url, the text and the valid flag by reference, so each one
// can rewrite or reject a link before it is written.
TEST_F(RunSessionTest, CheckLinkValidListenersRewriteInTurnAndDrop) {
    Page("p.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>"
                   "<a href=\"http://h/3\">three</a>");
    List(Url("p.html"));
    LoadSessionTask({{"LayoutType", "3"}});
    // This first listener appends "#x" and upper-cases the text of every link.
    QObject::connect(&session, &TRunSession::CheckLinkValid,
                     [](QString& url, QString& text, bool&) {
                         url += QStringLiteral("#x");
                         text = text.toUpper();
                     });
    // The second listener sees what the first left.
    QObject::connect(&session, &TRunSession::CheckLinkValid,
                     [](QString& url, QString& text, bool& valid) {
                         EXPECT_TRUE(url.endsWith(QStringLiteral("#x")));
                         if (text == QStringLiteral("TWO")) {
                             valid = false;
                         }
                     });
    // Three links are offered and "TWO" is rejected, so 2 are stored. With layout 3, each line of
    // the output file is url, tab, text, CRLF.
    EXPECT_EQ(test::TRunSessionProbe::Runner(session).Execute(), 2);
    EXPECT_EQ(Output(), "http://h/1#x\tONE\r\nhttp://h/3#x\tTHREE\r\n");
}

// Each row tests one filter. "Again" repeats keep/1 on the same page and is dropped. "other" fails
// the pattern. "x" is shorter than LinkText_Length_Min 2. "Dropped" is refused by the listener.
// The keep/4 link keeps its query, with "&amp;" decoded to "&".
TEST_F(RunSessionTest, LinkStoredOncePerStoredLinkWithTheStoredValues) {
    Page("p.html", "<table>"
                   "<tr><td><a href=\"http://h/keep/1\">One</a></td><td>x1</td></tr>"
                   "<tr><td><a href=\"http://h/keep/1\">Again</a></td><td>x2</td></tr>"
                   "<tr><td><a href=\"http://h/other\">Other</a></td><td>x3</td></tr>"
                   "<tr><td><a href=\"http://h/keep/2\">x</a></td><td>x4</td></tr>"
                   "<tr><td><a href=\"http://h/keep/3\">Dropped</a></td><td>x5</td></tr>"
                   "<tr><td><a href=\"http://h/keep/4?id=7&amp;s=1\">Four</a></td><td></td></tr>"
                   "</table>");
    // The second entry "." shows p.html again. The duplicate check starts afresh there, so the
    // same two links are stored a second time.
    List(Url("p.html") + "\r\n.\r\n");
    LoadSessionTask({{"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"},
                     {"LinkURL_Pattern", "http://h/keep/*"},
                     {"LinkText_Length_Min", "2"},
                     {"URLDataPattern", "keep/*"},
                     {"LayoutType", "3"}});
    QObject::connect(
        &session, &TRunSession::CheckLinkValid,
        [](QString&, QString& text, bool& valid) { valid = text != QStringLiteral("Dropped"); });
    std::vector<std::string> stored;
    QObject::connect(&session, &TRunSession::LinkStored, [&](const TLinkRecord& link) {
        stored.push_back(Text(link.PageURL) + " | " + Text(link.LinkURL) + " | " +
                         Text(link.LinkText) + " | " + Text(link.ExtraData) + " | " +
                         std::to_string(link.PageLevel) + " " + std::to_string(link.ParentID) +
                         " entry " + std::to_string(link.EntryNo));
    });
    // The second entry (".") shows the same page again: duplicates count per page.
    EXPECT_EQ(test::TRunSessionProbe::Runner(session).Execute(), 4);
    const std::string page = Url("p.html");
    const std::vector<std::string> expected = {
        page + " | 1 | One | x1 | 1 0 entry 1",
        page + " | 4?id=7&s=1 | Four |  | 1 0 entry 1",
        page + " | 1 | One | x1 | 1 0 entry 2",
        page + " | 4?id=7&s=1 | Four |  | 1 0 entry 2",
    };
    // Both stored links are at page level 1 with parent 0, and each carries the number of the
    // entry it came from.
    EXPECT_EQ(stored, expected);
    const std::string lines = "1\tOne\tx1\r\n4?id=7&s=1\tFour\r\n";
    // An empty ExtraData leaves no trailing tab: "4?id=7&s=1\tFour" ends right after the text.
    EXPECT_EQ(Output(), lines + lines);
}

// A listener connected from inside BeforeExectuteOneEntry for entry 2 hears only the links stored
// after that point.
TEST_F(RunSessionTest, AListenerThatJoinsDuringTheRunHearsFromThenOn) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html") + "\r\n" + Url("p.html") + "\r\n");
    LoadSessionTask({});
    int stored = 0;
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                     [&](const QString&, int no, int) {
                         if (no == 2) {
                             QObject::connect(&session, &TRunSession::LinkStored,
                                              [&](const TLinkRecord&) { ++stored; });
                         }
                     });
    EXPECT_EQ(test::TRunSessionProbe::Runner(session).Execute(), 2);
    // Only the h/1 of the second entry is counted, not the one stored during entry 1.
    EXPECT_EQ(stored, 1);
}

// The middle entry cannot be loaded. ExtractedOnePage still fires for it, and the total stays at
// 2, which gives "2:2".
TEST_F(RunSessionTest, CountersAndTheClosingLinesFollowTheRun) {
    Page("p.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>");
    List(Url("p.html") + "\r\n" + Url("missing.html") + "\r\n" + Url("p.html") + "\r\n");
    LoadSessionTask({});
    std::vector<std::string> seen;
    QObject::connect(&session, &TRunSession::ExtractedOnePage,
                     [&](const QString&, int, int, int, int) {
                         seen.push_back(std::to_string(session.EntryNo()) + ":" +
                                        std::to_string(session.RecordTotal()));
                     });
    std::vector<std::string> notLoaded;
    QObject::connect(&session, &TRunSession::EntryNotLoaded,
                     [&](const QString&, const std::string& m) { notLoaded.push_back(m); });
    int finished = -1;
    QObject::connect(&session, &TRunSession::TaskFinished,
                     [&](int records) { finished = records; });
    // Set before each Start in these tests; the session's behaviour with this flag is taken as
    // given here.
    session.SetCloseAfterRun(true);
    EXPECT_TRUE(session.Start());
    // TaskFinished carries the run's total, 2 links from each of the two loaded entries.
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:2", "2:2", "3:4"}));
    EXPECT_EQ(notLoaded.size(), 1u);
    // ClosingLines joins the finish line and the count of entries not loaded with "\n".
    EXPECT_EQ(session.ClosingLines(4),
              "Task Finished! Got 4 Records.\n1 entry could not be loaded");
    EXPECT_EQ(session.NotLoadedText(), "1 entry could not be loaded");

    // A run whose entries all load closes with the one line.
    List(Url("p.html") + "\r\n");
    // Start reads the rewritten list afresh, and the counters start again: the total is 2, not 6.
    EXPECT_TRUE(session.Start());
    EXPECT_EQ(session.RecordTotal(), 2);
    EXPECT_EQ(session.ClosingLines(2), "Task Finished! Got 2 Records.");
    EXPECT_EQ(session.NotLoadedText(), "");
    EXPECT_EQ(session.Outcome(), TRunOutcome::AllLoaded);
}

// The end of a run names every entry it could not load and why; the list
// of them is the one a rerun takes, the entries as the list holds them.
TEST_F(RunSessionTest, TheClosingReportNamesEachFailedEntryWithItsReason) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    // The entries are relative names. URLPrefix turns each one into a file URL under the fixture
    // directory.
    List("p.html\r\nmissing-1.html\r\np.html\r\nmissing-2.html\r\n");
    LoadSessionTask({{"URLPrefix", "file://" + dir.Path() + "/"}});
    session.SetCloseAfterRun(true);
    EXPECT_TRUE(session.Start());
    ASSERT_EQ(session.FailedEntries().size(), 2u);
    // The rerun list keeps the entries exactly as written in the list, each followed by "\n", not
    // the prefixed URLs.
    EXPECT_EQ(session.FailedEntryList(), "missing-1.html\nmissing-2.html\n");
    const std::string report = session.ClosingReport(session.RecordTotal());
    const std::string log = session.RunLogText();
    for (const auto& failed : session.FailedEntries()) {
        // Each message names the full URL the entry became, not the relative name.
        const std::string url = Url(failed.Entry.toStdString());
        EXPECT_NE(failed.Message.find(url), std::string::npos) << failed.Message;
        EXPECT_FALSE(failed.Cut);
        // In the report, each failure message sits on its own line, indented by two spaces after a
        // CRLF.
        EXPECT_NE(report.find("\r\n  " + failed.Message), std::string::npos) << report;
        EXPECT_NE(log.find(failed.Message), std::string::npos) << log;
    }
    // rfind with position 0 is a starts-with check, so the report must open with the finish line.
    EXPECT_EQ(report.rfind("Task Finished! Got 2 Records.\r\n", 0), 0u) << report;
    // A blank line separates the finish line from the count of failed entries, which uses the
    // plural "entries" for two.
    EXPECT_NE(report.find("\r\n\r\n2 entries could not be loaded\r\n  "), std::string::npos)
        << report;

    // The next run starts with none.
    List("p.html\r\n");
    EXPECT_TRUE(session.Start());
    EXPECT_TRUE(session.FailedEntries().empty());
    EXPECT_EQ(session.FailedEntryList(), "");
    // After a run where every entry loaded, the report carries no failure text from the earlier
    // run.
    EXPECT_EQ(session.ClosingReport(1).find("Cannot open"), std::string::npos);
}

// Stop gives the page under way two seconds (of the wait clock) to finish,
// not the whole time-out: one press ends a page that never answers.
TEST_F(RunSessionTest, OneStopEndsAPageThatNeverAnswersAfterTwoSeconds) {
    // This server accepts the request for /never but never answers it, so only Stop can end that
    // entry.
    test::TestHttpServer never;
    never.NeverAnswering("/never");
    never.Start();
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html") + "\r\n" + never.Url("/never") + "\r\n" + Url("p.html") + "\r\n");
    // Polled page waits, whose time is the fast clock's.
    LoadSessionTask({{"MaxWaitSeconds", "300"}, {"MinRepeatTimes", "1"}});
    session.SetCloseAfterRun(true);
    test::TFastClock clock;
    int64_t stoppedAt = -1;
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                     [&](const QString&, int URLNo, int) {
                         if (URLNo != 2)
                             return;
                         // The Stop is posted through the event loop with a zero delay, so it
                         // lands while entry 2's load is under way rather than inside the signal
                         // that starts it.
                         QTimer::singleShot(0, [&] {
                             session.StopCommand();
                             stoppedAt = clock.MonotonicMs();
                         });
                     });
    EXPECT_TRUE(session.Start());
    ASSERT_GE(stoppedAt, 0);
    const int64_t took = clock.MonotonicMs() - stoppedAt;
    // Measured on the fast clock, the stop must take at least the two-second grace and well under
    // the 300-second time-out.
    EXPECT_GE(took, 2000);
    EXPECT_LT(took, 5000);
    EXPECT_EQ(session.Outcome(), TRunOutcome::Stopped);
    // The run ends on entry 2, and entry 3 never starts. The failure message names the URL that
    // never answered.
    EXPECT_EQ(session.EntryNo(), 2);
    ASSERT_EQ(session.FailedEntries().size(), 1u);
    EXPECT_NE(session.FailedEntries()[0].Message.find(never.Url("/never")), std::string::npos);

    // The next run's pages wait as long as they need.
    List(Url("p.html") + "\r\n");
    // The shortened wait belongs only to the stopped run, so this run loads normally.
    EXPECT_TRUE(session.Start());
    EXPECT_EQ(session.Outcome(), TRunOutcome::AllLoaded);
}

// Each case gives the pages read, the entries done, the entry count and the elapsed seconds. When
// pages or seconds are 0, the text is empty. When the count is 0 (unknown) or every entry is done,
// the time-left part is left out.
TEST(RunRateTextTest, PagesAMinuteAndTheTimeTheEntriesLeftTake) {
    const struct {
        int Pages, Done, Count;
        qint64 Seconds;
        const char* Text;
    } cases[] = {
        {0, 0, 10, 5, ""},                                 // no page yet
        {3, 1, 10, 0, ""},                                 // no time yet
        {3, 1, 10, 60, "3.0 pages/min, about 9 min left"}, // next pages count as pages
        {40, 20, 30, 120, "20 pages/min, about 1 min left"},
        {5, 5, 6, 10, "30 pages/min, about 2 s left"},
        {2, 1, 200, 30, "4.0 pages/min, about 1 h 40 min left"},
        {9, 9, 9, 60, "9.0 pages/min"}, // every entry done
        {7, 3, 0, 60, "7.0 pages/min"}, // entries not known in advance (a link table)
    };
    // On a failure, the case's four inputs are streamed into the message.
    for (const auto& c : cases)
        EXPECT_EQ(Text(RunRateText(c.Pages, c.Done, c.Count, c.Seconds)), c.Text)
            << c.Pages << " " << c.Done << " " << c.Count << " " << c.Seconds;
}

// The progress line marks an entry whose host is being slowed (here after
// a 429 that asks for a minute), in the window and on the command line alike.
TEST_F(RunSessionTest, TheProgressLineShowsWhenTheEntrysHostIsSlowed) {
    // server is the fixture's own test server, and the 429 reply on /busy asks its host to wait 60
    // seconds.
    server.Page("/ok", "<a href='http://h/1'>1</a>");
    server.Server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "60");
        res.set_content("busy", "text/plain");
    });
    server.Start();
    // A second server gives a different host, whose entries must not be marked as slowed.
    test::TestHttpServer other;
    other.Page("/ok", "<a href='http://h/2'>2</a>");
    other.Start();
    const std::string ok = server.Url("/ok"), busy = server.Url("/busy"),
                      elsewhere = other.Url("/ok");
    List(ok + "\r\n" + busy + "\r\n" + ok + "\r\n" + elsewhere + "\r\n");
    // Up to 4 fetches per host are allowed, with no prefetching.
    LoadSessionTask({{"PrefetchPerHost", "4"}, {"PrefetchCount", "0"}});
    std::vector<std::string> lines;
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry, [&](const QString&, int, int) {
        lines.push_back(Text(session.ProgressLine()));
    });
    EXPECT_TRUE(session.Start());
    // The percentage is entry/count with two decimals. The slowed note appears only on the entry
    // after the 429 from the same host, which is then allowed "2 at once".
    const std::vector<std::string> expected = {
        "25.00% (1/4)  " + ok,
        "50.00% (2/4)  " + busy,
        "75.00% (3/4)  " + ok + "  (host slowed: 2 at once)",
        "100.00% (4/4)  " + elsewhere,
    };
    EXPECT_EQ(lines, expected);
    // The run is over: no host is slowed any more.
    EXPECT_EQ(Text(session.ProgressLine()), "100.00% (4/4)  " + elsewhere);
}

// stopAt is compared with entry numbers, which start at 1, so 0 never stops.
TEST_F(RunSessionTest, TheOutcomeAndTheClosingLineTellAStoppedRunApart) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    const std::string ok = Url("p.html"), missing = Url("missing.html");
    // Set once, and it holds for every run in the loop.
    session.SetCloseAfterRun(true);
    const struct {
        std::string list;
        int stopAt; ///< the entry whose start brings Stop; 0 for none
        TRunOutcome outcome;
        std::string closing;
    } cases[] = {
        {ok + "\r\n" + ok, 0, TRunOutcome::AllLoaded, "Task Finished! Got 2 Records."},
        {ok + "\r\n" + missing, 0, TRunOutcome::SomeNotLoaded,
         "Task Finished! Got 1 Records.\n1 entry could not be loaded"},
        {missing + "\r\n" + missing, 0, TRunOutcome::NoneLoaded,
         "Task Finished! Got 0 Records.\n2 entries could not be loaded"},
        {ok + "\r\n" + ok + "\r\n" + ok, 2, TRunOutcome::Stopped, "Task Stopped! Got 2 Records."},
        {missing + "\r\n" + ok, 1, TRunOutcome::Stopped,
         "Task Stopped! Got 0 Records.\n1 entry could not be loaded"},
        // A run after a stopped one starts afresh.
        {ok, 0, TRunOutcome::AllLoaded, "Task Finished! Got 1 Records."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        List(c.list + "\r\n");
        LoadSessionTask({});
        // Disconnected after each run. The lambda holds a reference to that iteration's case, so
        // an old listener left connected would stop later runs at its own entry.
        const QMetaObject::Connection stop = QObject::connect(
            &session, &TRunSession::BeforeExectuteOneEntry, [&](const QString&, int no, int) {
                if (no == c.stopAt)
                    session.Stop();
            });
        EXPECT_TRUE(session.Start());
        QObject::disconnect(stop);
        EXPECT_EQ(session.Outcome(), c.outcome);
        EXPECT_EQ(session.ClosingLines(session.RecordTotal()), c.closing);
    }
    // A stop outside a run changes nothing.
    session.Stop();
    // The outcome of the last run, AllLoaded, is still reported.
    EXPECT_EQ(session.Outcome(), TRunOutcome::AllLoaded);
}

TEST_F(RunSessionTest, ActionStatesFollowTheWindowState) {
    using S = TWindowState;
    // Builds one digit per action in the fixed order FileCommands, Save, SaveAs, Start, Pause,
    // Stop, ViewResult.
    const auto states = [this] {
        const TActionStates a = session.ActionStates();
        std::string text;
        for (const bool on :
             {a.FileCommands, a.Save, a.SaveAs, a.Start, a.Pause, a.Stop, a.ViewResult}) {
            text += on ? '1' : '0';
        }
        return text;
    };
    EXPECT_EQ(session.State(), S::NoTask);
    EXPECT_EQ(states(), "1000000");
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html"));
    LoadSessionTask({});
    EXPECT_EQ(session.State(), S::Loaded);
    // A loaded task can be started but not saved.
    EXPECT_EQ(states(), "1001000");
    session.TaskEdited();
    EXPECT_TRUE(session.ModifiedSinceSaved());
    // An edit turns on Save and Save As.
    EXPECT_EQ(states(), "1111000");
    std::string during;
    QObject::connect(&session, &TRunSession::BeforeExectuteOneEntry,
                     [&](const QString&, int, int) { during = states(); });
    session.SetCloseAfterRun(true);
    EXPECT_TRUE(session.Start());
    // During a run, only Pause, Stop and ViewResult are on.
    EXPECT_EQ(during, "0000111");
    // An edited task stays edited after its run.
    EXPECT_EQ(session.State(), S::Modified);
    // After a run, ViewResult stays on, and the Modified state is kept.
    EXPECT_EQ(states(), "1111001");
    session.TaskSaved();
    EXPECT_FALSE(session.ModifiedSinceSaved());
    EXPECT_EQ(states(), "1011001");
    // Any other task is as loaded after its run: Save and Save As are off.
    EXPECT_TRUE(session.Start());
    // Once saved and run again, the task is back to the Loaded actions plus ViewResult.
    EXPECT_EQ(states(), "1001001");
}

TEST_F(RunSessionTest, CancelAfterNewBringsBackTheTaskLoadedBefore) {
    test::TempDir program;
    // NewTask takes its template from Template/NewTask.lvt under the program directory. It is
    // reset at the end so that later tests do not see this one.
    SetProgramDir(program.Path());
    program.Write("Template/NewTask.lvt", test::RunnableTaskText({{"TaskName", "Template"}}));
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html"));
    LoadSessionTask({{"TaskName", "Mine"}});
    const std::string file = session.CurrentTaskFile();
    // Its edits not saved yet come back with it.
    TTaskParams edited = session.TaskParams();
    edited.ExtractParam.LinkURL_Pattern = "http://h/*";
    session.SetTaskParams(edited);
    session.TaskEdited();
    const std::string caption = session.Caption();

    // NewTask replaces the current task with the template, which belongs to no file.
    ASSERT_TRUE(session.NewTask());
    EXPECT_EQ(session.TaskParams().InputParam.TaskName, "Template");
    EXPECT_TRUE(session.CurrentTaskFile().empty());
    // Cancelling brings back the earlier task with its unsaved edits, its file, its Modified state
    // and its caption.
    EXPECT_TRUE(session.EditCancelled());
    EXPECT_TRUE(session.TaskParams() == edited);
    EXPECT_EQ(session.CurrentTaskFile(), file);
    EXPECT_EQ(session.State(), TWindowState::Modified);
    EXPECT_EQ(session.Caption(), caption);
    // Its relative names count from its file again: it runs its own list.
    session.SetCloseAfterRun(true);
    EXPECT_TRUE(session.Start());
    // The list of the restored task is found relative to its own file again, so its one entry
    // gives 1 record.
    EXPECT_EQ(session.RecordTotal(), 1);
    // After the run there is no earlier task left to bring back.
    EXPECT_FALSE(session.EditCancelled());

    // Confirmed, the new task stays; so it does once another task is loaded.
    ASSERT_TRUE(session.NewTask());
    const TParamFormValues shown = session.EditFormValues();
    // Applying the form as shown confirms the new task, so a cancel no longer restores anything.
    session.ApplyParamForm(shown, shown);
    EXPECT_FALSE(session.EditCancelled());
    EXPECT_EQ(session.TaskParams().InputParam.TaskName, "Template");
    ASSERT_TRUE(session.NewTask());
    // Loading another task after NewTask also ends the chance to cancel.
    ASSERT_TRUE(session.LoadTask(file));
    EXPECT_FALSE(session.EditCancelled());
    EXPECT_EQ(session.TaskParams().InputParam.TaskName, "Mine");
    SetProgramDir("");
}

TEST_F(RunSessionTest, ViewResultOpensTheResultFilesThatExist) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html"));
    // Layout 5 writes the fixture's output file plus a second file named with "_URL".
    LoadSessionTask({{"LayoutType", "5"}});
    // Only files that exist are offered, so nothing is listed before the output exists.
    EXPECT_TRUE(session.ResultFilesToView().empty());
    dir.Write("out.txt", "");
    EXPECT_EQ(session.ResultFilesToView(), (std::vector<std::string>{dir.File("out.txt")}));
    dir.Write("out_URL.txt", "");
    EXPECT_EQ(session.ResultFilesToView(),
              (std::vector<std::string>{dir.File("out.txt"), dir.File("out_URL.txt")}));
    // Only the two-file layout has a second file.
    LoadSessionTask({{"LayoutType", "3"}});
    EXPECT_EQ(session.ResultFilesToView(), (std::vector<std::string>{dir.File("out.txt")}));
}

// Unlike Start after OpenTaskOrBatch with a task already loaded, RunFile on a list of one name
// runs the named task.
TEST_F(RunSessionTest, RunFileRunsEveryTaskOfABatchListEvenOfOne) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html"));
    dir.Write("first.lvt", TaskText({}));
    dir.Write("one.BATCH", "first.lvt\r\n");
    std::vector<int> finished;
    QObject::connect(&session, &TRunSession::TaskFinished,
                     [&](int records) { finished.push_back(records); });
    session.SetBrowser(browser.get());
    session.SetCloseAfterRun(true);
    EXPECT_TRUE(session.RunFile(dir.File("one.BATCH")));
    EXPECT_EQ(finished, (std::vector<int>{1}));
    EXPECT_TRUE(session.RunFile(dir.File("first.lvt")));
    EXPECT_EQ(finished, (std::vector<int>{1, 1}));
    // A file that does not exist returns false, and TaskFinished does not fire.
    EXPECT_FALSE(session.RunFile(dir.File("none.lvt")));
    EXPECT_EQ(finished.size(), 2u);
}

TEST_F(RunSessionTest, ABatchListOpenedBeforeAnyTaskCanBeStarted) {
    Page("p.html", "<a href=\"http://h/1\">one</a>");
    List(Url("p.html"));
    dir.Write("first.lvt", TaskText({}));
    dir.Write("second.lvt", TaskText({}));
    std::vector<int> finished;
    // Two tasks, then a list of one: Start runs what the list names.
    for (const std::string list : {"first.lvt\r\nsecond.lvt\r\n", "second.lvt\r\n"}) {
        // A new session each time means no task is loaded before the list is opened.
        TRunSession fresh{""};
        QObject::connect(&fresh, &TRunSession::TaskFinished,
                         [&](int records) { finished.push_back(records); });
        fresh.SetBrowser(browser.get());
        fresh.SetCloseAfterRun(true);
        EXPECT_FALSE(fresh.ActionStates().Start);
        ASSERT_TRUE(fresh.OpenTaskOrBatch(dir.Write("night.batch", list)));
        EXPECT_TRUE(fresh.ActionStates().Start) << list;
        EXPECT_TRUE(fresh.Start());
        // After a batch run, the current task is the last one the list names.
        EXPECT_EQ(fresh.CurrentTaskFile(), dir.File("second.lvt"));
    }
    // The first list finishes two tasks and the second one, so three totals of 1.
    EXPECT_EQ(finished, (std::vector<int>{1, 1, 1}));
    // An empty list gives nothing to start.
    ASSERT_TRUE(session.OpenTaskOrBatch(dir.Write("empty.batch", "")));
    EXPECT_FALSE(session.ActionStates().Start);
}

TEST_F(RunSessionTest, WarningsGoToTheirListenerOrTheErrorLog) {
    test::TempDir logs;
    SetLogDir(logs.Path() + "/");
    // The explicit length keeps the bytes after the embedded NUL, which the plain const char*
    // constructor would cut off at the NUL.
    dir.Write("list.txt", std::string("http://h/1\r\n\0http://h/2\r\n", 24));
    LoadSessionTask({});
    QStringList entries;
    // With no Warning listener connected, the NUL warning goes to the error log.
    test::TRunSessionProbe::Runner(session).LoadEntryList(entries, "list.txt");
    std::vector<std::string> warnings;
    {
        // The context object ends the connection when the block closes.
        QObject context;
        QObject::connect(&session, &TRunSession::Warning, &context,
                         [&](const std::string& m) { warnings.push_back(m); });
        // With a listener connected, the same warning reaches it instead, exactly once.
        test::TRunSessionProbe::Runner(session).LoadEntryList(entries, "list.txt");
    }
    EXPECT_EQ(warnings.size(), 1u);
    // The log file name comes from the current time, so it is read before anything else changes
    // the log directory.
    const std::string log = test::ReadFileBytes(LogFileName(std::time(nullptr)));
    SetLogDir("");
    EXPECT_NE(log.find("holds a NUL character in line 2"), std::string::npos) << log;
}

TEST_F(RunSessionTest, StartOnAnInterruptedRunAsksWhetherToContinueIt) {
    test::TempDir state;
    // The state of an interrupted run is kept under the program directory, which is a temporary
    // one here.
    SetProgramDir(state.Path());
    std::string list;
    for (const char* name : {"a", "b", "c"}) {
        Page(std::string(name) + ".html",
             std::string("<a href='http://h/") + name + "'>" + name + "</a>");
        list += Url(std::string(name) + ".html") + "\r\n";
    }
    List(list);
    LoadSessionTask({});
    // Stop comes during entry 2's page, so that entry does not count as done.
    auto stop = QObject::connect(&session, &TRunSession::ExtractedOnePage,
                                 [&](const QString&, int no, int, int, int) {
                                     if (no == 2)
                                         session.Stop();
                                 });
    EXPECT_EQ(session.ResumeQuestion(), "");
    ASSERT_TRUE(session.Start());
    QObject::disconnect(stop);
    EXPECT_EQ(Output(), "http://h/a\r\nhttp://h/b\r\n");
    // Stop came during entry 2: it is visited again.
    EXPECT_EQ(session.ResumeQuestion(), "Continue the interrupted run from entry 2 of 3?");
    // Cancel starts nothing and keeps the question for the next Start.
    EXPECT_FALSE(session.Start(TRunSession::TResumeAnswer::Cancel));
    EXPECT_EQ(session.ResumeQuestion(), "Continue the interrupted run from entry 2 of 3?");
    ASSERT_TRUE(session.Start(TRunSession::TResumeAnswer::Continue));
    // Continuing runs from entry 2, and the output then holds each of the three links once.
    EXPECT_EQ(Output(), "http://h/a\r\nhttp://h/b\r\nhttp://h/c\r\n");
    EXPECT_EQ(session.ResumeQuestion(), "");
    // StartOver ignores the interrupted state and runs all three entries again, appending to the
    // output.
    ASSERT_TRUE(session.Start(TRunSession::TResumeAnswer::StartOver));
    EXPECT_EQ(Output(), "http://h/a\r\nhttp://h/b\r\nhttp://h/c\r\nhttp://h/a\r\nhttp://h/b\r\n"
                        "http://h/c\r\n");
    SetProgramDir("");
}

} // namespace
} // namespace linkvane
