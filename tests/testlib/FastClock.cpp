// A clock for the waits whose time passes without sleeping.
#include "testlib/FastClock.h"

#include <QThread>

namespace linkvane::test {

void TFastClock::Sleep(int32_t Milliseconds) {
    if (OnSleep)
        OnSleep();
    if (m_Sleep == TSleep::ServeEvents) {
        Pump();
    } else {
        // A short real pause keeps a poll from outrunning the loads completely.
        QThread::usleep(200);
    }
    m_Now += Milliseconds;
}

} // namespace linkvane::test
