// Several workers on one crawl queue: linkvane-cli processes crawl a site of
// 300 pages, each answered after 100 ms, through one PostgreSQL link table
// with row claims. One worker against four, side by side in one run (target:
// four take at most 0.35 of the time of one); one worker fetching ahead the
// rows it claims against one a page at a time (PrefetchCount=0) and one
// without claims (ClaimRows=NO); the ratios are printed at the end.
//
// The PostgreSQL server: LINKVANE_PG_URI, or a throwaway one started with
// scripts/pg-test-server.sh. linkvane-cli must be built beside this program.

#include "db/TDBQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace linkvane {
namespace {

// A worker that waits for each page in turn spends about 30 s of the run just waiting on this
// delay over the 300 pages, which is what several workers or prefetching can overlap.
constexpr int kPageDelayMs = 100;
// 1 + 13 + 13 * 22 = 300 pages.
constexpr int kLevelOne = 13;
// BM_QueueCrawl checks Visited against a fixed 300, so a change to either level count must change
// that check too.
constexpr int kLevelTwo = 22;

/// A loopback HTTP server on the event loop that answers every page of the
/// site after kPageDelayMs, keeping connections open between requests.
class TSlowSite : public QObject {
public:
    TSlowSite() {
        if (!m_server.listen(QHostAddress::LocalHost)) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        // One newConnection signal can stand for several pending sockets, so the loop drains all
        // of them; each socket is deleted later once its peer disconnects.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
    }
    int Requests() const { return m_requests; }

private:
    // Bytes gather per socket in m_buffers because a request head may arrive split over several
    // readyRead calls, or several heads in one; each complete head ends at the blank line and is
    // cut off the front, and any request body is not read.
    void Read(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        int end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            // The path is the second word of the request line, e.g. "GET /4/9 HTTP/1.1" gives
            // "/4/9"; a line with no second word is served as "/".
            const QList<QByteArray> words = head.split(' ');
            const std::string path = words.size() > 1 ? words[1].toStdString() : "/";
            ++m_requests;
            // The body is built now but sent after the delay; with the socket as the timer's
            // context, the reply is dropped if the socket is gone first. Content-Length lets the
            // client find the end without closing the connection.
            QTimer::singleShot(kPageDelayMs, s, [s, body = Page(path)] {
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                         QByteArray::number(static_cast<int>(body.size())) + "\r\n\r\n" +
                         QByteArray::fromStdString(body));
            });
        }
    }
    // Depth is the number of slashes: "/" is 0, "/4" is 1, "/4/9" is 2 and has no children. The
    // root links "/0" to "/12"; "/4" links "/4/0" to "/4/21".
    static std::string Page(const std::string& path) {
        const int depth =
            path == "/" ? 0 : static_cast<int>(std::count(path.begin(), path.end(), '/'));
        const int children = depth == 0 ? kLevelOne : depth == 1 ? kLevelTwo : 0;
        std::string body = "<html><body>";
        for (int i = 0; i < children; ++i) {
            const std::string child = (path == "/" ? "" : path) + "/" + std::to_string(i);
            body += "<a href=\"" + child + "\">" + child + "</a>";
        }
        return body + "</body></html>";
    }

    QTcpServer m_server;
    std::map<QTcpSocket*, QByteArray> m_buffers;
    int m_requests = 0;
};

// Trailing newlines and spaces are stripped so a one-line file such as server.uri yields the bare
// URI; an unreadable file gives an empty string.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

/// The server, the site and the task, made once for the whole program.
struct TQueueSetup {
    std::filesystem::path Dir;
    std::string PGStateDir;
    std::string Connection;
    TSlowSite Site;

    TQueueSetup() {
        // The process id in the folder name keeps two runs at once from sharing files.
        Dir = std::filesystem::temp_directory_path() /
              ("linkvane-bench-queue-" + std::to_string(::getpid()));
        std::filesystem::create_directories(Dir);
        // PGStateDir stays empty when an external server is used, and the destructor stops a
        // server only when it is set.
        std::string uri = std::getenv("LINKVANE_PG_URI") ? std::getenv("LINKVANE_PG_URI") : "";
        if (uri.empty()) {
            PGStateDir = (Dir / "pg").string();
            const std::string start = "bash " LINKVANE_SOURCE_DIR
                                      "/scripts/pg-test-server.sh start " +
                                      PGStateDir + " >/dev/null";
            if (std::system(start.c_str()) != 0) {
                throw std::runtime_error("cannot start a PostgreSQL server");
            }
            uri = ReadAll(PGStateDir + "/server.uri");
        }
        Connection = "Provider=PostgreSQL;Data Source=" + uri;
        // The task refers to this file by its relative name, which resolves because every worker
        // is started with Dir as its working directory.
        std::ofstream(Dir / "queue.udl", std::ios::binary) << Connection << "\r\n";
        // Input and output are the same BenchQueue table, so links found on a page become rows
        // that later reads of URLSQL pick up; the link pattern keeps only the site's own
        // addresses.
        std::ofstream(Dir / "task.lvt", std::ios::binary)
            << "[Input]\r\nInputType=2\r\nDBConnectionFileName=queue.udl\r\n"
               "URLSQL=SELECT ID, LinkURL, PageLevel, Processed FROM BenchQueue "
               "WHERE Processed=False ORDER BY ID\r\nInitURL="
            << Site.Url("/")
            << "\r\n[Extract]\r\nLinkCollectionNodePath=.A\r\nLinkURL_Pattern=" << Site.Url("/*")
            << "\r\nLinkText_Length_Min=0\r\n[Output]\r\nOutputType=2\r\n"
               "DBConnectionFileName=queue.udl\r\nTableSQL=SELECT * FROM BenchQueue\r\n"
               "OutputTextFileName=\r\n[Options]\r\nMinRepeatTimes=0\r\n";
    }
    // The table is dropped while the server still runs, then the server is stopped, then the
    // folder removed; each failure is ignored.
    ~TQueueSetup() {
        try {
            Exec("DROP TABLE IF EXISTS BenchQueue");
        } catch (const std::exception&) {
        }
        if (!PGStateDir.empty()) {
            const std::string stop = "bash " LINKVANE_SOURCE_DIR
                                     "/scripts/pg-test-server.sh stop " +
                                     PGStateDir + " >/dev/null 2>&1";
            // Best effort: the figures are out, and a destructor reports nothing.
            [[maybe_unused]] const int stopped = std::system(stop.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    int64_t Exec(const std::string& sql) const {
        TDBQuery q;
        q.ConnectionString = Connection;
        q.SQL = sql;
        return q.ExecSQL();
    }
    /// The example table, empty but for the seed row.
    void FreshQueue() const {
        std::string sql = ReadAll(LINKVANE_SOURCE_DIR "/data/examples/links-postgresql.sql");
        // The replacement contains no "Links", so searching on from p + 1 cannot loop over text it
        // has just written.
        for (size_t p = sql.find("Links"); p != std::string::npos; p = sql.find("Links", p + 1)) {
            sql.replace(p, 5, "BenchQueue");
        }
        Exec("DROP TABLE IF EXISTS BenchQueue");
        Exec(sql);
        // The seed is the only row: the root page at level 0, unprocessed, so every run starts
        // from the same empty queue.
        Exec("INSERT INTO BenchQueue (LinkURL, PageLevel) VALUES ('" + Site.Url("/") + "', 0)");
    }
    // Counts the rows with Processed true; a complete crawl gives 300.
    int64_t Visited() const {
        TDBQuery q;
        q.ConnectionString = Connection;
        q.SQL = "SELECT COUNT(*) AS N FROM BenchQueue WHERE Processed";
        q.Open();
        return q.FieldByName("N").AsInteger();
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<TQueueSetup> g_setup;

// Made on the first call, so the server and site start only if BM_QueueCrawl runs; main resets it
// before the application object is destroyed.
TQueueSetup& Setup() {
    if (!g_setup) {
        g_setup = std::make_unique<TQueueSetup>();
    }
    return *g_setup;
}

/// By "workers/prefetch/claims".
std::map<std::string, double> g_seconds;

void BM_QueueCrawl(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const int prefetch = static_cast<int>(state.range(1));
    const bool claims = state.range(2) != 0;
    TQueueSetup& setup = Setup();
    // linkvane-cli is looked for in the folder of this program.
    const QString cli = QCoreApplication::applicationDirPath() + "/linkvane-cli";
    double total = 0;
    for (auto _ : state) {
        // The fresh queue is made outside the timing, and the timer starts only after it.
        state.PauseTiming();
        setup.FreshQueue();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        std::vector<std::unique_ptr<QProcess>> running;
        // Each worker gets its own name, bench0 to bench3, passed with --set next to the prefetch
        // and claim options.
        for (int i = 0; i < workers; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setWorkingDirectory(QString::fromStdString(setup.Dir.string()));
            p->start(cli,
                     {"run", "--quiet", "--set", QStringLiteral("WorkerName=bench%1").arg(i),
                      "--set", QStringLiteral("PrefetchCount=%1").arg(prefetch), "--set",
                      claims ? QStringLiteral("ClaimRows=YES") : QStringLiteral("ClaimRows=NO"),
                      QString::fromStdString((setup.Dir / "task.lvt").string())});
            if (!p->waitForStarted()) {
                state.SkipWithError("cannot start linkvane-cli (build it beside this program)");
                return;
            }
            running.push_back(std::move(p));
        }
        // The site answers on this thread's event loop.
        for (auto& p : running) {
            // A worker that has already ended is not waited for, since its finished signal has
            // passed; otherwise the nested loop runs until it ends and serves the site in the
            // meantime.
            if (p->state() != QProcess::NotRunning) {
                QEventLoop wait;
                QObject::connect(p.get(), &QProcess::finished, &wait, &QEventLoop::quit);
                wait.exec();
            }
            // A failing worker ends the benchmark with its standard error as the message.
            if (p->exitCode() != 0) {
                state.SkipWithError(p->readAllStandardError().toStdString().c_str());
                return;
            }
        }
        total += static_cast<double>(timer.elapsed()) / 1000.0;
        state.PauseTiming();
        // The page count is checked outside the timing.
        if (setup.Visited() != 300) {
            state.SkipWithError("not every page was visited");
            return;
        }
        state.ResumeTiming();
    }
    // The key reads, e.g., "4/16/1" for four workers, prefetch 16, claims on; the bool converts to
    // 1 or 0.
    g_seconds[std::to_string(workers) + "/" + std::to_string(prefetch) + "/" +
              std::to_string(claims)] = total / static_cast<double>(state.iterations());
    state.counters["pages"] = 300;
}
// Real time, because the work is done in the worker processes, not in this thread.
BENCHMARK(BM_QueueCrawl)
    ->ArgNames({"workers", "prefetch", "claims"})
    ->Args({1, 16, 1})
    ->Args({4, 16, 1})
    ->Args({1, 0, 1})
    ->Args({1, 16, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace linkvane

// The QCoreApplication must exist before the benchmarks run, for QProcess, the TCP server and
// applicationDirPath.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The setup is destroyed here, while Qt is still alive, so the table is dropped and any
    // started server stopped.
    linkvane::g_setup.reset();
    const auto& seconds = linkvane::g_seconds;
    // A ratio is printed only when both cases ran and the second took time; e.g. 12 s for four
    // workers against 40 s for one prints 0.300.
    const auto ratio = [&seconds](const char* a, const char* b, const char* what) {
        if (seconds.count(a) && seconds.count(b) && seconds.at(b) > 0) {
            std::printf("%s: %.3f (%.1f s against %.1f s)\n", what, seconds.at(a) / seconds.at(b),
                        seconds.at(a), seconds.at(b));
        }
    };
    ratio("4/16/1", "1/16/1", "4 workers against one (target <= 0.35)");
    ratio("1/16/1", "1/0/1", "one worker fetching its claimed rows ahead against a page at a time");
    ratio("1/16/1", "1/16/0", "one worker with claims against one without");
    return 0;
}
