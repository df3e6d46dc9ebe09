// A clock for the waits whose time passes without sleeping, for tests that
// wait on loads, retries and polls.
#pragma once

#include "browser/WebTools.h"

#include <cstdint>
#include <functional>

namespace linkvane::test {

/// Time for the waits that passes without sleeping: every sleep advances
/// the clock at once, so a wait of one second takes a few milliseconds while
/// loads still progress. Installed for its lifetime.
class TFastClock : public TWaitClock {
public:
    /// What a sleep does before the clock moves on, so that loads progress.
    enum class TSleep {
        /// A real pause of a fraction of a millisecond: loads from loopback
        /// servers finish within a few real milliseconds.
        ShortPause,
        /// The pending events are served and no real time passes: pages
        /// read from local files load while events are served.
        ServeEvents,
    };

    explicit TFastClock(TSleep Sleep = TSleep::ShortPause) : m_Sleep(Sleep) {
        m_Previous = SetWaitClock(this);
    }
    ~TFastClock() override { SetWaitClock(m_Previous); }
    TFastClock(const TFastClock&) = delete;
    TFastClock& operator=(const TFastClock&) = delete;
    void Sleep(int32_t Milliseconds) override;
    int64_t MonotonicMs() override { return m_Now; }

    /// Called at each sleep, before the clock moves on: a test acts here on
    /// the wait it expects instead of on real time.
    std::function<void()> OnSleep;

private:
    TSleep m_Sleep;
    TWaitClock* m_Previous = nullptr;
    int64_t m_Now = 1000000;
};

} // namespace linkvane::test
