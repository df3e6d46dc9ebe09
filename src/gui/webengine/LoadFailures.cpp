// How the browser engine reads a page load of Chromium's that failed: its reason, and whether it
// may pass.
#include "gui/webengine/LoadFailures.h"

#include <QWebEngineLoadingInfo>

namespace linkvane {
namespace {

/// Chromium's net::ERR_UNSAFE_REDIRECT.
constexpr int UnsafeRedirectError = -311;

} // namespace

QString LoadFailureText(const QWebEngineLoadingInfo& Info) {
    const QString text = Info.errorString().trimmed();
    if (!text.isEmpty())
        return text;
    return QStringLiteral("The page could not be loaded (error %1)").arg(Info.errorCode());
}

bool IsTransientLoadFailure(const QWebEngineLoadingInfo& Info) {
    switch (Info.errorCode()) {
    case -7:   // ERR_TIMED_OUT
    case -21:  // ERR_NETWORK_CHANGED
    case -100: // ERR_CONNECTION_CLOSED
    case -101: // ERR_CONNECTION_RESET
    case -102: // ERR_CONNECTION_REFUSED
    case -103: // ERR_CONNECTION_ABORTED
    case -104: // ERR_CONNECTION_FAILED
    case -105: // ERR_NAME_NOT_RESOLVED
    case -106: // ERR_INTERNET_DISCONNECTED
    case -109: // ERR_ADDRESS_UNREACHABLE
    case -118: // ERR_CONNECTION_TIMED_OUT
    case -137: // ERR_NAME_RESOLUTION_FAILED
    case -324: // ERR_EMPTY_RESPONSE
        return Info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain ||
               Info.errorDomain() == QWebEngineLoadingInfo::DnsErrorDomain;
    default:
        return false;
    }
}

bool IsUnsafeRedirect(const QWebEngineLoadingInfo& Info) {
    return Info.errorCode() == UnsafeRedirectError;
}

QString UnsafeRedirectFailure() {
    return QStringLiteral(
        "The page redirects to a local file or to another address that a page may not open");
}

} // namespace linkvane
