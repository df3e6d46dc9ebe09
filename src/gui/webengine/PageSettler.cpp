// Waiting for a loaded page to settle: looks at the page's settle script on the event loop.
#include "gui/webengine/PageSettler.h"

#include "gui/webengine/PageScripts.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <algorithm>

namespace linkvane {

bool TSettleRules::AppliesTo(const QWebEnginePage& Page) const {
    return Times.QuietMs > 0 && Times.BoundMs > 0 &&
           Page.settings()->testAttribute(QWebEngineSettings::JavascriptEnabled);
}

TPageSettler::TPageSettler(TDone Done, QObject* Parent) : QObject(Parent), m_done(std::move(Done)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TPageSettler::Poll);
}

void TPageSettler::Start(QWebEnginePage* Page, const TTimes& Times, TScrollMode Scroll) {
    Cancel();
    m_page = Page;
    m_times = Times;
    m_active = true;
    m_scroll = Scroll;
    m_scrolled = Scroll == TScrollMode::Never;
    m_clock.start();
    // Not from inside the signal that ended the load (or the click).
    m_timer.start(0);
}

void TPageSettler::Cancel() {
    if (!m_active)
        return;
    m_active = false;
    m_asking = false;
    ++m_serial;
    m_timer.stop();
}

void TPageSettler::End(TEnd How) {
    Cancel();
    m_done(How);
}

void TPageSettler::Poll() {
    if (!m_active)
        return;
    if (!m_page) {
        End(TEnd::Unresponsive);
        return;
    }
    const qint64 elapsed = m_clock.elapsed();
    // A page that does not answer is waited for until it does or is
    // found stuck, bound or not: reading it would only hang again.
    if (elapsed >= m_times.BoundMs && !m_asking) {
        End(TEnd::Bound);
        return;
    }
    if (m_asking) {
        if (m_asked.elapsed() >= m_times.ScriptTimeoutMs) {
            End(TEnd::Unresponsive);
            return;
        }
    } else {
        m_asking = true;
        m_asked.start();
        QPointer<TPageSettler> self(this);
        const int serial = m_serial;
        m_page->runJavaScript(
            QStringLiteral("window.__linkvaneSettle ? window.__linkvaneSettle.state() : null"),
            QWebEngineScript::MainWorld, [self, serial](const QVariant& State) {
                if (self && self->m_active && serial == self->m_serial)
                    self->OnState(State);
            });
    }
    // Wakes up for an answer that does not come, and at the bound.
    const qint64 wait = std::min<qint64>(m_times.ScriptTimeoutMs - m_asked.elapsed(),
                                         std::max<qint64>(PollMs, m_times.BoundMs - elapsed));
    m_timer.start(static_cast<int>(std::max<qint64>(1, wait)));
}

void TPageSettler::OnState(const QVariant& State) {
    m_asking = false;
    const qint64 elapsed = m_clock.elapsed();
    const QVariantMap state = State.toMap();
    // A document without the script (not HTML, or made before the script
    // was installed) has nothing to wait for but the quiet period. A page
    // that nothing touched after its load is settled at once.
    const int pending = state.value(QStringLiteral("pending")).toInt();
    const qint64 idle =
        state.isEmpty()
            ? elapsed
            : std::min(elapsed,
                       static_cast<qint64>(state.value(QStringLiteral("idleMs")).toDouble()));
    const bool quietApplies = state.value(QStringLiteral("quiet"), true).toBool();
    if (pending <= 0 && (!quietApplies || idle >= m_times.QuietMs)) {
        if (m_scrolled || state.isEmpty()) {
            End(TEnd::Quiet);
            return;
        }
        Scroll();
        return;
    }
    if (elapsed >= m_times.BoundMs) {
        End(TEnd::Bound);
        return;
    }
    // Quiet so far: look again the moment the quiet period would end.
    qint64 wait = pending > 0 ? PollMs : m_times.QuietMs - idle;
    wait = std::clamp<qint64>(wait, 1, m_times.BoundMs - elapsed);
    m_timer.start(static_cast<int>(wait));
}

void TPageSettler::Scroll() {
    // Quiet: the page is built, and what it loads on visibility or on
    // scrolling is asked for now; the scroll counts as in flight. A page
    // not scrolled is settled already.
    m_scrolled = true;
    m_asking = true;
    m_asked.start();
    QPointer<TPageSettler> self(this);
    const int serial = m_serial;
    const qint64 left = std::max<qint64>(1, m_times.BoundMs - m_clock.elapsed());
    m_page->runJavaScript(QStringLiteral("window.__linkvaneSettle.scroll('%1', %2, %3)")
                              .arg(QLatin1String(ScrollModeName(m_scroll)))
                              .arg(m_times.QuietMs)
                              .arg(left),
                          QWebEngineScript::MainWorld, [self, serial](const QVariant& Scrolling) {
                              if (!self || !self->m_active || serial != self->m_serial)
                                  return;
                              self->m_asking = false;
                              if (Scrolling.toBool())
                                  self->m_timer.start(PollMs);
                              else
                                  self->End(TEnd::Quiet);
                          });
    // Wakes up for an answer that does not come.
    m_timer.start(m_times.ScriptTimeoutMs);
}

void InstallSettleScript(QWebEnginePage& Page, int TimerMs, int RequestMs) {
    static const QString name = QStringLiteral("linkvane-settle");
    for (const QWebEngineScript& old : Page.scripts().find(name))
        Page.scripts().remove(old);
    QWebEngineScript settle;
    settle.setName(name);
    settle.setSourceCode(
        PageScriptCall(QStringLiteral("settle"), {{QStringLiteral("timerMs"), TimerMs},
                                                  {QStringLiteral("requestMs"), RequestMs}}));
    settle.setInjectionPoint(QWebEngineScript::DocumentCreation);
    settle.setWorldId(QWebEngineScript::MainWorld);
    settle.setRunsOnSubFrames(true);
    Page.scripts().insert(settle);
}

} // namespace linkvane
