/*
 * Runs linkvane-cli as a QProcess. The constructor starts it with the given arguments, an optional
 * working folder, ignored signals and an address-space limit, writes Input and then closes
 * standard input, so the child reads Input followed by end of file. WaitForError and Finish both
 * append to m_err, so text read while waiting is still there when Err is called. The destructor
 * kills a child that is still running.
 */
#include "testlib/CliProcess.h"

#include "testlib/TestUtil.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/resource.h>

namespace linkvane::test {

TCliProcess::TCliProcess(const std::vector<std::string>& Args, const std::string& Folder,
                         const std::string& Input, const std::vector<int>& Ignored,
                         uint64_t AddressSpace) {
    QStringList args;
    for (const std::string& a : Args) {
        args << QString::fromStdString(a);
    }
    if (!Folder.empty()) {
        m_process.setWorkingDirectory(QString::fromStdString(Folder));
    }
    // The child modifier is installed only when there is something for it to do.
    if (!Ignored.empty() || AddressSpace > 0) {
        // Between fork and exec: only async-signal-safe calls.
        m_process.setChildProcessModifier([Ignored, AddressSpace] {
            // A disposition of SIG_IGN is kept across exec, so the CLI starts with these signals
            // already ignored.
            for (const int number : Ignored) {
                ::signal(number, SIG_IGN);
            }
            if (AddressSpace > 0) {
                // The soft and hard limits are both set to AddressSpace, so the child cannot raise
                // its own limit.
                const rlimit limit{AddressSpace, AddressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
        });
    }
    m_process.start(QString::fromStdString(BinDir()) + QStringLiteral("/linkvane-cli"), args);
    m_process.write(QByteArray::fromStdString(Input));
    // Closing the write channel gives the child end of file right after Input, or at once when
    // Input is empty.
    m_process.closeWriteChannel();
}

TCliProcess::~TCliProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits up to ten seconds for the killed child to be reaped.
        m_process.waitForFinished(10000);
    }
}

bool TCliProcess::WaitForError(const std::string& Text) {
    QElapsedTimer timer;
    timer.start();
    while (m_err.find(Text) == std::string::npos && timer.elapsed() < 30000) {
        // The loop ends when Text appears, when 30 seconds have passed, or when no data came
        // within 100 ms and the process has exited.
        if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning) {
            break;
        }
        m_err += m_process.readAllStandardError().toStdString();
    }
    return m_err.find(Text) != std::string::npos;
}

void TCliProcess::Signal(int Number) {
    // processId is 0 when no process is running, and then no signal is sent.
    const qint64 pid = m_process.processId();
    if (pid > 0) {
        ::kill(static_cast<pid_t>(pid), Number);
    }
}

bool TCliProcess::Finish() {
    // Only a process that hangs waits this long: a crawl by sanitized
    // workers on a busy machine takes minutes, not the seconds it takes
    // otherwise.
    const bool ended = m_process.waitForFinished(300000);
    // Appends to what WaitForError already read, so Err holds the whole of stderr.
    m_out += m_process.readAllStandardOutput().toStdString();
    m_err += m_process.readAllStandardError().toStdString();
    return ended;
}

} // namespace linkvane::test
