// The browser engine without scripts: pages through Qt Network, parsed into our documents.
#pragma once

#include "browser/TWebBrowser.h"
#include "browser/fetch/FetchTools.h"
#include "browser/fetch/PoliteGate.h"
#include "browser/fetch/Prefetcher.h"
#include "browser/fetch/ResponseCache.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;
class QNetworkRequest;

namespace linkvane {

/// The browser without scripts: loads http:, https:, file: and about:blank
/// through Qt Network and parses pages with our document model. Redirects
/// are followed, cookies kept for the life of the browser, compressed bodies
/// unpacked, FRAME and IFRAME documents loaded with their page. An HTTP error
/// page becomes the document; a network failure gives a small error
/// document and a status text naming the failure. Clicking a link navigates
/// to its address; clicking a submit button of a form submits the form.
/// Redirects, frames, links and forms of a page that is not a local file
/// never load a file: address (see MayLeadTo): an error document stands
/// for such a load.
///
/// Within a run (BeginRun … EndRun) it fetches coming entries ahead, keeps
/// loaded pages so that an address that differs only by its fragment is not
/// fetched again, spaces requests to one host and honours robots.txt, as
/// the fetch options say.
class TStaticWebBrowser final : public TWebBrowser {
    Q_OBJECT
public:
    static constexpr int MaxRedirects = MaxRedirectHops;
    static constexpr int MaxFrameDepth = 4;
    static constexpr int MaxFramesPerPage = 64;
    /// Bytes kept of one page and its frames together; the rest is cut off
    /// (the page is shown as far as it came). A smaller PageMemoryMB bounds
    /// them further (see TFetchOptions::PageBodyBytes).
    static constexpr qsizetype MaxBodyBytes = MaxResponseBytes;
    /// A document is parsed for at least this long, even when the page's
    /// time is up (the page stopped at its time-out is still parsed).
    static constexpr int64_t ParseGraceMs = 2000;

    explicit TStaticWebBrowser(QObject* Parent = nullptr);
    ~TStaticWebBrowser() override;

    void Navigate(const QString& URL) override;
    void Navigate2(const QString& URL, int32_t Flags, const QString& TargetFrameName,
                   const QByteArray& PostData, const QString& Headers) override;
    void Stop() override;
    bool Busy() const override;
    int32_t ReadyState() const override;
    QString LocationURL() const override;
    TNode Document() const override;
    QString EngineName() const override { return QStringLiteral("static"); }
    TCapabilities Capabilities() const override;

    void BeginRun(const TFetchOptions& Options) override;
    void SetFetchOptions(const TFetchOptions& Options) override;
    void SetComingEntries(const QStringList& URLs) override;
    void AddComingEntries(const QStringList& URLs) override;
    /// PrefetchCount, in a run.
    int ComingEntriesAhead() const override;
    void EndRun() override;
    int RetriedAheadInMs(const QString& URL) const override;
    int SlowedLimit(const QString& URL) const override;

    /// The most body bytes one page and its frames bring together
    /// (MaxBodyBytes unless set, and a quarter of the fetch options'
    /// PageMemoryMB at most); what lies beyond is cut off. The documents
    /// made of them share PageMemoryMB with them.
    void SetPageBudget(qsizetype Bytes) { m_pageBudget = Bytes; }

    /// Shows Bytes as the page at URL, as if they had been loaded from there
    /// (frames are then loaded from the network).
    void LoadHtml(const QByteArray& Bytes, const QString& URL);

    QNetworkAccessManager& NetworkAccess() { return m_network; }

private:
    struct TLoad;
    class TClickRouter;
    struct TStopped;
    using THeaders = THeaderPairs;

    void ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                         const QString& Reason) override;

    /// Source: the address of the document that leads to the load (see
    /// TLoad::Source); empty for the user's own navigations.
    /// Refusal: when set, the load fails at once with it as the reason.
    void StartTop(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                  const THeaders& Headers, const QString& Source, const QString& Refusal = {});
    void StartFrame(const TNode& FrameElement, const QUrl& Url, const QByteArray& Method,
                    const QByteArray& Body, const THeaders& Headers, int Depth,
                    const QStringList& Ancestors, const QString& Source);
    /// A new load of Url, kept until it ends.
    TLoad* AddLoad(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                   const THeaders& Headers);
    void Begin(TLoad* Load);
    /// Ends Load without its page on the event loop, so a caller always sees
    /// the loading state first; a Refused load gets its line in the error log.
    void FailLater(TLoad* Load, const QString& Failure, bool Refused = false);
    /// Sends the request of Load (an http: or https: one) once the run's
    /// gate lets it go: robots.txt for a page, its host's slot for any.
    void SendRequest(TLoad* Load);
    void SendNow(TLoad* Load);
    void OnReadyRead(TLoad* Load);
    /// Reads what Load's reply has ready, within the page's body budget.
    void ReadBody(TLoad* Load);
    void OnFinished(TLoad* Load);
    /// Follows the redirect Load's answer asked for.
    void Redirect(TLoad* Load, int Code, const QByteArray& Location);
    void Finish(TLoad* Load, const TNode& Document, const QString& Failure, bool Transient = false);
    /// Makes Document the page's (or its frame's) document.
    void PlaceDocument(const TLoad& Load, const TNode& Document);
    /// What Stop shows for Load: what arrived of it, as far as it came; an
    /// error document for a page of which nothing came. Stopped notes both.
    TNode StoppedDocument(TLoad* Load, TStopped& Stopped);
    /// Loads the frames of Document, and of the documents written into
    /// their frames (srcdoc), which are made at once.
    void LoadFramesOf(const TNode& Document, int Depth, const QStringList& Ancestors);
    /// Loads Frame of Document from its address (or leaves it empty).
    void LoadFrame(const TNode& Frame, const TNode& Document, int Depth,
                   const QStringList& Ancestors);
    /// The document a frame's srcdoc text makes, in Parent (the frame's document).
    TNode SrcdocDocument(const TNode& Frame, const TNode& Parent);
    void RemoveLoad(TLoad* Load);
    void AbortAll();
    void CompleteIfIdle();
    TNode DocumentFromResponse(TLoad* Load);
    /// The document of Response for Load, within what is left of the page's
    /// memory and time; a cut parse cuts the page off.
    TNode MakeDocument(const TLoad& Load, const QUrl& Url, const TFetchedResponse& Response,
                       const std::string& FallbackBaseURL = {});
    /// When the page's time is up for a parse starting now.
    std::function<bool()> ParseTimeUp() const;
    /// The body bytes the page and its frames may bring together.
    qsizetype BodyBound() const;
    /// The page shown (or the page of the frame Load) is cut off for Reason;
    /// the first reason stands.
    void NoteCut(const TLoad& Load, const QString& Reason);
    /// Ends Load with the answer that came (a body past its bound is not
    /// waited for).
    void FinishReply(TLoad* Load, bool CutShort);
    TNode ErrorDocument(const QUrl& Url, const QString& Failure);
    /// Response's status, validators and body hash become the PageAnswer.
    void NoteAnswer(const TFetchedResponse& Response);
    /// An HTTP error status of the top-level page becomes its HttpError.
    void NoteHttpError(TLoad* Load);
    /// The address a load started from Document counts as coming from.
    static QString SourceOf(const TNode& Document);

    void ClickElement(const TNode& Element);
    void FollowLink(const TNode& Element, const std::string& Url);
    void SubmitForm(const TNode& Form, const TNode& Submitter);
    void NavigateFrom(const TNode& Source, const QUrl& Url, const QByteArray& Method,
                      const QByteArray& Body, const THeaders& Headers, const std::string& Target);
    TNode FrameElementOf(const TNode& Document) const;

    // --- runs: the crawl machinery of fetch/ serves the loads --------------
    TLoad* FindLoad(quint64 Id) const;
    /// Serves Response as the page of the top-level Load.
    /// Takes the response's redirects and cookies over into Load; answers
    /// its document.
    TNode TakeOver(TLoad* Load, const TFetchedResponse& Response);
    void ServeResponse(TLoad* Load, const TFetchedResponse& Response);
    /// Serves the top-level Load from a page kept for a fragment variant, on
    /// the event loop; false when none is kept.
    bool ServeKeptVariant(TLoad* Load);
    void OnPrefetchArrived(quint64 Id, const TFetchedResponse& Response);
    /// Loads that waited (for robots.txt, for a fetch ahead) go their own way.
    void BeginWaiting(const QList<quint64>& Ids);
    void TopUpPrefetches();

    QNetworkAccessManager m_network;
    std::shared_ptr<TClickRouter> m_clickRouter;
    std::vector<std::unique_ptr<TLoad>> m_loads;
    TNode m_document;
    QString m_location;
    /// The address the last top-level load was asked for.
    QUrl m_lastTopUrl;
    bool m_loading = false;
    int m_framesStarted = 0;
    /// Body bytes read for the page shown and its frames (one budget).
    qsizetype m_pageBytes = 0;
    qsizetype m_pageBudget = MaxBodyBytes;
    /// Memory held by the documents made for the page shown and its frames.
    qsizetype m_documentBytes = 0;
    /// When the page shown began to load.
    int64_t m_topStartedMs = 0;
    quint64 m_nextLoadId = 1;

    TFetchOptions m_options;
    /// Between BeginRun and EndRun the gate is in a run.
    TPoliteGate m_gate;
    TResponseCache m_kept;
    TPrefetcher m_prefetcher;
};

} // namespace linkvane
