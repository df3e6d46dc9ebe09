#pragma once

#include "browser/TWebBrowser.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

#include <deque>
#include <map>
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
    static constexpr int MaxRedirects = 20;
    static constexpr int MaxFrameDepth = 4;
    static constexpr int MaxFramesPerPage = 64;
    /// Bytes kept of one response; the rest is cut off (the page is shown
    /// as far as it came).
    static constexpr qsizetype MaxBodyBytes = qsizetype(256) * 1024 * 1024;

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
    void EndRun() override;

    /// Bytes of pages kept for fragment variants within a run.
    static constexpr qsizetype FragmentCacheBytes = qsizetype(32) * 1024 * 1024;
    /// The failure of an address that robots.txt disallows.
    static QString RobotsFailure();

    /// Shows Bytes as the page at URL, as if they had been loaded from there
    /// (frames are then loaded from the network).
    void LoadHtml(const QByteArray& Bytes, const QString& URL);

    QNetworkAccessManager& NetworkAccess() { return m_network; }

private:
    struct TLoad;
    struct TResponse;
    struct TPrefetch;
    struct TRobots;
    class TClickRouter;
    using THeaders = QList<QPair<QByteArray, QByteArray>>;

    void ShowRefusedLoad(const QString& URL, const QString& SourceURL) override;

    /// Source: the address of the document that leads to the load (see
    /// TLoad::Source); empty for the user's own navigations.
    void StartTop(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                  const THeaders& Headers, const QString& Source);
    void StartFrame(const TNode& FrameElement, const QUrl& Url, const QByteArray& Method,
                    const QByteArray& Body, const THeaders& Headers, int Depth,
                    const QStringList& Ancestors, const QString& Source);
    /// A new load of Url, kept until it ends.
    TLoad* AddLoad(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                   const THeaders& Headers);
    void Begin(TLoad* Load);
    /// Sends Load's request once its host may take one (see HostDelayMs).
    void SendRequest(TLoad* Load);
    void SendNow(TLoad* Load);
    void OnReadyRead(TLoad* Load);
    void OnFinished(TLoad* Load);
    void Finish(TLoad* Load, const TNode& Document, const QString& Failure);
    void LoadFramesOf(const TNode& Document, int Depth, const QStringList& Ancestors);
    void RemoveLoad(TLoad* Load);
    void AbortAll();
    void CompleteIfIdle();
    TNode DocumentFromResponse(TLoad* Load);
    /// The document of a whole response at Url.
    TNode DocumentFromParts(const QUrl& Url, const TResponse& Response);
    /// Takes the content type, status and reason of Reply's answer.
    static void ReadAnswerHead(const QNetworkReply* Reply, TResponse& Response);
    TNode ErrorDocument(const QUrl& Url, const QString& Failure);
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

    // --- runs: fetching ahead, fragment variants, politeness -------------
    QNetworkRequest NewRequest(const QUrl& Url, const THeaders& Headers) const;
    TLoad* FindLoad(quint64 Id) const;
    /// Calls Send once the host of Url may take another request (at once
    /// outside a run or without a host delay).
    void SendWhenHostFree(const QUrl& Url, std::function<void()> Send);
    qint64 HostFreeInMs(const QString& Host) const;
    void NoteRequestSent(QNetworkReply* Reply);
    /// Serves Response as the page of the top-level Load.
    void ServeResponse(TLoad* Load, const TResponse& Response);
    /// Serves the top-level Load from the fetch ahead at Index or from a page
    /// kept for a fragment variant, on the event loop; false when neither has it.
    bool ServeKnownPage(TLoad* Load, TPrefetch* Slot);
    void KeepForFragments(const QUrl& RequestUrl, const TResponse& Response);
    /// The fetch ahead for the entry at Url when it is the next coming entry
    /// (or further ahead: entries in between were skipped); moves past it.
    TPrefetch* TakeComingEntry(const QUrl& Url);
    void TopUpPrefetches();
    void SendPrefetch(TPrefetch* Slot);
    void OnPrefetchFinished(TPrefetch* Slot);
    /// Leaves a fetch ahead unused; a load waiting for it loads the page itself.
    void GiveUpPrefetch(TPrefetch* Slot);
    /// A page of Bytes arrived in this run (for the memory bound's estimate).
    void NotePageSize(qsizetype Bytes);
    void DropPrefetch(int Index);
    void DropAllPrefetches();
    /// The robots.txt rules of Url's host, fetched once per run; nullptr
    /// while they are being fetched (Waiting then gets the load, if any).
    TRobots* RobotsFor(const QUrl& Url);
    bool RobotsAllow(const QUrl& Url);
    void OnRobotsFinished(const QString& Host);

    QNetworkAccessManager m_network;
    std::shared_ptr<TClickRouter> m_clickRouter;
    std::vector<std::unique_ptr<TLoad>> m_loads;
    TNode m_document;
    QString m_location;
    bool m_loading = false;
    int m_framesStarted = 0;
    quint64 m_nextLoadId = 1;

    bool m_inRun = false;
    TFetchOptions m_options;
    QList<QUrl> m_coming;
    int m_cursor = 0;
    std::map<int, std::unique_ptr<TPrefetch>> m_prefetches;
    /// Managers for fetches ahead: Qt opens at most six connections to a
    /// host per manager.
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_prefetchNetwork;
    struct TKeptPage;
    QHash<QString, std::shared_ptr<TKeptPage>> m_keptPages;
    std::deque<QString> m_keptOrder;
    qsizetype m_keptBytes = 0;
    std::map<QString, std::unique_ptr<TRobots>> m_robots;
    QHash<QString, qint64> m_hostFreeAt;
    /// Loads waiting for their host's delay, per host.
    QHash<QString, int> m_hostWaiting;
    bool m_topUpScheduled = false;
    qsizetype m_pageBytesSeen = 0;
    qsizetype m_pagesSeen = 0;
    QElapsedTimer m_clock;
};

} // namespace linkvane
