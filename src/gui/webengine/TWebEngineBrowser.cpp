#include "gui/webengine/TWebEngineBrowser.h"

#include "browser/BrowserUrl.h"
#include "browser/SnapshotCheck.h"
#include "browser/fetch/FetchTools.h"
#include "gui/webengine/BrowserEngine.h"
#include "gui/webengine/CookieLog.h"
#include "gui/webengine/PageScripts.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/TextTrim.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>

namespace linkvane {
namespace {

/// The attribute that carries each element's index in a numbered snapshot.
const QString IdAttribute = QStringLiteral("data-linkvane-index");

const char* const NoLongerInPage = "The element is no longer in the page";

/// A new window opened within this long after a click of ours counts as
/// opened by that click.
constexpr int ClickWindowMs = 1000;

/// Chromium's net::ERR_UNSAFE_REDIRECT.
constexpr int UnsafeRedirectError = -311;

QString RedirectRefusal() {
    return QStringLiteral(
        "The page redirects to a local file or to another address that a page may not open");
}

/// The reason of a failed load; Chromium leaves some without a text.
QString FailureOf(const QWebEngineLoadingInfo& Info) {
    const QString text = Info.errorString().trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The page could not be loaded (error %1)").arg(Info.errorCode());
}

/// Chromium's network errors after which the same load may well succeed
/// later: time-outs, closed, reset, refused or failed connections, names
/// that did not resolve, an empty answer.
bool IsTransientFailure(const QWebEngineLoadingInfo& Info) {
    switch (Info.errorCode()) {
    case -7:   // ERR_TIMED_OUT
    case -21:  // ERR_NETWORK_CHANGED
    case -100: // ERR_CONNECTION_CLOSED
    case -101: // ERR_CONNECTION_RESET
    case -102: // ERR_CONNECTION_REFUSED
    case -103: // ERR_CONNECTION_ABORTED
    case -104: // ERR_CONNECTION_FAILED
    case -105: // ERR_NAME_NOT_RESOLVED
    case -106: // ERR_INTERNET_DISCONNECTED
    case -109: // ERR_ADDRESS_UNREACHABLE
    case -118: // ERR_CONNECTION_TIMED_OUT
    case -137: // ERR_NAME_RESOLUTION_FAILED
    case -324: // ERR_EMPTY_RESPONSE
        return Info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
               Info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain;
    default:
        return false;
    }
}

QString UrlText(const QUrl& Url) {
    return QString::fromStdString(NormalizeURL(Url.toString(QUrl::FullyEncoded).toStdString()));
}

} // namespace

/// The page, with console messages of page scripts kept out of the program's
/// output, and every navigation asked of the browser first.
class TWebEngineBrowser::TPage final : public QWebEnginePage {
public:
    TPage(QWebEngineProfile* Profile, TWebEngineBrowser* Browser)
        : QWebEnginePage(Profile, Browser), m_browser(Browser) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& Message, int,
                                  const QString&) override {
        m_browser->OnConsoleMessage(this, Message);
    }
    bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override {
        return m_browser->AcceptNavigation(this, Url, Type, IsMainFrame);
    }
    void javaScriptAlert(const QUrl& Origin, const QString& Message) override {
        if (!m_browser->AnswerDialog(this, QStringLiteral("alert"), Message,
                                     QStringLiteral("dismissed")))
            QWebEnginePage::javaScriptAlert(Origin, Message);
    }
    bool javaScriptConfirm(const QUrl& Origin, const QString& Message) override {
        if (m_browser->AnswerDialog(this, QStringLiteral("confirm"), Message, QStringLiteral("no")))
            return false;
        return QWebEnginePage::javaScriptConfirm(Origin, Message);
    }
    bool javaScriptPrompt(const QUrl& Origin, const QString& Message, const QString& Default,
                          QString* Result) override {
        if (m_browser->AnswerDialog(this, QStringLiteral("prompt"), Message,
                                    QStringLiteral("cancelled")))
            return false;
        return QWebEnginePage::javaScriptPrompt(Origin, Message, Default, Result);
    }

private:
    TWebEngineBrowser* m_browser;
};

/// Chromium takes no Referer from the headers of a request it is asked to
/// load; this puts the one Navigate2 was given on that page's request.
class TWebEngineBrowser::TRefererInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void Expect(const QUrl& Url, const QByteArray& Referer) {
        m_url = Url;
        m_referer = Referer;
    }
    void interceptRequest(QWebEngineUrlRequestInfo& Info) override {
        if (m_referer.isEmpty() ||
            Info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        if (Info.requestUrl() == m_url)
            Info.setHttpHeader("Referer", m_referer);
        m_referer.clear();
    }

private:
    QUrl m_url;
    QByteArray m_referer;
};

/// Marks a page script under way for as long as it lives (unless the
/// browser is gone by then).
class TWebEngineBrowser::TScriptScope {
public:
    explicit TScriptScope(TWebEngineBrowser* Browser) : m_browser(Browser) {
        Browser->m_inScript = true;
    }
    ~TScriptScope() {
        if (m_browser)
            m_browser->m_inScript = false;
    }
    bool Alive() const { return !m_browser.isNull(); }

private:
    QPointer<TWebEngineBrowser> m_browser;
};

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
    SwitchOffSandboxForRoot();
    const TPageSet set = MakePageSet();
    m_profile = set.Profile;
    m_refererInterceptor = set.Interceptor;
    m_page = set.Page;
    m_offscreenView = set.View;
    m_cookies = set.Cookies;
    ConnectPage();

    connect(&m_gate, &TPoliteGate::RulesReady, this, [this](const QList<quint64>& Waiting) {
        ResumeWaitingLoads(Waiting);
        // Entries of hosts whose rules came in may be rendered ahead now.
        TopUpAhead();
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

    StartPageProcess(m_page, true);
}

TWebEngineBrowser::TPageSet TWebEngineBrowser::MakePageSet() {
    TPageSet set;
    set.Profile = new QWebEngineProfile(this); // off the record: cookies and cache in memory
    if (m_profile)
        set.Profile->setHttpUserAgent(m_profile->httpUserAgent());
    set.Interceptor = new TRefererInterceptor(set.Profile);
    set.Profile->setUrlRequestInterceptor(set.Interceptor);
    set.Cookies = new TCookieLog(set.Profile->cookieStore(), set.Profile);
    set.Page = new TPage(set.Profile, this);
    QWebEngineSettings* settings = set.Page->settings();
    // A failed load gets our own error document (see EndWithFailure), not
    // Chromium's error page, which scripts cannot read.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    ApplyPageSettings(set.Page);
    set.View = MakeOffscreenView(set.Page);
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
}

void TWebEngineBrowser::InstallSettleScript() {
    // Pages rendering ahead are made anew after a change of the settings.
    ApplyPageSettings(m_page);
}

QWebEngineView* TWebEngineBrowser::MakeOffscreenView(QWebEnginePage* Page) const {
    // A page without a view is 0 x 0 pixels: content that loads when it
    // becomes visible never would, and media queries pick a phone's layout.
    // A view that is never put on screen gives it a desktop's viewport (it
    // needs the widgets of a QApplication).
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* view = new QWebEngineView;
    view->setAttribute(Qt::WA_DontShowOnScreen);
    // On a real display (a second browser beside the window's own) the
    // page's surface may still be mapped: a frameless window that the
    // window manager leaves alone, far off the screen. (The off-screen
    // platform maps nothing.)
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                             Qt::WindowDoesNotAcceptFocus);
        view->move(-32000, -32000);
    }
    view->setPage(Page);
    view->resize(m_viewport);
    view->show();
    return view;
}

void TWebEngineBrowser::SizeOffscreenView() {
    // Pages rendering ahead are made anew after a change of the settings.
    if (m_view)
        return;
    if (!m_offscreenView)
        m_offscreenView = MakeOffscreenView(m_page);
    if (m_offscreenView)
        m_offscreenView->resize(m_viewport);
}

void TWebEngineBrowser::StartPageProcess(QWebEnginePage* Page, bool Shown) {
    // Chromium starts the process that runs the page with the first load,
    // which takes a while; it is begun here with an empty page that is not
    // reported (nothing counts as navigated yet), without waiting for it, so
    // the first page finds the process started or well on its way.
    auto started = std::make_shared<QMetaObject::Connection>();
    QPointer<QWebEnginePage> page(Page);
    *started = connect(Page, &QWebEnginePage::loadFinished, this, [this, started, page, Shown] {
        QObject::disconnect(*started);
        // Without a view the page counts as hidden, and Chromium then holds
        // back the timers and animation frames that scripts build pages
        // with. (The page takes this only once it has started.)
        if (page && (!Shown || !m_view))
            page->setVisible(true);
    });
    Page->setUrl(QUrl(QStringLiteral("about:blank")));
}

TWebEngineBrowser::~TWebEngineBrowser() {
    m_clickRouter.reset();
    if (m_abortWait)
        m_abortWait(TScriptExit::Destroyed);
    DropAllAhead();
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
    m_holdAhead = false;
    // An entry rendered ahead is the page of a plain GET of its address.
    if (PostData.isEmpty() && Headers.trimmed().isEmpty()) {
        if (std::unique_ptr<TAhead> ahead = ClaimAhead(url)) {
            if (m_abortWait)
                m_abortWait(TScriptExit::Navigated);
            ++m_politeToken;
            m_politeWaiting = false;
            StartNavigation(UrlText(url));
            m_awaitingStart = false;
            m_startTimer.stop();
            m_claim = std::move(ahead);
            if (m_claim->State == TAhead::TState::Ready)
                // On the event loop, so the caller sees the loading state first.
                QTimer::singleShot(0, this, [this, claim = m_claim.get()] {
                    if (m_claim.get() == claim)
                        FinishClaim();
                });
            TopUpAhead();
            return;
        }
    }
    auto headers = ParseHeaderLines(Headers);
    QByteArray referer;
    for (auto it = headers.begin(); it != headers.end();) {
        if (it->first.compare("Referer", Qt::CaseInsensitive) == 0) {
            referer = it->second;
            it = headers.erase(it);
        } else {
            ++it;
        }
    }
    LoadPolitely(url, [this, url, referer, PostData, headers] {
        m_refererInterceptor->Expect(url, referer);
        // Chromium moves to another fragment of the document shown without
        // a load of its own (no load reports): the new address is the end.
        const QUrl shown = m_page->url();
        const bool sameDocument =
            url.hasFragment() && url != shown && !m_page->isLoading() && !m_loading &&
            m_failedUrl.isEmpty() && !m_renderGone &&
            url.adjusted(QUrl::RemoveFragment) == shown.adjusted(QUrl::RemoveFragment);
        StartNavigation(UrlText(url));
        if (PostData.isEmpty() && headers.isEmpty()) {
            m_sameDocumentUrl = sameDocument ? url : QUrl();
            m_page->load(url);
            return;
        }
        QWebEngineHttpRequest request(url, PostData.isEmpty() ? QWebEngineHttpRequest::Get
                                                              : QWebEngineHttpRequest::Post);
        if (!PostData.isEmpty())
            request.setPostData(PostData);
        for (const auto& [name, value] : headers)
            request.setHeader(name, value);
        m_page->load(request);
    });
    TopUpAhead();
}

void TWebEngineBrowser::LoadPolitely(const QUrl& Url, std::function<void()> Load) {
    // A newer navigation replaces a load still waiting.
    const quint64 token = ++m_politeToken;
    m_politeWaiting = false;
    if (!m_gate.Polite(Url)) {
        Load();
        return;
    }
    // The page before stays untouched until the load may go: nothing of it
    // can end the load that waits. Busy says the load is under way.
    m_politeWaiting = true;
    m_politeUrl = UrlText(Url);
    PassGate(Url, token, std::move(Load));
}

void TWebEngineBrowser::PassGate(const QUrl& Url, quint64 Token, std::function<void()> Load) {
    // Stop, or another navigation, replaced the load meanwhile.
    const auto current = [this, Token] { return m_politeWaiting && Token == m_politeToken; };
    if (!current())
        return;
    const quint64 id = ++m_nextWaitingId;
    QString refusal;
    const auto send = [this, current, Load] {
        if (!current())
            return;
        m_politeWaiting = false;
        Load();
    };
    switch (m_gate.Pass(Url, id, send, refusal)) {
    case TPoliteGate::TWay::Go:
        return;
    case TPoliteGate::TWay::Wait:
        m_waitingForRules[id] = {Url, Token, std::move(Load)};
        return;
    case TPoliteGate::TWay::Refuse:
        // Ended on the event loop, so a caller sees the loading state first.
        QTimer::singleShot(0, this, [this, current, Url, refusal] {
            if (!current())
                return;
            m_politeWaiting = false;
            StartNavigation(UrlText(Url));
            EndWithFailure(UrlText(Url), refusal);
        });
        return;
    }
}

void TWebEngineBrowser::RenavigatePolitely(const QUrl& Url, const QUrl& Source) {
    // Busy from now on; the load itself not from inside Chromium's question
    // to us.
    const quint64 token = ++m_politeToken;
    m_politeWaiting = true;
    m_politeUrl = UrlText(Url);
    QTimer::singleShot(0, this, [this, token, Url, Source] {
        if (!m_politeWaiting || token != m_politeToken)
            return;
        LoadPolitely(Url, [this, Url, Source] {
            m_refererInterceptor->Expect(Url, Source.toEncoded(QUrl::RemoveFragment));
            StartNavigation(UrlText(Url));
            m_page->load(Url);
        });
    });
}

bool TWebEngineBrowser::AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type,
                                         bool IsMainFrame) {
    if (Page != m_page) {
        // A page rendering ahead (or an empty one): its own loads go.
        if (Type == QWebEnginePage::NavigationTypeTyped)
            return true;
        TAhead* ahead = AheadOf(Page);
        if (!ahead)
            return false;
        // A redirect goes on as in the entry's turn unless the run would
        // space it out or ask robots.txt about it; anything else the page
        // does of itself (a script's navigation) is left to its turn, and
        // so is a frame it may not load.
        const bool goesOn = IsMainFrame ? Type == QWebEnginePage::NavigationTypeRedirect &&
                                              MayLeadTo(ahead->Url, Url) && !m_gate.Polite(Url)
                                        : MayLeadTo(Page->url(), Url);
        if (!goesOn)
            DropAhead(ahead);
        return goesOn;
    }
    // The page shown goes away for an entry rendered ahead.
    if (m_claim && IsMainFrame)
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
        if (TAhead* ahead = AheadOf(Page))
            DropAhead(ahead);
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
        if (TAhead* ahead = AheadOf(Page))
            DropAhead(ahead);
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
    m_outlined = false;
    m_failedUrl.clear();
    m_carriedUrl.clear();
    m_refusedFrames.clear();
    m_sameDocumentUrl.clear();
    ShowPlaceholder(Url);
    m_startTimer.start();
    ReportLoadStarted(Url);
    m_loadStatus = StatusText();
}

void TWebEngineBrowser::ShowPlaceholder(const QString& Url) {
    // Until the new page is read, its document is an empty one at its
    // address: the page before must never stand for it.
    m_document = BlankDocument(Url.isEmpty() ? std::string("about:blank") : Url.toStdString());
    m_document.SetOwner(m_clickRouter);
    m_snapshotDocs.clear();
    m_snapshotToken.clear();
    m_snapshotGeneration = 0;
}

void TWebEngineBrowser::Stop() {
    if (m_abortWait)
        m_abortWait(TScriptExit::Stopped);
    if (std::unique_ptr<TAhead> claim = std::move(m_claim)) {
        // The entry's page, as far as it has come, is what its turn would
        // show when stopped now: a page still loading keeps what arrived.
        const bool shows = claim->State == TAhead::TState::Settling ||
                           claim->State == TAhead::TState::Ready ||
                           (claim->State == TAhead::TState::Loading && claim->Committed);
        if (shows && m_cookies->Holds(claim->SeedCookies)) {
            const bool ready = claim->State == TAhead::TState::Ready;
            SwapIn(*claim);
            HoldAhead();
            ReportLoadStarted(m_loadingUrl);
            if (ready) {
                ReportLoadDone();
            } else {
                m_page->triggerAction(QWebEnginePage::Stop);
                ReportLoadStopped();
            }
            EndLoading();
            return;
        }
        DropAhead(claim.get());
        HoldAhead();
        // The page shown still is the one before: as a load of which
        // nothing came, an error document stands for the entry.
        EndWithFailure(m_loadingUrl, NoAnswerFailure(), true);
        return;
    }
    HoldAhead();
    if (m_politeWaiting) {
        // A load still waiting for robots.txt or its host never goes.
        m_politeWaiting = false;
        ++m_politeToken;
        StartNavigation(m_politeUrl);
        EndWithFailure(m_politeUrl, NoAnswerFailure(), true);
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

void TWebEngineBrowser::HoldAhead() {
    // Nothing goes on ahead of a run that was stopped; a run that goes on
    // after a page was cut off renders its coming entries ahead again from
    // its next navigation on.
    DropPagesAhead();
    m_holdAhead = true;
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
    m_document = ErrorPageDocument(Url, Failure);
    m_document.SetOwner(m_clickRouter);
    m_snapshotDocs.clear();
    m_snapshotSerial = m_pageSerial;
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
    if (m_claim)
        return;
    switch (Info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (!m_carriedUrl.isEmpty()) {
            // The empty page that carries a failure (see ShowFailure).
            m_renderGone = false;
            m_awaitingStart = false;
            m_startTimer.stop();
            return;
        }
        // Also a load the page began by itself (a script, a link clicked).
        if (!m_awaitingStart)
            ++m_pageSerial;
        CancelSettling();
        m_renderGone = false;
        m_committed = false;
        m_loading = true;
        m_awaitingStart = false;
        m_startTimer.stop();
        m_loadingUrl = UrlText(Info.url());
        m_failedUrl.clear();
        m_refusedFrames.clear();
        ShowPlaceholder(m_loadingUrl);
        ReportLoadStarted(m_loadingUrl);
        m_loadStatus = StatusText();
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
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
            return;
        } else if (Info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            FinishLoad();
            return;
        } else if (!m_committed && Info.errorCode() == UnsafeRedirectError) {
            // Chromium refused where the page redirects to (a local file, or
            // another address a page may not open) before telling us where.
            const QString url = UrlText(Info.url());
            LogLoadRefused(url, QString(), RedirectRefusal());
            EndWithFailure(url, RedirectRefusal());
            return;
        } else if (!m_committed) {
            EndWithFailure(UrlText(Info.url()), FailureOf(Info), IsTransientFailure(Info));
            return;
        } else if (Info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
            ReportLoadStopped();
        } else {
            ReportLoadFailed(UrlText(Info.url()), FailureOf(Info));
        }
        EndLoading();
        return;
    }
}

// --- settling ------------------------------------------------------------------

void TWebEngineBrowser::FinishLoad() {
    // Without scripts nothing changes the page after its load.
    if (m_settleMs <= 0 || m_settleMaxMs <= 0 || m_renderGone ||
        !m_page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled)) {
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
    m_settler.Start(m_page, {m_settleMs, m_settleMaxMs, m_scriptTimeoutMs},
                    !AfterClick && m_scrollThrough);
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
    EndUnresponsivePage();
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
    if (!m_loading || m_claim || Progress <= 0 || Progress >= 100)
        return;
    ReportLoadProgress(m_loadingUrl, Progress);
}

void TWebEngineBrowser::OnUrlChanged() {
    if (!m_navigated || m_claim)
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
    // The end of a process ended for not answering may be reported only
    // after the next load began; it says nothing about that load.
    if (m_endedProcess) {
        m_endedProcess = false;
        return;
    }
    m_renderGone = true;
    if (m_abortWait)
        m_abortWait(TScriptExit::Destroyed);
    SetStatusText(QStringLiteral("The page's process ended"));
    if (m_loading)
        EndLoading();
}

bool TWebEngineBrowser::Busy() const {
    return m_loading || m_politeWaiting;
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

// --- page scripts ------------------------------------------------------------

TWebEngineBrowser::TScriptExit
TWebEngineBrowser::RunScript(const QString& Name, const QJsonObject& Args, QVariant& Result) {
    if (m_renderGone)
        return TScriptExit::Destroyed;
    struct TWait {
        QEventLoop Loop;
        QVariant Value;
        bool Done = false;
        TScriptExit Exit = TScriptExit::TimedOut;
        void Finish(TScriptExit How, const QVariant& V = {}) {
            if (Done)
                return;
            Done = true;
            Exit = How;
            Value = V;
            Loop.quit();
        }
    };
    auto wait = std::make_shared<TWait>();
    std::weak_ptr<TWait> weak = wait;
    m_page->runJavaScript(PageScriptCall(Name, Args), QWebEngineScript::ApplicationWorld,
                          [weak](const QVariant& Value) {
                              if (auto w = weak.lock())
                                  w->Finish(TScriptExit::Result, Value);
                          });
    // Every way the answer can fail to come ends the wait: a new document
    // (its scripts' answers are lost), the page or its process gone, Stop,
    // and the time-out.
    QEventLoop* loop = &wait->Loop;
    TWait* w = wait.get();
    connect(m_page, &QWebEnginePage::loadStarted, loop, [w] { w->Finish(TScriptExit::Navigated); });
    // A page that changes its own address (history.pushState) keeps its
    // document, and the answer still comes.
    QWebEnginePage* page = m_page;
    connect(m_page, &QWebEnginePage::urlChanged, loop, [w, page] {
        if (page->isLoading())
            w->Finish(TScriptExit::Navigated);
    });
    connect(m_page, &QObject::destroyed, loop, [w] { w->Finish(TScriptExit::Destroyed); });
    QTimer::singleShot(m_scriptTimeoutMs, loop, [w] { w->Finish(TScriptExit::TimedOut); });
    auto previousAbort = std::move(m_abortWait);
    m_abortWait = [w](TScriptExit How) { w->Finish(How); };

    QPointer<TWebEngineBrowser> self(this);
    if (!wait->Done)
        wait->Loop.exec();
    if (!self)
        return TScriptExit::Destroyed;
    m_abortWait = std::move(previousAbort);
    Result = wait->Value;
    if (wait->Exit == TScriptExit::TimedOut) {
        EndUnresponsivePage();
        if (!self)
            return TScriptExit::Destroyed;
    }
    return wait->Exit;
}

void TWebEngineBrowser::EndUnresponsivePage() {
    // A page whose scripts never give the thread back holds its process,
    // and every later page of its site would wait for it in vain; the
    // process is ended, and the next navigation starts a new one.
    // A navigation begun before the page learns of the end would be sent to
    // the dying process and fail, so the end is waited for.
    const qint64 pid = m_page->renderProcessPid();
    m_renderGone = true;
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
        m_endedProcess = true;
        QEventLoop loop;
        connect(m_page, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
        connect(m_page, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(ProcessEndTimeoutMs, &loop, &QEventLoop::quit);
        QPointer<TWebEngineBrowser> self(this);
        loop.exec();
        if (!self)
            return;
    }
    SetStatusText(QStringLiteral("The page stopped answering and was closed"));
}

// --- the document ------------------------------------------------------------

TNode TWebEngineBrowser::Document() const {
    // The snapshot held: reading it never asks the page (and so never runs
    // an event loop); RefreshDocument brings it up to date.
    return m_navigated ? m_document : TNode();
}

void TWebEngineBrowser::RefreshDocument() {
    if (m_navigated)
        TakeSnapshot();
}

void TWebEngineBrowser::TakeSnapshot() {
    // A query made while a snapshot is under way (from an event handled
    // during the wait) sees the snapshot held.
    if (m_inScript || !m_page)
        return;
    // An error document stands for a page that did not load.
    if (!m_failedUrl.isEmpty())
        return;
    bool numbered = false;
    bool done = false;
    {
        TScriptScope scope(this);
        for (int attempt = 0; attempt < 3 && !done; ++attempt) {
            QJsonObject args{{QStringLiteral("token"), m_snapshotToken},
                             {QStringLiteral("generation"), m_snapshotGeneration},
                             {QStringLiteral("force"), numbered},
                             {QStringLiteral("numbered"), numbered},
                             {QStringLiteral("idAttribute"), IdAttribute}};
            QVariant result;
            const TScriptExit exit = RunScript(QStringLiteral("snapshot"), args, result);
            if (!scope.Alive())
                return;
            // A new document is asked next. Stop ends the wait (a page may hang),
            // but the page under way is still read: it is finished, not dropped.
            if (exit == TScriptExit::Navigated || exit == TScriptExit::Stopped)
                continue;
            if (exit != TScriptExit::Result)
                break;
            const QVariantMap map = result.toMap();
            if (map.isEmpty())
                break; // the script failed: the page holds no document it can read
            if (map.contains(QStringLiteral("unchanged"))) {
                done = true;
                break;
            }
            if (ParseSnapshot(map)) {
                m_snapshotSerial = m_pageSerial;
                done = true;
                break;
            }
            // The parser built the page's elements differently than the browser
            // holds them; number every element instead.
            numbered = true;
        }
    }
    if (done)
        return;
    // The page cannot be read (its scripts hang, its process ended). The
    // snapshot of an earlier page must not stand for it.
    if (m_snapshotSerial != m_pageSerial || !VarHasValue(m_document)) {
        const QString url = LocationURL();
        m_document = BlankDocument(url.isEmpty() ? "about:blank" : url.toStdString());
        m_document.SetOwner(m_clickRouter);
        m_snapshotDocs.clear();
        m_snapshotSerial = m_pageSerial;
    }
}

bool TWebEngineBrowser::ParseSnapshot(const QVariantMap& Snapshot) {
    const QVariantList docs = Snapshot.value(QStringLiteral("docs")).toList();
    if (docs.isEmpty())
        return false;
    std::vector<TSnapshotDoc> parsed;
    parsed.reserve(static_cast<size_t>(docs.size()));
    for (const QVariant& entry : docs) {
        const QVariantMap d = entry.toMap();
        TSnapshotDoc doc;
        doc.Numbered = d.value(QStringLiteral("numbered")).toBool();
        const QByteArray html = d.value(QStringLiteral("html")).toString().toUtf8();
        TDocumentOptions options;
        options.URL = NormalizeURL(d.value(QStringLiteral("url")).toString().toStdString());
        options.ForceUtf8 = true;
        // The page's own encoding, which its links' queries are written in.
        options.Charset = d.value(QStringLiteral("charset")).toString().toStdString();
        options.Scripting = true;
        if (doc.Numbered)
            options.ExternalIdAttribute = IdAttribute.toStdString();
        doc.Document = ParseHtmlDocument(
            std::string_view(html.constData(), static_cast<size_t>(html.size())), options);
        // Clicks reach live elements by their index: the parsed document
        // must hold exactly the page's elements, in the page's order.
        if (!doc.Numbered &&
            (doc.Document.All().Length() != d.value(QStringLiteral("count")).toInt() ||
             !ElementsMatchSerialization(
                 doc.Document,
                 std::string_view(html.constData(), static_cast<size_t>(html.size())))))
            return false;
        doc.Document.SetOwner(m_clickRouter);
        const int parent = d.value(QStringLiteral("parent")).toInt();
        const int frameIndex = d.value(QStringLiteral("frameIndex")).toInt();
        if (parent >= 0 && static_cast<size_t>(parent) < parsed.size()) {
            const TNode frame = ElementAt(parsed[static_cast<size_t>(parent)], frameIndex);
            const std::string tag = frame.IsElement() ? frame.TagName() : std::string();
            if (tag == "IFRAME" || tag == "FRAME")
                frame.SetContentDocument(doc.Document);
        }
        parsed.push_back(std::move(doc));
    }
    m_snapshotDocs = std::move(parsed);
    MarkRefusedFrames();
    m_document = m_snapshotDocs.front().Document;
    m_snapshotToken = Snapshot.value(QStringLiteral("token")).toString();
    m_snapshotGeneration = Snapshot.value(QStringLiteral("generation")).toInt();
    return true;
}

void TWebEngineBrowser::MarkRefusedFrames() {
    if (m_refusedFrames.isEmpty())
        return;
    for (const TSnapshotDoc& doc : m_snapshotDocs) {
        for (const char* tag : {"IFRAME", "FRAME"}) {
            const TNode frames = doc.Document.All().Tags(tag);
            for (int32_t i = 0, n = frames.Length(); i < n; ++i) {
                const TNode frame = frames.Item(i);
                const QString src = QString::fromStdString(frame.Src());
                if (!m_refusedFrames.contains(src))
                    continue;
                TNode error = ErrorPageDocument(src, LocalFileRefusal());
                error.SetOwner(m_clickRouter);
                frame.SetContentDocument(error);
            }
        }
    }
}

TNode TWebEngineBrowser::ElementAt(const TSnapshotDoc& Doc, int Index) {
    if (Index < 0)
        return {};
    if (!Doc.Numbered)
        return Doc.Document.All().Item(Index);
    for (const char* tag : {"IFRAME", "FRAME"}) {
        const TNode frames = Doc.Document.All().Tags(tag);
        for (int32_t i = 0, n = frames.Length(); i < n; ++i)
            if (frames.Item(i).ExternalId() == Index)
                return frames.Item(i);
    }
    return {};
}

// --- clicks --------------------------------------------------------------------

void TWebEngineBrowser::ClickElement(const TNode& Element) {
    if (m_inScript || !Element.IsElement())
        return;
    size_t docIndex = 0;
    const int64_t index = LiveIndex(Element, docIndex);
    if (index < 0)
        throw Exception(NoLongerInPage);
    QJsonObject attributes;
    for (const char* name : {"id", "name", "href"})
        attributes.insert(QLatin1String(name),
                          QString::fromStdString(Element.GetRawAttribute(name)));
    QJsonObject args{{QStringLiteral("token"), m_snapshotToken},
                     {QStringLiteral("generation"), m_snapshotGeneration},
                     {QStringLiteral("doc"), static_cast<int>(docIndex)},
                     {QStringLiteral("index"), static_cast<qint64>(index)},
                     {QStringLiteral("tag"), QString::fromStdString(LowerAscii(Element.TagName()))},
                     {QStringLiteral("attributes"), attributes}};
    TScriptExit exit = TScriptExit::Destroyed;
    QVariant result;
    {
        TScriptScope scope(this);
        m_lastClick.start();
        exit = RunScript(QStringLiteral("click"), args, result);
        if (!scope.Alive())
            return;
    }
    // Handlers may have changed the page; the next query looks.
    if (exit == TScriptExit::Result && !result.toBool())
        throw Exception(NoLongerInPage);
    // A handler that fetches and replaces content is waited for as a load is.
    if (exit == TScriptExit::Result && !m_loading && m_settleMs > 0 && !m_renderGone &&
        m_page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled)) {
        m_loading = true;
        StartSettling(true);
    }
}

int64_t TWebEngineBrowser::LiveIndex(const TNode& Element, size_t& DocIndex) const {
    if (!Element.IsElement())
        return -1;
    const TNode doc = Element.OwnerDocument();
    DocIndex = 0;
    while (DocIndex < m_snapshotDocs.size() && m_snapshotDocs[DocIndex].Document != doc)
        ++DocIndex;
    // An element of an earlier snapshot, or one the query engine made, has
    // no live element behind it.
    if (DocIndex == m_snapshotDocs.size())
        return -1;
    return m_snapshotDocs[DocIndex].Numbered ? Element.ExternalId() : Element.SourceIndex();
}

TNode TWebEngineBrowser::SnapshotElement(size_t DocIndex, int64_t Index) const {
    if (DocIndex >= m_snapshotDocs.size() || Index < 0)
        return {};
    const TSnapshotDoc& doc = m_snapshotDocs[DocIndex];
    const TNode all = doc.Document.All();
    if (!doc.Numbered)
        return Index < all.Length() ? all.Item(static_cast<int32_t>(Index)) : TNode();
    for (int32_t i = 0, n = all.Length(); i < n; ++i)
        if (all.Item(i).ExternalId() == Index)
            return all.Item(i);
    return {};
}

// --- workbench -----------------------------------------------------------------

bool TWebEngineBrowser::OutlineElements(const std::vector<TNode>& Elements, const TNode& Focus) {
    const bool clear = Elements.empty() && !VarHasValue(Focus);
    // Nothing drawn, nothing to remove: the page is not asked (so the
    // window may clear its outline at any time without a wait).
    if (clear && !m_outlined)
        return true;
    if (m_inScript || m_renderGone || !m_page)
        return false;
    const auto item = [this](const TNode& Element) -> QJsonValue {
        size_t docIndex = 0;
        const int64_t index = LiveIndex(Element, docIndex);
        if (index < 0)
            return QJsonValue();
        return QJsonObject{{QStringLiteral("doc"), static_cast<int>(docIndex)},
                           {QStringLiteral("index"), static_cast<qint64>(index)}};
    };
    QJsonArray items;
    for (const TNode& element : Elements) {
        const QJsonValue v = item(element);
        if (v.isObject())
            items.append(v);
    }
    const QJsonValue focus = item(Focus);
    QJsonObject args{{QStringLiteral("op"), QStringLiteral("outline")},
                     {QStringLiteral("token"), m_snapshotToken},
                     {QStringLiteral("generation"), m_snapshotGeneration},
                     {QStringLiteral("items"), items},
                     {QStringLiteral("focus"), focus}};
    QVariant result;
    TScriptScope scope(this);
    const TScriptExit exit = RunScript(QStringLiteral("workbench"), args, result);
    if (!scope.Alive())
        return false;
    const bool done = exit == TScriptExit::Result && result.toBool();
    m_outlined = !clear || !done;
    return done;
}

bool TWebEngineBrowser::SetPickHandler(std::function<void(const TNode& Picked)> Handler) {
    m_pickHandler = std::move(Handler);
    const bool on = static_cast<bool>(m_pickHandler);
    if (!m_pickTimer.isActive() && on) {
        m_pickTimer.setInterval(PickPollMs);
        disconnect(&m_pickTimer, nullptr, this, nullptr);
        connect(&m_pickTimer, &QTimer::timeout, this, &TWebEngineBrowser::PollPick);
    }
    if (!on)
        m_pickTimer.stop();
    if (m_renderGone || !m_page)
        return !on;
    // Not waited for: the mode is the page's, and a page busy in a script
    // of its own must not hold the window.
    m_page->runJavaScript(
        PageScriptCall(QStringLiteral("workbench"), {{QStringLiteral("op"), QStringLiteral("pick")},
                                                     {QStringLiteral("on"), on}}),
        QWebEngineScript::ApplicationWorld);
    if (on) {
        m_picksSeen = 0;
        m_pickAsking = false;
        m_pickPending = false;
        m_pickTimer.start();
    }
    return true;
}

void TWebEngineBrowser::PollPick() {
    if (!m_pickHandler || m_pickAsking || m_inScript || m_renderGone)
        return;
    if (m_pickPending) {
        TakePick();
        return;
    }
    m_pickAsking = true;
    QPointer<TWebEngineBrowser> self(this);
    m_page->runJavaScript(PageScriptCall(QStringLiteral("workbench"),
                                         {{QStringLiteral("op"), QStringLiteral("picked")}}),
                          QWebEngineScript::ApplicationWorld, [self](const QVariant& Value) {
                              if (!self)
                                  return;
                              self->m_pickAsking = false;
                              if (!self->m_pickHandler || !Value.isValid())
                                  return;
                              const int picks = Value.toInt();
                              if (picks < 0) {
                                  // A new page: the mode goes on there.
                                  self->SetPickHandler(std::move(self->m_pickHandler));
                                  return;
                              }
                              if (picks != self->m_picksSeen) {
                                  self->m_picksSeen = picks;
                                  // Taken at the next poll, not from inside the page's
                                  // answer: taking the pick runs scripts and waits for them.
                                  self->m_pickPending = true;
                              }
                          });
}

void TWebEngineBrowser::TakePick() {
    if (!m_pickHandler)
        return;
    auto handler = std::move(m_pickHandler);
    SetPickHandler({});
    // The picked element is found in a snapshot that holds the page as it is.
    RefreshDocument();
    QVariant result;
    TScriptExit exit = TScriptExit::Destroyed;
    {
        TScriptScope scope(this);
        exit = RunScript(QStringLiteral("workbench"),
                         {{QStringLiteral("op"), QStringLiteral("locate")}}, result);
        if (!scope.Alive())
            return;
    }
    TNode picked;
    if (exit == TScriptExit::Result && result.isValid()) {
        const QVariantMap at = result.toMap();
        picked = SnapshotElement(static_cast<size_t>(at.value(QStringLiteral("doc")).toInt()),
                                 at.value(QStringLiteral("index")).toLongLong());
    }
    handler(picked);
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
    out.ScrollThrough = m_scrollThrough;
    out.ViewportWidth = m_viewport.width();
    out.ViewportHeight = m_viewport.height();
    out.RenderAhead = m_renderAhead;
    return out;
}

void TWebEngineBrowser::ApplySettings(const TSettings& Settings) {
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, Settings.JavaScript);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, Settings.Images);
    // Pages rendered ahead with other settings would not be the pages the
    // run would read; the coming entries are rendered anew.
    DropPagesAhead();
    // An empty text brings back the engine's own user agent.
    m_profile->setHttpUserAgent(Settings.UserAgent.trimmed());
    m_renderAhead = std::max(0, Settings.RenderAhead);
    m_settleMs = std::max(0, Settings.SettleMs);
    m_settleMaxMs = std::max(0, Settings.SettleMaxMs);
    m_scrollThrough = Settings.ScrollThrough;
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
    if (!m_gate.InRun())
        return;
    TFetchOptions rules = Options.Clamped();
    // robots.txt is matched with the agent the pages are asked with.
    if (rules.UserAgent.isEmpty())
        rules.UserAgent = m_profile->httpUserAgent().toUtf8();
    // Pages are rendered ahead only for hosts without a delay (see
    // MayRenderAhead): a host's requests go one page at a time.
    m_gate.SetRules(rules, 1);
    TopUpAhead();
}

void TWebEngineBrowser::EndRun() {
    DropAllAhead();
    // Loads that waited for robots.txt or for their host go ahead as
    // outside a run.
    ResumeWaitingLoads(m_gate.EndRun());
}

void TWebEngineBrowser::ResumeWaitingLoads(const QList<quint64>& Waiting) {
    for (const quint64 id : Waiting) {
        const auto it = m_waitingForRules.find(id);
        if (it == m_waitingForRules.end())
            continue;
        const TWaitingLoad load = std::move(it->second);
        m_waitingForRules.erase(it);
        PassGate(load.Url, load.Token, load.Load);
    }
}

void TWebEngineBrowser::ClearCookiesAndCache() {
    // Pages rendering ahead go with their profiles; the coming entries are
    // rendered anew.
    DropPagesAhead();
    m_profile->cookieStore()->deleteAllCookies();
    m_profile->clearHttpCache();
}

// --- rendering ahead -------------------------------------------------------------

int TWebEngineBrowser::PagesAhead() const {
    int pages = static_cast<int>(m_freeSets.size()) + (m_claim ? 1 : 0);
    for (const auto& [index, ahead] : m_ahead)
        pages += ahead->Set.Page ? 1 : 0;
    return pages;
}

void TWebEngineBrowser::SetComingEntries(const QStringList& URLs) {
    DropAllAhead();
    m_coming.Set(TComingEntries::UrlsOf(URLs));
    TopUpAhead();
}

void TWebEngineBrowser::AddComingEntries(const QStringList& URLs) {
    m_coming.Add(TComingEntries::UrlsOf(URLs));
    TopUpAhead();
}

bool TWebEngineBrowser::UsesComingEntries() const {
    return m_gate.InRun() && m_renderAhead > 0;
}

TWebEngineBrowser::TAhead* TWebEngineBrowser::AheadOf(const QWebEnginePage* Page) const {
    if (!Page)
        return nullptr;
    if (m_claim && m_claim->Set.Page == Page)
        return m_claim.get();
    for (const auto& [index, ahead] : m_ahead)
        if (ahead->Set.Page == Page)
            return ahead.get();
    return nullptr;
}

bool TWebEngineBrowser::MayRenderAhead(const QUrl& Url) {
    if (!IsHttpUrl(Url) && !Url.isLocalFile())
        return false;
    // A host with a delay gets its pages one at a time, in the run's order.
    if (m_gate.DelayMs() > 0)
        return false;
    // Rendered ahead once the rules are in (asking starts reading them);
    // never when disallowed.
    return m_gate.AllowsAhead(Url);
}

void TWebEngineBrowser::TopUpAhead() {
    if (!m_gate.InRun() || m_renderAhead <= 0 || m_holdAhead)
        return;
    const qsizetype end = std::min(m_coming.End(), m_coming.Cursor() + m_renderAhead);
    for (qsizetype k = m_coming.Cursor(); k < end; ++k) {
        if (m_ahead.count(k))
            continue;
        const QUrl& url = m_coming.At(k);
        if (!MayRenderAhead(url))
            continue;
        // The pages alive besides the page shown stay within the setting.
        if (m_freeSets.empty() && PagesAhead() >= m_renderAhead)
            return;
        auto ahead = std::make_unique<TAhead>();
        ahead->Index = k;
        ahead->Url = url;
        if (!m_freeSets.empty()) {
            ahead->Set = m_freeSets.back();
            m_freeSets.pop_back();
        } else {
            ahead->Set = MakePageSet();
            StartPageProcess(ahead->Set.Page, false);
        }
        TAhead* a = ahead.get();
        m_ahead[k] = std::move(ahead);
        StartAhead(*a);
    }
}

void TWebEngineBrowser::StartAhead(TAhead& Ahead) {
    TAhead* ahead = &Ahead;
    QWebEnginePage* page = Ahead.Set.Page;
    ahead->Settler = std::make_unique<TPageSettler>(
        [this, ahead](TPageSettler::TEnd How) { OnAheadSettled(ahead, How); });
    connect(
        page, &QWebEnginePage::loadingChanged, this,
        [this, ahead](const QWebEngineLoadingInfo& Info) { OnAheadLoadingChanged(ahead, Info); });
    // Left to the entry's turn: windows the page opens, the end of its process.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this, ahead] { DropAhead(ahead); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, ahead] { DropAhead(ahead); });
    connect(page, &QWebEnginePage::urlChanged, this, [ahead](const QUrl& Url) {
        if (ahead->State == TAhead::TState::Loading && Url.scheme() != QLatin1String("about"))
            ahead->Committed = true;
    });
    // The profile starts with the cookies of the page shown, in their order.
    Ahead.SeedCookies = m_cookies->Cookies();
    Ahead.State = TAhead::TState::Seeding;
    Ahead.Committed = false;
    connect(Ahead.Set.Cookies, &TCookieLog::Replaced, this, [this, ahead] {
        if (ahead->State != TAhead::TState::Seeding)
            return;
        ahead->State = TAhead::TState::Loading;
        QWebEnginePage* page = ahead->Set.Page;
        if (!page->isLoading()) {
            page->load(ahead->Url);
            return;
        }
        // A load asked for while the page still goes to its empty page may
        // be lost to it: it is asked for once the page is there.
        auto loaded = std::make_shared<QMetaObject::Connection>();
        *loaded = connect(page, &QWebEnginePage::loadFinished, this, [ahead, page, loaded] {
            QObject::disconnect(*loaded);
            if (ahead->Set.Page == page && ahead->State == TAhead::TState::Loading)
                page->load(ahead->Url);
        });
    });
    Ahead.Set.Cookies->Replace(Ahead.SeedCookies);
}

void TWebEngineBrowser::OnAheadLoadingChanged(TAhead* Ahead, const QWebEngineLoadingInfo& Info) {
    // The empty page it started with or was emptied to, going away.
    if (Ahead->State != TAhead::TState::Loading || Info.url().scheme() == QLatin1String("about"))
        return;
    switch (Info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Chromium gives the status of a page that came over HTTP.
        if (Info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain ||
            (Info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
             Info.errorCode() < 400)) {
            QWebEnginePage* page = Ahead->Set.Page;
            if (m_settleMs <= 0 || m_settleMaxMs <= 0 ||
                !page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled)) {
                Ahead->State = TAhead::TState::Ready;
                OnAheadSettled(Ahead, TPageSettler::TEnd::Quiet);
                return;
            }
            Ahead->State = TAhead::TState::Settling;
            Ahead->Settler->Start(page, {m_settleMs, m_settleMaxMs, m_scriptTimeoutMs},
                                  m_scrollThrough);
            return;
        }
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // An error status or a failure is reported in the entry's turn.
    DropAhead(Ahead);
}

void TWebEngineBrowser::OnAheadSettled(TAhead* Ahead, TPageSettler::TEnd How) {
    if (How == TPageSettler::TEnd::Unresponsive) {
        DropAhead(Ahead);
        return;
    }
    Ahead->State = TAhead::TState::Ready;
    Ahead->Unsettled = How == TPageSettler::TEnd::Bound;
    if (m_claim.get() == Ahead)
        FinishClaim();
}

void TWebEngineBrowser::DropAhead(TAhead* Ahead) {
    if (Ahead->State == TAhead::TState::Dropped)
        return;
    Ahead->State = TAhead::TState::Dropped;
    if (Ahead->Settler)
        Ahead->Settler->Cancel();
    // The page goes back to the free ones, emptied on the event loop (this
    // may be called from inside the page's own question to us).
    const TPageSet set = Ahead->Set;
    Ahead->Set = {};
    if (set.Page) {
        disconnect(set.Page, nullptr, this, nullptr);
        disconnect(set.Cookies, nullptr, this, nullptr);
        m_freeSets.push_back(set);
        QPointer<QWebEnginePage> page(set.Page);
        QTimer::singleShot(0, this, [this, page] {
            if (page && !AheadOf(page) && page != m_page)
                page->triggerAction(QWebEnginePage::Stop);
            TopUpAhead();
            EmptyFreePage(page);
        });
    }
    if (m_claim.get() == Ahead)
        QTimer::singleShot(0, this, [this, Ahead] {
            if (m_claim.get() == Ahead)
                FinishClaim();
        });
}

void TWebEngineBrowser::DropAllAhead() {
    DropPagesAhead();
    m_coming.Clear();
    m_holdAhead = false;
}

void TWebEngineBrowser::DropPagesAhead() {
    for (auto& [index, ahead] : m_ahead)
        DropAhead(ahead.get());
    m_ahead.clear();
    if (m_claim) {
        DropAhead(m_claim.get());
        m_claim.reset();
    }
    // Their pages go as well: nothing of them stays loading or held.
    for (const TPageSet& set : m_freeSets) {
        delete set.View;
        delete set.Page;
        delete set.Profile;
    }
    m_freeSets.clear();
}

std::unique_ptr<TWebEngineBrowser::TAhead> TWebEngineBrowser::ClaimAhead(const QUrl& Url) {
    const qsizetype found = m_coming.Find(Url);
    if (found < 0)
        return nullptr;
    // Entries passed over (skipped) are not wanted any more.
    while (!m_ahead.empty() && m_ahead.begin()->first < found) {
        DropAhead(m_ahead.begin()->second.get());
        m_ahead.erase(m_ahead.begin());
    }
    m_coming.ClaimThrough(found);
    const auto it = m_ahead.find(found);
    if (it == m_ahead.end())
        return nullptr;
    std::unique_ptr<TAhead> ahead = std::move(it->second);
    m_ahead.erase(it);
    if (ahead->State == TAhead::TState::Dropped || ahead->State == TAhead::TState::Seeding) {
        DropAhead(ahead.get());
        return nullptr;
    }
    return ahead;
}

void TWebEngineBrowser::FinishClaim() {
    std::unique_ptr<TAhead> ahead = std::move(m_claim);
    if (!ahead)
        return;
    // The cookies the page started with must be those the page shown holds
    // now, as in the entry's turn.
    if (ahead->State == TAhead::TState::Ready && m_cookies->Holds(ahead->SeedCookies)) {
        HandOver(*ahead);
        return;
    }
    DropAhead(ahead.get());
    // Loaded in its turn, as the load begun by Navigate.
    const QUrl url = ahead->Url;
    m_refererInterceptor->Expect(url, {});
    m_awaitingStart = true;
    m_startTimer.start();
    m_page->load(url);
}

void TWebEngineBrowser::HandOver(TAhead& Ahead) {
    QWebEnginePage* before = SwapIn(Ahead);
    // The reports of a load in its turn: its start as the page reports it,
    // then its end.
    ReportLoadStarted(m_loadingUrl);
    if (Ahead.Unsettled)
        ReportLoadDoneUnsettled(m_settleMaxMs);
    else
        ReportLoadDone();
    EndLoading();
    TopUpAhead();
    EmptyFreePage(before);
}

QWebEnginePage* TWebEngineBrowser::SwapIn(TAhead& Ahead) {
    if (m_abortWait)
        m_abortWait(TScriptExit::Navigated);
    Ahead.Settler->Cancel();
    QWebEnginePage* before = m_page;
    disconnect(before, nullptr, this, nullptr);
    disconnect(Ahead.Set.Page, nullptr, this, nullptr);
    disconnect(Ahead.Set.Cookies, nullptr, this, nullptr);
    // The page rendered ahead, with its profile, is the run's from now on;
    // the one before is free for rendering ahead.
    TPageSet old{m_profile, m_refererInterceptor, m_page, m_offscreenView, m_cookies};
    m_profile = Ahead.Set.Profile;
    m_refererInterceptor = Ahead.Set.Interceptor;
    m_page = Ahead.Set.Page;
    m_cookies = Ahead.Set.Cookies;
    if (m_view) {
        std::swap(old.View, Ahead.Set.View);
        m_view->setPage(m_page);
        if (old.View)
            old.View->setPage(before);
    } else {
        m_offscreenView = Ahead.Set.View;
    }
    Ahead.Set = {};
    ConnectPage();
    m_freeSets.push_back(old);
    before->triggerAction(QWebEnginePage::Stop);

    m_renderGone = false;
    m_endedProcess = false;
    m_requestUrl = m_page->url();
    m_loadingUrl = UrlText(Ahead.Url);
    m_committed = true;
    m_failedUrl.clear();
    return before;
}

void TWebEngineBrowser::EmptyFreePage(QWebEnginePage* Page) {
    // A page left free holds nothing of the page it showed.
    for (const TPageSet& set : m_freeSets)
        if (set.Page == Page)
            Page->setUrl(QUrl(QStringLiteral("about:blank")));
}

} // namespace linkvane
