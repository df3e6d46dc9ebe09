// The pages the window's browser has shown, for Back and Forward.
#include "control/NavigationHistory.h"

namespace linkvane {

void TNavigationHistory::Visited(const QString& URL) {
    if (URL.isEmpty() || URL.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return;
    const bool moved = !m_moving.isEmpty() && URL == m_moving;
    m_moving.clear();
    if (moved || URL == Current())
        return;
    // A new page after going back drops the pages that were ahead.
    m_pages.erase(m_pages.begin() + (m_current + 1), m_pages.end());
    m_pages.append(URL);
    if (m_pages.size() > MaxPages)
        m_pages.removeFirst();
    m_current = m_pages.size() - 1;
}

std::optional<QString> TNavigationHistory::Back() {
    return CanGoBack() ? MoveTo(m_current - 1) : std::nullopt;
}

std::optional<QString> TNavigationHistory::Forward() {
    return CanGoForward() ? MoveTo(m_current + 1) : std::nullopt;
}

std::optional<QString> TNavigationHistory::MoveTo(qsizetype Place) {
    m_current = Place;
    m_moving = m_pages[Place];
    return m_moving;
}

} // namespace linkvane
