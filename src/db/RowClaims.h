// Claims on link-table rows, so that of several workers on one table each row is visited once.
#pragma once

#include "db/DBValue.h"

#include <memory>
#include <string>

namespace linkvane {

class TDBDatabase;
class TDBQuery;
struct TClaimTable;

enum class TClaimResult {
    Claimed, ///< the row is now held by the worker that asked
    Held,    ///< another worker holds it (or holds the database's write lock)
    Done,    ///< it is processed, or gone
};

/// Claims on the rows of a link table that several processes (workers) visit
/// together, so that each row is visited by one of them. A table takes claims
/// when it has the fields ClaimedBy (text) and ClaimedAt (date-time) besides
/// Processed. A claim is one conditional write of the row, committed at once,
/// so every worker sees it; a claim older than the lease counts as left by a
/// worker that died, and may be taken over.
class TRowClaims {
public:
    TRowClaims();
    ~TRowClaims();
    TRowClaims(const TRowClaims&) = delete;
    TRowClaims& operator=(const TRowClaims&) = delete;

    /// Looks at the table that the ID field of Query's result (Query is open)
    /// comes from: true when it can hold claims. Until the next Prepare or
    /// Reset, Claim and Release work on that table.
    bool Prepare(TDBQuery& Query);
    void Reset();
    bool Active() const { return m_table != nullptr; }

    /// The name of a worker that was not given one: the host name and the
    /// process id, "host:1234".
    static std::string LocalWorkerName();
    /// Whether Holder names a worker that left its claim behind: a process
    /// of this machine (a LocalWorkerName) that no longer runs, or this
    /// process itself.
    static bool LeftBehind(const std::string& Holder);

    /// Claims the row with the given ID for Worker, unless another worker's
    /// claim is younger than LeaseSeconds (a claim left behind, see
    /// LeftBehind, is taken over at once) or its Processed mark changed
    /// since the query saw it as Processed: a row seen unprocessed and
    /// processed now was visited by another worker meanwhile and is Done,
    /// while a row the query returns processed is claimed like any other. A
    /// busy database (another worker writing) answers Held rather than
    /// waiting long.
    TClaimResult Claim(const TDBValue& ID, bool Processed, const std::string& Worker,
                       int LeaseSeconds);
    /// Clears the claim of the row in the open batch of writes, so that it
    /// is committed with the row's Processed mark.
    void Release(const TDBValue& ID);

private:
    std::shared_ptr<TDBDatabase> m_db;
    std::unique_ptr<TClaimTable> m_table;
};

} // namespace linkvane
