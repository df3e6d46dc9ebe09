// The page's loads that a run's gate holds back: robots.txt, then the host's slot.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

namespace linkvane {

class TPoliteGate;

/// The top-level loads of the page shown, as a run's gate lets them go. One
/// load at a time waits: a newer one, or Cancel, replaces it, and a load
/// that was replaced never goes. The page before stays untouched while a
/// load waits, so nothing of it can end the load.
class TPoliteLoads final : public QObject {
    Q_OBJECT
public:
    /// Refused shows the failure of a load the gate refused (robots.txt
    /// disallows its address, or cannot be read), on the event loop.
    TPoliteLoads(TPoliteGate& Gate,
                 std::function<void(const QUrl& Url, const QString& Refusal)> Refused);

    /// Calls Load (which begins the page's load of Url) once the gate lets
    /// Url go: at once when the run asks nothing of it, else once robots.txt
    /// allows it and its host may take a request, Waiting meanwhile.
    void Load(const QUrl& Url, std::function<void()> Load);
    /// As Load, begun from the event loop (not from inside Chromium's
    /// question); Waiting from now on.
    void LoadLater(const QUrl& Url, std::function<void()> Load);
    /// The load that waits, if any, never goes.
    void Cancel();
    bool Waiting() const { return m_waiting; }
    /// The address of the load that waits.
    const QUrl& WaitingUrl() const { return m_url; }
    /// The rules of hosts are in, or the run ended: the loads the gate named
    /// Ids ask it again.
    void Resume(const QList<quint64>& Ids);

private:
    /// Asks the gate for the load of Url, unless a newer one replaced it.
    void Pass(const QUrl& Url, quint64 Token, std::function<void()> Load);

    TPoliteGate& m_gate;
    std::function<void(const QUrl&, const QString&)> m_refused;
    bool m_waiting = false;
    QUrl m_url;
    /// Counts the loads, so that one that was replaced knows it.
    quint64 m_token = 0;
    struct TWaitingLoad {
        QUrl Url;
        quint64 Token = 0;
        std::function<void()> Load;
    };
    /// Loads waiting for robots.txt, by the id the gate names them with.
    std::map<quint64, TWaitingLoad> m_waitingForRules;
    quint64 m_nextWaitingId = 0;
};

} // namespace linkvane
