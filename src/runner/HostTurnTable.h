// The turns a fleet of workers books with each host, kept in a table beside their queue.
#pragma once

#include "browser/fetch/HostTurns.h"

#include <functional>
#include <memory>
#include <string>

namespace linkvane {

class TRowClaims;

/// Host turns booked in the table of host turns beside a shared queue (see
/// TRowClaims::BookHostTurn), so that the host delay holds across every
/// worker of the queue.
class TTableHostTurns final : public THostTurns {
public:
    /// The turns of the table beside the queue of Claims (which must
    /// outlive them), when its database has the table; nothing when it has
    /// not. OnError hears the first failed booking (a booking that fails
    /// lets its request go by this worker's own spacing; a busy database
    /// has it asked again later).
    static std::shared_ptr<TTableHostTurns> Open(TRowClaims& Claims,
                                                 std::function<void(const std::string&)> OnError);
    qint64 Book(const QString& Host, int DelayMs) override;

private:
    TTableHostTurns(TRowClaims& Claims, std::function<void(const std::string&)> OnError);
    TRowClaims& m_claims;
    std::function<void(const std::string&)> m_onError;
    bool m_failed = false;
};

} // namespace linkvane
