// Rendering a run's coming entries ahead, each in a page and profile of its own.
#include "gui/webengine/AheadPages.h"

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/PoliteGate.h"
#include "gui/webengine/CookieLog.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <algorithm>

namespace linkvane {

TAheadPages::TAheadPages(TPoliteGate& Gate, THooks Hooks, QObject* Parent)
    : QObject(Parent), m_gate(Gate), m_hooks(std::move(Hooks)) {}

TAheadPages::~TAheadPages() = default;

int TAheadPages::Pages() const {
    int pages = static_cast<int>(m_freeSets.size()) + (m_claim ? 1 : 0);
    for (const auto& [index, ahead] : m_ahead)
        pages += ahead->Set.Page ? 1 : 0;
    return pages;
}

void TAheadPages::SetComing(const QStringList& URLs) {
    DropAll();
    m_coming.Set(TComingEntries::UrlsOf(URLs));
    TopUp();
}

void TAheadPages::AddComing(const QStringList& URLs) {
    m_coming.Add(TComingEntries::UrlsOf(URLs));
    TopUp();
}

TAheadPage* TAheadPages::Of(const QWebEnginePage* Page) const {
    if (!Page)
        return nullptr;
    if (m_claim && m_claim->Set.Page == Page)
        return m_claim.get();
    for (const auto& [index, ahead] : m_ahead)
        if (ahead->Set.Page == Page)
            return ahead.get();
    return nullptr;
}

bool TAheadPages::AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type,
                                   bool IsMainFrame) {
    // A page rendering ahead (or an empty one): its own loads go.
    if (Type == QWebEnginePage::NavigationTypeTyped)
        return true;
    TAheadPage* ahead = Of(Page);
    if (!ahead)
        return false;
    // A redirect goes on as in the entry's turn unless the run would
    // space it out or ask robots.txt about it; anything else the page
    // does of itself (a script's navigation) is left to its turn, and
    // so is a frame it may not load.
    const bool goesOn = IsMainFrame
                            ? Type == QWebEnginePage::NavigationTypeRedirect &&
                                  TWebBrowser::MayLeadTo(ahead->Url, Url) && !m_gate.Polite(Url)
                            : TWebBrowser::MayLeadTo(Page->url(), Url);
    if (!goesOn)
        Drop(ahead);
    return goesOn;
}

void TAheadPages::LeaveToTurn(const QWebEnginePage* Page) {
    if (TAheadPage* ahead = Of(Page))
        Drop(ahead);
}

bool TAheadPages::MayRenderAhead(const QUrl& Url) {
    if (!IsHttpUrl(Url) && !Url.isLocalFile())
        return false;
    // A host with a delay gets its pages one at a time, in the run's order.
    if (m_gate.DelayMs() > 0)
        return false;
    // Rendered ahead once the rules are in (asking starts reading them);
    // never when disallowed.
    return m_gate.AllowsAhead(Url);
}

void TAheadPages::TopUp() {
    if (!m_gate.InRun() || m_window <= 0 || m_hold)
        return;
    const qsizetype end = std::min(m_coming.End(), m_coming.Cursor() + m_window);
    for (qsizetype k = m_coming.Cursor(); k < end; ++k) {
        if (m_ahead.count(k))
            continue;
        const QUrl& url = m_coming.At(k);
        if (!MayRenderAhead(url))
            continue;
        // The pages alive besides the page shown stay within the setting.
        if (m_freeSets.empty() && Pages() >= m_window)
            return;
        std::unique_ptr<TAheadPage> ahead = NewAhead(k, url);
        TAheadPage* a = ahead.get();
        m_ahead[k] = std::move(ahead);
        Start(*a);
    }
}

std::unique_ptr<TAheadPage> TAheadPages::NewAhead(qsizetype Index, const QUrl& Url) {
    auto ahead = std::make_unique<TAheadPage>();
    ahead->Index = Index;
    ahead->Url = Url;
    if (!m_freeSets.empty()) {
        ahead->Set = m_freeSets.back();
        m_freeSets.pop_back();
    } else {
        ahead->Set = m_hooks.NewPageSet();
        // No window shows a page rendered ahead.
        StartPageProcess(ahead->Set.Page, this, [] { return true; });
    }
    return ahead;
}

void TAheadPages::Start(TAheadPage& Ahead) {
    TAheadPage* ahead = &Ahead;
    QWebEnginePage* page = Ahead.Set.Page;
    ahead->Settler = std::make_unique<TPageSettler>(
        [this, ahead](TPageSettler::TEnd How) { OnSettled(ahead, How); });
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, ahead](const QWebEngineLoadingInfo& Info) { OnLoadingChanged(ahead, Info); });
    // Left to the entry's turn: windows the page opens, the end of its process.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this, ahead] { Drop(ahead); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this, ahead] { Drop(ahead); });
    connect(page, &QWebEnginePage::urlChanged, this, [ahead](const QUrl& Url) {
        if (ahead->State == TAheadPage::TState::Loading && Url.scheme() != QLatin1String("about"))
            ahead->Committed = true;
    });
    // The profile starts with the cookies of the page shown, in their order.
    Ahead.SeedCookies = m_hooks.ShownCookies();
    Ahead.State = TAheadPage::TState::Seeding;
    Ahead.Committed = false;
    connect(Ahead.Set.Cookies, &TCookieLog::Replaced, this, [this, ahead] { OnSeeded(ahead); });
    Ahead.Set.Cookies->Replace(Ahead.SeedCookies);
}

void TAheadPages::OnSeeded(TAheadPage* Ahead) {
    if (Ahead->State != TAheadPage::TState::Seeding)
        return;
    Ahead->State = TAheadPage::TState::Loading;
    QWebEnginePage* page = Ahead->Set.Page;
    if (!page->isLoading()) {
        page->load(Ahead->Url);
        return;
    }
    // A load asked for while the page still goes to its empty page may
    // be lost to it: it is asked for once the page is there.
    auto loaded = std::make_shared<QMetaObject::Connection>();
    *loaded = connect(page, &QWebEnginePage::loadFinished, this, [Ahead, page, loaded] {
        QObject::disconnect(*loaded);
        if (Ahead->Set.Page == page && Ahead->State == TAheadPage::TState::Loading)
            page->load(Ahead->Url);
    });
}

void TAheadPages::OnLoadingChanged(TAheadPage* Ahead, const QWebEngineLoadingInfo& Info) {
    // The empty page it started with or was emptied to, going away.
    if (Ahead->State != TAheadPage::TState::Loading ||
        Info.url().scheme() == QLatin1String("about"))
        return;
    switch (Info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Chromium gives the status of a page that came over HTTP.
        if (Info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain ||
            (Info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
             Info.errorCode() < 400)) {
            Settle(Ahead);
            return;
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // An error status or a failure is reported in the entry's turn.
    Drop(Ahead);
}

void TAheadPages::Settle(TAheadPage* Ahead) {
    QWebEnginePage* page = Ahead->Set.Page;
    const TSettleRules rules = m_hooks.Settling();
    if (!rules.AppliesTo(*page)) {
        Ahead->State = TAheadPage::TState::Ready;
        OnSettled(Ahead, TPageSettler::TEnd::Quiet);
        return;
    }
    Ahead->State = TAheadPage::TState::Settling;
    Ahead->Settler->Start(page, rules.Times, rules.Scroll);
}

void TAheadPages::OnSettled(TAheadPage* Ahead, TPageSettler::TEnd How) {
    if (How == TPageSettler::TEnd::Unresponsive) {
        Drop(Ahead);
        return;
    }
    Ahead->State = TAheadPage::TState::Ready;
    Ahead->Unsettled = How == TPageSettler::TEnd::Bound;
    if (m_claim.get() == Ahead)
        m_hooks.ClaimEnded();
}

void TAheadPages::Drop(TAheadPage* Ahead) {
    if (Ahead->State == TAheadPage::TState::Dropped)
        return;
    Ahead->State = TAheadPage::TState::Dropped;
    if (Ahead->Settler)
        Ahead->Settler->Cancel();
    // The page goes back to the free ones, emptied on the event loop (this
    // may be called from inside the page's own question to the browser).
    const TPageSet set = Ahead->Set;
    Ahead->Set = {};
    if (set.Page) {
        disconnect(set.Page, nullptr, this, nullptr);
        disconnect(set.Cookies, nullptr, this, nullptr);
        m_freeSets.push_back(set);
        QPointer<QWebEnginePage> page(set.Page);
        QTimer::singleShot(0, this, [this, page] {
            if (page && !Of(page) && page != m_hooks.ShownPage())
                page->triggerAction(QWebEnginePage::Stop);
            TopUp();
            EmptyFreePage(page);
        });
    }
    if (m_claim.get() == Ahead)
        QTimer::singleShot(0, this, [this, Ahead] {
            if (m_claim.get() == Ahead)
                m_hooks.ClaimEnded();
        });
}

void TAheadPages::DropAll() {
    DropPages();
    m_coming.Clear();
    m_hold = false;
}

void TAheadPages::DropPages() {
    for (auto& [index, ahead] : m_ahead)
        Drop(ahead.get());
    m_ahead.clear();
    if (m_claim) {
        Drop(m_claim.get());
        m_claim.reset();
    }
    // Their pages go as well: nothing of them stays loading or held.
    for (const TPageSet& set : m_freeSets)
        DeletePageSet(set);
    m_freeSets.clear();
}

void TAheadPages::Hold() {
    // Nothing goes on ahead of a run that was stopped; a run that goes on
    // after a page was cut off renders its coming entries ahead again from
    // its next navigation on.
    DropPages();
    m_hold = true;
}

std::unique_ptr<TAheadPage> TAheadPages::Claim(const QUrl& Url) {
    const qsizetype found = m_coming.Find(Url);
    if (found < 0)
        return nullptr;
    // Entries passed over (skipped) are not wanted any more.
    while (!m_ahead.empty() && m_ahead.begin()->first < found) {
        Drop(m_ahead.begin()->second.get());
        m_ahead.erase(m_ahead.begin());
    }
    m_coming.ClaimThrough(found);
    const auto it = m_ahead.find(found);
    if (it == m_ahead.end())
        return nullptr;
    std::unique_ptr<TAheadPage> ahead = std::move(it->second);
    m_ahead.erase(it);
    if (ahead->State == TAheadPage::TState::Dropped ||
        ahead->State == TAheadPage::TState::Seeding) {
        Drop(ahead.get());
        return nullptr;
    }
    return ahead;
}

TAheadPage* TAheadPages::HoldClaim(std::unique_ptr<TAheadPage> Claimed) {
    m_claim = std::move(Claimed);
    return m_claim.get();
}

TPageSet TAheadPages::TakeSet(TAheadPage& Ahead) {
    Ahead.Settler->Cancel();
    disconnect(Ahead.Set.Page, nullptr, this, nullptr);
    disconnect(Ahead.Set.Cookies, nullptr, this, nullptr);
    const TPageSet set = Ahead.Set;
    Ahead.Set = {};
    return set;
}

void TAheadPages::AddFree(const TPageSet& Set) {
    m_freeSets.push_back(Set);
}

void TAheadPages::EmptyFreePage(QWebEnginePage* Page) {
    // A page left free holds nothing of the page it showed.
    for (const TPageSet& set : m_freeSets)
        if (set.Page == Page)
            Page->setUrl(QUrl(QStringLiteral("about:blank")));
}

} // namespace linkvane
