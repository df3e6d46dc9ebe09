#include "browser/fetch/HostSlots.h"

#include "browser/fetch/FetchTools.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace linkvane {

THostSlots::THostSlots() {
    m_clock.start();
}

void THostSlots::SetLimits(int PerHost, int DelayMs) {
    m_active = true;
    m_perHost = std::max(1, PerHost);
    m_delayMs = std::max(0, DelayMs);
}

void THostSlots::Clear() {
    m_active = false;
    m_delayMs = 0;
    m_freeAt.clear();
    m_waiting.clear();
}

qint64 THostSlots::FreeInMs(const QString& Host) const {
    const auto it = m_freeAt.constFind(Host);
    return it == m_freeAt.constEnd() ? 0 : std::max<qint64>(0, *it - m_clock.elapsed());
}

bool THostSlots::HasRoom(const QString& Host, int InFlight) const {
    return InFlight < m_perHost && m_waiting.value(Host) == 0;
}

void THostSlots::SendWhenFree(const QUrl& Url, std::function<void()> Send) {
    if (!m_active || m_delayMs <= 0 || !IsHttpUrl(Url)) {
        Send();
        return;
    }
    const QString host = HostKey(Url);
    const qint64 wait = FreeInMs(host);
    if (wait == 0) {
        m_freeAt[host] = m_clock.elapsed() + m_delayMs;
        Send();
        return;
    }
    // Asked again when the time comes: the request before may have gone out
    // later than it was sent off (see NoteRequestSent).
    ++m_waiting[host];
    QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, this,
                       [this, Url, host, Send = std::move(Send)]() mutable {
                           --m_waiting[host];
                           SendWhenFree(Url, std::move(Send));
                       });
}

void THostSlots::NoteRequestSent(QNetworkReply* Reply) {
    if (!m_active || m_delayMs <= 0 || !IsHttpUrl(Reply->url()))
        return;
    // The delay counts from when the request really left (a new connection
    // takes its time), so the host sees the spacing asked for.
    connect(Reply, &QNetworkReply::requestSent, this, [this, host = HostKey(Reply->url())] {
        qint64& freeAt = m_freeAt[host];
        freeAt = std::max(freeAt, m_clock.elapsed() + m_delayMs);
    });
}

} // namespace linkvane
