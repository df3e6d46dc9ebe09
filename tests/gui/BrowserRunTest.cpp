// Whole runs of the task runner and of linkvane-cli over the browser engine.
#include "browser/PageWaitSettings.h"
#include "browser/TStaticWebBrowser.h"
#include "browser/WebTools.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "runner/uURLExtractor.h"
#include "support/LogFile.h"
#include "testlib/RunEvents.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"

namespace linkvane {
namespace {

/// A list of three pages in one address; the "next" button's handler
/// replaces the list and removes itself on the last page.
const char* const ScriptPagedList = R"(<body><ul id="list"></ul><button id="next">next</button>
<script>
  let page = 1;
  function show() {
    const list = document.getElementById('list');
    list.innerHTML = '';
    for (let i = 1; i <= 2; ++i)
      list.insertAdjacentHTML('beforeend',
          '<li><a href="/item?p=' + page + '&i=' + i + '">item ' + page + '.' + i + '</a></li>');
    if (page === 3)
      document.getElementById('next').remove();
  }
  document.getElementById('next').addEventListener('click', () => { ++page; show(); });
  show();
</script></body>)";

// Fixture for whole runs: each test gets its own HTTP server and its own temporary directory, and
// the task files written there send their results to out.txt in that directory.
class BrowserRunTest : public ::testing::Test {
protected:
    // Puts the page-wait settings back to these values after every test, so no test starts with
    // settings another one changed.
    void TearDown() override { SetPageWaitSettings(200, 0, 90); }

    /// Runs the task in Dir with Browser; answers the result file.
    std::string Run(const std::string& Task, TWebBrowser& Browser, int& Records) {
        // The runner is local, so each call starts with a fresh task; a failed LoadParam is
        // recorded as a test failure, but the run still goes ahead.
        TURLExtractor runner;
        EXPECT_TRUE(runner.Task().LoadParam(Task));
        runner.SetWebBrowser(&Browser);
        // Execute answers the number of records written, which is handed back through Records.
        Records = runner.Execute();
        // The result file is read whole as bytes, so line endings such as the runner's \r\n are
        // compared exactly.
        return test::ReadFileBytes(runner.Task().OutputFileName());
    }

    /// Runs the task with the static engine, then with the browser engine;
    /// answers the result files and checks that they and the records agree.
    std::string RunOnBothEngines(const std::string& Task, int& Records) {
        // The static engine runs first; its record count becomes the one the browser run must
        // match.
        TStaticWebBrowser staticBrowser;
        const std::string staticResult = Run(Task, staticBrowser, Records);
        // Without this removal the browser run would append to the static run's file, and its
        // result would never equal staticResult.
        std::remove(m_dir.File("out.txt").c_str()); // results are appended
        TWebEngineBrowser browser;
        int browserRecords = 0;
        // The browser engine's result file must equal the static engine's byte for byte.
        EXPECT_EQ(Run(Task, browser, browserRecords), staticResult);
        EXPECT_EQ(browserRecords, Records);
        return staticResult;
    }

    // Pages are registered before Start; the server records every request it receives, with its
    // path, method, body and time, for the checks that follow.
    test::TestHttpServer m_server;
    test::TempDir m_dir;
};

// The list has no next link: later pages appear only when the task clicks the button found by
// "BUTTON[1#]". Once the button is removed on page 3, nothing is left to click and the run ends.
TEST_F(BrowserRunTest, RunnerPaginatesByAScriptButton) {
    m_server.Page("/list", ScriptPagedList);
    m_server.Start();
    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/list")}, {{"NextPageNodePath", "BUTTON[1#]"}});
    TWebEngineBrowser browser;
    int records = 0;
    const std::string result = Run(task, browser, records);
    // Three pages of two items each make 6 records.
    EXPECT_EQ(records, 6);
    std::string expected;
    // Each record is address, tab, text, \r\n; for example page 2, item 1 gives
    // Url("/item?p=2&i=1") + "\titem 2.1\r\n".
    for (int page = 1; page <= 3; ++page)
        for (int i = 1; i <= 2; ++i)
            expected +=
                m_server.Url("/item?p=" + std::to_string(page) + "&i=" + std::to_string(i)) +
                "\titem " + std::to_string(page) + "." + std::to_string(i) + "\r\n";
    EXPECT_EQ(result, expected);
}

/// A page without scripts: entities, white space, BASE, relative and odd
/// addresses, markup inside links, a "Next page" link.
const char* const ShopPage = R"html(<!DOCTYPE html><html><head><title>Shop</title>
<base href="/shop/"></head><body><h1>Books &amp; more</h1>
<table>
<tr><td><a href="book?id=1&amp;x=%41">The  first
  book</a></td><td>Ann   Author</td></tr>
<tr><td><a href="/abs/2">Caf&eacute; &ldquo;two&rdquo;</a></td><td>Bob<br>Second line</td></tr>
<tr><td><a href="https://other.example/3?q='a b'">Third <b>bold</b> <i>it</i></a></td>
    <td><p>Para</p><ul><li>one<li>two</ul></td></tr>
<tr><td><a href="">empty address</a></td><td>&nbsp;D&nbsp;</td></tr>
<tr><td><a>no address</a> <a href="javascript:void(0)">script link</a></td><td>E</td></tr>
</table>
<p>See <a href="list2">Next page</a></p></body></html>)html";

// In a run the browser engine asks robots.txt (once per host) about every
// page it shows, entries and pages a click leads to, and keeps the host's
// delay between them.
TEST_F(BrowserRunTest, RobotsTxtAndTheHostDelayHoldForEveryPageShown) {
    // Everything under /private is refused, both the third page of the /a chain and the second
    // entry.
    m_server.Page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    m_server.Page("/a", "<a href=/x>x</a> <a href=/b>Next</a>");
    m_server.Page("/b", "<a href=/y>y</a> <a href=/private/c>Next</a>");
    m_server.Page("/private/c", "<a href=/z>z</a>");
    m_server.Page("/private/e", "<a href=/v>v</a>");
    m_server.Page("/d", "<a href=/w>w</a>");
    m_server.Start();
    // Pages come in the order /a, then /b (its "Next" link), then /private/c (refused); /private/e
    // (refused); /d.
    const std::string task = test::WriteListTask(
        m_dir, {m_server.Url("/a"), m_server.Url("/private/e"), m_server.Url("/d")},
        {{"NextPageNodePath", ".A(PosText('Next')>0)[1#]"},
         {"HostDelayMs", "300"},
         {"RespectRobotsTxt", "YES"}});
    TWebEngineBrowser browser;
    int records = 0;
    const std::string result = Run(task, browser, records);
    // Links from every allowed page must be present; /z and /v would appear only if a refused page
    // had been loaded.
    for (const char* link : {"/x", "/b", "/y", "/w"})
        EXPECT_NE(result.find(m_server.Url(link) + "\t"), std::string::npos) << link;
    for (const char* link : {"/z", "/v"})
        EXPECT_EQ(result.find(m_server.Url(link) + "\t"), std::string::npos) << link;

    std::vector<std::string> pages;
    std::vector<std::chrono::steady_clock::time_point> times;
    // The browser asks for /favicon.ico by itself, so it is left out of the pages the task asked
    // for.
    for (const test::TRecordedRequest& r : m_server.Requests()) {
        if (r.Path == "/favicon.ico")
            continue;
        pages.push_back(r.Path);
        times.push_back(r.Received);
    }
    // robots.txt is fetched once for the one host, and no /private address ever reaches the
    // server.
    EXPECT_EQ(pages, (std::vector<std::string>{"/robots.txt", "/a", "/b", "/d"}));
    // The delay counts from when a request leaves Chromium; the server sees
    // each one a delivery later, and on a busy machine one delivery may take
    // tens of milliseconds longer than the next. Without the delay the pages
    // come a few milliseconds apart.
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(200))
            << "between " << pages[i - 1] << " and " << pages[i];
}

// The first page of a fresh engine, refused by robots.txt, fails as such:
// the empty page the engine started with does not end it as if loaded.
TEST_F(BrowserRunTest, AFirstEntryRobotsTxtForbidsIsNotLoaded) {
    // Only the first entry falls under the Disallow rule; the local file has no server and cannot
    // be refused by this robots.txt.
    m_server.Page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
    m_server.Start();
    m_dir.Write("local.html", "<a href=\"http://h/1\">one</a>");
    // The wait limit is long enough that a run stuck on the second entry would be ended by the 20
    // second guard, not by the limit.
    const std::string task = test::WriteListTask(
        m_dir, {m_server.Url("/private/1"), "file://" + m_dir.File("local.html")},
        {{"RespectRobotsTxt", "YES"}, {"MaxWaitSeconds", "300"}});
    TWebEngineBrowser browser;
    TURLExtractor runner;
    // Each entry the runner could not load arrives here as its address and the message shown for
    // it.
    test::TRunEvents events(runner);
    std::vector<std::string> notLoaded;
    events.EntryNotLoaded = [&](const QString& Entry, const std::string& Message) {
        notLoaded.push_back(Entry.toStdString() + ": " + Message);
    };
    // The page after it loads as any other: a run that waits on it is let
    // go by the guard, and fails.
    bool stalled = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        stalled = true;
        runner.Stop();
        browser.Stop();
    });
    guard.start(20000);
    ASSERT_TRUE(runner.Task().LoadParam(task));
    runner.SetWebBrowser(&browser);
    // The single record is the one link in local.html, so the second entry loaded even though the
    // first was refused.
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_FALSE(stalled);
    // Exactly one entry failed, and its message names robots.txt rather than an empty or blank
    // page.
    EXPECT_EQ(notLoaded,
              std::vector<std::string>{m_server.Url("/private/1") + ": Cannot open " +
                                       m_server.Url("/private/1") + ": Disallowed by robots.txt"});
}

// A page still waiting for its host's robots.txt is busy; Stop ends it
// with an error document, and it is never requested.
TEST_F(BrowserRunTest, StopEndsAPageWaitingForRobotsTxt) {
    // robots.txt never gets an answer, so the page stays held by the robots check.
    m_server.NeverAnswering("/robots.txt");
    m_server.Page("/a", "<a href=/x>x</a>");
    m_server.Start();
    TWebEngineBrowser browser;
    TWebBrowser::TFetchOptions options;
    options.RespectRobotsTxt = true;
    // With RespectRobotsTxt set for the run, Navigate must first ask for the host's robots.txt
    // before the page itself.
    browser.BeginRun(options);
    browser.Navigate(QString::fromStdString(m_server.Url("/a")));
    // The robots.txt request is with the server (which holds it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.MostAtOnce() >= 1; }, 5000));
    EXPECT_TRUE(browser.Busy());
    browser.Stop();
    EXPECT_FALSE(browser.Busy());
    // Stop turns the wait into a load failure with the no-answer reason, and the location keeps
    // the page's address.
    ASSERT_TRUE(browser.LoadFailure().has_value());
    EXPECT_EQ(browser.LoadFailure()->Reason, TWebBrowser::NoAnswerFailure());
    EXPECT_EQ(browser.LocationURL().toStdString(), m_server.Url("/a"));
    browser.EndRun();
    // Letting queued events run after EndRun shows that nothing left over from the held robots.txt
    // request makes the engine busy again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(browser.Busy());
    // An empty method means /a was never requested.
    EXPECT_EQ(m_server.LastRequest("/a").Method, "");
}

// The run covers a list page, its second page found by link text, and a page without a table;
// extra data is taken from the second cell of the link's row.
TEST_F(BrowserRunTest, BothEnginesWriteTheSameResultsForPagesWithoutScripts) {
    m_server.Page("/shop/list1", ShopPage);
    m_server.Page("/shop/list2", R"(<html><body><table>
<tr><td><A HREF="../other/4#part">Fourth</A></td><td>Dana</td></tr>
<tr><td><a href="mailto:someone@example.com">Mail us</a></td><td>F</td></tr>
</table></body></html>)");
    m_server.Page("/plain", "<p>No table here: <a href='/x'>x</a> and <a href='y'>y</a>");
    m_server.Start();
    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/shop/list1"), m_server.Url("/plain")},
                            {{"NextPageNodeKeyword", "Next page"},
                             {"ExtraDataRelativeNodePath", "PARENTNODE('TR').TD[2]"}});

    int records = 0;
    RunOnBothEngines(task, records);
    // The count must be 10 and, through RunOnBothEngines, the same on both engines.
    EXPECT_EQ(records, 10);
}

TEST_F(BrowserRunTest, ACssTaskWritesTheSameResultsOnBothEngines) {
    m_server.Page("/cards1", "<main><div class=card><h3><a href=/i/1>One</a></h3><i>1 EUR</i>"
                             "</div><div class=card><h3><a href=/i/2>Two</a></h3></div></main>"
                             "<p><a href=/cards2>Next</a></p>");
    m_server.Page("/cards2", "<main><div class=card><h3><a href=/i/3>Three</a></h3><i>3 EUR</i>"
                             "</div></main>");
    m_server.Start();
    // Every path is a CSS selector: cards in main, the heading link inside each card, the i
    // element as extra data, and a paragraph whose only child is a link as the next page.
    const std::string task = test::WriteListTask(m_dir, {m_server.Url("/cards1")},
                                                 {{"LinkCollectionNodePath", "css:main > .card"},
                                                  {"LinkRelativeNodePath", "css::scope h3 > a"},
                                                  {"ExtraDataRelativeNodePath", "css:i"},
                                                  {"NextPageNodePath", "css:p > a:only-child"},
                                                  {"LayoutType", "3"}});
    int records = 0;
    // The second card has no i element, so its line ends after the link text with no extra field.
    EXPECT_EQ(RunOnBothEngines(task, records), m_server.Url("/i/1") + "\tOne\t1 EUR\r\n" +
                                                   m_server.Url("/i/2") + "\tTwo\r\n" +
                                                   m_server.Url("/i/3") + "\tThree\t3 EUR\r\n");
    EXPECT_EQ(records, 3);
}

TEST_F(BrowserRunTest, RunnerPostsEachEntry) {
    // The handler puts the posted body into the link's address, so each result line shows which
    // body the server received.
    m_server.Server().Post("/search", [](const httplib::Request& Req, httplib::Response& Res) {
        Res.set_content("<a href='/found?" + Req.body + "'>found</a>", "text/html");
    });
    m_server.Start();
    // InputType 3: each entry is form data posted to PostTargetURL.
    const std::string task =
        test::WriteListTask(m_dir, {"q=a&n=1", "q=b+c%21"},
                            {{"InputType", "3"}, {"PostTargetURL", m_server.Url("/search")}});
    TWebEngineBrowser browser;
    int records = 0;
    EXPECT_EQ(Run(task, browser, records), m_server.Url("/found?q=a&n=1") + "\tfound\r\n" +
                                               m_server.Url("/found?q=b+c%21") + "\tfound\r\n");
    // Both bodies must reach the server unchanged, in entry order, each sent as URL-encoded form
    // data.
    std::vector<std::string> bodies;
    for (const test::TRecordedRequest& request : m_server.Requests()) {
        if (request.Method != "POST")
            continue;
        bodies.push_back(request.Body);
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"q=a&n=1", "q=b+c%21"}));
}

TEST_F(BrowserRunTest, RunnerExtractsAPageThatNeverFinishes) {
    // The page's start is sent, but the response is never finished, so the page never finishes
    // loading.
    m_server.NeverEnding("/slow", "<title>slow</title><a href='/first'>first</a>");
    m_server.Start();
    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/slow")}, {{"MaxWaitSeconds", "0"}});
    TWebEngineBrowser browser;
    int records = 0;
    // The link from the part already received is still extracted, and afterwards the engine is not
    // left busy.
    EXPECT_EQ(Run(task, browser, records), m_server.Url("/first") + "\tfirst\r\n");
    EXPECT_FALSE(browser.Busy());
}

TEST_F(BrowserRunTest, PageDialogsAreAnsweredAtOnceInARunAndShownOutsideOne) {
    // The script opens all three kinds of dialog before building its link from the confirm and
    // prompt answers.
    m_server.Page("/ask", R"(<body><script>
  alert('hello');
  const yes = confirm('sure?');
  const name = prompt('name?', 'x');
  const a = document.createElement('a');
  a.href = '/answers?' + yes + '&' + name;
  a.textContent = 'answers';
  document.body.appendChild(a);
</script></body>)");
    m_server.Page("/next", "<a href='/n'>n</a>");
    m_server.Start();
    // The dialog notes go to a log in a temporary directory, which is read back after the run.
    const test::TempDir logs;
    SetLogDir(logs.Path() + "/");
    // A window shows the page; every dialog that opens is counted and closed.
    QWidget window;
    TWebEngineBrowser browser;
    browser.CreateView(&window);
    window.show();
    int shown = 0;
    // Every 10 ms the timer closes any modal widget that is open and counts it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++shown;
            modal->close();
        }
    });
    closer.start(10);

    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/ask"), m_server.Url("/next")});
    int records = 0;
    // During the run the confirm is answered no and the prompt cancelled, which yields the address
    // /answers?false&null.
    EXPECT_EQ(Run(task, browser, records), m_server.Url("/answers?false&null") + "\tanswers\r\n" +
                                               m_server.Url("/n") + "\tn\r\n");
    // No dialog reached the window during the run.
    EXPECT_EQ(shown, 0);
    const std::string log = test::ReadFileBytes(LogFileName(std::time(nullptr)));
    for (const char* line : {"opened a dialog (alert), answered at once (dismissed): hello",
                             "opened a dialog (confirm), answered at once (no): sure?",
                             "opened a dialog (prompt), answered at once (cancelled): name?"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    SetLogDir("");

    // Outside a run the window shows them.
    browser.Navigate(QString::fromStdString(m_server.Url("/ask")));
    // Outside a run the three dialogs open as modal widgets and are closed by the timer one by
    // one, so the page can finish.
    EXPECT_TRUE(WaitPageReady(browser));
    EXPECT_EQ(shown, 3);
}

TEST_F(BrowserRunTest, APageThatFloodsTheHistoryOrHangsHarmsNoOtherEntry) {
    // The flood page adds 200 history entries at once and then keeps adding more every
    // millisecond; errors from pushState are swallowed so it never stops.
    m_server.Page("/flood", R"(<body><a href='/f'>f</a><script>
  let n = 0;
  const flood = () => {
    try {
      for (let i = 0; i < 200; ++i)
        history.pushState(null, '', '/flood?' + n++);
    } catch (e) {
    }
  };
  flood();
  setInterval(flood, 1);
</script></body>)");
    // After load the page starts an endless loop that blocks its script.
    m_server.Page("/hang", "<a href='/h'>h</a><script>addEventListener('load', () => "
                           "setTimeout(() => { for (;;) {} }, 100))</script>");
    m_server.Page("/good", "<a href='/g'>g</a>");
    m_server.Start();
    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/flood"), m_server.Url("/good"),
                                    m_server.Url("/hang"), m_server.Url("/good")});
    TWebEngineBrowser browser;
    // Sets how long a page script may run before the engine gives up on it; the hanging page
    // depends on this limit.
    browser.SetScriptTimeout(1000);
    TURLExtractor runner;
    ASSERT_TRUE(runner.Task().LoadParam(task));
    runner.SetWebBrowser(&browser);
    std::vector<std::string> notLoaded;
    test::TRunEvents events(runner);
    events.EntryNotLoaded = [&](const QString&, const std::string& Message) {
        notLoaded.push_back(Message);
    };
    runner.Execute();
    const std::string result = test::ReadFileBytes(runner.Task().OutputFileName());
    // Output before the first /g belongs to the flood entry. The tail must hold exactly the two
    // /good lines, one from each /good entry, so nothing from /hang lies between them and the
    // entry after it still ran.
    EXPECT_EQ(result.substr(result.find(m_server.Url("/g"))),
              m_server.Url("/g") + "\tg\r\n" + m_server.Url("/g") + "\tg\r\n");
    // The page that hangs is the one entry not loaded, with its reason.
    EXPECT_EQ(notLoaded, (std::vector<std::string>{"Cannot open " + m_server.Url("/hang") +
                                                   ": The page stopped answering and was closed"}));
}

// linkvane-cli runs as a separate process with the browser engine and no window, once for a whole
// task and once for a single query.
TEST_F(BrowserRunTest, CommandLineRunsAndQueriesOffScreen) {
    m_server.Page("/list", ScriptPagedList);
    m_server.Start();
    const std::string task =
        test::WriteListTask(m_dir, {m_server.Url("/list")}, {{"NextPageNodePath", "BUTTON[1#]"}});
    const QString cli = QString::fromStdString(test::BinDir() + "/linkvane-cli");
    QProcess run;
    run.start(cli, {QStringLiteral("run"), QStringLiteral("--engine"), QStringLiteral("browser"),
                    QStringLiteral("--quiet"), QString::fromStdString(task)});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // With --quiet the only output is the final line, which gives the same 6 records as the
    // in-process run.
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), "Task Finished! Got 6 Records.\n");
    // "item 3.2" comes only from the last page, so every button click took place.
    EXPECT_NE(test::ReadFileBytes(m_dir.File("out.txt")).find("item 3.2"), std::string::npos);

    QProcess query;
    // The query loads the page without clicking anything, so LINKS('*') sees only page 1; each
    // link prints as index, address and text separated by tabs.
    query.start(cli, {QStringLiteral("query"), QStringLiteral("--engine=browser"),
                      QString::fromStdString(m_server.Url("/list")), QStringLiteral("LINKS('*')")});
    ASSERT_TRUE(query.waitForFinished(60000));
    EXPECT_EQ(query.exitCode(), 0) << query.readAllStandardError().toStdString();
    EXPECT_EQ(query.readAllStandardOutput().toStdString(),
              "0\t" + m_server.Url("/item?p=1&i=1") + "\titem 1.1\n1\t" +
                  m_server.Url("/item?p=1&i=2") + "\titem 1.2\n");
    // Nothing but the answer: the engine's start-up notes are not shown.
    EXPECT_EQ(query.readAllStandardError().toStdString(), "");
}

} // namespace
} // namespace linkvane
