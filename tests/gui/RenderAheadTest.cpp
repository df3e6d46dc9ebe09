// The browser engine renders coming entries of a run ahead, each in a page
// of its own, and a run reads exactly what it would read one page at a time.
#include "browser/PageWaitSettings.h"
#include "browser/WebTools.h"
#include "gui/webengine/TWebEngineBrowser.h"
#include "runner/uURLExtractor.h"
#include "testlib/RunEvents.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GuiTestUtil.h"

namespace linkvane {
namespace {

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
    TRunTrace Run(const std::vector<std::string>& Paths, int RenderAhead, int StopAfter = 0) {
        std::vector<std::string> entries;
        for (const std::string& path : Paths)
            entries.push_back(m_server.Url(path));
        test::TempDir dir;
        const std::string task = test::WriteListTask(dir, entries);
        TWebEngineBrowser browser;
        TWebBrowser::TSettings settings = browser.Settings();
        settings.RenderAhead = RenderAhead;
        browser.ApplySettings(settings);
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
        EXPECT_TRUE(runner.LoadParam(task));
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
        trace.Result = test::ReadFileBytes(runner.OutputFileName());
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
    TWebBrowser::TSettings settings = browser.Settings();
    settings.RenderAhead = 2;
    browser.ApplySettings(settings);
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

} // namespace
} // namespace linkvane
