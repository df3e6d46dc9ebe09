// Running the browser engine's page scripts in the page shown, and waiting for their answers.
#include "gui/webengine/PageScriptRunner.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <csignal>
#include <memory>
#include <utility>

namespace linkvane {
namespace {

/// The wait for one script's answer; whichever way ends it first wins.
struct TWait {
    QEventLoop Loop;
    QVariant Value;
    bool Done = false;
    TScriptExit Exit = TScriptExit::TimedOut;
    void Finish(TScriptExit How, const QVariant& V = {}) {
        if (Done)
            return;
        Done = true;
        Exit = How;
        Value = V;
        Loop.quit();
    }
};

} // namespace

void TPageScriptRunner::SetPage(QWebEnginePage* Page) {
    m_page = Page;
    m_processGone = false;
    m_endedProcess = false;
}

TScriptExit TPageScriptRunner::Run(const QString& Name, const QJsonObject& Args, QVariant& Result) {
    if (m_processGone)
        return TScriptExit::Destroyed;
    QPointer<TPageScriptRunner> self(this);
    const bool wasRunning = std::exchange(m_running, true);
    const TScriptExit exit = SendAndWait(Name, Args, Result);
    if (self && exit == TScriptExit::TimedOut)
        EndUnresponsivePage();
    if (!self)
        return TScriptExit::Destroyed;
    m_running = wasRunning;
    return exit;
}

TScriptExit TPageScriptRunner::SendAndWait(const QString& Name, const QJsonObject& Args,
                                           QVariant& Result) {
    auto wait = std::make_shared<TWait>();
    std::weak_ptr<TWait> weak = wait;
    m_page->runJavaScript(PageScriptCall(Name, Args), QWebEngineScript::ApplicationWorld,
                          [weak](const QVariant& Value) {
                              if (auto w = weak.lock())
                                  w->Finish(TScriptExit::Result, Value);
                          });
    // Every way the answer can fail to come ends the wait: a new document
    // (its scripts' answers are lost), the page or its process gone, Stop,
    // and the time-out.
    QEventLoop* loop = &wait->Loop;
    TWait* w = wait.get();
    connect(m_page, &QWebEnginePage::loadStarted, loop, [w] { w->Finish(TScriptExit::Navigated); });
    // A page that changes its own address (history.pushState) keeps its
    // document, and the answer still comes.
    QWebEnginePage* page = m_page;
    connect(m_page, &QWebEnginePage::urlChanged, loop, [w, page] {
        if (page->isLoading())
            w->Finish(TScriptExit::Navigated);
    });
    connect(m_page, &QObject::destroyed, loop, [w] { w->Finish(TScriptExit::Destroyed); });
    QTimer::singleShot(m_timeoutMs, loop, [w] { w->Finish(TScriptExit::TimedOut); });
    auto previousAbort = std::move(m_abortWait);
    m_abortWait = [w](TScriptExit How) { w->Finish(How); };

    QPointer<TPageScriptRunner> self(this);
    if (!wait->Done)
        wait->Loop.exec();
    if (!self)
        return TScriptExit::Destroyed;
    m_abortWait = std::move(previousAbort);
    Result = wait->Value;
    return wait->Exit;
}

void TPageScriptRunner::Abort(TScriptExit How) {
    if (m_abortWait)
        m_abortWait(How);
}

void TPageScriptRunner::EndUnresponsivePage() {
    // A page whose scripts never give the thread back holds its process,
    // and every later page of its site would wait for it in vain; the
    // process is ended, and the next navigation starts a new one.
    const qint64 pid = m_page->renderProcessPid();
    m_processGone = true;
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
        m_endedProcess = true;
        QEventLoop loop;
        connect(m_page, &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
        connect(m_page, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(ProcessEndTimeoutMs, &loop, &QEventLoop::quit);
        QPointer<TPageScriptRunner> self(this);
        loop.exec();
        if (!self)
            return;
    }
    Q_EMIT PageClosed();
}

bool TPageScriptRunner::NoteProcessEnd() {
    // The end of a process ended for not answering may be reported only
    // after the next load began; it says nothing about that load.
    if (m_endedProcess) {
        m_endedProcess = false;
        return false;
    }
    m_processGone = true;
    Abort(TScriptExit::Destroyed);
    return true;
}

} // namespace linkvane
