// The pages the window's browser has shown, for Back and Forward.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace linkvane {

/// The pages the window's browser has shown, for the address bar's Back
/// and Forward, whatever engine shows them: each page that finishes loading
/// is recorded; a page reached by Back or Forward moves the place in the
/// list instead of cutting off the pages after it. Blank pages are not
/// recorded.
class TNavigationHistory {
public:
    /// A page finished loading at URL.
    void Visited(const QString& URL);
    /// The address to load for Back (Forward); the place moves there.
    /// Nothing when there is no page before (after) the current one.
    std::optional<QString> Back();
    std::optional<QString> Forward();
    bool CanGoBack() const { return m_current > 0; }
    bool CanGoForward() const { return m_current >= 0 && m_current + 1 < m_pages.size(); }
    /// The page shown; empty before the first one.
    QString Current() const { return m_current >= 0 ? m_pages[m_current] : QString(); }

    /// Pages kept at most; the oldest go first.
    static constexpr int MaxPages = 100;

private:
    std::optional<QString> MoveTo(qsizetype Place);

    QStringList m_pages;
    qsizetype m_current = -1;
    /// The address Back or Forward asked for, until it has loaded.
    QString m_moving;
};

} // namespace linkvane
