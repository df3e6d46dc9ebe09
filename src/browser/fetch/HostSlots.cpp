#include "browser/fetch/HostSlots.h"

#include "browser/fetch/FetchTools.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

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
    ++m_run;
    m_freeAt.clear();
    m_waiting.clear();
    m_unsent.clear();
    // Held sends go out as outside a run.
    const auto held = std::exchange(m_held, {});
    for (const auto& sends : held)
        for (const auto& send : sends)
            send();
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
    // A request handed to the network may wait there (for a connection, for
    // the network thread) past the delay; counting from when it was handed
    // over would let the next one go out right behind it.
    if (m_unsent.value(host) > 0) {
        ++m_waiting[host];
        m_held[host].push_back([this, Url, host, Send]() {
            --m_waiting[host];
            SendWhenFree(Url, Send);
        });
        return;
    }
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
    const QString host = HostKey(Reply->url());
    ++m_unsent[host];
    auto gone = std::make_shared<bool>(false);
    const auto left = [this, host, gone, run = m_run] {
        if (std::exchange(*gone, true) || run != m_run)
            return;
        Left(host);
    };
    // The delay counts from when the request really left (a new connection
    // takes its time), so the host sees the spacing asked for.
    connect(Reply, &QNetworkReply::requestSent, this, [this, host, left, run = m_run] {
        if (run != m_run)
            return;
        qint64& freeAt = m_freeAt[host];
        freeAt = std::max(freeAt, m_clock.elapsed() + m_delayMs);
        left();
    });
    connect(Reply, &QNetworkReply::finished, this, left);
    connect(Reply, &QObject::destroyed, this, left);
}

void THostSlots::Left(const QString& Host) {
    if (--m_unsent[Host] > 0)
        return;
    m_unsent.remove(Host);
    for (const auto& send : m_held.take(Host))
        send();
}

} // namespace linkvane
