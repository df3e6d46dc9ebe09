// Turns of hosts shared by the workers of one queue, so that a fleet keeps a host's delay together.
#pragma once

#include <QString>

#include <QtGlobal>

namespace linkvane {

/// Where the workers of a queue book their requests to a host (a table
/// beside the queue), so that the host delay holds across all of them, not
/// for each alone.
class THostTurns {
public:
    virtual ~THostTurns() = default;
    /// Books the next turn of Host (HostKey form) for one request, DelayMs
    /// after the turn booked before it by any worker. Answers the
    /// milliseconds from now until the turn (0: now; also when the store
    /// cannot be reached, so the worker's own spacing holds), or -1 when the
    /// store is busy for now: the request asks again a delay later.
    virtual qint64 Book(const QString& Host, int DelayMs) = 0;
};

} // namespace linkvane
