// The browser engine that runs scripts: Qt WebEngine behind TWebBrowser.
#pragma once

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/PoliteGate.h"
#include "gui/webengine/AheadPages.h"
#include "gui/webengine/PagePicker.h"
#include "gui/webengine/PageScriptRunner.h"
#include "gui/webengine/PageScripts.h"
#include "gui/webengine/PageSet.h"
#include "gui/webengine/PageSettler.h"
#include "gui/webengine/PoliteLoads.h"
#include "gui/webengine/RendererWatch.h"
#include "gui/webengine/Snapshot.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <vector>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWidget;

namespace linkvane {

class TCookieLog;

/// The browser that runs scripts: Qt WebEngine (Chromium) behind TWebBrowser.
///
/// Its page lives in a QWebEnginePage of its own profile (cookies and cache
/// kept in memory for the life of the browser); a window shows it through a
/// view made with CreateView. The document it hands out is a snapshot of
/// the live page in our document model, made by a page script that runs in
/// a script world of its own: the page and its readable (same-origin)
/// frames are serialized, parsed, and taken again whenever the live page
/// has changed when RefreshDocument is called (the query engine does so at
/// the start of each collection or path query). A click on an element of
/// the snapshot clicks the live element behind it, or raises an error when
/// the page no longer holds that element.
///
/// A page that is not a local file never loads a file: address (see
/// MayLeadTo): Chromium refuses most such loads itself, the engine the rest
/// (a window a link asks for, the links of NavigateFromPage); each refusal
/// is an error document at the refused address (at the redirecting one for
/// a redirect, whose target Chromium does not tell), a status text and a
/// line in the error log.
///
/// In a run, the coming plain GET entries (SetComingEntries) are rendered
/// ahead, up to TSettings::RenderAhead of them (see TAheadPages). When the
/// run navigates to its entry, it becomes the page shown (its profile the
/// one of the run) and the load reports as a load of its own would; unless
/// the cookies of the page shown changed since it began, or it did
/// something a page in its turn would have done otherwise (a redirect the
/// run must space out or ask robots.txt about, a refused load, a dialog, an
/// HTTP error, a failure): then it is dropped and the entry loaded in its
/// turn. The top-level loads of a run pass the run's gate (robots.txt, the
/// host's delay) as the static engine's do.
///
/// The jobs beside navigation and settling have rooms of their own: the
/// snapshot document (TSnapshot), the pages rendered ahead (TAheadPages),
/// the workbench's outlines and picks (TPagePicker), the page scripts' waits
/// (TPageScriptRunner), the loads that wait for the run's gate
/// (TPoliteLoads), and the making of a profile with its page (PageSet.h).
///
/// Needs a QGuiApplication (QApplication for the view); see
/// PrepareBrowserEngine.
class TWebEngineBrowser final : public TWebBrowser {
    Q_OBJECT
public:
    /// Milliseconds a page script (a snapshot, a click) may take by default.
    /// A page that does not answer in that time is busy in an endless
    /// script: its process is ended (the next navigation starts a new one)
    /// rather than letting it stall a run.
    static constexpr int ScriptTimeoutMs = TPageScriptRunner::DefaultTimeoutMs;
    /// Milliseconds after Navigate in which the page must begin loading;
    /// a navigation the page never starts ends the loading state then.
    static constexpr int StartTimeoutMs = 5000;
    /// Milliseconds waited at most for the end of a page process that was ended.
    static constexpr int ProcessEndTimeoutMs = TPageScriptRunner::ProcessEndTimeoutMs;
    /// A request of a page script unanswered for this many milliseconds is
    /// no longer waited for while the page settles: it is a long poll or a
    /// stream, not content on its way.
    static constexpr int SettleRequestMs = 3000;
    /// Begins starting Chromium's page process (without waiting for it).
    explicit TWebEngineBrowser(QObject* Parent = nullptr);
    ~TWebEngineBrowser() override;

    void Navigate(const QString& URL) override;
    void Navigate2(const QString& URL, int32_t Flags, const QString& TargetFrameName,
                   const QByteArray& PostData, const QString& Headers) override;
    void Stop() override;
    bool Busy() const override;
    int32_t ReadyState() const override;
    QString LocationURL() const override;
    TNode Document() const override;
    /// Takes a new snapshot when the page changed since the last one (the
    /// query engine calls it at the start of each collection or path query,
    /// never per link, so the positions of a collection keep pointing into
    /// the document they came from).
    void RefreshDocument() override;
    TCapabilities Capabilities() const override;
    TSettings Settings() const override;
    void ApplySettings(const TSettings& Settings) override;
    void ClearCookiesAndCache() override;
    /// In a run, dialogs of the page are answered at once (see AnswerDialog).
    void BeginRun(const TFetchOptions& Options) override;
    void SetFetchOptions(const TFetchOptions& Options) override;
    void EndRun() override;
    void SetComingEntries(const QStringList& URLs) override;
    void AddComingEntries(const QStringList& URLs) override;
    /// RenderAhead, in a run.
    int ComingEntriesAhead() const override;
    /// The pages alive besides the page shown (rendering ahead, or kept to).
    int PagesAhead() const;
    /// Drawn by the workbench page script, out of the page's flow and
    /// taken out of every snapshot.
    bool OutlineElements(const std::vector<TNode>& Elements, const TNode& Focus = {}) override;
    /// The page is asked for a pick every PickPollMs while the mode lasts.
    bool SetPickHandler(std::function<void(const TNode& Picked)> Handler) override;
    static constexpr int PickPollMs = TPagePicker::PollMs;
    QString EngineName() const override { return QStringLiteral("browser"); }

    /// Shows the page in a new view inside Parent (one view at a time);
    /// the view belongs to Parent.
    QWebEngineView* CreateView(QWidget* Parent);
    QWebEngineView* View() const { return m_view; }
    void SetScriptTimeout(int Milliseconds) { m_scripts.SetTimeout(Milliseconds); }
    QWebEnginePage* Page() const { return m_page; }
    QWebEngineProfile* Profile() const { return m_profile; }

private:
    class TClickRouter;

    void ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                         const QString& Reason) override;

    // --- the page and its profile
    /// What the pages rendered ahead are handed of this browser.
    TAheadPages::THooks AheadHooks();
    /// How pages settle with the settings in force.
    TSettleRules SettleRules() const;
    /// What the pages ask of this browser before they act.
    TPageQuestions PageQuestions();
    /// A new profile and page with the settings of the page shown.
    TPageSet MakePageSet();
    void ConnectPage();
    /// What the renderer of a page may hold: the page's memory and what a
    /// renderer needs of its own.
    qint64 RendererLimit() const;
    static constexpr qint64 RendererOwnMB = 512;
    void ApplyPageSettings(QWebEnginePage* Page) const;
    /// Installs the script that tracks what a settling page waits for.
    void InstallSettleScript();
    /// Gives the page the viewport of the settings when no window shows it.
    void SizeOffscreenView();

    // --- navigation and politeness
    /// Whether the page may go where it asks to (see MayLeadTo); a refusal
    /// is reported and shown.
    bool AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type, bool IsMainFrame);
    void OnConsoleMessage(QWebEnginePage* Page, const QString& Message);
    /// Whether a dialog the page opens (alert, confirm, prompt) is answered
    /// at once with Answer and written to the error log instead of shown:
    /// in a run, and whenever no window shows the page.
    bool AnswerDialog(QWebEnginePage* Page, const QString& Kind, const QString& Message,
                      const QString& Answer);
    /// Claims the page rendering Url ahead as the load of Url; false when
    /// none does (the entry is then loaded as any page is).
    bool NavigateToAhead(const QUrl& Url);
    /// The Referer among Headers, taken out of them (Chromium takes none
    /// from the headers of a request it is asked to load).
    static QByteArray TakeReferer(THeaderPairs& Headers);
    /// Begins the page's load of Url, now that it may go.
    void LoadNow(const QUrl& Url, const QByteArray& Referer, const QByteArray& PostData,
                 const THeaderPairs& Headers);
    /// The claimed page is ready or dropped: it becomes the page shown, or
    /// its entry is loaded now.
    void FinishClaim();
    void HandOver(TAheadPage& Ahead);
    /// Makes Ahead's page (and profile) the page shown; answers the page
    /// before, which is free now.
    QWebEnginePage* SwapIn(TAheadPage& Ahead);
    /// Stop while the load under way is a claimed page: it is shown as far
    /// as it came, or dropped. False when no page is claimed.
    bool StopClaim();
    /// Reports a load the page asked for that was refused; the page itself
    /// becomes an error document at Url, a frame's document does in the
    /// next snapshot.
    void RefusePageLoad(const QString& Url, const QString& Source, bool TopLevel);
    /// An error document at Url, with Failure, is the page after the states
    /// of a load.
    void ShowFailure(const QString& Url, const QString& Failure);
    /// Ends the load that carries a failure, if one is under way.
    bool EndCarriedFailure();
    void StartNavigation(const QString& Url);
    /// The run's gate refused the load of Url: an error document with the
    /// reason is the page after the states of a load.
    void ShowRefusedByGate(const QUrl& Url, const QString& Refusal);
    /// A navigation the page began itself (a link, a script, a redirect)
    /// that a run must space out or ask robots.txt about: begun again as a
    /// load of ours once allowed.
    void RenavigatePolitely(const QUrl& Url, const QUrl& Source);
    /// Ends the load under way after its status text was reported.
    void EndLoading();
    /// Ends a load that showed nothing: an error document takes its place.
    void EndWithFailure(const QString& Url, const QString& Failure, bool Transient = false);
    void OnLoadingChanged(const QWebEngineLoadingInfo& Info);
    /// The page began a load: ours, or one it began by itself.
    void OnLoadStarted(const QWebEngineLoadingInfo& Info);
    void OnLoadEnded(const QWebEngineLoadingInfo& Info);
    void OnLoadProgress(int Progress);
    void OnUrlChanged();
    void OnLinkHovered(const QString& Url);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& Request);
    void OnRenderProcessTerminated();

    // --- clicks
    /// Clicks the live element behind Element; raises "The element is no
    /// longer in the page" when there is none (an element of an earlier
    /// snapshot, one the query engine made, one the page has dropped).
    void ClickElement(const TNode& Element);

    // --- settling
    /// Ends the load (or the wait after a click) once the page has
    /// settled: no request in flight and no change for m_settleMs, or
    /// m_settleMaxMs after it began. Busy until then.
    void StartSettling(bool AfterClick);
    void OnSettled(TPageSettler::TEnd How);
    using TSettled = TPageSettler::TEnd;
    /// Ends the load of a page that stopped answering: its process is ended
    /// and the load fails with that reason.
    void EndUnresponsiveLoad();
    void FinishSettling(TSettled How);
    /// Forgets a settling under way (a new load, Stop, the end of the process).
    void CancelSettling();
    /// Ends the load that has loaded: at once, or once settled.
    void FinishLoad();

    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    TCookieLog* m_cookies = nullptr;
    QPointer<QWebEngineView> m_view;
    /// The page's own view when no window shows it: never on screen, it
    /// gives the page its viewport.
    QWebEngineView* m_offscreenView = nullptr;
    std::shared_ptr<TDocumentOwner> m_clickRouter;
    TRefererInterceptor* m_refererInterceptor = nullptr;

    bool m_loading = false;
    /// Navigate was called and the page has not begun that load yet.
    bool m_awaitingStart = false;
    QTimer m_startTimer;
    bool m_navigated = false;
    QString m_loadingUrl;
    /// The load under way has shown its document (its address is the page's).
    bool m_committed = false;
    /// The address of a load that failed before it showed anything; while
    /// set, an error document is the document.
    QString m_failedUrl;
    /// The status text of the load, shown again when the mouse leaves a link.
    QString m_loadStatus;
    /// Counts the documents the page has begun to show.
    int m_pageSerial = 0;

    /// The documents of the page shown, as far as they were read.
    TSnapshot m_snapshot{m_clickRouter};
    /// The memory a page may take (see TFetchOptions::PageMemoryMB).
    int32_t m_pageMemoryMB = 0;
    /// Ends the page's renderer when it passes that memory and its own
    /// (RendererLimit).
    TRendererWatch m_rendererWatch;
    /// Why the watch ended the renderer (empty: it did not).
    QString m_rendererEnded;
    /// Runs the page scripts (snapshots, clicks, the workbench's) in the page shown.
    TPageScriptRunner m_scripts;
    /// A run's host delay and robots.txt, for the top-level loads: the
    /// static engine's gate (in a run between BeginRun and EndRun).
    QNetworkAccessManager m_robotsNetwork;
    TPoliteGate m_gate{m_robotsNetwork};
    /// The loads of the page shown that wait for the run's gate.
    TPoliteLoads m_polite{m_gate, [this](const QUrl& Url, const QString& Refusal) {
                              ShowRefusedByGate(Url, Refusal);
                          }};
    QElapsedTimer m_lastClick;
    /// The address and failure of a load that failed before it began
    /// (refused, unsupported), carried by the load under way.
    QString m_carriedUrl;
    QString m_carriedFailure;
    /// The address the main frame was last asked to load (where a redirect comes from).
    QUrl m_requestUrl;
    /// The load under way only moves to another fragment of the document
    /// shown: its address, which ends it when the page takes it.
    QUrl m_sameDocumentUrl;
    /// Frame addresses refused since the page began; their documents are error documents.
    QSet<QString> m_refusedFrames;

    int m_settleMs = TSettings{}.SettleMs;
    int m_settleMaxMs = TSettings{}.SettleMaxMs;
    int m_settleTimerMs = TSettings{}.SettleTimerMs;
    TScrollMode m_scroll = TSettings{}.Scroll;
    /// The run's own choice (its task's), which wins over m_scroll.
    std::optional<TScrollMode> m_runScroll;
    QSize m_viewport{TSettings{}.ViewportWidth, TSettings{}.ViewportHeight};
    TPageSettler m_settler{[this](TPageSettler::TEnd How) { OnSettled(How); }};
    /// The settling follows a click, not a load: it ends without a load's reports.
    bool m_settleAfterClick = false;

    /// The coming entries of a run, rendered ahead.
    TAheadPages m_ahead{m_gate, AheadHooks()};
    TPagePicker m_picker{m_snapshot, m_scripts, [this] { RefreshDocument(); }};
};

} // namespace linkvane
