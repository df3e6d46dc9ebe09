// The browser engine without scripts: loads, frames, clicks and forms, and its runs.
#include "browser/TStaticWebBrowser.h"

#include "browser/BrowserUrl.h"
#include "browser/FormSubmission.h"
#include "browser/PageWaitSettings.h"
#include "browser/ResponseDocument.h"
#include "browser/WebTools.h"
#include "support/TextTrim.h"

#include <QCryptographicHash>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace linkvane {

/// One document being loaded: the page itself or one of its frames.
struct TStaticWebBrowser::TLoad {
    // The address being loaded now. Redirect replaces it with each hop's target, while RequestUrl
    // keeps the first address asked for.
    QUrl Url;
    // Redirect may turn a POST into a GET here. Any method other than GET or POST goes out through
    // sendCustomRequest in SendNow.
    QByteArray Method = "GET";
    QByteArray PostData;
    THeaders Headers;
    // Counts the hops taken so far. Redirect fails the load once this passes MaxRedirects.
    int Redirects = 0;
    // Decides where the finished document goes: a top load replaces the shown page, and a frame
    // load fills FrameElement. Only top loads report redirects and HTTP errors, and only they can
    // be served by a fetch made ahead.
    bool IsTop = true;
    // The frame element whose content document this load fills. It stays empty for the page
    // itself, and PlaceDocument then places the document nowhere.
    TNode FrameElement;
    // The frame nesting of this document. Finish starts this document's own frames at Depth + 1.
    int Depth = 0;
    // The addresses of the documents above this one. LoadFrame leaves a frame empty if its address
    // is among them, so a page cannot frame itself endlessly.
    QStringList Ancestors;
    /// The address of the document that led to this load (the page of a
    /// frame, a link or a form; the address a redirect came from); empty
    /// for the user's own navigations, which may load anything.
    QString Source;
    // Non-null only while a network request is out. FinishReply, Redirect handling and
    // StoppedDocument set it back to null, and the reply handlers return early when it is null.
    QNetworkReply* Reply = nullptr;
    // The bytes received so far. SendNow clears it before each request, so no body from a redirect
    // response is carried into the next hop.
    QByteArray Body;
    // Set by the first readyRead. Stop uses it to choose between showing what came and showing an
    // error document.
    bool ResponseStarted = false;
    // Set once the page's shared byte budget cuts this body short. OnReadyRead ends the load when
    // it changes from false to true.
    bool Truncated = false;
    // Taken when the load is created. Stop reports the time since then when it cuts a page short.
    qint64 StartedMs = WaitClock().MonotonicMs();
    // Unique per browser, taken from m_nextLoadId. Timers, the gate and the prefetcher name loads
    // by this Id and find them again through FindLoad, so a load that was removed meanwhile is
    // simply skipped.
    quint64 Id = 0;
    /// The address asked for, and those redirects led to since.
    QUrl RequestUrl;
    // The redirect targets in order. They are kept with the answer, so that a later serving of it
    // replays them through TakeOver.
    QList<QUrl> Hops;
};

// Set as the owner of every document this browser places, so a click in any of those documents
// comes back to ClickElement. It holds a raw pointer to the browser.
class TStaticWebBrowser::TClickRouter final : public TDocumentOwner {
public:
    explicit TClickRouter(TStaticWebBrowser* Browser) : m_browser(Browser) {}
    void ClickElement(const TNode& Element) override { m_browser->ClickElement(Element); }

private:
    TStaticWebBrowser* m_browser;
};

namespace {

QUrl ToQUrl(const std::string& Url) {
    return QUrl(QString::fromStdString(Url));
}

} // namespace

// The network manager follows no redirects by itself. Each hop comes back to Redirect, so that
// Begin's source check and the gate apply to every address.
TStaticWebBrowser::TStaticWebBrowser(QObject* Parent)
    : TWebBrowser(Parent), m_clickRouter(std::make_shared<TClickRouter>(this)), m_gate(m_network),
      m_prefetcher(m_network, m_gate, m_kept) {
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // When a host's rules arrive, the loads held for them start, and fetching ahead may then use
    // the freed room.
    connect(&m_gate, &TPoliteGate::RulesReady, this, [this](const QList<quint64>& Waiting) {
        BeginWaiting(Waiting);
        TopUpPrefetches();
    });
    // A fetch made ahead ends up in the waiting load through OnPrefetchArrived. If the prefetcher
    // gives up, the load begins a request of its own instead.
    connect(&m_prefetcher, &TPrefetcher::Arrived, this, &TStaticWebBrowser::OnPrefetchArrived);
    connect(&m_prefetcher, &TPrefetcher::GaveUp, this, [this](quint64 Id) { BeginWaiting({Id}); });
    connect(&m_prefetcher, &TPrefetcher::WantsTopUp, this, &TStaticWebBrowser::TopUpPrefetches);
    // A host that the gate slowed down is shown in the status text.
    connect(&m_gate, &TPoliteGate::Slowed, this,
            [this](const QString& Host, int Limit, qint64 PauseMs, int Why) {
                SetStatusText(SlowedHostText(Host, Limit, PauseMs, Why));
            });
}

TStaticWebBrowser::~TStaticWebBrowser() {
    // Loads first: a load waiting for what EndRun drops must not start anew.
    AbortAll();
    EndRun();
    m_clickRouter.reset();
}

// A plain user navigation: a GET with no headers and an empty Source, so Begin does no source
// check.
void TStaticWebBrowser::Navigate(const QString& URL) {
    Navigate2(URL, 0, QString(), {}, {});
}

// The method follows from the data: non-empty PostData makes a POST, and anything else is a GET.
// The target and flags are ignored.
void TStaticWebBrowser::Navigate2(const QString& URL, int32_t, const QString&,
                                  const QByteArray& PostData, const QString& Headers) {
    // A javascript: address runs no script here: it becomes an error
    // document like any address this engine cannot load, so the page
    // before never stands for it.
    StartTop(UrlFromUserInput(URL), PostData.isEmpty() ? QByteArray("GET") : QByteArray("POST"),
             PostData, ParseHeaderLines(Headers), QString());
}

// Starts a top load that fails on the event loop with Reason and is logged as refused. The user
// sees an error document at URL instead of the page before. An empty SourceURL counts as
// about:blank, as in SourceOf.
void TStaticWebBrowser::ShowRefusedLoad(const QString& URL, const QString& SourceURL,
                                        const QString& Reason) {
    StartTop(UrlFromUserInput(URL), "GET", {}, {},
             SourceURL.isEmpty() ? QStringLiteral("about:blank") : SourceURL, Reason);
}

// Begins a new page. A page and its frames share the frame count, byte counters and start time, so
// these are reset before anything is loaded.
void TStaticWebBrowser::StartTop(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                                 const THeaders& Headers, const QString& Source,
                                 const QString& Refusal) {
    // Drops every load still running, including the frames of the page before.
    AbortAll();
    m_framesStarted = 0;
    m_pageBytes = 0;
    m_documentBytes = 0;
    m_topStartedMs = WaitClock().MonotonicMs();
    // The address the page before was asked for failed in a way that may
    // pass: loading it again is its retry.
    const std::optional<TLoadFailure> before = PageFailure();
    // Only the same address after a transient failure counts as a retry, and Claim is told so. For
    // example, a timeout at A followed by navigating to A again gives true, while navigating to B
    // gives false.
    const bool again = before && before->Transient && m_lastTopUrl == Url;
    m_lastTopUrl = Url;
    TLoad* load = AddLoad(Url, Method, Body, Headers);
    load->IsTop = true;
    load->Source = Source;
    // Reported before any refusal or serving, so the loading state always comes before the
    // outcome.
    ReportLoadStarted(NormalizedUrlText(Url));
    if (!Refusal.isEmpty())
        return FailLater(load, Refusal, true);
    // Within a run a plain navigation may find its page fetched already.
    bool served = false;
    // Only a plain GET without a body can be answered from what this run already has.
    if (m_gate.InRun() && Method == "GET" && Body.isEmpty()) {
        // A page fetched ahead is claimed only for a user's own navigation. A load that comes from
        // a link, a form or a frame (non-empty Source) goes through Begin and its source check.
        served = Headers.isEmpty() && Source.isEmpty() && m_prefetcher.Claim(Url, load->Id, again);
        // A request with headers of its own (one that asks whether the page
        // changed) goes to the server.
        served = served || (Headers.isEmpty() && ServeKeptVariant(load));
    }
    if (!served)
        Begin(load);
    // Called after the load is added, so the new page already counts among the loads under way.
    TopUpPrefetches();
}

// The returned pointer stays valid only until RemoveLoad, AbortAll or Stop drops the load.
// Anything that runs later looks the load up again by Id.
TStaticWebBrowser::TLoad* TStaticWebBrowser::AddLoad(const QUrl& Url, const QByteArray& Method,
                                                     const QByteArray& Body,
                                                     const THeaders& Headers) {
    // Set by every new load. CompleteIfIdle clears it and emits DocumentComplete once all loads
    // are gone.
    m_loading = true;
    auto load = std::make_unique<TLoad>();
    load->Id = m_nextLoadId++;
    load->Url = Url;
    load->RequestUrl = Url;
    load->Method = Method;
    load->PostData = Body;
    load->Headers = Headers;
    m_loads.push_back(std::move(load));
    return m_loads.back().get();
}

// Frame loads never go through the fetch-ahead path. They begin right away, subject to Begin's
// checks.
void TStaticWebBrowser::StartFrame(const TNode& FrameElement, const QUrl& Url,
                                   const QByteArray& Method, const QByteArray& Body,
                                   const THeaders& Headers, int Depth, const QStringList& Ancestors,
                                   const QString& Source) {
    TLoad* load = AddLoad(Url, Method, Body, Headers);
    load->IsTop = false;
    load->Source = Source;
    load->FrameElement = FrameElement;
    load->Depth = Depth;
    load->Ancestors = Ancestors;
    Begin(load);
}

void TStaticWebBrowser::Begin(TLoad* Load) {
    const QString scheme = Load->Url.scheme().toLower();
    // The source check comes before any scheme is looked at, so it covers http, file and about
    // addresses alike.
    if (!Load->Source.isEmpty() && !MayLeadTo(QUrl(Load->Source), Load->Url)) {
        FailLater(Load, LocalFileRefusal(), true);
        return;
    }
    // Web addresses are sent through the gate, which may hold them back or refuse them.
    if (IsHttpUrl(Load->Url)) {
        SendRequest(Load);
        return;
    }
    // Local files are sent at once through the network manager, without the gate.
    if (scheme == QLatin1String("file")) {
        SendNow(Load);
        return;
    }
    // Every other scheme becomes an error document. An address that does not parse is reported as
    // invalid instead of by its scheme.
    if (scheme != QLatin1String("about")) {
        FailLater(Load, Load->Url.isValid() ? UnsupportedSchemeFailure(Load->Url.scheme())
                                            : QStringLiteral("Invalid address"));
        return;
    }
    // Pages that need no network still complete on the event loop, so a
    // caller always sees the loading state first.
    QTimer::singleShot(0, this, [this, id = Load->Id] {
        if (TLoad* load = FindLoad(id))
            Finish(load, BlankDocument(NormalizedUrlText(load->Url).toStdString()), QString());
    });
}

// Finishes on the event loop with an error document for Failure, so the caller first sees the load
// started. The Id lookup skips a load that was aborted meanwhile.
void TStaticWebBrowser::FailLater(TLoad* Load, const QString& Failure, bool Refused) {
    QTimer::singleShot(0, this, [this, id = Load->Id, Failure, Refused] {
        TLoad* load = FindLoad(id);
        if (!load)
            return;
        if (Refused)
            LogLoadRefused(NormalizedUrlText(load->Url), load->Source, Failure);
        Finish(load, ErrorDocument(load->Url, Failure), Failure);
    });
}

// The closure holds the Id and not the pointer, because the gate may run it long after this load
// was stopped or replaced.
void TStaticWebBrowser::SendRequest(TLoad* Load) {
    auto send = [this, id = Load->Id] {
        if (TLoad* load = FindLoad(id))
            SendNow(load);
    };
    // Frames are not asked of robots.txt, only spaced out; a page waiting
    // for its host's rules begins again once they are in.
    if (!Load->IsTop) {
        m_gate.SendWhenFree(Load->Url, std::move(send));
        return;
    }
    QString refusal;
    // Pass may send now, hold the load until the host's rules arrive, or refuse. Only a refusal
    // fills in refusal.
    if (m_gate.Pass(Load->Url, Load->Id, std::move(send), refusal) == TPoliteGate::TWay::Refuse)
        FailLater(Load, refusal);
}

// Sends the request now and wires the reply to this load. Body and ResponseStarted are cleared
// because a redirect reuses the same load for its next request.
void TStaticWebBrowser::SendNow(TLoad* Load) {
    const QNetworkRequest request = NewFetchRequest(Load->Url, Load->Headers, m_options.UserAgent);
    Load->Body.clear();
    Load->ResponseStarted = false;
    QNetworkReply* reply;
    if (Load->Method == "GET")
        reply = m_network.get(request);
    else if (Load->Method == "POST")
        reply = m_network.post(request, Load->PostData);
    else
        reply = m_network.sendCustomRequest(request, Load->Method, Load->PostData);
    // Bounds what Qt buffers ahead of ReadBody, so the byte budget is not bypassed by data that is
    // buffered but unread.
    reply->setReadBufferSize(ReplyBufferBytes);
    Load->Reply = reply;
    m_gate.NoteRequestSent(reply);
    // The handlers hold the raw load pointer. Each path that ends the reply disconnects it or
    // drops it before the load goes away.
    connect(reply, &QNetworkReply::readyRead, this, [this, Load] { OnReadyRead(Load); });
    connect(reply, &QNetworkReply::finished, this, [this, Load] { OnFinished(Load); });
}

void TStaticWebBrowser::OnReadyRead(TLoad* Load) {
    QNetworkReply* reply = Load->Reply;
    if (!reply)
        return;
    Load->ResponseStarted = true;
    // Remembered so that the end of the load is queued only once, at the moment the body first
    // becomes truncated.
    const bool truncatedBefore = Load->Truncated;
    ReadBody(Load);
    // What lies past the bound is not waited for (a body may never end):
    // the load ends with what came, once this signal has returned.
    if (Load->Truncated && !truncatedBefore)
        QTimer::singleShot(0, this, [this, id = Load->Id] {
            if (TLoad* load = FindLoad(id); load && load->Reply)
                FinishReply(load, true);
        });
}

// Each call may take only what the page's shared budget has left. For example, with a bound of 10
// MB and 8 MB already read by the page and its frames, this load may grow by at most 2 MB, to
// before + 2 MB.
void TStaticWebBrowser::ReadBody(TLoad* Load) {
    // A page and its frames share one budget.
    const qsizetype before = Load->Body.size();
    const qsizetype room = std::max<qsizetype>(0, BodyBound() - m_pageBytes);
    if (AppendReady(*Load->Reply, Load->Body, before + room) > 0)
        Load->Truncated = true;
    // Only the bytes this call added are counted, so repeated calls never count a byte twice.
    m_pageBytes += Load->Body.size() - before;
}

// The tighter of the run's page budget and the option's page body size.
qsizetype TStaticWebBrowser::BodyBound() const {
    return std::min<qsizetype>(m_pageBudget, m_options.PageBodyBytes());
}

// Reads any bytes still buffered before finishing, so the end of the body is not lost.
void TStaticWebBrowser::OnFinished(TLoad* Load) {
    if (!Load->Reply)
        return;
    OnReadyRead(Load);
    FinishReply(Load, false);
}

// Turns a reply into the load's outcome: a redirect, an error document, or the parsed answer.
// CutShort means the reply was aborted here because of the budget.
void TStaticWebBrowser::FinishReply(TLoad* Load, bool CutShort) {
    QNetworkReply* reply = Load->Reply;
    if (CutShort) {
        reply->disconnect(this);
        reply->abort();
    }
    // A redirect is followed before any body is looked at. deleteLater defers the deletion, so the
    // reply can still be read within this call.
    if (const QByteArray location = RedirectLocation(reply); !location.isEmpty()) {
        reply->disconnect(this);
        reply->deleteLater();
        Load->Reply = nullptr;
        Redirect(Load, HttpStatus(reply), location);
        return;
    }
    TNode doc;
    QString failure;
    // An abort done on purpose is no error, so a truncated page shows what came.
    const QNetworkReply::NetworkError error = CutShort ? QNetworkReply::NoError : reply->error();
    const bool transient = IsTransientNetworkError(error);
    // Only a failure without any HTTP status becomes an error document. A server's error page,
    // such as a 404, is still parsed and shown.
    if (error != QNetworkReply::NoError && HttpStatus(reply) == 0) {
        failure = reply->errorString();
        doc = ErrorDocument(Load->Url, failure);
    } else {
        // Qt's network and proxy errors lie below 200. Errors at 200 and above come from content
        // or HTTP statuses, and those leave failure empty because the document shows the answer.
        if (error != QNetworkReply::NoError && error < 200)
            failure = reply->errorString(); // the body broke off (network or decoding)
        doc = DocumentFromResponse(Load);
        NoteHttpError(Load);
        if (Load->Truncated)
            NoteCut(*Load, CutOffFailure(QStringLiteral("%1 MB").arg(BodyBound() / (1024 * 1024))));
        if (Load->IsTop && m_gate.InRun())
            m_prefetcher.NotePageSize(Load->Body.size());
        // Only the page's own answer is reported and may be kept. Frames are parsed only.
        if (Load->IsTop) {
            TFetchedResponse answer;
            ReadAnswerHead(reply, answer);
            answer.Body = Load->Body;
            NoteAnswer(answer);
            // A 304 has no page to show a fragment variant from.
            if (m_gate.InRun() && Load->Method == "GET" && !Load->Truncated &&
                IsWholeAnswer(reply) && answer.Status != 304) {
                answer.Hops = Load->Hops;
                // Kept under the address first asked for, together with the hops that led on from
                // it.
                m_kept.Keep(Load->RequestUrl, answer);
            }
        }
    }
    reply->disconnect(this);
    reply->deleteLater();
    Load->Reply = nullptr;
    // The reply is released before Finish, which removes the load.
    Finish(Load, doc, failure, transient);
}

void TStaticWebBrowser::Redirect(TLoad* Load, int Code, const QByteArray& Location) {
    // The count rises before the check, so with MaxRedirects at 5 the sixth redirect fails the
    // load.
    if (++Load->Redirects > MaxRedirects) {
        const QString failure = QStringLiteral("Too many redirects");
        Finish(Load, ErrorDocument(Load->Url, failure), failure);
        return;
    }
    // A relative Location resolves against the address that answered, not the address first asked
    // for.
    const std::string target =
        ResolveURL(NormalizedUrlText(Load->Url).toStdString(), Location.toStdString());
    // Where a redirect may lead is decided by the address it came from.
    Load->Source = NormalizedUrlText(Load->Url);
    Load->Url = ToQUrl(target);
    // The hop joins Hops here. RequestUrl stays at the first address asked for.
    Load->Hops.append(Load->Url);
    // 301 and 302 turn a POST into a GET as browsers do; 303 always does.
    if ((Code == 303 && Load->Method != "HEAD") ||
        ((Code == 301 || Code == 302) && Load->Method == "POST")) {
        Load->Method = "GET";
        Load->PostData.clear();
        Load->Headers.erase(
            std::remove_if(Load->Headers.begin(), Load->Headers.end(),
                           [](const auto& h) { return h.first.toLower() == "content-type"; }),
            Load->Headers.end());
    }
    // Frames redirect silently. Only the page reports the new address.
    if (Load->IsTop)
        ReportRedirect(NormalizedUrlText(Load->Url));
    // Begin again, so the source check, scheme handling and gate apply to the new address.
    Begin(Load);
}

// Uses the address the reply reports when a reply is live. Otherwise it uses the load's current
// address.
TNode TStaticWebBrowser::DocumentFromResponse(TLoad* Load) {
    TFetchedResponse answer;
    if (Load->Reply)
        ReadAnswerHead(Load->Reply, answer);
    answer.Body = Load->Body;
    return MakeDocument(*Load, Load->Reply ? Load->Reply->url() : Load->Url, answer);
}

// Parses a response within what the page's memory has left. Raw bodies and parsed documents both
// count against it. For example, with 64 MB of page memory, 10 MB of bodies and 20 MB of earlier
// documents, this parse gets 34 MB.
TNode TStaticWebBrowser::MakeDocument(const TLoad& Load, const QUrl& Url,
                                      const TFetchedResponse& Response,
                                      const std::string& FallbackBaseURL) {
    const qsizetype left = m_options.PageMemoryBytes() - m_pageBytes - m_documentBytes;
    if (left <= 0) {
        // Nothing is left for this document (a frame after the page's
        // memory was spent): it stays empty.
        NoteCut(Load, CutOffFailure(QStringLiteral("%1 MB").arg(m_options.PageMemoryMB)));
        return BlankDocument(NormalizedUrlText(Url).toStdString());
    }
    TParseReport report;
    TDocumentOptions bounds;
    bounds.MemoryBytes = static_cast<size_t>(left);
    bounds.TimeUp = ParseTimeUp();
    bounds.Report = &report;
    bounds.FallbackBaseURL = FallbackBaseURL;
    TNode doc = ResponseDocument(Url, Response, std::move(bounds));
    // The counter grows after each parse, so later frames of the same page get less memory.
    m_documentBytes += static_cast<qsizetype>(report.DocumentBytes);
    if (report.Cut == TParseReport::TCut::Memory)
        NoteCut(Load, CutOffFailure(QStringLiteral("%1 MB").arg(m_options.PageMemoryMB)));
    else if (report.Cut == TParseReport::TCut::Time)
        NoteCut(Load, CutOffFailure(QStringLiteral("%1 s").arg(
                          (WaitClock().MonotonicMs() - m_topStartedMs) / 1000)));
    return doc;
}

// The parse may run until the page's wait ends: its start plus the minimum and maximum waits, with
// negative values taken as 0. It always gets at least ParseGraceMs from now. For example, with a
// start at 1000 ms and waits of 2 s and 30 s, the deadline is 33000 ms, unless that is less than
// now plus the grace.
std::function<bool()> TStaticWebBrowser::ParseTimeUp() const {
    const TPageWaitSettings wait = PageWaitSettings();
    const int64_t pageEnd =
        m_topStartedMs +
        (int64_t(std::max(0, wait.MinWaitSeconds)) + std::max(0, wait.MaxWaitSeconds)) * 1000;
    const int64_t end = std::max(pageEnd, WaitClock().MonotonicMs() + ParseGraceMs);
    return [end] { return WaitClock().MonotonicMs() >= end; };
}

// Only the first cut of a page is reported.
void TStaticWebBrowser::NoteCut(const TLoad& Load, const QString& Reason) {
    if (CutOff())
        return;
    // A frame cut off cuts its page off: the page is not whole.
    ReportCutOff(Load.IsTop ? NormalizedUrlText(Load.Url) : m_location, Reason);
}

// Reports only the page's own HTTP errors, status 400 and above, while its reply is still held.
// The reason phrase and Retry-After go with the report.
void TStaticWebBrowser::NoteHttpError(TLoad* Load) {
    if (!Load->IsTop || !Load->Reply)
        return;
    const int status = HttpStatus(Load->Reply);
    if (status >= 400)
        ReportHttpError(
            NormalizedUrlText(Load->Url), status,
            Load->Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
            Load->Reply->rawHeader("Retry-After"));
}

TNode TStaticWebBrowser::ErrorDocument(const QUrl& Url, const QString& Failure) {
    return ErrorPageDocument(NormalizedUrlText(Url), Failure);
}

// Load is freed by RemoveLoad, so its depth, ancestors and IsTop are copied first. The document is
// placed before its frames start. CompleteIfIdle runs after that, so loads of pending frames keep
// the page loading.
void TStaticWebBrowser::Finish(TLoad* Load, const TNode& Document, const QString& Failure,
                               bool Transient) {
    const int depth = Load->Depth;
    QStringList ancestors = Load->Ancestors;
    // The document's own address joins the ancestors, so none of its frames can load it again.
    ancestors << QString::fromStdString(Document.URL());
    PlaceDocument(*Load, Document);
    if (!Failure.isEmpty())
        ReportLoadFailed(NormalizedUrlText(Load->Url), Failure, Load->IsTop, Transient);
    const bool top = Load->IsTop;
    RemoveLoad(Load);
    LoadFramesOf(Document, depth + 1, ancestors);
    CompleteIfIdle();
    if (top)
        TopUpPrefetches(); // its host may take a fetch ahead now
}

// Every placed document gets the click router as owner. A frame load whose element is not an
// element places its document nowhere.
void TStaticWebBrowser::PlaceDocument(const TLoad& Load, const TNode& Document) {
    Document.SetOwner(m_clickRouter);
    if (Load.IsTop) {
        m_document = Document;
        m_location = QString::fromStdString(Document.URL());
    } else if (Load.FrameElement.IsElement()) {
        Load.FrameElement.SetContentDocument(Document);
    }
}

// Works through a growing list. srcdoc frames are parsed at once and added to the list, so their
// own frames are handled in this same loop. Frames with an address start loads, and their frames
// come later through Finish.
void TStaticWebBrowser::LoadFramesOf(const TNode& Document, int Depth,
                                     const QStringList& Ancestors) {
    std::vector<std::pair<TNode, int>> documents{{Document, Depth}};
    for (size_t d = 0; d < documents.size(); ++d) {
        const auto [document, depth] = documents[d];
        TNode frames = document.FrameElements();
        std::vector<TNode> elements;
        // A snapshot of the frame elements is taken before any of them is given a document.
        for (int32_t i = 0, n = frames.Length(); i < n; ++i)
            elements.push_back(frames.Item(i));
        for (const TNode& frame : elements) {
            // A document written into its frame wins over the frame's address.
            if (frame.TagName() == "IFRAME" && frame.HasAttribute("srcdoc") &&
                depth <= MaxFrameDepth && m_framesStarted < MaxFramesPerPage) {
                ++m_framesStarted;
                TNode inner = SrcdocDocument(frame, document);
                frame.SetContentDocument(inner);
                documents.emplace_back(inner, depth + 1);
                continue;
            }
            LoadFrame(frame, document, depth, Ancestors);
        }
    }
}

// Parsed at once from the attribute's raw text as UTF-8 HTML. The load stands alone and is never
// added to m_loads. It is not the page, so a cut in its parse is reported at the page's address.
// The parent's base URL resolves its relative links.
TNode TStaticWebBrowser::SrcdocDocument(const TNode& Frame, const TNode& Parent) {
    TLoad load;
    load.IsTop = false;
    load.Url = QUrl(QStringLiteral("about:srcdoc"));
    TFetchedResponse written;
    written.ContentType = "text/html; charset=utf-8";
    written.Body = QByteArray::fromStdString(Frame.GetRawAttribute("srcdoc"));
    TNode doc = MakeDocument(load, load.Url, written, Parent.BaseURL());
    doc.SetOwner(m_clickRouter);
    return doc;
}

void TStaticWebBrowser::LoadFrame(const TNode& Frame, const TNode& Document, int Depth,
                                  const QStringList& Ancestors) {
    const std::string src = Frame.HasAttribute("src") ? Frame.Src() : std::string();
    const QString address = QString::fromStdString(src);
    // An empty src, or any about: address, needs no load.
    const bool blank =
        src.empty() || address.startsWith(QLatin1String("about:"), Qt::CaseInsensitive);
    // A frame that shows one of its own ancestors, or one too deep, stays
    // empty as in browsers; so does every frame beyond a sane count.
    if (blank || Depth > MaxFrameDepth || Ancestors.contains(address) ||
        m_framesStarted >= MaxFramesPerPage) {
        // A blank frame keeps its own about: address. For example, src "about:x" gives a blank
        // document at about:x, while a frame refused for depth, ancestry or count gets
        // about:blank.
        Frame.SetContentDocument(
            BlankDocument(blank ? src.empty() ? "about:blank" : src : std::string("about:blank")));
        Frame.ContentDocument().SetOwner(m_clickRouter);
        return;
    }
    ++m_framesStarted;
    THeaders headers;
    // The parent document's address is sent as Referer for every frame that is loaded.
    headers.append(qMakePair(QByteArray("Referer"), QByteArray::fromStdString(Document.URL())));
    // Where the frame may lead is decided by its parent document through SourceOf.
    StartFrame(Frame, ToQUrl(src), "GET", {}, headers, Depth, Ancestors, SourceOf(Document));
}

// The load's pointer is invalid after this call. Callbacks that arrive later find nothing by its
// Id.
void TStaticWebBrowser::RemoveLoad(TLoad* Load) {
    DropReply(Load->Reply, this);
    m_loads.erase(std::remove_if(m_loads.begin(), m_loads.end(),
                                 [Load](const auto& l) { return l.get() == Load; }),
                  m_loads.end());
}

void TStaticWebBrowser::AbortAll() {
    for (auto& load : m_loads)
        DropReply(load->Reply, this);
    m_loads.clear();
}

// Emits DocumentComplete only when no load is left and the page was still marked loading, so each
// page completes once.
void TStaticWebBrowser::CompleteIfIdle() {
    if (!m_loads.empty() || !m_loading)
        return;
    m_loading = false;
    // A page that could not be loaded keeps its failure as the status.
    if (!LoadFailure())
        ReportLoadDone();
    Q_EMIT DocumentComplete(m_location);
}

/// What Stop reports: the page of which nothing came, or the page cut off
/// and how long it had been loading.
struct TStaticWebBrowser::TStopped {
    // The address of the page of which nothing came. While it is set, the stop is reported as a
    // failure.
    QString Unanswered;
    // The address of a page shown only in part.
    QString Cut;
    qint64 CutMs = 0;
};

// The loads are moved out first, so m_loads is empty during the loop and any callback queued for
// one of them finds nothing. They are freed when the local vector goes out of scope. The frames of
// the documents placed here are not loaded.
void TStaticWebBrowser::Stop() {
    if (!m_loading)
        return;
    // What has arrived so far is shown, as in a browser; a page fetched
    // ahead as far as it came, as its own load would show it.
    std::vector<std::unique_ptr<TLoad>> loads;
    loads.swap(m_loads);
    TStopped stopped;
    for (auto& load : loads) {
        const TNode doc = StoppedDocument(load.get(), stopped);
        if (VarHasValue(doc))
            PlaceDocument(*load, doc);
    }
    m_loading = false;
    if (!stopped.Cut.isEmpty())
        ReportCutOff(stopped.Cut, CutOffFailure(QStringLiteral("%1 s").arg(stopped.CutMs / 1000)));
    if (stopped.Unanswered.isEmpty())
        ReportLoadStopped();
    else
        ReportLoadFailed(stopped.Unanswered, NoAnswerFailure(), true, true);
    Q_EMIT DocumentComplete(m_location);
}

TNode TStaticWebBrowser::StoppedDocument(TLoad* Load, TStopped& Stopped) {
    // A page with no reply and nothing read is waiting for the gate or for a fetch made ahead.
    // Only then can a partly arrived prefetch stand in for it.
    const bool waitsForFetch = Load->IsTop && !Load->Reply && !Load->ResponseStarted;
    const auto part = waitsForFetch ? m_prefetcher.TakeArriving(Load->Id) : std::nullopt;
    if (Load->Reply) {
        Load->Reply->disconnect(this);
        // Bytes already buffered are read before choosing, so a response that has begun is shown
        // rather than replaced by an error document.
        if (Load->Reply->bytesAvailable() > 0) {
            Load->ResponseStarted = true;
            ReadBody(Load);
        }
    }
    TNode doc;
    if (part) {
        doc = TakeOver(Load, *part);
        Stopped.Cut = NormalizedUrlText(Load->Url);
        Stopped.CutMs = WaitClock().MonotonicMs() - Load->StartedMs;
    } else if (Load->ResponseStarted) {
        doc = DocumentFromResponse(Load);
        NoteHttpError(Load);
        // Counts as cut only if the reply was still running. A finished reply gave the whole body.
        if (Load->IsTop && Load->Reply) {
            Stopped.Cut = NormalizedUrlText(Load->Url);
            Stopped.CutMs = WaitClock().MonotonicMs() - Load->StartedMs;
        }
    } else if (!Load->IsTop) {
        // A frame of which nothing came stays an empty document.
        doc = BlankDocument();
    } else {
        // Nothing of the page came: the page before must not stand for
        // it, so an error document at its address does.
        Stopped.Unanswered = NormalizedUrlText(Load->Url);
        doc = ErrorDocument(Load->Url, NoAnswerFailure());
    }
    if (Load->Reply) {
        Load->Reply->abort();
        Load->Reply->deleteLater();
        Load->Reply = nullptr;
    }
    return doc;
}

bool TStaticWebBrowser::Busy() const {
    return m_loading;
}

// Either loading or complete; no other states are reported.
int32_t TStaticWebBrowser::ReadyState() const {
    return m_loading ? ReadyStateLoading : ReadyStateComplete;
}

QString TStaticWebBrowser::LocationURL() const {
    return m_location;
}

TNode TStaticWebBrowser::Document() const {
    return m_document;
}

// Shows the given bytes as the page without any network request. Its frames still load, at depth
// 1, with the page's own address as their only ancestor. m_loading is set so that CompleteIfIdle
// emits DocumentComplete even when there are no frames.
void TStaticWebBrowser::LoadHtml(const QByteArray& Bytes, const QString& URL) {
    AbortAll();
    m_framesStarted = 0;
    m_pageBytes = 0;
    m_documentBytes = 0;
    m_topStartedMs = WaitClock().MonotonicMs();
    TDocumentOptions options;
    options.URL = NormalizeURL(URL.toStdString());
    TNode doc = ParseHtmlDocument(
        std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())), options);
    doc.SetOwner(m_clickRouter);
    m_document = doc;
    m_location = QString::fromStdString(doc.URL());
    m_loading = true;
    LoadFramesOf(doc, 1, QStringList{m_location});
    CompleteIfIdle();
}

// --- clicks -------------------------------------------------------------------

void TStaticWebBrowser::ClickElement(const TNode& Element) {
    // Walks from the clicked element up through its ancestors, and the first submit button or link
    // with an href decides. For example, a click on a SPAN inside an A with an href follows that
    // link.
    for (TNode cur = Element; cur.IsElement(); cur = cur.ParentElement()) {
        const std::string tag = cur.TagName();
        if (IsSubmitButton(cur)) {
            // A disabled submit button ends the walk without doing anything.
            if (cur.HasAttribute("disabled"))
                return;
            TNode form;
            // A form attribute names a form by id, and the first FORM in the document with that id
            // wins. Without it, or if no form has that id, the nearest FORM ancestor is used. With
            // no form at all, the click does nothing.
            const std::string formId = cur.GetRawAttribute("form");
            if (!formId.empty()) {
                TNode forms = cur.OwnerDocument().All().Tags("FORM");
                for (int32_t i = 0, n = forms.Length(); i < n && !VarHasValue(form); ++i)
                    if (forms.Item(i).GetRawAttribute("id") == formId)
                        form = forms.Item(i);
            }
            for (TNode up = cur.ParentElement(); !VarHasValue(form) && up.IsElement();
                 up = up.ParentElement())
                if (up.TagName() == "FORM")
                    form = up;
            if (VarHasValue(form))
                SubmitForm(form, cur);
            return;
        }
        if ((tag == "A" || tag == "AREA") && cur.HasAttribute("href")) {
            FollowLink(cur, cur.Href());
            return;
        }
    }
}

// Follows only http, https, file and about addresses. A Referer is sent unless the document has no
// address or is a local file.
void TStaticWebBrowser::FollowLink(const TNode& Element, const std::string& Url) {
    const QUrl url = ToQUrl(Url);
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https") &&
        url.scheme() != QLatin1String("file") && url.scheme() != QLatin1String("about"))
        return; // javascript:, mailto: and the like do nothing here
    const std::string docUrl = Element.OwnerDocument().URL();
    THeaders headers;
    // No Referer from a local file: its path is nobody else's business.
    if (!docUrl.empty() && docUrl.rfind("file:", 0) != 0)
        headers.append(qMakePair(QByteArray("Referer"), QByteArray::fromStdString(docUrl)));
    NavigateFrom(Element, url, "GET", {}, headers, Element.GetRawAttribute("target"));
}

// formaction, formmethod and formtarget on the submitter override the form's own attributes. The
// action resolves against the document's base, and an empty result means the document's own
// address. Any method other than "post" submits as a GET.
void TStaticWebBrowser::SubmitForm(const TNode& Form, const TNode& Submitter) {
    const TNode doc = Form.OwnerDocument();
    std::string action = Submitter.HasAttribute("formaction")
                             ? Submitter.GetRawAttribute("formaction")
                             : Form.GetRawAttribute("action");
    action = ResolveURL(doc.BaseURL(), action);
    if (action.empty())
        action = doc.URL();
    std::string method =
        LowerAscii(Submitter.HasAttribute("formmethod") ? Submitter.GetRawAttribute("formmethod")
                                                        : Form.GetRawAttribute("method"));
    const QByteArray data = UrlEncodedForm(FormDataSet(Form, Submitter), doc.Charset());
    THeaders headers;
    // Unlike FollowLink, this check does not skip a document without an address.
    if (doc.URL().rfind("file:", 0) != 0)
        headers.append(qMakePair(QByteArray("Referer"), QByteArray::fromStdString(doc.URL())));
    const std::string target = Submitter.HasAttribute("formtarget")
                                   ? Submitter.GetRawAttribute("formtarget")
                                   : Form.GetRawAttribute("target");
    if (method == "post") {
        headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        NavigateFrom(Form, ToQUrl(action), "POST", data, headers, target);
        return;
    }
    std::string get = action.substr(0, action.find('#'));
    get = get.substr(0, get.find('?')) + "?" + data.toStdString();
    NavigateFrom(Form, ToQUrl(get), "GET", {}, headers, target);
}

void TStaticWebBrowser::NavigateFrom(const TNode& Source, const QUrl& Url, const QByteArray& Method,
                                     const QByteArray& Body, const THeaders& Headers,
                                     const std::string& Target) {
    const TNode sourceDoc = Source.OwnerDocument();
    const std::string target = LowerAscii(Target);
    // These three targets load as the page itself. No new window is opened for _blank. Any other
    // target, or none, loads into the frame holding the source document if there is one.
    const bool top = target == "_top" || target == "_parent" || target == "_blank";
    TNode frame = top ? TNode() : FrameElementOf(sourceDoc);
    if (VarHasValue(frame)) {
        const int depth = 1;
        // The new frame load starts at depth 1, with only the page's address as its ancestor.
        StartFrame(frame, Url, Method, Body, Headers, depth, QStringList{m_location},
                   SourceOf(sourceDoc));
        return;
    }
    // A document that is neither the page shown nor inside one of its frames starts nothing,
    // unless the target asks for the page.
    if (sourceDoc != m_document && !top)
        return; // a page no longer shown
    StartTop(Url, Method, Body, Headers, SourceOf(sourceDoc));
}

QString TStaticWebBrowser::SourceOf(const TNode& Document) {
    // A document without an address counts as a page from the web.
    const std::string url = VarHasValue(Document) ? Document.URL() : std::string();
    return url.empty() ? QStringLiteral("about:blank") : QString::fromStdString(url);
}

// Finds the frame element in the shown page's frame tree whose content is Document, going
// breadth-first and looking at no more than 1000 documents. It returns an empty node for the page
// itself or when no page is shown.
TNode TStaticWebBrowser::FrameElementOf(const TNode& Document) const {
    if (!VarHasValue(m_document) || Document == m_document)
        return {};
    // Breadth-first over the frame tree of the page shown.
    std::vector<TNode> docs{m_document};
    for (size_t i = 0; i < docs.size() && i < 1000; ++i) {
        TNode all = docs[i].All();
        for (int32_t k = 0, n = all.Length(); k < n; ++k) {
            TNode e = all.Item(k);
            const std::string tag = e.TagName();
            if (tag != "FRAME" && tag != "IFRAME")
                continue;
            TNode content = e.ContentDocument();
            if (!VarHasValue(content))
                continue;
            if (content == Document)
                return e;
            docs.push_back(content);
        }
    }
    return {};
}

// --- runs: fetching ahead, fragment variants, politeness ---------------------

TWebBrowser::TCapabilities TStaticWebBrowser::Capabilities() const {
    TCapabilities caps;
    caps.PagesStayAsLoaded = true;
    caps.FetchesAhead = true;
    caps.AsksIfChanged = true;
    return caps;
}

// Ends any run still going first, so nothing of the previous run's gate, prefetches or kept pages
// carries over.
void TStaticWebBrowser::BeginRun(const TFetchOptions& Options) {
    EndRun();
    m_gate.BeginRun();
    SetFetchOptions(Options);
}

// The clamped options are always stored. The gate and the prefetcher take them only within a run.
void TStaticWebBrowser::SetFetchOptions(const TFetchOptions& Options) {
    m_options = Options.Clamped();
    if (!m_gate.InRun())
        return;
    m_gate.SetRules(m_options, m_options.PrefetchPerHost);
    m_prefetcher.SetOptions(m_options);
    TopUpPrefetches();
}

// The prefetcher is told which entries come next, replacing the earlier list. AddComingEntries
// appends to it instead.
void TStaticWebBrowser::SetComingEntries(const QStringList& URLs) {
    m_prefetcher.SetComing(TComingEntries::UrlsOf(URLs));
    TopUpPrefetches();
}

void TStaticWebBrowser::AddComingEntries(const QStringList& URLs) {
    m_prefetcher.AddComing(TComingEntries::UrlsOf(URLs));
    TopUpPrefetches();
}

// Outside a run this returns 0, since nothing is fetched ahead then.
int TStaticWebBrowser::ComingEntriesAhead() const {
    return m_gate.InRun() ? m_options.PrefetchCount : 0;
}

// Clears fetches made ahead, kept pages and the run's user agent. The gate hands back the loads it
// held.
void TStaticWebBrowser::EndRun() {
    m_prefetcher.Clear();
    m_kept.Clear();
    const QList<quint64> waiting = m_gate.EndRun();
    m_options.UserAgent.clear();
    // Loads that waited for robots.txt go ahead as outside a run.
    BeginWaiting(waiting);
}

// Outside a run this returns -1.
int TStaticWebBrowser::RetriedAheadInMs(const QString& URL) const {
    return m_gate.InRun() ? m_prefetcher.RetriedAheadInMs(UrlFromUserInput(URL)) : -1;
}

int TStaticWebBrowser::SlowedLimit(const QString& URL) const {
    return m_gate.SlowedLimit(UrlFromUserInput(URL));
}

// A linear search by Id; null means the load ended or was dropped.
TStaticWebBrowser::TLoad* TStaticWebBrowser::FindLoad(quint64 Id) const {
    for (const auto& load : m_loads)
        if (load->Id == Id)
            return load.get();
    return nullptr;
}

// Ids of loads that are gone are skipped.
void TStaticWebBrowser::BeginWaiting(const QList<quint64>& Ids) {
    for (const quint64 id : Ids)
        if (TLoad* load = FindLoad(id))
            Begin(load);
}

// A status of 0 means no answer came, and nothing is reported. Otherwise the status, ETag,
// Last-Modified and the hex SHA-1 of the body are reported.
void TStaticWebBrowser::NoteAnswer(const TFetchedResponse& Response) {
    if (Response.Status == 0)
        return;
    ReportPageAnswer(
        {Response.Status, QString::fromLatin1(Response.ETag),
         QString::fromLatin1(Response.LastModified),
         QString::fromLatin1(
             QCryptographicHash::hash(Response.Body, QCryptographicHash::Sha1).toHex())});
}

// Completes a page from an answer that was not read from its own reply: a fetch made ahead or a
// kept variant. It reports everything a reply of its own would have reported.
void TStaticWebBrowser::ServeResponse(TLoad* Load, const TFetchedResponse& Response) {
    const TNode doc = TakeOver(Load, Response);
    NoteAnswer(Response);
    if (Response.Status >= 400)
        ReportHttpError(NormalizedUrlText(Load->Url), Response.Status, Response.Reason,
                        Response.RetryAfter);
    // A transient flag counts only when there is a failure to go with it.
    Finish(Load, doc, Response.Failure, Response.Transient && !Response.Failure.isEmpty());
}

// Replays the answer's redirects on the load, counts its body against the page's budget, and puts
// its cookies in the jar. The page then ends up as if it had been loaded directly.
TNode TStaticWebBrowser::TakeOver(TLoad* Load, const TFetchedResponse& Response) {
    for (const QUrl& hop : Response.Hops) {
        Load->Url = hop;
        Load->Hops.append(hop);
        ReportRedirect(NormalizedUrlText(hop));
    }
    m_pageBytes += Response.Body.size();
    QNetworkCookieJar* jar = m_network.cookieJar();
    for (const auto& [url, cookies] : Response.Cookies)
        jar->setCookiesFromUrl(cookies, url);
    // The page's address: where the last redirect led, else the address
    // asked for, fragment and all, as a load of its own would show it.
    // Without an answer, the failure's document stands for the page.
    if (Response.Status == 0)
        return ErrorDocument(Load->Url, Response.Failure);
    return MakeDocument(*Load, Load->Url, Response);
}

// Serves a page kept earlier in the run that matches this address. The answer comes on the event
// loop like any other load. The captured shared pointer keeps the page alive even if m_kept is
// cleared before then.
bool TStaticWebBrowser::ServeKeptVariant(TLoad* Load) {
    std::shared_ptr<const TResponseCache::TKeptPage> page = m_kept.VariantOf(Load->Url);
    if (!page)
        return false;
    QTimer::singleShot(0, this, [this, id = Load->Id, page] {
        if (TLoad* load = FindLoad(id))
            ServeResponse(load, page->Response());
    });
    return true;
}

// Only answers without a failure are kept. They are kept under the address first asked for, and
// the load is served either way.
void TStaticWebBrowser::OnPrefetchArrived(quint64 Id, const TFetchedResponse& Response) {
    TLoad* load = FindLoad(Id);
    if (!load)
        return;
    if (Response.Failure.isEmpty())
        m_kept.Keep(load->RequestUrl, Response);
    ServeResponse(load, Response);
}

// Tells the prefetcher which top loads are under way: how many live replies each host has, and the
// GET addresses asked for, keyed without their fragment. Frame loads are not counted.
void TStaticWebBrowser::TopUpPrefetches() {
    if (!m_gate.InRun())
        return;
    TPrefetcher::TLoadsUnderWay loads;
    for (const auto& load : m_loads) {
        if (!load->IsTop)
            continue;
        if (load->Reply)
            ++loads.PerHost[HostKey(load->Url)];
        if (load->Method == "GET")
            loads.Addresses.insert(WithoutFragment(load->RequestUrl), load->RequestUrl);
    }
    m_prefetcher.TopUp(loads);
}

} // namespace linkvane
