// The browser interface both engines implement, and the helpers they share.
#pragma once

#include "browser/Dom.h"
#include "browser/ScrollMode.h"
#include "browser/fetch/FetchOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace linkvane {

/// A browser that loads pages and hands out documents of our document model.
/// Loading is asynchronous and driven by the event loop: Navigate returns at
/// once, and Busy and ReadyState change while the caller pumps events (see
/// WaitPageReady). Engines are final subclasses; pick one by name with
/// CreateWebBrowser.
class TWebBrowser : public QObject {
    Q_OBJECT
public:
    /// ReadyState values.
    static constexpr int32_t ReadyStateLoading = 1;
    static constexpr int32_t ReadyStateComplete = 4;

    /// What an engine can do, so callers need not know which one they hold.
    struct TCapabilities {
        bool RunsScripts = false;
        /// Settings and ClearCookiesAndCache mean something (the window then
        /// offers its Internet Options dialog for them).
        bool HasSettings = false;
        /// OutlineElements and SetPickHandler work (a live page is shown).
        bool OutlinesAndPicks = false;
        /// A page that reads as complete cannot change afterwards (no
        /// scripts run), so a wait may accept it at once.
        bool PagesStayAsLoaded = false;
        /// SetComingEntries and the fetch options mean something.
        bool FetchesAhead = false;
        /// Navigate2's headers go with a plain GET as given, and the answer
        /// (a 304 among them) is the PageAnswer: a page can be asked for
        /// only if it changed.
        bool AsksIfChanged = false;
    };

    /// How a run fetches pages: ahead of the entries, and politely.
    using TFetchOptions = linkvane::TFetchOptions;

    /// The engine's settings that a user can change.
    struct TSettings {
        bool JavaScript = true;
        bool Images = true;
        /// Empty: the engine's own user agent.
        QString UserAgent;
        /// Milliseconds without a request in flight and without a change
        /// of the page after which a loaded page counts as settled (ready);
        /// 0: ready once loaded. For an engine that runs scripts.
        int SettleMs = 300;
        /// Milliseconds after the load (or a click) at which a page that
        /// keeps changing counts as settled all the same.
        int SettleMaxMs = 10000;
        /// A timer a page script sets for at most this many milliseconds
        /// (counted from the first of a chain of timers) is waited for while
        /// the page settles; longer ones are not.
        int SettleTimerMs = 1000;
        /// Which loaded pages are scrolled before they count as settled, so
        /// that content loaded on visibility or on scrolling arrives (a
        /// run's task may choose otherwise: TFetchOptions::Scroll).
        TScrollMode Scroll = TScrollMode::Auto;
        /// Coming entries of a run loaded at once, each in a page of its
        /// own, while the page shown is read; 0: one page at a time. For an
        /// engine that runs scripts.
        int RenderAhead = 3;
        /// The size in CSS pixels of a page that no window shows.
        int ViewportWidth = 1366;
        int ViewportHeight = 768;
    };

    /// Why the last page could not be shown: its address and the reason.
    struct TLoadFailure {
        TLoadFailure(QString Url, QString Why, bool IsTransient = false, int RetryAfter = -1)
            : URL(std::move(Url)), Reason(std::move(Why)), Transient(IsTransient),
              RetryAfterMs(RetryAfter) {}
        QString URL;
        QString Reason;
        /// The HTTP status of an HttpError; 0 otherwise.
        int Status = 0;
        /// The same load may well succeed a little later: the connection
        /// was refused or reset, the name did not resolve, nothing came
        /// before the time-out, or the server answered 408, 429, 500, 502,
        /// 503 or 504.
        bool Transient = false;
        /// How long the server asked to wait (Retry-After of a 429 or 503
        /// answer), in milliseconds; -1 when it did not say.
        int RetryAfterMs = -1;
    };

    /// What the answer of the page shown said of its content, for a later
    /// request that asks whether it changed.
    struct TPageAnswer {
        /// The status as it came (304 included); 0 without an answer.
        int Status = 0;
        QString ETag;
        QString LastModified;
        /// SHA-1 of the body bytes, in hex.
        QString ContentHash;
    };

    explicit TWebBrowser(QObject* Parent = nullptr);
    ~TWebBrowser() override;

    /// Starts loading URL (an address; text without a scheme is taken as
    /// http:, a path as file:). ReadyState is loading when this returns.
    virtual void Navigate(const QString& URL) = 0;
    /// Starts loading URL; a non-empty PostData is posted with Headers (text
    /// of CR LF ended "Name: value" lines), an empty one makes a GET with
    /// Headers. Flags are not used by the engines here; TargetFrameName
    /// "_BLANK" or any other name loads into this browser.
    virtual void Navigate2(const QString& URL, int32_t Flags, const QString& TargetFrameName,
                           const QByteArray& PostData, const QString& Headers) = 0;
    /// Ends loading; the document keeps what has arrived so far.
    virtual void Stop() = 0;
    /// True while loading.
    virtual bool Busy() const = 0;
    /// ReadyStateLoading while loading, ReadyStateComplete otherwise (also
    /// before the first navigation). An engine that runs scripts counts a
    /// page as loaded once it has settled (see TSettings::SettleMs).
    virtual int32_t ReadyState() const = 0;
    /// The address of the page shown, after redirects; empty before the first page.
    virtual QString LocationURL() const = 0;
    /// The document of the page shown; nothing before the first page.
    virtual TNode Document() const = 0;
    /// Brings Document up to date with the page before it is queried. An
    /// engine whose pages change by themselves (scripts) rebuilds its
    /// document here; the static engine's documents are always current.
    virtual void RefreshDocument() {}
    /// Runs a browser command: 3 shows the settings dialog that the window
    /// installed with SetBrowserSettingsDialog, for an engine that has
    /// settings (no engine opens a dialog itself). Answers false when the
    /// command is not carried out.
    virtual bool ExecCommand(int32_t CommandId);
    virtual TCapabilities Capabilities() const { return {}; }
    virtual TSettings Settings() const { return {}; }
    virtual void ApplySettings(const TSettings&) {}
    virtual void ClearCookiesAndCache() {}
    /// Outlines Elements (nodes of Document) in the page shown, and Focus
    /// more strongly, scrolled into view; no elements and no Focus remove
    /// the outline. Neither the page's layout nor its Document change.
    /// False when the engine cannot, or Document is no longer the page's.
    virtual bool OutlineElements(const std::vector<TNode>& Elements, const TNode& Focus = {}) {
        return Elements.empty() && !VarHasValue(Focus);
    }
    /// With a handler: pick mode, in which the element under the pointer is
    /// outlined and a click picks it instead of acting on the page; the
    /// handler gets the picked element as a node of Document (brought up
    /// to date first) and the mode ends. An empty handler ends the mode.
    /// False when the engine cannot.
    virtual bool SetPickHandler(std::function<void(const TNode& Picked)> Handler) {
        return !Handler;
    }
    /// "static" or "browser".
    virtual QString EngineName() const = 0;

    /// A run begins: what it loaded before is forgotten (responses fetched
    /// ahead, robots.txt rules, pages kept for fragment variants) and
    /// Options hold until EndRun.
    virtual void BeginRun(const TFetchOptions& Options) { (void)Options; }
    /// New options while a run is under way (the next fetches follow them).
    virtual void SetFetchOptions(const TFetchOptions& Options) { (void)Options; }
    /// The plain GET navigations the run will make next, in order (a hint: an
    /// engine that fetches ahead loads some of them while the current page
    /// is read; navigating to one uses its response). Replaces the previous list.
    virtual void SetComingEntries(const QStringList& URLs) { (void)URLs; }
    /// More entries, after those told by SetComingEntries and before.
    virtual void AddComingEntries(const QStringList& URLs) { (void)URLs; }
    /// How many coming entries the run under way loads ahead at most (the
    /// static engine's PrefetchCount, the browser engine's RenderAhead); a
    /// run tells the engine several times as many. 0 when it loads none.
    virtual int ComingEntriesAhead() const { return 0; }
    /// Whether the run under way loads coming entries ahead with the
    /// engine's options and settings, so that SetComingEntries is of use.
    bool UsesComingEntries() const { return ComingEntriesAhead() > 0; }
    /// The run ended: responses fetched ahead and not used are dropped.
    virtual void EndRun() {}
    /// After the page of URL failed in a way that may pass: the milliseconds
    /// until the next try of it, made ahead, goes out (0: it went, or came
    /// back, already); navigating to URL again then takes that try. -1 when
    /// no try is being made ahead: the caller waits and loads it itself.
    virtual int RetriedAheadInMs(const QString& URL) const {
        (void)URL;
        return -1;
    }
    /// While the host of URL is being slowed in a run (it answered 429 or
    /// 503, or slowly): the requests it takes at once now; 0 when it is not.
    virtual int SlowedLimit(const QString& URL) const {
        (void)URL;
        return 0;
    }

    /// The status text last reported.
    QString StatusText() const { return m_statusText; }
    /// Set when the last top-level load ended without its page (refused,
    /// unreachable, unsupported, stopped before anything arrived): the
    /// document is then an error document at that address. Cleared when the
    /// next load starts.
    const std::optional<TLoadFailure>& LoadFailure() const { return m_loadFailure; }
    /// Set when the last top-level page answered with an HTTP error status
    /// (400 and above): its address and "HTTP 404 Not Found". The server's
    /// error page is the document. Cleared when the next load starts.
    const std::optional<TLoadFailure>& HttpError() const { return m_httpError; }
    /// Set when only a part of the top-level page arrived (see
    /// CutOffFailure): what arrived is the document. Cleared when the next
    /// load starts.
    const std::optional<TLoadFailure>& CutOff() const { return m_cutOff; }
    /// Why the page shown is not the page asked for: LoadFailure, else HttpError.
    std::optional<TLoadFailure> PageFailure() const;
    /// The answer of the page shown, as far as the engine sees it (an engine
    /// that does not see the answer leaves it empty). Cleared when the next
    /// load starts.
    const TPageAnswer& PageAnswer() const { return m_pageAnswer; }
    /// The HTTP status of the page shown: its error status (see HttpError),
    /// 200 for an http(s) page that answered without one, 0 for a page that
    /// came from no HTTP answer (a file, about:blank, a load that failed).
    int PageHttpStatus() const;

    /// Navigates to URL as a link found on the page at SourceURL would: a
    /// load that such a page may not lead to (see MayLeadTo) is refused, and
    /// an error document at URL stands for the page. Navigate and Navigate2
    /// are the user's own navigations and load whatever they are given.
    /// Headers as for Navigate2 (a GET).
    void NavigateFromPage(const QString& URL, const QString& SourceURL,
                          const QString& Headers = {});

    /// Whether a document at Source may lead to a load of Target (a redirect,
    /// a frame, a link, a form): a document that did not come from a file:
    /// address never leads to a file: load, so no page from the web can
    /// read the user's files.
    static bool MayLeadTo(const QUrl& Source, const QUrl& Target);
    /// Why an entry found on the page at Source may not be loaded (empty
    /// when it may): such entries lead only to http: and https: addresses,
    /// and to file: ones when Source is a local file itself.
    static QString FoundLinkRefusal(const QUrl& Source, const QUrl& Target);
    /// The reason given for a load that MayLeadTo refuses.
    static QString LocalFileRefusal();
    /// The failure of a page whose loading was stopped before any of it arrived.
    static QString NoAnswerFailure();
    /// The failure of a page of which only a part arrived: its loading was
    /// stopped (After: "90 s") or its body passed the size bound ("256 MB").
    static QString CutOffFailure(const QString& After);
    static bool IsCutOffFailure(const QString& Reason);
    /// The failure of an address whose scheme the engine does not load.
    static QString UnsupportedSchemeFailure(const QString& Scheme);

Q_SIGNALS:
    /// The status text changed (loading progress, "Done", a failure).
    void StatusTextChange(const QString& Text);
    /// A page (with its frames) finished loading or loading was stopped.
    void DocumentComplete(const QString& URL);

protected:
    /// Stores Text and emits StatusTextChange.
    void SetStatusText(const QString& Text);

    // The status texts of a load, the same for every engine.
    /// "Opening URL..."; clears LoadFailure.
    void ReportLoadStarted(const QString& URL);
    /// "Opening URL... P%".
    void ReportLoadProgress(const QString& URL, int Percent);
    /// "Redirecting to URL...".
    void ReportRedirect(const QString& URL);
    /// "Cannot open URL: Reason"; for the top-level page it is the LoadFailure
    /// too (Transient: see TLoadFailure).
    void ReportLoadFailed(const QString& URL, const QString& Reason, bool TopLevel = true,
                          bool Transient = false);
    /// Only a part of the top-level page URL arrived (see CutOff).
    void ReportCutOff(const QString& URL, const QString& Reason);
    /// "Done".
    void ReportLoadDone();
    /// "Done; the page was still changing after N s": ready at the bound.
    void ReportLoadDoneUnsettled(int BoundMs);
    /// "Stopped".
    void ReportLoadStopped();
    /// The answer of the top-level page (see PageAnswer).
    void ReportPageAnswer(TPageAnswer Answer) { m_pageAnswer = std::move(Answer); }
    /// An HTTP error status of the top-level page (see HttpError), with the
    /// answer's Retry-After header (empty when none).
    void ReportHttpError(const QString& URL, int Status, const QString& Phrase,
                         const QByteArray& RetryAfter = {});
    /// Writes the line of a refused load to the error log (never raises):
    /// the address refused, the page that led there (when known) and why.
    static void LogLoadRefused(const QString& URL, const QString& SourceURL,
                               const QString& Reason = LocalFileRefusal());
    /// Shows an error document at URL in place of a load that a page asked
    /// for and was refused; the load's states pass as for any load
    /// (loading, then complete on the event loop), with Reason as the failure.
    virtual void ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                                 const QString& Reason) = 0;

private:
    QString m_statusText;
    std::optional<TLoadFailure> m_loadFailure;
    std::optional<TLoadFailure> m_httpError;
    std::optional<TLoadFailure> m_cutOff;
    TPageAnswer m_pageAnswer;
};

/// Shows the dialog over a browser's Settings (the window's Internet Options).
using TBrowserSettingsDialog = std::function<void(TWebBrowser& Browser)>;
/// Installs the dialog ExecCommand(3) shows; an empty one removes it.
void SetBrowserSettingsDialog(TBrowserSettingsDialog Dialog);

/// Makes a browser engine; the caller owns it.
using TWebBrowserFactory = std::function<std::unique_ptr<TWebBrowser>()>;

/// Adds or replaces an engine under Name ("static" is built in; the
/// browser-engine module adds "browser" when it is loaded, see
/// BrowserEngines.h).
void RegisterWebBrowserEngine(const QString& Name, TWebBrowserFactory Factory);
/// A new browser of the named engine. Raises "Unknown browser engine: %s".
std::unique_ptr<TWebBrowser> CreateWebBrowser(const QString& Name);
/// The registered engine names, sorted.
QStringList WebBrowserEngineNames();

/// The User-Agent the engines send.
QByteArray BrowserUserAgent();

// Helpers the engines share.

/// "Name: value" lines (CR LF or LF ended) as header pairs; lines without a
/// name are skipped.
QList<QPair<QByteArray, QByteArray>> ParseHeaderLines(const QString& Headers);
/// An HTTP status after which the same request may well succeed later:
/// 408, 429, 500, 502, 503 and 504.
bool IsTransientHttpStatus(int Status);
/// A Retry-After header value (seconds, or an HTTP date, counted from Now)
/// in milliseconds; -1 when it is empty or none of the two.
int RetryAfterMs(const QByteArray& Value, const QDateTime& Now);
/// The longest wait between two tries of a load, and the longest a server's
/// Retry-After is waited for.
inline constexpr int MaxRetryWaitMs = 60 * 1000;
inline constexpr int MaxRetryAfterWaitMs = 5 * 60 * 1000;
/// The wait before retry Try (1 for the first) of a load that failed in a
/// way that may pass: BaseMs doubled for each retry before it, at most
/// MaxRetryWaitMs; a server's Retry-After (RetryAfterMs >= 0) instead, at
/// most MaxRetryAfterWaitMs.
int RetryWaitMs(int32_t BaseMs, int Try, int RetryAfterMs);

/// The small document that stands for a page that could not be loaded: its
/// address and the failure, at that address.
TNode ErrorPageDocument(const QString& URL, const QString& Failure);

} // namespace linkvane
