// Waiting for a loaded page to settle, and the rules of how pages settle.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "browser/ScrollMode.h"

#include <functional>

class QWebEnginePage;

namespace linkvane {

/// Waits for a loaded page to settle: nothing in flight and nothing changed
/// since its load ended, or else no request in flight and no change for
/// the quiet period; at the latest the bound after the wait began. Asks the
/// page's settle script (see InstallSettleScript) without a wait of its
/// own: every answer comes on the event loop. Each page that settles has
/// one of these.
class TPageSettler final : public QObject {
    Q_OBJECT
public:
    /// Milliseconds between looks at a settling page that has requests in flight.
    static constexpr int PollMs = 25;

    enum class TEnd {
        /// Quiet for the quiet period.
        Quiet,
        /// Still changing at the bound.
        Bound,
        /// The page did not answer a look within the script time-out.
        Unresponsive
    };
    struct TTimes {
        int QuietMs = 300;
        int BoundMs = 10000;
        int ScriptTimeoutMs = 10000;
    };
    using TDone = std::function<void(TEnd)>;

    /// Done is called once per settling that is not cancelled, on the event loop.
    explicit TPageSettler(TDone Done, QObject* Parent = nullptr);

    /// Begins waiting for Page (a settling under way is forgotten). Once
    /// quiet, the page is scrolled as Scroll says (see the settle script)
    /// and then waited for again.
    void Start(QWebEnginePage* Page, const TTimes& Times, TScrollMode Scroll);
    /// Forgets the settling under way, if any; its answers are dropped.
    void Cancel();
    bool Active() const { return m_active; }

private:
    void Poll();
    void OnState(const QVariant& State);
    /// Scrolls the quiet page, or ends when it is not to be scrolled.
    void Scroll();
    void End(TEnd How);

    TDone m_done;
    QPointer<QWebEnginePage> m_page;
    TTimes m_times;
    bool m_active = false;
    TScrollMode m_scroll = TScrollMode::Never;
    /// Scrolled already (or not to be).
    bool m_scrolled = true;
    /// Counts settlings begun or ended; an answer of an earlier one is dropped.
    int m_serial = 0;
    /// Since the wait began.
    QElapsedTimer m_clock;
    /// A look at the page is under way since m_asked.
    bool m_asking = false;
    QElapsedTimer m_asked;
    QTimer m_timer;
};

/// How loaded pages settle: the times, and which pages are scrolled once
/// before they count as settled.
struct TSettleRules {
    TPageSettler::TTimes Times;
    TScrollMode Scroll = TScrollMode::Never;
    /// Whether Page is waited for at all: without scripts, or without a quiet
    /// period or a bound, nothing changes it after its load.
    bool AppliesTo(const QWebEnginePage& Page) const;
};

/// Installs (or replaces) the settle script of Page: it counts what a
/// settling page waits for from the start of each document, in the page's
/// own world, where its scripts call fetch().
void InstallSettleScript(QWebEnginePage& Page, int TimerMs, int RequestMs);

} // namespace linkvane
