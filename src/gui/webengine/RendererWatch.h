// Ends a page's renderer process once its memory passes the page's bound.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebEnginePage;

namespace linkvane {

/// Looks at the resident memory of a page's renderer process a few times a
/// second and ends the process once it passes its bound: Qt WebEngine sets
/// no bound of its own, and a hostile page would take the machine's memory.
/// The page then hears renderProcessTerminated, as for any renderer that ends.
class TRendererWatch final : public QObject {
    Q_OBJECT
public:
    explicit TRendererWatch(QObject* Parent = nullptr);

    /// Watches Page's renderer from now on; a LimitBytes of 0 (or no page)
    /// watches nothing.
    void Watch(QWebEnginePage* Page, qint64 LimitBytes);
    /// The resident memory of process Pid in bytes; -1 when it cannot be read.
    static qint64 ResidentBytes(qint64 Pid);

Q_SIGNALS:
    /// The renderer passed the bound with Resident bytes and is being ended.
    void Ended(qint64 Resident);

private:
    void Look();

    QTimer m_timer;
    QPointer<QWebEnginePage> m_page;
    qint64 m_limit = 0;
};

} // namespace linkvane
