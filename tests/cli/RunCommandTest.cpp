/*
 * Runs the command-line program's run, query, new and show commands against a small site written
 * into a temporary folder and checks the exit status, stdout, stderr and result files of each run.
 * Most tests go through RunCli and read its Status, Out and Err. The browser-engine test and the
 * stdin test use TCliProcess instead. Several tests use a local TestHttpServer, and some add a
 * TTestProxy. The tests change process-wide state, the proxy variables and the program folder, and
 * restore it before their first assertion, so a failed ASSERT cannot leave that state behind for
 * later tests. The timers that raise signals fire during RunCli, so the signal reaches the run
 * under way in this process.
 */
#include "CliTestUtil.h"

#include "support/SystemTools.h"
#include "support/Utf8.h"
#include "testlib/CliProcess.h"
#include "testlib/RecordReaders.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestProxy.h"
#include "testlib/TestUtil.h"

#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace linkvane {
namespace {

using TResult = test::TCliResult;
using test::RunCli;

// Fixture that gives each test a fresh temporary folder, because gtest builds a new fixture object
// for every test. Its helpers write task files into that folder.
class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("site/a.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>");
        dir.Write("site/b.html", "<a href=\"http://h/3\">three</a>");
        // The list holds names, not addresses. Task's URLPrefix turns each name into a file URL
        // under site/. Lines end in CRLF, as the task files' lists do.
        dir.Write("list.txt", "a.html\r\nb.html\r\n");
    }
    /// A task over the pages of site/ that list.txt names, with Keys besides.
    std::string Task(const std::string& name, std::map<std::string, std::string> Keys = {}) {
        // emplace does not replace a key that is already in the map, so a caller who passes its
        // own URLPrefix keeps it. Keys is taken by value, so the caller's map is not changed.
        Keys.emplace("URLPrefix", "file://" + dir.Path() + "/site/");
        return dir.Write(name, test::RunnableTaskText(Keys));
    }
    /// A task over a chain of six pages joined by "Next" links, each with
    /// one link http://h/N: each click waits about a second, so a signal
    /// sent soon after the start arrives in the middle of the chain.
    std::string NextPageChainTask() {
        for (int i = 1; i <= 6; ++i) {
            dir.Write("site/p" + std::to_string(i) + ".html",
                      "<a href=\"http://h/" + std::to_string(i) + "\">link</a><a href=\"p" +
                          std::to_string(i + 1) + ".html\">Next</a>");
        }
        // Replaces the list written in SetUp, so p1 is the only entry and the chain starts there.
        dir.Write("list.txt", "p1.html\r\n");
        // A second's wait after each click: the run is still under way when
        // the signal comes.
        return Task("t.lvt", {{"NextPageNodeKeyword", "Next"},
                              {"LinkURL_Pattern", "http://h/*"},
                              {"MinWaitSeconds", "1"}});
    }
    // The folder behind every Write and File call. Paths written through it are also the paths the
    // tests pass to the program.
    test::TempDir dir;
};

// A default run of the SetUp site prints one closing line to stdout, and writes progress lines and
// a summary to stderr.
TEST_F(RunCommandTest, RunsATaskWithProgressAndClosingLine) {
    // The runnable task writes one URL per line to out.txt, so the count of 3 matches the three
    // links.
    const TResult r = RunCli({"run", Task("t.lvt")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n");
    // A progress line is the percentage, then "(done/total)", two spaces and the entry's address.
    // a.html is entry 1 of 2, which gives 50.00% (1/2).
    EXPECT_NE(r.Err.find("50.00% (1/2)  file://" + dir.Path() + "/site/a.html\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("100.00% (2/2)  "), std::string::npos);
    // Not a terminal: the lines above, and the summary at the end.
    EXPECT_NE(r.Err.find(": 2 pages, 3 links, "), std::string::npos) << r.Err;
    // The elapsed-time line must come after the last progress line, not merely somewhere in
    // stderr.
    EXPECT_GT(r.Err.find("\nElapsed "), r.Err.find("100.00% (2/2)  "));
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")),
              "http://h/1\r\nhttp://h/2\r\nhttp://h/3\r\n");

    // --quiet leaves stderr empty. LayoutType=2 writes link text only, and the include keyword 3
    // keeps the one link whose URL contains "3". The run adds to out.txt, so the file still holds
    // the first run's three lines and then "three".
    const TResult quiet = RunCli({"run", "--quiet", "--set", "LayoutType=2", "--set",
                                  "LinkURL_Keywords_Include=3", dir.File("t.lvt")});
    ASSERT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Err, "");
    EXPECT_EQ(quiet.Out, "Task Finished! Got 1 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")),
              "http://h/1\r\nhttp://h/2\r\nhttp://h/3\r\nthree\r\n");
}

// A batch list runs its tasks one after another. Both tasks write to the same out.txt, so the file
// shows the order they ran in.
TEST_F(RunCommandTest, BatchListRunsEveryTaskInOrder) {
    Task("first.lvt", {{"LinkURL_Keywords_Include", "1"}});
    Task("second.lvt", {{"LinkURL_Keywords_Include", "2"}});
    // The upper-case extension .BATCH is still taken as a batch list.
    const std::string batch = dir.Write("all.BATCH", "first.lvt\r\nsecond.lvt\r\n");
    const TResult r = RunCli({"run", "--quiet", "--set", "LayoutType=2", batch});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Each task of the batch prints its own closing line.
    EXPECT_EQ(r.Out, "Task Finished! Got 1 Records.\nTask Finished! Got 1 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), "one\r\ntwo\r\n");

    // The missing middle task ends the batch with status 1. stdout holds only the first task's
    // closing line, so second.lvt never ran.
    dir.Write("broken.batch", "first.lvt\r\nmissing.lvt\r\nsecond.lvt\r\n");
    const TResult broken = RunCli({"run", "--quiet", dir.File("broken.batch")});
    EXPECT_EQ(broken.Status, 1);
    EXPECT_EQ(broken.Out, "Task Finished! Got 1 Records.\n");
    EXPECT_NE(broken.Err.find("File does not exists:"), std::string::npos) << broken.Err;
}

TEST_F(RunCommandTest, InterruptStopsAfterThePageUnderWay) {
    const std::string task = NextPageChainTask();
    // After 300 ms the test process raises SIGINT. With a one-second wait after each click, the
    // run is still inside the six-page chain at that moment.
    QTimer::singleShot(300, [] { std::raise(SIGINT); });
    const TResult r = RunCli({"run", "--quiet", task});
    // An interrupted run exits with 128 plus the signal number, which is 130 where SIGINT is 2.
    ASSERT_EQ(r.Status, 128 + SIGINT) << r.Err;
    const std::string out = test::ReadFileBytes(dir.File("out.txt"));
    // rfind with position 0 tests whether the string starts with its argument. The first page's
    // link was stored before the stop.
    EXPECT_EQ(out.rfind("http://h/1\r\n", 0), 0u) << out;
    // The sixth page's link is absent, so the run stopped before the end of the chain.
    EXPECT_EQ(out.find("http://h/6"), std::string::npos) << out;
    const int lines = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    // Every record ends in CRLF, so counting '\n' counts the records. The closing line says
    // "Stopped" and gives that same count.
    EXPECT_EQ(r.Out, "Task Stopped! Got " + std::to_string(lines) + " Records.\n");
}

// SIGTERM and SIGHUP stop the run the same way SIGINT does, and the exit status names the signal.
TEST_F(RunCommandTest, EveryStopSignalActsAsStop) {
    const std::string task = NextPageChainTask();
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // Runs add to out.txt, so the file is removed first. Otherwise the second signal's run
        // would see the first run's lines.
        std::remove(dir.File("out.txt").c_str());
        // The lambda captures signal by value because it runs after the loop has moved on, when
        // the timer fires.
        QTimer::singleShot(300, [signal] { std::raise(signal); });
        const TResult r = RunCli({"run", "--quiet", task});
        // The expected status is 128 plus the signal, for example 143 where SIGTERM is 15 and 129
        // where SIGHUP is 1.
        ASSERT_EQ(r.Status, 128 + signal) << r.Err;
        const std::string out = test::ReadFileBytes(dir.File("out.txt"));
        EXPECT_EQ(out.rfind("http://h/1\r\n", 0), 0u) << out;
        EXPECT_EQ(out.find("http://h/6"), std::string::npos) << out;
    }
}

TEST_F(RunCommandTest, EntriesThatCannotBeLoadedAreReportedAndCounted) {
    // An address whose connection is refused. It is used further down, for the web task's entries.
    const std::string gone = test::TestHttpServer::RefusedUrl("/gone");
    // nothing.html does not exist, so one of the three entries fails to load while a.html and
    // b.html still give their 3 links.
    dir.Write("list.txt", "a.html\r\nnothing.html\r\nb.html\r\n");
    const std::string task = Task("t.lvt");
    const TResult r = RunCli({"run", "--quiet", task});
    // Status 3 means the task finished but some entries could not be loaded.
    ASSERT_EQ(r.Status, 3) << r.Err;
    // The count line uses the singular "entry" for 1.
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n1 entry could not be loaded\n");
    // Under --quiet, the failure message is both the start of stderr and its only line.
    EXPECT_EQ(r.Err.rfind("Cannot open file://" + dir.Path() + "/site/nothing.html: ", 0), 0u)
        << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);

    // A task of the web, with the closing lines of each task of a batch.
    const std::string web =
        dir.Write("web.lvt", test::RunnableTaskText({{"URLMidListFileName", "web.txt"}}));
    dir.Write("web.txt", gone + "\r\n" + gone + "\r\n");
    dir.Write("both.batch", "t.lvt\r\nweb.lvt\r\n");
    // A batch of the partial task and the task that loaded nothing.
    const TResult batch = RunCli({"run", "--quiet", dir.File("both.batch")});
    // The second task loaded none of its entries: a failure outweighs the first's 3.
    ASSERT_EQ(batch.Status, 1) << batch.Err;
    // Each task prints its own closing line and its own count line. The count uses "entries" for
    // 2.
    EXPECT_EQ(batch.Out, "Task Finished! Got 3 Records.\n1 entry could not be loaded\n"
                         "Task Finished! Got 0 Records.\n2 entries could not be loaded\n");
    EXPECT_NE(batch.Err.find("Cannot open " + gone + ": "), std::string::npos) << batch.Err;
}

// The exit status of a single task and of a batch list. A batch's status is the worse of its
// tasks' statuses.
TEST_F(RunCommandTest, ExitStatusTellsHowTheRunEnded) {
    test::TestHttpServer server;
    server.Page("/a.html", "<a href=\"http://h/1\">one</a>");
    server.Start();
    const std::string refused = test::TestHttpServer::RefusedUrl("/gone");
    const std::string ok = server.Url("/a.html");
    const std::string missing = server.Url("/missing.html");
    // Writes a list and a task that reads it, both named after the case. The loop below refers to
    // the tasks through dir.File.
    const auto task = [&](const std::string& name, const std::string& list) {
        dir.Write(name + ".txt", list);
        return dir.Write(name + ".lvt",
                         test::RunnableTaskText({{"URLMidListFileName", name + ".txt"}}));
    };
    // Every entry loads: status 0.
    task("all", ok + "\r\n" + ok + "\r\n");
    // One entry gets a 404: status 3.
    task("some404", ok + "\r\n" + missing + "\r\n");
    // No entry loads: status 1.
    task("refused", refused + "\r\n" + refused + "\r\n");
    // An empty list is not a failure: status 0.
    task("empty", "");
    // The batches combine their tasks' statuses. For a, the statuses 0, 3 and 0 give 3. For b, 1
    // and 3 give 1. For c, a task file that does not exist gives 1.
    const struct {
        std::string file;
        int status;
    } cases[] = {
        {dir.File("all.lvt"), 0},
        {dir.File("empty.lvt"), 0},
        {dir.File("some404.lvt"), 3},
        {dir.File("refused.lvt"), 1},
        {dir.Write("a.batch", "all.lvt\r\nsome404.lvt\r\nall.lvt\r\n"), 3},
        {dir.Write("b.batch", "refused.lvt\r\nsome404.lvt\r\n"), 1},
        {dir.Write("c.batch", "all.lvt\r\nmissing.lvt\r\n"), 1},
    };
    for (const auto& c : cases) {
        const TResult r = RunCli({"run", "--quiet", c.file});
        EXPECT_EQ(r.Status, c.status) << c.file << "\n" << r.Out << r.Err;
    }
}

TEST_F(RunCommandTest, RecordsCarryThePagesStatusAndErrorPagesAreSkippedOnRequest) {
    test::TestHttpServer server;
    // Bytes that are no UTF-8 in a page that says it is UTF-8.
    server.Page("/a.html", "<a href=\"http://h/1\">bad \xFF\xFE end \xC3</a>");
    // The server answers with status 404 but still sends a page that has a link.
    server.ErrorPage("/gone.html", 404, "<a href=\"http://h/404\">home</a>");
    server.Start();
    const std::string list =
        dir.Write("http.txt", server.Url("/a.html") + "\r\n" + server.Url("/gone.html") + "\r\n");
    // Skips row 0, the CSV header, and pairs column 0, the URL, with column 6, the page's status.
    const auto urlsOf = [](const std::vector<std::vector<std::string>>& Rows) {
        std::vector<std::string> urls;
        for (size_t i = 1; i < Rows.size(); ++i)
            urls.push_back(Rows[i][0] + " " + Rows[i][6]);
        return urls;
    };
    // Runs with -o into a CSV file. Every run here meets the 404 page, so each one must exit with
    // 3. The file must be valid UTF-8, and its seventh header cell must be "status".
    const auto csvOf = [&](const std::vector<std::string>& More, const std::string& Name) {
        std::vector<std::string> args = {"run", "--quiet", "-o", dir.File(Name)};
        args.insert(args.end(), More.begin(), More.end());
        const TResult r = RunCli(args);
        EXPECT_EQ(r.Status, 3) << r.Err; // the 404 page is not the page asked for
        const std::string bytes = test::ReadFileBytes(dir.File(Name));
        EXPECT_TRUE(IsValidUtf8(bytes)) << bytes;
        const auto rows = test::ReadCsv(bytes);
        EXPECT_EQ(rows.at(0).at(6), "status");
        return rows;
    };
    // A list without a task file stores nothing of an error page ...
    const auto rows = csvOf({"--urls", list}, "urls.csv");
    // With only --urls, the 404 page gives no record. Only a.html's link remains, with status 200.
    EXPECT_EQ(urlsOf(rows), std::vector<std::string>{"http://h/1 200"});
    // The text cell differs from the page's bytes only where those bytes were not UTF-8, which is
    // how the file passes the UTF-8 check.
    EXPECT_EQ(rows.at(1).at(1), "bad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD");
    // ... unless told to; a task file keeps them unless told not to.
    EXPECT_EQ(urlsOf(csvOf({"--urls", list, "--set", "SkipErrorPages=NO"}, "kept.csv")),
              (std::vector<std::string>{"http://h/1 200", "http://h/404 404"}));
    // The task reads http.txt through URLMidListFileName and gets the same two full addresses that
    // --urls got.
    const std::string task =
        dir.Write("http.lvt", test::RunnableTaskText({{"URLMidListFileName", "http.txt"}}));
    EXPECT_EQ(urlsOf(csvOf({task}, "task.csv")),
              (std::vector<std::string>{"http://h/1 200", "http://h/404 404"}));
    // --skip-error-pages makes the task drop the 404 page, as the plain --urls run does by
    // default.
    EXPECT_EQ(urlsOf(csvOf({"--skip-error-pages", task}, "skipped.csv")),
              std::vector<std::string>{"http://h/1 200"});

    // JSON Lines: the status as a number, null for a file; the text layouts
    // and query valid UTF-8 too.
    dir.Write("mixed.txt", server.Url("/a.html") + "\r\nfile://" + dir.File("site/b.html"));
    const TResult json =
        RunCli({"run", "--quiet", "--urls", dir.File("mixed.txt"), "-o", dir.File("out.jsonl")});
    // Status 0, because both the HTTP page and the file load.
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto objects = test::ReadJsonLines(test::ReadFileBytes(dir.File("out.jsonl")));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["status"].toInt(), 200);
    // A file entry has no HTTP status, so the JSON value is null instead of a number.
    EXPECT_TRUE(objects[1]["status"].isNull());
    // For a .txt result with --urls, each line is the URL, a tab and the text, and the text is
    // again valid UTF-8.
    const TResult tsv = RunCli({"run", "--quiet", "--urls", list, "-o", dir.File("out.txt")});
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")),
              "http://h/1\tbad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\r\n");
    // query prints each matching node's position, URL and text, separated by tabs.
    const TResult query = RunCli({"query", server.Url("/a.html"), ".A"});
    EXPECT_EQ(query.Out, "0\thttp://h/1\tbad \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD\n");
}

TEST_F(RunCommandTest, HttpProxyCarriesRunAndQueryUnlessNoProxyIsGiven) {
    test::TestHttpServer server;
    server.Page("/a.html", "<a href=\"http://h/1\">one</a>");
    server.Start();
    // A name only the proxy knows.
    test::TTestProxy proxy;
    const std::string url = "http://proxied.example:" + std::to_string(server.Port()) + "/a.html";
    // Saves the variable first. isNull tells an unset variable apart from one set to an empty
    // value, so the restore below returns to whichever state came before.
    const QByteArray oldProxy = qgetenv("http_proxy");
    qputenv("http_proxy", QByteArray::fromStdString(proxy.Url()));
    const std::string list = dir.Write("proxied.txt", url + "\r\n");
    // All four commands run while the proxy variable is set. The two with --no-proxy must ignore
    // it.
    const TResult run = RunCli({"run", "--quiet", "--urls", list, "-o", dir.File("p.txt")});
    const TResult query = RunCli({"query", url, ".A"});
    const TResult direct =
        RunCli({"run", "--quiet", "--no-proxy", "--urls", list, "-o", dir.File("d.txt")});
    const TResult directQuery = RunCli({"query", "--no-proxy", url, ".A"});
    // Restored before the first ASSERT, because a failing ASSERT returns from the test at once.
    oldProxy.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", oldProxy);

    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("p.txt")), "http://h/1\tone\r\n");
    EXPECT_EQ(query.Out, "0\thttp://h/1\tone\n") << query.Err;
    // Exactly two GETs reached the proxy, from the run and the query. The request line carries the
    // full address, so the proxy resolved the name.
    EXPECT_EQ(proxy.Requests(), std::vector<std::string>(2, "GET " + url));
    // Directly the name does not resolve.
    EXPECT_EQ(direct.Status, 1) << direct.Err;
    EXPECT_EQ(directQuery.Status, 3) << directQuery.Err;
}

// The browser engine follows http_proxy and https_proxy too. It is tested through separate
// processes.
TEST_F(RunCommandTest, TheBrowserEngineTakesTheSameProxies) {
    // Skips the test when the browser-engine library is not in the program folder.
    if (!std::filesystem::exists(test::BinDir() + "/liblinkvane-webengine.so"))
        GTEST_SKIP() << "built without the browser engine";
    test::TestHttpServer server;
    server.Page("/a.html", "<a href=\"http://h/1\">one</a>");
    server.Start();
    test::TTestProxy proxy;
    const std::string port = std::to_string(server.Port());
    const std::string url = "http://proxied.example:" + port + "/a.html";
    const QByteArray oldHttp = qgetenv("http_proxy");
    const QByteArray oldHttps = qgetenv("https_proxy");
    qputenv("http_proxy", QByteArray::fromStdString(proxy.Url()));
    qputenv("https_proxy", QByteArray::fromStdString(proxy.Url()));
    // TCliProcess runs the command as a child process. Finish returning true means the child
    // ended.
    test::TCliProcess query({"query", "--engine", "browser", url, ".A"});
    ASSERT_TRUE(query.Finish());
    // Through a tunnel; the page is refused (no TLS at that port), but the
    // request went to the proxy.
    test::TCliProcess tunnel(
        {"query", "--engine", "browser", "https://tunnelled.example:" + port + "/a.html", ".A"});
    ASSERT_TRUE(tunnel.Finish());
    test::TCliProcess direct({"query", "--engine", "browser", "--no-proxy", url, ".A"});
    ASSERT_TRUE(direct.Finish());
    // Both variables are restored before the first EXPECT, in the same way as in the previous
    // test.
    oldHttp.isNull() ? qunsetenv("http_proxy") : qputenv("http_proxy", oldHttp);
    oldHttps.isNull() ? qunsetenv("https_proxy") : qputenv("https_proxy", oldHttps);

    EXPECT_EQ(query.ExitCode(), 0) << query.Err();
    EXPECT_EQ(query.Out(), "0\thttp://h/1\tone\n");
    const std::vector<std::string> requests = proxy.Requests();
    // The test searches the proxy's requests for the lines it needs instead of comparing the whole
    // list.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "GET " + url), requests.end());
    // For the https address the proxy sees a CONNECT to host and port, which shows the tunnel was
    // asked for.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "CONNECT tunnelled.example:" + port),
              requests.end());
    EXPECT_EQ(direct.ExitCode(), 3) << direct.Err();
    // Exactly one GET of url means the --no-proxy query did not go through the proxy.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET " + url), 1);
}

TEST_F(RunCommandTest, UserAgentOptionNamesTheAgentOfTheRequests) {
    test::TestHttpServer server;
    server.Page("/a.html", "<a href=\"http://h/1\">one</a>");
    server.Start();
    // Overwrites list.txt with a full server address. The task below has no URLPrefix, so the
    // address is used as it stands.
    dir.Write("list.txt", server.Url("/a.html") + "\r\n");
    const std::string task = dir.Write("t.lvt", test::RunnableTaskText({}));
    const TResult r = RunCli({"run", "--quiet", "--user-agent", "ExampleBot/2.0", task});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The server records the header of the last request to the page, which shows the agent string
    // set by the option.
    EXPECT_EQ(server.LastRequest("/a.html").Header("User-Agent"), "ExampleBot/2.0");
}

TEST_F(RunCommandTest, SitemapPagesAreEntriesAfterTheListOrAlone) {
    test::TestHttpServer server;
    // The sitemaps name the server's own pages through {site}, as the later checks of requests to
    // /a show. The text sitemap adds a tracking parameter and a fragment to /a.
    server.SitePage("/one.txt", "{site}/a?utm_source=x#top\n{site}/other/b\n", "text/plain");
    server.SitePage("/two.xml", "<urlset><url><loc>{site}/c</loc></url></urlset>",
                    "application/xml");
    for (const char* page : {"/a", "/other/b", "/c", "/l"})
        server.Page(page, std::string("<a href=\"http://h") + page + "?gclid=1\">x</a>");
    server.Start();
    const std::string site = server.Url("");
    const std::string list = dir.Write("urls.txt", site + "/l\n");
    // Each call passes both sitemaps, with a --set between them, and writes with -O, so every call
    // starts its result file anew.
    const auto run = [&](std::vector<std::string> more) {
        const std::string out = dir.File("out.txt");
        std::vector<std::string> args = {"run",       "--quiet",
                                         "--sitemap", site + "/one.txt",
                                         "--set",     "LinkURL_Keywords_Exclude=other",
                                         "--sitemap", site + "/two.xml",
                                         "-O",        out};
        args.insert(args.end(), more.begin(), more.end());
        const TResult r = RunCli(args);
        EXPECT_EQ(r.Status, 0) << r.Err;
        return test::ReadFileBytes(out);
    };
    // Without a task the sitemaps are the list; the URL keywords keep
    // /other/b out of the entries as they would keep it out of the links.
    EXPECT_EQ(run({}), "http://h/a?gclid=1\tx\r\nhttp://h/c?gclid=1\tx\r\n");
    // After a list's entries; canonical addresses change the entries and
    // the links alike.
    EXPECT_EQ(run({"--urls", list, "--canonical-urls"}),
              "http://h/l\tx\r\nhttp://h/a\tx\r\nhttp://h/c\tx\r\n");
    // The last request for /a had the plain path /a.
    EXPECT_EQ(server.LastRequest("/a").Path, "/a");
    // An empty Method means /other/b was never requested.
    EXPECT_EQ(server.LastRequest("/other/b").Method, "");
}

// -v and --verbose copy the error log's lines to stderr. Without them the log's lines stay out of
// stderr, while the short failure message still appears there.
TEST_F(RunCommandTest, VerboseCopiesTheErrorLogToStderr) {
    dir.Write("list.txt", "a.html\r\nnothing.html\r\n");
    const std::string task = Task("t.lvt");
    const std::string logged = "Error!!   Cannot open file://" + dir.Path() + "/site/nothing.html";
    for (const char* verbose : {"-v", "--verbose"}) {
        const TResult r = RunCli({"run", "--quiet", verbose, task});
        EXPECT_EQ(r.Status, 3) << r.Err;
        EXPECT_NE(r.Err.find(logged), std::string::npos) << r.Err;
    }
    const TResult plain = RunCli({"run", "--quiet", task});
    EXPECT_EQ(plain.Err.find("Error!!"), std::string::npos) << plain.Err;
}

TEST_F(RunCommandTest, RunsWithoutATaskFileInEveryFormat) {
    // Texts and extra data that break naive formats.
    dir.Write("site/t.html", "<table><tr><td><a href=\"http://h/1?a=1,b=2\">He said \"hi\"</a>"
                             "</td><td>x\ty</td></tr><tr><td><a href=\"http://h/2\">two<br>lines"
                             "</a></td><td>a, \"b\"</td></tr></table><a href=\"http://h/3\">3</a>");
    const std::string urls = dir.Write("urls.txt", "file://" + dir.File("site/t.html") + "\n");
    // TABLE.A[] selects only the links inside the table, so every format must give exactly the 2
    // records of h/1 and h/2.
    const std::vector<std::string> common = {"run",      "--quiet",   "--urls",     urls,
                                             "--select", "TABLE.A[]", "--relative", "",
                                             "--mask",   "http://h/*"};
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = common;
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    };
    const std::string out = dir.File("out");
    const struct {
        std::vector<std::string> args;
        std::string file;
    } records[] = {
        {{"-o", out + ".jsonl"}, out + ".jsonl"},
        {{"--output=" + out + ".json", "-f", "jsonl"}, out + ".json"},
        {{"-o", out + ".csv"}, out + ".csv"},
        {{"-o", out + "2.txt", "--format=csv"}, out + "2.txt"},
    };
    for (const auto& c : records) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.args;
        // The extra data goes from each link up to its row and then to the row's second cell.
        args.insert(args.end(), {"--set", "ExtraDataRelativeNodePath=PARENTNODE('TR').TD[2]"});
        const TResult r = run(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, "Task Finished! Got 2 Records.\n");
        const std::string bytes = test::ReadFileBytes(c.file);
        std::vector<std::vector<std::string>> rows;
        // A CSV file starts with its header "url,". Any other file is read as JSON Lines.
        if (bytes.rfind("url,", 0) == 0) {
            rows = test::ReadCsv(bytes);
            // 3 rows, a header and two records, even though one text has a line break. The field
            // is quoted, so the break stays inside it.
            ASSERT_EQ(rows.size(), 3u) << bytes;
            EXPECT_EQ(rows[0][0], "url");
            rows.erase(rows.begin());
        } else {
            for (const QJsonObject& o : test::ReadJsonLines(bytes))
                rows.push_back({o["url"].toString().toStdString(),
                                o["text"].toString().toStdString(),
                                o["extra"].toString().toStdString()});
        }
        ASSERT_EQ(rows.size(), 2u) << bytes;
        EXPECT_EQ(rows[0][0], "http://h/1?a=1,b=2");
        EXPECT_EQ(rows[0][1], "He said \"hi\"");
        // The tab inside the cell becomes a space.
        EXPECT_EQ(rows[0][2], "x y");
        // The br inside the link becomes a line break in the text.
        EXPECT_EQ(rows[1][1], "two\nlines");
        EXPECT_EQ(rows[1][2], "a, \"b\"");
    }

    // --next follows the next pages.
    dir.Write("site/c1.html", "<a href=\"http://h/1\">one</a><a href=\"c2.html\">Next</a>");
    dir.Write("site/c2.html", "<a href=\"http://h/2\">two</a>");
    // --next picks the first link whose text contains "Next" and follows it. The mask keeps that
    // link itself out of the records.
    const TResult chain = RunCli({"run", "--quiet", "--urls",
                                  dir.Write("chain.txt", "file://" + dir.File("site/c1.html")),
                                  "--mask", "http://h/*", "--next", ".A(PosText('Next')>0)[1#]",
                                  "-o", dir.File("chain-out.txt")});
    ASSERT_EQ(chain.Status, 0) << chain.Err;
    // One record from each of the two pages.
    EXPECT_EQ(chain.Out, "Task Finished! Got 2 Records.\n") << chain.Err;
    // The template's layout: LinkURL TAB LinkText.
    EXPECT_EQ(test::ReadFileBytes(dir.File("chain-out.txt")),
              "http://h/1\tone\r\nhttp://h/2\ttwo\r\n");
}

// A NextPageNodeKeyword given with --set counts as if the task file held it. A NextPageNodePath,
// whether from the file or from --set, wins over the keyword. In these cases that path names
// "Nope", which matches no link, so only c1's record is stored.
TEST_F(RunCommandTest, SetOfTheNextPageKeywordActsAsIfTheFileHeldIt) {
    dir.Write("site/c1.html", "<a href=\"http://h/1\">one</a><a href=\"c2.html\">Next</a>");
    dir.Write("site/c2.html", "<a href=\"http://h/2\">two</a>");
    dir.Write("list.txt", "c1.html\r\n");
    const struct {
        std::map<std::string, std::string> fileKeys;
        std::vector<std::string> sets;
        int records;
    } cases[] = {
        {{}, {"NextPageNodeKeyword=Next"}, 2},
        {{{"NextPageNodeKeyword", "Nope"}}, {"NextPageNodeKeyword=Next"}, 2},
        {{{"NextPageNodeKeyword", "Next"}}, {"NextPageNodeKeyword="}, 1},
        // A path of the file's own stays.
        {{{"NextPageNodePath", ".A(PosText('Nope')>0)[1#]"}}, {"NextPageNodeKeyword=Next"}, 1},
        {{}, {"NextPageNodeKeyword=Next", "NextPageNodePath=.A(PosText('Nope')>0)[1#]"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::TaskKeysText(c.fileKeys));
        std::vector<std::string> args = {"run", "--quiet", "--mask", "http://h/*"};
        for (const std::string& set : c.sets)
            args.insert(args.end(), {"--set", set});
        // Task rewrites t.lvt on every case, so keys from an earlier case do not remain.
        args.push_back(Task("t.lvt", c.fileKeys));
        const TResult r = RunCli(args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        EXPECT_EQ(r.Out, "Task Finished! Got " + std::to_string(c.records) + " Records.\n");
    }
}

TEST_F(RunCommandTest, OutputOptionsWithATaskFileAndUsageErrors) {
    const std::string task = Task("t.lvt");
    // -o counts from the task file's folder, as OutputTextFileName does.
    const TResult r = RunCli({"run", "--quiet", "-o", "links.csv", task});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto rows = test::ReadCsv(test::ReadFileBytes(dir.File("links.csv")));
    // A header and the three links.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], "http://h/3");
    // -o replaces the task's own result file, so out.txt is never written.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));

    // Each usage error exits with 2 and writes nothing to stdout.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"run", "--quiet"}, "a task file, a batch list, --urls or --sitemap is needed"},
        {{"run", "-f", "xml", task}, "--format needs tsv, jsonl or csv: 'xml'"},
        {{"run", task, "-o"}, "'-o' needs a value"},
        {{"run", "--urls"}, "'--urls' needs a value"},
        {{"query", "-f", "xml", task, "A"}, "--format needs tsv, jsonl or csv: 'xml'"},
        {{"new"}, "usage: linkvane-cli new"},
        {{"new", "a.lvt", "b.lvt"}, "usage: linkvane-cli new"},
    };
    for (const auto& c : cases) {
        const TResult u = RunCli(c.args);
        EXPECT_EQ(u.Status, 2) << c.args.back();
        EXPECT_NE(u.Err.find(c.message), std::string::npos) << u.Err;
        EXPECT_EQ(u.Out, "");
    }
}

// new writes a starter task and leaves a file that is already there untouched.
TEST_F(RunCommandTest, NewWritesAStarterTaskAndKeepsAFileThatExists) {
    const std::string file = dir.File("new.lvt");
    const TResult r = RunCli({"new", file});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    const std::string written = test::ReadFileBytes(file);
    EXPECT_NE(written.find("TaskName=New Task\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("LinkCollectionNodePath=.A\r\n"), std::string::npos);
    // The starter runs once its list is there.
    dir.Write("URLList.txt", "file://" + dir.File("site/b.html") + "\r\n");
    const TResult run = RunCli({"run", "--quiet", "--set", "MinRepeatTimes=0", file});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("Result.txt")), "http://h/3\tthree\r\n");

    // The existing file is kept byte for byte, and the command fails with 1.
    dir.Write("kept.lvt", "mine");
    const TResult again = RunCli({"new", dir.File("kept.lvt")});
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("exists already"), std::string::npos) << again.Err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("kept.lvt")), "mine");
}

TEST_F(RunCommandTest, WithoutATemplateNewAndUrlsTakeEachKeysDefault) {
    // A program folder without Template/NewTask.lvt.
    test::TempDir program;
    // Points the program at an empty folder, so no template is found. It is reset before the first
    // ASSERT.
    SetProgramDir(program.Path());
    const TResult made = RunCli({"new", dir.File("new.lvt")});
    const std::string written = test::ReadFileBytes(dir.File("new.lvt"));
    // --urls with the SetUp list and a URLPrefix, which reads the two site pages.
    const TResult run =
        RunCli({"run", "--quiet", "--urls", dir.File("list.txt"), "--set",
                "URLPrefix=file://" + dir.Path() + "/site/", "-o", dir.File("links.txt")});
    SetProgramDir("");
    ASSERT_EQ(made.Status, 0) << made.Err;
    // Without a template, new writes each key's default, for example MinRepeatTimes=100 and
    // MaxWaitSeconds=90.
    for (const char* line : {"LinkCollectionNodePath=.A\r\n", "LinkText_Length_Min=1\r\n",
                             "LinkText_Length_Max=500\r\n", "LayoutType=1\r\n",
                             "MinRepeatTimes=100\r\n", "MaxWaitSeconds=90\r\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in " << written;
    // The links of the pages, not each page's body as one link.
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(test::ReadFileBytes(dir.File("links.txt")),
              "http://h/1\r\nhttp://h/2\r\nhttp://h/3\r\n");
}

TEST_F(RunCommandTest, ADotEntryReadsTheStartPageFirst) {
    // Nothing was shown before the run: "." reads InitURL, as in the window.
    const TResult r =
        RunCli({"run", "--quiet", "--urls", dir.Write("dot.txt", ".\r\n"), "--set",
                "InitURL=file://" + dir.File("site/b.html"), "-o", dir.File("dot-out.txt")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    // The only entry is ".", which reads InitURL, here b.html with its one link.
    EXPECT_EQ(test::ReadFileBytes(dir.File("dot-out.txt")), "http://h/3\tthree\r\n");
}

TEST_F(RunCommandTest, TheResultFilesExtensionPicksItsFormatAndDashOOverwrites) {
    // The list has a comment, an empty line and a line of spaces before b.html.
    const std::string list = dir.Write("one.txt", "# the pages\r\n\r\n   \r\nb.html\r\n");
    const auto run = [&](std::vector<std::string> More) {
        std::vector<std::string> args = {
            "run", "--quiet", "--urls", list, "--set", "URLPrefix=file://" + dir.Path() + "/site/"};
        args.insert(args.end(), More.begin(), More.end());
        return RunCli(args);
    };
    // Each case names the options, the result file and how that file must begin. .JSONL in upper
    // case is still JSON Lines.
    const struct {
        std::vector<std::string> Args;
        std::string File;
        std::string Written; ///< the start of the file
    } cases[] = {
        {{"-o", dir.File("r.ndjson")}, "r.ndjson", "{"},
        {{"-o", dir.File("r.JSONL")}, "r.JSONL", "{"},
        {{"-o", dir.File("r.csv")}, "r.csv", "url,text,"},
        {{"-o", dir.File("r.tsv"), "--set", "LayoutType=1"}, "r.tsv", "http://h/3\tthree\r\n"},
        // .txt keeps the task's own layout.
        {{"-o", dir.File("r.txt"), "--set", "LayoutType=2"}, "r.txt", "three\r\n"},
        {{"-o", dir.File("r.json"), "-f", "jsonl"}, "r.json", "{"},
        // No extension: the task's layout (the template's here).
        {{"-o", dir.File("plain")}, "plain", "http://h/3\tthree\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TResult r = run(c.Args);
        ASSERT_EQ(r.Status, 0) << r.Err;
        // The comment and the blank lines of the list are no entries.
        EXPECT_EQ(r.Out, "Task Finished! Got 1 Records.\n");
        EXPECT_EQ(test::ReadFileBytes(dir.File(c.File)).rfind(c.Written, 0), 0u)
            << test::ReadFileBytes(dir.File(c.File));
    }
    // An extension with no known format is a usage error, and no file is created.
    const TResult refused = run({"-o", dir.File("r.xlsx")});
    EXPECT_EQ(refused.Status, 2);
    EXPECT_NE(refused.Err.find("the format of '" + dir.File("r.xlsx") + "' is not known"),
              std::string::npos)
        << refused.Err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("r.xlsx")));

    // -o appends, -O starts the file anew.
    run({"-o", dir.File("r.tsv")});
    EXPECT_EQ(test::ReadFileBytes(dir.File("r.tsv")), "http://h/3\tthree\r\nhttp://h/3\tthree\r\n");
    ASSERT_EQ(run({"-O", dir.File("r.tsv")}).Status, 0);
    EXPECT_EQ(test::ReadFileBytes(dir.File("r.tsv")), "http://h/3\tthree\r\n");
    // -O together with --resume is a usage error.
    EXPECT_EQ(run({"-O", dir.File("r.tsv"), "--resume"}).Status, 2);
}

TEST_F(RunCommandTest, SmallPiecesOfTheCommandLine) {
    // -V and --version print the same text.
    EXPECT_EQ(RunCli({"-V"}).Out, RunCli({"--version"}).Out);
    const TResult csv = RunCli({"query", "-f", "csv", dir.File("site/a.html"), ".A"});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    // CSV from query has the header position,url,text, and its lines end in LF only.
    EXPECT_EQ(csv.Out, "position,url,text\n0,http://h/1,one\n1,http://h/2,two\n");
    // show reads a task from stdin, and names it as given in its warnings.
    test::TCliProcess show({"show", "-"}, dir.Path(), "[Extract]\r\nLinkText_Length_Max=many\r\n");
    ASSERT_TRUE(show.Finish());
    EXPECT_EQ(show.ExitCode(), 0) << show.Err();
    EXPECT_NE(show.Out().find("LinkText_Length_Max=500\r\n"), std::string::npos) << show.Out();
    EXPECT_EQ(show.Err(),
              "Warning: -: the value of LinkText_Length_Max, 'many', is not an integer: "
              "the default 500 is used\n");
}

// Ranks statuses as 0, then 3, then 1, then 2, then any signal status from 128 up. When both are
// signal statuses, the first is kept, so 143 and 130 give 143 and 130 and 143 give 130.
TEST(ExitStatusTest, TheWorseOfTwoIsTheOneAScriptMustHearAbout) {
    const struct {
        int a, b, worse;
    } cases[] = {
        {0, 0, 0},     {0, 3, 3},     {3, 0, 3},       {3, 1, 1},       {1, 3, 1},     {1, 2, 2},
        {2, 130, 130}, {130, 1, 130}, {143, 130, 143}, {130, 143, 130}, {0, 129, 129},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::WorseExitStatus(c.a, c.b), c.worse) << c.a << " " << c.b;
}

TEST_F(RunCommandTest, WarningsOfLoadingGoToStderr) {
    // The task file holds a value that is not an integer, so loading it warns and uses the
    // default.
    const std::string task = Task("t.lvt", {{"LinkText_Length_Max", "many"}});
    const std::string warning = "Warning: " + task +
                                ": the value of LinkText_Length_Max, 'many', is not an integer: "
                                "the default 500 is used\n";
    // The warnings come in order: first the task file's, then --set's. Neither one fails the run.
    const TResult run = RunCli({"run", "--quiet", "--set", "MaxWaitSeconds=soon", task});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, warning + "Warning: --set: the value of MaxWaitSeconds, 'soon', is not an "
                                 "integer: the default 90 is used\n");
    const TResult show = RunCli({"show", task});
    ASSERT_EQ(show.Status, 0) << show.Err;
    // show gives the same loading warning and shows the default value in its output.
    EXPECT_EQ(show.Err, warning);
    EXPECT_NE(show.Out.find("LinkText_Length_Max=500\r\n"), std::string::npos);
}

TEST_F(RunCommandTest, FailuresAndUsageErrors) {
    const std::string task = Task("t.lvt");
    // Status 2 marks usage errors, such as unknown keys, engines or options, or an option without
    // a value. Status 1 marks failures once the task is read, such as bad paths, lists, values or
    // masks. In the folder.batch case, the cut keeps the folder's path, whose last 13 characters
    // are a slash and "folder.batch". A folder named like a batch list is reported as a list that
    // does not exist.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"run"}, 2, "usage"},
        {{"run", "--set", "NoSuchKey=1", task}, 2, "NoSuchKey"},
        {{"run", "--set=NoSuchKey=1", task}, 2, "NoSuchKey"},
        {{"run", "--set", "DBConnectionFileName=x.udl", task}, 2, "Output.DBConnectionFileName"},
        {{"run", "--engine", "warp", task}, 2, "Unknown browser engine: warp\n"},
        {{"run", "--engine=warp", task}, 2, "Unknown browser engine: warp\n"},
        {{"run", "--engine=", task}, 2, "Unknown browser engine: \n"},
        {{"run", task, "--engine"}, 2, "'--engine' needs a value"},
        {{"run", "--frobnicate", task}, 2, "--frobnicate"},
        // A task or list that does not exist: the words of show and queue.
        {{"run", dir.File("missing.lvt")},
         1,
         "linkvane-cli: task file \"" + dir.File("missing.lvt") + "\" does not exist\n"},
        {{"run", dir.File("missing.batch")},
         1,
         "linkvane-cli: batch list \"" + dir.File("missing.batch") + "\" does not exist\n"},
        {{"run", dir.Write("folder.batch/t.lvt", "").substr(0, dir.Path().size() + 13)},
         1,
         "linkvane-cli: batch list \"" + dir.File("folder.batch") + "\" does not exist\n"},
        {{"run", "--set", "URLMidListFileName=nolist.txt", task},
         1,
         "File '" + dir.File("nolist.txt") + "' does not exist!"},
        {{"run", "--set", "OutputTextFileName=no/dir/out.txt", task}, 1, "Directory in '"},
        {{"run", "--set", "LinkCollectionNodePath=.A(((", task}, 1, "LinkCollectionNodePath: "},
        {{"run", "--set", "LinkRelativeNodePath=TD.FOO", task},
         1,
         "LinkRelativeNodePath: Unknown TagName : FOO !"},
        {{"run", "--set", "LayoutType=9", task},
         1,
         "LayoutType is 9: it must be 1, 2, 3, 4, 5, 6, 7 or 8"},
        {{"run", "--set", "InputType=7", task}, 1, "InputType is 7: it must be 1, 2, 3 or 4"},
        {{"run", "--set", "LinkURL_Pattern=[a-", task}, 1, "is an invalid mask"},
        {{"run", "--resume", dir.Write("two.batch", "t.lvt\r\nt.lvt\r\n")},
         1,
         "Nothing to resume: no task of "},
        {{"run", task, "--failed"}, 2, "'--failed' needs a value"},
        {{"run", "--resume", task}, 1, "Nothing to resume: no interrupted run of '"},
    };
    // In every case stdout stays empty, and stderr holds the expected message somewhere in its
    // text.
    for (const auto& c : cases) {
        const TResult r = RunCli(c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.back() << " " << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}

// --engine=static and --set=LayoutType=2 take the part after the first equals sign as the value,
// so the set's own equals sign stays in the key=value pair.
TEST_F(RunCommandTest, OptionValuesAfterAnEqualsSign) {
    const TResult r =
        RunCli({"run", "--quiet", "--engine=static", "--set=LayoutType=2", Task("t.lvt")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), "one\r\ntwo\r\nthree\r\n");
}

} // namespace
} // namespace linkvane
