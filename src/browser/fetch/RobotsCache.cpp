#include "browser/fetch/RobotsCache.h"

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/HostSlots.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace linkvane {

struct TRobotsCache::THost {
    bool Ready = false;
    TRobotsRules Rules;
    QNetworkReply* Reply = nullptr;
    QList<quint64> Waiting;
};

TRobotsCache::TRobotsCache(QNetworkAccessManager& Network, THostSlots& Hosts)
    : m_network(Network), m_hosts(Hosts) {}

TRobotsCache::~TRobotsCache() {
    Clear();
}

QString TRobotsCache::Failure() {
    return QStringLiteral("Disallowed by robots.txt");
}

TRobotsCache::THost& TRobotsCache::HostOf(const QUrl& Url) {
    const QString host = HostKey(Url);
    if (const auto it = m_hostRules.find(host); it != m_hostRules.end())
        return *it->second;
    THost& rules = *m_hostRules.emplace(host, std::make_unique<THost>()).first->second;
    QUrl address = Url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                QUrl::RemoveFragment);
    address.setPath(QStringLiteral("/robots.txt"));
    m_hosts.SendWhenFree(address, [this, host, address] {
        const auto it = m_hostRules.find(host);
        if (it == m_hostRules.end() || it->second->Reply || it->second->Ready)
            return;
        QNetworkRequest request = NewFetchRequest(address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(30000);
        QNetworkReply* reply = m_network.get(request);
        it->second->Reply = reply;
        m_hosts.NoteRequestSent(reply);
        connect(reply, &QNetworkReply::finished, this, [this, host] { OnFinished(host); });
    });
    return rules;
}

TRobotsCache::TVerdict TRobotsCache::Verdict(const QUrl& Url) {
    const THost& rules = HostOf(Url);
    if (!rules.Ready)
        return TVerdict::Pending;
    QString path = Url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (Url.hasQuery())
        path += QLatin1Char('?') + Url.query(QUrl::FullyEncoded);
    return rules.Rules.Allows(path.toStdString()) ? TVerdict::Allowed : TVerdict::Disallowed;
}

void TRobotsCache::AddWaiter(const QUrl& Url, quint64 Id) {
    HostOf(Url).Waiting.append(Id);
}

QList<quint64> TRobotsCache::Clear() {
    QList<quint64> waiting;
    for (auto& [host, rules] : m_hostRules) {
        DropReply(rules->Reply, this);
        waiting += rules->Waiting;
    }
    m_hostRules.clear();
    return waiting;
}

void TRobotsCache::OnFinished(const QString& Host) {
    const auto it = m_hostRules.find(Host);
    if (it == m_hostRules.end() || !it->second->Reply)
        return;
    THost& rules = *it->second;
    QNetworkReply* reply = rules.Reply;
    reply->disconnect(this);
    reply->deleteLater();
    rules.Reply = nullptr;
    const int code = HttpStatus(reply);
    // A missing file, or a host that cannot be reached, forbids nothing.
    if (code >= 200 && code < 300 && reply->error() == QNetworkReply::NoError) {
        const QByteArray text = reply->read(512 * 1024);
        rules.Rules =
            TRobotsRules(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                         RobotsAgentToken(BrowserUserAgent().toStdString()));
    }
    rules.Ready = true;
    QList<quint64> waiting;
    waiting.swap(rules.Waiting);
    Q_EMIT RulesReady(waiting);
}

} // namespace linkvane
