// What `run` writes while a task runs: the status line or progress lines, warnings, and each task's
// closing lines.
#pragma once

#include "cli/RunProgress.h"

#include <QElapsedTimer>

#include <cstdint>
#include <ostream>

namespace linkvane {
class TRunSession;
}

namespace linkvane::cli {

/// Listens to a session's signals and writes what they tell: on a terminal
/// one status line rewritten in place (any other line first clears it, and
/// it is drawn again with the next event), elsewhere one line per entry;
/// nothing but warnings and closing lines when Quiet. After each task its
/// closing lines go to Out (to Err when the results go to stdout) and, unless
/// Quiet, the summary to Err.
class TTerminalProgress {
public:
    TTerminalProgress(TRunSession& Session, std::ostream& Out, std::ostream& Err, bool Quiet);
    TTerminalProgress(const TTerminalProgress&) = delete;
    TTerminalProgress& operator=(const TTerminalProgress&) = delete;

private:
    void Connect();
    void ConnectLines();
    std::string LineEnd(size_t Length) const;
    void ClearStatus();
    /// At most ten times a second: a fast run must not spend its time drawing.
    void DrawStatus();
    void TaskFinished(int Records);

    TRunSession& m_Session;
    std::ostream& m_Out;
    std::ostream& m_Err;
    const bool m_Quiet;
    const bool m_Terminal;
    const bool m_Dumb; ///< TERM=dumb: no escape codes
    size_t m_ShownLength = 0;
    TRunProgress m_Progress;
    QElapsedTimer m_Clock;
    bool m_StatusShown = false;
    int64_t m_DrawnMs = -1;
};

} // namespace linkvane::cli
