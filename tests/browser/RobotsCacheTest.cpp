// How a host's robots.txt is read: what each answer means, and a file that
// never ends or never comes.

#include "browser/fetch/RobotsCache.h"
#include "browser/WebTools.h"
#include "browser/fetch/HostSlots.h"
#include "testlib/TestHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <functional>

namespace linkvane {
namespace {

using TVerdict = TRobotsCache::TVerdict;

struct TRobotsAnswerCase {
    const char* Name;
    std::function<void(test::TestHttpServer&)> Serve;
    TVerdict Private;
    TVerdict Open;
};

class RobotsCacheTest : public ::testing::TestWithParam<TRobotsAnswerCase> {};

TEST_P(RobotsCacheTest, TheAnswerDecides) {
    const TRobotsAnswerCase& c = GetParam();
    test::TestHttpServer server;
    c.Serve(server);
    server.Start();
    QNetworkAccessManager network;
    THostSlots hosts;
    TRobotsCache robots(network, hosts);
    // The time-out is what the file that never comes waits for; the others
    // are decided as soon as they are read, however busy the machine.
    robots.SetTimeLimit(c.Private == TVerdict::Unreadable ? 500 : 20000);
    QList<quint64> ready;
    QObject::connect(&robots, &TRobotsCache::RulesReady, &network,
                     [&ready](const QList<quint64>& Waiting) { ready += Waiting; });
    const QUrl privatePage(QString::fromStdString(server.Url("/private/a")));
    const QUrl openPage(QString::fromStdString(server.Url("/open")));
    ASSERT_EQ(robots.Verdict(privatePage), TVerdict::Pending);
    robots.AddWaiter(privatePage, 7);
    QElapsedTimer timer;
    timer.start();
    while (ready.isEmpty() && timer.elapsed() < 20000)
        WaitClock().WaitForEvents(10);
    EXPECT_EQ(ready, QList<quint64>{7});
    EXPECT_EQ(robots.Verdict(privatePage), c.Private);
    EXPECT_EQ(robots.Verdict(openPage), c.Open);
    if (c.Private == TVerdict::Unreadable) {
        EXPECT_EQ(robots.FailureOf(openPage),
                  QStringLiteral("Cannot read robots.txt: timed out after 500 ms"));
    }
}

const std::string kRules = "User-agent: *\nDisallow: /private\n";

void Status(test::TestHttpServer& Server, int Code) {
    Server.Server().Get("/robots.txt", [Code](const httplib::Request&, httplib::Response& res) {
        res.status = Code;
        res.set_content(kRules, "text/plain");
    });
}

const TRobotsAnswerCase kAnswerCases[] = {
    {"RulesOfTheFile", [](auto& s) { s.Page("/robots.txt", kRules, "text/plain"); },
     TVerdict::Disallowed, TVerdict::Allowed},
    {"ClientErrorAllowsAll", [](auto& s) { Status(s, 404); }, TVerdict::Allowed, TVerdict::Allowed},
    {"ServerErrorDisallowsAll", [](auto& s) { Status(s, 503); }, TVerdict::Disallowed,
     TVerdict::Disallowed},
    // Its first 500 KiB are read and hold.
    {"EndlessFileIsCutOff",
     [](test::TestHttpServer& s) {
         s.Server().Get("/robots.txt", [&s](const httplib::Request&, httplib::Response& res) {
             res.set_chunked_content_provider(
                 "text/plain", [&s](size_t Offset, httplib::DataSink& Sink) {
                     const std::string chunk =
                         Offset == 0 ? kRules : "# " + std::string(64 * 1024, 'x') + "\n";
                     return !s.Stopping() && Sink.write(chunk.data(), chunk.size());
                 });
         });
     },
     TVerdict::Disallowed, TVerdict::Allowed},
    {"FileThatNeverComesIsUnreadable", [](auto& s) { s.HeadersOnly("/robots.txt"); },
     TVerdict::Unreadable, TVerdict::Unreadable},
};

INSTANTIATE_TEST_SUITE_P(Answers, RobotsCacheTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace linkvane
