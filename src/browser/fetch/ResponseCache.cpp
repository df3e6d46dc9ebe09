#include "browser/fetch/ResponseCache.h"

namespace linkvane {

void TResponseCache::Keep(const QUrl& RequestUrl, const TFetchedResponse& Response) {
    if (Response.Body.size() > MaxBytes / 4)
        return;
    const QString key = WithoutFragment(RequestUrl);
    auto page = std::make_shared<TKeptPage>();
    page->RequestUrl = RequestUrl;
    page->Response = Response;
    page->Response.Cookies.clear();
    if (const auto old = m_pages.find(key); old != m_pages.end()) {
        m_bytes -= (*old)->Response.Body.size();
        m_pages.erase(old);
    }
    m_pages.insert(key, page);
    m_order.push_back(key);
    m_bytes += Response.Body.size();
    while (m_bytes > MaxBytes && !m_order.empty()) {
        const auto oldest = m_pages.find(m_order.front());
        m_order.pop_front();
        if (oldest != m_pages.end()) {
            m_bytes -= (*oldest)->Response.Body.size();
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
