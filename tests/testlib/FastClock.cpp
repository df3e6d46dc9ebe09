#include "testlib/FastClock.h"

#include <QThread>

namespace linkvane::test {

void TFastClock::Sleep(int32_t Milliseconds) {
    // Loads from files and loopback finish within a few real milliseconds;
    // a short real pause keeps a poll from outrunning them completely.
    if (OnSleep)
        OnSleep();
    QThread::usleep(200);
    m_now += Milliseconds;
}

} // namespace linkvane::test
