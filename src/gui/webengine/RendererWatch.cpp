// Ends a page's renderer process once its memory passes the page's bound.
#include "gui/webengine/RendererWatch.h"

#include <QFile>
#include <QWebEnginePage>

#include <csignal>

namespace linkvane {

TRendererWatch::TRendererWatch(QObject* Parent) : QObject(Parent) {
    // 250 ms between looks, so four looks a second.
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &TRendererWatch::Look);
}

void TRendererWatch::Watch(QWebEnginePage* Page, qint64 LimitBytes) {
    m_page = Page;
    m_limit = LimitBytes;
    // A limit of zero or less stops the timer, so Look never runs without a bound.
    if (m_page && m_limit > 0)
        m_timer.start();
    else
        m_timer.stop();
}

qint64 TRendererWatch::ResidentBytes(qint64 Pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // readLine gives an empty line at the end of the file or on a read error, which ends the loop
    // with -1.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("VmRSS:"))
            continue;
        bool ok = false;
        // Skips the six bytes of "VmRSS:". In "VmRSS:   12345 kB" the first field is 12345
        // kilobytes, which gives 12641280 bytes.
        const qint64 kb = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kb * 1024 : -1;
    }
    return -1;
}

void TRendererWatch::Look() {
    if (!m_page) {
        m_timer.stop();
        return;
    }
    const qint64 pid = m_page->renderProcessPid();
    // With no renderer process there is nothing to read until the next tick.
    if (pid <= 0)
        return;
    const qint64 resident = ResidentBytes(pid);
    // An unreadable status gives -1, which never passes a positive limit.
    if (resident <= m_limit)
        return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Emitted right after the kill, so a listener can note why the process ended.
    Q_EMIT Ended(resident);
}

} // namespace linkvane
