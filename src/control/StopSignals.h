// The signals that ask a run to stop (SIGINT, SIGTERM, SIGHUP), caught for the life of a scope.
#pragma once

#include <QTimer>

#include <functional>

namespace linkvane {

/// While it lives, SIGINT, SIGTERM and SIGHUP are counted instead of ending
/// the process, and OnSignal hears the count so far on the event loop (a
/// signal handler may do next to nothing itself). A signal that was ignored
/// already (`nohup`, a background job) stays ignored. The handlers before it
/// are back when it goes. One at a time.
class TStopSignals {
public:
    explicit TStopSignals(std::function<void(int Count)> OnSignal);
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;
    ~TStopSignals();

    /// The number of the first signal caught (0: none), which the exit
    /// status tells.
    static int FirstSignal();

private:
    std::function<void(int)> m_OnSignal;
    QTimer m_Poll;
    int m_Handled = 0;
    void (*m_Previous[3])(int) = {};
};

} // namespace linkvane
