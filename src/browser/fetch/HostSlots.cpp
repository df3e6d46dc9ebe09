// Politeness per host within a run: the delay between requests and the fetches at once.
#include "browser/fetch/HostSlots.h"

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/HostTurns.h"

#include <QDateTime>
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

void THostSlots::SetLimits(int PerHost, int DelayMs, std::shared_ptr<THostTurns> Turns) {
    m_active = true;
    m_perHost = std::max(1, PerHost);
    m_delayMs = std::max(0, DelayMs);
    m_turns = std::move(Turns);
}

void THostSlots::Clear() {
    m_active = false;
    m_delayMs = 0;
    m_turns.reset();
    ++m_run;
    m_freeAt.clear();
    m_pace.clear();
    m_waiting.clear();
    m_unsent.clear();
    // Held sends go out as outside a run.
    const auto held = std::exchange(m_held, {});
    for (const auto& sends : held)
        for (const auto& send : sends)
            send();
}

qint64 THostSlots::FreeInMs(const QString& Host) const {
    return std::max(DelayLeftMs(Host), PauseLeftMs(Host));
}

qint64 THostSlots::DelayLeftMs(const QString& Host) const {
    const auto it = m_freeAt.constFind(Host);
    return it == m_freeAt.constEnd() ? 0 : std::max<qint64>(0, *it - m_clock.elapsed());
}

qint64 THostSlots::PauseLeftMs(const QString& Host) const {
    const auto it = m_pace.constFind(Host);
    return it == m_pace.constEnd() ? 0 : std::max<qint64>(0, it->PausedUntil - m_clock.elapsed());
}

int THostSlots::LimitOf(const QString& Host) const {
    const auto it = m_pace.constFind(Host);
    return it == m_pace.constEnd() ? m_perHost : std::min(it->Limit, m_perHost);
}

bool THostSlots::IsSlowed(const QString& Host) const {
    return m_active && (LimitOf(Host) < m_perHost || PauseLeftMs(Host) > 0);
}

bool THostSlots::HasRoom(const QString& Host, int InFlight) const {
    return InFlight < LimitOf(Host) && m_waiting.value(Host) == 0;
}

THostSlots::TPace& THostSlots::PaceOf(const QString& Host) {
    auto it = m_pace.find(Host);
    if (it == m_pace.end())
        it = m_pace.insert(Host, TPace{m_perHost, 0, -1, 0});
    return *it;
}

int THostSlots::RoundOf(const QString& Host) const {
    const auto it = m_pace.constFind(Host);
    return it == m_pace.constEnd() ? 0 : it->Round;
}

void THostSlots::NoteAnswer(const QString& Host, qint64 LatencyMs, int Status,
                            const QByteArray& RetryAfter, int Round) {
    if (!m_active)
        return;
    TPace& pace = PaceOf(Host);
    const bool current = Round < 0 || Round == pace.Round;
    const auto slowDown = [&] {
        pace.Limit = std::max(1, std::min(pace.Limit, m_perHost) / 2);
        pace.Clean = 0;
        ++pace.Round;
    };
    if (Status == 429 || Status == 503) {
        const int asked = RetryAfterMs(RetryAfter, QDateTime::currentDateTimeUtc());
        const qint64 pause = std::min<qint64>(asked >= 0 ? asked : DefaultPauseMs, MostPauseMs);
        if (current)
            slowDown();
        pace.PausedUntil = std::max(pace.PausedUntil, m_clock.elapsed() + pause);
        Q_EMIT Slowed(Host, pace.Limit, pause, Status);
        return;
    }
    if (pace.QuickestMs < 0 || LatencyMs < pace.QuickestMs)
        pace.QuickestMs = LatencyMs;
    if (!current)
        return;
    if (LatencyMs > 2 * pace.QuickestMs + SlowMarginMs) {
        pace.Clean = 0;
        if (pace.Limit > 1) {
            slowDown();
            Q_EMIT Slowed(Host, pace.Limit, 0, 0);
        }
        return;
    }
    if (Status >= 400) {
        pace.Clean = 0;
        return;
    }
    // A host that asked for a pause grows back only after it.
    if (pace.Limit >= m_perHost || PauseLeftMs(Host) > 0)
        return;
    if (++pace.Clean >= pace.Limit) {
        ++pace.Limit;
        pace.Clean = 0;
    }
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
    const qint64 wait = DelayLeftMs(host);
    if (wait == 0) {
        const qint64 turn = m_turns ? m_turns->Book(host, m_delayMs + TurnMarginMs) : 0;
        if (turn < 0) {
            // The store of turns is busy: asked again a delay later, rather
            // than going out beside another worker's request.
            WaitThen(host, m_delayMs, [this, Url, Send = std::move(Send)]() mutable {
                SendWhenFree(Url, std::move(Send));
            });
            return;
        }
        if (turn > 0) {
            // Another worker has the host now: this request goes at its
            // turn, and nothing else of this process before it.
            m_freeAt[host] = m_clock.elapsed() + turn + m_delayMs;
            WaitThen(host, turn, std::move(Send));
            return;
        }
        m_freeAt[host] = m_clock.elapsed() + m_delayMs;
        Send();
        return;
    }
    // Asked again when the time comes: the request before may have gone out
    // later than it was sent off (see NoteRequestSent).
    WaitThen(host, wait,
             [this, Url, Send = std::move(Send)]() mutable { SendWhenFree(Url, std::move(Send)); });
}

void THostSlots::WaitThen(const QString& Host, qint64 Ms, std::function<void()> Then) {
    ++m_waiting[Host];
    QTimer::singleShot(std::chrono::milliseconds(Ms), Qt::PreciseTimer, this,
                       [this, Host, Then = std::move(Then), run = m_run]() {
                           // A run's end forgot what waited in it.
                           if (run == m_run)
                               --m_waiting[Host];
                           Then();
                       });
}

void THostSlots::NoteRequestSent(QNetworkReply* Reply) {
    if (!m_active || !IsHttpUrl(Reply->url()))
        return;
    const QString host = HostKey(Reply->url());
    // How quickly the host answers, from when the request left.
    auto sentAt = std::make_shared<qint64>(m_clock.elapsed());
    connect(Reply, &QNetworkReply::requestSent, this, [this, sentAt] {
        if (*sentAt >= 0)
            *sentAt = m_clock.elapsed();
    });
    connect(Reply, &QNetworkReply::metaDataChanged, this,
            [this, Reply, host, sentAt, run = m_run, round = RoundOf(host)] {
                const int status = HttpStatus(Reply);
                if (run != m_run || status == 0 || *sentAt < 0)
                    return;
                // One answer a request: sentAt is -1 from here on.
                const qint64 latency = m_clock.elapsed() - std::exchange(*sentAt, -1);
                NoteAnswer(host, latency, status, Reply->rawHeader("Retry-After"), round);
            });
    if (m_delayMs <= 0)
        return;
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

QString SlowedHostText(const QString& Host, int Limit, qint64 PauseMs, int Why) {
    QString text = QStringLiteral("Slowing down for %1: %2 at once").arg(Host).arg(Limit);
    if (PauseMs > 0)
        text += QStringLiteral(", waiting %1 s").arg((PauseMs + 999) / 1000);
    text += Why > 0 ? QStringLiteral(" after %1").arg(Why) : QStringLiteral(" after slow answers");
    return text;
}

} // namespace linkvane
