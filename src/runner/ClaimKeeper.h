// The claims a link-table run holds: kept alive while their rows are under way, and fenced.
#pragma once

#include "db/DBValue.h"
#include "db/RowClaims.h"
#include "support/Exception.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace linkvane {

class TDBQuery;

/// The claim on the row of the entry under way was taken over by another
/// worker: the entry ends at once, and nothing of it is stored.
class TClaimLostError : public Exception {
public:
    using Exception::Exception;
};

/// The claims of one worker in a link-table run. A claim lives as long as
/// its lease unless renewed; the keeper renews every claim it holds when a
/// third of the lease has passed (by the wait clock, looked at by a timer
/// while the run waits, and at each row), so a slow page keeps its row. A
/// renewal that finds a claim gone (the worker was frozen, partitioned or
/// slower than its lease, and another took the row over) remembers it, and
/// the row's visit is then dropped: its mark is fenced, written only while
/// the claim is still this worker's, in the same transaction as its rows.
class TClaimKeeper {
public:
    explicit TClaimKeeper(TRowClaims& Claims);
    ~TClaimKeeper();
    TClaimKeeper(const TClaimKeeper&) = delete;
    TClaimKeeper& operator=(const TClaimKeeper&) = delete;

    /// A run begins: its claims are Worker's, with a lease of LeaseSeconds.
    void Begin(const std::string& Worker, int LeaseSeconds);
    const std::string& Worker() const { return m_Worker; }

    /// Claims the row (see TRowClaims::Claim); a claimed row is held until
    /// it is marked or released. A row held already stays held: Claimed.
    TClaimResult Claim(const TDBValue& ID, bool Processed);
    bool Holds(const TDBValue& ID) const;
    /// The rows held, in the order they were claimed.
    std::vector<TDBValue> Held() const;
    /// The row whose entry is under way (its loss stops the entry); Null
    /// for none.
    void SetCurrent(const TDBValue& ID);

    /// Renews the claims held when a third of the lease has passed since
    /// they were last renewed.
    void RenewIfDue();
    /// Renews the claims held now. A database that cannot be reached is
    /// tried again at the next chance; the fence decides in the end.
    void Renew();
    /// The worker that took over the claim on the row, once a renewal found
    /// it gone (empty text: nobody holds it now); nothing while it is held.
    std::optional<std::string> LostTo(const TDBValue& ID) const;
    /// Raises TClaimLostError when the claim on the current row was found
    /// gone.
    void CheckCurrent() const;

    /// In the open batch of writes: marks the row processed and lets its
    /// claim go, if it is still this worker's; otherwise false, with the
    /// holder in Holder (its visit must not be stored). The row is no
    /// longer held either way. Status and Processed: see TRowClaims::MarkDone.
    bool MarkDone(const TDBValue& ID, std::string& Holder, const TStatusWrite& Status = {},
                  bool Processed = true);
    /// One row of a pass of the queue, as the pass's query saw it.
    struct TPassRow {
        TDBValue ID;
        QString URL;
        bool Processed = false;
        /// Set by BeginPass: the row's page was read already (see there).
        bool Variant = false;
    };
    /// A pass begins whose rows are fetched ahead: its rows in order, and
    /// how many rows after the one under way are to be held claimed, so
    /// that the pages fetched ahead are those of rows this worker visits
    /// (0: none).
    void BeginPass(std::vector<TPassRow> Rows, int Depth);
    /// Before row Index of the pass is visited: claims rows from there on
    /// until that row and Depth more are held (rows another worker holds,
    /// or visited since, are passed over; rows whose page was read already
    /// are claimed but not counted, within eight times the depth) and
    /// answers the addresses of the rows newly claimed, in the pass's order.
    QStringList ClaimAhead(size_t Index);

    /// Lets go of the claims held (rows not visited, or a visit that failed)
    /// and commits that on Input's database; never raises (a claim that
    /// cannot be let go runs out with its lease).
    void ReleaseAll(TDBQuery& Input) noexcept;

    /// Told when a renewal finds the claim on a row gone.
    std::function<void(const TDBValue& ID, const std::string& Holder)> OnLost;

private:
    void Forget(const TDBValue& ID);

    TRowClaims& m_Claims;
    std::string m_Worker;
    int64_t m_LeaseMs = 600000;
    /// The rows held by their key text, with their IDs, in claim order.
    std::vector<std::pair<std::string, TDBValue>> m_Held;
    std::map<std::string, std::string> m_Lost;
    TDBValue m_Current;
    std::vector<TPassRow> m_Pass;
    int m_Depth = 0;
    /// The pages of the latest passes' rows, each with the address it was
    /// first asked for at; oldest first in m_PagesOrder.
    std::map<QString, QString> m_PagesRead;
    std::deque<QString> m_PagesOrder;
    /// The first row of the pass not yet tried by ClaimAhead.
    size_t m_AheadNext = 0;
    int64_t m_LastRenewal = 0;
    bool m_Renewing = false;
    QTimer m_Timer;
};

} // namespace linkvane
