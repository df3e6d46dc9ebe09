#pragma once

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

class THostSlots;
class TResponseCache;
class TRobotsCache;

/// Fetches the coming entries of a run ahead while the current page is read,
/// within a count, a per-host bound and a memory bound. A navigation claims
/// the response of its entry; what it claims arrives through Arrived (or,
/// when the fetch cannot serve, GaveUp: the navigation then loads the page
/// itself).
class TPrefetcher final : public QObject {
    Q_OBJECT
public:
    struct TOptions {
        int Count = 0;
        int PerHost = 4;
        int MemoryMB = 64;
        bool RespectRobotsTxt = false;
        QByteArray UserAgent; ///< empty: BrowserUserAgent()
    };
    /// What the browser's own loads hold: top-level requests under way per
    /// host, and the addresses (without fragment) of its GET loads with the
    /// address each asked for.
    struct TLoadsUnderWay {
        QHash<QString, int> PerHost;
        QHash<QString, QUrl> Addresses;
    };

    /// Main: the browser's manager, whose cookie jar the fetches share.
    TPrefetcher(QNetworkAccessManager& Main, THostSlots& Hosts, TRobotsCache& Robots,
                const TResponseCache& Kept);
    ~TPrefetcher() override;

    /// A run's options (again while it is under way: the next fetches follow them).
    void SetOptions(const TOptions& Options);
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
    bool Claim(const QUrl& Url, quint64 Id);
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
    void Send(TSlot* Slot);
    void OnReadyRead(TSlot* Slot);
    void OnFinished(TSlot* Slot);
    /// Leaves a fetch ahead unused; its claimant loads the page itself.
    void GiveUp(TSlot* Slot);
    void Drop(int Index);
    void DropAll();
    /// Whether every request of Slot carried the cookies a request would carry now.
    bool CookiesStillHold(const TSlot* Slot) const;
    /// Hands a claimed, finished fetch to its claimant (or gives it up when
    /// its cookies no longer hold).
    void Serve(TSlot* Slot);
    QNetworkAccessManager* ManagerFor(const TSlot* Slot) const;
    qsizetype MemoryBound() const;
    /// Bytes the responses fetched ahead hold now.
    qsizetype HeldNow() const;

    QNetworkAccessManager& m_main;
    THostSlots& m_hosts;
    TRobotsCache& m_robots;
    const TResponseCache& m_kept;
    bool m_active = false;
    TOptions m_options;
    /// The coming entries from entry number m_base on; m_cursor is the
    /// number of the first entry not yet claimed.
    QList<QUrl> m_coming;
    int m_base = 0;
    int m_cursor = 0;
    std::map<int, std::unique_ptr<TSlot>> m_slots;
    /// Managers for fetches ahead: Qt opens at most six connections to a
    /// host per manager.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_networks;
    bool m_topUpScheduled = false;
    qsizetype m_pageBytesSeen = 0;
    qsizetype m_pagesSeen = 0;
};

} // namespace linkvane
