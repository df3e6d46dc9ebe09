#include "browser/fetch/FetchTools.h"

#include "browser/TWebBrowser.h"

#include <QNetworkReply>
#include <QNetworkRequest>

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

void DropReply(QNetworkReply*& Reply, QObject* Receiver) {
    if (!Reply)
        return;
    Reply->disconnect(Receiver);
    Reply->abort();
    Reply->deleteLater();
    Reply = nullptr;
}

} // namespace linkvane
