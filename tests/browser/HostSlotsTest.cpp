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
