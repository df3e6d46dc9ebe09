// The run command's status line and closing summary, worked out from the run's events.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace linkvane::cli {

/// What `run` shows of a task under way: the one status line a terminal
/// rewrites in place, and the summary at its end. Fed with the run's events
/// and the time of each (milliseconds of any steady clock), so that it
/// decides everything without a terminal or a real clock.
class TRunProgress {
public:
    /// A task's run begins; ListRun: its entries are known in advance (a
    /// list run), so an ETA can be given; otherwise a crawl in passes.
    void Start(int64_t NowMs, bool ListRun);
    /// Entry URLNo of URLCount begins. In a crawl a larger URLCount than
    /// before means a new pass.
    void EntryStarted(int URLNo, int URLCount);
    /// A page (an entry's own or a next page) stored Records links.
    void PageExtracted(int Records);
    /// A link was stored at PageLevel (its page's level + 1).
    void LinkStored(int PageLevel);
    void EntryFinished();
    /// An entry could not be loaded: its "Cannot open URL: reason" message.
    void NotLoaded(const std::string& Message);

    /// "12/40 entries  3 pages  2.5 pages/s  118 links  1 not loaded  ETA
    /// 0:00:11" (a crawl: "pass 2  level 1  12/40 entries ..." and no ETA).
    std::string StatusLine(int64_t NowMs) const;
    /// The lines after the run: elapsed time, pages, links, pages/s, and one
    /// line per cause of the entries not loaded, the most frequent first.
    std::string Summary(int64_t NowMs) const;

    /// The cause of a "Cannot open URL: reason" message: the reason.
    static std::string CauseOf(const std::string& Message);
    /// "h:mm:ss".
    static std::string Duration(int64_t Ms);

private:
    double PagesPerSecond(int64_t NowMs) const;

    int64_t m_startMs = 0;
    bool m_listRun = true;
    int m_entryNo = 0;
    int m_entryCount = 0;
    int m_entriesDone = 0;
    int m_pass = 0;
    int m_level = 0;
    int m_pages = 0;
    int m_links = 0;
    int m_notLoaded = 0;
    bool m_entryFailed = false;
    std::map<std::string, int> m_causes;
};

} // namespace linkvane::cli
