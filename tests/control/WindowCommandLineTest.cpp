// Which task file the window's command line opens, and which switches it gives.
#include "control/WindowCommandLine.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestUtil.h"

#include <QDir>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// The switch is given as "/R" or "/C" and each case fixes which arguments count as it, so a change
// to the matching rules shows up here case by case.
TEST(WindowCommandLineTest, SwitchesAreWholeArgumentsInAnyCase) {
    struct TCase {
        QStringList Args;
        const char* Switch;
        bool Found;
    };
    // "/r" matches "/R" in any case, "--run" and "--CLOSE" stand for "/R" and "/C", and "/c" is
    // not "/R". "/RC" and "--running" match nothing because only a whole argument counts.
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
    // The failure message prints the argument list joined by spaces and the switch asked for, so a
    // failing case can be told apart from the others.
    for (const TCase& c : cases)
        EXPECT_EQ(CommandLineHasSwitch(c.Args, QString::fromLatin1(c.Switch)), c.Found)
            << c.Args.join(u' ').toStdString() << " " << c.Switch;
}

// The current folder becomes the temporary folder so a bare "task.lvt" can be found there. The
// previous folder is saved first and put back at the end.
TEST(WindowCommandLineTest, TheStartUpFileIsTriedAgainstTheCurrentFolderFirst) {
    test::TempDir dir;
    const std::string task = dir.Write("task.lvt", test::TaskKeysText({{"TaskName", ""}}));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.Path())));
    // A relative name comes back as the full path that dir.Write returned. An absolute name comes
    // back as itself.
    EXPECT_EQ(StartUpFileName({"task.lvt", "/R"}), task);
    EXPECT_EQ(StartUpFileName({QString::fromStdString(task)}), task);
    // A name with no file behind it, or a list of switches only, gives an empty name rather than a
    // guess.
    EXPECT_EQ(StartUpFileName({"missing.lvt"}), "");
    EXPECT_EQ(StartUpFileName({"/R"}), "");
    // Switches before the file are passed over.
    EXPECT_EQ(StartUpFileName({"--run", "/c", "task.lvt"}), task);
    EXPECT_EQ(StartUpFileName({}), "");
    QDir::setCurrent(previous);
}

} // namespace
} // namespace linkvane
