// What every fetch shares: limits, requests, reading answers and their cookies, transient failures.
#include "browser/fetch/FetchTools.h"

#include "browser/TWebBrowser.h"
#include "browser/TlsTrust.h"

#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace linkvane {

bool IsHttpUrl(const QUrl& Url) {
    const QString scheme = Url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString HostKey(const QUrl& Url) {
    const QString scheme = Url.scheme().toLower();
    return scheme + QLatin1String("://") + Url.host().toLower() + QLatin1Char(':') +
           QString::number(Url.port(scheme == QLatin1String("https") ? 443 : 80));
}

QString WithoutFragment(const QUrl& Url) {
    return Url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QNetworkRequest NewFetchRequest(const QUrl& Url, const THeaderPairs& Headers,
                                const QByteArray& UserAgent) {
    if (Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        EnsureTlsTrust();
    QNetworkRequest request(Url);
    // HTTP/1.1 only: Qt's HTTP/2 connection reports a failed host lookup to
    // one of the requests queued on it, and the others never end (a page
    // with two frames on a host that cannot be resolved waited for its time
    // bound). The per-host bounds of fetching ahead count connections of
    // HTTP/1.1, too.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      UserAgent.isEmpty() ? BrowserUserAgent() : UserAgent);
    request.setRawHeader("Accept",
                         "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "en-US,en;q=0.5");
    for (const auto& [name, value] : Headers)
        request.setRawHeader(name, value);
    return request;
}

int HttpStatus(const QNetworkReply* Reply) {
    const QVariant status = Reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool IsWholeAnswer(const QNetworkReply* Reply) {
    return HttpStatus(Reply) > 0 &&
           (Reply->error() == QNetworkReply::NoError || Reply->error() >= 200);
}

void ReadAnswerHead(const QNetworkReply* Reply, TFetchedResponse& Response) {
    Response.ContentType = Reply->rawHeader("Content-Type");
    Response.Status = HttpStatus(Reply);
    Response.Reason = Reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    Response.RetryAfter = Reply->rawHeader("Retry-After");
    Response.ETag = Reply->rawHeader("ETag");
    Response.LastModified = Reply->rawHeader("Last-Modified");
}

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

bool IsTransientNetworkError(int Error) {
    switch (static_cast<QNetworkReply::NetworkError>(Error)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QByteArray RedirectLocation(const QNetworkReply* Reply) {
    const int code = HttpStatus(Reply);
    if (code < 300 || code >= 400 || code == 304)
        return {};
    return Reply->rawHeader("Location");
}

QList<QNetworkCookie> CookiesSetBy(const QNetworkReply* Reply) {
    return Reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
}

qint64 AppendReady(QNetworkReply& Source, QByteArray& Into, qsizetype Cap) {
    // A read of "up to the cap" would reserve the whole cap each time.
    constexpr qint64 Piece = 64 * 1024;
    // A body of known length is read into a buffer of its size, not one
    // that doubled past it; a length claimed beyond a few MB is not
    // trusted that far.
    constexpr qint64 MostReserved = qint64(4) * 1024 * 1024;
    if (Into.isEmpty()) {
        const QVariant length = Source.header(QNetworkRequest::ContentLengthHeader);
        const qint64 bytes = length.isValid() ? length.toLongLong() : 0;
        if (bytes > 0 && bytes <= std::min<qint64>(Cap, MostReserved))
            Into.reserve(qsizetype(bytes));
    }
    qint64 dropped = 0;
    for (qint64 ready = Source.bytesAvailable(); ready > 0; ready = Source.bytesAvailable()) {
        const qint64 room = Cap - Into.size();
        if (room <= 0) {
            const qint64 skipped = Source.skip(ready);
            if (skipped <= 0)
                break;
            dropped += skipped;
            continue;
        }
        const qsizetype at = Into.size();
        const qint64 want = std::min({ready, room, Piece});
        Into.resize(at + qsizetype(want));
        const qint64 got = Source.read(Into.data() + at, want);
        Into.resize(at + qsizetype(std::max<qint64>(got, 0)));
        if (got <= 0)
            break;
    }
    return dropped;
}

qsizetype HeldBytes(const TFetchedResponse& Response) {
    // What a kept response costs beside its buffers (the record, the list
    // and hash nodes that hold it), roughly.
    constexpr qsizetype Overhead = 512;
    qsizetype held = Overhead + Response.Body.capacity() + Response.ContentType.capacity() +
                     Response.RetryAfter.capacity() + Response.Reason.capacity() * 2;
    for (const QUrl& hop : Response.Hops)
        held += 64 + hop.toString().size() * 2;
    for (const auto& [url, cookies] : Response.Cookies)
        held += 64 + url.toString().size() * 2 + cookies.size() * 256;
    return held;
}

QByteArray CookieHeader(const QNetworkCookieJar& Jar, const QUrl& Url) {
    // As the network access manager writes the header.
    QByteArray header;
    for (const QNetworkCookie& cookie : Jar.cookiesForUrl(Url)) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

void DropReply(QNetworkReply*& Reply, QObject* Receiver) {
    if (!Reply)
        return;
    Reply->disconnect(Receiver);
    Reply->abort();
    Reply->deleteLater();
    Reply = nullptr;
}

} // namespace linkvane
