#pragma once

#include "browser/ComingEntries.h"
#include "browser/TWebBrowser.h"
#include "browser/fetch/PoliteGate.h"
#include "gui/webengine/PageSettler.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWebEngineView>

#include <functional>
#include <map>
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
/// ahead, up to TSettings::RenderAhead of them, each in a page of its own
/// with a profile of its own that starts with the cookies of the page
/// shown; such a page settles on its own. When the run navigates to its
/// entry, it becomes the page shown (its profile the one of the run) and
/// the load reports as a load of its own would; unless the cookies of the
/// page shown changed since it began, or it did something a page in its
/// turn would have done otherwise (a redirect the run must space out or
/// ask robots.txt about, a refused load, a dialog, an HTTP error, a
/// failure): then it is dropped and the entry loaded in its turn.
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
    static constexpr int ScriptTimeoutMs = 10000;
    /// Milliseconds after Navigate in which the page must begin loading;
    /// a navigation the page never starts ends the loading state then.
    static constexpr int StartTimeoutMs = 5000;
    /// Milliseconds waited at most for the end of a page process that was ended.
    static constexpr int ProcessEndTimeoutMs = 3000;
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
    /// In a run with RenderAhead above 0.
    bool UsesComingEntries() const override;
    /// The pages alive besides the page shown (rendering ahead, or kept to).
    int PagesAhead() const;
    /// Drawn by the workbench page script, out of the page's flow and
    /// taken out of every snapshot.
    bool OutlineElements(const std::vector<TNode>& Elements, const TNode& Focus = {}) override;
    /// The page is asked for a pick every PickPollMs while the mode lasts.
    bool SetPickHandler(std::function<void(const TNode& Picked)> Handler) override;
    static constexpr int PickPollMs = 150;
    QString EngineName() const override { return QStringLiteral("browser"); }

    /// Shows the page in a new view inside Parent (one view at a time);
    /// the view belongs to Parent.
    QWebEngineView* CreateView(QWidget* Parent);
    QWebEngineView* View() const { return m_view; }
    void SetScriptTimeout(int Milliseconds) { m_scriptTimeoutMs = Milliseconds; }
    QWebEnginePage* Page() const { return m_page; }
    QWebEngineProfile* Profile() const { return m_profile; }

private:
    class TPage;
    class TClickRouter;
    class TRefererInterceptor;
    class TScriptScope;
    /// A profile with its page: the page shown has one, each page rendered
    /// ahead another.
    struct TPageSet {
        QWebEngineProfile* Profile = nullptr;
        TRefererInterceptor* Interceptor = nullptr;
        QWebEnginePage* Page = nullptr;
        /// The page's view when no window shows it (none without widgets).
        QWebEngineView* View = nullptr;
        TCookieLog* Cookies = nullptr;
    };
    /// A page that renders an entry ahead.
    struct TAhead {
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
        /// Its load shows its document (its address is the page's), as
        /// m_committed tells of the page shown.
        bool Committed = false;
    };
    enum class TScriptExit { Result, Navigated, Stopped, Destroyed, TimedOut };
    struct TSnapshotDoc {
        TNode Document;
        bool Numbered = false;
    };

    void ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                         const QString& Reason) override;

    /// A new profile and page with the settings of the page shown.
    TPageSet MakePageSet();
    void ConnectPage();
    /// Begins starting Page's process with an empty page.
    void StartPageProcess(QWebEnginePage* Page, bool Shown);
    /// Installs the script that tracks what a settling page waits for.
    void InstallSettleScript();
    /// Gives the page the viewport of the settings when no window shows it.
    void SizeOffscreenView();
    QWebEngineView* MakeOffscreenView(QWebEnginePage* Page) const;
    /// Whether the page may go where it asks to (see MayLeadTo); a refusal
    /// is reported and shown.
    bool AcceptNavigation(QWebEnginePage* Page, const QUrl& Url, int Type, bool IsMainFrame);
    void OnConsoleMessage(QWebEnginePage* Page, const QString& Message);
    /// Whether a dialog the page opens (alert, confirm, prompt) is answered
    /// at once with Answer and written to the error log instead of shown:
    /// in a run, and whenever no window shows the page.
    bool AnswerDialog(QWebEnginePage* Page, const QString& Kind, const QString& Message,
                      const QString& Answer);

    // Rendering ahead.
    /// The page rendering ahead that Page is, if any.
    TAhead* AheadOf(const QWebEnginePage* Page) const;
    /// Begins rendering the coming entries that may be, within the window.
    void TopUpAhead();
    bool MayRenderAhead(const QUrl& Url);
    void StartAhead(TAhead& Ahead);
    void OnAheadLoadingChanged(TAhead* Ahead, const QWebEngineLoadingInfo& Info);
    void OnAheadSettled(TAhead* Ahead, TPageSettler::TEnd How);
    /// Ahead's entry is loaded in its turn; its page is free again.
    void DropAhead(TAhead* Ahead);
    /// Drops every page rendering ahead and forgets the coming entries.
    void DropAllAhead();
    /// Drops every page rendering ahead (and the free ones); the coming
    /// entries stay.
    void DropPagesAhead();
    /// Drops every page rendering ahead and renders none until the next
    /// navigation (see Stop).
    void HoldAhead();
    /// The page rendering Url ahead as the next coming entry, taken off the
    /// coming entries with those passed over; nothing when Url is not one.
    std::unique_ptr<TAhead> ClaimAhead(const QUrl& Url);
    /// The claimed page is ready or dropped: it becomes the page shown, or
    /// its entry is loaded now.
    void FinishClaim();
    void HandOver(TAhead& Ahead);
    /// Makes Ahead's page (and profile) the page shown; answers the page
    /// before, which is free now.
    QWebEnginePage* SwapIn(TAhead& Ahead);
    /// Empties Page when it is one of the free pages.
    void EmptyFreePage(QWebEnginePage* Page);
    void ApplyPageSettings(QWebEnginePage* Page) const;
    /// Reports a load the page asked for that was refused; the page itself
    /// becomes an error document at Url, a frame's document does in the
    /// next snapshot.
    void RefusePageLoad(const QString& Url, const QString& Source, bool TopLevel);
    /// An error document at Url, with Failure, is the page after the states
    /// of a load.
    void ShowFailure(const QString& Url, const QString& Failure);
    /// Ends the load that carries a failure, if one is under way.
    bool EndCarriedFailure();
    TScriptExit RunScript(const QString& Name, const QJsonObject& Args, QVariant& Result);
    void EndUnresponsivePage();
    void TakeSnapshot();
    /// Makes the snapshot's documents; false when a parsed document does
    /// not hold the page's elements one for one.
    bool ParseSnapshot(const QVariantMap& Snapshot);
    /// The element of Doc whose index in the live page is Index (FRAME or
    /// IFRAME elements only for numbered documents).
    static TNode ElementAt(const TSnapshotDoc& Doc, int Index);
    /// Frames whose load was refused get an error document.
    void MarkRefusedFrames();
    /// Clicks the live element behind Element; raises "The element is no
    /// longer in the page" when there is none (an element of an earlier
    /// snapshot, one the query engine made, one the page has dropped).
    void ClickElement(const TNode& Element);
    /// Where the live element behind Element is found: the position of its
    /// document in the snapshot (DocIndex) and its index there; -1 for an
    /// element without one (of an earlier snapshot, made by the query engine).
    int64_t LiveIndex(const TNode& Element, size_t& DocIndex) const;
    /// The element of the snapshot at a live index, or nothing.
    TNode SnapshotElement(size_t DocIndex, int64_t Index) const;
    void PollPick();
    void TakePick();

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

    void StartNavigation(const QString& Url);
    /// Calls Load (which begins the page's load of Url) once robots.txt
    /// allows Url and its host may take a request, Busy meanwhile; shows an
    /// error document with the reason when robots.txt disallows it or cannot
    /// be read. A load that Stop or another navigation replaced meanwhile is
    /// dropped.
    void LoadPolitely(const QUrl& Url, std::function<void()> Load);
    /// Asks the run's gate for the load of Url (see LoadPolitely); again
    /// once the rules of its host are in.
    void PassGate(const QUrl& Url, quint64 Token, std::function<void()> Load);
    /// The loads Waiting (ids of m_waitingForRules) go on.
    void ResumeWaitingLoads(const QList<quint64>& Waiting);
    /// A navigation the page began itself (a link, a script, a redirect)
    /// that a run must space out or ask robots.txt about: begun again as a
    /// load of ours once allowed.
    void RenavigatePolitely(const QUrl& Url, const QUrl& Source);
    void ShowPlaceholder(const QString& Url);
    /// Ends the load under way after its status text was reported.
    void EndLoading();
    /// Ends a load that showed nothing: an error document takes its place.
    void EndWithFailure(const QString& Url, const QString& Failure, bool Transient = false);
    void OnLoadingChanged(const QWebEngineLoadingInfo& Info);
    void OnLoadProgress(int Progress);
    void OnUrlChanged();
    void OnLinkHovered(const QString& Url);
    void OnNewWindowRequested(QWebEngineNewWindowRequest& Request);
    void OnRenderProcessTerminated();

    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    TCookieLog* m_cookies = nullptr;
    QPointer<QWebEngineView> m_view;
    /// The page's own view when no window shows it: never on screen, it
    /// gives the page its viewport.
    QWebEngineView* m_offscreenView = nullptr;
    std::shared_ptr<TClickRouter> m_clickRouter;
    TRefererInterceptor* m_refererInterceptor = nullptr;

    bool m_loading = false;
    /// Navigate was called and the page has not begun that load yet.
    bool m_awaitingStart = false;
    QTimer m_startTimer;
    bool m_navigated = false;
    /// The page's process has ended; scripts cannot run until a load begins.
    bool m_renderGone = false;
    /// EndUnresponsivePage ended the page's process.
    bool m_endedProcess = false;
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

    TNode m_document;
    std::vector<TSnapshotDoc> m_snapshotDocs;
    QString m_snapshotToken;
    int m_snapshotGeneration = 0;
    /// m_pageSerial of the page the snapshot shows.
    int m_snapshotSerial = -1;
    bool m_inScript = false;
    /// A run's host delay and robots.txt, for the top-level loads: the
    /// static engine's gate (in a run between BeginRun and EndRun).
    QNetworkAccessManager m_robotsNetwork;
    TPoliteGate m_gate{m_robotsNetwork};
    struct TWaitingLoad {
        QUrl Url;
        quint64 Token = 0;
        std::function<void()> Load;
    };
    /// Loads waiting for robots.txt, by the id the cache names them with.
    std::map<quint64, TWaitingLoad> m_waitingForRules;
    quint64 m_nextWaitingId = 0;
    /// A load waits for robots.txt or its host (see LoadPolitely): the
    /// address it goes to, and the count of such loads, so that one that
    /// was replaced knows it.
    bool m_politeWaiting = false;
    QString m_politeUrl;
    quint64 m_politeToken = 0;
    int m_scriptTimeoutMs = ScriptTimeoutMs;
    /// Ends the script wait under way, if any.
    std::function<void(TScriptExit)> m_abortWait;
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
    bool m_scrollThrough = TSettings{}.ScrollThrough;
    QSize m_viewport{TSettings{}.ViewportWidth, TSettings{}.ViewportHeight};
    int m_renderAhead = TSettings{}.RenderAhead;
    TPageSettler m_settler{[this](TPageSettler::TEnd How) { OnSettled(How); }};
    /// The settling follows a click, not a load: it ends without a load's reports.
    bool m_settleAfterClick = false;

    /// The coming entries of the run; a navigation claims its entry.
    TComingEntries m_coming;
    /// The pages rendering ahead, by the index of their entry.
    std::map<qsizetype, std::unique_ptr<TAhead>> m_ahead;
    /// Page sets free for rendering ahead.
    std::vector<TPageSet> m_freeSets;
    /// The page rendering the entry navigated to, not ready yet; the load
    /// under way waits for it.
    std::unique_ptr<TAhead> m_claim;
    /// Stopped: nothing is rendered ahead until the next navigation.
    bool m_holdAhead = false;

    std::function<void(const TNode&)> m_pickHandler;
    QTimer m_pickTimer;
    /// Picks the page counted since pick mode began, as last seen.
    int m_picksSeen = 0;
    bool m_pickAsking = false;
    /// The page counted a pick; the next poll takes it.
    bool m_pickPending = false;
    /// An outline may be drawn in the page shown.
    bool m_outlined = false;
};

} // namespace linkvane
