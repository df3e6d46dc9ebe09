// The cookies of one profile's store in the order they were set.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QObject>

class QWebEngineCookieStore;

namespace linkvane {

/// The cookies of one profile's store as the store reports them, in the
/// order they were set, and a count of their changes. Replace makes the
/// store hold a given list (another profile's), set in that order so that
/// pages are sent them in the same order.
class TCookieLog final : public QObject {
    Q_OBJECT
public:
    explicit TCookieLog(QWebEngineCookieStore* Store, QObject* Parent = nullptr);

    const QList<QNetworkCookie>& Cookies() const { return m_cookies; }
    /// Counts the changes the store reported since it was made or last
    /// replaced (those Replace makes do not count).
    int Changes() const { return m_changes; }
    /// Whether Cookies holds the same cookies (name, domain, path and value)
    /// in the same order as Other.
    bool Holds(const QList<QNetworkCookie>& Other) const;
    /// Makes the store hold Cookies alone; Replaced follows once the store
    /// has reported that it does (at once, on the event loop, when it held
    /// them already). A replacement under way is given up.
    void Replace(const QList<QNetworkCookie>& Cookies);
    bool Replacing() const { return m_phase != TPhase::None; }

Q_SIGNALS:
    void Replaced();

private:
    enum class TPhase { None, Emptying, Filling };
    void OnAdded(const QNetworkCookie& Cookie);
    void OnRemoved(const QNetworkCookie& Cookie);
    void Advance();
    void Fill();

    QWebEngineCookieStore* m_store;
    QList<QNetworkCookie> m_cookies;
    int m_changes = 0;
    TPhase m_phase = TPhase::None;
    QList<QNetworkCookie> m_target;
};

} // namespace linkvane
