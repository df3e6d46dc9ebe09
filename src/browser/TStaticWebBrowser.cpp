#include "browser/TStaticWebBrowser.h"

#include "browser/BrowserUrl.h"
#include "browser/RobotsTxt.h"
#include "support/TextTrim.h"

#include <QFileInfo>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringEncoder>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

namespace linkvane {

/// One document being loaded: the page itself or one of its frames.
struct TStaticWebBrowser::TLoad {
    QUrl Url;
    QByteArray Method = "GET";
    QByteArray PostData;
    THeaders Headers;
    int Redirects = 0;
    bool IsTop = true;
    TNode FrameElement;
    int Depth = 0;
    QStringList Ancestors;
    /// The address of the document that led to this load (the page of a
    /// frame, a link or a form; the address a redirect came from); empty
    /// for the user's own navigations, which may load anything.
    QString Source;
    QNetworkReply* Reply = nullptr;
    QByteArray Body;
    bool ResponseStarted = false;
    bool Truncated = false;
    quint64 Id = 0;
    /// The address asked for, and those redirects led to since.
    QUrl RequestUrl;
    QList<QUrl> Hops;
};

/// A whole response kept to be shown later: fetched ahead, or kept for
/// the fragment variants of its address.
struct TStaticWebBrowser::TResponse {
    /// The addresses redirects led to, in order (the last is the page's).
    QList<QUrl> Hops;
    /// Cookies each answer set, taken into the jar when the page is shown,
    /// so they arrive in the order of the entries.
    QList<QPair<QUrl, QList<QNetworkCookie>>> Cookies;
    QByteArray ContentType;
    int Status = 0;
    QString Reason;
    QByteArray Body;
};

/// One coming entry fetched ahead.
struct TStaticWebBrowser::TPrefetch {
    int Index = 0;
    QUrl RequestUrl;
    /// The address of the request under way (after redirects).
    QUrl Url;
    QString Host;
    QNetworkAccessManager* Network = nullptr;
    QNetworkReply* Reply = nullptr;
    bool Scheduled = false; ///< waiting for its host's delay
    bool Done = false;
    /// Not to be used: the navigation loads the page itself (redirects off
    /// the web, network failures, too big: what a plain load does with them
    /// is left to a plain load).
    bool Unusable = false;
    int Redirects = 0;
    TResponse Response;
    /// The top-level load waiting for this response; 0 for none.
    quint64 WaiterId = 0;
};

struct TStaticWebBrowser::TKeptPage {
    QUrl RequestUrl;
    TResponse Response;
};

struct TStaticWebBrowser::TRobots {
    bool Ready = false;
    TRobotsRules Rules;
    QNetworkReply* Reply = nullptr;
    /// Top-level loads that wait for the rules.
    std::vector<quint64> Waiting;
};

class TStaticWebBrowser::TClickRouter final : public TDocumentOwner {
public:
    explicit TClickRouter(TStaticWebBrowser* Browser) : m_browser(Browser) {}
    void ClickElement(const TNode& Element) override { m_browser->ClickElement(Element); }

private:
    TStaticWebBrowser* m_browser;
};

namespace {

std::string HtmlEscaped(const QString& Text) {
    return Text.toHtmlEscaped().toStdString();
}

/// "text/html; charset=Shift_JIS" → mime type "text/html", charset "Shift_JIS".
void SplitContentType(const QByteArray& Header, QByteArray& Mime, QByteArray& Charset) {
    const QList<QByteArray> parts = Header.split(';');
    Mime = parts.isEmpty() ? QByteArray() : parts.first().trimmed().toLower();
    Charset.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QByteArray p = parts[i].trimmed();
        if (p.toLower().startsWith("charset=")) {
            Charset = p.mid(8).trimmed();
            if (Charset.size() >= 2 && (Charset.front() == '"' || Charset.front() == '\''))
                Charset = Charset.mid(1, Charset.size() - 2);
        }
    }
}

bool IsSubmitButton(const TNode& Element) {
    const std::string tag = Element.TagName();
    const std::string type = LowerAscii(Element.GetRawAttribute("type"));
    if (tag == "INPUT")
        return type == "submit" || type == "image";
    if (tag == "BUTTON")
        return type.empty() || type == "submit";
    return false;
}

/// CR, LF and CR LF become CR LF, as form submission writes line breaks.
std::string CrLfNormalized(const std::string& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < Text.size() && Text[i + 1] == '\n')
                ++i;
        } else if (Text[i] == '\n') {
            out += "\r\n";
        } else {
            out += Text[i];
        }
    }
    return out;
}

/// The name-value pairs a form submits when Submitter submits it.
std::vector<std::pair<std::string, std::string>> FormDataSet(const TNode& Form,
                                                             const TNode& Submitter) {
    std::vector<std::pair<std::string, std::string>> data;
    TNode all = Form.All();
    for (int32_t i = 0, count = all.Length(); i < count; ++i) {
        TNode e = all.Item(i);
        const std::string tag = e.TagName();
        if (tag != "INPUT" && tag != "BUTTON" && tag != "SELECT" && tag != "TEXTAREA")
            continue;
        if (e.HasAttribute("disabled"))
            continue;
        const std::string name = e.GetRawAttribute("name");
        const std::string type = LowerAscii(e.GetRawAttribute("type"));
        if (tag == "INPUT" && type == "image") {
            if (e == Submitter) {
                const std::string prefix = name.empty() ? std::string() : name + ".";
                data.push_back({prefix + "x", "0"});
                data.push_back({prefix + "y", "0"});
            }
            continue;
        }
        if (name.empty())
            continue;
        if (tag == "INPUT") {
            if (type == "submit" || type == "button" || type == "reset") {
                if (e == Submitter)
                    data.push_back({name, e.GetRawAttribute("value")});
                continue;
            }
            if (type == "checkbox" || type == "radio") {
                if (e.HasAttribute("checked"))
                    data.push_back({name, e.HasAttribute("value") ? e.GetRawAttribute("value")
                                                                  : std::string("on")});
                continue;
            }
            if (type == "file") {
                data.push_back({name, std::string()});
                continue;
            }
            data.push_back({name, e.GetRawAttribute("value")});
        } else if (tag == "BUTTON") {
            if (e == Submitter)
                data.push_back({name, e.GetRawAttribute("value")});
        } else if (tag == "SELECT") {
            TNode options = e.Tags("OPTION");
            bool any = false;
            for (int32_t k = 0, n = options.Length(); k < n; ++k) {
                TNode o = options.Item(k);
                if (o.HasAttribute("selected") && !o.HasAttribute("disabled")) {
                    data.push_back({name, o.Value()});
                    any = true;
                    if (!e.HasAttribute("multiple"))
                        break;
                }
            }
            if (!any && !e.HasAttribute("multiple")) {
                for (int32_t k = 0, n = options.Length(); k < n; ++k) {
                    TNode o = options.Item(k);
                    if (!o.HasAttribute("disabled")) {
                        data.push_back({name, o.Value()});
                        break;
                    }
                }
            }
        } else {
            data.push_back({name, e.Value()});
        }
    }
    for (auto& [name, value] : data) {
        name = CrLfNormalized(name);
        value = CrLfNormalized(value);
    }
    return data;
}

/// UTF-8 text in the page's encoding, as form submission sends it; text
/// the encoding cannot hold, and encodings Qt does not know, stay UTF-8.
QByteArray InCharset(const std::string& Text, const std::string& Charset) {
    QByteArray utf8(Text.data(), static_cast<qsizetype>(Text.size()));
    const std::string cs = LowerAscii(Charset);
    if (cs.empty() || cs == "utf-8")
        return utf8;
    QStringEncoder encoder(cs.c_str());
    if (!encoder.isValid())
        return utf8;
    QByteArray out = encoder.encode(QString::fromUtf8(utf8));
    return encoder.hasError() ? utf8 : out;
}

/// application/x-www-form-urlencoded (WHATWG URL, section 5.2).
QByteArray UrlEncodedForm(const std::vector<std::pair<std::string, std::string>>& Data,
                          const std::string& Charset) {
    static const char hex[] = "0123456789ABCDEF";
    auto append = [&](QByteArray& out, const QByteArray& bytes) {
        for (char ch : bytes) {
            auto c = static_cast<unsigned char>(ch);
            if (c == ' ')
                out += '+';
            else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '*' || c == '-' || c == '.' || c == '_')
                out += ch;
            else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    };
    QByteArray out;
    for (const auto& [name, value] : Data) {
        if (!out.isEmpty())
            out += '&';
        append(out, InCharset(name, Charset));
        out += '=';
        append(out, InCharset(value, Charset));
    }
    return out;
}

QString UrlText(const QUrl& Url) {
    return QString::fromStdString(NormalizeURL(Url.toString(QUrl::FullyEncoded).toStdString()));
}

QUrl ToQUrl(const std::string& Url) {
    return QUrl(QString::fromStdString(Url));
}

bool IsHttp(const QUrl& Url) {
    const QString scheme = Url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

/// Scheme, host and port: what robots.txt and the host delay count by.
QString HostKey(const QUrl& Url) {
    const QString scheme = Url.scheme().toLower();
    return scheme + QLatin1String("://") + Url.host().toLower() + QLatin1Char(':') +
           QString::number(Url.port(scheme == QLatin1String("https") ? 443 : 80));
}

/// The address without its fragment: what the server sees.
QString WithoutFragment(const QUrl& Url) {
    return Url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

int HttpStatus(const QNetworkReply* Reply) {
    const QVariant status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

/// A response that a plain load would show as the server's page: an HTTP
/// status arrived and the body did not break off.
bool IsWholeAnswer(const QNetworkReply* Reply) {
    return HttpStatus(Reply) > 0 &&
           (Reply->error() == QNetworkReply::NoError || Reply->error() >= 200);
}

/// Ends a request whose answer is no longer wanted, without telling Receiver.
void DropReply(QNetworkReply*& Reply, QObject* Receiver) {
    if (!Reply)
        return;
    Reply->disconnect(Receiver);
    Reply->abort();
    Reply->deleteLater();
    Reply = nullptr;
}

QList<QNetworkCookie> CookiesSetBy(const QNetworkReply* Reply) {
    return Reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
}

} // namespace

TStaticWebBrowser::TStaticWebBrowser(QObject* Parent)
    : TWebBrowser(Parent), m_clickRouter(std::make_shared<TClickRouter>(this)) {
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_clock.start();
}

TStaticWebBrowser::~TStaticWebBrowser() {
    // Loads first: a load waiting for what EndRun drops must not start anew.
    AbortAll();
    EndRun();
    m_clickRouter.reset();
}

void TStaticWebBrowser::Navigate(const QString& URL) {
    Navigate2(URL, 0, QString(), {}, {});
}

void TStaticWebBrowser::Navigate2(const QString& URL, int32_t, const QString&,
                                  const QByteArray& PostData, const QString& Headers) {
    // A javascript: address runs no script here: it becomes an error
    // document like any address this engine cannot load, so the page
    // before never stands for it.
    StartTop(UrlFromUserInput(URL), PostData.isEmpty() ? QByteArray("GET") : QByteArray("POST"),
             PostData, ParseHeaderLines(Headers), QString());
}

void TStaticWebBrowser::ShowRefusedLoad(const QString& URL, const QString& SourceURL) {
    StartTop(UrlFromUserInput(URL), "GET", {}, {},
             SourceURL.isEmpty() ? QStringLiteral("about:blank") : SourceURL);
}

void TStaticWebBrowser::StartTop(const QUrl& Url, const QByteArray& Method, const QByteArray& Body,
                                 const THeaders& Headers, const QString& Source) {
    AbortAll();
    m_framesStarted = 0;
    TLoad* load = AddLoad(Url, Method, Body, Headers);
    load->IsTop = true;
    load->Source = Source;
    ReportLoadStarted(UrlText(Url));
    // Within a run a plain navigation may find its page fetched already.
    const bool plain = m_inRun && Method == "GET" && Body.isEmpty();
    TPrefetch* slot =
        plain && Headers.isEmpty() && Source.isEmpty() ? TakeComingEntry(Url) : nullptr;
    if (!plain || !ServeKnownPage(load, slot))
        Begin(load);
    TopUpPrefetches();
}

TStaticWebBrowser::TLoad* TStaticWebBrowser::AddLoad(const QUrl& Url, const QByteArray& Method,
                                                     const QByteArray& Body,
                                                     const THeaders& Headers) {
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
    const bool refused = !Load->Source.isEmpty() && !MayLeadTo(QUrl(Load->Source), Load->Url);
    if (!refused && Load->IsTop && m_inRun && m_options.RespectRobotsTxt && IsHttp(Load->Url)) {
        TRobots* robots = RobotsFor(Load->Url);
        if (!robots->Ready) {
            robots->Waiting.push_back(Load->Id);
            return;
        }
        if (!RobotsAllow(Load->Url)) {
            const quint64 id = Load->Id;
            QTimer::singleShot(0, this, [this, id] {
                if (TLoad* load = FindLoad(id))
                    Finish(load, ErrorDocument(load->Url, RobotsFailure()), RobotsFailure());
            });
            return;
        }
    }
    if (!refused && (IsHttp(Load->Url) || scheme == QLatin1String("file"))) {
        SendRequest(Load);
        return;
    }
    // Pages that need no network still complete on the event loop, so a
    // caller always sees the loading state first.
    QTimer::singleShot(0, this, [this, Load, refused] {
        if (std::none_of(m_loads.begin(), m_loads.end(),
                         [Load](const auto& l) { return l.get() == Load; }))
            return;
        if (refused) {
            LogLoadRefused(UrlText(Load->Url), Load->Source);
            const QString failure = LocalFileRefusal();
            Finish(Load, ErrorDocument(Load->Url, failure), failure);
            return;
        }
        if (Load->Url.scheme().compare(QLatin1String("about"), Qt::CaseInsensitive) == 0) {
            Finish(Load, BlankDocument(UrlText(Load->Url).toStdString()), QString());
            return;
        }
        const QString failure = Load->Url.isValid() ? UnsupportedSchemeFailure(Load->Url.scheme())
                                                    : QStringLiteral("Invalid address");
        Finish(Load, ErrorDocument(Load->Url, failure), failure);
    });
}

QNetworkRequest TStaticWebBrowser::NewRequest(const QUrl& Url, const THeaders& Headers) const {
    QNetworkRequest request(Url);
    request.setHeader(QNetworkRequest::UserAgentHeader, BrowserUserAgent());
    request.setRawHeader("Accept",
                         "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "en-US,en;q=0.5");
    for (const auto& [name, value] : Headers)
        request.setRawHeader(name, value);
    return request;
}

void TStaticWebBrowser::SendRequest(TLoad* Load) {
    if (!IsHttp(Load->Url)) {
        SendNow(Load);
        return;
    }
    const quint64 id = Load->Id;
    SendWhenHostFree(Load->Url, [this, id] {
        if (TLoad* load = FindLoad(id))
            SendNow(load);
    });
}

void TStaticWebBrowser::SendNow(TLoad* Load) {
    const QNetworkRequest request = NewRequest(Load->Url, Load->Headers);
    Load->Body.clear();
    Load->ResponseStarted = false;
    QNetworkReply* reply;
    if (Load->Method == "GET")
        reply = m_network.get(request);
    else if (Load->Method == "POST")
        reply = m_network.post(request, Load->PostData);
    else
        reply = m_network.sendCustomRequest(request, Load->Method, Load->PostData);
    Load->Reply = reply;
    NoteRequestSent(reply);
    connect(reply, &QNetworkReply::readyRead, this, [this, Load] { OnReadyRead(Load); });
    connect(reply, &QNetworkReply::finished, this, [this, Load] { OnFinished(Load); });
}

void TStaticWebBrowser::OnReadyRead(TLoad* Load) {
    QNetworkReply* reply = Load->Reply;
    if (!reply)
        return;
    Load->ResponseStarted = true;
    const qsizetype room = MaxBodyBytes - Load->Body.size();
    if (room > 0)
        Load->Body += reply->read(room);
    if (Load->Body.size() >= MaxBodyBytes && reply->bytesAvailable() > 0) {
        Load->Truncated = true;
        reply->readAll();
    }
}

void TStaticWebBrowser::OnFinished(TLoad* Load) {
    QNetworkReply* reply = Load->Reply;
    if (!reply)
        return;
    OnReadyRead(Load);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    const QByteArray location = reply->rawHeader("Location");
    if (code >= 300 && code < 400 && code != 304 && !location.isEmpty()) {
        reply->disconnect(this);
        reply->deleteLater();
        Load->Reply = nullptr;
        if (++Load->Redirects > MaxRedirects) {
            const QString failure = QStringLiteral("Too many redirects");
            Finish(Load, ErrorDocument(Load->Url, failure), failure);
            return;
        }
        const std::string target =
            ResolveURL(UrlText(Load->Url).toStdString(), location.toStdString());
        // Where a redirect may lead is decided by the address it came from.
        Load->Source = UrlText(Load->Url);
        Load->Url = ToQUrl(target);
        Load->Hops.append(Load->Url);
        // 301 and 302 turn a POST into a GET as browsers do; 303 always does.
        if ((code == 303 && Load->Method != "HEAD") ||
            ((code == 301 || code == 302) && Load->Method == "POST")) {
            Load->Method = "GET";
            Load->PostData.clear();
            Load->Headers.erase(
                std::remove_if(Load->Headers.begin(), Load->Headers.end(),
                               [](const auto& h) { return h.first.toLower() == "content-type"; }),
                Load->Headers.end());
        }
        if (Load->IsTop)
            ReportRedirect(UrlText(Load->Url));
        Begin(Load);
        return;
    }
    TNode doc;
    QString failure;
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        failure = reply->errorString();
        doc = ErrorDocument(Load->Url, failure);
    } else {
        if (reply->error() != QNetworkReply::NoError && reply->error() < 200 &&
            reply->error() != QNetworkReply::NoError)
            failure = reply->errorString(); // the body broke off (network or decoding)
        doc = DocumentFromResponse(Load);
        NoteHttpError(Load);
        if (Load->IsTop && m_inRun)
            NotePageSize(Load->Body.size());
        if (Load->IsTop && m_inRun && Load->Method == "GET" && !Load->Truncated &&
            IsWholeAnswer(reply)) {
            TResponse kept;
            kept.Hops = Load->Hops;
            ReadAnswerHead(reply, kept);
            kept.Body = Load->Body;
            KeepForFragments(Load->RequestUrl, kept);
        }
    }
    reply->disconnect(this);
    reply->deleteLater();
    Load->Reply = nullptr;
    Finish(Load, doc, failure);
}

void TStaticWebBrowser::ReadAnswerHead(const QNetworkReply* Reply, TResponse& Response) {
    Response.ContentType = Reply->rawHeader("Content-Type");
    Response.Status = HttpStatus(Reply);
    Response.Reason = Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
}

TNode TStaticWebBrowser::DocumentFromResponse(TLoad* Load) {
    TResponse answer;
    if (Load->Reply)
        ReadAnswerHead(Load->Reply, answer);
    answer.Body = Load->Body;
    return DocumentFromParts(Load->Reply ? Load->Reply->url() : Load->Url, answer);
}

TNode TStaticWebBrowser::DocumentFromParts(const QUrl& url, const TResponse& Response) {
    const QByteArray& Body = Response.Body;
    const int code = Response.Status;
    QByteArray mime, charset;
    SplitContentType(Response.ContentType, mime, charset);
    if (mime.isEmpty() && url.isLocalFile()) {
        const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (suffix == QLatin1String("txt"))
            mime = "text/plain";
        else if (suffix == QLatin1String("png") || suffix == QLatin1String("jpg") ||
                 suffix == QLatin1String("jpeg") || suffix == QLatin1String("gif"))
            mime = "image/" + suffix.toLatin1();
    }
    const std::string address = UrlText(url).toStdString();
    TDocumentOptions options;
    options.URL = address;
    options.HttpCharset = charset.toStdString();
    if (Body.isEmpty() && code >= 400) {
        const std::string title = std::to_string(code) + " " + HtmlEscaped(Response.Reason);
        return ParseHtmlDocument("<html><head><title>" + title + "</title></head><body><h1>" +
                                     title + "</h1></body></html>",
                                 options);
    }
    if (mime == "text/plain") {
        // Shown as browsers show plain text: everything after a PLAINTEXT
        // start tag is text, in the charset the bytes themselves call for.
        const std::string_view bytes(Body.constData(), static_cast<size_t>(Body.size()));
        options.HttpCharset = DetectHtmlCharset(bytes, options.HttpCharset);
        std::string wrapped = "<plaintext>";
        wrapped.append(bytes);
        return ParseHtmlDocument(wrapped, options);
    }
    if (mime.startsWith("image/")) {
        return ParseHtmlDocument("<html><head></head><body><img src=\"" +
                                     HtmlEscaped(QString::fromStdString(address)) +
                                     "\"></body></html>",
                                 options);
    }
    return ParseHtmlDocument(std::string_view(Body.constData(), static_cast<size_t>(Body.size())),
                             options);
}

void TStaticWebBrowser::NoteHttpError(TLoad* Load) {
    if (!Load->IsTop || !Load->Reply)
        return;
    const int status = HttpStatus(Load->Reply);
    if (status >= 400)
        ReportHttpError(
            UrlText(Load->Url), status,
            Load->Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

TNode TStaticWebBrowser::ErrorDocument(const QUrl& Url, const QString& Failure) {
    return ErrorPageDocument(UrlText(Url), Failure);
}

void TStaticWebBrowser::Finish(TLoad* Load, const TNode& Document, const QString& Failure) {
    Document.SetOwner(m_clickRouter);
    const int depth = Load->Depth;
    QStringList ancestors = Load->Ancestors;
    ancestors << QString::fromStdString(Document.URL());
    if (Load->IsTop) {
        m_document = Document;
        m_location = QString::fromStdString(Document.URL());
    } else if (Load->FrameElement.IsElement()) {
        Load->FrameElement.SetContentDocument(Document);
    }
    if (!Failure.isEmpty())
        ReportLoadFailed(UrlText(Load->Url), Failure, Load->IsTop);
    const bool top = Load->IsTop;
    RemoveLoad(Load);
    LoadFramesOf(Document, depth + 1, ancestors);
    CompleteIfIdle();
    if (top)
        TopUpPrefetches(); // its host may take a fetch ahead now
}

void TStaticWebBrowser::LoadFramesOf(const TNode& Document, int Depth,
                                     const QStringList& Ancestors) {
    TNode frames = Document.All();
    std::vector<TNode> elements;
    for (int32_t i = 0, n = frames.Length(); i < n; ++i) {
        TNode e = frames.Item(i);
        const std::string tag = e.TagName();
        if (tag == "FRAME" || tag == "IFRAME")
            elements.push_back(e);
    }
    for (const TNode& frame : elements) {
        const std::string src = frame.HasAttribute("src") ? frame.Src() : std::string();
        const QString address = QString::fromStdString(src);
        const bool blank =
            src.empty() || address.startsWith(QLatin1String("about:"), Qt::CaseInsensitive);
        // A frame that shows one of its own ancestors, or one too deep, stays
        // empty as in browsers; so does every frame beyond a sane count.
        if (blank || Depth > MaxFrameDepth || Ancestors.contains(address) ||
            m_framesStarted >= MaxFramesPerPage) {
            frame.SetContentDocument(BlankDocument(blank ? src.empty() ? "about:blank" : src
                                                         : std::string("about:blank")));
            frame.ContentDocument().SetOwner(m_clickRouter);
            continue;
        }
        ++m_framesStarted;
        THeaders headers;
        headers.append(qMakePair(QByteArray("Referer"), QByteArray::fromStdString(Document.URL())));
        StartFrame(frame, ToQUrl(src), "GET", {}, headers, Depth, Ancestors, SourceOf(Document));
    }
}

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

void TStaticWebBrowser::CompleteIfIdle() {
    if (!m_loads.empty() || !m_loading)
        return;
    m_loading = false;
    // A page that could not be loaded keeps its failure as the status.
    if (!LoadFailure())
        ReportLoadDone();
    Q_EMIT DocumentComplete(m_location);
}

void TStaticWebBrowser::Stop() {
    if (!m_loading)
        return;
    // What has arrived so far is shown, as in a browser.
    std::vector<std::unique_ptr<TLoad>> loads;
    loads.swap(m_loads);
    QString unanswered;
    for (auto& load : loads) {
        if (load->Reply) {
            load->Reply->disconnect(this);
            if (load->Reply->bytesAvailable() > 0) {
                load->ResponseStarted = true;
                load->Body += load->Reply->read(MaxBodyBytes - load->Body.size());
            }
        }
        TNode doc;
        if (load->ResponseStarted) {
            doc = DocumentFromResponse(load.get());
            NoteHttpError(load.get());
        } else if (!load->IsTop) {
            doc = BlankDocument();
        } else {
            // Nothing of the page came: the page before must not stand for
            // it, so an error document at its address does.
            unanswered = UrlText(load->Url);
            doc = ErrorDocument(load->Url, NoAnswerFailure());
        }
        if (load->Reply) {
            load->Reply->abort();
            load->Reply->deleteLater();
            load->Reply = nullptr;
        }
        if (!VarHasValue(doc))
            continue;
        doc.SetOwner(m_clickRouter);
        if (load->IsTop) {
            m_document = doc;
            m_location = QString::fromStdString(doc.URL());
        } else if (load->FrameElement.IsElement()) {
            load->FrameElement.SetContentDocument(doc);
        }
    }
    m_loading = false;
    if (unanswered.isEmpty())
        ReportLoadStopped();
    else
        ReportLoadFailed(unanswered, NoAnswerFailure());
    Q_EMIT DocumentComplete(m_location);
}

bool TStaticWebBrowser::Busy() const {
    return m_loading;
}

int32_t TStaticWebBrowser::ReadyState() const {
    return m_loading ? ReadyStateLoading : ReadyStateComplete;
}

QString TStaticWebBrowser::LocationURL() const {
    return m_location;
}

TNode TStaticWebBrowser::Document() const {
    return m_document;
}

void TStaticWebBrowser::LoadHtml(const QByteArray& Bytes, const QString& URL) {
    AbortAll();
    m_framesStarted = 0;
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
    for (TNode cur = Element; cur.IsElement(); cur = cur.ParentElement()) {
        const std::string tag = cur.TagName();
        if (IsSubmitButton(cur)) {
            if (cur.HasAttribute("disabled"))
                return;
            TNode form;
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
    const bool top = target == "_top" || target == "_parent" || target == "_blank";
    TNode frame = top ? TNode() : FrameElementOf(sourceDoc);
    if (VarHasValue(frame)) {
        const int depth = 1;
        StartFrame(frame, Url, Method, Body, Headers, depth, QStringList{m_location},
                   SourceOf(sourceDoc));
        return;
    }
    if (sourceDoc != m_document && !top)
        return; // a page no longer shown
    StartTop(Url, Method, Body, Headers, SourceOf(sourceDoc));
}

QString TStaticWebBrowser::SourceOf(const TNode& Document) {
    // A document without an address counts as a page from the web.
    const std::string url = VarHasValue(Document) ? Document.URL() : std::string();
    return url.empty() ? QStringLiteral("about:blank") : QString::fromStdString(url);
}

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

// --- runs: fetching ahead, fragment variants, politeness -----------------------

TWebBrowser::TCapabilities TStaticWebBrowser::Capabilities() const {
    TCapabilities caps;
    caps.PagesStayAsLoaded = true;
    caps.FetchesAhead = true;
    return caps;
}

QString TStaticWebBrowser::RobotsFailure() {
    return QStringLiteral("Disallowed by robots.txt");
}

void TStaticWebBrowser::BeginRun(const TFetchOptions& Options) {
    EndRun();
    m_inRun = true;
    SetFetchOptions(Options);
}

void TStaticWebBrowser::SetFetchOptions(const TFetchOptions& Options) {
    m_options = Options;
    m_options.PrefetchCount = std::max(0, Options.PrefetchCount);
    m_options.PrefetchPerHost = std::max(1, Options.PrefetchPerHost);
    m_options.PrefetchMemoryMB = std::max(0, Options.PrefetchMemoryMB);
    m_options.HostDelayMs = std::max(0, Options.HostDelayMs);
    if (!m_inRun)
        return;
    const size_t managers =
        m_options.PrefetchCount > 0 ? static_cast<size_t>((m_options.PrefetchPerHost + 5) / 6) : 0;
    while (m_prefetchNetwork.size() < managers) {
        auto network = std::make_unique<QNetworkAccessManager>();
        network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Every request of the browser shares one cookie jar, which stays
        // the main manager's.
        QNetworkCookieJar* jar = m_network.cookieJar();
        QObject* owner = jar->parent();
        network->setCookieJar(jar);
        jar->setParent(owner);
        m_prefetchNetwork.push_back(std::move(network));
    }
    TopUpPrefetches();
}

void TStaticWebBrowser::SetComingEntries(const QStringList& URLs) {
    DropAllPrefetches();
    m_coming.clear();
    for (const QString& url : URLs)
        m_coming.append(UrlFromUserInput(url));
    m_cursor = 0;
    TopUpPrefetches();
}

void TStaticWebBrowser::EndRun() {
    DropAllPrefetches();
    m_coming.clear();
    m_cursor = 0;
    m_keptPages.clear();
    m_keptOrder.clear();
    m_keptBytes = 0;
    std::vector<quint64> waiting;
    for (auto& [host, robots] : m_robots) {
        DropReply(robots->Reply, this);
        waiting.insert(waiting.end(), robots->Waiting.begin(), robots->Waiting.end());
    }
    m_robots.clear();
    m_hostFreeAt.clear();
    m_hostWaiting.clear();
    m_pageBytesSeen = 0;
    m_pagesSeen = 0;
    m_inRun = false;
    m_prefetchNetwork.clear();
    // Loads that waited for robots.txt go ahead as outside a run.
    for (const quint64 id : waiting)
        if (TLoad* load = FindLoad(id))
            Begin(load);
}

TStaticWebBrowser::TLoad* TStaticWebBrowser::FindLoad(quint64 Id) const {
    for (const auto& load : m_loads)
        if (load->Id == Id)
            return load.get();
    return nullptr;
}

qint64 TStaticWebBrowser::HostFreeInMs(const QString& Host) const {
    const auto it = m_hostFreeAt.constFind(Host);
    return it == m_hostFreeAt.constEnd() ? 0 : std::max<qint64>(0, *it - m_clock.elapsed());
}

void TStaticWebBrowser::SendWhenHostFree(const QUrl& Url, std::function<void()> Send) {
    if (!m_inRun || m_options.HostDelayMs <= 0 || !IsHttp(Url)) {
        Send();
        return;
    }
    const QString host = HostKey(Url);
    const qint64 wait = HostFreeInMs(host);
    if (wait == 0) {
        m_hostFreeAt[host] = m_clock.elapsed() + m_options.HostDelayMs;
        Send();
        return;
    }
    // Asked again when the time comes: the request before may have gone out
    // later than it was sent off (see NoteRequestSent).
    ++m_hostWaiting[host];
    QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, this,
                       [this, Url, host, Send = std::move(Send)]() mutable {
                           --m_hostWaiting[host];
                           SendWhenHostFree(Url, std::move(Send));
                       });
}

void TStaticWebBrowser::NoteRequestSent(QNetworkReply* Reply) {
    if (!m_inRun || m_options.HostDelayMs <= 0 || !IsHttp(Reply->url()))
        return;
    // The delay counts from when the request really left (a new connection
    // takes its time), so the host sees the spacing asked for.
    connect(Reply, &QNetworkReply::requestSent, this, [this, host = HostKey(Reply->url())] {
        qint64& freeAt = m_hostFreeAt[host];
        freeAt = std::max(freeAt, m_clock.elapsed() + m_options.HostDelayMs);
    });
}

void TStaticWebBrowser::ServeResponse(TLoad* Load, const TResponse& Response) {
    for (const QUrl& hop : Response.Hops) {
        Load->Url = hop;
        Load->Hops.append(hop);
        ReportRedirect(UrlText(hop));
    }
    QNetworkCookieJar* jar = m_network.cookieJar();
    for (const auto& [url, cookies] : Response.Cookies)
        jar->setCookiesFromUrl(cookies, url);
    // The page's address: where the last redirect led, else the address
    // asked for, fragment and all, as a load of its own would show it.
    const TNode doc = DocumentFromParts(Load->Url, Response);
    if (Response.Status >= 400)
        ReportHttpError(UrlText(Load->Url), Response.Status, Response.Reason);
    Finish(Load, doc, QString());
}

bool TStaticWebBrowser::ServeKnownPage(TLoad* Load, TPrefetch* Slot) {
    const quint64 id = Load->Id;
    if (Slot && !Slot->Unusable) {
        Slot->WaiterId = id;
        if (!Slot->Done)
            return true; // served when it arrives (OnPrefetchFinished)
        // On the event loop, so the caller sees the loading state first.
        QTimer::singleShot(0, this, [this, Slot, index = Slot->Index, id] {
            const auto it = m_prefetches.find(index);
            TLoad* load = FindLoad(id);
            if (it == m_prefetches.end() || it->second.get() != Slot || !load)
                return; // dropped: the load went its own way
            const TResponse response = std::move(Slot->Response);
            m_prefetches.erase(it);
            KeepForFragments(load->RequestUrl, response);
            ServeResponse(load, response);
        });
        return true;
    }
    const auto kept = m_keptPages.constFind(WithoutFragment(Load->Url));
    if (kept == m_keptPages.constEnd() || (*kept)->RequestUrl == Load->Url)
        return false;
    std::shared_ptr<TKeptPage> page = *kept;
    QTimer::singleShot(0, this, [this, id, page] {
        if (TLoad* load = FindLoad(id))
            ServeResponse(load, page->Response);
    });
    return true;
}

void TStaticWebBrowser::KeepForFragments(const QUrl& RequestUrl, const TResponse& Response) {
    if (Response.Body.size() > FragmentCacheBytes / 4)
        return;
    const QString key = WithoutFragment(RequestUrl);
    auto page = std::make_shared<TKeptPage>();
    page->RequestUrl = RequestUrl;
    page->Response = Response;
    // Its cookies were taken when it was shown.
    page->Response.Cookies.clear();
    if (const auto old = m_keptPages.find(key); old != m_keptPages.end()) {
        m_keptBytes -= (*old)->Response.Body.size();
        m_keptPages.erase(old);
    }
    m_keptPages.insert(key, page);
    m_keptOrder.push_back(key);
    m_keptBytes += Response.Body.size();
    while (m_keptBytes > FragmentCacheBytes && !m_keptOrder.empty()) {
        const auto oldest = m_keptPages.find(m_keptOrder.front());
        m_keptOrder.pop_front();
        if (oldest != m_keptPages.end()) {
            m_keptBytes -= (*oldest)->Response.Body.size();
            m_keptPages.erase(oldest);
        }
    }
}

TStaticWebBrowser::TPrefetch* TStaticWebBrowser::TakeComingEntry(const QUrl& Url) {
    int found = -1;
    for (int k = m_cursor; k < m_coming.size() && found < 0; ++k)
        if (m_coming[k] == Url)
            found = k;
    if (found < 0)
        return nullptr;
    // Entries passed over (skipped) are not wanted any more.
    while (!m_prefetches.empty() && m_prefetches.begin()->first < found)
        DropPrefetch(m_prefetches.begin()->first);
    m_cursor = found + 1;
    const auto it = m_prefetches.find(found);
    return it == m_prefetches.end() ? nullptr : it->second.get();
}

void TStaticWebBrowser::TopUpPrefetches() {
    if (!m_inRun || m_options.PrefetchCount <= 0 || m_prefetchNetwork.empty())
        return;
    const qsizetype memory = qsizetype(m_options.PrefetchMemoryMB) * 1024 * 1024;
    if (memory <= 0)
        return;
    // A response under way counts as large as the pages of the run so far,
    // so fetches are not started only to be given up at the bound.
    const qsizetype expected = m_pagesSeen > 0 ? m_pageBytesSeen / m_pagesSeen : 0;
    qsizetype held = 0;
    bool sizeUnknown = false;
    QHash<QString, int> inFlight; // per host
    // Addresses (without fragment) that are being loaded or fetched ahead,
    // and the address each was asked for: a fragment variant of one of
    // them needs no fetch of its own.
    QHash<QString, QUrl> loading;
    for (const auto& [index, slot] : m_prefetches) {
        const bool underWay = slot->Reply || slot->Scheduled;
        held +=
            underWay ? std::max(expected, slot->Response.Body.size()) : slot->Response.Body.size();
        sizeUnknown |= underWay && m_pagesSeen == 0;
        if (underWay)
            ++inFlight[slot->Host];
        if (!slot->Unusable)
            loading.insert(WithoutFragment(slot->RequestUrl), slot->RequestUrl);
    }
    for (const auto& load : m_loads) {
        if (!load->IsTop)
            continue;
        if (load->Reply)
            ++inFlight[HostKey(load->Url)];
        if (load->Method == "GET")
            loading.insert(WithoutFragment(load->RequestUrl), load->RequestUrl);
    }
    qint64 retryIn = 0;
    const qsizetype end =
        std::min<qsizetype>(m_coming.size(), qsizetype(m_cursor) + m_options.PrefetchCount);
    // Until a page's size is known, one fetch ahead at a time.
    for (int k = m_cursor; k < end && !sizeUnknown && held + expected <= memory; ++k) {
        const QUrl& url = m_coming[k];
        if (m_prefetches.count(k) || !IsHttp(url))
            continue;
        const QString key = WithoutFragment(url);
        const auto kept = m_keptPages.constFind(key);
        if (kept != m_keptPages.constEnd() && (*kept)->RequestUrl != url)
            continue;
        const auto other = loading.constFind(key);
        if (other != loading.constEnd() && *other != url)
            continue;
        const QString host = HostKey(url);
        // Loads waiting for the host go first.
        if (inFlight.value(host) >= m_options.PrefetchPerHost || m_hostWaiting.value(host) > 0)
            continue;
        if (m_options.HostDelayMs > 0) {
            if (const qint64 wait = HostFreeInMs(host); wait > 0) {
                retryIn = retryIn > 0 ? std::min(retryIn, wait) : wait;
                continue;
            }
        }
        if (m_options.RespectRobotsTxt && (!RobotsFor(url)->Ready || !RobotsAllow(url)))
            continue; // fetched ahead once the rules are in; never when disallowed
        auto slot = std::make_unique<TPrefetch>();
        slot->Index = k;
        slot->RequestUrl = url;
        slot->Url = url;
        slot->Host = host;
        TPrefetch* p = slot.get();
        m_prefetches.emplace(k, std::move(slot));
        ++inFlight[host];
        loading.insert(key, url);
        held += expected;
        sizeUnknown = m_pagesSeen == 0;
        SendPrefetch(p);
    }
    if (retryIn > 0 && !m_topUpScheduled) {
        m_topUpScheduled = true;
        QTimer::singleShot(std::chrono::milliseconds(retryIn), Qt::PreciseTimer, this, [this] {
            m_topUpScheduled = false;
            TopUpPrefetches();
        });
    }
}

void TStaticWebBrowser::SendPrefetch(TPrefetch* Slot) {
    QNetworkAccessManager* network = m_prefetchNetwork.front().get();
    if (!Slot->Network) {
        // The manager with the fewest fetches under way to this host.
        int fewest = INT_MAX;
        for (const auto& candidate : m_prefetchNetwork) {
            int busy = 0;
            for (const auto& [index, slot] : m_prefetches)
                busy += slot->Network == candidate.get() && slot->Host == Slot->Host &&
                        (slot->Reply || slot->Scheduled);
            if (busy < fewest) {
                fewest = busy;
                network = candidate.get();
            }
        }
        Slot->Network = network;
    }
    Slot->Scheduled = true;
    SendWhenHostFree(Slot->Url, [this, Slot, index = Slot->Index] {
        const auto it = m_prefetches.find(index);
        if (it == m_prefetches.end() || it->second.get() != Slot || !Slot->Scheduled)
            return;
        Slot->Scheduled = false;
        QNetworkRequest request = NewRequest(Slot->Url, {});
        // Cookies are taken when the page is shown, in the order of the entries.
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        Slot->Response.Body.clear();
        QNetworkReply* reply = Slot->Network->get(request);
        Slot->Reply = reply;
        NoteRequestSent(reply);
        connect(reply, &QNetworkReply::readyRead, this, [this, Slot] {
            if (!Slot->Reply)
                return;
            Slot->Response.Body += Slot->Reply->readAll();
            qsizetype held = 0;
            for (const auto& [index, slot] : m_prefetches)
                held += slot->Response.Body.size();
            // Past the memory bound the page is left to its own load.
            if (Slot->Response.Body.size() >= MaxBodyBytes ||
                (!Slot->WaiterId && held > qsizetype(m_options.PrefetchMemoryMB) * 1024 * 1024))
                GiveUpPrefetch(Slot);
        });
        connect(reply, &QNetworkReply::finished, this, [this, Slot] { OnPrefetchFinished(Slot); });
    });
}

void TStaticWebBrowser::OnPrefetchFinished(TPrefetch* Slot) {
    QNetworkReply* reply = Slot->Reply;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->deleteLater();
    Slot->Reply = nullptr;
    Slot->Response.Body += reply->readAll();
    const QList<QNetworkCookie> cookies = CookiesSetBy(reply);
    if (!cookies.isEmpty())
        Slot->Response.Cookies.append(qMakePair(reply->url(), cookies));
    const int code = HttpStatus(reply);
    const QByteArray location = reply->rawHeader("Location");
    if (code >= 300 && code < 400 && code != 304 && !location.isEmpty()) {
        const QUrl target =
            ToQUrl(ResolveURL(UrlText(Slot->Url).toStdString(), location.toStdString()));
        if (!IsHttp(target) || ++Slot->Redirects > MaxRedirects ||
            (m_options.RespectRobotsTxt && (!RobotsFor(target)->Ready || !RobotsAllow(target)))) {
            GiveUpPrefetch(Slot);
            return;
        }
        Slot->Url = target;
        Slot->Response.Hops.append(target);
        SendPrefetch(Slot);
        return;
    }
    if (!IsWholeAnswer(reply)) {
        GiveUpPrefetch(Slot);
        return;
    }
    NotePageSize(Slot->Response.Body.size());
    ReadAnswerHead(reply, Slot->Response);
    Slot->Done = true;
    if (TLoad* load = Slot->WaiterId ? FindLoad(Slot->WaiterId) : nullptr) {
        const TResponse response = std::move(Slot->Response);
        m_prefetches.erase(Slot->Index);
        KeepForFragments(load->RequestUrl, response);
        ServeResponse(load, response);
    }
    TopUpPrefetches();
}

void TStaticWebBrowser::NotePageSize(qsizetype Bytes) {
    m_pageBytesSeen += Bytes;
    ++m_pagesSeen;
}

void TStaticWebBrowser::GiveUpPrefetch(TPrefetch* Slot) {
    DropReply(Slot->Reply, this);
    Slot->Scheduled = false;
    Slot->Unusable = true;
    Slot->Done = true;
    Slot->Response = {};
    TLoad* load = Slot->WaiterId ? FindLoad(Slot->WaiterId) : nullptr;
    Slot->WaiterId = 0;
    if (load)
        Begin(load);
}

void TStaticWebBrowser::DropPrefetch(int Index) {
    const auto it = m_prefetches.find(Index);
    if (it == m_prefetches.end())
        return;
    std::unique_ptr<TPrefetch> slot = std::move(it->second);
    m_prefetches.erase(it);
    GiveUpPrefetch(slot.get());
}

void TStaticWebBrowser::DropAllPrefetches() {
    while (!m_prefetches.empty())
        DropPrefetch(m_prefetches.begin()->first);
}

TStaticWebBrowser::TRobots* TStaticWebBrowser::RobotsFor(const QUrl& Url) {
    const QString host = HostKey(Url);
    if (const auto it = m_robots.find(host); it != m_robots.end())
        return it->second.get();
    TRobots* robots = m_robots.emplace(host, std::make_unique<TRobots>()).first->second.get();
    QUrl address = Url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                QUrl::RemoveFragment);
    address.setPath(QStringLiteral("/robots.txt"));
    SendWhenHostFree(address, [this, host, address] {
        const auto it = m_robots.find(host);
        if (it == m_robots.end() || it->second->Reply || it->second->Ready)
            return;
        QNetworkRequest request = NewRequest(address, {});
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(30000);
        QNetworkReply* reply = m_network.get(request);
        it->second->Reply = reply;
        NoteRequestSent(reply);
        connect(reply, &QNetworkReply::finished, this, [this, host] { OnRobotsFinished(host); });
    });
    return robots;
}

bool TStaticWebBrowser::RobotsAllow(const QUrl& Url) {
    QString path = Url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (Url.hasQuery())
        path += QLatin1Char('?') + Url.query(QUrl::FullyEncoded);
    return RobotsFor(Url)->Rules.Allows(path.toStdString());
}

void TStaticWebBrowser::OnRobotsFinished(const QString& Host) {
    const auto it = m_robots.find(Host);
    if (it == m_robots.end() || !it->second->Reply)
        return;
    TRobots* robots = it->second.get();
    QNetworkReply* reply = robots->Reply;
    reply->disconnect(this);
    reply->deleteLater();
    robots->Reply = nullptr;
    const int code = HttpStatus(reply);
    // A missing file, or a host that cannot be reached, forbids nothing.
    if (code >= 200 && code < 300 && reply->error() == QNetworkReply::NoError) {
        const QByteArray text = reply->read(512 * 1024);
        robots->Rules =
            TRobotsRules(std::string_view(text.constData(), static_cast<size_t>(text.size())),
                         RobotsAgentToken(BrowserUserAgent().toStdString()));
    }
    robots->Ready = true;
    std::vector<quint64> waiting;
    waiting.swap(robots->Waiting);
    for (const quint64 id : waiting)
        if (TLoad* load = FindLoad(id))
            Begin(load);
    TopUpPrefetches();
}

} // namespace linkvane
