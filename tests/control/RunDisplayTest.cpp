// What the main window shows about the task and its run.
#include "control/RunDisplay.h"
#include "control/RunSession.h"
#include "support/Version.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestUtil.h"

#include <QDir>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// A switch matches only a whole argument, in any case. --run stands for /R and --close for /C. A
// path starting with "/", or an argument like "/RC", is no switch.
TEST(RunDisplayTest, SwitchesAreWholeArgumentsInAnyCase) {
    struct TCase {
        QStringList Args;
        const char* Switch;
        bool Found;
    };
    const TCase cases[] = {
        {{"task.lvt", "/r"}, "/R", true},
        {{"/C", "task.lvt"}, "/C", true},
        {{"task.lvt"}, "/R", false},
        {{}, "/R", false},
        {{"task.lvt", "--run"}, "/R", true},
        {{"--CLOSE", "task.lvt"}, "/C", true},
        {{"task.lvt", "--run"}, "/C", false},
        {{"task.lvt", "/c"}, "/R", false},
        // "/" is the path delimiter: a switch inside a path is none.
        {{"/srv/reports/crawl/demo.lvt"}, "/R", false},
        {{"/srv/reports/crawl/demo.lvt"}, "/C", false},
        {{"/run/media/usb/task.lvt"}, "/R", false},
        {{"/R/task.lvt", "/RC"}, "/R", false},
        {{"--running", "run"}, "/R", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CommandLineHasSwitch(c.Args, QString::fromLatin1(c.Switch)), c.Found)
            << c.Args.join(u' ').toStdString() << " " << c.Switch;
}

// A relative name is resolved against the current folder, and the full path is returned. Switches
// before the file are skipped, and a missing file or no file gives an empty string.
TEST(RunDisplayTest, TheStartUpFileIsTriedAgainstTheCurrentFolderFirst) {
    test::TempDir dir;
    const std::string task = dir.Write("task.lvt", test::TaskKeysText({{"TaskName", ""}}));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path())));
    EXPECT_EQ(StartUpFileName({"task.lvt", "/R"}), task);
    EXPECT_EQ(StartUpFileName({QString::fromStdString(task)}), task);
    EXPECT_EQ(StartUpFileName({"missing.lvt"}), "");
    EXPECT_EQ(StartUpFileName({"/R"}), "");
    // Switches before the file are passed over.
    EXPECT_EQ(StartUpFileName({"--run", "/c", "task.lvt"}), task);
    EXPECT_EQ(StartUpFileName({}), "");
    QDir::setCurrent(previous);
}

// The file's base name comes first, then the task name in parentheses, then the program name. A
// task name that is empty or only spaces is left out. A count above 1 adds "N of M Tasks:".
TEST(RunDisplayTest, Captions) {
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
    // A batch caption counts from task 1 and shows the batch file's base name.
    EXPECT_EQ(BatchCaption("/work/night.batch", 5), "1 of 5 Tasks - night.batch");
}

TEST(RunDisplayTest, ProgressTexts) {
    EXPECT_EQ(RecordCountCaption(12), QStringLiteral("Got 12 New Links"));
    EXPECT_EQ(RecordCountHint(3, 10), QStringLiteral("3/10 URLs"));
    // 1 of 3 gives 33.33%, always with two decimals. The retry numbers follow the URL.
    EXPECT_EQ(TRunSession::RetryProgressText(1, 3, QStringLiteral("http://a/"), 1, 2),
              QStringLiteral("33.33% (1/3)  http://a/  retry 1 of 2"));
    // A count of 0 gives an empty mark, so nothing is appended.
    EXPECT_EQ(SlowedHostMark(2), QStringLiteral("  (host slowed: 2 at once)"));
    EXPECT_EQ(SlowedHostMark(0), QString());
    EXPECT_EQ(ElapsedTimeText(0), QStringLiteral("00:00:00"));
    // 3725 s is 1 h, 2 min and 5 s. Hours do not wrap at a day, so 90000 s shows as 25:00:00.
    EXPECT_EQ(ElapsedTimeText(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(ElapsedTimeText(90000), QStringLiteral("25:00:00"));
    EXPECT_EQ(ProgramVersionCaption(), "Ver 1.07");
}

} // namespace
} // namespace linkvane
