// What every fetch shares: limits, requests, reading answers and their cookies, transient failures.
#pragma once

// What the static engine's loads and its crawl machinery share: a kept
// response, and the readings of addresses and answers they all make.

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkCookieJar;
class QNetworkReply;
class QNetworkRequest;
class QObject;

namespace linkvane {

/// Redirects one load follows at the most.
inline constexpr int MaxRedirectHops = 20;
/// Bytes kept of one response; the rest is cut off.
inline constexpr qsizetype MaxResponseBytes = qsizetype(256) * 1024 * 1024;
/// Bytes a reply holds before it stops reading from the network until
/// they are read: while the user-interface thread is busy (parsing a
/// page), a fast server cannot pile its answer up in memory.
inline constexpr qint64 ReplyBufferBytes = qint64(4) * 1024 * 1024;

using THeaderPairs = QList<QPair<QByteArray, QByteArray>>;

/// A whole response kept to be shown later: fetched ahead, or kept for
/// the fragment variants of its address.
struct TFetchedResponse {
    /// The addresses redirects led to, in order (the last is the page's).
    QList<QUrl> Hops;
    /// Cookies each answer set, taken into the jar when the page is shown,
    /// so they arrive in the order of the entries.
    QList<QPair<QUrl, QList<QNetworkCookie>>> Cookies;
    QByteArray ContentType;
    int Status = 0;
    QString Reason;
    /// The Retry-After header; empty when none came.
    QByteArray RetryAfter;
    /// The ETag and Last-Modified headers; empty when none came.
    QByteArray ETag;
    QByteArray LastModified;
    QByteArray Body;
    /// Why the load ended without its whole page (Status 0: nothing came;
    /// else the body broke off); empty when it came whole.
    QString Failure;
    /// The failure (or the status) may pass: the load is worth another try.
    bool Transient = false;
};

bool IsHttpUrl(const QUrl& Url);
/// Scheme, host and port: what robots.txt and the host delay count by.
QString HostKey(const QUrl& Url);
/// The address without its fragment: what the server sees.
QString WithoutFragment(const QUrl& Url);

/// A request as the engine sends it (HTTP/1.1): its user agent, Accept
/// headers, then Headers.
QNetworkRequest NewFetchRequest(const QUrl& Url, const THeaderPairs& Headers = {},
                                const QByteArray& UserAgent = {});

/// The HTTP status of Reply's answer; 0 before (or without) one.
int HttpStatus(const QNetworkReply* Reply);
/// A response that a plain load would show as the server's page: an HTTP
/// status arrived and the body did not break off.
bool IsWholeAnswer(const QNetworkReply* Reply);
/// Takes the content type, status, reason and Retry-After of Reply's answer.
void ReadAnswerHead(const QNetworkReply* Reply, TFetchedResponse& Response);
/// "text/html; charset=Shift_JIS" → mime type "text/html", charset "Shift_JIS".
void SplitContentType(const QByteArray& Header, QByteArray& Mime, QByteArray& Charset);
/// A failure of the network after which the same request may well succeed
/// later: refused, reset or closed connections, names that did not resolve,
/// time-outs.
bool IsTransientNetworkError(int Error);
/// The address of a redirect Reply answered with; empty when it is none.
QByteArray RedirectLocation(const QNetworkReply* Reply);
QList<QNetworkCookie> CookiesSetBy(const QNetworkReply* Reply);
/// The Cookie header a request to Url takes from Jar now (empty: none).
QByteArray CookieHeader(const QNetworkCookieJar& Jar, const QUrl& Url);
/// Appends what Source has ready to Into, a bounded piece at a time, while
/// Into holds fewer than Cap bytes; what lies beyond is read and dropped.
/// Answers the bytes dropped.
qint64 AppendReady(QNetworkReply& Source, QByteArray& Into, qsizetype Cap);
/// The memory a kept Response really holds: its buffers' capacity, not only
/// the bytes in them.
qsizetype HeldBytes(const TFetchedResponse& Response);

/// Ends a request whose answer is no longer wanted, without telling Receiver.
void DropReply(QNetworkReply*& Reply, QObject* Receiver);

} // namespace linkvane
