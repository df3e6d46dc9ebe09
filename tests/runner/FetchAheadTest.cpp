// Runs that fetch coming entries ahead harvest exactly what a run one page at
// a time harvests, with the same events; politeness (host delay, robots.txt)
// as the server sees it.

#include "RunnerFixture.h"
#include "testlib/TaskKeysText.h"

#include "browser/WebTools.h"
#include "db/TDBQuery.h"
#include "testlib/ArrivalServer.h"
#include "testlib/DBTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace linkvane {
namespace {

using namespace std::chrono_literals;

class FetchAheadTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        const auto page = [&](const std::string& path, const std::string& body) {
            server.Page(path, "<html><body>" + body + "</body></html>");
        };
        for (int i = 1; i <= 8; ++i) {
            const std::string n = std::to_string(i);
            page("/p" + n, "<a href='/l" + n + "a'>a" + n + "</a><a href='/l" + n + "b#x'>b" + n +
                               "</a><a href='#top'>top</a><a href=''>self</a>");
        }
        page("/more", "<a href='/lm'>m</a><a href='/more2'>Next</a>");
        page("/more2", "<a href='/lm2'>m2</a>");
        server.Redirect("/moved", "/p2");
        server.ErrorPage("/missing", 404, "<html><body><a href='/gone'>gone</a></body></html>");
        server.Server().Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<html><body><a href='/posted/" + req.body + "'>p</a></body></html>",
                            "text/html");
        });
        server.Start();
    }

    std::string At(const std::string& path) { return server.Url(path); }

    /// Runs the loaded task with PrefetchCount set, recording everything;
    /// Hook sees each page event first.
    TRunRecord Run(int Prefetch, std::function<void(int URLNo)> Hook = {}) {
        SetPrefetchCount(Prefetch);
        std::remove(dir.File("out.txt").c_str());
        TRunRecord r;
        const auto text = [](const QString& s) { return s.toStdString(); };
        events.BeforeExectuteOneEntry = [&](const QString& url, int no, int n) {
            r.Events.push_back("before " + text(url) + " " + std::to_string(no) + "/" +
                               std::to_string(n));
        };
        events.ExtractedOnePage = [&](const QString& url, int no, int n, int next, int count) {
            r.Events.push_back("page " + text(url) + " " + std::to_string(no) + "/" +
                               std::to_string(n) + " next " + std::to_string(next) + " records " +
                               std::to_string(count) + " at " + text(runner.GetCurrentURL()));
            if (Hook)
                Hook(no);
        };
        events.AfterExectuteOneEntry = [&](const QString& url, int no, int) {
            r.Events.push_back("after " + text(url) + " " + std::to_string(no));
        };
        events.EntryNotLoaded = [&](const QString& url, const std::string& m) {
            r.Events.push_back("not loaded " + text(url) + ": " + m);
        };
        r.Records = runner.Execute();
        r.Output = Output();
        r.NotLoaded = runner.NotLoadedCount();
        return r;
    }

    /// Requests the server saw for Path (without query).
    int RequestsFor(const std::string& Path) {
        const auto all = server.Requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) {
            return r.Path.substr(0, r.Path.find('?')) == Path;
        }));
    }
};

TEST_F(FetchAheadTest, SameEventsAndResultsAsOnePageAtATime) {
    // Duplicates, "." (the page shown), a redirect, an HTTP error page, a
    // host that cannot be reached, next pages, a fragment variant and its
    // page, plain pages.
    test::TestHttpServer closed;
    closed.Start();
    const std::string unreachable = closed.Url("/gone");
    closed.Stop();
    List(At("/p1") + "\n" + At("/p2") + "\n.\n" + At("/p1") + "\n" + At("/moved") + "\n" +
         At("/missing") + "\n" + unreachable + "\n" + At("/more") + "\n" + At("/p3#s1") + "\n" +
         At("/p3") + "\n" + At("/p4") + "\n" + At("/p5") + "\n" + At("/p4") + "\n" + At("/p6") +
         "\n");
    LoadTask({{"NextPageNodeKeyword", "Next"}, {"LayoutType", "6"}});
    const TRunRecord serial = Run(0);
    const auto serialRequests = server.Requests().size();
    server.ClearRequests();
    for (const int prefetch : {1, 3, 16}) {
        SCOPED_TRACE(prefetch);
        EXPECT_EQ(Run(prefetch), serial);
        // Nothing was fetched twice: every fetch ahead was used.
        EXPECT_EQ(server.Requests().size(), serialRequests);
        server.ClearRequests();
    }
    EXPECT_EQ(serial.NotLoaded, 2);
    EXPECT_EQ(serial.Records, 48);
}

// A list longer than what the engine is told at a time: the coming entries
// are topped up as the run goes, and what was fetched ahead is still used.
TEST_F(FetchAheadTest, ALongListIsToldAWindowAtATime) {
    std::string list;
    for (int i = 1; i <= 700; ++i) {
        list += At("/p" + std::to_string(i % 8 + 1) + "?n=" + std::to_string(i)) + "\n";
    }
    List(list);
    LoadTask({{"LayoutType", "6"}});
    const TRunRecord serial = Run(0);
    const auto serialRequests = server.Requests().size();
    server.ClearRequests();
    EXPECT_EQ(Run(16), serial);
    EXPECT_EQ(server.Requests().size(), serialRequests);
    EXPECT_GE(serial.Records, 700);
}

TEST_F(FetchAheadTest, PostedEntriesAreNeverFetchedAhead) {
    List("a=1\nb=2\nc=3\n");
    LoadTask({{"InputType", "3"}, {"PostTargetURL", At("/form")}});
    const TRunRecord serial = Run(0);
    server.ClearRequests();
    EXPECT_EQ(Run(8), serial);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        EXPECT_EQ(r.Method, "POST");
}

TEST_F(FetchAheadTest, StopInTheMiddleDropsWhatWasFetchedAhead) {
    std::string list;
    for (int i = 1; i <= 8; ++i)
        list += At("/p" + std::to_string(i)) + "\n";
    List(list);
    LoadTask({});
    const auto stopAtThree = [&](int no) {
        if (no == 3)
            runner.Stop();
    };
    const TRunRecord serial = Run(0, stopAtThree);
    EXPECT_EQ(Run(4, stopAtThree), serial);
    EXPECT_EQ(serial.Events.back(), "after " + At("/p3") + " 3");
    // The browser is left as a plain browser: the next run starts afresh.
    server.ClearRequests();
    EXPECT_EQ(Run(0), Run(4));
    EXPECT_EQ(RequestsFor("/p8"), 2);
}

TEST_F(FetchAheadTest, FetchesAheadAtMostPerHostAtOnce) {
    server.SetLatency(60ms);
    std::string list;
    for (int i = 0; i < 16; ++i)
        list += At("/p" + std::to_string(i % 8 + 1)) + "\n";
    List(list);
    LoadTask({{"PrefetchPerHost", "3"}});
    const TRunRecord serial = Run(0);
    EXPECT_EQ(server.MostAtOnce(), 1);
    EXPECT_EQ(Run(12), serial);
    EXPECT_EQ(server.MostAtOnce(), 3);
}

TEST_F(FetchAheadTest, ResponsesNotYetUsedStayWithinTheMemoryBound) {
    // Pages of 300 KB: 1 MB holds three of them.
    std::string list;
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/big" + std::to_string(i);
        server.Page(path, "<html><body><a href='/x" + std::to_string(i) + "'>x</a>" +
                              std::string(300 * 1024, 'z') + "</body></html>");
        list += At(path) + "\n";
    }
    List(list);
    LoadTask({{"PrefetchMemoryMB", "1"}});
    const TRunRecord serial = Run(0);
    for (const auto& [memoryMB, fetchedByThen] : {std::pair{1, 4}, std::pair{64, 8}}) {
        SCOPED_TRACE(memoryMB);
        TTaskParams params = runner.Task().TaskParams();
        params.RunOptions.PrefetchMemoryMB = memoryMB;
        runner.Task().SetTaskParams(params);
        server.ClearRequests();
        size_t requestsAfterFirstPage = 0;
        EXPECT_EQ(Run(8,
                      [&](int no) {
                          if (no != 1)
                              return;
                          // Time for every fetch ahead the bound allows.
                          WaitWithMessages(400, true);
                          requestsAfterFirstPage = server.Requests().size();
                      }),
                  serial);
        EXPECT_EQ(requestsAfterFirstPage, static_cast<size_t>(fetchedByThen));
        // Nothing was fetched only to be given up.
        EXPECT_EQ(server.Requests().size(), 8u);
    }
}

TEST_F(FetchAheadTest, HostDelayHoldsForPlainLoadsAndFetchesAhead) {
    // Timed as the requests arrived, not as a busy server got to them.
    test::TArrivalServer host("<html><body><a href='/x'>x</a></body></html>");
    std::string list;
    for (int i = 1; i <= 6; ++i)
        list += host.Url("/p" + std::to_string(i)) + "\n";
    List(list);
    LoadTask({{"HostDelayMs", "120"}});
    for (const int prefetch : {0, 4}) {
        SCOPED_TRACE(prefetch);
        host.Clear();
        Run(prefetch);
        const auto arrivals = host.Arrivals();
        ASSERT_EQ(arrivals.size(), 6u);
        std::vector<std::chrono::system_clock::time_point> times;
        for (const auto& a : arrivals)
            times.push_back(a.Arrived);
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 119ms)
                << "between requests " << i - 1 << " and " << i;
    }
}

TEST_F(FetchAheadTest, FragmentVariantsAreFetchedOnce) {
    List(At("/p1") + "\n" + At("/p1#a") + "\n" + At("/p2#b") + "\n" + At("/p2#c") + "\n" +
         At("/p2") + "\n");
    LoadTask({{"LayoutType", "6"}});
    for (const int prefetch : {0, 4}) {
        SCOPED_TRACE(prefetch);
        server.ClearRequests();
        const TRunRecord r = Run(prefetch);
        EXPECT_EQ(RequestsFor("/p1"), 1);
        EXPECT_EQ(RequestsFor("/p2"), 1);
        // Each entry is shown at its own address: the fragment stays.
        EXPECT_NE(r.Output.find(At("/p2#c") + "\t"), std::string::npos);
        EXPECT_EQ(r.Records, 20);
    }
}

// An entry served without a fetch of its own (a fragment variant of a page
// read) takes no room ahead: the pages after a run of them are fetched
// while the variants are read.
TEST_F(FetchAheadTest, FragmentVariantsTakeNoRoomAhead) {
    std::string list = At("/p1") + "\n";
    for (int i = 0; i < 12; ++i)
        list += At("/p1#v" + std::to_string(i)) + "\n";
    for (int i = 2; i <= 5; ++i)
        list += At("/p" + std::to_string(i)) + "\n";
    List(list);
    LoadTask({{"LayoutType", "6"}});
    bool fetchedAhead = false;
    Run(4, [&](int URLNo) {
        if (URLNo != 2)
            return;
        QElapsedTimer waited;
        waited.start();
        while (!(fetchedAhead = RequestsFor("/p2") + RequestsFor("/p3") + RequestsFor("/p4") +
                                    RequestsFor("/p5") ==
                                4) &&
               waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    });
    EXPECT_TRUE(fetchedAhead) << "the pages after the variants waited for their turn";
    for (const char* page : {"/p1", "/p2", "/p5"})
        EXPECT_EQ(RequestsFor(page), 1) << page;
}

TEST_F(FetchAheadTest, CookiesAreTakenInTheOrderOfTheEntries) {
    for (const char* value : {"1", "2", "3"})
        server.Server().Get(
            std::string("/set") + value, [value](const httplib::Request&, httplib::Response& res) {
                res.set_header("Set-Cookie", std::string("v=") + value + "; Path=/");
                res.set_content("<html><body><a href='/x'>x</a></body></html>", "text/html");
            });
    List(At("/set1") + "\n" + At("/set2") + "\n" + At("/p1") + "\n" + At("/set3") + "\n" +
         At("/p2") + "\n");
    LoadTask({});
    for (const int prefetch : {0, 8}) {
        SCOPED_TRACE(prefetch);
        Run(prefetch);
        // A page loaded after the run sends the cookie the last entry set.
        browser->Navigate(QString::fromStdString(At("/p3")));
        ASSERT_TRUE(WaitPageReady(*browser, -1, -1));
        EXPECT_EQ(server.LastRequest("/p3").Header("Cookie"), "v=3");
    }
}

// Pages whose links depend on the cookies their request carried: a run that
// fetches ahead harvests what a run one page at a time harvests, although
// the requests fetched ahead left before an earlier entry set the cookie.
TEST_F(FetchAheadTest, PagesThatNeedACookieSetBeforeThemGetIt) {
    server.Server().Get(R"(/set/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Set-Cookie", "v=" + std::string(req.matches[1]) + "; Path=/");
        res.set_content("<html><body><a href='/x'>x</a></body></html>", "text/html");
    });
    // A login answers with its cookie and a redirect to the start page.
    server.Server().Get("/login", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=ok; Path=/");
        res.set_redirect("/p8");
    });
    server.Server().Get(R"(/echo/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string cookie = req.get_header_value("Cookie");
        std::replace(cookie.begin(), cookie.end(), ' ', '_');
        res.set_content("<html><body><a href='/seen/" + std::string(req.matches[1]) + "/" +
                            (cookie.empty() ? "none" : cookie) + "'>seen</a></body></html>",
                        "text/html");
    });
    const auto echoes = [&](int From, int To) {
        std::string list;
        for (int i = From; i <= To; ++i)
            list += At("/echo/" + std::to_string(i)) + "\n";
        return list;
    };
    const struct {
        const char* Name;
        std::string List;
    } cases[] = {
        {"a cookie used by the next five entries",
         At("/p1") + "\n" + At("/p2") + "\n" + At("/set/1") + "\n" + echoes(1, 5)},
        {"a login followed by pages that need it",
         At("/p1") + "\n" + At("/login") + "\n" + echoes(1, 6)},
        {"a cookie that changes its value", At("/p1") + "\n" + At("/set/1") + "\n" + echoes(1, 2) +
                                                At("/set/2") + "\n" + echoes(3, 4) + At("/p2") +
                                                "\n" + echoes(5, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        List(c.List);
        LoadTask({{"LayoutType", "6"}});
        std::map<int, TRunRecord> runs;
        bool sentWithoutTheCookie = false;
        for (const int prefetch : {0, 16}) {
            // A browser of its own: cookies last as long as the browser.
            browser = CreateWebBrowser(QStringLiteral("static"));
            runner.SetWebBrowser(browser.get());
            server.ClearRequests();
            runs[prefetch] = Run(prefetch);
            for (const auto& r : server.Requests())
                sentWithoutTheCookie |=
                    prefetch > 0 && r.Path.rfind("/echo/", 0) == 0 && r.Header("Cookie").empty();
        }
        EXPECT_EQ(runs[16], runs[0]);
        EXPECT_EQ(runs[0].Output.find("none"), std::string::npos) << runs[0].Output;
        // The case is real: requests fetched ahead went out before the cookie was set.
        EXPECT_TRUE(sentWithoutTheCookie);
    }
}

// A host that answers one request with 429 and Retry-After: 1 gets no
// fetch ahead for that second, then fewer at once; the run harvests what a
// run one page at a time harvests. Timed as the server saw the requests.
TEST_F(FetchAheadTest, AHostThatAsksToBeSparedIsSpared) {
    using Clock = std::chrono::steady_clock;
    struct TVisit {
        Clock::time_point Start, End;
        int Status = 200;
    };
    std::mutex mutex;
    std::vector<TVisit> visits;
    server.Server().Get(R"(/t/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        TVisit visit{Clock::now(), {}, 200};
        {
            std::lock_guard lock(mutex);
            // The fifth request of a run is turned away.
            if (visits.size() == 4)
                visit.Status = 429;
            visits.push_back(visit);
        }
        std::this_thread::sleep_for(50ms);
        res.status = visit.Status;
        if (visit.Status == 429)
            res.set_header("Retry-After", "1");
        res.set_content("<a href='/l" + std::string(req.matches[1]) + "'>l</a>", "text/html");
        std::lock_guard lock(mutex);
        for (TVisit& v : visits)
            if (v.Start == visit.Start && v.End == Clock::time_point())
                v.End = Clock::now();
    });
    std::string list;
    for (int i = 1; i <= 60; ++i)
        list += At("/t/" + std::to_string(i)) + "\n";
    List(list);
    LoadTask({{"LayoutType", "6"}, {"PrefetchPerHost", "4"}, {"RetryCount", "1"}});
    const TRunRecord serial = Run(0);
    visits.clear();
    EXPECT_EQ(Run(16), serial);
    EXPECT_EQ(serial.Records, 60);

    std::lock_guard lock(mutex);
    const auto turnedAway =
        std::find_if(visits.begin(), visits.end(), [](const TVisit& v) { return v.Status == 429; });
    ASSERT_NE(turnedAway, visits.end());
    std::vector<TVisit> after;
    for (const TVisit& v : visits)
        if (v.Start > turnedAway->End)
            after.push_back(v);
    std::sort(after.begin(), after.end(),
              [](const TVisit& a, const TVisit& b) { return a.Start < b.Start; });
    ASSERT_GE(after.size(), 3u);
    // Within the second asked for nothing is fetched ahead: the run's own
    // loads come one at a time (requests already on their way aside).
    std::vector<TVisit> paused;
    for (const TVisit& v : after)
        if (v.Start >= turnedAway->End + 100ms && v.Start < turnedAway->End + 1000ms)
            paused.push_back(v);
    for (size_t i = 1; i < paused.size(); ++i)
        EXPECT_GE(paused[i].Start, paused[i - 1].End) << i;
    // Then two at once (half of four): the third waits for one of the first two.
    std::vector<TVisit> resumed;
    for (const TVisit& v : after)
        if (v.Start >= turnedAway->End + 1000ms)
            resumed.push_back(v);
    ASSERT_GE(resumed.size(), 3u);
    EXPECT_GE(resumed[2].Start, std::min(resumed[0].End, resumed[1].End));
}

TEST_F(FetchAheadTest, CrawlStoresTheSameTableAsOnePageAtATime) {
    // Pages that link to each other, to fragment variants and to themselves.
    server.CrawlSite(6);
    dir.Write("links.udl", "[oledb]\r\nProvider=SQLite;Data Source=links.db\r\n");
    const std::string task = test::TaskKeysText(
        {{"InputType", "2"},
         {"Input.DBConnectionFileName", "links.udl"},
         {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False "
                    "AND PageLevel<=3 ORDER BY ID"},
         {"InitURL", At("/c1")},
         {"LinkCollectionNodePath", ".A"},
         {"OutputType", "2"},
         {"Output.DBConnectionFileName", "links.udl"},
         {"TableSQL", "SELECT * FROM Links"},
         {"MinRepeatTimes", "0"},
         {"MaxWaitSeconds", "10"}});
    const auto crawl = [&](int Prefetch) {
        std::remove(dir.File("links.db").c_str());
        TDBQuery make;
        make.ConnectionString = "Provider=SQLite;Data Source=" + dir.File("links.db");
        for (const char* sql : {"links-sqlite.sql", "links-unique.sql"}) {
            make.SQL = test::ExampleFile(sql);
            make.ExecSQL();
        }
        EXPECT_TRUE(runner.Task().LoadParam(dir.Write("task.lvt", task)));
        runner.SetWebBrowser(browser.get());
        server.ClearRequests();
        TRunRecord r = Run(Prefetch);
        r.Output = test::QueryText(make.ConnectionString,
                                   "SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed "
                                   "FROM Links ORDER BY ID");
        return std::make_pair(r, server.Requests().size());
    };
    const auto serial = crawl(0);
    const auto ahead = crawl(8);
    EXPECT_EQ(ahead.first, serial.first);
    // Each page once, fragment variants included.
    EXPECT_EQ(serial.second, 6u);
    EXPECT_EQ(ahead.second, 6u);
}

/// robots.txt as the server serves it (or not), and which pages were loaded.
struct TRobotsCase {
    const char* Name;
    const char* Robots; // nullptr: no robots.txt (404)
    std::vector<std::string> Loaded;
};

class RobotsTest : public RunnerTest, public ::testing::WithParamInterface<TRobotsCase> {};

TEST_P(RobotsTest, DisallowedEntriesAreNotLoaded) {
    const TRobotsCase& c = GetParam();
    for (const char* path : {"/open/a", "/private/b", "/private/ok", "/c.html"})
        server.Page(path, std::string("<a href='/x'>") + path + "</a>");
    if (c.Robots)
        server.Page("/robots.txt", c.Robots, "text/plain");
    server.Start();
    std::string list;
    for (const char* path : {"/open/a", "/private/b", "/private/ok", "/c.html"})
        list += server.Url(path) + "\n";
    List(list);
    LoadTask({{"RespectRobotsTxt", "YES"}});
    for (const int prefetch : {0, 3}) {
        SCOPED_TRACE(prefetch);
        server.ClearRequests();
        SetPrefetchCount(prefetch);
        std::vector<std::string> notLoaded;
        events.EntryNotLoaded = [&](const QString& url, const std::string& m) {
            notLoaded.push_back(url.toStdString() + " " + m);
        };
        runner.Execute();
        std::vector<std::string> loaded;
        int robotsFetches = 0;
        for (const auto& r : server.Requests()) {
            if (r.Path == "/robots.txt")
                ++robotsFetches;
            else
                loaded.push_back(r.Path);
        }
        std::sort(loaded.begin(), loaded.end());
        EXPECT_EQ(loaded, c.Loaded);
        EXPECT_EQ(robotsFetches, 1);
        EXPECT_EQ(runner.NotLoadedCount(), static_cast<int>(4 - c.Loaded.size()));
        for (const std::string& m : notLoaded)
            EXPECT_NE(m.find("Disallowed by robots.txt"), std::string::npos) << m;
    }
}

const TRobotsCase kRobotsCases[] = {
    {"NoFileAllowsAll", nullptr, {"/c.html", "/open/a", "/private/b", "/private/ok"}},
    {"DisallowForAll",
     "User-agent: *\nDisallow: /private/\nAllow: /private/ok\n",
     {"/c.html", "/open/a", "/private/ok"}},
    {"OurGroupWinsOverTheStar",
     "User-agent: *\nDisallow: /\n\nUser-agent: linkvane\nDisallow: /open\n",
     {"/c.html", "/private/b", "/private/ok"}},
    {"OtherAgentsRulesDoNotApply",
     "User-agent: SomeBot\nDisallow: /\n",
     {"/c.html", "/open/a", "/private/b", "/private/ok"}},
    {"WildcardAndEnd",
     "User-agent: *\nDisallow: /*.html$\n",
     {"/open/a", "/private/b", "/private/ok"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RobotsTest, ::testing::ValuesIn(kRobotsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A task's own User-Agent goes with every request, robots.txt's included,
// and the group of its product token is the one that applies.
TEST_F(RunnerTest, TheTasksUserAgentIsSentAndMatchedInRobotsTxt) {
    for (const char* path : {"/open/a", "/private/b"})
        server.Page(path, std::string("<a href='/x'>") + path + "</a>");
    server.Page("/robots.txt",
                "User-agent: *\nDisallow:\n\nUser-agent: examplebot\nDisallow: /private/\n",
                "text/plain");
    server.Start();
    List(server.Url("/open/a") + "\n" + server.Url("/private/b") + "\n");
    const std::string agent = "ExampleBot/2.0 (+https://example.com/bot)";
    LoadTask({{"RespectRobotsTxt", "YES"}, {"UserAgent", agent}});
    for (const int prefetch : {0, 3}) {
        SCOPED_TRACE(prefetch);
        server.ClearRequests();
        SetPrefetchCount(prefetch);
        EXPECT_EQ(runner.Execute(), 1);
        std::vector<std::string> paths;
        for (const auto& r : server.Requests()) {
            paths.push_back(r.Path);
            EXPECT_EQ(r.Header("User-Agent"), agent) << r.Path;
        }
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/open/a", "/robots.txt"}));
    }
}

TEST_F(RunnerTest, RobotsOfAnUnreachableHostForbidNothing) {
    server.Page("/a", "<a href='/x'>x</a>");
    server.Start();
    // A port nothing listens on: neither robots.txt nor the page can be had.
    test::TestHttpServer closed;
    closed.Start();
    const std::string unreachable = closed.Url("/b");
    closed.Stop();
    List(unreachable + "\n" + server.Url("/a") + "\n");
    LoadTask({{"RespectRobotsTxt", "YES"}});
    std::vector<std::string> notLoaded;
    events.EntryNotLoaded = [&](const QString&, const std::string& m) { notLoaded.push_back(m); };
    EXPECT_EQ(runner.Execute(), 1);
    ASSERT_EQ(notLoaded.size(), 1u);
    EXPECT_EQ(notLoaded[0].find("robots"), std::string::npos) << notLoaded[0];
}

} // namespace
} // namespace linkvane
