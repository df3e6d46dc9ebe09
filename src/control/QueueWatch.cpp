// Reading a crawl queue's state on a thread of its own and handing it to the event loop.
#include "control/QueueWatch.h"

namespace linkvane {

TQueueWatch::TQueueWatch(QObject* Parent) : QObject(Parent) {
    connect(&m_timer, &QTimer::timeout, this, &TQueueWatch::ReadNow);
}

TQueueWatch::~TQueueWatch() {
    // The thread posts its answer to this object: it must be done first.
    if (m_reader.joinable())
        m_reader.join();
}

void TQueueWatch::Start(const TQueueSource& Source, int IntervalMs) {
    m_source = Source;
    // A read of the run before is still under way: this run's follows it.
    m_finalRead = Reading();
    m_hasRead = false;
    m_status = TQueueStatus();
    m_error.clear();
    m_timer.start(IntervalMs);
    ReadNow();
}

void TQueueWatch::Finish() {
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    if (Reading())
        m_finalRead = true;
    else
        ReadNow();
}

bool TQueueWatch::Reading() const {
    return m_reading.load();
}

void TQueueWatch::ReadNow() {
    if (Reading())
        return;
    if (m_reader.joinable())
        m_reader.join();
    m_reading = true;
    m_reader = std::thread([this, source = m_source] {
        TQueueStatus status;
        std::string error;
        try {
            status = ReadQueueStatus(source, false);
        } catch (const std::exception& e) {
            error = e.what();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_read = std::move(status);
            m_readError = std::move(error);
        }
        QMetaObject::invokeMethod(this, &TQueueWatch::Delivered, Qt::QueuedConnection);
    });
}

void TQueueWatch::Delivered() {
    if (m_reader.joinable())
        m_reader.join();
    {
        const std::lock_guard lock(m_mutex);
        m_status = m_read;
        m_error = m_readError;
    }
    m_hasRead = true;
    m_reading = false;
    Q_EMIT Read();
    if (m_finalRead) {
        m_finalRead = false;
        ReadNow();
    }
}

} // namespace linkvane
