#pragma once

#include "browser/WebTools.h"

#include <cstdint>
#include <functional>

namespace linkvane::test {

/// Time for the waits that passes without sleeping: every sleep advances
/// the clock at once (after a real pump), so a wait of one second takes a
/// few milliseconds while loads still progress. Installed for its lifetime.
class TFastClock : public TWaitClock {
public:
    TFastClock() { m_previous = SetWaitClock(this); }
    ~TFastClock() override { SetWaitClock(m_previous); }
    TFastClock(const TFastClock&) = delete;
    TFastClock& operator=(const TFastClock&) = delete;
    void Sleep(int32_t Milliseconds) override;
    int64_t MonotonicMs() override { return m_now; }

    /// Called at each sleep, before the clock moves on: a test acts here on
    /// the wait it expects instead of on real time.
    std::function<void()> OnSleep;

private:
    TWaitClock* m_previous = nullptr;
    int64_t m_now = 1000000;
};

} // namespace linkvane::test
