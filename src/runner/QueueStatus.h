// What a link table used as a shared crawl queue holds: rows to do and done, claims by worker,
// hosts and levels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace linkvane {

class TLoadedTask;

/// The claims one worker holds on rows still to be visited.
struct TQueueWorker {
    std::string Worker;
    int64_t Rows = 0;
    /// The age of its oldest claim, in seconds.
    int64_t OldestSeconds = 0;
    /// Its claims older than the lease: left by a worker that stopped
    /// renewing them (ended, frozen, cut off), free to be taken over.
    int64_t StaleRows = 0;
};

/// The rows of one host (and port) at one level.
struct TQueueHostLevel {
    std::string Host;
    int64_t Level = 0;
    int64_t ToDo = 0;
    int64_t Done = 0;
};

/// The rows of one level.
struct TQueueLevel {
    int64_t Level = 0;
    int64_t ToDo = 0;
    int64_t Done = 0;
};

/// The state of a crawl queue at one moment.
struct TQueueStatus {
    /// The table, as the task's URLSQL names it in the database.
    std::string Table;
    int64_t Rows = 0;
    int64_t ToDo = 0;
    int64_t Done = 0;
    /// Rows to do that a worker has claimed, and those of them whose claim
    /// is older than the lease.
    int64_t Claimed = 0;
    int64_t Stale = 0;
    int LeaseSeconds = 0;
    /// Whether the table has the claim fields (several workers can share it).
    bool TakesClaims = false;
    /// By worker name.
    std::vector<TQueueWorker> Workers;
    /// By level.
    std::vector<TQueueLevel> Levels;
    /// By host, then level (only when read with the hosts).
    std::vector<TQueueHostLevel> Hosts;
    /// The rows added in the last 1, 5 and 15 minutes (by ExtractTime).
    std::array<int64_t, 3> Added{};
};

/// Where the queue of a task is read from: enough to read it on any thread.
struct TQueueSource {
    std::string ConnectionString;
    /// The task's URLSQL: the table it reads the ID field from is the queue.
    std::string URLSQL;
    int LeaseSeconds = 1;
};

/// The queue of the task's link table, as the task's ClaimLeaseSeconds
/// judges the claims. Raises "The task does not take its entries from a link
/// table" for a task that has none. Reads nothing.
TQueueSource QueueSourceOf(TLoadedTask& Task);

/// Reads the queue of Source with counting queries, on connections of its
/// own (never the run's, so it may run on another thread beside a run, and
/// sees only what the run committed). The hosts take a walk over every
/// row's address, so they are read only when PerHost is set. Raises the
/// database's message, or one saying that URLSQL names no table.
TQueueStatus ReadQueueStatus(const TQueueSource& Source, bool PerHost);
/// Reads the queue of the task's link table with its hosts.
TQueueStatus ReadQueueStatus(TLoadedTask& Task);

/// The status as lines for a person to read.
std::string QueueStatusText(const TQueueStatus& Status);
/// The status in one line, for a progress area: "Queue: 12 to do, 30 done;
/// 4 claimed by 2 workers (1 stale); 36 added in the last 5 min".
std::string QueueStatusLine(const TQueueStatus& Status);
/// The claims by worker and the rows by level, a line each.
std::string QueueStatusDetails(const TQueueStatus& Status);
/// The status as one JSON object (one line).
std::string QueueStatusJson(const TQueueStatus& Status);

} // namespace linkvane
