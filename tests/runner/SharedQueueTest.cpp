// Several workers on one crawl queue: a link table with the fields ClaimedBy
// and ClaimedAt is shared by processes that claim each row before visiting
// it, on SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "browser/TWebBrowser.h"
#include "db/RowClaims.h"
#include "runner/ClaimKeeper.h"
#include "runner/LoadedTask.h"
#include "runner/QueueStatus.h"
#include "runner/RunTexts.h"
#include "runner/uURLExtractor.h"
#include "testlib/CliProcess.h"
#include "testlib/FastClock.h"
#include "testlib/RunEvents.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace linkvane::test {
namespace {

/// A site on the loopback server: the root "/" and below it Fanout pages per
/// page down to Depth ("/0", "/0/2", ...). Each page links to its children;
/// with BackLinks also to the root and to its parent, which only a unique
/// index keeps from being stored again. Every request is logged.
class TTreeSite {
public:
    TTreeSite(int Fanout, int Depth, bool BackLinks) : m_fanout(Fanout), m_depth(Depth) {
        // Room for the connections of several workers at once.
        m_server.Server().new_task_queue = [] { return new httplib::ThreadPool(24); };
        m_server.Server().Get(R"(/.*)", [this, BackLinks](const httplib::Request& req,
                                                          httplib::Response& res) {
            const std::string path = req.path;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_visits[path];
                m_mostAtOnce = std::max(m_mostAtOnce, ++m_underWay[path]);
            }
            struct TDone {
                TTreeSite* Site;
                std::string Path;
                ~TDone() {
                    std::lock_guard<std::mutex> lock(Site->m_mutex);
                    --Site->m_underWay[Path];
                }
            } done{this, path};
            const int depth =
                static_cast<int>(std::count(path.begin(), path.end(), '/')) - (path == "/" ? 1 : 0);
            if (m_slowMs > 0 && depth >= m_slowFrom) {
                // A page that takes a while: a second request for it while
                // it is under way shows in MostAtOnce.
                std::this_thread::sleep_for(std::chrono::milliseconds(m_slowMs));
            }
            if (depth > m_depth) {
                res.status = 404;
                return;
            }
            if (path == m_hold && !m_held.exchange(true)) {
                // The first visit gets no answer until the gate opens (its
                // worker may die on it meanwhile).
                while (!m_server.Stopping() && !m_gateOpen) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                return;
            }
            std::string body = "<html><body>";
            for (int i = 0; depth < m_depth && i < m_fanout; ++i) {
                const std::string child = (path == "/" ? "" : path) + "/" + std::to_string(i);
                body += "<a href=\"" + child + "\">" + child + "</a>";
            }
            if (BackLinks && path != "/") {
                body += "<a href=\"/\">home</a><a href=\"" + path.substr(0, path.rfind('/')) +
                        "\">up</a>";
            }
            res.set_content(body + "</body></html>", "text/html");
        });
    }
    // The handlers use the members below: they end before those go.
    ~TTreeSite() { m_server.Stop(); }
    /// The first request for Path is held until the server stops or
    /// OpenGate is called.
    void Hold(const std::string& Path) { m_hold = Path; }
    void OpenGate() { m_gateOpen = true; }
    /// Every page of level FromDepth or deeper is answered Ms milliseconds late.
    void Slow(int Ms, int FromDepth = 0) {
        m_slowMs = Ms;
        m_slowFrom = FromDepth;
    }
    /// The most requests for one page that were under way at once.
    int MostAtOnce() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostAtOnce;
    }
    void Start() { m_server.Start(); }
    TestHttpServer& Server() { return m_server; }
    std::string Url(const std::string& Path) const { return m_server.Url(Path); }

    /// "path:level" of every page, sorted: what one worker's crawl stores.
    std::vector<std::string> Pages() const {
        std::vector<std::string> pages = {"/:0"};
        std::vector<std::string> level = {""};
        for (int d = 1; d <= m_depth; ++d) {
            std::vector<std::string> next;
            for (const std::string& parent : level) {
                for (int i = 0; i < m_fanout; ++i) {
                    next.push_back(parent + "/" + std::to_string(i));
                    pages.push_back(next.back() + ":" + std::to_string(d));
                }
            }
            level = std::move(next);
        }
        std::sort(pages.begin(), pages.end());
        return pages;
    }
    /// How often each path was asked for (counted when asked, not when
    /// answered).
    std::map<std::string, int> Visits() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_visits;
    }
    void ClearVisits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_visits.clear();
    }

private:
    TestHttpServer m_server;
    int m_fanout;
    int m_depth;
    std::string m_hold;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_gateOpen{false};
    int m_slowMs = 0;
    int m_slowFrom = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_visits;
    std::map<std::string, int> m_underWay;
    int m_mostAtOnce = 0;
};

// The rows of the first two levels still to be visited: a tree of 3 by 2
// gives 13 addresses, 4 of them visited.
const char* const kUpperLevels = "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE "
                                 "Processed=False AND PageLevel<2 ORDER BY ID";

/// Waits (at most a minute) until Site was asked for Path Times times.
bool AskedFor(const TTreeSite& Site, const std::string& Path, int Times) {
    QElapsedTimer waited;
    waited.start();
    while (Site.Visits()[Path] < Times && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    return Site.Visits()[Path] >= Times;
}

// Selects the rows still to be visited, as a crawl task does.
const char* const kUnvisited =
    "SELECT ID, LinkURL, PageLevel, Processed FROM Links WHERE Processed=False ORDER BY ID";

class SharedQueueTest : public ::testing::TestWithParam<TDBProvider> {
protected:
    void SetUp() override {
        dir.Write("links.udl", "[oledb]\r\n" + table.ConnectionString() + "\r\n");
    }

    /// Writes the crawl task of a site into the folder; answers its file.
    std::string WriteTask(const std::string& urlSQL = kUnvisited) {
        return WriteTask(site, urlSQL);
    }
    std::string WriteTask(const TTreeSite& on, const std::string& urlSQL = kUnvisited) {
        return dir.Write("task.lvt", TaskKeysText({{"InputType", "2"},
                                                   {"Input.DBConnectionFileName", "links.udl"},
                                                   {"URLSQL", table.Sql(urlSQL)},
                                                   {"InitURL", on.Url("/")},
                                                   {"LinkCollectionNodePath", ".A"},
                                                   {"LinkURL_Pattern", on.Url("/*")},
                                                   {"LinkText_Length_Min", "0"},
                                                   {"OutputType", "2"},
                                                   {"Output.DBConnectionFileName", "links.udl"},
                                                   {"TableSQL", table.Sql("SELECT * FROM Links")},
                                                   {"OutputTextFileName", ""},
                                                   {"MinRepeatTimes", "0"},
                                                   {"MaxWaitSeconds", "20"}}));
    }
    void AddRow(const std::string& path, int level) const { AddRow(site, path, level); }
    void AddRow(const TTreeSite& on, const std::string& path, int level) const {
        auto q = table.Query("SELECT * FROM Links");
        q->Open();
        TLinkTable::AppendLink(*q, on.Url(path), level, 0);
        q->Close();
    }
    /// Sets a field of the row of Path (as another worker or time would).
    void SetField(const std::string& path, const std::string& field, const TDBValue& value) const {
        auto q = table.Query("SELECT * FROM Links WHERE LinkURL='" + site.Url(path) + "'");
        q->Open();
        ASSERT_FALSE(q->Eof()) << path;
        q->Edit();
        q->FieldByName(field).SetValue(value);
        q->Post();
        q->Close();
    }
    /// "path:level" of every row, sorted; every row must be visited and
    /// free of claims, and its parent must be the row of its page's parent.
    std::vector<std::string> CheckedRows() const {
        auto q = table.Query("SELECT * FROM Links ORDER BY ID");
        std::map<int64_t, std::string> pathOf;
        std::vector<std::pair<std::string, int64_t>> parents;
        std::vector<std::string> rows;
        const std::string root = site.Url("");
        for (q->Open(); !q->Eof(); q->Next()) {
            const std::string path = q->FieldByName("LinkURL").AsString().substr(root.size());
            pathOf[q->FieldByName("ID").AsInteger()] = path;
            rows.push_back(path + ":" + q->FieldByName("PageLevel").AsString());
            EXPECT_TRUE(q->FieldByName("Processed").AsBoolean()) << path;
            EXPECT_TRUE(q->FieldByName("ClaimedBy").IsNull()) << path;
            EXPECT_TRUE(q->FieldByName("ClaimedAt").IsNull()) << path;
            if (path != "/") {
                parents.emplace_back(path, q->FieldByName("ParentID").AsInteger());
            }
        }
        for (const auto& [path, parent] : parents) {
            const size_t cut = path.rfind('/');
            EXPECT_EQ(pathOf[parent], cut == 0 ? "/" : path.substr(0, cut)) << path;
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    /// The task's query over the rows to visit, open, with Claims ready on
    /// its table.
    std::unique_ptr<TDBQuery> OpenQueue(TRowClaims& Claims) const {
        auto input = table.Query(kUnvisited);
        input->Open();
        EXPECT_TRUE(Claims.Prepare(*input));
        return input;
    }
    /// Every row is one address, visited (as far as the task's query goes)
    /// once, its claim let go: Rows rows, Processed of them processed.
    void ExpectEachAddressOnce(int Rows, int Processed) const {
        EXPECT_EQ(table.Count(), Rows);
        EXPECT_EQ(std::stoi(QueryText(table.ConnectionString(),
                                      table.Sql("SELECT COUNT(DISTINCT LinkURL) FROM Links"))),
                  Rows);
        EXPECT_EQ(table.Count("Processed=True"), Processed);
        EXPECT_EQ(table.Count("ClaimedBy IS NULL AND ClaimedAt IS NULL"), Rows);
    }
    /// Runs Count workers of the task side by side to the end; answers the
    /// records they stored together.
    /// For RunWorkers: a row of Site held until every worker has seen it
    /// keeps the queue open until all have begun (a worker that started
    /// after the others had finished would find the crawl done, and begin
    /// anew). The row has level 9, to be removed afterwards.
    std::function<void(std::vector<std::unique_ptr<TCliProcess>>&)>
    KeepOpenUntilAllBegin(const TTreeSite& Site) {
        AddRow(Site, "/open", 9);
        const std::string url = Site.Url("/open");
        table.Exec("UPDATE Links SET ClaimedBy='keeper', ClaimedAt=" +
                   std::string(GetParam() == TDBProvider::SQLite ? "'2999/01/01 00:00:00'"
                                                                 : "TIMESTAMP '2999-01-01'") +
                   " WHERE PageLevel=9");
        return [this, url](std::vector<std::unique_ptr<TCliProcess>>& running) {
            for (auto& w : running) {
                EXPECT_TRUE(w->WaitForError("so far): " + url)) << w->Err();
            }
            table.Exec("UPDATE Links SET Processed=True, ClaimedBy=NULL, ClaimedAt=NULL "
                       "WHERE PageLevel=9");
        };
    }
    /// Meanwhile, when given, is run once all have started; their progress
    /// lines are then written (not --quiet), for it to wait on.
    int RunWorkers(int Count, const std::string& task, const std::vector<std::string>& Set = {},
                   const std::function<void(std::vector<std::unique_ptr<TCliProcess>>&)>&
                       Meanwhile = nullptr) {
        std::vector<std::unique_ptr<TCliProcess>> workers;
        for (int i = 1; i <= Count; ++i) {
            std::vector<std::string> args = {"run", "--set",
                                             "WorkerName=worker" + std::to_string(i)};
            if (!Meanwhile) {
                args.insert(args.begin() + 1, "--quiet");
            }
            for (const std::string& key : Set) {
                args.insert(args.end(), {"--set", key});
            }
            args.push_back(task);
            workers.push_back(std::make_unique<TCliProcess>(args, dir.Path()));
        }
        if (Meanwhile) {
            Meanwhile(workers);
        }
        int records = 0;
        for (auto& w : workers) {
            // A deadlock would hold a worker past the wait.
            EXPECT_TRUE(w->Finish());
            EXPECT_EQ(w->ExitCode(), 0) << w->Err();
            const std::string prefix = "Task Finished! Got ";
            EXPECT_EQ(w->Out().rfind(prefix, 0), 0u) << w->Out();
            records += std::atoi(w->Out().c_str() + prefix.size());
        }
        return records;
    }

    TLinkTable table{GetParam()};
    TempDir dir;
    TTreeSite site{6, 3, false};
};

INSTANTIATE_TEST_SUITE_P(Providers, SharedQueueTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(SharedQueueTest, WorkersVisitEveryRowOnceAndStoreWhatOneWorkerStores) {
    site.Start();
    const std::string task = WriteTask();
    const std::vector<std::string> pages = site.Pages();
    ASSERT_EQ(pages.size(), 259u);
    for (const int workers : {2, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        table.Exec("DELETE FROM Links");
        site.ClearVisits();
        // Without a unique index every worker that found the table empty
        // would add a seed of its own: the queue is seeded first.
        AddRow("/", 0);
        EXPECT_EQ(RunWorkers(workers, task, {}, KeepOpenUntilAllBegin(site)),
                  static_cast<int>(pages.size()) - 1);
        table.Exec("DELETE FROM Links WHERE PageLevel=9");
        const std::map<std::string, int> visits = site.Visits();
        EXPECT_EQ(visits.size(), pages.size());
        for (const auto& [path, count] : visits) {
            EXPECT_EQ(count, 1) << path;
        }
        EXPECT_EQ(CheckedRows(), pages);
    }
}

TEST_P(SharedQueueTest, WorkersOnAnEmptyTableWithAUniqueIndexShareOneSeed) {
    TTreeSite linked(5, 3, true); // pages link back to the root and their parent
    linked.Start();
    table.Exec(ExampleFile("links-unique.sql"));
    const std::vector<std::string> pages = linked.Pages();
    EXPECT_EQ(RunWorkers(4, WriteTask(linked)), static_cast<int>(pages.size()) - 1);
    for (const auto& [path, count] : linked.Visits()) {
        EXPECT_EQ(count, 1) << path;
    }
    EXPECT_EQ(linked.Visits().size(), pages.size());
    auto q = table.Query("SELECT LinkURL, PageLevel, Processed, ClaimedBy FROM Links");
    std::vector<std::string> rows;
    for (q->Open(); !q->Eof(); q->Next()) {
        rows.push_back(q->FieldByName("LinkURL").AsString().substr(linked.Url("").size()) + ":" +
                       q->FieldByName("PageLevel").AsString());
        EXPECT_TRUE(q->FieldByName("Processed").AsBoolean());
        EXPECT_TRUE(q->FieldByName("ClaimedBy").IsNull());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, pages);
}

TEST_P(SharedQueueTest, TheRowOfAKilledWorkerIsTakenOverAfterItsLease) {
    TTreeSite small(3, 1, false);
    small.Hold("/0");
    small.Start();
    const std::string task = WriteTask(small);
    AddRow(small, "/", 0);

    // The first worker claims /0 and dies while its page loads.
    // One row at a time: a worker that claims rows ahead would leave all
    // of them behind, and they would all wait for the lease.
    TCliProcess first({"run", "--set", "WorkerName=first", "--set", "PrefetchCount=0", task},
                      dir.Path());
    QElapsedTimer waited;
    waited.start();
    while (small.Visits()["/0"] == 0 && waited.elapsed() < 30000) {
        QThread::msleep(20);
    }
    ASSERT_EQ(small.Visits()["/0"], 1) << "the first worker never reached /0";
    first.Signal(SIGKILL);
    first.Finish();
    auto held = table.Query("SELECT ClaimedBy, Processed FROM Links WHERE LinkURL='" +
                            small.Url("/0") + "'");
    held->Open();
    EXPECT_EQ(held->FieldByName("ClaimedBy").AsString(), "first");
    EXPECT_FALSE(held->FieldByName("Processed").AsBoolean());
    held->Close();

    // The next worker finds /0 held, visits the rest, waits out the lease of
    // /0 and then visits it once more. The lease ends when the test says so
    // (the claim made an hour older), not when a slow machine lets time pass.
    TCliProcess second(
        {"run", "--set", "WorkerName=second", "--set", "ClaimLeaseSeconds=600", task}, dir.Path());
    waited.restart();
    while ((small.Visits()["/1"] == 0 || small.Visits()["/2"] == 0) && waited.elapsed() < 60000) {
        QThread::msleep(20);
    }
    auto claim = table.Query("SELECT * FROM Links WHERE LinkURL='" + small.Url("/0") + "'");
    claim->Open();
    claim->Edit();
    claim->FieldByName("ClaimedAt")
        .SetValue(TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600)));
    claim->Post();
    claim->Close();
    ASSERT_TRUE(second.Finish());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err();
    EXPECT_EQ(second.Out(), "Task Finished! Got 0 Records.\n") << second.Err();
    EXPECT_NE(
        second.Err().find(HeldRowText(QString::fromStdString(small.Url("/0")), 1).toStdString()),
        std::string::npos)
        << second.Err();
    EXPECT_EQ(small.Visits(),
              (std::map<std::string, int>{{"/", 1}, {"/0", 2}, {"/1", 1}, {"/2", 1}}));
    auto q = table.Query("SELECT LinkURL, Processed, ClaimedBy FROM Links");
    for (q->Open(); !q->Eof(); q->Next()) {
        EXPECT_TRUE(q->FieldByName("Processed").AsBoolean())
            << q->FieldByName("LinkURL").AsString();
        EXPECT_TRUE(q->FieldByName("ClaimedBy").IsNull()) << q->FieldByName("LinkURL").AsString();
    }
}

// A worker frozen (SIGSTOP) in the middle of a page for longer than its
// lease, as a suspended machine or a long pause would leave it: the other
// worker takes the row over and visits it; the frozen one, thawed, finds
// its claim gone and stores nothing of its page, so nothing is doubled.
TEST_P(SharedQueueTest, AWorkerFrozenPastItsLeaseStoresNothingOfItsPage) {
    TTreeSite tree(3, 2, false);
    tree.Hold("/0");
    tree.Start();
    const std::string task = WriteTask(tree, kUpperLevels);
    AddRow(tree, "/", 0);
    TCliProcess frozen({"run", "--set", "WorkerName=frozen", "--set", "ClaimLeaseSeconds=3", task},
                       dir.Path());
    ASSERT_TRUE(AskedFor(tree, "/0", 1)) << frozen.Err();
    frozen.Signal(SIGSTOP);
    const std::string row0 =
        QueryText(table.ConnectionString(),
                  table.Sql("SELECT ID FROM Links WHERE ClaimedBy='frozen' AND LinkURL='" +
                            tree.Url("/0") + "'"));
    ASSERT_FALSE(row0.empty()) << "the frozen worker holds no claim on /0";
    // The queue shows the claim, fresh, then stale once the lease is over.
    const auto queue = [&] {
        TCliProcess status({"queue", "--json", task}, dir.Path());
        EXPECT_TRUE(status.Finish());
        EXPECT_EQ(status.ExitCode(), 0) << status.Err();
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(status.Out())).object();
        const QJsonObject w = o["workers"].toArray().at(0).toObject();
        return std::to_string(o["toDo"].toInt()) + " to do, " + std::to_string(o["done"].toInt()) +
               " done, " + std::to_string(o["stale"].toInt()) + " stale; " +
               w["worker"].toString().toStdString() + " " + std::to_string(w["rows"].toInt()) +
               " " + std::to_string(w["staleRows"].toInt());
    };
    // It claimed the rows it fetches ahead, all three.
    EXPECT_EQ(queue(), "3 to do, 1 done, 0 stale; frozen 3 0");
    // Its lease runs out while it is frozen: the claim is made older than
    // the lease rather than waited for.
    table.Exec("UPDATE Links SET ClaimedAt=" +
               std::string(GetParam() == TDBProvider::SQLite ? "'2000/01/01 00:00:00'"
                                                             : "TIMESTAMP '2000-01-01'") +
               " WHERE ClaimedBy='frozen'");
    EXPECT_EQ(queue(), "3 to do, 1 done, 3 stale; frozen 3 3");
    TCliProcess other(
        {"run", "--quiet", "--set", "WorkerName=other", "--set", "ClaimLeaseSeconds=3", task},
        dir.Path());
    ASSERT_TRUE(other.Finish());
    EXPECT_EQ(other.ExitCode(), 0) << other.Err();
    EXPECT_EQ(other.Out(), "Task Finished! Got 9 Records.\n") << other.Err();

    tree.OpenGate();
    frozen.Signal(SIGCONT);
    ASSERT_TRUE(frozen.Finish());
    EXPECT_EQ(frozen.ExitCode(), 0) << frozen.Err();
    EXPECT_EQ(frozen.Out(), "Task Finished! Got 3 Records.\n") << frozen.Err();
    EXPECT_NE(frozen.Err().find(LostClaimMessage(row0.substr(0, row0.size() - 1), "")),
              std::string::npos)
        << frozen.Err();
    // Pages it fetched ahead before it froze were fetched again by the
    // other worker, never more.
    const std::map<std::string, int> visits = tree.Visits();
    EXPECT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits.at("/"), 1);
    EXPECT_EQ(visits.at("/0"), 2);
    for (const char* path : {"/1", "/2"}) {
        EXPECT_LE(visits.at(path), 2) << path;
    }
    ExpectEachAddressOnce(13, 4);
}

// Pages slower than the lease: each worker renews its claim while its page
// loads, so no row is taken over and no page is fetched twice.
TEST_P(SharedQueueTest, APageSlowerThanTheLeaseKeepsItsClaimAndIsFetchedOnce) {
    TTreeSite tree(3, 2, false);
    tree.Slow(3500, 1);
    tree.Start();
    AddRow(tree, "/", 0);
    EXPECT_EQ(RunWorkers(2, WriteTask(tree, kUpperLevels), {"ClaimLeaseSeconds=2"}), 12);
    EXPECT_EQ(tree.Visits(),
              (std::map<std::string, int>{{"/", 1}, {"/0", 1}, {"/1", 1}, {"/2", 1}}));
    EXPECT_EQ(tree.MostAtOnce(), 1);
    ExpectEachAddressOnce(13, 4);
}

TEST_P(SharedQueueTest, AClaimHoldsARowForOneWorkerUntilItIsDoneOrItsLeaseEnds) {
    AddRow("/a", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue id = input->FieldByName("ID").Value();
    const auto claimedBy = [&] {
        auto q = table.Query("SELECT ClaimedBy FROM Links");
        q->Open();
        return q->FieldByName("ClaimedBy").AsString();
    };

    EXPECT_EQ(claims.Claim(id, false, "one", 600), TClaimResult::Claimed);
    EXPECT_EQ(claimedBy(), "one");
    // Nobody else gets it, a second process under the same name neither.
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Held);
    EXPECT_EQ(claims.Claim(id, false, "one", 600), TClaimResult::Held);
    // A claim older than the lease is taken over.
    SetField("/a", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-601)));
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Claimed);
    EXPECT_EQ(claimedBy(), "two");
    // So is a fresh claim left behind by a worker that provably ended: one
    // of this very process table (same host and place) whose process is
    // gone (no process has such a number), or an earlier run of this
    // process. Not one of another host or place (another container may
    // reuse the host name and the number), nor a name that does not say
    // where it ran, nor a worker that still runs, nor the run under way.
    const std::string self = TRowClaims::NewWorkerName();
    const size_t pidAt = self.find(':');
    const size_t tokenAt = self.rfind(':');
    const std::string host = self.substr(0, pidAt);
    const std::string pid = self.substr(pidAt + 1, tokenAt - pidAt - 1);
    const std::string place = self.substr(tokenAt + 1, 8);
    const std::string otherPlace = std::string(1, place[0] == '0' ? '1' : '0') + place.substr(1);
    EXPECT_EQ(pid, std::to_string(QCoreApplication::applicationPid()));
    EXPECT_NE(TRowClaims::NewWorkerName(), self) << "each run has a name of its own";
    for (const auto& [holder, result] : std::vector<std::pair<std::string, TClaimResult>>{
             {host + ":999999999:" + place + "-0badcafe", TClaimResult::Claimed},
             {host + ":" + pid + ":" + place + "-0badcafe", TClaimResult::Claimed},
             {host + ":999999999:" + otherPlace + "-0badcafe", TClaimResult::Held},
             {"elsewhere:999999999:" + place + "-0badcafe", TClaimResult::Held},
             {host + ":999999999", TClaimResult::Held},
             {host + ":1:" + place + "-0badcafe", TClaimResult::Held},
             {host + ":999999999:" + place, TClaimResult::Held}}) {
        SCOPED_TRACE(holder);
        SetField("/a", "ClaimedBy", TDBValue::Text(holder));
        EXPECT_EQ(claims.Claim(id, false, "two", 600), result);
    }
    SetField("/a", "ClaimedBy", TDBValue::Text(self));
    EXPECT_EQ(claims.Claim(id, false, self, 600), TClaimResult::Held);
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    EXPECT_EQ(claimedBy(), "two");
    // Released with the mark, the row is done for everyone.
    claims.Release(id, "two");
    input->Edit();
    input->FieldByName("Processed").SetAsBoolean(true);
    input->Post();
    input->Commit();
    EXPECT_EQ(claimedBy(), "");
    // A worker whose query saw the row unprocessed finds it visited since:
    // done for it. One whose query returns processed rows claims it anew.
    EXPECT_EQ(claims.Claim(id, false, "three", 600), TClaimResult::Done);
    EXPECT_EQ(claims.Claim(id, true, "three", 600), TClaimResult::Claimed);
    EXPECT_EQ(claims.Claim(id, true, "four", 600), TClaimResult::Held);
    claims.Release(id, "three");
    input->Commit();
    EXPECT_EQ(claims.Claim(TDBValue::Integer(id.AsInteger() + 1000), false, "three", 600),
              TClaimResult::Done);
    input->Close();

    // A table without the two fields takes no claims.
    table.Exec("DROP TABLE Links");
    table.Exec("CREATE TABLE Links (ID INTEGER PRIMARY KEY, LinkURL TEXT, PageLevel INTEGER, "
               "Processed BOOLEAN)");
    input->Open();
    EXPECT_FALSE(claims.Prepare(*input));
    EXPECT_FALSE(claims.Active());
}

TEST_P(SharedQueueTest, AClaimIsRenewedAndFencedOnlyWhileItsWorkerHoldsIt) {
    AddRow("/a", 1);
    AddRow("/b", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue a = input->FieldByName("ID").Value();
    input->Next();
    const TDBValue b = input->FieldByName("ID").Value();
    const TDBValue gone = TDBValue::Integer(b.AsInteger() + 1000);
    ASSERT_EQ(claims.Claim(a, false, "one", 600), TClaimResult::Claimed);
    ASSERT_EQ(claims.Claim(b, false, "one", 600), TClaimResult::Claimed);
    const auto lostOf = [&](const std::vector<TDBValue>& ids) {
        bool reached = false;
        std::vector<std::string> lost;
        for (const auto& [id, holder] : claims.Renew(ids, "one", reached)) {
            lost.push_back(id.AsString() + " to " + holder);
        }
        EXPECT_TRUE(reached);
        return lost;
    };

    // Claims an hour old are renewed, so a lease of ten minutes holds them.
    const TDBValue hourAgo = TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600));
    SetField("/a", "ClaimedAt", hourAgo);
    SetField("/b", "ClaimedAt", hourAgo);
    EXPECT_EQ(lostOf({a, b}), std::vector<std::string>{});
    EXPECT_EQ(claims.Claim(a, false, "two", 600), TClaimResult::Held);
    EXPECT_EQ(claims.Claim(b, false, "two", 600), TClaimResult::Held);

    // Taken over while "one" was away: the renewal names the new holder,
    // and a row taken over and let go, or gone, is lost as well.
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    EXPECT_EQ(lostOf({a, b, gone}),
              (std::vector<std::string>{a.AsString() + " to two", gone.AsString() + " to "}));
    // The fence: "one" cannot mark the row, nor let go of "two"'s claim;
    // what it wrote in the batch besides goes with the rollback.
    std::string holder;
    EXPECT_FALSE(claims.MarkDone(a, "one", holder));
    EXPECT_EQ(holder, "two");
    claims.Release(a, "one");
    input->Commit();
    EXPECT_EQ(table.Count("ClaimedBy='two' AND Processed=False"), 1);
    EXPECT_TRUE(claims.MarkDone(b, "one", holder));
    EXPECT_TRUE(claims.MarkDone(a, "two", holder));
    input->Commit();
    EXPECT_EQ(table.Count("Processed=True AND ClaimedBy IS NULL AND ClaimedAt IS NULL"), 2);
    input->Close();
}

TEST_P(SharedQueueTest, AKeeperRenewsItsClaimsAtAThirdOfTheLeaseAndNoticesLostOnes) {
    AddRow("/a", 1);
    TRowClaims claims;
    const auto input = OpenQueue(claims);
    const TDBValue id = input->FieldByName("ID").Value();
    test::TFastClock clock;
    TClaimKeeper keeper(claims);
    std::vector<std::string> told;
    keeper.OnLost = [&](const TDBValue& lost, const std::string& holder) {
        told.push_back(lost.AsString() + " to " + holder);
    };
    keeper.Begin("one", 30);
    ASSERT_EQ(keeper.Claim(id, false), TClaimResult::Claimed);
    keeper.SetCurrent(id);
    const TDBValue hourAgo = TDBValue::DateTime(QDateTime::currentDateTime().addSecs(-3600));
    // Not yet due: the claim stays as old as it was made.
    SetField("/a", "ClaimedAt", hourAgo);
    clock.Sleep(9999);
    keeper.RenewIfDue();
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Claimed);
    SetField("/a", "ClaimedBy", TDBValue::Text("one"));
    // Due at a third of the lease.
    SetField("/a", "ClaimedAt", hourAgo);
    clock.Sleep(1);
    keeper.RenewIfDue();
    EXPECT_EQ(claims.Claim(id, false, "two", 600), TClaimResult::Held);
    EXPECT_NO_THROW(keeper.CheckCurrent());
    // The next renewal finds it taken over: told once, the entry ends.
    SetField("/a", "ClaimedBy", TDBValue::Text("two"));
    clock.Sleep(10000);
    keeper.RenewIfDue();
    keeper.RenewIfDue();
    EXPECT_EQ(told, std::vector<std::string>{id.AsString() + " to two"});
    EXPECT_EQ(keeper.LostTo(id), std::optional<std::string>("two"));
    EXPECT_FALSE(keeper.Holds(id));
    EXPECT_THROW(keeper.CheckCurrent(), TClaimLostError);
    std::string holder;
    EXPECT_FALSE(keeper.MarkDone(id, holder));
    EXPECT_EQ(holder, "two");
    input->Rollback();
    input->Close();
}

TEST_P(SharedQueueTest, TheQueueCountsRowsByHostAndLevelAndClaimsByWorker) {
    auto q = table.Query("SELECT * FROM Links");
    q->Open();
    for (const auto& [url, level] :
         std::vector<std::pair<std::string, int>>{{"http://a.example/", 0},
                                                  {"http://a.example/x", 1},
                                                  {"http://b.example:8080/y", 1},
                                                  {"http://b.example:8080/z", 1},
                                                  {"file:///tmp/page.html", 1}}) {
        TLinkTable::AppendLink(*q, url, level, 0);
    }
    q->Close();
    const auto set = [&](const std::string& url, const std::string& field, const TDBValue& value) {
        auto row = table.Query("SELECT * FROM Links WHERE LinkURL='" + url + "'");
        row->Open();
        row->Edit();
        row->FieldByName(field).SetValue(value);
        row->Post();
        row->Close();
    };
    const QDateTime now = QDateTime::currentDateTime();
    set("http://a.example/", "Processed", TDBValue::Boolean(true));
    set("http://a.example/x", "ClaimedBy", TDBValue::Text("w1"));
    set("http://a.example/x", "ClaimedAt", TDBValue::DateTime(now));
    set("http://b.example:8080/y", "ClaimedBy", TDBValue::Text("w2"));
    set("http://b.example:8080/y", "ClaimedAt", TDBValue::DateTime(now.addSecs(-700)));
    set("http://b.example:8080/z", "ExtractTime", TDBValue::DateTime(now.addSecs(-600)));
    set("file:///tmp/page.html", "ExtractTime", TDBValue::DateTime(now.addSecs(-3600)));
    TLoadedTask task([](const std::string&) {});
    ASSERT_TRUE(task.LoadParam(WriteTask()));
    const TQueueStatus status = ReadQueueStatus(task);
    EXPECT_TRUE(status.TakesClaims);
    EXPECT_EQ(status.LeaseSeconds, 600);
    EXPECT_EQ(
        std::vector<int64_t>({status.Rows, status.ToDo, status.Done, status.Claimed, status.Stale}),
        std::vector<int64_t>({5, 4, 1, 2, 1}));
    std::vector<std::string> workers;
    for (const TQueueWorker& w : status.Workers) {
        workers.push_back(w.Worker + " " + std::to_string(w.Rows) + " " +
                          std::to_string(w.StaleRows) + (w.OldestSeconds >= 700 ? " old" : ""));
    }
    EXPECT_EQ(workers, (std::vector<std::string>{"w1 1 0", "w2 1 1 old"}));
    std::vector<std::string> hosts;
    for (const TQueueHostLevel& h : status.Hosts) {
        hosts.push_back(h.Host + " " + std::to_string(h.Level) + " " + std::to_string(h.ToDo) +
                        "/" + std::to_string(h.Done));
    }
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example 0 0/1", "a.example 1 1/0",
                                               "b.example:8080 1 2/0", "file: 1 1/0"}));
    EXPECT_EQ(status.Added, (std::array<int64_t, 3>{3, 3, 4}));
    const std::string text = QueueStatusText(status);
    EXPECT_NE(text.find(": 5 rows, 4 to do, 1 done\nClaims: 2 rows claimed, 1 stale"),
              std::string::npos)
        << text;

    // A task that reads no link table has no queue.
    TTaskParams params = task.TaskParams();
    params.InputParam.InputType = TInputType::UrlList;
    task.SetTaskParams(params);
    EXPECT_EQ(ErrorOf([&] { ReadQueueStatus(task); }),
              "The task does not take its entries from a link table");
}

/// One in-process run of the task over the site, with events recorded.
class SharedQueueRunTest : public SharedQueueTest {
protected:
    void SetUp() override {
        SharedQueueTest::SetUp();
        site.Start();
        browser = CreateWebBrowser(QStringLiteral("static"));
    }
    void Load(const std::string& urlSQL = kUnvisited) {
        ASSERT_TRUE(runner.Task().LoadParam(WriteTask(urlSQL)));
        runner.SetWebBrowser(browser.get());
        events.BeforeExectuteOneEntry = [this](const QString& url, int no, int count) {
            entries.push_back(url.toStdString().substr(site.Url("").size()) + " " +
                              std::to_string(no) + "/" + std::to_string(count));
        };
        events.RowHeld = [this](const QString& url, int count) {
            held.push_back(url.toStdString().substr(site.Url("").size()) + " " +
                           std::to_string(count));
        };
    }

    std::unique_ptr<TWebBrowser> browser;
    TURLExtractor runner;
    test::TRunEvents events{runner};
    std::vector<std::string> entries;
    std::vector<std::string> held;
};

INSTANTIATE_TEST_SUITE_P(Providers, SharedQueueRunTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(SharedQueueRunTest, RowsHeldByAnotherWorkerAreSkippedAndWaitedFor) {
    // /0/0 is held by a worker that is still on it; /0/1 is free. The other
    // worker finishes /0/0 (adding nothing) while this one waits.
    AddRow("/0/0", 2);
    AddRow("/0/1", 2);
    SetField("/0/0", "ClaimedBy", TDBValue::Text("other"));
    SetField("/0/0", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    // The other worker lets go of its row only once this one waits for it,
    // after its last entry: a run that ended instead would never see it go.
    test::TFastClock clock;
    int finished = 0;
    bool released = false;
    events.AfterExectuteOneEntry = [&](const QString&, int, int) { ++finished; };
    clock.OnSleep = [&] {
        if (finished == 7 && !released) {
            released = true;
            SetField("/0/0", "Processed", TDBValue::Boolean(true));
            SetField("/0/0", "ClaimedBy", TDBValue());
        }
    };
    EXPECT_EQ(runner.Execute(), 6);
    EXPECT_TRUE(released);
    // The held row is neither visited nor counted, and reported once.
    EXPECT_EQ(entries[0], "/0/1 1/1");
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("/0/0 ", 0) == 0; }),
              0);
    EXPECT_EQ(entries.size(), 7u); // /0/1 and its six children
    EXPECT_EQ(held, (std::vector<std::string>{"/0/0 1"}));
    EXPECT_EQ(runner.HeldRowCount(), 1);
    EXPECT_EQ(site.Visits().count("/0/0"), 0u);

    // With ClaimRows off the task ignores claims: the held row is visited.
    table.Exec("DELETE FROM Links");
    AddRow("/1/0", 2);
    SetField("/1/0", "ClaimedBy", TDBValue::Text("other"));
    SetField("/1/0", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    TTaskParams params = runner.Task().TaskParams();
    params.RunOptions.ClaimRows = false;
    runner.Task().SetTaskParams(params);
    entries.clear();
    held.clear();
    EXPECT_EQ(runner.Execute(), 6);
    EXPECT_EQ(entries.size(), 7u);
    EXPECT_TRUE(held.empty());
}

// Another worker takes the row over while its page still loads (this one
// was cut off for longer than its lease, say): the next renewal finds the
// claim gone and the entry ends at once, without waiting for the page or
// counting it as not loaded, and stores nothing; the run goes on.
TEST_P(SharedQueueRunTest, AClaimTakenOverWhileItsPageLoadsEndsTheEntryAtOnce) {
    site.Hold("/0/0/0"); // never answered: only the renewal can end its wait
    AddRow("/0/0/0", 3);
    AddRow("/0/0/1", 3);
    const std::string lostID =
        QueryText(table.ConnectionString(),
                  table.Sql("SELECT ID FROM Links WHERE LinkURL='" + site.Url("/0/0/0") + "'"));
    Load();
    TTaskParams params = runner.Task().TaskParams();
    params.RunOptions.ClaimLeaseSeconds = 1;
    // The page would be waited for an hour: a run that waited for it at
    // all is let go by the guard, and fails.
    params.MaxWaitSeconds = 3600;
    runner.Task().SetTaskParams(params);
    runner.Task().ApplySpeedOptions();
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&] {
        guardFired = true;
        site.OpenGate();
    });
    guard.start(60000);
    events.BeforeExectuteOneEntry = [&](const QString& url, int, int) {
        entries.push_back(url.toStdString().substr(site.Url("").size()));
        if (entries.back() == "/0/0/0") {
            // The thief visits it meanwhile.
            SetField("/0/0/0", "ClaimedBy", TDBValue::Text("thief"));
            SetField("/0/0/0", "Processed", TDBValue::Boolean(true));
        }
    };
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& message) { warnings.push_back(message); };
    EXPECT_EQ(runner.Execute(), 0);
    EXPECT_FALSE(guardFired) << "the entry waited for its page after its claim was lost";
    EXPECT_EQ(warnings, std::vector<std::string>{
                            LostClaimMessage(lostID.substr(0, lostID.size() - 1), "thief")});
    EXPECT_EQ(entries, (std::vector<std::string>{"/0/0/0", "/0/0/1"}));
    EXPECT_EQ(runner.NotLoadedCount(), 0);
    EXPECT_EQ(table.Count("ClaimedBy='thief'"), 1);
    EXPECT_EQ(table.Count("Processed=True AND ClaimedBy IS NULL"), 1);
}

// A worker alone on a shared table fetches ahead as one without claims
// does, but only rows it has claimed: a row another worker holds is never
// requested, and the rows it claimed ahead and did not reach are let go
// when it stops, for others to take at once.
TEST_P(SharedQueueRunTest, OnlyClaimedRowsAreFetchedAheadAndTheRestLetGoAtStop) {
    for (int i = 0; i < 6; ++i) {
        AddRow("/0/" + std::to_string(i), 2);
    }
    SetField("/0/3", "ClaimedBy", TDBValue::Text("other"));
    SetField("/0/3", "ClaimedAt", TDBValue::DateTime(QDateTime::currentDateTime()));
    Load();
    std::vector<std::string> ahead;
    events.AfterExectuteOneEntry = [&](const QString&, int no, int) {
        if (no == 2) {
            // The pages of the rows it claimed ahead are under way or in.
            std::map<std::string, int> visits;
            QElapsedTimer waited;
            waited.start();
            while ((visits = site.Visits()).size() < 5 && waited.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            for (const auto& [path, count] : visits) {
                ahead.push_back(path + " " + std::to_string(count));
            }
            runner.Stop();
        }
    };
    EXPECT_EQ(runner.Execute(), 12);
    EXPECT_EQ(entries, (std::vector<std::string>{"/0/0 1/6", "/0/1 2/6"}));
    EXPECT_EQ(ahead, (std::vector<std::string>{"/0/0 1", "/0/1 1", "/0/2 1", "/0/4 1", "/0/5 1"}));
    EXPECT_EQ(table.Count("Processed=True"), 2);
    EXPECT_EQ(table.Count("ClaimedBy IS NULL"), 17);
    EXPECT_EQ(table.Count("ClaimedBy='other'"), 1);
}

// URLSQL without a condition on Processed: the rows are visited again pass
// after pass until Stop, with the claim fields as without them.
TEST_P(SharedQueueRunTest, AQueryThatReturnsVisitedRowsRevisitsThemUntilStop) {
    for (const bool withClaims : {false, true}) {
        SCOPED_TRACE(withClaims ? "claim fields" : "no claim fields");
        table.Exec("DROP TABLE Links");
        if (!withClaims) {
            table.Exec(GetParam() == TDBProvider::SQLite
                           ? "CREATE TABLE Links (ID INTEGER PRIMARY KEY, LinkURL TEXT, LinkText "
                             "TEXT, PageLevel INTEGER, ParentID INTEGER, Processed BOOLEAN, "
                             "ExtractTime TEXT, ExtraData TEXT)"
                           : "CREATE TABLE Links (ID BIGINT GENERATED BY DEFAULT AS IDENTITY "
                             "PRIMARY KEY, LinkURL TEXT, LinkText TEXT, PageLevel INTEGER, "
                             "ParentID BIGINT, Processed BOOLEAN, ExtractTime TIMESTAMP, "
                             "ExtraData TEXT)");
        } else {
            table.Exec(ExampleFile(GetParam() == TDBProvider::SQLite ? "links-sqlite.sql"
                                                                     : "links-postgresql.sql"));
        }
        AddRow("/2/2/2", 3);
        AddRow("/2/2/1", 3);
        Load("SELECT ID, LinkURL, PageLevel, Processed FROM Links ORDER BY ID");
        entries.clear();
        events.AfterExectuteOneEntry = [this](const QString&, int no, int) {
            if (no == 5) {
                runner.Stop();
            }
        };
        EXPECT_EQ(runner.Execute(), 0);
        EXPECT_EQ(entries, (std::vector<std::string>{"/2/2/2 1/2", "/2/2/1 2/2", "/2/2/2 3/4",
                                                     "/2/2/1 4/4", "/2/2/2 5/6"}));
        EXPECT_EQ(runner.RunState(), TRunState::Stopped);
        EXPECT_EQ(table.Count("Processed=True"), 2);
        if (withClaims) {
            EXPECT_EQ(table.Count("ClaimedBy IS NULL AND ClaimedAt IS NULL"), 2);
        }
    }
}

// Two workers over a query that returns processed rows: each goes on
// revisiting until it is stopped; with the claim fields no row is ever
// visited by both at the same time.
TEST_P(SharedQueueTest, TwoWorkersRevisitProcessedRowsUntilStop) {
    for (const bool withClaims : {false, true}) {
        SCOPED_TRACE(withClaims ? "claim fields" : "no claim fields");
        TTreeSite small(3, 1, false);
        small.Slow(20);
        small.Start();
        table.Exec("DROP TABLE Links");
        table.Exec(withClaims
                       ? ExampleFile(GetParam() == TDBProvider::SQLite ? "links-sqlite.sql"
                                                                       : "links-postgresql.sql")
                       : std::string(GetParam() == TDBProvider::SQLite
                                         ? "CREATE TABLE Links (ID INTEGER PRIMARY KEY, "
                                           "LinkURL TEXT, LinkText TEXT, PageLevel "
                                           "INTEGER, ParentID INTEGER, Processed BOOLEAN, "
                                           "ExtractTime TEXT, ExtraData TEXT)"
                                         : "CREATE TABLE Links (ID BIGINT GENERATED BY "
                                           "DEFAULT AS IDENTITY PRIMARY KEY, LinkURL "
                                           "TEXT, LinkText TEXT, PageLevel INTEGER, "
                                           "ParentID BIGINT, Processed BOOLEAN, "
                                           "ExtractTime TIMESTAMP, ExtraData TEXT)"));
        // The unique index keeps the four pages at one row each.
        table.Exec(ExampleFile("links-unique.sql"));
        for (const char* path : {"/", "/0", "/1", "/2"}) {
            AddRow(small, path, path[1] == 0 ? 0 : 1);
        }
        const std::string task =
            WriteTask(small, "SELECT ID, LinkURL, PageLevel, Processed FROM Links ORDER BY ID");
        std::vector<std::unique_ptr<TCliProcess>> workers;
        for (const char* name : {"worker1", "worker2"}) {
            workers.push_back(std::make_unique<TCliProcess>(
                std::vector<std::string>{"run", "--quiet", "--set",
                                         std::string("WorkerName=") + name, task},
                dir.Path()));
        }
        // Each page three times over, then Ctrl+C to both.
        QElapsedTimer waited;
        waited.start();
        const auto least = [&] {
            int n = 1000;
            for (const auto& [path, count] : small.Visits()) {
                n = std::min(n, count);
            }
            return small.Visits().size() == 4 ? n : 0;
        };
        while (least() < 3 && waited.elapsed() < 60000) {
            QThread::msleep(20);
        }
        EXPECT_GE(least(), 3) << "the workers stopped revisiting";
        for (auto& w : workers) {
            w->Signal(SIGINT);
        }
        for (auto& w : workers) {
            EXPECT_TRUE(w->Finish());
            EXPECT_EQ(w->ExitCode(), 128 + SIGINT) << w->Err();
            EXPECT_EQ(w->Out().rfind("Task Stopped! Got 0 Records.", 0), 0u) << w->Out();
        }
        if (withClaims) {
            EXPECT_EQ(small.MostAtOnce(), 1);
            EXPECT_EQ(table.Count("ClaimedBy IS NULL"), 4);
        }
        EXPECT_EQ(table.Count("Processed=True"), 4);
    }
}

TEST(SharedQueueLockTest, ALinkTableLockedTooLongEndsTheEntryInsteadOfDroppingItsLinks) {
    // An SQLite table shared by workers has one writer at a time. When
    // another process holds the write lock for longer than a write waits,
    // the page's links cannot be stored: the run ends with that error, and
    // the row stays to be visited rather than being marked with its links
    // lost. A list run storing into the table ends alike, rather than
    // reporting success with no link stored.
    for (const bool listRun : {false, true}) {
        SCOPED_TRACE(listRun ? "list run" : "link-table run");
        TLinkTable table(TDBProvider::SQLite);
        TempDir dir;
        TTreeSite site(3, 1, false);
        site.Start();
        dir.Write("links.udl", "[oledb]\r\n" + table.ConnectionString() + "\r\n");
        dir.Write("list.txt", site.Url("/") + "\r\n");
        const std::string task =
            dir.Write("task.lvt", TaskKeysText({{"InputType", listRun ? "1" : "2"},
                                                {"URLMidListFileName", "list.txt"},
                                                {"Input.DBConnectionFileName", "links.udl"},
                                                {"URLSQL", kUnvisited},
                                                {"InitURL", site.Url("/")},
                                                {"LinkCollectionNodePath", ".A"},
                                                {"LinkURL_Pattern", site.Url("/*")},
                                                {"OutputType", "2"},
                                                {"Output.DBConnectionFileName", "links.udl"},
                                                {"TableSQL", "SELECT * FROM Links"},
                                                {"MinRepeatTimes", "0"}}));
        auto browser = CreateWebBrowser(QStringLiteral("static"));
        TURLExtractor runner;
        test::TRunEvents events{runner};
        ASSERT_TRUE(runner.Task().LoadParam(task));
        runner.SetWebBrowser(browser.get());
        // Once the first entry begins, another process takes the write lock
        // for a little longer than a write waits.
        QProcess locker;
        events.BeforeExectuteOneEntry = [&](const QString&, int, int) {
            if (locker.state() != QProcess::NotRunning) {
                return;
            }
            locker.start(QStringLiteral("sqlite3"),
                         {QString::fromStdString(table.Dir().File("links.db"))});
            ASSERT_TRUE(locker.waitForStarted());
            locker.write("BEGIN IMMEDIATE;\n.print locked\n.shell sleep 12\nCOMMIT;\n");
            locker.closeWriteChannel();
            while (!locker.readAllStandardOutput().contains("locked")) {
                ASSERT_TRUE(locker.waitForReadyRead(10000))
                    << locker.readAllStandardError().toStdString();
            }
        };
        const std::string error = ErrorOf([&] { runner.Execute(); });
        EXPECT_NE(error.find("is locked by another process"), std::string::npos) << error;
        locker.waitForFinished(20000);
        events.BeforeExectuteOneEntry = nullptr;
        if (listRun) {
            EXPECT_EQ(table.Count(), 0);
            EXPECT_EQ(runner.Execute(), 3);
            EXPECT_EQ(table.Count(), 3);
            continue;
        }
        EXPECT_EQ(table.Count(), 1);
        EXPECT_EQ(table.Count("Processed=False AND ClaimedBy IS NULL"), 1);
        EXPECT_EQ(runner.Execute(), 3);
        EXPECT_EQ(table.Count("Processed=True"), 4);
    }
}

} // namespace
} // namespace linkvane::test
