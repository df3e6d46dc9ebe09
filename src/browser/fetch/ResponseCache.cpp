// Pages loaded in a run, kept so that a fragment of one is shown without a new fetch.
#include "browser/fetch/ResponseCache.h"

#include "browser/TWebBrowser.h"

namespace linkvane {

namespace {

/// What one kept page holds: the response, its address and its key (twice:
/// in the hash and in the order of keeping).
qsizetype KeptBytes(const TResponseCache::TKeptPage& Page, const QString& Key) {
    return HeldBytes(Page.Head) + Page.CompressedBody.capacity() +
           Page.RequestUrl.toString().size() * 2 + Key.size() * 4;
}

} // namespace

TFetchedResponse TResponseCache::TKeptPage::Response() const {
    TFetchedResponse response = Head;
    response.Body = qUncompress(CompressedBody);
    return response;
}

void TResponseCache::Keep(const QUrl& RequestUrl, const TFetchedResponse& Response) {
    // An answer that may pass (a busy server's 503) would stand for every
    // later variant, retries of it included.
    if (Response.Body.size() > MaxBytes / 4 || IsTransientHttpStatus(Response.Status))
        return;
    const QString key = WithoutFragment(RequestUrl);
    auto page = std::make_shared<TKeptPage>();
    page->RequestUrl = RequestUrl;
    page->Number = ++m_kept;
    page->Head = Response;
    page->Head.Cookies.clear();
    page->Head.Body.clear();
    // Only the page's bytes, compressed fast (HTML shrinks to a fifth or
    // less): the buffer it was read into is larger.
    page->CompressedBody = qCompress(Response.Body, 1);
    page->CompressedBody.squeeze();
    if (const auto old = m_pages.find(key); old != m_pages.end()) {
        m_bytes -= KeptBytes(**old, key);
        m_pages.erase(old);
    }
    m_pages.insert(key, page);
    m_order.emplace_back(key, page->Number);
    m_bytes += KeptBytes(*page, key);
    while ((m_bytes > MaxBytes || m_pages.size() > MaxPages) && !m_order.empty()) {
        const auto [front, number] = m_order.front();
        m_order.pop_front();
        // A page kept again is in the order twice: it goes with its last keeping.
        const auto oldest = m_pages.find(front);
        if (oldest != m_pages.end() && (*oldest)->Number == number) {
            m_bytes -= KeptBytes(**oldest, front);
            m_pages.erase(oldest);
        }
    }
}

std::shared_ptr<const TResponseCache::TKeptPage> TResponseCache::VariantOf(const QUrl& Url) const {
    const auto kept = m_pages.constFind(WithoutFragment(Url));
    if (kept == m_pages.constEnd() || (*kept)->RequestUrl == Url)
        return nullptr;
    return *kept;
}

void TResponseCache::Clear() {
    m_pages.clear();
    m_order.clear();
    m_bytes = 0;
}

} // namespace linkvane
