// Claims on link-table rows, so that of several workers on one table each row is visited once.
#pragma once

#include "db/DBValue.h"
#include "db/RowStatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace linkvane {

class TDBDatabase;
class TDBQuery;
struct TClaimTable;

/// The table of host turns beside a shared queue, with the columns Host
/// (text, the key) and NextAt (a 64-bit integer): see TRowClaims::BookHostTurn.
inline constexpr const char* HostTurnTableName = "LinkHosts";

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
    /// The table (quoted for SQL) that the writable ID field of Query's
    /// result (Query is open) comes from; empty when there is none.
    static std::string QueueTable(TDBQuery& Query);

    /// A name for a worker that was not given one, new for each call (each
    /// run): the host name, the process id and a token,
    /// "host:1234:PLACE-RANDOM". PLACE stands for the process table the id
    /// belongs to (this boot of this machine, this container), RANDOM tells
    /// two runs apart, so no two workers anywhere share a name.
    static std::string NewWorkerName();
    /// Whether Holder names a worker that provably left its claim behind: a
    /// worker of this very process table (same host and PLACE, see
    /// NewWorkerName) whose process no longer runs, or an earlier run of
    /// this process (a name other than Self with this process's id). A name
    /// that does not show where it ran proves nothing.
    static bool LeftBehind(const std::string& Holder, const std::string& Self);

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
    /// Renews Worker's claims on the rows IDs, committed at once (see
    /// TDBDatabase::Renew): answers the rows whose claim Worker no longer
    /// holds, each with the worker that holds it now (empty: none, or the
    /// row is gone). Reached is false when the database was busy.
    std::vector<std::pair<TDBValue, std::string>> Renew(const std::vector<TDBValue>& IDs,
                                                        const std::string& Worker, bool& Reached);
    /// In the open batch of writes: marks the row processed and clears its
    /// claim, if Worker still holds it. Otherwise writes nothing and answers
    /// false, with the worker that holds it now in Holder: the caller must
    /// drop what it stored for the row (the batch is to be rolled back).
    /// Status goes into the same conditional write. With Processed false,
    /// the row is left to be visited again (its claim cleared all the same).
    bool MarkDone(const TDBValue& ID, const std::string& Worker, std::string& Holder,
                  const TStatusWrite& Status = {}, bool Processed = true);
    /// Clears Worker's claim on the row in the open batch of writes (a claim
    /// another worker took meanwhile is left alone).
    void Release(const TDBValue& ID, const std::string& Worker);

    /// Whether the claims' database has the table of host turns.
    bool HasHostTurns();
    /// Books the next turn of Host, DelayMs after the turn booked before it
    /// by any worker, in the table of host turns (see
    /// TDBDatabase::BookHostTurn): the milliseconds until it, or -1 when
    /// the database could not be written for now.
    int64_t BookHostTurn(const std::string& Host, int DelayMs);

private:
    std::shared_ptr<TDBDatabase> m_db;
    std::unique_ptr<TClaimTable> m_table;
};

} // namespace linkvane
