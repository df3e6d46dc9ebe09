// Entries whose page fails in a way that may pass are tried again after a
// growing wait; the page is stored once, from the try that worked. Entries
// that still fail go to a list that runs again as the task's URL list.
#include "RunnerFixture.h"

#include "browser/WebTools.h"
#include "testlib/FastClock.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace linkvane {
namespace {

using namespace std::chrono_literals;

TEST(RetryDelayTest, DoublesUpToAMinuteAndHonoursRetryAfterUpToFiveMinutes) {
    struct TCase {
        int32_t BaseMs;
        int Try;
        int RetryAfterMs;
        int Expected;
    } cases[] = {
        {1000, 1, -1, 1000},   {1000, 2, -1, 2000},       {1000, 3, -1, 4000}, {1000, 7, -1, 60000},
        {1000, 40, -1, 60000}, {90000, 1, -1, 60000},     {-5, 3, -1, 0},      {1000, 1, 0, 0},
        {1000, 3, 1000, 1000}, {1000, 1, 400000, 300000},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RetryWaitMs(c.BaseMs, c.Try, c.RetryAfterMs), c.Expected)
            << c.BaseMs << " try " << c.Try << " after " << c.RetryAfterMs;
    }
}

TEST(RetryDelayTest, ReadsRetryAfterAsSecondsOrDate) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    EXPECT_EQ(RetryAfterMs("1", now), 1000);
    EXPECT_EQ(RetryAfterMs(" 120 ", now), 120000);
    EXPECT_EQ(RetryAfterMs("Sun, 01 Mar 2026 12:00:30 GMT", now), 30000);
    EXPECT_EQ(RetryAfterMs("Sun, 01 Mar 2026 11:00:00 GMT", now), 0);
    EXPECT_EQ(RetryAfterMs("", now), -1);
    EXPECT_EQ(RetryAfterMs("-3", now), -1);
    EXPECT_EQ(RetryAfterMs("soon", now), -1);
}

/// A server on a port of its own that answers each connection as the next
/// step of a script says: not listening yet (refused), a reset, a raw answer.
class ScriptedServer {
public:
    ScriptedServer() {
        // A free port, closed again until Listen: connecting is refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        m_port = probe.serverPort();
        probe.close();
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { Serve(); });
    }
    void Listen() {
        if (!m_server.isListening()) {
            ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, m_port));
        }
    }
    /// The script starts over.
    void Restart() {
        Times.clear();
        RealTimes.clear();
        m_next = 0;
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    /// Raw answers, one per connection in turn; one that promises 500 bytes
    /// and sends fewer is cut off by a reset.
    std::vector<std::string> Answers;
    /// The wait clock's time at each connection, and the real time (the
    /// fetch machinery's waits before tries made ahead are real).
    std::vector<int64_t> Times;
    std::vector<std::chrono::steady_clock::time_point> RealTimes;
    /// Called at each connection, after its times are noted.
    std::function<void()> OnConnection;

private:
    void Serve() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            Times.push_back(WaitClock().MonotonicMs());
            RealTimes.push_back(std::chrono::steady_clock::now());
            if (OnConnection)
                OnConnection();
            const size_t step = m_next++;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, step] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                if (step >= Answers.size()) {
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                socket->write(QByteArray::fromStdString(Answers[step]));
                if (!Answers[step].ends_with("\r\n\r\n") &&
                    Answers[step].find("Content-Length: 500") != std::string::npos) {
                    socket->flush();
                    socket->abort();
                    socket->deleteLater();
                    return;
                }
                socket->disconnectFromHost();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            });
        }
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    size_t m_next = 0;
};

std::string Answer(const std::string& status, const std::string& headers = "",
                   const std::string& body = "") {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

/// Answers of a server in trouble, one per try: a reset in the middle of
/// the answer (a connection closed before anything came is sent again by
/// the network layer itself), a 503 that asks for a second, a 429, then the
/// page.
std::vector<std::string> FlakyAnswers() {
    return {
        "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n<a href='http://h/part'>",
        Answer("503 Service Unavailable", "Retry-After: 1\r\n"),
        Answer("429 Too Many Requests"),
        Answer("200 OK", "", "<a href='http://h/found'>found</a>"),
    };
}

class RetryTest : public RunnerTest {
protected:
    struct TRetry {
        int Try;
        int Tries;
        int DelayMs;
        bool operator==(const TRetry&) const = default;
    };
    void SetUp() override {
        RunnerTest::SetUp();
        events.EntryRetry = [this](const QString&, int, int, int Try, int Tries, int DelayMs,
                                   const std::string&) {
            retries.push_back({Try, Tries, DelayMs});
            if (OnRetry)
                OnRetry();
        };
        events.EntryNotLoaded = [this](const QString&, const std::string& m) {
            notLoaded.push_back(m);
        };
        events.ExtractedOnePage = [this](const QString&, int, int, int, int n) {
            pages.push_back(n);
        };
    }

    test::TFastClock clock;
    std::vector<TRetry> retries;
    std::vector<std::string> notLoaded;
    std::vector<int> pages;
    std::function<void()> OnRetry;
};

TEST_F(RetryTest, RefusedResetBusyAndThrottledEntryIsStoredOnceAfterItsWaits) {
    server.Page("/a", "<a href='http://h/a'>a</a>");
    server.Start();
    for (const int prefetch : {0, 4}) {
        SCOPED_TRACE(prefetch);
        retries.clear();
        pages.clear();
        notLoaded.clear();
        ScriptedServer flaky;
        flaky.Answers = FlakyAnswers();
        // The first try is refused: the server listens from the first retry
        // on. The entry comes first, so its first try (ahead or not) is
        // answered in its turn, before that retry.
        OnRetry = [&] { flaky.Listen(); };
        List(flaky.Url("/flaky") + "\r\n" + server.Url("/a") + "\r\n");
        dir.Write("out.txt", "");
        LoadTask({{"RetryCount", "5"},
                  {"RetryDelayMs", "100"},
                  {"PrefetchCount", std::to_string(prefetch)}});
        const int64_t start = WaitClock().MonotonicMs();
        EXPECT_EQ(runner.Execute(), 2);
        EXPECT_EQ(Output(), "http://h/found\r\nhttp://h/a\r\n");
        EXPECT_EQ(pages, (std::vector<int>{1, 1}));
        EXPECT_TRUE(notLoaded.empty());
        // Refused: 100 ms; reset: 200; 503 asks for a second; 429: 800.
        EXPECT_EQ(retries,
                  (std::vector<TRetry>{{1, 5, 100}, {2, 5, 200}, {3, 5, 1000}, {4, 5, 800}}));
        ASSERT_EQ(flaky.Times.size(), 4u);
        if (prefetch == 0) {
            EXPECT_GE(flaky.Times[0] - start, 100);
            EXPECT_GE(flaky.Times[1] - flaky.Times[0], 200);
            EXPECT_GE(flaky.Times[2] - flaky.Times[1], 1000);
            EXPECT_GE(flaky.Times[3] - flaky.Times[2], 800);
        } else {
            // Tried again ahead: on the fetch machinery's real clock.
            const auto& at = flaky.RealTimes;
            EXPECT_GE(at[1] - at[0], 200ms);
            EXPECT_GE(at[2] - at[1], 1000ms);
            EXPECT_GE(at[3] - at[2], 800ms);
        }
    }
}

// An entry fetched ahead that fails in ways that may pass is tried again
// ahead, on the run's schedule, while an entry before it is still loading;
// in its turn the run reports each try as if made then, with the same
// events, messages, counts and results as a run one page at a time.
TEST_F(RetryTest, TriesOfAnEntryFetchedAheadAreMadeAheadAndReportedInItsTurn) {
    // The second entry is answered only once the third has had all its
    // tries (or, should they not come ahead, after a long while).
    std::mutex mutex;
    std::condition_variable triedAll;
    bool hold = false;
    bool released = false;
    server.Page("/p1", "<a href='http://h/1'>1</a>");
    server.Page("/p4", "<a href='http://h/4'>4</a>");
    server.Server().Get("/held", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        if (hold)
            triedAll.wait_for(lock, 30s, [&] { return released; });
        res.set_content("<a href='http://h/2'>2</a>", "text/html");
    });
    server.Start();

    std::vector<std::string> order;
    const auto run = [&](int Prefetch, ScriptedServer& Flaky) {
        TRunRecord r;
        const auto no = [](int URLNo) { return std::to_string(URLNo); };
        events.BeforeExectuteOneEntry = [&](const QString&, int URLNo, int) {
            r.Events.push_back("before " + no(URLNo));
            order.push_back("before " + no(URLNo));
        };
        events.EntryRetry = [&](const QString&, int URLNo, int, int Try, int Tries, int DelayMs,
                                const std::string& Message) {
            r.Events.push_back("retry " + no(URLNo) + ": " + no(Try) + " of " + no(Tries) +
                               " after " + no(DelayMs) + " ms, " + Message);
        };
        events.ExtractedOnePage = [&](const QString&, int URLNo, int, int, int n) {
            r.Events.push_back("page " + no(URLNo) + ": " + no(n) + " at " +
                               runner.GetCurrentURL().toStdString());
        };
        events.EntryNotLoaded = [&](const QString&, const std::string& m) {
            r.Events.push_back("not loaded: " + m);
        };
        Flaky.OnConnection = [&] {
            order.push_back("try " + std::to_string(Flaky.Times.size()));
            if (Flaky.Times.size() == Flaky.Answers.size()) {
                std::lock_guard lock(mutex);
                released = true;
                triedAll.notify_all();
            }
        };
        List(server.Url("/p1") + "\n" + server.Url("/held") + "\n" + Flaky.Url("/flaky") + "\n" +
             server.Url("/p4") + "\n");
        dir.Write("out.txt", "");
        LoadTask({{"RetryCount", "3"},
                  {"RetryDelayMs", "50"},
                  {"PrefetchCount", std::to_string(Prefetch)}});
        r.Records = runner.Execute();
        r.Output = Output();
        r.NotLoaded = runner.NotLoadedCount();
        return r;
    };

    ScriptedServer flaky;
    flaky.Answers = FlakyAnswers();
    flaky.Listen();
    const TRunRecord serial = run(0, flaky);
    EXPECT_EQ(serial.Output, "http://h/1\r\nhttp://h/2\r\nhttp://h/found\r\nhttp://h/4\r\n");
    EXPECT_EQ(serial.Records, 4);
    EXPECT_EQ(serial.NotLoaded, 0);
    // One page at a time: the tries come in the entry's turn, after the
    // waits (the reset: 50 ms; the 503 asks for a second; the 429: 200 ms).
    ASSERT_EQ(flaky.Times.size(), 4u);
    EXPECT_LT(std::find(order.begin(), order.end(), "before 3"),
              std::find(order.begin(), order.end(), "try 1"));
    EXPECT_GE(flaky.Times[1] - flaky.Times[0], 50);
    EXPECT_GE(flaky.Times[2] - flaky.Times[1], 1000);
    EXPECT_GE(flaky.Times[3] - flaky.Times[2], 200);

    order.clear();
    {
        std::lock_guard lock(mutex);
        hold = true;
        released = false;
    }
    flaky.Restart();
    EXPECT_EQ(run(4, flaky), serial);
    // Every try was made while the entry before it was loading, on the same
    // schedule.
    ASSERT_EQ(flaky.Times.size(), 4u);
    EXPECT_LT(std::find(order.begin(), order.end(), "try 4"),
              std::find(order.begin(), order.end(), "before 3"))
        << ::testing::PrintToString(order);
    const auto& at = flaky.RealTimes;
    EXPECT_GE(at[1] - at[0], 50ms);
    EXPECT_GE(at[2] - at[1], 1000ms);
    EXPECT_GE(at[3] - at[2], 200ms);
}

TEST_F(RetryTest, OnlyFailuresThatMayPassAreTriedAgainAndTheRestListedToRunAgain) {
    std::map<std::string, std::atomic<int>> requests;
    // Every status below answers each request the same; "ok" answers 200.
    const std::pair<std::string, int> statuses[] = {
        {"ok", 200},   {"s403", 403}, {"s404", 404}, {"s408", 408}, {"s429", 429},
        {"s500", 500}, {"s501", 501}, {"s502", 502}, {"s503", 503}, {"s504", 504},
    };
    for (const auto& [name, status] : statuses) {
        requests[name] = 0;
        server.Server().Get("/" + name, [&, name = name, status = status](const httplib::Request&,
                                                                          httplib::Response& res) {
            ++requests[name];
            res.status = status;
            res.set_content("<a href='http://h/" + name + "'>x</a>", "text/html");
        });
    }
    server.Start();
    std::string list;
    for (const auto& [name, status] : statuses)
        list += name + "\r\n";
    list += "javascript:void(0)\r\n";
    List(list);
    // Counted per try: one page at a time (a 429 or 503 fetched ahead is
    // asked again in its turn, one request more).
    LoadTask({{"URLPrefix", server.Url("/")},
              {"RetryCount", "2"},
              {"RetryDelayMs", "10"},
              {"FailedListFileName", "failed/again.txt"},
              {"PrefetchCount", "0"}});
    runner.Execute();
    const std::map<std::string, int> tries = {
        {"ok", 1},   {"s403", 1}, {"s404", 1}, {"s408", 3}, {"s429", 3},
        {"s500", 3}, {"s501", 1}, {"s502", 3}, {"s503", 3}, {"s504", 3},
    };
    for (const auto& [name, expected] : tries)
        EXPECT_EQ(requests[name].load(), expected) << name;
    // The address "javascript:" is the prefix's; it is no transient failure.
    EXPECT_EQ(retries.size(), 6u * 2);
    EXPECT_EQ(notLoaded.size(), 10u);
    // The server's own error pages are read as any other page, once.
    EXPECT_EQ(pages.size(), 11u);
    const std::string failed = test::ReadFileBytes(dir.File("failed/again.txt"));
    EXPECT_EQ(failed, "s403\r\ns404\r\ns408\r\ns429\r\ns500\r\ns501\r\ns502\r\ns503\r\ns504\r\n"
                      "javascript:void(0)\r\n");

    // The list of failed entries runs again as the task's list: exactly
    // those entries, and (all well now) none fails again.
    for (auto& [name, count] : requests)
        count = 0;
    for (const auto& [name, status] : statuses) {
        server.Server().Get(
            "/" + name, [&, name = name](const httplib::Request&, httplib::Response& res) {
                ++requests[name];
                res.set_content("<a href='http://h/" + name + "'>x</a>", "text/html");
            });
    }
    LoadTask({{"URLPrefix", server.Url("/")},
              {"URLMidListFileName", "failed/again.txt"},
              {"FailedListFileName", "failed/still.txt"},
              {"PrefetchCount", "0"}});
    runner.Execute();
    for (const auto& [name, expected] : tries)
        EXPECT_EQ(requests[name].load(), name == "ok" ? 0 : 1) << name;
}

TEST_F(RetryTest, StopDuringTheWaitEndsTheEntryAsFailed) {
    server.Server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("busy", "text/plain");
    });
    server.Page("/next", "<a href='http://h/next'>n</a>");
    server.Start();
    List(server.Url("/busy") + "\r\n" + server.Url("/next") + "\r\n");
    LoadTask({{"RetryCount", "3"}, {"RetryDelayMs", "60000"}});
    int sleeps = 0;
    clock.OnSleep = [&] {
        if (!retries.empty() && ++sleeps == 3)
            runner.Stop();
    };
    runner.Execute();
    EXPECT_EQ(retries.size(), 1u);
    EXPECT_EQ(notLoaded.size(), 1u);
    EXPECT_EQ(Output(), "");
}

} // namespace
} // namespace linkvane
