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
/// (through the host's slot, so the file counts against its delay).
class TRobotsCache final : public QObject {
    Q_OBJECT
public:
    enum class TVerdict { Allowed, Disallowed, Pending };

    TRobotsCache(QNetworkAccessManager& Network, THostSlots& Hosts);
    ~TRobotsCache() override;

    /// What the rules of Url's host say of Url; Pending while the file is
    /// being fetched (the first question about a host fetches it).
    TVerdict Verdict(const QUrl& Url);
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
    void OnFinished(const QString& Host);

    QNetworkAccessManager& m_network;
    THostSlots& m_hosts;
    std::map<QString, std::unique_ptr<THost>> m_hostRules;
};

} // namespace linkvane
