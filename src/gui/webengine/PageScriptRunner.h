// Running the browser engine's page scripts in the page shown, and waiting for their answers.
#pragma once

#include "gui/webengine/PageScripts.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QWebEnginePage;

namespace linkvane {

/// Runs page scripts in the page shown, in a script world of their own, and
/// waits for each answer in an event loop of its own. Every way the answer
/// can fail to come ends the wait: a new document, the page or its process
/// gone, Abort (Stop, a navigation) and the time-out. A page that does not
/// answer in time is busy in an endless script: its process is ended (the
/// next navigation starts a new one) rather than letting it stall a run.
class TPageScriptRunner final : public QObject {
    Q_OBJECT
public:
    /// Milliseconds a page script may take by default.
    static constexpr int DefaultTimeoutMs = 10000;
    /// Milliseconds waited at most for the end of a page process that was ended.
    static constexpr int ProcessEndTimeoutMs = 3000;

    /// The page scripts run in from now on: a page whose process is there.
    void SetPage(QWebEnginePage* Page);
    /// The page scripts run in; nothing while its process is gone.
    QWebEnginePage* Page() const { return m_processGone ? nullptr : m_page; }
    int Timeout() const { return m_timeoutMs; }
    void SetTimeout(int Milliseconds) { m_timeoutMs = Milliseconds; }

    /// Whether a page script is being waited for (a query made meanwhile,
    /// from an event handled during the wait, sees the snapshot held).
    bool Running() const { return m_running; }
    /// The page's process has ended; scripts cannot run until a load begins.
    bool ProcessGone() const { return m_processGone; }
    void SetProcessGone(bool Gone) { m_processGone = Gone; }

    /// Runs page script Name with Args and waits for its answer (Result).
    /// Destroyed also when the runner went meanwhile (with its browser).
    TScriptExit Run(const QString& Name, const QJsonObject& Args, QVariant& Result);
    /// Ends the wait under way, if any, as How says.
    void Abort(TScriptExit How);
    /// Ends the process of a page whose scripts never give the thread back,
    /// and waits for the end (a navigation begun before the page learns of
    /// it would be sent to the dying process and fail).
    void EndUnresponsivePage();
    /// The page's process ended: false when it is the end EndUnresponsivePage
    /// caused, reported late (it says nothing about the load then under way);
    /// otherwise the wait under way ends and scripts cannot run until a load
    /// begins.
    bool NoteProcessEnd();

Q_SIGNALS:
    /// EndUnresponsivePage closed the page.
    void PageClosed();

private:
    /// Sends the script to the page and waits for its answer.
    TScriptExit SendAndWait(const QString& Name, const QJsonObject& Args, QVariant& Result);

    QWebEnginePage* m_page = nullptr;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_running = false;
    bool m_processGone = false;
    /// EndUnresponsivePage ended the page's process.
    bool m_endedProcess = false;
    /// Ends the wait under way, if any.
    std::function<void(TScriptExit)> m_abortWait;
};

} // namespace linkvane
