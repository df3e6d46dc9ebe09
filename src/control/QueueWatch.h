// The state of a run's crawl queue, read now and then off the user-interface thread.
#pragma once

#include "runner/QueueStatus.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <thread>

namespace linkvane {

/// Reads the state of a crawl queue every few seconds while a run works on
/// it, each read on a thread of its own over connections of its own, so
/// neither the window nor the run waits for it. A read is never started
/// while the one before is still under way.
class TQueueWatch final : public QObject {
    Q_OBJECT
public:
    explicit TQueueWatch(QObject* Parent = nullptr);
    /// Waits for a read under way.
    ~TQueueWatch() override;

    /// Reads Source at once and then every IntervalMs.
    void Start(const TQueueSource& Source, int IntervalMs = 5000);
    /// No more reads but one: the state at the end (after a read under way).
    void Finish();
    bool Watching() const { return m_timer.isActive(); }
    /// A read is under way.
    bool Reading() const;

    /// What the last read found, or why it failed (empty when it worked).
    const TQueueStatus& Status() const { return m_status; }
    const std::string& Error() const { return m_error; }
    /// Some read has ended since Start.
    bool HasRead() const { return m_hasRead; }

Q_SIGNALS:
    /// A read ended (see Status and Error).
    void Read();

private:
    void ReadNow();
    /// On this object's thread, once the reading thread has its answer.
    void Delivered();

    QTimer m_timer;
    TQueueSource m_source;
    std::thread m_reader;
    std::atomic<bool> m_reading{false};
    /// What the reading thread hands over.
    std::mutex m_mutex;
    TQueueStatus m_read;
    std::string m_readError;
    /// Finish came while a read was under way: one more follows it.
    bool m_finalRead = false;
    TQueueStatus m_status;
    std::string m_error;
    bool m_hasRead = false;
};

} // namespace linkvane
