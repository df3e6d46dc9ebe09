// Fetching a run's coming entries ahead while the current page is read.
#pragma once

#include "browser/ComingEntries.h"
#include "browser/fetch/FetchOptions.h"
#include "browser/fetch/FetchTools.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace linkvane {

class TPoliteGate;
class TResponseCache;

/// Fetches the coming entries of a run ahead while the current page is read,
/// within a count, a per-host bound and a memory bound. A navigation claims
/// the response of its entry; what it claims arrives through Arrived (or,
/// when the fetch cannot serve, GaveUp: the navigation then loads the page
/// itself).
///
/// With retries, a fetch that fails in a way that may pass is tried again
/// ahead, on the run's schedule and within the host's bounds; each try is
/// kept and handed out in order: the entry's navigation gets the first, and
/// each retry navigation of the entry the next, as if they were made then.
class TPrefetcher final : public QObject {
    Q_OBJECT
public:
    /// What the browser's own loads hold: top-level requests under way per
    /// host, and the addresses (without fragment) of its GET loads with the
    /// address each asked for.
    struct TLoadsUnderWay {
        QHash<QString, int> PerHost;
        QHash<QString, QUrl> Addresses;
    };

    /// Main: the browser's manager, whose cookie jar the fetches share;
    /// Gate: the run's manners, which every fetch ahead passes.
    TPrefetcher(QNetworkAccessManager& Main, TPoliteGate& Gate, const TResponseCache& Kept);
    ~TPrefetcher() override;

    /// A run's options as TFetchOptions::Clamped gives them (again while it
    /// is under way: the next fetches follow them). Of the manners, the gate
    /// keeps its own copy.
    void SetOptions(const TFetchOptions& Options);
    /// The plain navigations the run makes next, in order; drops what was
    /// fetched for the list before.
    void SetComing(const QList<QUrl>& Urls);
    /// More navigations after those told before; what was fetched stays.
    void AddComing(const QList<QUrl>& Urls);
    /// The run ended: every fetch ahead is dropped.
    void Clear();

    /// The navigation Id to Url: true when the fetch ahead of that entry
    /// serves it (Arrived or GaveUp follows, never before this returns).
    /// Entries before it in the list are passed over and their fetches dropped.
    /// Again: the navigation is a retry of the entry whose failed try was
    /// served last; it takes that entry's next try (false when none is
    /// made ahead) and never a later entry's fetch.
    bool Claim(const QUrl& Url, quint64 Id, bool Again = false);
    /// Milliseconds until the next try of the entry at Url, whose failed
    /// try was served last, goes out (0: it went already); -1 when none is
    /// made ahead.
    int RetriedAheadInMs(const QUrl& Url) const;
    /// Starts the fetches ahead that the bounds allow now.
    void TopUp(const TLoadsUnderWay& Loads);
    /// A page of Bytes arrived in this run (for the memory bound's estimate).
    void NotePageSize(qsizetype Bytes);
    /// The fetch claimed by navigation Id, stopped where it stands: its
    /// answer as far as it came, as a plain load that is stopped shows it;
    /// nothing when no answer has begun. Neither Arrived nor GaveUp follows.
    std::optional<TFetchedResponse> TakeArriving(quint64 Id);

Q_SIGNALS:
    /// The response claimed by navigation Id.
    void Arrived(quint64 Id, const TFetchedResponse& Response);
    /// The fetch claimed by navigation Id cannot serve it.
    void GaveUp(quint64 Id);
    /// Fetches ahead may start now (call TopUp).
    void WantsTopUp();

private:
    struct TSlot;
    struct TTry;
    struct TBudget;
    /// What bounds the fetches a top-up may start now.
    TBudget BudgetOf(const TLoadsUnderWay& Loads) const;
    /// Whether Host takes a fetch ahead now; when only its delay or pause
    /// holds it, Budget notes when to look again.
    bool HostTakesOne(const QString& Host, TBudget& Budget) const;
    /// Retries whose time has come go first, within their host's bounds.
    void SendDueRetries(TBudget& Budget);
    /// Starts fetches of the coming entries within the count and the bounds.
    void StartComing(TBudget& Budget);
    bool MayFetchAhead(int Index, const QUrl& Url, TBudget& Budget);
    /// Whether the entry Url is served without a fetch of its own: not
    /// http(s), or a fragment variant of a page kept or under way.
    bool NeedsNoFetch(const QUrl& Url, const TBudget& Budget) const;
    void StartSlot(int Index, const QUrl& Url, TBudget& Budget);
    /// Asks for a top-up once RetryInMs have passed (a host's delay or pause).
    void ScheduleTopUp(qint64 RetryInMs);
    void Send(TSlot* Slot);
    /// The answer to Slot's request asked to go on at Location.
    void FollowRedirect(TSlot* Slot, const QByteArray& Location, bool SetsCookies);
    /// The try under way ended with Reply's whole answer or its failure.
    void EndTry(TSlot* Slot, QNetworkReply* Reply);
    /// The try under way ended as Reply says, failing in a way that may
    /// pass: it is kept, and the next one is made after its wait.
    void EndFailedTry(TSlot* Slot, QNetworkReply* Reply, bool Whole);
    /// Keeps the try under way as Slot's next to hand out; Final: no more follow.
    void KeepTry(TSlot* Slot, bool Final);
    /// The waiting navigation gets the entry's next try; true when Slot serves it.
    bool Attend(TSlot* Slot, quint64 Id);
    /// Whether Slot's entry had its turn (a retry of it is the run's own load).
    bool TurnCame(const TSlot* Slot) const;
    void OnReadyRead(TSlot* Slot);
    void OnFinished(TSlot* Slot);
    /// Leaves a fetch ahead unused; its claimant loads the page itself.
    void GiveUp(TSlot* Slot);
    void Drop(int Index);
    void DropAll();
    using TSentCookies = QList<QPair<QUrl, QByteArray>>;
    /// Whether every request noted in Sent carried the cookies a request
    /// would carry now.
    bool CookiesStillHold(const TSentCookies& Sent) const;
    /// Hands the next try of a claimed fetch to its claimant (or gives the
    /// fetch up when its cookies no longer hold).
    void Serve(TSlot* Slot);
    QNetworkAccessManager* ManagerFor(const TSlot* Slot) const;
    qsizetype MemoryBound() const;
    /// The body bytes kept of one page fetched ahead.
    qsizetype BodyBound() const;
    /// Bytes the responses fetched ahead hold now.
    qsizetype HeldNow() const;

    QNetworkAccessManager& m_main;
    TPoliteGate& m_gate;
    const TResponseCache& m_kept;
    bool m_active = false;
    TFetchOptions m_options;
    TComingEntries m_coming;
    std::map<int, std::unique_ptr<TSlot>> m_slots;
    /// The entry whose failed try was served last, while more tries of it
    /// are made ahead; -1 for none.
    int m_retryIndex = -1;
    quint64 m_serials = 0;
    /// Managers for fetches ahead: Qt opens at most six connections to a
    /// host per manager.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_networks;
    bool m_topUpScheduled = false;
    qsizetype m_pageBytesSeen = 0;
    qsizetype m_pagesSeen = 0;
};

} // namespace linkvane
