#pragma once

// linkvane-cli as a child process, for tests that signal or kill it.

#include <QProcess>

#include <cstdint>
#include <string>
#include <vector>

namespace linkvane::test {

/// Starts the built linkvane-cli with Args (in Folder, when given) and Input
/// as its whole standard input, and collects what it writes. The signals
/// Ignored are ignored in it from its start, as `nohup` does for SIGHUP; an
/// AddressSpace above 0 bounds its address space (bytes), as `ulimit -v` does.
class TCliProcess {
public:
    explicit TCliProcess(const std::vector<std::string>& Args, const std::string& Folder = "",
                         const std::string& Input = "", const std::vector<int>& Ignored = {},
                         uint64_t AddressSpace = 0);
    /// Kills a process still running.
    ~TCliProcess();
    TCliProcess(const TCliProcess&) = delete;
    TCliProcess& operator=(const TCliProcess&) = delete;

    /// Waits (at most 30 seconds) until stderr holds Text; false when it
    /// does not come.
    bool WaitForError(const std::string& Text);
    /// Sends the signal Number to the process.
    void Signal(int Number);
    /// Waits (at most five minutes) for the end; false when it did not come.
    bool Finish();
    int ExitCode() const { return m_process.exitCode(); }
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    QProcess m_process;
    std::string m_out, m_err;
};

} // namespace linkvane::test
