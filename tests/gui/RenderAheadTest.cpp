// The browser engine renders coming entries of a run ahead, each in a page
// of its own, and a run reads exactly what it would read one page at a time.
#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "control/RunSession.h"
#include "db/TDBQuery.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "query/PageQuery.h"
#include "runner/uURLExtractor.h"
#include "testlib/DBTestSupport.h"
#include "testlib/RunEvents.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QAction>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "WindowFixture.h"

namespace linkvane {
namespace {

/// Has Browser render Pages coming entries of a run ahead.
void SetRenderAhead(TWebBrowser& Browser, int Pages) {
    TWebBrowser::TSettings settings = Browser.Settings();
    settings.RenderAhead = Pages;
    Browser.ApplySettings(settings);
}

/// What a run showed: its events in order and its result file.
struct TRunTrace {
    /// One a line.
    std::string Events;
    std::string Result;
    /// The most pages the browser held besides the page shown, seen after each entry.
    int MostPagesAhead = 0;
};

class RenderAheadTest : public ::testing::Test {
protected:
    void TearDown() override { SetPageWaitSettings(200, 0, 90); }

    /// Runs a list task over Paths with a new browser that renders RenderAhead
    /// pages ahead; Stop stops the run after that many entries (0: never).
    /// Keys add to the task's keys.
    TRunTrace Run(const std::vector<std::string>& Paths, int RenderAhead, int StopAfter = 0,
                  const std::map<std::string, std::string>& Keys = {}) {
        std::vector<std::string> entries;
        for (const std::string& path : Paths)
            entries.push_back(m_server.Url(path));
        test::TempDir dir;
        const std::string task = test::WriteListTask(dir, entries, Keys);
        TWebEngineBrowser browser;
        SetRenderAhead(browser, RenderAhead);
        TRunTrace trace;
        QObject::connect(&browser, &TWebBrowser::StatusTextChange, [&trace](const QString& Text) {
            // Progress comes as the page's loading goes, one page at a time
            // or not; a text said again shows nothing new.
            const std::string line = "status " + Text.toStdString() + "\n";
            if (!Text.endsWith(QLatin1Char('%')) && !trace.Events.ends_with(line))
                trace.Events += line;
        });
        QObject::connect(&browser, &TWebBrowser::DocumentComplete, [&trace](const QString& Url) {
            trace.Events += "complete " + Url.toStdString() + "\n";
        });
        TURLExtractor runner;
        EXPECT_TRUE(runner.Task().LoadParam(task));
        runner.SetWebBrowser(&browser);
        test::TRunEvents events(runner);
        events.AfterExectuteOneEntry = [&](const QString& Entry, int No, int) {
            trace.Events += "entry " + Entry.toStdString() + "\n";
            trace.MostPagesAhead = std::max(trace.MostPagesAhead, browser.PagesAhead());
            if (No == StopAfter)
                runner.Stop();
        };
        events.EntryNotLoaded = [&trace](const QString& Entry, const std::string& Message) {
            trace.Events += "not loaded " + Entry.toStdString() + ": " + Message + "\n";
        };
        runner.Execute();
        trace.Result = test::ReadFileBytes(runner.Task().OutputFileName());
        // A run that ended keeps nothing ahead.
        EXPECT_EQ(browser.PagesAhead(), 0);
        return trace;
    }

    /// How often the server was asked for Path.
    int Requested(const std::string& Path) const {
        int n = 0;
        for (const test::TRecordedRequest& r : m_server.Requests())
            n += r.Path == Path ? 1 : 0;
        return n;
    }

    test::TestHttpServer m_server;
};

// Cookies set by one entry (by the server, and by a script after the load)
// are sent with the next ones and read by their scripts, in the same order;
// a page rendered ahead before a cookie came is loaded again in its turn.
TEST_F(RenderAheadTest, ARunReadsWhatItReadsOnePageAtATime) {
    m_server.Server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=s1; Path=/");
        res.set_content("<a href='/in'>in</a>", "text/html");
    });
    // Links that show the cookies the request carried and those the page's
    // script reads.
    m_server.Server().Get("/need", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<body><a href='/sent'>sent " + req.get_header_value("Cookie") +
                            "</a><script>const a = document.createElement('a');"
                            "a.href = '/read'; a.textContent = 'read ' + document.cookie;"
                            "document.body.appendChild(a);</script></body>",
                        "text/html");
    });
    m_server.Page("/late", R"(<body><a href='/early'>early</a><script>
  setTimeout(() => {
    document.cookie = 'late=2; path=/';
    document.body.insertAdjacentHTML('beforeend', '<a href="/late">late</a>');
  }, 200);
</script></body>)");
    m_server.Page("/plain", "<a href='/x'>x</a><a href='/y'>y</a>");
    // Pages whose turn shows more than a page: a redirect, an error status,
    // a dialog.
    m_server.Redirect("/moved", "/plain?n=4");
    m_server.ErrorPage("/missing", 404, "<a href='/gone'>gone</a>");
    m_server.Page("/alert", "<a href='/z'>z</a><script>alert('hello')</script>");
    m_server.Start();
    const std::vector<std::string> paths = {"/login",     "/need?n=1",  "/late",    "/need?n=2",
                                            "/plain?n=1", "/plain?n=2", "/moved",   "/missing",
                                            "/alert",     "/plain?n=3", "/need?n=3"};
    const TRunTrace serial = Run(paths, 0);
    for (const char* seen : {"\tsent session=s1; late=2\r\n", "\tread session=s1; late=2\r\n"})
        ASSERT_NE(serial.Result.find(seen), std::string::npos) << serial.Result;
    EXPECT_EQ(serial.MostPagesAhead, 0);
    m_server.ClearRequests();

    const TRunTrace ahead = Run(paths, 3);
    EXPECT_EQ(ahead.Result, serial.Result);
    EXPECT_EQ(ahead.Events, serial.Events);
    EXPECT_LE(ahead.MostPagesAhead, 3);
    // Rendered ahead without the session cookie, then again with it; the
    // last entry was rendered ahead with every cookie and read as it was.
    EXPECT_EQ(Requested("/need?n=1"), 2);
    EXPECT_EQ(Requested("/need?n=3"), 1);
}

// Stop drops the pages rendered ahead: an entry after it is loaded anew,
// and nothing is held.
TEST_F(RenderAheadTest, StopDropsWhatIsAhead) {
    m_server.Page("/p", "<a href='/x'>x</a>");
    m_server.Start();
    const TRunTrace trace = Run({"/p?n=1", "/p?n=2", "/p?n=3", "/p?n=4"}, 2, 1);
    EXPECT_EQ(trace.Result, m_server.Url("/x") + "\tx\r\n");
    SetPageWaitSettings(0, 0, 30);
    TWebEngineBrowser browser;
    SetRenderAhead(browser, 2);
    browser.BeginRun({});
    browser.SetComingEntries({QString::fromStdString(m_server.Url("/p?n=5")),
                              QString::fromStdString(m_server.Url("/p?n=6"))});
    browser.Navigate(QString::fromStdString(m_server.Url("/p?n=5")));
    ASSERT_TRUE(WaitPageReady(browser));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Requested("/p?n=6") == 1; }));
    browser.Stop();
    EXPECT_EQ(browser.PagesAhead(), 0);
    browser.Navigate(QString::fromStdString(m_server.Url("/p?n=6")));
    ASSERT_TRUE(WaitPageReady(browser));
    EXPECT_EQ(Requested("/p?n=6"), 2);
    browser.EndRun();
}

// The static engine's PrefetchCount=0 leaves the browser engine rendering
// ahead: the run tells it the coming entries all the same.
TEST_F(RenderAheadTest, RenderingAheadDoesNotHangOnTheStaticEnginesPrefetchCount) {
    m_server.Page("/p", "<a href='/x'>x</a>");
    m_server.Start();
    const std::vector<std::string> paths = {"/p?n=1", "/p?n=2", "/p?n=3", "/p?n=4", "/p?n=5"};
    const TRunTrace serial = Run(paths, 0, 0, {{"PrefetchCount", "0"}});
    const TRunTrace ahead = Run(paths, 3, 0, {{"PrefetchCount", "0"}});
    EXPECT_EQ(ahead.Result, serial.Result);
    EXPECT_EQ(ahead.Events, serial.Events);
    EXPECT_GT(ahead.MostPagesAhead, 0);
}

// A page cut off (Stop, as the page wait does at its time-out) drops the
// pages ahead, but not the coming entries: from the next navigation on,
// those after it are rendered ahead again and used in their turn.
TEST_F(RenderAheadTest, AfterAPageIsCutOffTheEntriesAfterItAreRenderedAheadAgain) {
    m_server.Page("/p", "<a href='/x'>x</a>");
    m_server.NeverEnding("/endless", "<a href='/part'>part</a><img src='/seen'>");
    m_server.Start();
    SetPageWaitSettings(0, 0, 30);
    const auto url = [this](const std::string& Path) {
        return QString::fromStdString(m_server.Url(Path));
    };
    TWebEngineBrowser browser;
    SetRenderAhead(browser, 2);
    browser.BeginRun({});
    browser.SetComingEntries({url("/endless"), url("/p?n=1"), url("/p?n=2"), url("/p?n=3")});
    browser.Navigate(url("/endless"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Requested("/seen") >= 1; }, 10000));
    browser.Stop();
    EXPECT_EQ(browser.PagesAhead(), 0);
    browser.Navigate(url("/p?n=1"));
    ASSERT_TRUE(WaitPageReady(browser));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Requested("/p?n=3") == 1; }, 10000));
    for (const char* path : {"/p?n=2", "/p?n=3"}) {
        browser.Navigate(url(path));
        ASSERT_TRUE(WaitPageReady(browser));
        EXPECT_EQ(browser.LocationURL(), url(path));
    }
    // The last one was read as rendered ahead.
    EXPECT_EQ(Requested("/p?n=3"), 1);
    browser.EndRun();
}

// Stop while the entry's page is still loading keeps what has arrived of
// it, whether the page was rendered ahead or loads in its turn.
TEST_F(RenderAheadTest, StopWhileTheEntrysPageLoadsKeepsWhatArrived) {
    m_server.Page("/p", "<a href='/x'>x</a>");
    // The image is asked for once the part that arrived is in the page.
    m_server.NeverEnding("/endless", "<title>endless</title><a href='/part'>part</a>"
                                     "<img src='/seen'>");
    m_server.Start();
    SetPageWaitSettings(0, 0, 30);
    const QString first = QString::fromStdString(m_server.Url("/p"));
    const QString endless = QString::fromStdString(m_server.Url("/endless"));
    for (int renderAhead : {0, 2}) {
        SCOPED_TRACE(renderAhead);
        m_server.ClearRequests();
        TWebEngineBrowser browser;
        SetRenderAhead(browser, renderAhead);
        TPageQuery query;
        query.SetMainWB(&browser);
        browser.BeginRun({});
        browser.SetComingEntries({first, endless});
        browser.Navigate(first);
        ASSERT_TRUE(WaitPageReady(browser));
        browser.Navigate(endless);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Requested("/seen") >= 1; }, 10000));
        EXPECT_TRUE(browser.Busy());
        browser.Stop();
        EXPECT_FALSE(browser.Busy());
        EXPECT_FALSE(browser.LoadFailure().has_value());
        EXPECT_EQ(browser.LocationURL(), endless);
        EXPECT_EQ(test::Links(query), std::vector<std::string>{m_server.Url("/part")});
        browser.EndRun();
    }
}

// A link-table pass rendered ahead stores the table a pass one page at a
// time stores: pages that link to each other, to fragment variants of each
// other and to themselves.
TEST_F(RenderAheadTest, ALinkTablePassStoresWhatItStoresOnePageAtATime) {
    m_server.CrawlSite(6);
    m_server.Start();
    test::TempDir dir;
    dir.Write("links.udl", "[oledb]\r\nProvider=SQLite;Data Source=links.db\r\n");
    const std::string task = dir.Write(
        "task.lvt",
        test::TaskKeysText({{"InputType", "2"},
                            {"Input.DBConnectionFileName", "links.udl"},
                            {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                                       "Processed=False AND PageLevel<=3 ORDER BY ID"},
                            {"InitURL", m_server.Url("/c1")},
                            {"LinkCollectionNodePath", ".A"},
                            {"OutputType", "2"},
                            {"Output.DBConnectionFileName", "links.udl"},
                            {"TableSQL", "SELECT * FROM Links"},
                            {"MinRepeatTimes", "0"},
                            {"MaxWaitSeconds", "30"},
                            // Rows that several workers share are not rendered ahead.
                            {"ClaimRows", "NO"}}));
    const std::string connection = "Provider=SQLite;Data Source=" + dir.File("links.db");
    const auto crawl = [&](int RenderAhead) {
        std::remove(dir.File("links.db").c_str());
        TDBQuery make;
        make.ConnectionString = connection;
        for (const char* sql : {"links-sqlite.sql", "links-unique.sql"}) {
            make.SQL = test::ExampleFile(sql);
            make.ExecSQL();
        }
        TWebEngineBrowser browser;
        SetRenderAhead(browser, RenderAhead);
        TURLExtractor runner;
        EXPECT_TRUE(runner.Task().LoadParam(task));
        runner.SetWebBrowser(&browser);
        int mostAhead = 0;
        test::TRunEvents events(runner);
        events.AfterExectuteOneEntry = [&](const QString&, int, int) {
            mostAhead = std::max(mostAhead, browser.PagesAhead());
        };
        runner.Execute();
        EXPECT_EQ(browser.PagesAhead(), 0);
        return std::make_pair(test::QueryText(connection,
                                              "SELECT ID, LinkURL, LinkText, PageLevel, "
                                              "ParentID, Processed FROM Links ORDER BY ID"),
                              mostAhead);
    };
    const auto serial = crawl(0);
    ASSERT_NE(serial.first.find(m_server.Url("/c6")), std::string::npos) << serial.first;
    const auto ahead = crawl(3);
    EXPECT_EQ(ahead.first, serial.first);
    EXPECT_GT(ahead.second, 0);
}

// In the main window the page rendered ahead becomes the page its view
// shows, entry by entry; the run writes what it writes one page at a time,
// and the page shown afterwards is the window's as any other.
class RenderAheadWindowTest : public test::TWindowFixture {
protected:
    void SetUp() override { SetPageWaitSettings(0, 0, 30); }
    void TearDown() override {
        window.reset();
        SetPageWaitSettings(200, 0, 90);
    }
    test::TestHttpServer server;
};

TEST_F(RenderAheadWindowTest, TheViewShowsEachEntrysPageInItsTurn) {
    std::vector<std::string> entries;
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        server.Page("/p" + n, "<title>page " + n + "</title><a href='/x" + n + "'>x" + n +
                                  "</a><a href='/y" + n + "'>y" + n + "</a>");
    }
    server.Start();
    for (int i = 1; i <= 5; ++i)
        entries.push_back(server.Url("/p" + std::to_string(i)));
    const std::string task = test::WriteListTask(dir, entries);
    OpenWithBrowserEngine({QString::fromStdString(task)});
    auto& browser = static_cast<TWebEngineBrowser&>(window->WB());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.Busy(); }, 10000));
    const auto run = [&](int RenderAhead) {
        SetRenderAhead(browser, RenderAhead);
        QFile::remove(QString::fromStdString(dir.File("out.txt")));
        std::vector<std::string> shown;
        int mostAhead = 0;
        const QMetaObject::Connection after = QObject::connect(
            &window->Session(), &TRunSession::AfterExectuteOneEntry, window.get(),
            [&](const QString&, int, int) {
                // What the window's view shows, and whether it is the run's page.
                QWebEnginePage* page = browser.View()->page();
                shown.push_back(page->url().toString().toStdString() + " " +
                                page->title().toStdString() +
                                (page == browser.Page() ? "" : " (not the run's page)"));
                mostAhead = std::max(mostAhead, browser.PagesAhead());
            });
        window->findChild<QAction*>(QStringLiteral("Start_A"))->trigger();
        QObject::disconnect(after);
        EXPECT_EQ(browser.PagesAhead(), 0);
        return std::make_tuple(shown, test::ReadFileBytes(dir.File("out.txt")), mostAhead);
    };
    const auto [serialShown, serialResult, serialAhead] = run(0);
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i)
        expected.push_back(entries[i - 1] + " page " + std::to_string(i));
    EXPECT_EQ(serialShown, expected);
    ASSERT_NE(serialResult.find(server.Url("/y5")), std::string::npos) << serialResult;
    EXPECT_EQ(serialAhead, 0);

    const auto [aheadShown, aheadResult, mostAhead] = run(3);
    EXPECT_EQ(aheadShown, expected);
    EXPECT_EQ(aheadResult, serialResult);
    EXPECT_GT(mostAhead, 0);

    // The page shown after the run is outlined as the workbench outlines it.
    ASSERT_EQ(browser.View()->page(), browser.Page());
    TPageQuery query;
    query.SetMainWB(&browser);
    std::vector<int32_t> positions;
    const TNode links = query.GetNodeCollection("LINKS('*')", positions);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(links.Item(positions[1]).Href(), server.Url("/y5"));
    EXPECT_TRUE(browser.OutlineElements({links.Item(positions[1])}));
    EXPECT_EQ(
        test::PageValue(browser, "document.querySelectorAll('linkvane-outline').length").toInt(),
        1);
}

} // namespace
} // namespace linkvane
