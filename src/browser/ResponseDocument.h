// The document a response stands for, as a browser shows it (page, text, image, error).
#pragma once

#include "browser/Dom.h"
#include "browser/fetch/FetchTools.h"

#include <QUrl>

namespace linkvane {

/// The document a whole (or stopped) response at Url stands for, as a
/// browser shows it: the page itself, plain text as text, an image as an
/// IMG of its own, and an empty error answer as a page titled with its
/// status. Bounds gives the bounds of the parse (MemoryBytes, TimeUp) and
/// where it is reported (Report); the rest of its options follow from the
/// response.
TNode ResponseDocument(const QUrl& Url, const TFetchedResponse& Response,
                       TDocumentOptions Bounds = {});

} // namespace linkvane
