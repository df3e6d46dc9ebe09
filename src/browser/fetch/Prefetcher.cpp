#include "browser/fetch/Prefetcher.h"

#include "browser/BrowserUrl.h"
#include "browser/TWebBrowser.h"
#include "browser/fetch/HostSlots.h"
#include "browser/fetch/ResponseCache.h"
#include "browser/fetch/RobotsCache.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QTimer>

#include <chrono>
#include <climits>
#include <deque>

namespace linkvane {

/// One try of a fetch that ended: its response (or failure) and the Cookie
/// header each of its requests carried.
struct TPrefetcher::TTry {
    TFetchedResponse Response;
    TSentCookies SentCookies;
};

/// One coming entry fetched ahead.
struct TPrefetcher::TSlot {
    int Index = 0;
    /// Tells a slot from one that took its place.
    quint64 Serial = 0;
    QUrl RequestUrl;
    /// The address of the request under way (after redirects).
    QUrl Url;
    QString Host;
    QNetworkAccessManager* Network = nullptr;
    QNetworkReply* Reply = nullptr;
    bool Scheduled = false; ///< waiting for its host's delay
    /// Nothing more comes: the last try ended (or the fetch was given up).
    bool Done = false;
    /// Waiting for the time of its next try (RetryAt)...
    bool Waiting = false;
    QDeadlineTimer RetryAt;
    /// ... and that time has come: it goes out when its host has room.
    bool Due = false;
    /// Tries ended so far, and those not yet handed out, in order.
    int TriesMade = 0;
    std::deque<TTry> Tries;
    /// Not to be used: the navigation loads the page itself (redirects off
    /// the web, network failures, too big: what a plain load does with them
    /// is left to a plain load).
    bool Unusable = false;
    int Redirects = 0;
    TFetchedResponse Response;
    /// The Cookie header each request of the try under way carried, with
    /// its address.
    TSentCookies SentCookies;
    /// The navigation that claimed this response; 0 for none.
    quint64 WaiterId = 0;

    bool UnderWay() const { return Reply || Scheduled; }
    /// More of it is to come: a try under way or one still to make.
    bool Pending() const { return UnderWay() || Waiting || Due; }
    /// The memory its responses hold.
    qsizetype Held() const {
        qsizetype held = HeldBytes(Response);
        for (const TTry& t : Tries)
            held += HeldBytes(t.Response);
        return held;
    }
};

TPrefetcher::TPrefetcher(QNetworkAccessManager& Main, THostSlots& Hosts, TRobotsCache& Robots,
                         const TResponseCache& Kept)
    : m_main(Main), m_hosts(Hosts), m_robots(Robots), m_kept(Kept) {}

TPrefetcher::~TPrefetcher() {
    // Nobody listens any more: dropping must not tell anyone.
    blockSignals(true);
    Clear();
}

void TPrefetcher::SetOptions(const TOptions& Options) {
    m_active = true;
    m_options = Options;
    m_options.RetryCount = std::max(0, Options.RetryCount);
    const size_t managers =
        m_options.Count > 0 ? static_cast<size_t>((m_options.PerHost + 5) / 6) : 0;
    while (m_networks.size() < managers) {
        auto network = std::make_unique<QNetworkAccessManager>();
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Every request of the browser shares one cookie jar, which stays
        // the main manager's.
        QNetworkCookieJar* jar = m_main.cookieJar();
        QObject* owner = jar->parent();
        network->setCookieJar(jar);
        jar->setParent(owner);
        m_networks.push_back(std::move(network));
    }
}

void TPrefetcher::SetComing(const QList<QUrl>& Urls) {
    DropAll();
    m_coming.Set(Urls);
}

void TPrefetcher::AddComing(const QList<QUrl>& Urls) {
    m_coming.Add(Urls);
}

void TPrefetcher::Clear() {
    DropAll();
    m_coming.Clear();
    m_pageBytesSeen = 0;
    m_pagesSeen = 0;
    m_active = false;
    m_networks.clear();
}

void TPrefetcher::NotePageSize(qsizetype Bytes) {
    m_pageBytesSeen += Bytes;
    ++m_pagesSeen;
}

qsizetype TPrefetcher::HeldNow() const {
    qsizetype held = 0;
    for (const auto& [index, slot] : m_slots)
        held += slot->Held();
    return held;
}

qsizetype TPrefetcher::MemoryBound() const {
    return qsizetype(m_options.MemoryMB) * 1024 * 1024;
}

bool TPrefetcher::Claim(const QUrl& Url, quint64 Id, bool Again) {
    if (Again) {
        // Only the entry tried last: a later entry at the same address is
        // not this one's retry.
        const auto it = m_slots.find(std::exchange(m_retryIndex, -1));
        if (it == m_slots.end() || it->second->Unusable || it->second->RequestUrl != Url)
            return false;
        return Attend(it->second.get(), Id);
    }
    m_retryIndex = -1;
    const int found = static_cast<int>(m_coming.Find(Url));
    if (found < 0)
        return false;
    // Entries passed over (skipped) are not wanted any more.
    while (!m_slots.empty() && m_slots.begin()->first < found)
        Drop(m_slots.begin()->first);
    m_coming.ClaimThrough(found);
    const auto it = m_slots.find(found);
    if (it == m_slots.end() || it->second->Unusable)
        return false;
    return Attend(it->second.get(), Id);
}

bool TPrefetcher::Attend(TSlot* Slot, quint64 Id) {
    const TSentCookies& sent =
        Slot->Tries.empty() ? Slot->SentCookies : Slot->Tries.front().SentCookies;
    if (!CookiesStillHold(sent)) {
        Drop(Slot->Index);
        return false;
    }
    Slot->WaiterId = Id;
    if (!Slot->Tries.empty()) {
        // On the event loop, so the caller sees the loading state first.
        QTimer::singleShot(0, this, [this, Slot, index = Slot->Index, serial = Slot->Serial] {
            const auto it = m_slots.find(index);
            if (it != m_slots.end() && it->second->Serial == serial && Slot->WaiterId &&
                !Slot->Tries.empty())
                Serve(Slot);
        });
    } else if (Slot->Due) {
        Send(Slot); // the entry's turn has come: no fetch ahead goes before it
    }
    return true;
}

int TPrefetcher::RetriedAheadInMs(const QUrl& Url) const {
    const auto it = m_slots.find(m_retryIndex);
    if (it == m_slots.end() || it->second->Unusable || it->second->RequestUrl != Url)
        return -1;
    const TSlot* slot = it->second.get();
    if (slot->Waiting)
        return static_cast<int>(std::max<qint64>(0, slot->RetryAt.remainingTime()));
    return slot->Tries.empty() && !slot->Pending() ? -1 : 0;
}

bool TPrefetcher::TurnCame(const TSlot* Slot) const {
    return Slot->WaiterId || Slot->Index < m_coming.Cursor();
}

bool TPrefetcher::CookiesStillHold(const TSentCookies& Sent) const {
    // Its turn has come: what a request sent now would carry is what the
    // pages before it left in the jar.
    for (const auto& [url, sent] : Sent)
        if (CookieHeader(*m_main.cookieJar(), url) != sent)
            return false;
    return true;
}

void TPrefetcher::Serve(TSlot* Slot) {
    if (!CookiesStillHold(Slot->Tries.front().SentCookies)) {
        GiveUp(Slot);
        return;
    }
    const quint64 id = std::exchange(Slot->WaiterId, 0);
    const TFetchedResponse response = std::move(Slot->Tries.front().Response);
    Slot->Tries.pop_front();
    if (Slot->Done && Slot->Tries.empty()) {
        m_slots.erase(Slot->Index);
    } else {
        // A failed try: the entry's retry takes the next.
        m_retryIndex = Slot->Index;
    }
    Q_EMIT Arrived(id, response);
}

void TPrefetcher::TopUp(const TLoadsUnderWay& Loads) {
    if (!m_active || m_networks.empty())
        return;
    const qsizetype memory = MemoryBound();
    // A response under way counts as large as the pages of the run so far,
    // so fetches are not started only to be given up at the bound.
    const qsizetype expected = m_pagesSeen > 0 ? m_pageBytesSeen / m_pagesSeen : 0;
    qsizetype held = 0;
    bool sizeUnknown = false;
    QHash<QString, int> inFlight = Loads.PerHost;
    // Addresses (without fragment) that are being loaded or fetched ahead,
    // and the address each was asked for: a fragment variant of one of
    // them needs no fetch of its own.
    QHash<QString, QUrl> loading;
    for (const auto& [index, slot] : m_slots) {
        const bool pending = slot->Pending();
        const qsizetype bytes = slot->Held();
        held += pending ? std::max(expected, bytes) : bytes;
        sizeUnknown |= pending && m_pagesSeen == 0;
        // A retry of the entry whose turn came is the run's own load: it goes
        // at its time, so its room is kept.
        if (slot->UnderWay() || (TurnCame(slot.get()) && slot->Pending()))
            ++inFlight[slot->Host];
        if (!slot->Unusable)
            loading.insert(WithoutFragment(slot->RequestUrl), slot->RequestUrl);
    }
    loading.insert(Loads.Addresses);
    qint64 retryIn = 0;
    const auto later = [&retryIn](qint64 Wait) {
        retryIn = retryIn > 0 ? std::min(retryIn, Wait) : Wait;
    };
    // Retries whose time has come go first, within their host's bounds.
    for (const auto& [index, slot] : m_slots) {
        if (!slot->Due || TurnCame(slot.get()))
            continue;
        if (!m_hosts.HasRoom(slot->Host, inFlight.value(slot->Host)))
            continue;
        if (const qint64 wait = m_hosts.FreeInMs(slot->Host); wait > 0) {
            later(wait);
            continue;
        }
        ++inFlight[slot->Host];
        Send(slot.get());
    }
    const qsizetype end = std::min(m_coming.End(), m_coming.Cursor() + m_options.Count);
    // Until a page's size is known, one fetch ahead at a time.
    for (int k = static_cast<int>(m_coming.Cursor());
         k < end && memory > 0 && !sizeUnknown && held + expected <= memory; ++k) {
        const QUrl& url = m_coming.At(k);
        if (m_slots.count(k) || !IsHttpUrl(url) || m_kept.VariantOf(url))
            continue;
        const QString key = WithoutFragment(url);
        const auto other = loading.constFind(key);
        if (other != loading.constEnd() && *other != url)
            continue;
        const QString host = HostKey(url);
        if (!m_hosts.HasRoom(host, inFlight.value(host)))
            continue;
        if (const qint64 wait = m_hosts.FreeInMs(host); wait > 0) {
            later(wait);
            continue;
        }
        // Fetched ahead once the rules are in; never when disallowed.
        if (m_options.RespectRobotsTxt && m_robots.Verdict(url) != TRobotsCache::TVerdict::Allowed)
            continue;
        auto slot = std::make_unique<TSlot>();
        slot->Index = k;
        slot->Serial = ++m_serials;
        slot->RequestUrl = url;
        slot->Url = url;
        slot->Host = host;
        TSlot* p = slot.get();
        m_slots.emplace(k, std::move(slot));
        ++inFlight[host];
        loading.insert(key, url);
        held += expected;
        sizeUnknown = m_pagesSeen == 0;
        Send(p);
    }
    if (retryIn > 0 && !m_topUpScheduled) {
        m_topUpScheduled = true;
        QTimer::singleShot(std::chrono::milliseconds(retryIn), Qt::PreciseTimer, this, [this] {
            m_topUpScheduled = false;
            Q_EMIT WantsTopUp();
        });
    }
}

QNetworkAccessManager* TPrefetcher::ManagerFor(const TSlot* Slot) const {
    // The manager with the fewest fetches under way to this host.
    QNetworkAccessManager* network = m_networks.front().get();
    int fewest = INT_MAX;
    for (const auto& candidate : m_networks) {
        int busy = 0;
        for (const auto& [index, slot] : m_slots)
            busy +=
                slot->Network == candidate.get() && slot->Host == Slot->Host && slot->UnderWay();
        if (busy < fewest) {
            fewest = busy;
            network = candidate.get();
        }
    }
    return network;
}

void TPrefetcher::Send(TSlot* Slot) {
    if (!Slot->Network)
        Slot->Network = ManagerFor(Slot);
    Slot->Due = false;
    Slot->Scheduled = true;
    m_hosts.SendWhenFree(Slot->Url, [this, Slot, index = Slot->Index] {
        const auto it = m_slots.find(index);
        if (it == m_slots.end() || it->second.get() != Slot || !Slot->Scheduled)
            return;
        Slot->Scheduled = false;
        QNetworkRequest request = NewFetchRequest(Slot->Url, {}, m_options.UserAgent);
        // Cookies are taken when the page is shown, in the order of the
        // entries; the ones sent are noted, so the response is used only if
        // its request carried what a request in its turn would.
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        const QByteArray cookies = CookieHeader(*m_main.cookieJar(), Slot->Url);
        if (!cookies.isEmpty())
            request.setRawHeader("Cookie", cookies);
        Slot->SentCookies.append(qMakePair(Slot->Url, cookies));
        Slot->Response.Body.clear();
        QNetworkReply* reply = Slot->Network->get(request);
        Slot->Reply = reply;
        m_hosts.NoteRequestSent(reply);
        connect(reply, &QNetworkReply::readyRead, this, [this, Slot] { OnReadyRead(Slot); });
        connect(reply, &QNetworkReply::finished, this, [this, Slot] { OnFinished(Slot); });
    });
}

void TPrefetcher::OnReadyRead(TSlot* Slot) {
    if (!Slot->Reply)
        return;
    const bool tooBig = AppendReady(*Slot->Reply, Slot->Response.Body, MaxResponseBytes) > 0;
    // Counted as it arrives: past the memory bound the page is left to its
    // own load, in its turn.
    if (tooBig || (!Slot->WaiterId && HeldNow() > MemoryBound()))
        GiveUp(Slot);
}

void TPrefetcher::OnFinished(TSlot* Slot) {
    QNetworkReply* reply = Slot->Reply;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->deleteLater();
    Slot->Reply = nullptr;
    if (AppendReady(*reply, Slot->Response.Body, MaxResponseBytes) > 0) {
        GiveUp(Slot);
        return;
    }
    const QList<QNetworkCookie> cookies = CookiesSetBy(reply);
    if (!cookies.isEmpty())
        Slot->Response.Cookies.append(qMakePair(reply->url(), cookies));
    if (const QByteArray location = RedirectLocation(reply); !location.isEmpty()) {
        // The next request would carry the cookies this answer sets: left
        // to the plain load.
        if (!cookies.isEmpty()) {
            GiveUp(Slot);
            return;
        }
        const QUrl target = QUrl(QString::fromStdString(
            ResolveURL(NormalizedUrlText(Slot->Url).toStdString(), location.toStdString())));
        if (!IsHttpUrl(target) || ++Slot->Redirects > MaxRedirectHops ||
            (m_options.RespectRobotsTxt &&
             m_robots.Verdict(target) != TRobotsCache::TVerdict::Allowed)) {
            GiveUp(Slot);
            return;
        }
        Slot->Url = target;
        Slot->Response.Hops.append(target);
        Send(Slot);
        return;
    }
    const bool whole = IsWholeAnswer(reply);
    const int status = HttpStatus(reply);
    // Read as a plain load reads it: a failure of the network, or the
    // server's error page.
    const bool mayPass =
        whole ? IsTransientHttpStatus(status) : IsTransientNetworkError(reply->error());
    if (mayPass && m_options.RetryCount > 0) {
        EndFailedTry(Slot, reply, whole);
        return;
    }
    // Without retries a host that asks to be spared is asked again in the
    // entry's turn; a failure is left to a plain load.
    if (!whole || status == 429 || status == 503) {
        GiveUp(Slot);
        return;
    }
    NotePageSize(Slot->Response.Body.size());
    ReadAnswerHead(reply, Slot->Response);
    KeepTry(Slot, true);
    if (!Slot->WaiterId && HeldNow() > MemoryBound()) {
        GiveUp(Slot);
        return;
    }
    if (Slot->WaiterId)
        Serve(Slot);
    Q_EMIT WantsTopUp();
}

void TPrefetcher::KeepTry(TSlot* Slot, bool Final) {
    // Kept until its turn: only the page's bytes, not the buffer it grew in.
    Slot->Response.Body.squeeze();
    Slot->Tries.push_back({std::move(Slot->Response), std::move(Slot->SentCookies)});
    ++Slot->TriesMade;
    Slot->Done = Final;
    Slot->Response = {};
    Slot->SentCookies.clear();
    Slot->Url = Slot->RequestUrl;
    Slot->Redirects = 0;
}

void TPrefetcher::EndFailedTry(TSlot* Slot, QNetworkReply* Reply, bool Whole) {
    const int status = HttpStatus(Reply);
    if (status > 0)
        ReadAnswerHead(Reply, Slot->Response);
    if (!Whole)
        Slot->Response.Failure = Reply->errorString();
    Slot->Response.Transient = true;
    // The wait a plain load's retry would take after this answer.
    const bool mayWait = status == 429 || status == 503;
    const int delay = RetryWaitMs(
        m_options.RetryDelayMs, Slot->TriesMade + 1,
        mayWait ? RetryAfterMs(Slot->Response.RetryAfter, QDateTime::currentDateTimeUtc()) : -1);
    const bool last = Slot->TriesMade >= m_options.RetryCount;
    KeepTry(Slot, last);
    if (!last) {
        Slot->Waiting = true;
        Slot->RetryAt = QDeadlineTimer(delay, Qt::PreciseTimer);
        QTimer::singleShot(std::chrono::milliseconds(delay), Qt::PreciseTimer, this,
                           [this, Slot, index = Slot->Index, serial = Slot->Serial] {
                               const auto it = m_slots.find(index);
                               if (it == m_slots.end() || it->second->Serial != serial ||
                                   !Slot->Waiting)
                                   return;
                               Slot->Waiting = false;
                               Slot->Due = true;
                               // The entry's own retry goes at once, as a
                               // plain load's would.
                               if (TurnCame(Slot))
                                   Send(Slot);
                               else
                                   Q_EMIT WantsTopUp();
                           });
    }
    if (Slot->WaiterId)
        Serve(Slot);
    Q_EMIT WantsTopUp();
}

void TPrefetcher::GiveUp(TSlot* Slot) {
    DropReply(Slot->Reply, this);
    Slot->Scheduled = false;
    Slot->Waiting = false;
    Slot->Due = false;
    Slot->Unusable = true;
    Slot->Done = true;
    Slot->Response = {};
    Slot->Tries.clear();
    const quint64 id = Slot->WaiterId;
    Slot->WaiterId = 0;
    if (id)
        Q_EMIT GaveUp(id);
}

std::optional<TFetchedResponse> TPrefetcher::TakeArriving(quint64 Id) {
    for (auto& [index, slot] : m_slots) {
        if (slot->WaiterId != Id)
            continue;
        QNetworkReply* reply = slot->Reply;
        // A redirect's answer is no page; a head without any of its body is
        // no answer yet, as for a plain load. Either way the fetch ends here.
        if (!reply || HttpStatus(reply) == 0 || !RedirectLocation(reply).isEmpty() ||
            (slot->Response.Body.isEmpty() && reply->bytesAvailable() == 0)) {
            slot->WaiterId = 0;
            Drop(index);
            return std::nullopt;
        }
        AppendReady(*reply, slot->Response.Body, MaxResponseBytes);
        ReadAnswerHead(reply, slot->Response);
        const QList<QNetworkCookie> cookies = CookiesSetBy(reply);
        if (!cookies.isEmpty())
            slot->Response.Cookies.append(qMakePair(reply->url(), cookies));
        TFetchedResponse part = std::move(slot->Response);
        slot->WaiterId = 0;
        Drop(index);
        return part;
    }
    return std::nullopt;
}

void TPrefetcher::Drop(int Index) {
    const auto it = m_slots.find(Index);
    if (it == m_slots.end())
        return;
    std::unique_ptr<TSlot> slot = std::move(it->second);
    m_slots.erase(it);
    GiveUp(slot.get());
}

void TPrefetcher::DropAll() {
    m_retryIndex = -1;
    while (!m_slots.empty())
        Drop(m_slots.begin()->first);
}

} // namespace linkvane
