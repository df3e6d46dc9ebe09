// The run command's progress output over the session's signals.
#include "cli/TerminalProgress.h"

#include "control/RunSession.h"

#include <QtGlobal>

#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace linkvane::cli {
namespace {

/// Line cut to the terminal's width, so that rewriting it in place works.
std::string FitToTerminal(std::string Line) {
    winsize size{};
    // When the width cannot be read, or is 1 or less, the line is left whole.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
        Line.size() >= size.ws_col) {
        // One column short of the width, so the cursor never wraps to the next row: 80 columns
        // give at most 79 characters.
        Line.resize(size.ws_col - 1);
    }
    return Line;
}

} // namespace

// The status line is drawn only when not Quiet, Err is the process's std::cerr and stderr is a
// terminal; otherwise each entry gets a line of its own.
TTerminalProgress::TTerminalProgress(TRunSession& Session, std::ostream& Out, std::ostream& Err,
                                     bool Quiet)
    : m_Session(Session), m_Out(Out), m_Err(Err), m_Quiet(Quiet),
      m_Terminal(!Quiet && &Err == &std::cerr && isatty(STDERR_FILENO)),
      m_Dumb(qgetenv("TERM") == "dumb") {
    // Started before the signals are connected, so every event's time counts from here.
    m_Clock.start();
    Connect();
    ConnectLines();
}

/// The end of a status line written over one ShownLength characters long:
/// the escape code that clears the rest of the line, or on a terminal that
/// knows no escape codes (TERM=dumb) blanks over what is left of the old one.
std::string TTerminalProgress::LineEnd(size_t Length) const {
    if (!m_Dumb)
        return "\033[K";
    // Spaces cover the rest of the old line: 50 shown, 40 now gives 10 spaces; a longer line needs
    // none.
    return Length < m_ShownLength ? std::string(m_ShownLength - Length, ' ') : std::string();
}

void TTerminalProgress::ClearStatus() {
    if (m_StatusShown) {
        // The second carriage return leaves the cursor at column 0 for the line that follows; on a
        // dumb terminal LineEnd(0) blanks the whole old line.
        m_Err << "\r" << LineEnd(0) << "\r" << std::flush;
        m_StatusShown = false;
        m_ShownLength = 0;
    }
}

void TTerminalProgress::DrawStatus() {
    const int64_t now = m_Clock.elapsed();
    // The first draw after a clear is immediate; later ones wait 100 ms since the last. Off a
    // terminal nothing is drawn.
    if (m_Terminal && (!m_StatusShown || now - m_DrawnMs >= 100)) {
        const std::string slowed = SlowedHostMark(m_Session.SlowedLimit()).toStdString();
        // The slowed-host mark is added before cutting, so it is cut with the line.
        const std::string line = FitToTerminal(m_Progress.StatusLine(now) + slowed);
        m_Err << "\r" << line << LineEnd(line.size()) << std::flush;
        // Remembered for the padding of the next draw on a dumb terminal.
        m_ShownLength = line.size();
        m_StatusShown = true;
        m_DrawnMs = now;
    }
}

void TTerminalProgress::TaskFinished(int Records) {
    // Cleared first so the closing lines do not start inside the status line.
    ClearStatus();
    // When the results are written to stdout, the closing lines go to Err so that stdout holds
    // nothing but results.
    std::ostream& closing = m_Session.WritesStandardOutput() ? m_Err : m_Out;
    closing << m_Session.ClosingLines(Records) << std::endl;
    if (!m_Quiet) {
        m_Err << m_Progress.Summary(m_Clock.elapsed()) << std::flush;
    }
}

/// The events that feed the status line.
void TTerminalProgress::Connect() {
    TRunSession* session = &m_Session;
    QObject::connect(session, &TRunSession::TaskStarted, session, [this] {
        // Each task's run resets the progress; the session says whether its entries are known in
        // advance.
        m_Progress.Start(m_Clock.elapsed(), m_Session.EntriesKnownInAdvance());
    });
    QObject::connect(session, &TRunSession::ExtractedOnePage, session,
                     [this](const QString&, int, int, int, int records) {
                         m_Progress.PageExtracted(records);
                         DrawStatus();
                     });
    QObject::connect(session, &TRunSession::AfterExectuteOneEntry, session,
                     [this](const QString&, int, int) {
                         m_Progress.EntryFinished();
                         DrawStatus();
                     });
    // A signal for each link, connected only where the status line that shows the level is drawn.
    if (m_Terminal) {
        QObject::connect(
            session, &TRunSession::LinkStored, session,
            [this](const TLinkRecord& link) { m_Progress.LinkStored(link.PageLevel); });
    }
    QObject::connect(session, &TRunSession::BeforeExectuteOneEntry, session,
                     [this](const QString&, int no, int count) {
                         m_Progress.EntryStarted(no, count);
                         if (m_Terminal) {
                             DrawStatus();
                         } else if (!m_Quiet) {
                             // Off a terminal and not Quiet: the session's own progress line, one
                             // per entry.
                             m_Err << m_Session.ProgressLine().toStdString() << std::endl;
                         }
                     });
    QObject::connect(session, &TRunSession::TaskFinished, session,
                     [this](int records) { TaskFinished(records); });
}

/// The events that write lines of their own.
void TTerminalProgress::ConnectLines() {
    TRunSession* session = &m_Session;
    QObject::connect(session, &TRunSession::Warning, session, [this](const std::string& message) {
        // The status line stays away until the next event that draws it.
        ClearStatus();
        m_Err << message << std::endl;
    });
    QObject::connect(session, &TRunSession::EntryNotLoaded, session,
                     [this](const QString&, const std::string& message) {
                         // Recorded before drawing, so the line drawn after the message already
                         // counts this entry; the clear makes that draw immediate.
                         m_Progress.NotLoaded(message);
                         ClearStatus();
                         m_Err << message << std::endl;
                         DrawStatus();
                     });
    // Quiet leaves out the held-row and retry lines below.
    if (m_Quiet) {
        return;
    }
    QObject::connect(session, &TRunSession::RowHeld, session,
                     [this](const QString& entry, int held) {
                         ClearStatus();
                         m_Err << HeldRowText(entry, held).toStdString() << std::endl;
                     });
    QObject::connect(session, &TRunSession::EntryRetry, session,
                     [this](const QString& entry, int no, int count, int attempt, int tries, int,
                            const std::string& message) {
                         m_Err << message << "\n"
                               << RetryProgressText(no, count, entry, attempt, tries).toStdString()
                               << std::endl;
                     });
}

} // namespace linkvane::cli
