// The robots.txt rules of each host a run visits, fetched once per run.
#pragma once

#include "browser/fetch/RobotsTxt.h"

#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace linkvane {

class THostSlots;

/// The robots.txt rules of each host a run visits, fetched once per run
/// (through the host's slot, so the file counts against its delay). As RFC
/// 9309 says: the first 500 KiB of the file are read, a client error (4xx)
/// allows everything, a server error (5xx) disallows everything. A file that
/// does not arrive within the time limit is unreadable: its host's pages are
/// not loaded, with that reason.
class TRobotsCache final : public QObject {
    Q_OBJECT
public:
    enum class TVerdict { Allowed, Disallowed, Pending, Unreadable };
    /// Bytes of a robots.txt that are read; the rest is left unread.
    static constexpr qsizetype MaxBytes = qsizetype(500) * 1024;

    TRobotsCache(QNetworkAccessManager& Network, THostSlots& Hosts);
    ~TRobotsCache() override;

    /// What the rules of Url's host say of Url; Pending while the file is
    /// being fetched (the first question about a host fetches it).
    TVerdict Verdict(const QUrl& Url);
    /// Why the robots.txt of Url's host is unreadable (the failure of its pages).
    QString FailureOf(const QUrl& Url);
    /// Milliseconds a robots.txt may take to arrive, from its request.
    void SetTimeLimit(int Ms) { m_timeLimitMs = Ms; }
    /// The User-Agent robots.txt is asked for with and matched against
    /// (its product token); empty: BrowserUserAgent(). Rules read before
    /// stay until Clear.
    void SetUserAgent(const QByteArray& Agent) { m_userAgent = Agent; }
    /// Id is named in RulesReady once the rules of Url's host are in.
    void AddWaiter(const QUrl& Url, quint64 Id);
    /// Forgets every host; answers the ids that were waiting.
    QList<quint64> Clear();

    /// The failure of an address that robots.txt disallows.
    static QString Failure();

Q_SIGNALS:
    /// The rules of a host are in; Waiting were waiting for them.
    void RulesReady(const QList<quint64>& Waiting);

private:
    struct THost;
    THost& HostOf(const QUrl& Url);
    void OnReadyRead(const QString& Host);
    void OnFinished(const QString& Host);
    /// The rules of Host are in (or its file is unreadable): waiters go on.
    void Ready(THost& Rules);

    QNetworkAccessManager& m_network;
    THostSlots& m_hosts;
    int m_timeLimitMs = 15000;
    QByteArray m_userAgent;
    std::map<QString, std::unique_ptr<THost>> m_hostRules;
};

} // namespace linkvane
