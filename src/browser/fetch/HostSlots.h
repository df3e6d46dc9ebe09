// Politeness per host within a run: the delay between requests and the fetches at once.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;
class QUrl;

namespace linkvane {

class THostTurns;

/// Politeness per host within a run: the least time between two requests to
/// one host, and how many fetches ahead one host takes at once. That number
/// adapts to the host: it halves when an answer comes much slower than the
/// host's quickest, and when the host answers 429 or 503 (then nothing is
/// fetched ahead from the host until its Retry-After, or a second, has
/// passed; the run's own loads go in their turn, and its retries wait as
/// the answer asked); it grows by one after as many quick, clean answers, up
/// to the run's limit. Outside a run (or with no delay) every request goes
/// out at once.
class THostSlots final : public QObject {
    Q_OBJECT
public:
    /// An answer counts as slow when it takes this much longer than twice
    /// the host's quickest.
    static constexpr qint64 SlowMarginMs = 250;
    /// The pause after a 429 or 503 without a Retry-After, and the longest one.
    static constexpr qint64 DefaultPauseMs = 1000;
    static constexpr qint64 MostPauseMs = 5 * 60 * 1000;
    /// Booked with a shared host's turns beyond the delay: a request leaves
    /// a little after its turn, and the next worker's must not come closer.
    static constexpr int TurnMarginMs = 20;

    THostSlots();

    /// A run's limits: PerHost fetches ahead at once, DelayMs between requests
    /// (booked with Turns too, when given, so other workers keep it as well).
    void SetLimits(int PerHost, int DelayMs, std::shared_ptr<THostTurns> Turns = nullptr);
    /// The fetches ahead Host takes at once now (the run's limit unless slowed).
    int LimitOf(const QString& Host) const;
    /// Whether Host is being slowed in this run: it takes fewer at once than
    /// the run's limit, or its pause has not passed.
    bool IsSlowed(const QString& Host) const;
    /// Takes an answer of Host that came LatencyMs after its request left;
    /// Round: RoundOf(Host) when the request left (-1: now). Answers to
    /// requests sent before the host was last slowed change its number at
    /// once no more: they were under way together.
    void NoteAnswer(const QString& Host, qint64 LatencyMs, int Status, const QByteArray& RetryAfter,
                    int Round = -1);
    /// Counts the times Host was slowed in this run.
    int RoundOf(const QString& Host) const;
    /// The run ended: hosts are forgotten and requests go out at once.
    void Clear();

    /// Calls Send once the host of Url may take another request.
    void SendWhenFree(const QUrl& Url, std::function<void()> Send);
    /// Counts the delay from when Reply's request really leaves; until then
    /// (or until it ends unsent) the next request to its host waits.
    void NoteRequestSent(QNetworkReply* Reply);
    /// Milliseconds until Host may take another fetch ahead (0: now): its
    /// delay or its pause.
    qint64 FreeInMs(const QString& Host) const;
    /// Whether Host, with InFlight requests under way, may take one more
    /// fetch ahead: loads waiting for the host go first.
    bool HasRoom(const QString& Host, int InFlight) const;
    int DelayMs() const { return m_delayMs; }

Q_SIGNALS:
    /// Host is being slowed: LimitOf(Host) is Limit now and, when PauseMs is
    /// above 0, Host gets no request for that long (Why: the answer's status,
    /// or 0 for slow answers).
    void Slowed(const QString& Host, int Limit, qint64 PauseMs, int Why);

private:
    struct TPace {
        int Limit = 1;
        /// Quick, clean answers since the limit last changed.
        int Clean = 0;
        qint64 QuickestMs = -1;
        qint64 PausedUntil = 0;
        int Round = 0;
    };
    TPace& PaceOf(const QString& Host);
    qint64 PauseLeftMs(const QString& Host) const;
    qint64 DelayLeftMs(const QString& Host) const;

    /// Counts a request of Host as waiting for Ms milliseconds, then calls Then.
    void WaitThen(const QString& Host, qint64 Ms, std::function<void()> Then);
    /// A request to Host left or ended unsent: the requests held for it go on.
    void Left(const QString& Host);

    bool m_active = false;
    /// Counts runs, so that a request of a run before is not taken for one of this run.
    int m_run = 0;
    int m_perHost = 1;
    int m_delayMs = 0;
    std::shared_ptr<THostTurns> m_turns;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_freeAt;
    /// Requests waiting for their host's delay, per host.
    QHash<QString, int> m_waiting;
    /// Requests handed to the network that have not left yet, per host, and
    /// the sends held until they have.
    QHash<QString, int> m_unsent;
    QHash<QString, std::vector<std::function<void()>>> m_held;
    QHash<QString, TPace> m_pace;
};

/// "Slowing down for HOST: N at once[, waiting S s after STATUS]" (or "after
/// slow answers").
QString SlowedHostText(const QString& Host, int Limit, qint64 PauseMs, int Why);

} // namespace linkvane
