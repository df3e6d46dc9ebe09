// The robots.txt rules of each host a run visits, fetched once per run.
#include "browser/fetch/RobotsCache.h"

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/HostSlots.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace linkvane {

// State of one host's file: Ready stays false until Ready() runs, Reply is set only while the
// request runs, Text gathers at most MaxBytes of the body, and Waiting holds the ids that
// RulesReady will name.
struct TRobotsCache::THost {
    bool Ready = false;
    TRobotsRules Rules;
    /// Set when the file could not be read: why.
    QString Failure;
    QNetworkReply* Reply = nullptr;
    QByteArray Text;
    QList<quint64> Waiting;
};

TRobotsCache::TRobotsCache(QNetworkAccessManager& Network, THostSlots& Hosts)
    : m_network(Network), m_hosts(Hosts) {}

// Clear drops any request still running; the waiting ids it returns are not named by any signal
// here.
TRobotsCache::~TRobotsCache() {
    Clear();
}

QString TRobotsCache::Failure() {
    return QStringLiteral("Disallowed by robots.txt");
}

// The first question about a host adds its entry at once and asks the host's slot for the file;
// every later question gets that same entry, ready or not, so the file is asked for at most once
// until Clear.
TRobotsCache::THost& TRobotsCache::HostOf(const QUrl& Url) {
    const QString host = HostKey(Url);
    if (const auto it = m_hostRules.find(host); it != m_hostRules.end())
        return *it->second;
    THost& rules = *m_hostRules.emplace(host, std::make_unique<THost>()).first->second;
    // User info, path, query and fragment are dropped, so every address of one host and port asks
    // for the same /robots.txt.
    QUrl address = Url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                QUrl::RemoveFragment);
    address.setPath(QStringLiteral("/robots.txt"));
    m_hosts.SendWhenFree(address, [this, host, address] {
        // The slot may come after Clear forgot the host, or after a request already went out, and
        // then nothing is sent; the host key is captured, not the entry, for that reason.
        const auto it = m_hostRules.find(host);
        if (it == m_hostRules.end() || it->second->Reply || it->second->Ready)
            return;
        QNetworkRequest request = NewFetchRequest(address, {}, m_userAgent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = m_network.get(request);
        it->second->Reply = reply;
        m_hosts.NoteRequestSent(reply);
        connect(reply, &QNetworkReply::readyRead, this, [this, host] { OnReadyRead(host); });
        connect(reply, &QNetworkReply::finished, this, [this, host] { OnFinished(host); });
        // A file that trickles in, or never ends, must not hold its host's pages.
        QTimer::singleShot(m_timeLimitMs, reply, [this, host, limit = m_timeLimitMs] {
            const auto it = m_hostRules.find(host);
            if (it == m_hostRules.end() || !it->second->Reply)
                return;
            DropReply(it->second->Reply, this);
            it->second->Failure = QStringLiteral("timed out after %1 ms").arg(limit);
            Ready(*it->second);
        });
    });
    return rules;
}

TRobotsCache::TVerdict TRobotsCache::Verdict(const QUrl& Url) {
    const THost& rules = HostOf(Url);
    if (!rules.Ready)
        return TVerdict::Pending;
    if (!rules.Failure.isEmpty())
        return TVerdict::Unreadable;
    // Path and query are tested as sent: an address with only a host and the query q=1 is tested
    // as /?q=1.
    QString path = Url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (Url.hasQuery())
        path += QLatin1Char('?') + Url.query(QUrl::FullyEncoded);
    return rules.Rules.Allows(path.toStdString()) ? TVerdict::Allowed : TVerdict::Disallowed;
}

QString TRobotsCache::FailureOf(const QUrl& Url) {
    return QStringLiteral("Cannot read robots.txt: ") + HostOf(Url).Failure;
}

void TRobotsCache::AddWaiter(const QUrl& Url, quint64 Id) {
    HostOf(Url).Waiting.append(Id);
}

QList<quint64> TRobotsCache::Clear() {
    // The ids of every waiting host go back to the caller to go on with; the rules are forgotten
    // too, so the next Verdict fetches each file again.
    QList<quint64> waiting;
    for (auto& [host, rules] : m_hostRules) {
        DropReply(rules->Reply, this);
        waiting += rules->Waiting;
    }
    m_hostRules.clear();
    return waiting;
}

void TRobotsCache::OnReadyRead(const QString& Host) {
    const auto it = m_hostRules.find(Host);
    // A signal that comes after the reply was dropped (by the timeout, by Clear, or by an early
    // finish at the bound) finds no Reply and is ignored.
    if (it == m_hostRules.end() || !it->second->Reply)
        return;
    THost& rules = *it->second;
    // AppendReady stops at MaxBytes; once the body reaches it, the file is taken as finished while
    // the reply still runs.
    AppendReady(*rules.Reply, rules.Text, MaxBytes);
    // What lies beyond the first 500 KiB is not read at all.
    if (rules.Text.size() >= MaxBytes)
        OnFinished(Host);
}

void TRobotsCache::OnFinished(const QString& Host) {
    const auto it = m_hostRules.find(Host);
    if (it == m_hostRules.end() || !it->second->Reply)
        return;
    THost& rules = *it->second;
    QNetworkReply* reply = rules.Reply;
    const int code = HttpStatus(reply);
    // Only a reply finished without error is whole; when OnReadyRead calls this at the bound, the
    // reply is still running and nothing more is appended.
    const bool whole = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    if (reply->isFinished())
        AppendReady(*reply, rules.Text, MaxBytes);
    DropReply(rules.Reply, this);
    // A body read up to the bound counts as whole for a 2xx status. A 2xx reply that broke off
    // short of the bound, a 3xx left by the redirect policy, or no status at all leave the default
    // rules, which allow everything.
    if (code >= 200 && code < 300 && (whole || rules.Text.size() >= MaxBytes)) {
        rules.Rules = TRobotsRules(
            std::string_view(rules.Text.constData(), static_cast<size_t>(rules.Text.size())),
            RobotsAgentToken(
                (m_userAgent.isEmpty() ? BrowserUserAgent() : m_userAgent).toStdString()));
    } else if (code >= 500) {
        rules.Rules = TRobotsRules::DisallowAll();
    }
    // A missing file (4xx), or a host that cannot be reached, forbids nothing:
    // the pages of an unreachable host fail with their own reason.
    rules.Text.clear();
    Ready(rules);
}

// Ready is set before the signal, so handlers that ask Verdict get an answer; Waiting is emptied
// by the swap, so each id is named once.
void TRobotsCache::Ready(THost& Rules) {
    Rules.Ready = true;
    QList<quint64> waiting;
    waiting.swap(Rules.Waiting);
    Q_EMIT RulesReady(waiting);
}

} // namespace linkvane
