#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QNetworkReply;
class QUrl;

namespace linkvane {

/// Politeness per host within a run: the least time between two requests to
/// one host, and how many fetches ahead one host takes at once. Outside a
/// run (or with no delay) every request goes out at once.
class THostSlots final : public QObject {
    Q_OBJECT
public:
    THostSlots();

    /// A run's limits: PerHost fetches ahead at once, DelayMs between requests.
    void SetLimits(int PerHost, int DelayMs);
    /// The run ended: hosts are forgotten and requests go out at once.
    void Clear();

    /// Calls Send once the host of Url may take another request.
    void SendWhenFree(const QUrl& Url, std::function<void()> Send);
    /// Counts the delay from when Reply's request really leaves; until then
    /// (or until it ends unsent) the next request to its host waits.
    void NoteRequestSent(QNetworkReply* Reply);
    /// Milliseconds until Host may take another request (0: now).
    qint64 FreeInMs(const QString& Host) const;
    /// Whether Host, with InFlight requests under way, may take one more
    /// fetch ahead: loads waiting for the host go first.
    bool HasRoom(const QString& Host, int InFlight) const;
    int DelayMs() const { return m_delayMs; }

private:
    /// A request to Host left or ended unsent: the requests held for it go on.
    void Left(const QString& Host);

    bool m_active = false;
    /// Counts runs, so that a request of a run before is not taken for one of this run.
    int m_run = 0;
    int m_perHost = 1;
    int m_delayMs = 0;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_freeAt;
    /// Requests waiting for their host's delay, per host.
    QHash<QString, int> m_waiting;
    /// Requests handed to the network that have not left yet, per host, and
    /// the sends held until they have.
    QHash<QString, int> m_unsent;
    QHash<QString, std::vector<std::function<void()>>> m_held;
};

} // namespace linkvane
