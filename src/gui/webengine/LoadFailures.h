// How the browser engine reads a page load of Chromium's that failed: its reason, and whether it
// may pass.
#pragma once

#include <QString>

class QWebEngineLoadingInfo;

namespace linkvane {

/// The reason of a failed load; Chromium leaves some without a text.
QString LoadFailureText(const QWebEngineLoadingInfo& Info);
/// Chromium's network errors after which the same load may well succeed
/// later: time-outs, closed, reset, refused or failed connections, names
/// that did not resolve, an empty answer.
bool IsTransientLoadFailure(const QWebEngineLoadingInfo& Info);
/// Chromium refused where the page redirects to (a local file, or another
/// address a page may not open) before telling where that is.
bool IsUnsafeRedirect(const QWebEngineLoadingInfo& Info);
/// The failure of such a redirect.
QString UnsafeRedirectFailure();

} // namespace linkvane
