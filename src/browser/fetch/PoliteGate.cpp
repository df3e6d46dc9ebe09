// The crawl gate both engines pass within a run: robots.txt's verdict, then the host's slot.
#include "browser/fetch/PoliteGate.h"

#include "browser/PageWaitSettings.h"
#include "browser/fetch/FetchTools.h"

#include <QUrl>

#include <algorithm>

namespace linkvane {

// m_hosts is declared before m_robots, so it is already built when the robots cache is handed it;
// the gate re-emits both members' signals as its own.
TPoliteGate::TPoliteGate(QNetworkAccessManager& Network) : m_robots(Network, m_hosts) {
    connect(&m_robots, &TRobotsCache::RulesReady, this, &TPoliteGate::RulesReady);
    connect(&m_hosts, &THostSlots::Slowed, this, &TPoliteGate::Slowed);
}

TPoliteGate::~TPoliteGate() = default;

void TPoliteGate::BeginRun() {
    // Seconds times 500 gives half the page wait in milliseconds, kept between 1000 and
    // RobotsTimeLimitMs: a 20 s wait gives 10000 ms, a 60 s wait 15000, and a 1 s wait 1000.
    m_inRun = true;
    // A robots.txt that does not come in time fails its host's pages with
    // that reason, before the page wait gives up on them.
    m_robots.SetTimeLimit(static_cast<int>(std::clamp<qint64>(
        qint64(PageWaitSettings().MaxWaitSeconds) * 500, 1000, RobotsTimeLimitMs)));
}

void TPoliteGate::SetRules(const TFetchOptions& Options, int PerHost) {
    m_respectRobots = Options.RespectRobotsTxt;
    // A negative delay counts as none, so a run without robots.txt then leaves Polite false.
    m_delayMs = std::max(0, Options.HostDelayMs);
    m_hosts.SetLimits(PerHost, m_delayMs, Options.HostTurns);
    m_robots.SetUserAgent(Options.UserAgent);
}

QList<quint64> TPoliteGate::EndRun() {
    // The waiting ids are taken before the host slots are cleared, and handed back to the caller
    // to send.
    const QList<quint64> waiting = m_robots.Clear();
    m_hosts.Clear();
    m_inRun = false;
    m_respectRobots = false;
    m_delayMs = 0;
    return waiting;
}

// Both conditions matter: a run that neither respects robots.txt nor spaces requests treats every
// load as impolite-free, even over http.
bool TPoliteGate::Polite(const QUrl& Url) const {
    return m_inRun && IsHttpUrl(Url) && (m_respectRobots || m_delayMs > 0);
}

TPoliteGate::TWay TPoliteGate::Pass(const QUrl& Url, quint64 Id, std::function<void()> Send,
                                    QString& Refusal) {
    // Outside a run, with robots.txt ignored, or for a non-http address, no verdict is asked and
    // the load goes straight to its host's slot.
    if (m_inRun && m_respectRobots && IsHttpUrl(Url)) {
        switch (m_robots.Verdict(Url)) {
        case TRobotsCache::TVerdict::Pending:
            m_robots.AddWaiter(Url, Id);
            return TWay::Wait;
        case TRobotsCache::TVerdict::Disallowed:
            Refusal = RobotsFailure();
            return TWay::Refuse;
        case TRobotsCache::TVerdict::Unreadable:
            Refusal = m_robots.FailureOf(Url);
            return TWay::Refuse;
        case TRobotsCache::TVerdict::Allowed:
            break;
        }
    }
    m_hosts.SendWhenFree(Url, std::move(Send));
    return TWay::Go;
}

void TPoliteGate::SendWhenFree(const QUrl& Url, std::function<void()> Send) {
    m_hosts.SendWhenFree(Url, std::move(Send));
}

// Does not look at m_inRun: with robots.txt ignored every address passes.
bool TPoliteGate::AllowsAhead(const QUrl& Url) {
    return !m_respectRobots || m_robots.Verdict(Url) == TRobotsCache::TVerdict::Allowed;
}

void TPoliteGate::NoteRequestSent(QNetworkReply* Reply) {
    m_hosts.NoteRequestSent(Reply);
}

qint64 TPoliteGate::FreeInMs(const QString& Host) const {
    return m_hosts.FreeInMs(Host);
}

bool TPoliteGate::HasRoom(const QString& Host, int InFlight) const {
    return m_hosts.HasRoom(Host, InFlight);
}

int TPoliteGate::SlowedLimit(const QUrl& Url) const {
    // Outside a run, or for a non-http address, no host is looked up and the answer is 0.
    if (!m_inRun || !IsHttpUrl(Url))
        return 0;
    const QString host = HostKey(Url);
    return m_hosts.IsSlowed(host) ? m_hosts.LimitOf(host) : 0;
}

} // namespace linkvane
