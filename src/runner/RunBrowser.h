// The browser's side of a run: it begins and ends with the run, takes the
// task's fetch options, and hears which entries the run will visit next.
#pragma once

#include "browser/fetch/FetchOptions.h"

#include <QString>
#include <QStringList>

#include <climits>
#include <functional>
#include <memory>
#include <string>

namespace linkvane {

class TClaimKeeper;
struct TRunOptions;
class TDBQuery;
class THostTurns;
class TRowClaims;
class TLoadedTask;
class TWebBrowser;

/// The fetch options of a run with Options (HostTurns: where the workers
/// of a shared queue book their turns with hosts; none: this process).
TFetchOptions FetchOptionsOf(const TRunOptions& Options,
                             std::shared_ptr<THostTurns> HostTurns = nullptr);

/// The browser a run drives, seen from the run: the run begins in it with
/// the task's fetch options (fetching ahead, host delay, robots.txt) and
/// ends (dropping what it fetched ahead) with the run; meanwhile it is told
/// the entries the run will navigate to next (plain GET navigations only),
/// as many as the engine says it loads ahead, several times over.
class TRunBrowser {
public:
    explicit TRunBrowser(const TLoadedTask& Task);

    /// The run begins in Browser (none: the run has no browser side), after
    /// the task's certificate authorities are trusted.
    void Begin(TWebBrowser* Browser);
    /// The run ended (also by an error); never raises.
    void End() noexcept;
    /// Hands the task's fetch options to the browser of a run under way; a
    /// run takes them when it begins.
    void ApplyFetchOptions();

    /// Before entry EntryNo (1-based) of List: tells the browser the coming
    /// entries (Prefix + line + Suffix; from entry PlainFrom on the lines as
    /// they are) a window at a time, topping the window up as the run goes.
    void HintListEntries(const QStringList& List, int EntryNo, const QString& Prefix,
                         const QString& Suffix, int PlainFrom = INT_MAX);
    /// Tells the browser the rows of the link-table pass from Input's
    /// current row on; Input is back on that row afterwards. For a table
    /// shared with other workers (Claims given), only rows claimed ahead
    /// are told: a window of them, as deep as the browser loads ahead.
    void HintPassRows(TDBQuery& Input, TClaimKeeper* Claims);
    /// Before row Index of the pass (0-based) of a shared table: claims
    /// rows ahead as far as the window reaches and tells them.
    void HintClaimedRows(int Index);
    /// A run on a queue that several workers share (Claims active) with a
    /// host delay books its requests' turns with each host in the table of
    /// host turns beside the queue, so the delay holds across the workers.
    /// Warn hears it once when the database has no such table (the delay
    /// then holds for this worker alone) and when a booking fails.
    void ShareHostTurns(TRowClaims& Claims, const std::function<void(const std::string&)>& Warn);

private:
    /// Whether the run's browser loads coming entries ahead.
    bool UsesHints() const;
    /// Tells the browser the entries the run will navigate to next; More:
    /// they follow those told before.
    void HintComingEntries(const QStringList& Entries, bool More);

    const TLoadedTask& m_Task;
    /// The browser a run under way began its side of the run in.
    TWebBrowser* m_Browser = nullptr;
    /// The list entries told to the browser so far in this run.
    int m_HintedEntries = 0;
    /// The claims of the pass under way that rows are claimed ahead by.
    TClaimKeeper* m_Claims = nullptr;
    /// Where the workers of a shared queue book their turns with hosts.
    std::shared_ptr<THostTurns> m_HostTurns;
};

} // namespace linkvane
