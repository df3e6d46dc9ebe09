// The browser engine that runs scripts: navigation, politeness and settling of the page shown.
#include "gui/webengine/TWebEngineBrowser.h"

#include "browser/BrowserUrl.h"
#include "browser/fetch/FetchTools.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/CookieLog.h"
#include "gui/webengine/LoadFailures.h"
#include "gui/webengine/PageScripts.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/TextTrim.h"

#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

namespace linkvane {
namespace {

const char* const NoLongerInPage = "The element is no longer in the page";

/// A new window opened within this long after a click of ours counts as
/// opened by that click.
constexpr int ClickWindowMs = 1000;

QString UrlText(const QUrl& Url) {
    return QString::fromStdString(NormalizeURL(Url.toString(QUrl::FullyEncoded).toStdString()));
}

} // namespace

/// Hands clicks on snapshot elements to the browser; documents hold it weakly.
class TWebEngineBrowser::TClickRouter final : public TDocumentOwner {
public:
    explicit TClickRouter(TWebEngineBrowser* Browser) : m_browser(Browser) {}
    void ClickElement(const TNode& Element) override {
        if (m_browser)
            m_browser->ClickElement(Element);
    }

private:
    QPointer<TWebEngineBrowser> m_browser;
};

TWebEngineBrowser::TWebEngineBrowser(QObject* Parent)
    : TWebBrowser(Parent), m_clickRouter(std::make_shared<TClickRouter>(this)) {
    m_ahead.SetWindow(TSettings{}.RenderAhead);
    SwitchOffSandboxForRoot();
    const TPageSet set = MakePageSet();
    m_profile = set.Profile;
    m_refererInterceptor = set.Interceptor;
    m_page = set.Page;
    m_offscreenView = set.View;
    m_cookies = set.Cookies;
    m_scripts.SetPage(m_page);
    connect(&m_rendererWatch, &TRendererWatch::Ended, this, [this](qint64 Resident) {
        m_rendererEnded = QStringLiteral("The page's process passed %1 MB and was ended")
                              .arg(Resident / (1024 * 1024));
    });
    SetFetchOptions(TFetchOptions{});
    ConnectPage();
    connect(&m_scripts, &TPageScriptRunner::PageClosed, this,
            [this] { SetStatusText(QStringLiteral("The page stopped answering and was closed")); });

    connect(&m_gate, &TPoliteGate::RulesReady, this, [this](const QList<quint64>& Waiting) {
        m_polite.Resume(Waiting);
        // Entries of hosts whose rules came in may be rendered ahead now.
        m_ahead.TopUp();
    });

    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(StartTimeoutMs);
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        if (!m_awaitingStart)
            return;
        m_awaitingStart = false;
        // The empty page that carries a failure may report no load at all.
        if (EndCarriedFailure())
            return;
        if (m_page->isLoading())
            return;
        // Asked for the document it already shows (about:blank over a load
        // that had not shown anything yet), the page may report no load at
        // all: it has what was asked for.
        if (UrlText(m_page->url()) == m_loadingUrl) {
            m_committed = true;
            ReportLoadDone();
            EndLoading();
            return;
        }
        // A navigation the page never began (refused before it started).
        EndWithFailure(m_loadingUrl, QStringLiteral("The page did not begin to load"));
    });

    StartPageProcess(m_page, this, [this] { return !m_view; });
}

TAheadPages::THooks TWebEngineBrowser::AheadHooks() {
    TAheadPages::THooks hooks;
    hooks.NewPageSet = [this] { return MakePageSet(); };
    hooks.ShownCookies = [this] { return m_cookies->Cookies(); };
    hooks.ShownPage = [this]() -> const QWebEnginePage* { return m_page; };
    hooks.Settling = [this] { return SettleRules(); };
    hooks.ClaimEnded = [this] { FinishClaim(); };
    return hooks;
}

TSettleRules TWebEngineBrowser::SettleRules() const {
    return {{m_settleMs, m_settleMaxMs, m_scripts.Timeout()}, m_runScroll.value_or(m_scroll)};
}

TPageQuestions TWebEngineBrowser::PageQuestions() {
    TPageQuestions questions;
    questions.AcceptNavigation = [this](QWebEnginePage* Page, const QUrl& Url, int Type,
                                        bool IsMainFrame) {
        return AcceptNavigation(Page, Url, Type, IsMainFrame);
    };
    questions.ConsoleMessage = [this](QWebEnginePage* Page, const QString& Message) {
        OnConsoleMessage(Page, Message);
    };
    questions.AnswerDialog = [this](QWebEnginePage* Page, const QString& Kind,
                                    const QString& Message, const QString& Answer) {
        return AnswerDialog(Page, Kind, Message, Answer);
    };
    return questions;
}

TPageSet TWebEngineBrowser::MakePageSet() {
    TPageSet set = NewPageSet(this, PageQuestions(), m_profile);
    ApplyPageSettings(set.Page);
    set.View = NewOffscreenView(set.Page, m_viewport);
    return set;
}

void TWebEngineBrowser::ApplyPageSettings(QWebEnginePage* Page) const {
    if (m_page && Page != m_page) {
        const QWebEngineSettings* shown = m_page->settings();
        for (const auto attribute :
             {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::AutoLoadImages})
            Page->settings()->setAttribute(attribute, shown->testAttribute(attribute));
    }
    // Counts the page's requests and marks its changes from the start of
    // each document.
    linkvane::InstallSettleScript(*Page, m_settleTimerMs, SettleRequestMs);
}

void TWebEngineBrowser::ConnectPage() {
    connect(m_page, &QWebEnginePage::loadingChanged, this, &TWebEngineBrowser::OnLoadingChanged);
    connect(m_page, &QWebEnginePage::loadProgress, this, &TWebEngineBrowser::OnLoadProgress);
    connect(m_page, &QWebEnginePage::urlChanged, this, &TWebEngineBrowser::OnUrlChanged);
    connect(m_page, &QWebEnginePage::linkHovered, this, &TWebEngineBrowser::OnLinkHovered);
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            &TWebEngineBrowser::OnNewWindowRequested);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            &TWebEngineBrowser::OnRenderProcessTerminated);
    m_rendererWatch.Watch(m_page, RendererLimit());
}

qint64 TWebEngineBrowser::RendererLimit() const {
    return (qint64(m_pageMemoryMB) + RendererOwnMB) * 1024 * 1024;
}

void TWebEngineBrowser::InstallSettleScript() {
    // Pages rendering ahead are made anew after a change of the settings.
    ApplyPageSettings(m_page);
}

void TWebEngineBrowser::SizeOffscreenView() {
    // Pages rendering ahead are made anew after a change of the settings.
    if (m_view)
        return;
    if (!m_offscreenView)
        m_offscreenView = NewOffscreenView(m_page, m_viewport);
    if (m_offscreenView)
        m_offscreenView->resize(m_viewport);
}

TWebEngineBrowser::~TWebEngineBrowser() {
    m_clickRouter.reset();
    m_scripts.Abort(TScriptExit::Destroyed);
    m_ahead.DropAll();
    // The page must go before its profile.
    delete m_view;
    delete m_offscreenView;
    delete m_page;
    m_page = nullptr;
    delete m_profile;
}

// --- navigation --------------------------------------------------------------

void TWebEngineBrowser::Navigate(const QString& URL) {
    Navigate2(URL, 0, QString(), {}, {});
}

void TWebEngineBrowser::Navigate2(const QString& URL, int32_t, const QString&,
                                  const QByteArray& PostData, const QString& Headers) {
    const QUrl url = UrlFromUserInput(URL);
    if (url.scheme() == QLatin1String("javascript")) {
        // An address that runs script in the page shown is no page of its
        // own; the page before must not stand for it.
        ShowFailure(UrlText(url), UnsupportedSchemeFailure(url.scheme()));
        return;
    }
    m_ahead.Release();
    // An entry rendered ahead is the page of a plain GET of its address.
    if (PostData.isEmpty() && Headers.trimmed().isEmpty() && NavigateToAhead(url))
        return;
    auto headers = ParseHeaderLines(Headers);
    const QByteArray referer = TakeReferer(headers);
    m_polite.Load(
        url, [this, url, referer, PostData, headers] { LoadNow(url, referer, PostData, headers); });
    m_ahead.TopUp();
}

QByteArray TWebEngineBrowser::TakeReferer(THeaderPairs& Headers) {
    QByteArray referer;
    for (auto it = Headers.begin(); it != Headers.end();) {
        if (it->first.compare("Referer", Qt::CaseInsensitive) == 0) {
            referer = it->second;
            it = Headers.erase(it);
        } else {
            ++it;
        }
    }
    return referer;
}

bool TWebEngineBrowser::NavigateToAhead(const QUrl& Url) {
    std::unique_ptr<TAheadPage> ahead = m_ahead.Claim(Url);
    if (!ahead)
        return false;
    m_scripts.Abort(TScriptExit::Navigated);
    m_polite.Cancel();
    StartNavigation(UrlText(Url));
    m_awaitingStart = false;
    m_startTimer.stop();
    const bool ready = ahead->State == TAheadPage::TState::Ready;
    TAheadPage* claim = m_ahead.HoldClaim(std::move(ahead));
    if (ready)
        // On the event loop, so the caller sees the loading state first.
        QTimer::singleShot(0, this, [this, claim] {
            if (m_ahead.Claimed() == claim)
                FinishClaim();
        });
    m_ahead.TopUp();
    return true;
}

void TWebEngineBrowser::LoadNow(const QUrl& Url, const QByteArray& Referer,
                                const QByteArray& PostData, const THeaderPairs& Headers) {
    m_refererInterceptor->Expect(Url, Referer);
    // Chromium moves to another fragment of the document shown without
    // a load of its own (no load reports): the new address is the end.
    const QUrl shown = m_page->url();
    const bool sameDocument =
        Url.hasFragment() && Url != shown && !m_page->isLoading() && !m_loading &&
        m_failedUrl.isEmpty() && !m_scripts.ProcessGone() &&
        Url.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment);
    StartNavigation(UrlText(Url));
    if (PostData.isEmpty() && Headers.isEmpty()) {
        m_sameDocumentUrl = sameDocument ? Url : QUrl();
        m_page->load(Url);
        return;
    }
    QWebEngineHttpRequest request(Url, PostData.isEmpty() ? QWebEngineHttpRequest::Get
                                                          : QWebEngineHttpRequest::Post);
    if (!PostData.isEmpty())
        request.setPostData(PostData);
    for (const auto& [name, value] : Headers)
        request.setHeader(name, value);
    m_page->load(request);
}

void TWebEngineBrowser::ShowRefusedByGate(const QUrl& Url, const QString& Refusal) {
    // Carried by a load of its own: a page that has shown nothing yet still
    // reports the empty page it started with, which would otherwise end the
    // refused load as if it were that page, with no failure.
    ShowFailure(UrlText(Url), Refusal);
}

void TWebEngineBrowser::RenavigatePolitely(const QUrl& Url, const QUrl& Source) {
    // Busy from now on; the load itself not from inside Chromium's question
    // to us.
    m_polite.LoadLater(Url, [this, Url, Source] {
        m_refererInterceptor->Expect(Url, Source.toEncoded(QUrl::RemoveFragment));
        StartNavigation(UrlText(Url));
        m_page->load(Url);
    });
}

bool TWebEngineBrowser::AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type,
                                         bool IsMainFrame) {
    if (Page != m_page)
        return m_ahead.AcceptNavigation(Page, Url, Type, IsMainFrame);
    // The page shown goes away for an entry rendered ahead.
    if (m_ahead.Claimed() && IsMainFrame)
        return false;
    // Loads of our own (Navigate, a window a click asked for) were decided
    // on before they began.
    if (Type == QWebEnginePage::NavigationTypeTyped) {
        if (IsMainFrame)
            m_requestUrl = Url;
        return true;
    }
    // A redirect is decided by the address it came from, anything else by
    // the page shown (a frame's own page is not known here; Chromium itself
    // keeps a page from the web off local files, this is the second guard).
    const QUrl source = IsMainFrame && Type == QWebEnginePage::NavigationTypeRedirect
                            ? m_requestUrl
                            : m_page->url();
    if (MayLeadTo(source, Url)) {
        // A run spaces out and asks robots.txt about every page it shows,
        // also those a click or a redirect leads to; a form's post cannot be
        // sent again as it was and goes as it is.
        if (IsMainFrame && Type != QWebEnginePage::NavigationTypeFormSubmitted &&
            m_gate.Polite(Url)) {
            RenavigatePolitely(Url, source);
            return false;
        }
        if (IsMainFrame)
            m_requestUrl = Url;
        return true;
    }
    RefusePageLoad(UrlText(Url), UrlText(source), IsMainFrame);
    return false;
}

bool TWebEngineBrowser::AnswerDialog(QWebEnginePage* Page, const QString& Kind,
                                     const QString& Message, const QString& Answer) {
    if (Page != m_page) {
        // Answered in the entry's turn, where it is logged in order.
        m_ahead.LeaveToTurn(Page);
        return true;
    }
    // Outside a run the window shows the dialog, as a browser does. In a run
    // nobody may be there to answer, and a page shown without a window has
    // nobody to show it to: the dialog is answered at once.
    if (m_view && !m_gate.InRun())
        return false;
    try {
        LogError(QStringLiteral("The page %1 opened a dialog (%2), answered at once (%3): %4")
                     .arg(LocationURL(), Kind, Answer, Message)
                     .toStdString());
    } catch (const std::exception&) {
        // A log that cannot be written must not hold the page.
    }
    return true;
}

void TWebEngineBrowser::OnConsoleMessage(QWebEnginePage* Page, const QString& Message) {
    // Chromium keeps a page of the web off local files by itself (links,
    // forms, frames) and says so only on the page's console.
    static const QString refused = QStringLiteral("Not allowed to load local resource: ");
    if (!Message.startsWith(refused))
        return;
    if (Page != m_page) {
        // Reported in the entry's turn.
        m_ahead.LeaveToTurn(Page);
        return;
    }
    const QUrl target(Message.mid(refused.size()).trimmed());
    const QString url = UrlText(target);
    // A page's own script can write the same words: only local files count,
    // each once.
    if (!target.isLocalFile() || m_refusedFrames.contains(url))
        return;
    // Right after a click of ours it was the click's navigation; otherwise
    // a frame of the page asked for it.
    const bool byOurClick = m_lastClick.isValid() && m_lastClick.elapsed() < ClickWindowMs;
    RefusePageLoad(url, LocationURL(), byOurClick);
}

void TWebEngineBrowser::RefusePageLoad(const QString& Url, const QString& Source, bool TopLevel) {
    LogLoadRefused(Url, Source);
    if (!TopLevel) {
        // The frame's document is an error document in the next snapshot.
        m_refusedFrames.insert(Url);
        ReportLoadFailed(Url, LocalFileRefusal(), false);
        return;
    }
    // Not from inside Chromium's question to us.
    QTimer::singleShot(0, this, [this, Url] { ShowFailure(Url, LocalFileRefusal()); });
}

void TWebEngineBrowser::ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                                        const QString& Reason) {
    const QString url = UrlText(UrlFromUserInput(URL));
    LogLoadRefused(url, SourceURL, Reason);
    ShowFailure(url, Reason);
}

void TWebEngineBrowser::ShowFailure(const QString& Url, const QString& Failure) {
    // The page goes to an empty document, so neither the page before nor a
    // load it had under way can stand for the one that failed, or report
    // itself over it. That load carries the failure: when it ends, the
    // error document at Url is the page.
    StartNavigation(Url);
    m_carriedUrl = Url;
    m_carriedFailure = Failure;
    m_page->load(QUrl(QStringLiteral("about:blank")));
}

bool TWebEngineBrowser::EndCarriedFailure() {
    if (m_carriedUrl.isEmpty())
        return false;
    const QString url = m_carriedUrl;
    m_carriedUrl.clear();
    EndWithFailure(url, m_carriedFailure);
    return true;
}

void TWebEngineBrowser::StartNavigation(const QString& Url) {
    // The page reports the load a moment later; until then this state
    // stands for it, so a caller sees the loading state at once.
    CancelSettling();
    m_navigated = true;
    m_loading = true;
    m_awaitingStart = true;
    ++m_pageSerial;
    m_loadingUrl = Url;
    m_committed = false;
    m_picker.ForgetOutline();
    m_failedUrl.clear();
    m_carriedUrl.clear();
    m_refusedFrames.clear();
    m_sameDocumentUrl.clear();
    // Until the new page is read, its document is an empty one at its
    // address: the page before must never stand for it.
    m_snapshot.ShowPlaceholder(Url);
    m_startTimer.start();
    ReportLoadStarted(Url);
    m_loadStatus = StatusText();
}

void TWebEngineBrowser::Stop() {
    m_scripts.Abort(TScriptExit::Stopped);
    if (StopClaim())
        return;
    m_ahead.Hold();
    if (m_polite.Waiting()) {
        // A load still waiting for robots.txt or its host never goes.
        const QString url = UrlText(m_polite.WaitingUrl());
        m_polite.Cancel();
        StartNavigation(url);
        EndWithFailure(url, NoAnswerFailure(), true);
        return;
    }
    if (!m_loading)
        return;
    m_page->triggerAction(QWebEnginePage::Stop);
    if (EndCarriedFailure())
        return;
    if (!m_committed) {
        // Nothing of the page came, and Chromium still shows the page
        // before: an error document at the new address stands for it.
        EndWithFailure(m_loadingUrl, NoAnswerFailure(), true);
        return;
    }
    // What has arrived so far stays the document, as in a browser.
    ReportLoadStopped();
    EndLoading();
}

bool TWebEngineBrowser::StopClaim() {
    std::unique_ptr<TAheadPage> claim = m_ahead.TakeClaim();
    if (!claim)
        return false;
    // The entry's page, as far as it has come, is what its turn would
    // show when stopped now: a page still loading keeps what arrived.
    const bool shows = claim->State == TAheadPage::TState::Settling ||
                       claim->State == TAheadPage::TState::Ready ||
                       (claim->State == TAheadPage::TState::Loading && claim->Committed);
    if (shows && m_cookies->Holds(claim->SeedCookies)) {
        const bool ready = claim->State == TAheadPage::TState::Ready;
        SwapIn(*claim);
        m_ahead.Hold();
        ReportLoadStarted(m_loadingUrl);
        if (ready) {
            ReportLoadDone();
        } else {
            m_page->triggerAction(QWebEnginePage::Stop);
            ReportLoadStopped();
        }
        EndLoading();
        return true;
    }
    m_ahead.Drop(claim.get());
    m_ahead.Hold();
    // The page shown still is the one before: as a load of which
    // nothing came, an error document stands for the entry.
    EndWithFailure(m_loadingUrl, NoAnswerFailure(), true);
    return true;
}

void TWebEngineBrowser::EndWithFailure(const QString& Url, const QString& FailureText,
                                       bool Transient) {
    // Every failure names its reason, even where Chromium gives none.
    const QString Failure = FailureText.trimmed().isEmpty()
                                ? QStringLiteral("The page could not be loaded")
                                : FailureText;
    // The page still shows the document before; a run must not take that
    // for the page asked for, so a small error document stands for it.
    m_failedUrl = Url;
    m_snapshot.ShowError(Url, Failure, m_pageSerial);
    ReportLoadFailed(Url, Failure, true, Transient);
    EndLoading();
}

void TWebEngineBrowser::EndLoading() {
    CancelSettling();
    m_loading = false;
    m_awaitingStart = false;
    m_startTimer.stop();
    m_loadStatus = StatusText();
    Q_EMIT DocumentComplete(LocationURL());
}

void TWebEngineBrowser::OnLoadingChanged(const QWebEngineLoadingInfo& Info) {
    if (!m_navigated)
        return; // the empty page that started the page process
    // The page before an entry rendered ahead, which is going away.
    if (m_ahead.Claimed())
        return;
    if (Info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        OnLoadStarted(Info);
    else
        OnLoadEnded(Info);
}

void TWebEngineBrowser::OnLoadStarted(const QWebEngineLoadingInfo& Info) {
    if (!m_carriedUrl.isEmpty()) {
        // The empty page that carries a failure (see ShowFailure).
        m_scripts.SetProcessGone(false);
        m_awaitingStart = false;
        m_startTimer.stop();
        return;
    }
    // Also a load the page began by itself (a script, a link clicked).
    if (!m_awaitingStart)
        ++m_pageSerial;
    CancelSettling();
    m_scripts.SetProcessGone(false);
    m_committed = false;
    m_loading = true;
    m_awaitingStart = false;
    m_startTimer.stop();
    m_loadingUrl = UrlText(Info.url());
    m_failedUrl.clear();
    m_refusedFrames.clear();
    m_snapshot.ShowPlaceholder(m_loadingUrl);
    ReportLoadStarted(m_loadingUrl);
    m_loadStatus = StatusText();
}

void TWebEngineBrowser::OnLoadEnded(const QWebEngineLoadingInfo& Info) {
    // The end of a load that an earlier Navigate replaced, or of one that
    // Stop already ended.
    if (m_awaitingStart || !m_loading)
        return;
    if (EndCarriedFailure())
        return;
    if (Info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
        Info.errorCode() >= 400 && m_committed) {
        // The server's error page is the document. (Chromium's text for
        // the status is one of its own error page, not the server's.)
        ReportHttpError(UrlText(Info.url()), Info.errorCode(), QString());
        FinishLoad();
    } else if (Info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        FinishLoad();
    } else if (!m_committed && IsUnsafeRedirect(Info)) {
        const QString url = UrlText(Info.url());
        LogLoadRefused(url, QString(), UnsafeRedirectFailure());
        EndWithFailure(url, UnsafeRedirectFailure());
    } else if (!m_committed) {
        EndWithFailure(UrlText(Info.url()), LoadFailureText(Info), IsTransientLoadFailure(Info));
    } else {
        if (Info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
            ReportLoadStopped();
        else
            ReportLoadFailed(UrlText(Info.url()), LoadFailureText(Info));
        EndLoading();
    }
}

// --- settling ------------------------------------------------------------------

void TWebEngineBrowser::FinishLoad() {
    // Without scripts nothing changes the page after its load.
    if (m_scripts.ProcessGone() || !SettleRules().AppliesTo(*m_page)) {
        ReportLoadDone();
        EndLoading();
        return;
    }
    StartSettling(false);
}

void TWebEngineBrowser::StartSettling(bool AfterClick) {
    m_settleAfterClick = AfterClick;
    // A click's settling does not scroll: its page was scrolled through
    // when it loaded.
    const TSettleRules rules = SettleRules();
    m_settler.Start(m_page, rules.Times, AfterClick ? TScrollMode::Never : rules.Scroll);
}

void TWebEngineBrowser::CancelSettling() {
    m_settler.Cancel();
}

void TWebEngineBrowser::OnSettled(TPageSettler::TEnd How) {
    if (How == TPageSettler::TEnd::Unresponsive)
        EndUnresponsiveLoad();
    else
        FinishSettling(How);
}

void TWebEngineBrowser::EndUnresponsiveLoad() {
    const QString url = LocationURL();
    CancelSettling();
    QPointer<TWebEngineBrowser> self(this);
    m_scripts.EndUnresponsivePage();
    if (!self)
        return;
    EndWithFailure(url, QStringLiteral("The page stopped answering and was closed"));
}

void TWebEngineBrowser::FinishSettling(TSettled How) {
    const bool afterClick = m_settleAfterClick;
    CancelSettling();
    if (How == TSettled::Bound)
        ReportLoadDoneUnsettled(m_settleMaxMs);
    if (afterClick) {
        m_loading = false;
        return;
    }
    if (How != TSettled::Bound)
        ReportLoadDone();
    EndLoading();
}

void TWebEngineBrowser::OnLoadProgress(int Progress) {
    if (!m_loading || m_ahead.Claimed() || Progress <= 0 || Progress >= 100)
        return;
    ReportLoadProgress(m_loadingUrl, Progress);
}

void TWebEngineBrowser::OnUrlChanged() {
    if (!m_navigated || m_ahead.Claimed())
        return;
    // Until the load under way shows its document, the address changes only
    // to where that load was sent (redirects included); any other change is
    // the page before changing its own address (history.pushState), which
    // says nothing about the new load.
    if (m_loading && m_awaitingStart && !m_sameDocumentUrl.isEmpty() &&
        m_page->url() == m_sameDocumentUrl && !m_page->isLoading()) {
        m_sameDocumentUrl.clear();
        m_awaitingStart = false;
        m_startTimer.stop();
        m_committed = true;
        ReportLoadDone();
        EndLoading();
        return;
    }
    if (m_loading && !m_committed && m_page->url() != m_requestUrl)
        return;
    if (m_loading) {
        m_committed = true;
        m_failedUrl.clear();
    }
    // A navigation that replaced one still loading shows itself only so.
    if (m_awaitingStart) {
        m_awaitingStart = false;
        m_startTimer.stop();
    }
}

void TWebEngineBrowser::OnLinkHovered(const QString& Url) {
    SetStatusText(Url.isEmpty() ? m_loadStatus : Url);
}

void TWebEngineBrowser::OnNewWindowRequested(QWebEngineNewWindowRequest& Request) {
    // A link or form aimed at another window opens here, as in the static
    // engine; windows that scripts open by themselves (pop-ups) are refused.
    const bool byOurClick = m_lastClick.isValid() && m_lastClick.elapsed() < ClickWindowMs;
    if (!Request.isUserInitiated() && !byOurClick)
        return;
    // Loaded as our own navigation, so it is decided here.
    if (!MayLeadTo(m_page->url(), Request.requestedUrl())) {
        const QString url = UrlText(Request.requestedUrl());
        LogLoadRefused(url, UrlText(m_page->url()));
        ShowFailure(url, LocalFileRefusal());
        return;
    }
    StartNavigation(UrlText(Request.requestedUrl()));
    m_page->load(Request.requestedUrl());
}

void TWebEngineBrowser::OnRenderProcessTerminated() {
    const QString ended = std::exchange(m_rendererEnded, QString());
    if (!m_scripts.NoteProcessEnd())
        return;
    // The page passed its memory: what it showed is not the page.
    if (!ended.isEmpty())
        return EndWithFailure(m_loading ? m_loadingUrl : LocationURL(), ended);
    SetStatusText(QStringLiteral("The page's process ended"));
    if (m_loading)
        EndLoading();
}

bool TWebEngineBrowser::Busy() const {
    return m_loading || m_polite.Waiting();
}

int32_t TWebEngineBrowser::ReadyState() const {
    return Busy() ? ReadyStateLoading : ReadyStateComplete;
}

QString TWebEngineBrowser::LocationURL() const {
    if (!m_navigated)
        return {};
    if (!m_failedUrl.isEmpty())
        return m_failedUrl;
    const QUrl url = m_page->url();
    return url.isEmpty() ? QString() : UrlText(url);
}

// --- the document ------------------------------------------------------------

TNode TWebEngineBrowser::Document() const {
    // The snapshot held: reading it never asks the page (and so never runs
    // an event loop); RefreshDocument brings it up to date.
    return m_navigated ? m_snapshot.Document() : TNode();
}

void TWebEngineBrowser::RefreshDocument() {
    // A query made while a snapshot is under way (from an event handled
    // during the wait) sees the snapshot held; an error document stands for
    // a page that did not load.
    if (!m_navigated || m_scripts.Running() || !m_page || !m_failedUrl.isEmpty())
        return;
    QPointer<TWebEngineBrowser> self(this);
    if (m_snapshot.Take(m_scripts, m_refusedFrames, m_pageSerial) || !self) {
        // A page larger than its memory budget is read as far as the budget goes.
        if (self && m_snapshot.Cut() && !CutOff())
            ReportCutOff(LocationURL(), CutOffFailure(QStringLiteral("%1 MB").arg(m_pageMemoryMB)));
        return;
    }
    // The page cannot be read (its scripts hang, its process ended). The
    // snapshot of an earlier page must not stand for it.
    m_snapshot.ShowUnreadable(LocationURL(), m_pageSerial);
}

// --- clicks --------------------------------------------------------------------

void TWebEngineBrowser::ClickElement(const TNode& Element) {
    if (m_scripts.Running() || !Element.IsElement())
        return;
    size_t docIndex = 0;
    const int64_t index = m_snapshot.LiveIndex(Element, docIndex);
    if (index < 0)
        throw Exception(NoLongerInPage);
    QJsonObject attributes;
    for (const char* name : {"id", "name", "href"})
        attributes.insert(QLatin1String(name),
                          QString::fromStdString(Element.GetRawAttribute(name)));
    const QJsonObject args = m_snapshot.Named(
        {{QStringLiteral("doc"), static_cast<int>(docIndex)},
         {QStringLiteral("index"), static_cast<qint64>(index)},
         {QStringLiteral("tag"), QString::fromStdString(LowerAscii(Element.TagName()))},
         {QStringLiteral("attributes"), attributes}});
    QVariant result;
    m_lastClick.start();
    QPointer<TWebEngineBrowser> self(this);
    const TScriptExit exit = m_scripts.Run(QStringLiteral("click"), args, result);
    if (!self)
        return;
    // Handlers may have changed the page; the next query looks.
    if (exit == TScriptExit::Result && !result.toBool())
        throw Exception(NoLongerInPage);
    // A handler that fetches and replaces content is waited for as a load is.
    if (exit == TScriptExit::Result && !m_loading && m_settleMs > 0 && !m_scripts.ProcessGone() &&
        m_page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled)) {
        m_loading = true;
        StartSettling(true);
    }
}

// --- workbench -----------------------------------------------------------------

bool TWebEngineBrowser::OutlineElements(const std::vector<TNode>& Elements, const TNode& Focus) {
    return m_picker.Outline(Elements, Focus);
}

bool TWebEngineBrowser::SetPickHandler(std::function<void(const TNode& Picked)> Handler) {
    return m_picker.SetPickHandler(std::move(Handler));
}

// --- window --------------------------------------------------------------------

QWebEngineView* TWebEngineBrowser::CreateView(QWidget* Parent) {
    delete m_view;
    delete m_offscreenView;
    m_offscreenView = nullptr;
    m_view = new QWebEngineView(Parent);
    m_view->setPage(m_page);
    return m_view;
}

TWebBrowser::TCapabilities TWebEngineBrowser::Capabilities() const {
    TCapabilities caps;
    caps.RunsScripts = true;
    caps.HasSettings = true;
    caps.OutlinesAndPicks = true;
    return caps;
}

TWebBrowser::TSettings TWebEngineBrowser::Settings() const {
    const QWebEngineSettings* settings = m_page->settings();
    TSettings out;
    out.JavaScript = settings->testAttribute(QWebEngineSettings::JavascriptEnabled);
    out.Images = settings->testAttribute(QWebEngineSettings::AutoLoadImages);
    out.UserAgent = m_profile->httpUserAgent();
    out.SettleMs = m_settleMs;
    out.SettleMaxMs = m_settleMaxMs;
    out.SettleTimerMs = m_settleTimerMs;
    out.Scroll = m_scroll;
    out.ViewportWidth = m_viewport.width();
    out.ViewportHeight = m_viewport.height();
    out.RenderAhead = m_ahead.Window();
    return out;
}

void TWebEngineBrowser::ApplySettings(const TSettings& Settings) {
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, Settings.JavaScript);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, Settings.Images);
    // Pages rendered ahead with other settings would not be the pages the
    // run would read; the coming entries are rendered anew.
    m_ahead.DropPages();
    // An empty text brings back the engine's own user agent.
    m_profile->setHttpUserAgent(Settings.UserAgent.trimmed());
    m_ahead.SetWindow(std::max(0, Settings.RenderAhead));
    m_settleMs = std::max(0, Settings.SettleMs);
    m_settleMaxMs = std::max(0, Settings.SettleMaxMs);
    m_scroll = Settings.Scroll;
    // Taken by the documents created from now on.
    if (const int timerMs = std::max(0, Settings.SettleTimerMs); timerMs != m_settleTimerMs) {
        m_settleTimerMs = timerMs;
        InstallSettleScript();
    }
    const QSize viewport(std::max(1, Settings.ViewportWidth), std::max(1, Settings.ViewportHeight));
    if (viewport != m_viewport) {
        m_viewport = viewport;
        SizeOffscreenView();
    }
}

void TWebEngineBrowser::BeginRun(const TFetchOptions& Options) {
    EndRun();
    m_gate.BeginRun();
    SetFetchOptions(Options);
}

void TWebEngineBrowser::SetFetchOptions(const TFetchOptions& Options) {
    m_pageMemoryMB = Options.Clamped().PageMemoryMB;
    m_runScroll = Options.Scroll;
    m_snapshot.SetMemoryBudget(static_cast<size_t>(Options.Clamped().PageMemoryBytes()));
    m_rendererWatch.Watch(m_page, RendererLimit());
    if (!m_gate.InRun())
        return;
    TFetchOptions rules = Options.Clamped();
    // robots.txt is matched with the agent the pages are asked with.
    if (rules.UserAgent.isEmpty())
        rules.UserAgent = m_profile->httpUserAgent().toUtf8();
    // Pages are rendered ahead only for hosts without a delay (see
    // MayRenderAhead): a host's requests go one page at a time.
    m_gate.SetRules(rules, 1);
    m_ahead.TopUp();
}

void TWebEngineBrowser::EndRun() {
    m_ahead.DropAll();
    m_runScroll.reset();
    // Loads that waited for robots.txt or for their host go ahead as
    // outside a run.
    m_polite.Resume(m_gate.EndRun());
}

void TWebEngineBrowser::ClearCookiesAndCache() {
    // Pages rendering ahead go with their profiles; the coming entries are
    // rendered anew.
    m_ahead.DropPages();
    m_profile->cookieStore()->deleteAllCookies();
    m_profile->clearHttpCache();
}

// --- rendering ahead -------------------------------------------------------------

int TWebEngineBrowser::PagesAhead() const {
    return m_ahead.Pages();
}

void TWebEngineBrowser::SetComingEntries(const QStringList& URLs) {
    m_ahead.SetComing(URLs);
}

void TWebEngineBrowser::AddComingEntries(const QStringList& URLs) {
    m_ahead.AddComing(URLs);
}

int TWebEngineBrowser::ComingEntriesAhead() const {
    return m_gate.InRun() ? m_ahead.Window() : 0;
}

void TWebEngineBrowser::FinishClaim() {
    std::unique_ptr<TAheadPage> ahead = m_ahead.TakeClaim();
    if (!ahead)
        return;
    // The cookies the page started with must be those the page shown holds
    // now, as in the entry's turn.
    if (ahead->State == TAheadPage::TState::Ready && m_cookies->Holds(ahead->SeedCookies)) {
        HandOver(*ahead);
        return;
    }
    m_ahead.Drop(ahead.get());
    // Loaded in its turn, as the load begun by Navigate.
    const QUrl url = ahead->Url;
    m_refererInterceptor->Expect(url, {});
    m_awaitingStart = true;
    m_startTimer.start();
    m_page->load(url);
}

void TWebEngineBrowser::HandOver(TAheadPage& Ahead) {
    QWebEnginePage* before = SwapIn(Ahead);
    // The reports of a load in its turn: its start as the page reports it,
    // then its end.
    ReportLoadStarted(m_loadingUrl);
    if (Ahead.Unsettled)
        ReportLoadDoneUnsettled(m_settleMaxMs);
    else
        ReportLoadDone();
    EndLoading();
    m_ahead.TopUp();
    m_ahead.EmptyFreePage(before);
}

QWebEnginePage* TWebEngineBrowser::SwapIn(TAheadPage& Ahead) {
    m_scripts.Abort(TScriptExit::Navigated);
    QWebEnginePage* before = m_page;
    disconnect(before, nullptr, this, nullptr);
    TPageSet shown = m_ahead.TakeSet(Ahead);
    // The page rendered ahead, with its profile, is the run's from now on;
    // the one before is free for rendering ahead.
    TPageSet old{m_profile, m_refererInterceptor, m_page, m_offscreenView, m_cookies};
    m_profile = shown.Profile;
    m_refererInterceptor = shown.Interceptor;
    m_page = shown.Page;
    m_cookies = shown.Cookies;
    if (m_view) {
        std::swap(old.View, shown.View);
        m_view->setPage(m_page);
        if (old.View)
            old.View->setPage(before);
    } else {
        m_offscreenView = shown.View;
    }
    ConnectPage();
    m_ahead.AddFree(old);
    before->triggerAction(QWebEnginePage::Stop);

    m_scripts.SetPage(m_page);
    m_requestUrl = m_page->url();
    m_loadingUrl = UrlText(Ahead.Url);
    m_committed = true;
    m_failedUrl.clear();
    return before;
}

} // namespace linkvane
