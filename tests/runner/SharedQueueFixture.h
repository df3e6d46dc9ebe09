// The tests of several workers on one crawl queue: a loopback site shaped as a tree,
// and the fixtures that run its crawl task in workers or in this process.
#pragma once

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
                m_arrivals.push_back(std::chrono::steady_clock::now());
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
    /// When each request arrived, in order.
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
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
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
    std::map<std::string, int> m_underWay;
    int m_mostAtOnce = 0;
};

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

} // namespace
} // namespace linkvane::test
