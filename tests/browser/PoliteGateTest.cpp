// The crawl gate both engines pass: when a load goes, waits for its host's rules, or is refused.

#include "browser/fetch/PoliteGate.h"
#include "browser/WebTools.h"
#include "testlib/TestHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using TWay = TPoliteGate::TWay;

class PoliteGateTest : public ::testing::Test {
protected:
    PoliteGateTest() {
        m_server.Page("/robots.txt", "User-agent: *\nDisallow: /private\n", "text/plain");
        m_server.Start();
        QObject::connect(&m_gate, &TPoliteGate::RulesReady, &m_network,
                         [this](const QList<quint64>& Waiting) { m_ready += Waiting; });
    }

    QUrl Address(const char* Path) const {
        return QUrl(QString::fromStdString(m_server.Url(Path)));
    }
    void BeginRun(bool RespectRobotsTxt, int HostDelayMs = 0) {
        TFetchOptions options;
        options.RespectRobotsTxt = RespectRobotsTxt;
        options.HostDelayMs = HostDelayMs;
        m_gate.BeginRun();
        m_gate.SetRules(options, 1);
    }
    /// Passes the gate with a load of Path; Sent tells whether it went out.
    TWay Pass(const char* Path, quint64 Id, bool& Sent, QString& Refusal) {
        Sent = false;
        return m_gate.Pass(
            Address(Path), Id, [&Sent] { Sent = true; }, Refusal);
    }
    void WaitForRules() {
        QElapsedTimer timer;
        timer.start();
        while (m_ready.isEmpty() && timer.elapsed() < 20000)
            WaitClock().WaitForEvents(10);
    }

    test::TestHttpServer m_server;
    QNetworkAccessManager m_network;
    TPoliteGate m_gate{m_network};
    QList<quint64> m_ready;
};

TEST_F(PoliteGateTest, OutsideARunEveryLoadGoesAtOnce) {
    bool sent = false;
    QString refusal;
    EXPECT_EQ(Pass("/private/a", 1, sent, refusal), TWay::Go);
    EXPECT_TRUE(sent);
    EXPECT_FALSE(m_gate.Polite(Address("/private/a")));
    EXPECT_TRUE(m_gate.AllowsAhead(Address("/private/a")));
    EXPECT_TRUE(m_server.Requests().empty()); // robots.txt is not even asked for
}

// A run asks something of http: loads only when it respects robots.txt or
// spaces requests out.
TEST_F(PoliteGateTest, PoliteOnlyForWebAddressesOfARunWithManners) {
    const struct {
        bool Robots;
        int DelayMs;
        const char* Url;
        bool Polite;
    } cases[] = {
        {false, 0, "http://example.test/", false},   {true, 0, "http://example.test/", true},
        {false, 200, "https://example.test/", true}, {true, 200, "file:///tmp/a.html", false},
        {false, -5, "http://example.test/", false}, // a delay below 0 is none
    };
    for (const auto& c : cases) {
        BeginRun(c.Robots, c.DelayMs);
        EXPECT_EQ(m_gate.Polite(QUrl(QString::fromLatin1(c.Url))), c.Polite)
            << c.Url << " robots " << c.Robots << " delay " << c.DelayMs;
        m_gate.EndRun();
    }
}

TEST_F(PoliteGateTest, LoadsWaitForTheRulesThenGoOrAreRefused) {
    BeginRun(true);
    bool sent = false;
    QString refusal;
    EXPECT_EQ(Pass("/private/a", 7, sent, refusal), TWay::Wait);
    EXPECT_FALSE(sent);
    EXPECT_FALSE(m_gate.AllowsAhead(Address("/open"))); // nothing goes ahead of the rules
    WaitForRules();
    ASSERT_EQ(m_ready, QList<quint64>{7});

    EXPECT_EQ(Pass("/private/a", 7, sent, refusal), TWay::Refuse);
    EXPECT_FALSE(sent);
    EXPECT_EQ(refusal, TPoliteGate::RobotsFailure());
    EXPECT_FALSE(m_gate.AllowsAhead(Address("/private/b")));

    EXPECT_EQ(Pass("/open", 8, sent, refusal), TWay::Go);
    EXPECT_TRUE(sent);
    EXPECT_TRUE(m_gate.AllowsAhead(Address("/open")));
}

// The loads that waited when the run ended go as outside a run.
TEST_F(PoliteGateTest, TheEndOfTheRunHandsBackTheLoadsThatWaited) {
    BeginRun(true);
    bool sent = false;
    QString refusal;
    ASSERT_EQ(Pass("/private/a", 3, sent, refusal), TWay::Wait);
    EXPECT_EQ(m_gate.EndRun(), QList<quint64>{3});
    EXPECT_FALSE(m_gate.InRun());
    EXPECT_EQ(Pass("/private/a", 3, sent, refusal), TWay::Go);
    EXPECT_TRUE(sent);
}

// One clamp for every fetcher: nothing below 0, and a host takes at least one fetch at once.
TEST(FetchOptionsTest, ClampedBringsCountsIntoRange) {
    TFetchOptions options;
    options.PrefetchCount = -3;
    options.PrefetchPerHost = 0;
    options.PrefetchMemoryMB = -1;
    options.HostDelayMs = -100;
    options.RetryCount = -2;
    options.RetryDelayMs = 250;
    options.RespectRobotsTxt = true;
    options.UserAgent = "Agent/1";
    const TFetchOptions clamped = options.Clamped();
    EXPECT_EQ(clamped.PrefetchCount, 0);
    EXPECT_EQ(clamped.PrefetchPerHost, 1);
    EXPECT_EQ(clamped.PrefetchMemoryMB, 0);
    EXPECT_EQ(clamped.HostDelayMs, 0);
    EXPECT_EQ(clamped.RetryCount, 0);
    // What needs no clamp is kept as given.
    EXPECT_EQ(clamped.RetryDelayMs, 250);
    EXPECT_TRUE(clamped.RespectRobotsTxt);
    EXPECT_EQ(clamped.UserAgent, QByteArray("Agent/1"));

    TFetchOptions inRange;
    inRange.PrefetchCount = 16;
    inRange.PrefetchPerHost = 8;
    inRange.HostDelayMs = 300;
    EXPECT_EQ(inRange.Clamped().PrefetchCount, 16);
    EXPECT_EQ(inRange.Clamped().PrefetchPerHost, 8);
    EXPECT_EQ(inRange.Clamped().HostDelayMs, 300);
}

} // namespace
} // namespace linkvane
