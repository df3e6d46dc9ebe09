// The cookies of one profile's store in the order they were set.
#include "gui/webengine/CookieLog.h"

#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace linkvane {
namespace {

bool SameCookie(const QNetworkCookie& A, const QNetworkCookie& B) {
    return A.hasSameIdentifier(B) && A.value() == B.value();
}

} // namespace

TCookieLog::TCookieLog(QWebEngineCookieStore* Store, QObject* Parent)
    : QObject(Parent), m_store(Store) {
    connect(Store, &QWebEngineCookieStore::cookieAdded, this, &TCookieLog::OnAdded);
    connect(Store, &QWebEngineCookieStore::cookieRemoved, this, &TCookieLog::OnRemoved);
}

bool TCookieLog::Holds(const QList<QNetworkCookie>& Other) const {
    if (Other.size() != m_cookies.size())
        return false;
    for (qsizetype i = 0; i < Other.size(); ++i)
        if (!SameCookie(Other[i], m_cookies[i]))
            return false;
    return true;
}

void TCookieLog::OnAdded(const QNetworkCookie& Cookie) {
    for (qsizetype i = 0; i < m_cookies.size(); ++i)
        if (m_cookies[i].hasSameIdentifier(Cookie)) {
            m_cookies.removeAt(i);
            break;
        }
    m_cookies.append(Cookie);
    if (m_phase == TPhase::None)
        ++m_changes;
    Advance();
}

void TCookieLog::OnRemoved(const QNetworkCookie& Cookie) {
    for (qsizetype i = 0; i < m_cookies.size(); ++i)
        if (m_cookies[i].hasSameIdentifier(Cookie) && m_cookies[i].value() == Cookie.value()) {
            m_cookies.removeAt(i);
            break;
        }
    if (m_phase == TPhase::None)
        ++m_changes;
    Advance();
}

void TCookieLog::Replace(const QList<QNetworkCookie>& Cookies) {
    m_target = Cookies;
    m_changes = 0;
    if (Holds(Cookies)) {
        m_phase = TPhase::Filling;
        QTimer::singleShot(0, this, [this] { Advance(); });
        return;
    }
    m_phase = TPhase::Emptying;
    if (m_cookies.isEmpty()) {
        Fill();
        return;
    }
    // Emptied first: each cookie of the new list is then one the store
    // reports as added, in the list's order.
    m_store->deleteAllCookies();
}

void TCookieLog::Fill() {
    m_phase = TPhase::Filling;
    for (QNetworkCookie cookie : m_target) {
        // A cookie for its host alone comes with the host as its domain;
        // set with that domain it would become one for the host's
        // subdomains too, so it is set for the address instead.
        const bool hostOnly = !cookie.domain().startsWith(QLatin1Char('.'));
        const QString host = hostOnly ? cookie.domain() : cookie.domain().mid(1);
        QUrl origin;
        origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
        origin.setHost(host);
        origin.setPath(cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path());
        if (hostOnly)
            cookie.setDomain(QString());
        m_store->setCookie(cookie, origin);
    }
    Advance();
}

void TCookieLog::Advance() {
    switch (m_phase) {
    case TPhase::None:
        return;
    case TPhase::Emptying:
        if (m_cookies.isEmpty())
            Fill();
        return;
    case TPhase::Filling:
        if (!Holds(m_target))
            return;
        m_phase = TPhase::None;
        m_target.clear();
        m_changes = 0;
        Q_EMIT Replaced();
        return;
    }
}

} // namespace linkvane
