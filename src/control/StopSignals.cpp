// Counting the stop signals in their handler and passing them on from the event loop.
#include "control/StopSignals.h"

#include "support/StopRequests.h"

#include <atomic>
#include <csignal>
#include <iterator>
#include <type_traits>

namespace linkvane {
namespace {

std::atomic<int> g_Interrupts{0};
std::atomic<int> g_FirstSignal{0};

extern "C" void OnStopSignal(int Signal) {
    int none = 0;
    g_FirstSignal.compare_exchange_strong(none, Signal);
    g_Interrupts.fetch_add(1);
    NoteStopRequest();
}

/// Ctrl+C, a polite kill, a closed terminal.
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

TStopSignals::TStopSignals(std::function<void(int Count)> OnSignal)
    : m_OnSignal(std::move(OnSignal)) {
    g_Interrupts = 0;
    g_FirstSignal = 0;
    static_assert(std::size(Signals) == std::extent_v<decltype(m_Previous)>);
    for (size_t i = 0; i < std::size(Signals); ++i) {
        // A signal ignored when the program started stays ignored: `nohup`
        // and a shell's background jobs say so for hang-ups and Ctrl+C.
        struct sigaction inherited {};
        if (sigaction(Signals[i], nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            m_Previous[i] = SIG_IGN;
            continue;
        }
        m_Previous[i] = std::signal(Signals[i], OnStopSignal);
    }
    m_Poll.setInterval(50);
    QObject::connect(&m_Poll, &QTimer::timeout, &m_Poll, [this] {
        const int n = g_Interrupts.load();
        if (n != m_Handled) {
            m_Handled = n;
            m_OnSignal(n);
        }
    });
    m_Poll.start();
}

TStopSignals::~TStopSignals() {
    m_Poll.stop();
    for (size_t i = 0; i < std::size(Signals); ++i) {
        if (m_Previous[i] != SIG_IGN) {
            std::signal(Signals[i], m_Previous[i]);
        }
    }
}

int TStopSignals::FirstSignal() {
    return g_FirstSignal.load();
}

} // namespace linkvane
