// The turns a fleet of workers books with each host, kept in a table beside their queue.
#include "runner/HostTurnTable.h"

#include "db/RowClaims.h"

#include <exception>
#include <utility>

namespace linkvane {

// The constructor is private, so Open is the only way to get an instance.
TTableHostTurns::TTableHostTurns(TRowClaims& Claims,
                                 std::function<void(const std::string&)> OnError)
    : m_claims(Claims), m_onError(std::move(OnError)) {}

std::shared_ptr<TTableHostTurns>
TTableHostTurns::Open(TRowClaims& Claims, std::function<void(const std::string&)> OnError) {
    if (!Claims.HasHostTurns())
        return nullptr;
    // Built with new inside a shared_ptr because std::make_shared cannot reach the private
    // constructor.
    return std::shared_ptr<TTableHostTurns>(new TTableHostTurns(Claims, std::move(OnError)));
}

qint64 TTableHostTurns::Book(const QString& Host, int DelayMs) {
    try {
        return m_claims.BookHostTurn(Host.toStdString(), DelayMs);
    } catch (const std::exception& e) {
        // std::exchange sets m_failed and returns its old value, so only the first failed booking
        // reaches OnError; later failures stay silent.
        if (!std::exchange(m_failed, true) && m_onError)
            m_onError(std::string("Cannot book a turn with ") + Host.toStdString() + " in " +
                      HostTurnTableName + ": " + e.what() +
                      "; the host delay holds for this worker alone meanwhile");
        // Every failed booking returns 0, whether or not it was reported.
        return 0;
    }
}

} // namespace linkvane
