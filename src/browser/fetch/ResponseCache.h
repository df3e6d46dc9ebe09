// Pages loaded in a run, kept so that a fragment of one is shown without a new fetch.
#pragma once

#include "browser/fetch/FetchTools.h"

#include <QHash>

#include <deque>
#include <memory>
#include <utility>

namespace linkvane {

/// Pages loaded in a run, kept so that an address that differs from one of
/// them only by its fragment is shown without being fetched again. Bounded
/// in the bytes really held; the oldest go first.
class TResponseCache {
public:
    /// The bound, in bytes held: bodies are kept compressed, so 16 MB keep
    /// some thousands of pages, and a long crawl's memory stays flat.
    static constexpr qsizetype MaxBytes = qsizetype(16) * 1024 * 1024;
    /// And at most this many pages: a small page's address and bookkeeping
    /// weigh as much as its compressed body.
    static constexpr qsizetype MaxPages = 1000;

    struct TKeptPage {
        /// The address asked for, fragment and all.
        QUrl RequestUrl;
        /// The response without its body, and the body compressed.
        TFetchedResponse Head;
        QByteArray CompressedBody;
        /// Counts the pages kept in a run.
        quint64 Number = 0;
        /// The response as it came.
        TFetchedResponse Response() const;
    };

    /// Keeps Response as the page asked for at RequestUrl (a page too large
    /// for a quarter of the bound, or an answer that may pass, is not kept). Its cookies are not
    /// kept: they were taken when it was shown.
    void Keep(const QUrl& RequestUrl, const TFetchedResponse& Response);
    /// The page kept for another fragment of Url's address; nullptr when
    /// none is kept, or the one kept was asked for at Url itself (a page
    /// asked for again is loaded again).
    std::shared_ptr<const TKeptPage> VariantOf(const QUrl& Url) const;
    void Clear();
    /// The memory the kept pages hold.
    qsizetype Bytes() const { return m_bytes; }

private:
    QHash<QString, std::shared_ptr<const TKeptPage>> m_pages;
    /// Keys with the Number of their page, in the order they were kept.
    std::deque<std::pair<QString, quint64>> m_order;
    quint64 m_kept = 0;
    qsizetype m_bytes = 0;
};

} // namespace linkvane
