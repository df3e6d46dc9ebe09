// The crawl gate both engines pass within a run: robots.txt's verdict, then the host's slot.
#pragma once

#include "browser/fetch/FetchOptions.h"
#include "browser/fetch/HostSlots.h"
#include "browser/fetch/RobotsCache.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace linkvane {

/// The one place a run's loads ask whether and when they may go: first
/// robots.txt (when the run respects it), then the host's slot (its delay
/// and the fetches it takes at once). A load goes, waits for its host's
/// rules, or is refused with the reason. Outside a run every load goes at
/// once. Both engines and the fetches ahead pass it, so they keep the same
/// manners.
class TPoliteGate final : public QObject {
    Q_OBJECT
public:
    enum class TWay {
        /// The load may go: its send is called once its host takes a request.
        Go,
        /// The robots.txt of its host is being read: the load's id is named in
        /// RulesReady, and the load asks again then.
        Wait,
        /// robots.txt disallows it, or cannot be read: the load fails with the
        /// reason given.
        Refuse
    };

    /// The longest a robots.txt may take to arrive; within that, at most half
    /// the page wait's time bound, so that its host's pages fail with that
    /// reason before the page wait gives up on them.
    static constexpr int RobotsTimeLimitMs = 15000;
    /// The failure of an address that robots.txt disallows.
    static QString RobotsFailure() { return TRobotsCache::Failure(); }

    /// Network: the manager robots.txt files are read with.
    explicit TPoliteGate(QNetworkAccessManager& Network);
    ~TPoliteGate() override;

    /// A run begins; its rules follow with SetRules.
    void BeginRun();
    /// The run's manners (again while it is under way): PerHost requests at
    /// once to one host, and the delay, robots.txt and User-Agent of Options.
    void SetRules(const TFetchOptions& Options, int PerHost);
    /// The run ended: hosts and rules are forgotten and every load goes at
    /// once. Answers the ids that waited for rules (they go as outside a run).
    QList<quint64> EndRun();
    bool InRun() const { return m_inRun; }
    /// The run's least time between two requests to one host.
    int DelayMs() const { return m_delayMs; }

    /// Whether the run spaces out, or asks robots.txt about, a load of Url.
    bool Polite(const QUrl& Url) const;
    /// A top-level load of Url, known by Id: robots.txt's verdict, then its
    /// host's slot. Go: Send is called once the host takes it (at once when
    /// it may); Refuse: Refusal says why.
    TWay Pass(const QUrl& Url, quint64 Id, std::function<void()> Send, QString& Refusal);
    /// Calls Send once the host of Url may take another request (a frame, a
    /// load whose rules were asked already, a fetch ahead).
    void SendWhenFree(const QUrl& Url, std::function<void()> Send);
    /// Whether Url may be fetched or rendered ahead as far as robots.txt goes:
    /// only once its host's rules are in (asking begins reading them).
    bool AllowsAhead(const QUrl& Url);

    /// Counts the host's delay from when Reply's request leaves.
    void NoteRequestSent(QNetworkReply* Reply);
    /// Milliseconds until Host may take another fetch ahead (0: now).
    qint64 FreeInMs(const QString& Host) const;
    /// Whether Host, with InFlight requests under way, may take one more fetch ahead.
    bool HasRoom(const QString& Host, int InFlight) const;
    /// While the host of Url is being slowed in the run: the requests it
    /// takes at once now; 0 when it is not.
    int SlowedLimit(const QUrl& Url) const;

Q_SIGNALS:
    /// The rules of a host are in; Waiting were waiting for them.
    void RulesReady(const QList<quint64>& Waiting);
    /// A host is being slowed (see THostSlots::Slowed).
    void Slowed(const QString& Host, int Limit, qint64 PauseMs, int Why);

private:
    THostSlots m_hosts;
    TRobotsCache m_robots;
    bool m_inRun = false;
    bool m_respectRobots = false;
    int m_delayMs = 0;
};

} // namespace linkvane
