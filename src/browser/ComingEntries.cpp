// The coming entries of a run that an engine may load ahead, and the claim cursor over them.
#include "browser/ComingEntries.h"

#include "browser/BrowserUrl.h"

namespace linkvane {

QList<QUrl> TComingEntries::UrlsOf(const QStringList& Entries) {
    QList<QUrl> urls;
    urls.reserve(Entries.size());
    for (const QString& entry : Entries)
        urls.append(UrlFromUserInput(entry));
    return urls;
}

} // namespace linkvane
