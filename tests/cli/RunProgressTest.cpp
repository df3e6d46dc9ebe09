/*
 * Checks how TRunProgress turns the events of a run into its one-line status and its closing
 * summary. Start takes the clock in milliseconds and whether the run is a list run, and it resets
 * the counts. EntryStarted, PageExtracted, NotLoaded, LinkStored and EntryFinished then feed it.
 * StatusLine and Summary are read with a later clock value, so each rate comes from the difference
 * between the two times.
 */
#include "cli/RunProgress.h"

#include <gtest/gtest.h>

#include <functional>

namespace linkvane {
namespace {

using cli::TRunProgress;

// Each case replays its events on a fresh object started at 1000 ms, then reads the line at 1000 +
// nowMs.
TEST(RunProgressTest, TheStatusLineFollowsTheRun) {
    const struct {
        const char* what;
        bool listRun;
        std::function<void(TRunProgress&)> events;
        int64_t nowMs;
        std::string line;
    } cases[] = {
        {"before the first entry", true, [](TRunProgress&) {}, 0,
         "0/0 entries  0 pages  0.0 pages/s  0 links  0 not loaded"},
        {"an ETA from the pace of the entries done", true,
         [](TRunProgress& p) {
             // Entry 1 of 4 ends with 5 links over 2 pages. At 2000 ms that is 1.0 pages/s. One
             // entry per 2 s leaves 3 entries × 2 s, which shows as ETA 0:00:06.
             p.EntryStarted(1, 4);
             p.PageExtracted(3);
             p.PageExtracted(2);
             p.EntryFinished();
             p.EntryStarted(2, 4);
         },
         2000, "1/4 entries  2 pages  1.0 pages/s  5 links  0 not loaded  ETA 0:00:06"},
        {"the error document of an entry not loaded is no page", true,
         [](TRunProgress& p) {
             // After NotLoaded the PageExtracted(0) for the error document adds no page. So 1 page
             // in 500 ms reads 2.0 pages/s, and the entry counts once as not loaded.
             p.EntryStarted(1, 2);
             p.NotLoaded("Cannot open http://h/: HTTP 404 Not Found");
             p.PageExtracted(0);
             p.EntryFinished();
             p.EntryStarted(2, 2);
             p.PageExtracted(1);
             p.EntryFinished();
         },
         500, "2/2 entries  1 pages  2.0 pages/s  1 links  1 not loaded"},
        {"a crawl counts its passes and shows the level, no ETA", false,
         [](TRunProgress& p) {
             // With listRun false the line leads with pass and level and leaves out the ETA. 2
             // pages in 3 s round to 0.7 pages/s.
             p.EntryStarted(1, 1);
             p.LinkStored(1);
             p.PageExtracted(2);
             p.EntryFinished();
             p.EntryStarted(2, 3);
             p.LinkStored(2);
             p.PageExtracted(1);
             p.EntryFinished();
         },
         3000, "pass 2  level 1  2/3 entries  2 pages  0.7 pages/s  3 links  0 not loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRunProgress progress;
        progress.Start(1000, c.listRun);
        c.events(progress);
        EXPECT_EQ(progress.StatusLine(1000 + c.nowMs), c.line);
    }
}

TEST(RunProgressTest, TheSummaryGroupsTheEntriesNotLoadedByCause) {
    TRunProgress progress;
    progress.Start(0, true);
    // A second run starts afresh.
    progress.PageExtracted(9);
    // Start again drops the 9 links counted before it. The summary below therefore shows only the
    // 7 links extracted after it.
    progress.Start(5000, true);
    for (const char* message :
         {"Cannot open http://a/: Connection refused", "Cannot open http://b/x: HTTP 404 Not Found",
          "Cannot open http://c/: Connection refused"}) {
        progress.EntryStarted(1, 1);
        progress.NotLoaded(message);
    }
    progress.EntryStarted(2, 2);
    progress.PageExtracted(7);
    // The 3723500 ms elapsed are 3723.5 s, printed as 1:02:03. One page over that time rounds to
    // 0.0 pages/s. Causes are taken after the "Cannot open URL: " part, so both refusals count as
    // one cause.
    EXPECT_EQ(progress.Summary(5000 + 3723500), "Elapsed 1:02:03: 1 pages, 7 links, 0.0 pages/s\n"
                                                "Not loaded: 2 x Connection refused\n"
                                                "Not loaded: 1 x HTTP 404 Not Found\n");
    // A message without the "Cannot open" prefix is its own cause, unchanged.
    EXPECT_EQ(TRunProgress::CauseOf("no reason given"), "no reason given");
}

} // namespace
} // namespace linkvane
