// Each link-table row's fetch status, failed rows visited again in later
// passes, and revisits that ask a loopback server whether pages changed; on
// SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "LinkTableFixture.h"
#include "testlib/TestHttpServer.h"

#include <QCryptographicHash>

#include <atomic>
#include <map>
#include <mutex>

namespace linkvane::test {
namespace {

/// Rows of level 0 only: the links the pages add are stored, never visited.
const char* const kSeedsOnly = "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                               "WHERE Processed=False AND PageLevel=0 ORDER BY ID";
/// Every column but FetchedAt, for tables compared across a revisit.
const char* const kAllButFetchedAt =
    "SELECT ID, LinkURL, LinkText, PageLevel, ParentID, Processed, ExtraData, HttpStatus, "
    "FailReason, ETag, LastModified, ContentHash, FailCount, UnlinkedAt FROM Links ORDER BY ID";

std::string Sha1Hex(const std::string& Bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(Bytes), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

/// Pages whose bodies a test may change, answered as a server with
/// validators does: ETag and Last-Modified, and 304 to a request whose
/// If-None-Match names the page's ETag. Counts the bodies it sends.
class TVersionedSite {
public:
    explicit TVersionedSite(TestHttpServer& Server) {
        Server.Server().Get(
            R"(/v/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard<std::mutex> lock(m_mutex);
                const auto it = m_pages.find(req.matches[1]);
                if (it == m_pages.end()) {
                    res.status = 404;
                    return;
                }
                const TPage& page = it->second;
                if (page.Validators) {
                    res.set_header("ETag", page.ETag());
                    res.set_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
                    if (req.get_header_value("If-None-Match") == page.ETag()) {
                        res.status = 304;
                        return;
                    }
                }
                ++m_bodies;
                res.set_content(page.Body, "text/html; charset=utf-8");
            });
    }
    /// Sets the page /v/Name; a page without validators always answers whole.
    void Set(const std::string& Name, const std::string& Body, bool Validators = true) {
        std::lock_guard<std::mutex> lock(m_mutex);
        TPage& page = m_pages[Name];
        page.Version += page.Body != Body ? 1 : 0;
        page.Body = Body;
        page.Validators = Validators;
    }
    std::string Body(const std::string& Name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pages[Name].Body;
    }
    int Bodies() const { return m_bodies; }

private:
    struct TPage {
        std::string Body;
        int Version = 0;
        bool Validators = true;
        std::string ETag() const { return "\"v" + std::to_string(Version) + "\""; }
    };
    std::mutex m_mutex;
    std::map<std::string, TPage> m_pages;
    std::atomic<int> m_bodies{0};
};

class FetchStatusTest : public LinkTableRunTest {
protected:
    void SetUp() override {
        LinkTableRunTest::SetUp();
        server.Start();
    }
    /// Keeps each address once, and makes Seed the task's start address: a
    /// run over a table whose queue is done adds no row of its own.
    void KeepAddressesOnce(const std::string& Seed) {
        table.Exec(ExampleFile("links-unique.sql"));
        seed = Seed;
    }
    /// Loads a task over the server's pages: only level 0 is visited.
    void LoadServerTask(std::map<std::string, std::string> keys = {}) {
        if (!seed.empty())
            keys.emplace("InitURL", seed);
        keys.emplace("URLSQL", kSeedsOnly);
        keys.emplace("LinkURL_Pattern", "*");
        keys.emplace("RetryDelayMs", "0");
        LoadTask(keys);
    }
    std::string Page(const std::string& links) const {
        return "<!DOCTYPE html><html><body>" + links + "</body></html>";
    }
    std::string ALink(const std::string& href) const {
        return "<a href=\"" + server.Url(href) + "\">" + href + "</a>";
    }
    /// One field of the row of an address, as text ("" for NULL).
    std::string Field(const std::string& url, const std::string& field) const {
        auto q = table.Query("SELECT " + field + " AS F FROM Links WHERE LinkURL='" + url + "'");
        q->Open();
        return q->Eof() ? "<no row>" : q->FieldByName("F").AsString();
    }
    QDateTime FetchedAt(const std::string& url) const {
        auto q = table.Query("SELECT FetchedAt FROM Links WHERE LinkURL='" + url + "'");
        q->Open();
        return q->FieldByName("FetchedAt").AsDateTime();
    }
    /// Makes every fetched row look as if fetched long ago.
    void AgeFetches() const {
        table.Exec("UPDATE Links SET FetchedAt='2000-01-01 00:00:00' WHERE FetchedAt IS NOT NULL");
    }
    int RequestsTo(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.Requests())
            n += r.Path == path ? 1 : 0;
        return n;
    }

    TestHttpServer server;
    TVersionedSite site{server};
    std::string seed;
};

INSTANTIATE_TEST_SUITE_P(Providers, FetchStatusTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(FetchStatusTest, EachRowTellsHowItsPageAnswered) {
    site.Set("ok", Page(ALink("/child")));
    server.ErrorPage("/gone", 404, Page("gone"));
    const std::string ok = server.Url("/v/ok");
    const std::string gone = server.Url("/gone");
    const std::string refused = TestHttpServer::RefusedUrl("/x");
    // With claims the status goes into the claim's fenced write; without,
    // beside the Processed mark.
    for (const char* claims : {"YES", "NO"}) {
        SCOPED_TRACE(std::string("ClaimRows=") + claims);
        table.Exec("DELETE FROM Links");
        for (const std::string& url : {ok, gone, refused})
            AddRow(url, 0);
        LoadServerTask({{"ClaimRows", claims}});
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        EXPECT_EQ(runner.Execute(), 1);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        struct TCase {
            std::string URL, Status, Reason, ETag, LastModified, Hash, FailCount;
        };
        const TCase cases[] = {
            {ok, "200", "", "\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", Sha1Hex(site.Body("ok")),
             "0"},
            {gone, "404", "HTTP 404 Not Found", "", "", "", "1"},
            {refused, "0", "Connection refused", "", "", "", "1"},
        };
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.URL);
            EXPECT_EQ(Field(c.URL, "HttpStatus"), c.Status);
            EXPECT_NE(Field(c.URL, "FailReason").find(c.Reason), std::string::npos)
                << Field(c.URL, "FailReason");
            EXPECT_EQ(Field(c.URL, "FailReason").empty(), c.Reason.empty());
            EXPECT_EQ(Field(c.URL, "ETag"), c.ETag);
            EXPECT_EQ(Field(c.URL, "LastModified"), c.LastModified);
            EXPECT_EQ(Field(c.URL, "ContentHash"), c.Hash);
            EXPECT_EQ(Field(c.URL, "FailCount"), c.FailCount);
            // RetryCount 0: a failed row is marked at once, with its reason.
            EXPECT_TRUE(RowOf(c.URL).Processed);
            EXPECT_GE(FetchedAt(c.URL), before);
            EXPECT_LE(FetchedAt(c.URL), after);
            EXPECT_EQ(Field(c.URL, "ClaimedBy"), "");
        }
        // A row the run did not fetch has no status.
        EXPECT_EQ(Field(server.Url("/child"), "HttpStatus"), "");
        EXPECT_FALSE(FetchedAt(server.Url("/child")).isValid());
    }
}

TEST_P(FetchStatusTest, FailedRowIsVisitedAgainInLaterPassesUpToRetryCount) {
    // /gone fails every time; /later fails once, then works. An error page's
    // links are stored only from the last try, never from a try to be made
    // again.
    server.ErrorPage("/gone", 404, Page(ALink("/from-error")));
    std::atomic<int> laterTries{0};
    server.Server().Get("/later", [&](const httplib::Request&, httplib::Response& res) {
        if (laterTries++ == 0) {
            res.status = 404;
            res.set_content(Page(ALink("/from-error")), "text/html");
            return;
        }
        res.set_content(Page(ALink("/from-later")), "text/html");
    });
    AddRow(server.Url("/gone"), 0);
    AddRow(server.Url("/later"), 0);
    LoadServerTask({{"RetryCount", "1"}});
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 2);

    EXPECT_EQ(entries, (std::vector<std::string>{"1/2", "2/2", "3/4", "4/4"}));
    EXPECT_EQ(RequestsTo("/gone"), 2);
    EXPECT_EQ(RequestsTo("/later"), 2);
    EXPECT_TRUE(RowOf(server.Url("/gone")).Processed);
    EXPECT_EQ(Field(server.Url("/gone"), "FailCount"), "2");
    EXPECT_EQ(Field(server.Url("/gone"), "FailReason"), "HTTP 404 Not Found");
    EXPECT_TRUE(RowOf(server.Url("/later")).Processed);
    EXPECT_EQ(Field(server.Url("/later"), "FailCount"), "0");
    EXPECT_EQ(Field(server.Url("/later"), "FailReason"), "");
    EXPECT_EQ(Field(server.Url("/later"), "HttpStatus"), "200");
    EXPECT_EQ(table.Count("LinkURL='" + server.Url("/from-error") + "'"), 1);
    EXPECT_EQ(table.Count("LinkURL='" + server.Url("/from-later") + "'"), 1);
}

TEST_P(FetchStatusTest, RevisitOfUnchangedPagesTransfersNoBodyAndKeepsTheTable) {
    constexpr int kPages = 100;
    for (int i = 0; i < kPages; ++i) {
        const std::string name = "p" + std::to_string(i);
        site.Set(name, Page(ALink("/child" + std::to_string(i))));
        AddRow(server.Url("/v/" + name), 0);
    }
    KeepAddressesOnce(server.Url("/v/p0"));
    LoadServerTask();
    EXPECT_EQ(runner.Execute(), kPages);
    ASSERT_EQ(site.Bodies(), kPages);
    AgeFetches();
    const std::string stored = QueryText(table.ConnectionString(), table.Sql(kAllButFetchedAt));
    server.ClearRequests();

    // Another worker holds the last page's row: revisits are claimed as
    // visits are, and a held row is passed over.
    const std::string held = server.Url("/v/p" + std::to_string(kPages - 1));
    table.Exec("UPDATE Links SET ClaimedBy='other', ClaimedAt=" +
               std::string(GetParam() == TDBProvider::SQLite ? "'2999/01/01 00:00:00'"
                                                             : "TIMESTAMP '2999-01-01'") +
               " WHERE LinkURL='" + held + "'");
    LoadServerTask({{"RevisitAfterHours", "24"}});
    RecordEntries();
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_EQ(entries.size(), size_t(kPages - 1));
    EXPECT_EQ(site.Bodies(), kPages); // every answer was a 304
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), size_t(kPages - 1));
    for (const auto& r : requests) {
        EXPECT_EQ(r.Header("If-None-Match"), "\"v1\"") << r.Path;
        EXPECT_EQ(r.Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT") << r.Path;
    }
    EXPECT_EQ(QueryText(table.ConnectionString(), table.Sql(kAllButFetchedAt)), stored);
    EXPECT_GE(FetchedAt(server.Url("/v/p0")), before);
    EXPECT_GE(FetchedAt(server.Url("/v/p" + std::to_string(kPages - 2))), before);
    EXPECT_LT(FetchedAt(held), before);

    // Revisited now: a run at once finds nothing due.
    server.ClearRequests();
    RecordEntries();
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(entries.empty());
}

TEST_P(FetchStatusTest, ChangedPageReplacesItsChildrenAndSameContentKeepsThem) {
    // Without validators the server answers whole: the content hash decides.
    site.Set("changes", Page(ALink("/a") + ALink("/b")), false);
    site.Set("same", Page(ALink("/s")), false);
    AddRow(server.Url("/v/changes"), 0);
    AddRow(server.Url("/v/same"), 0);
    KeepAddressesOnce(server.Url("/v/same"));
    LoadServerTask();
    EXPECT_EQ(runner.Execute(), 3);
    AgeFetches();
    const std::string sameRows =
        QueryText(table.ConnectionString(),
                  table.Sql("SELECT ID, LinkURL, ParentID, UnlinkedAt, ContentHash FROM Links "
                            "WHERE LinkURL LIKE '%/s' OR LinkURL LIKE '%/same'"));

    site.Set("changes", Page(ALink("/b") + ALink("/c")), false);
    LoadServerTask({{"RevisitAfterHours", "1"}});
    EXPECT_EQ(runner.Execute(), 1); // c only

    const TRow changes = RowOf(server.Url("/v/changes"));
    struct TChild {
        const char* Path;
        bool Unlinked;
    };
    for (const TChild& c : {TChild{"/a", true}, TChild{"/b", false}, TChild{"/c", false}}) {
        SCOPED_TRACE(c.Path);
        const std::string url = server.Url(c.Path);
        EXPECT_EQ(table.Count("LinkURL='" + url + "'"), 1);
        EXPECT_EQ(RowOf(url).ParentID, changes.ID);
        EXPECT_EQ(Field(url, "UnlinkedAt").empty(), !c.Unlinked);
    }
    EXPECT_EQ(Field(server.Url("/v/changes"), "ContentHash"), Sha1Hex(site.Body("changes")));
    EXPECT_EQ(QueryText(table.ConnectionString(),
                        table.Sql("SELECT ID, LinkURL, ParentID, UnlinkedAt, ContentHash FROM "
                                  "Links WHERE LinkURL LIKE '%/s' OR LinkURL LIKE '%/same'")),
              sameRows);

    // A link that comes back is linked again.
    site.Set("changes", Page(ALink("/a") + ALink("/b") + ALink("/c")), false);
    AgeFetches();
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_EQ(Field(server.Url("/a"), "UnlinkedAt"), "");
    EXPECT_EQ(table.Count("LinkURL='" + server.Url("/a") + "'"), 1);
}

TEST_P(FetchStatusTest, TableWithoutTheColumnsCrawlsAsBeforeAndSaysRevisitsNeedThem) {
    MakeBareTable();
    site.Set("one", Page(ALink("/child")));
    AddRow(server.Url("/v/one"), 0);
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& message) { warnings.push_back(message); };
    LoadServerTask({{"RevisitAfterHours", "1"}, {"RetryCount", "2"}});
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_TRUE(RowOf(server.Url("/v/one")).Processed);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: RevisitAfterHours needs the column FetchedAt in the link "
                            "table; no page was revisited"}));
}

} // namespace
} // namespace linkvane::test
