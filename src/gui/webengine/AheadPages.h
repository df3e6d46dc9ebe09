// Rendering a run's coming entries ahead, each in a page and profile of its own.
#pragma once

#include "browser/ComingEntries.h"
#include "gui/webengine/PageSet.h"
#include "gui/webengine/PageSettler.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace linkvane {

class TPoliteGate;

/// A page that renders an entry ahead.
struct TAheadPage {
    enum class TState {
        /// Its profile takes the cookies it starts with.
        Seeding,
        Loading,
        Settling,
        Ready,
        /// Not to be used: its entry is loaded in its turn.
        Dropped
    };
    TPageSet Set;
    std::unique_ptr<TPageSettler> Settler;
    TState State = TState::Seeding;
    /// The entry's place in the coming entries, and its address.
    qsizetype Index = -1;
    QUrl Url;
    /// The cookies it started with.
    QList<QNetworkCookie> SeedCookies;
    /// Ready at the bound, still changing.
    bool Unsettled = false;
    /// Its load shows its document (its address is the page's).
    bool Committed = false;
};

/// The pages that render a run's coming plain GET entries ahead, up to a
/// window of them, each with a profile of its own that starts with the
/// cookies of the page shown; such a page settles on its own. A navigation
/// claims the page of its entry, which the browser then shows, or drops when
/// the page did something the entry's turn would have done otherwise.
/// Pages that are dropped stay free for the next entries until the pages
/// ahead are dropped as a whole.
class TAheadPages final : public QObject {
    Q_OBJECT
public:
    /// What the pages ahead are handed of the browser they render for.
    struct THooks {
        /// A new profile with its page, with the settings of the page shown.
        std::function<TPageSet()> NewPageSet;
        /// The cookies of the page shown, in their order.
        std::function<QList<QNetworkCookie>()> ShownCookies;
        /// The page shown (a page left free is not stopped once it is that one).
        std::function<const QWebEnginePage*()> ShownPage;
        /// How pages settle now.
        std::function<TSettleRules()> Settling;
        /// The claimed page is ready, or was dropped (see HoldClaim).
        std::function<void()> ClaimEnded;
    };

    /// Gate: the run's manners; pages are rendered ahead only in its run.
    TAheadPages(TPoliteGate& Gate, THooks Hooks, QObject* Parent = nullptr);
    ~TAheadPages() override;

    /// Pages rendered ahead at most; 0: none.
    int Window() const { return m_window; }
    void SetWindow(int Pages) { m_window = Pages; }
    /// The pages alive besides the page shown (rendering ahead, or kept to).
    int Pages() const;

    /// The run's coming entries; drops what was rendered for those before.
    void SetComing(const QStringList& URLs);
    /// More entries, after those told before.
    void AddComing(const QStringList& URLs);
    /// Begins rendering the coming entries that may be, within the window.
    void TopUp();

    /// The page rendering ahead that Page is, claimed or not, if any.
    TAheadPage* Of(const QWebEnginePage* Page) const;
    /// Whether Page, which is not the page shown, may go where it asks to:
    /// its own loads go, and a page rendering ahead follows a redirect as in
    /// its entry's turn unless the run would space it out or ask robots.txt
    /// about it; anything else it does of itself drops it.
    bool AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type, bool IsMainFrame);
    /// Page did something that is reported in its entry's turn (a dialog, a
    /// refused load): when it renders ahead, it is dropped.
    void LeaveToTurn(const QWebEnginePage* Page);

    /// The page rendering Url ahead as the next coming entry, taken off the
    /// coming entries with those passed over; nothing when Url is not one or
    /// its page has not begun loading.
    std::unique_ptr<TAheadPage> Claim(const QUrl& Url);
    /// Keeps a claimed page until it is ready or dropped (ClaimEnded
    /// follows) or is taken back; answers it.
    TAheadPage* HoldClaim(std::unique_ptr<TAheadPage> Claimed);
    TAheadPage* Claimed() const { return m_claim.get(); }
    std::unique_ptr<TAheadPage> TakeClaim() { return std::move(m_claim); }
    /// Takes Ahead's page set, to be shown: its settling ends and the pages
    /// ahead no longer listen to it.
    TPageSet TakeSet(TAheadPage& Ahead);
    /// Set is free for rendering ahead (the page shown before a page ahead).
    void AddFree(const TPageSet& Set);
    /// Empties Page when it is one of the free pages.
    void EmptyFreePage(QWebEnginePage* Page);

    /// Ahead's entry is loaded in its turn; its page is free again.
    void Drop(TAheadPage* Ahead);
    /// Drops every page rendering ahead and forgets the coming entries.
    void DropAll();
    /// Drops every page rendering ahead (and the free ones); the coming
    /// entries stay.
    void DropPages();
    /// Drops every page rendering ahead and renders none until Release.
    void Hold();
    void Release() { m_hold = false; }

private:
    bool MayRenderAhead(const QUrl& Url);
    /// A page for the entry at Index: a free one, or a new one.
    std::unique_ptr<TAheadPage> NewAhead(qsizetype Index, const QUrl& Url);
    void Start(TAheadPage& Ahead);
    /// The profile holds the cookies Ahead starts with: its entry loads.
    void OnSeeded(TAheadPage* Ahead);
    void OnLoadingChanged(TAheadPage* Ahead, const QWebEngineLoadingInfo& Info);
    /// Ahead's load ended with its page: it settles, or is ready at once.
    void Settle(TAheadPage* Ahead);
    void OnSettled(TAheadPage* Ahead, TPageSettler::TEnd How);

    TPoliteGate& m_gate;
    THooks m_hooks;
    int m_window = 0;
    /// The coming entries of the run; a navigation claims its entry.
    TComingEntries m_coming;
    /// The pages rendering ahead, by the index of their entry.
    std::map<qsizetype, std::unique_ptr<TAheadPage>> m_ahead;
    /// Page sets free for rendering ahead.
    std::vector<TPageSet> m_freeSets;
    /// The page rendering the entry navigated to, not ready yet; the load
    /// under way waits for it.
    std::unique_ptr<TAheadPage> m_claim;
    /// Stopped: nothing is rendered ahead until the next navigation.
    bool m_hold = false;
};

} // namespace linkvane
