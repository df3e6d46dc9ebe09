// Crawls seeded from sitemaps, and canonical addresses in the link table, on a
// loopback site, on SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "LinkTableFixture.h"
#include "testlib/TestHttpServer.h"

#include <algorithm>
#include <mutex>

namespace linkvane::test {
namespace {

class SitemapRunTest : public LinkTableRunTest {
protected:
    void SetUp() override {
        LinkTableRunTest::SetUp();
        events.Warning = [this](const std::string& Message) { warnings.push_back(Message); };
    }
    /// Serves an HTML page at Path with Links (paths of the site), each
    /// with its own text.
    void SitePage(const std::string& Path, const std::vector<std::string>& Links,
                  const std::string& Head = "") {
        std::string body = "<html><head>" + Head + "</head><body>";
        for (const std::string& link : Links)
            body += "<a href=\"" + link + "\">" + link + "</a>";
        server.Page(Path, body + "</body></html>");
    }
    /// Loads a crawl task of the loopback site with Keys besides.
    void LoadSiteTask(std::map<std::string, std::string> Keys) {
        Keys.emplace("LinkURL_Pattern", server.Url("/*"));
        Keys.emplace("InitURL", server.Url("/"));
        LoadTask(Keys);
    }
    /// "path:level:processed" of every row in ID order, paths of the site.
    std::vector<std::string> SiteSummary() const { return Summary(server.Url("")); }
    bool Warned(const std::string& Text) const {
        return std::find(warnings.begin(), warnings.end(), Text) != warnings.end();
    }

    TestHttpServer server;
    std::vector<std::string> warnings;
};

INSTANTIATE_TEST_SUITE_P(Providers, SitemapRunTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(SitemapRunTest, RobotsSitemapSeedsLevelZeroRowsOnceRunAfterRun) {
    server.SitePage("/robots.txt", "User-agent: *\nSitemap: {site}/index.xml\n", "text/plain");
    server.SitePage("/index.xml",
                    "<sitemapindex xmlns='http://www.sitemaps.org/schemas/sitemap/0.9'><sitemap>"
                    "<loc>{site}/pages.xml.gz</loc></sitemap><sitemap><loc>{site}/more.txt</loc>"
                    "</sitemap></sitemapindex>",
                    "application/xml");
    server.SitePage("/pages.xml.gz",
                    "<urlset><url><loc>{site}/a</loc><lastmod>2024-05-01T12:00:00Z</lastmod></url>"
                    "<url><loc>{site}/b</loc></url><url><loc>{site}/skip-me</loc></url></urlset>",
                    "application/gzip", true);
    // The second run's sitemap names one page more.
    std::mutex mutex;
    std::vector<std::string> more = {"/c", "/a"};
    server.Server().Get("/more.txt", [&](const httplib::Request&, httplib::Response& res) {
        const std::lock_guard lock(mutex);
        std::string text;
        for (const std::string& path : more)
            text += server.Url(path) + "\n";
        res.set_content(text, "text/plain");
    });
    SitePage("/a", {"/d"});
    SitePage("/b", {});
    SitePage("/c", {});
    SitePage("/d", {});
    SitePage("/e", {});
    server.Start();
    const std::string site = server.Url("");
    // The start page is one of the sitemap's pages: it is the seed row, and
    // the robots.txt of its host names the sitemaps.
    LoadSiteTask({{"InitURL", site + "/c"},
                  {"SitemapURL", "robots"},
                  {"LinkURL_Keywords_Exclude", "skip"},
                  // The table keeps the sitemap's dates though URLSQL does not show them.
                  {"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                             "WHERE Processed=False ORDER BY ID"}});
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 1);
    // Exactly the sitemap's pages at level 0, in the sitemap's order after
    // the start page, the page an exclude keyword names left out.
    EXPECT_EQ(SiteSummary(),
              (std::vector<std::string>{"/c:0:done", "/a:0:done", "/b:0:done", "/d:1:done"}));
    EXPECT_EQ(entries, (std::vector<std::string>{"1/3", "2/3", "3/3", "4/4"}));
    const auto lastModified = [&](const std::string& path) {
        auto q = table.Query("SELECT LastModified FROM Links WHERE LinkURL='" + site + path + "'");
        q->Open();
        return q->FieldByName("LastModified").AsString();
    };
    EXPECT_EQ(lastModified("/a"), "Wed, 01 May 2024 12:00:00 GMT");
    EXPECT_EQ(lastModified("/b"), "");
    EXPECT_TRUE(Warned("Read 3 addresses from 3 sitemaps (1 more left out by the URL mask or "
                       "keywords)"))
        << ::testing::PrintToString(warnings);
    EXPECT_TRUE(Warned("Added 2 sitemap addresses to the link table (1 was there already)"));

    // Run again with one page more: only that one is added and visited.
    {
        const std::lock_guard lock(mutex);
        more.push_back("/e");
    }
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_EQ(SiteSummary(), (std::vector<std::string>{"/c:0:done", "/a:0:done", "/b:0:done",
                                                       "/d:1:done", "/e:0:done"}));
    EXPECT_EQ(entries, std::vector<std::string>{"1/1"});
}

TEST_P(SitemapRunTest, TrackingVariantsOfOnePageGiveOneRow) {
    SitePage("/", {"/p?utm_source=news&utm_medium=mail", "/p#top", "/p?ref=x", "/p?fbclid=1",
                   "/p?x=1&gclid=2", "/p?x=1"});
    SitePage("/p", {"/?utm_campaign=spring", "/p#again"});
    server.Start();
    LoadSiteTask({{"CanonicalURLs", "YES"}, {"CanonicalDropParams", "ref, sessionid"}});
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(SiteSummary(), (std::vector<std::string>{"/:0:done", "/p:1:done", "/p?x=1:1:done"}));
    // The same task without canonical addresses keeps every variant apart.
    table.Exec("DELETE FROM Links");
    LoadSiteTask({{"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                             "Processed=False AND PageLevel<1 ORDER BY ID"}});
    EXPECT_EQ(runner.Execute(), 6);
}

TEST_P(SitemapRunTest, APageWhoseCanonicalIsAnotherRowIsNotStoredAgain) {
    SitePage("/", {"/a", "/a-print", "/b", "/c"});
    SitePage("/a", {"/from-a"});
    // The printable copy names /a, which is a row of its own: its links are
    // /a's, not stored a second time.
    SitePage("/a-print", {"/from-print"},
             "<link rel='Canonical Alternate' href='/a?utm_source=x'>");
    // Canonical addresses that are no row, or on another site, change nothing.
    SitePage("/b", {"/from-b"}, "<link rel=canonical href='/b-elsewhere'>");
    SitePage("/c", {"/from-c"}, "<link rel=canonical href='http://other.example/c'>");
    SitePage("/from-a", {});
    SitePage("/from-b", {});
    SitePage("/from-c", {});
    server.Start();
    const std::string site = server.Url("");
    LoadSiteTask({{"CanonicalURLs", "YES"}});
    runner.Execute();
    EXPECT_EQ(SiteSummary(), (std::vector<std::string>{"/:0:done", "/a:1:done", "/a-print:1:done",
                                                       "/b:1:done", "/c:1:done", "/from-a:2:done",
                                                       "/from-b:2:done", "/from-c:2:done"}));
    EXPECT_TRUE(Warned("Skipped " + site + "/a-print: its canonical address " + site +
                       "/a is row " + std::to_string(RowOf(site + "/a").ID)))
        << ::testing::PrintToString(warnings);
}

} // namespace
} // namespace linkvane::test
