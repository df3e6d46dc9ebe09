// The sentences a user reads about a task and its run.
#include "runner/RunTexts.h"
#include "support/Version.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// Each case gives a task file path, a task name, the task's number and the count of tasks. A blank
// or all-space name drops the parenthesised part, and an empty path with no name leaves only the
// program name. "2 of 3 Tasks:" appears for task 2 of 3 but not for task 1 of 1.
TEST(RunTextsTest, Captions) {
    struct TCase {
        const char* TaskFile;
        const char* TaskName;
        int TaskNo, TaskCount;
        const char* Caption;
    };
    const TCase cases[] = {
        {"/work/shop.lvt", "Books", 1, 1, "shop.lvt(Books) - Linkvane"},
        {"", "", 1, 1, "Linkvane"},
        {"", "   ", 1, 1, "Linkvane"},
        {"", "Books", 1, 1, "(Books) - Linkvane"},
        {"/work/a.lvt", "", 2, 3, "2 of 3 Tasks: a.lvt - Linkvane"},
        {"/work/a.lvt", "", 1, 1, "a.lvt - Linkvane"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TaskCaption(c.TaskFile, c.TaskName, c.TaskNo, c.TaskCount), c.Caption);
    EXPECT_EQ(BatchCaption("/work/night.batch", 5), "1 of 5 Tasks - night.batch");
}

TEST(RunTextsTest, ProgressTexts) {
    EXPECT_EQ(RecordCountCaption(12), QStringLiteral("Got 12 New Links"));
    EXPECT_EQ(RecordCountHint(3, 10), QStringLiteral("3/10 URLs"));
    // One entry done of three gives 33.33%, written with two decimals, before the counts, the URL
    // and the retry count.
    EXPECT_EQ(RetryProgressText(1, 3, QStringLiteral("http://a/"), 1, 2),
              QStringLiteral("33.33% (1/3)  http://a/  retry 1 of 2"));
    // A count of zero gives an empty string, so no mark is shown.
    EXPECT_EQ(SlowedHostMark(2), QStringLiteral("  (host slowed: 2 at once)"));
    EXPECT_EQ(SlowedHostMark(0), QString());
    // The argument is in seconds: 3725 is 1 h 2 min 5 s, and 90000 s shows as 25 hours, not
    // wrapped at a day.
    EXPECT_EQ(ElapsedTimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(ElapsedTimeText(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(ElapsedTimeText(90000), QStringLiteral("25:00:00"));
    EXPECT_EQ(ProgramVersionCaption(), "Ver 1.07");
}

} // namespace
} // namespace linkvane
