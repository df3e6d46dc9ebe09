// Politeness per host as the network sees it.

#include "browser/fetch/HostSlots.h"
#include "browser/WebTools.h"
#include "browser/fetch/FetchTools.h"
#include "testlib/TestHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

namespace linkvane {
namespace {

/// Pumps events until Done answers true (at most 20 s).
void PumpUntil(const std::function<bool()>& Done) {
    QElapsedTimer timer;
    timer.start();
    while (!Done() && timer.elapsed() < 20000)
        WaitClock().WaitForEvents(10);
}

TEST(HostSlotsTest, ARequestWaitingInTheNetworkHoldsTheNextToItsHost) {
    // Qt opens six connections to a host: a seventh request waits in the
    // network for one of them, long after it was handed over.
    test::TestHttpServer server;
    std::atomic<bool> release{false};
    server.Server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        while (!release && !server.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("slow", "text/plain");
    });
    server.Page("/next", "next");
    server.Page("/last", "last");
    server.Start();
    QNetworkAccessManager network;
    THostSlots hosts;
    hosts.SetLimits(1, 5);
    int handedOver = 0, left = 0, finished = 0;
    // Whether each request was handed over only once all before it had left.
    std::vector<bool> afterTheOneBefore;
    bool nextHandedOver = false;
    const auto send = [&](const std::string& path) {
        const QUrl url(QString::fromStdString(server.Url(path)));
        hosts.SendWhenFree(url, [&, url, path] {
            afterTheOneBefore.push_back(left == handedOver);
            ++handedOver;
            nextHandedOver |= path == "/next";
            QNetworkReply* reply = network.get(NewFetchRequest(url));
            QObject::connect(reply, &QNetworkReply::requestSent, &network, [&left] { ++left; });
            QObject::connect(reply, &QNetworkReply::finished, &network,
                             [&finished] { ++finished; });
            hosts.NoteRequestSent(reply);
        });
    };
    for (int i = 0; i < 6; ++i)
        send("/slow");
    send("/next");
    send("/last");
    PumpUntil([&] { return nextHandedOver; });
    // A few delays on, the last request has had its turn: the slow answers
    // end, and the requests waiting for a connection leave only then.
    QTimer::singleShot(20, &network, [&release] { release = true; });
    PumpUntil([&] { return finished == 8; });
    ASSERT_EQ(finished, 8);
    EXPECT_EQ(afterTheOneBefore, std::vector<bool>(8, true));
}

} // namespace
} // namespace linkvane

namespace linkvane {
namespace {

// The number of requests at once per host, answer by answer: it halves on
// a 429 or 503 and on an answer much slower than the host's quickest, and
// grows back by one after as many quick, clean answers, up to the limit.
TEST(HostSlotsTest, TheNumberAtOnceFollowsTheHostsAnswers) {
    struct TAnswer {
        qint64 LatencyMs;
        int Status;
        int LimitAfter;
    };
    const TAnswer answers[] = {
        {40, 200, 8},  {60, 200, 8}, {400, 200, 4},               // slower than 2 x 40 + 250
        {40, 200, 4},  {40, 200, 4}, {40, 200, 4},  {40, 200, 5}, // four clean: one more
        {40, 429, 2},  {40, 503, 1}, {40, 503, 1},                // never below one
        {40, 200, 2},  {40, 404, 2}, // an error page is no clean answer
        {300, 200, 2},               // slower, but within the margin
        {40, 200, 3},  {40, 200, 3}, {40, 200, 3},  {40, 200, 4},
    };
    THostSlots hosts;
    hosts.SetLimits(8, 0);
    const QString host = QStringLiteral("http://h:80");
    int n = 0;
    for (const TAnswer& a : answers) {
        SCOPED_TRACE(n++);
        // No pause: the number alone is followed here.
        hosts.NoteAnswer(host, a.LatencyMs, a.Status, "0");
        EXPECT_EQ(hosts.LimitOf(host), a.LimitAfter);
        EXPECT_EQ(hosts.IsSlowed(host), a.LimitAfter < 8);
        EXPECT_EQ(hosts.HasRoom(host, a.LimitAfter - 1), true);
        EXPECT_EQ(hosts.HasRoom(host, a.LimitAfter), false);
    }
    EXPECT_EQ(hosts.LimitOf(QStringLiteral("http://other:80")), 8);
    // Answers to requests that were under way together when the host was
    // slowed change nothing; a 429 among them still holds the host.
    const int round = hosts.RoundOf(host);
    hosts.NoteAnswer(host, 40, 429, "2");
    EXPECT_EQ(hosts.LimitOf(host), 2);
    for (const int status : {200, 200, 200, 503})
        hosts.NoteAnswer(host, status == 200 ? 40 : 900, status, "5", round);
    EXPECT_EQ(hosts.LimitOf(host), 2);
    EXPECT_GT(hosts.FreeInMs(host), 4000);
    // Nor does the number grow back while the host's pause lasts.
    for (int i = 0; i < 4; ++i)
        hosts.NoteAnswer(host, 40, 200, {});
    EXPECT_EQ(hosts.LimitOf(host), 2);
}

TEST(HostSlotsTest, A429HoldsTheHostForItsRetryAfter) {
    THostSlots hosts;
    hosts.SetLimits(4, 0);
    const QString host = QStringLiteral("http://h:80");
    const struct {
        QByteArray RetryAfter;
        qint64 AtLeastMs, AtMostMs;
    } cases[] = {
        {"3", 2900, 3000},
        {"", THostSlots::DefaultPauseMs - 100, THostSlots::DefaultPauseMs},
        {"86400", THostSlots::MostPauseMs - 100, THostSlots::MostPauseMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.RetryAfter.toStdString());
        hosts.Clear();
        hosts.SetLimits(4, 0);
        hosts.NoteAnswer(host, 10, 429, c.RetryAfter);
        // Slowed while the pause lasts, even at the run's number at once.
        hosts.SetLimits(1, 0);
        EXPECT_TRUE(hosts.IsSlowed(host));
        EXPECT_FALSE(hosts.IsSlowed(QStringLiteral("http://other:80")));
        hosts.SetLimits(4, 0);
        EXPECT_GE(hosts.FreeInMs(host), c.AtLeastMs);
        EXPECT_LE(hosts.FreeInMs(host), c.AtMostMs);
        EXPECT_EQ(hosts.FreeInMs(QStringLiteral("http://other:80")), 0);
    }
    // The run ended: requests go out at once.
    hosts.Clear();
    EXPECT_EQ(hosts.FreeInMs(host), 0);
    EXPECT_FALSE(hosts.IsSlowed(host));
}

} // namespace
} // namespace linkvane
