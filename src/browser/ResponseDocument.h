// The document a response stands for, as a browser shows it (page, text, image, error).
#pragma once

#include "browser/Dom.h"
#include "browser/fetch/FetchTools.h"

#include <QUrl>

namespace linkvane {

/// The document a whole (or stopped) response at Url stands for, as a
/// browser shows it: the page itself, plain text as text, an image as an
/// IMG of its own, and an empty error answer as a page titled with its
/// status.
TNode ResponseDocument(const QUrl& Url, const TFetchedResponse& Response);

} // namespace linkvane
