// Fetching a run's coming entries ahead while the current page is read.
#include "browser/fetch/Prefetcher.h"

#include "browser/BrowserUrl.h"
#include "browser/TWebBrowser.h"
#include "browser/fetch/PoliteGate.h"
#include "browser/fetch/ResponseCache.h"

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

/// What bounds the fetches a top-up may start.
struct TPrefetcher::TBudget {
    qsizetype Memory = 0;
    /// A response under way counts as large as the pages of the run so far,
    /// so fetches are not started only to be given up at the bound.
    qsizetype Expected = 0;
    qsizetype Held = 0;
    /// Until a page's size is known, one fetch ahead at a time.
    bool SizeUnknown = false;
    /// Requests under way (or whose room is kept) per host.
    QHash<QString, int> InFlight;
    /// Addresses (without fragment) that are being loaded or fetched ahead,
    /// and the address each was asked for: a fragment variant of one of
    /// them needs no fetch of its own.
    QHash<QString, QUrl> Loading;
    /// The soonest a host held back by its delay or pause takes one; 0: none.
    qint64 RetryInMs = 0;

    void Later(qint64 WaitMs) { RetryInMs = RetryInMs > 0 ? std::min(RetryInMs, WaitMs) : WaitMs; }
    bool HasRoomForOne() const { return Memory > 0 && !SizeUnknown && Held + Expected <= Memory; }
};

TPrefetcher::TPrefetcher(QNetworkAccessManager& Main, TPoliteGate& Gate, const TResponseCache& Kept)
    : m_main(Main), m_gate(Gate), m_kept(Kept) {}

TPrefetcher::~TPrefetcher() {
    // Nobody listens any more: dropping must not tell anyone.
    blockSignals(true);
    Clear();
}

void TPrefetcher::SetOptions(const TFetchOptions& Options) {
    m_active = true;
    m_options = Options;
    const size_t managers =
        m_options.PrefetchCount > 0 ? static_cast<size_t>((m_options.PrefetchPerHost + 5) / 6) : 0;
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
    return qsizetype(m_options.PrefetchMemoryMB) * 1024 * 1024;
}

qsizetype TPrefetcher::BodyBound() const {
    return std::min<qsizetype>(MaxResponseBytes, m_options.PageBodyBytes());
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
    TBudget budget = BudgetOf(Loads);
    SendDueRetries(budget);
    StartComing(budget);
    ScheduleTopUp(budget.RetryInMs);
}

TPrefetcher::TBudget TPrefetcher::BudgetOf(const TLoadsUnderWay& Loads) const {
    TBudget budget;
    budget.Memory = MemoryBound();
    budget.Expected = m_pagesSeen > 0 ? m_pageBytesSeen / m_pagesSeen : 0;
    budget.InFlight = Loads.PerHost;
    for (const auto& [index, slot] : m_slots) {
        const bool pending = slot->Pending();
        const qsizetype bytes = slot->Held();
        budget.Held += pending ? std::max(budget.Expected, bytes) : bytes;
        budget.SizeUnknown |= pending && m_pagesSeen == 0;
        // A retry of the entry whose turn came is the run's own load: it goes
        // at its time, so its room is kept.
        if (slot->UnderWay() || (TurnCame(slot.get()) && slot->Pending()))
            ++budget.InFlight[slot->Host];
        if (!slot->Unusable)
            budget.Loading.insert(WithoutFragment(slot->RequestUrl), slot->RequestUrl);
    }
    budget.Loading.insert(Loads.Addresses);
    return budget;
}

bool TPrefetcher::HostTakesOne(const QString& Host, TBudget& Budget) const {
    if (!m_gate.HasRoom(Host, Budget.InFlight.value(Host)))
        return false;
    if (const qint64 wait = m_gate.FreeInMs(Host); wait > 0) {
        Budget.Later(wait);
        return false;
    }
    return true;
}

void TPrefetcher::SendDueRetries(TBudget& Budget) {
    for (const auto& [index, slot] : m_slots) {
        if (!slot->Due || TurnCame(slot.get()) || !HostTakesOne(slot->Host, Budget))
            continue;
        ++Budget.InFlight[slot->Host];
        Send(slot.get());
    }
}

void TPrefetcher::StartComing(TBudget& Budget) {
    // The count bounds the pages fetched ahead, not the entries looked at: an
    // entry that needs no fetch of its own takes no room, so a pass whose rows
    // are mostly fragment variants of pages already read still keeps its
    // fetches going. How far ahead is looked stays bounded (a run tells about
    // eight times as many entries as it loads ahead).
    constexpr qsizetype LookFactor = 8;
    const qsizetype count = m_options.PrefetchCount;
    const qsizetype end = std::min(m_coming.End(), m_coming.Cursor() + count * LookFactor);
    qsizetype counted = 0;
    for (int k = static_cast<int>(m_coming.Cursor());
         k < end && counted < count && Budget.HasRoomForOne(); ++k) {
        const QUrl& url = m_coming.At(k);
        if (!m_slots.count(k) && NeedsNoFetch(url, Budget))
            continue;
        ++counted;
        if (MayFetchAhead(k, url, Budget))
            StartSlot(k, url, Budget);
    }
}

bool TPrefetcher::NeedsNoFetch(const QUrl& Url, const TBudget& Budget) const {
    if (!IsHttpUrl(Url) || m_kept.VariantOf(Url))
        return true;
    // A fragment variant of a page being loaded or fetched ahead.
    const auto other = Budget.Loading.constFind(WithoutFragment(Url));
    return other != Budget.Loading.constEnd() && *other != Url;
}

bool TPrefetcher::MayFetchAhead(int Index, const QUrl& Url, TBudget& Budget) {
    if (m_slots.count(Index) || NeedsNoFetch(Url, Budget))
        return false;
    if (!HostTakesOne(HostKey(Url), Budget))
        return false;
    // Fetched ahead once the rules are in; never when disallowed.
    return m_gate.AllowsAhead(Url);
}

void TPrefetcher::StartSlot(int Index, const QUrl& Url, TBudget& Budget) {
    auto slot = std::make_unique<TSlot>();
    slot->Index = Index;
    slot->Serial = ++m_serials;
    slot->RequestUrl = Url;
    slot->Url = Url;
    slot->Host = HostKey(Url);
    TSlot* p = slot.get();
    m_slots.emplace(Index, std::move(slot));
    ++Budget.InFlight[p->Host];
    Budget.Loading.insert(WithoutFragment(Url), Url);
    Budget.Held += Budget.Expected;
    Budget.SizeUnknown = m_pagesSeen == 0;
    Send(p);
}

void TPrefetcher::ScheduleTopUp(qint64 RetryInMs) {
    if (RetryInMs <= 0 || m_topUpScheduled)
        return;
    m_topUpScheduled = true;
    QTimer::singleShot(std::chrono::milliseconds(RetryInMs), Qt::PreciseTimer, this, [this] {
        m_topUpScheduled = false;
        Q_EMIT WantsTopUp();
    });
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
    m_gate.SendWhenFree(Slot->Url, [this, Slot, index = Slot->Index] {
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
        reply->setReadBufferSize(ReplyBufferBytes);
        Slot->Reply = reply;
        m_gate.NoteRequestSent(reply);
        connect(reply, &QNetworkReply::readyRead, this, [this, Slot] { OnReadyRead(Slot); });
        connect(reply, &QNetworkReply::finished, this, [this, Slot] { OnFinished(Slot); });
    });
}

void TPrefetcher::OnReadyRead(TSlot* Slot) {
    if (!Slot->Reply)
        return;
    const bool tooBig = AppendReady(*Slot->Reply, Slot->Response.Body, BodyBound()) > 0;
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
    if (AppendReady(*reply, Slot->Response.Body, BodyBound()) > 0) {
        GiveUp(Slot);
        return;
    }
    const QList<QNetworkCookie> cookies = CookiesSetBy(reply);
    if (!cookies.isEmpty())
        Slot->Response.Cookies.append(qMakePair(reply->url(), cookies));
    if (const QByteArray location = RedirectLocation(reply); !location.isEmpty()) {
        FollowRedirect(Slot, location, !cookies.isEmpty());
        return;
    }
    EndTry(Slot, reply);
}

void TPrefetcher::FollowRedirect(TSlot* Slot, const QByteArray& Location, bool SetsCookies) {
    // The next request would carry the cookies this answer sets: left
    // to the plain load.
    if (SetsCookies) {
        GiveUp(Slot);
        return;
    }
    const QUrl target = QUrl(QString::fromStdString(
        ResolveURL(NormalizedUrlText(Slot->Url).toStdString(), Location.toStdString())));
    if (!IsHttpUrl(target) || ++Slot->Redirects > MaxRedirectHops || !m_gate.AllowsAhead(target)) {
        GiveUp(Slot);
        return;
    }
    Slot->Url = target;
    Slot->Response.Hops.append(target);
    Send(Slot);
}

void TPrefetcher::EndTry(TSlot* Slot, QNetworkReply* Reply) {
    const bool whole = IsWholeAnswer(Reply);
    const int status = HttpStatus(Reply);
    // Read as a plain load reads it: a failure of the network, or the
    // server's error page.
    const bool mayPass =
        whole ? IsTransientHttpStatus(status) : IsTransientNetworkError(Reply->error());
    if (mayPass && m_options.RetryCount > 0) {
        EndFailedTry(Slot, Reply, whole);
        return;
    }
    // Without retries a host that asks to be spared is asked again in the
    // entry's turn; a failure is left to a plain load.
    if (!whole || status == 429 || status == 503) {
        GiveUp(Slot);
        return;
    }
    NotePageSize(Slot->Response.Body.size());
    ReadAnswerHead(Reply, Slot->Response);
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
        AppendReady(*reply, slot->Response.Body, BodyBound());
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
