#include "CliTestUtil.h"

#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QTimer>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

namespace linkvane {
namespace {

using TResult = test::TCliResult;
using test::RunCli;

class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("site/a.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>");
        dir.Write("site/b.html", "<a href=\"http://h/3\">three</a>");
        dir.Write("list.txt", "a.html\r\nb.html\r\n");
    }
    std::string Task(const std::string& name, const std::string& extract) {
        return dir.Write(name, "[Input]\r\nURLPrefix=file://" + dir.Path() +
                                   "/site/\r\nURLMidListFileName=list.txt\r\n[Extract]\r\n" +
                                   extract +
                                   "\r\n[Output]\r\nOutputTextFileName=out.txt\r\n"
                                   "[Options]\r\nMinRepeatTimes=0\r\n");
    }
    /// A task over a chain of six pages joined by "Next" links, each with
    /// one link http://h/N: each click waits about a second, so a signal
    /// sent soon after the start arrives in the middle of the chain.
    std::string NextPageChainTask() {
        for (int i = 1; i <= 6; ++i) {
            dir.Write("site/p" + std::to_string(i) + ".html",
                      "<a href=\"http://h/" + std::to_string(i) + "\">link</a><a href=\"p" +
                          std::to_string(i + 1) + ".html\">Next</a>");
        }
        dir.Write("list.txt", "p1.html\r\n");
        return Task("t.lvt", "NextPageNodeKeyword=Next\r\nLinkURL_Pattern=http://h/*");
    }
    test::TempDir dir;
};

TEST_F(RunCommandTest, RunsATaskWithProgressAndClosingLine) {
    const TResult r = RunCli({"run", Task("t.lvt", "")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n");
    EXPECT_NE(r.Err.find("50.00% (1/2)  file://" + dir.Path() + "/site/a.html\n"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("100.00% (2/2)  "), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")),
              "http://h/1\r\nhttp://h/2\r\nhttp://h/3\r\n");

    const TResult quiet = RunCli({"run", "--quiet", "--set", "LayoutType=2", "--set",
                                  "LinkURL_Keywords_Include=3", dir.File("t.lvt")});
    ASSERT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Err, "");
    EXPECT_EQ(quiet.Out, "Task Finished! Got 1 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")),
              "http://h/1\r\nhttp://h/2\r\nhttp://h/3\r\nthree\r\n");
}

TEST_F(RunCommandTest, BatchListRunsEveryTaskInOrder) {
    Task("first.lvt", "LinkURL_Keywords_Include=1");
    Task("second.lvt", "LinkURL_Keywords_Include=2");
    const std::string batch = dir.Write("all.BATCH", "first.lvt\r\nsecond.lvt\r\n");
    const TResult r = RunCli({"run", "--quiet", "--set", "LayoutType=2", batch});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 1 Records.\nTask Finished! Got 1 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), "one\r\ntwo\r\n");

    dir.Write("broken.batch", "first.lvt\r\nmissing.lvt\r\nsecond.lvt\r\n");
    const TResult broken = RunCli({"run", "--quiet", dir.File("broken.batch")});
    EXPECT_EQ(broken.Status, 1);
    EXPECT_EQ(broken.Out, "Task Finished! Got 1 Records.\n");
    EXPECT_NE(broken.Err.find("File does not exists:"), std::string::npos) << broken.Err;
}

TEST_F(RunCommandTest, InterruptStopsAfterThePageUnderWay) {
    const std::string task = NextPageChainTask();
    QTimer::singleShot(300, [] { std::raise(SIGINT); });
    const TResult r = RunCli({"run", "--quiet", task});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string out = test::ReadFileBytes(dir.File("out.txt"));
    EXPECT_EQ(out.rfind("http://h/1\r\n", 0), 0u) << out;
    EXPECT_EQ(out.find("http://h/6"), std::string::npos) << out;
    const int lines = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    EXPECT_EQ(r.Out, "Task Finished! Got " + std::to_string(lines) + " Records.\n");
}

TEST_F(RunCommandTest, EveryStopSignalActsAsStop) {
    const std::string task = NextPageChainTask();
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::remove(dir.File("out.txt").c_str());
        QTimer::singleShot(300, [signal] { std::raise(signal); });
        const TResult r = RunCli({"run", "--quiet", task});
        ASSERT_EQ(r.Status, 0) << r.Err;
        const std::string out = test::ReadFileBytes(dir.File("out.txt"));
        EXPECT_EQ(out.rfind("http://h/1\r\n", 0), 0u) << out;
        EXPECT_EQ(out.find("http://h/6"), std::string::npos) << out;
    }
}

TEST_F(RunCommandTest, EntriesThatCannotBeLoadedAreReportedAndCounted) {
    std::string gone;
    {
        test::TestHttpServer closed;
        closed.Start();
        gone = closed.Url("/gone");
    }
    dir.Write("list.txt", "a.html\r\nnothing.html\r\nb.html\r\n");
    const std::string task = dir.Write(
        "t.lvt", "[Input]\r\nURLPrefix=file://" + dir.Path() +
                     "/site/\r\nURLMidListFileName=list.txt\r\n[Output]\r\nOutputTextFileName="
                     "out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n");
    const TResult r = RunCli({"run", "--quiet", task});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n1 entries could not be loaded\n");
    EXPECT_EQ(r.Err.rfind("Cannot open file://" + dir.Path() + "/site/nothing.html: ", 0), 0u)
        << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);

    // A task of the web, with the closing lines of each task of a batch.
    const std::string web = dir.Write(
        "web.lvt", "[Input]\r\nURLMidListFileName=web.txt\r\n[Output]\r\nOutputTextFileName="
                   "out.txt\r\n[Options]\r\nMinRepeatTimes=0\r\n");
    dir.Write("web.txt", gone + "\r\n" + gone + "\r\n");
    dir.Write("both.batch", "t.lvt\r\nweb.lvt\r\n");
    const TResult batch = RunCli({"run", "--quiet", dir.File("both.batch")});
    ASSERT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(batch.Out, "Task Finished! Got 3 Records.\n1 entries could not be loaded\n"
                         "Task Finished! Got 0 Records.\n2 entries could not be loaded\n");
    EXPECT_NE(batch.Err.find("Cannot open " + gone + ": "), std::string::npos) << batch.Err;
}

TEST_F(RunCommandTest, WarningsOfLoadingGoToStderr) {
    const std::string task = Task("t.lvt", "LinkText_Length_Max=many");
    const std::string warning = "Warning: " + task +
                                ": the value of LinkText_Length_Max, 'many', is not an integer: "
                                "the default 500 is used\n";
    const TResult run = RunCli({"run", "--quiet", "--set", "MaxWaitSeconds=soon", task});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Err, warning + "Warning: --set: the value of MaxWaitSeconds, 'soon', is not an "
                                 "integer: the default 90 is used\n");
    const TResult show = RunCli({"show", task});
    ASSERT_EQ(show.Status, 0) << show.Err;
    EXPECT_EQ(show.Err, warning);
    EXPECT_NE(show.Out.find("LinkText_Length_Max=500\r\n"), std::string::npos);
}

TEST_F(RunCommandTest, FailuresAndUsageErrors) {
    const std::string task = Task("t.lvt", "");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"run"}, 2, "usage"},
        {{"run", "--set", "NoSuchKey=1", task}, 2, "NoSuchKey"},
        {{"run", "--set=NoSuchKey=1", task}, 2, "NoSuchKey"},
        {{"run", "--set", "DBConnectionFileName=x.udl", task}, 2, "Output.DBConnectionFileName"},
        {{"run", "--engine", "warp", task}, 2, "Unknown browser engine: warp\n"},
        {{"run", "--engine=warp", task}, 2, "Unknown browser engine: warp\n"},
        {{"run", "--engine=", task}, 2, "Unknown browser engine: \n"},
        {{"run", task, "--engine"}, 2, "'--engine' needs a value"},
        {{"run", "--frobnicate", task}, 2, "--frobnicate"},
        // A task or list that does not exist gets the message of loading a task.
        {{"run", dir.File("missing.lvt")},
         1,
         "Load Task: File does not exists:\r\n" + dir.File("missing.lvt") + "\n"},
        {{"run", dir.File("missing.batch")},
         1,
         "Load Task: File does not exists:\r\n" + dir.File("missing.batch") + "\n"},
        {{"run", dir.Write("folder.batch/t.lvt", "").substr(0, dir.Path().size() + 13)},
         1,
         "Load Task: File does not exists:\r\n" + dir.File("folder.batch") + "\n"},
        {{"run", "--set", "URLMidListFileName=nolist.txt", task},
         1,
         "File 'nolist.txt' does not exist!"},
        {{"run", "--set", "OutputTextFileName=no/dir/out.txt", task}, 1, "Directory in '"},
        {{"run", "--set", "LinkCollectionNodePath=.A(((", task}, 1, "LinkCollectionNodePath: "},
        {{"run", "--set", "LinkRelativeNodePath=TD.FOO", task},
         1,
         "LinkRelativeNodePath: Unknown TagName : FOO !"},
        {{"run", "--set", "LayoutType=9", task},
         1,
         "LayoutType is 9: it must be 1, 2, 3, 4, 5, 6, 7 or 8"},
        {{"run", "--set", "InputType=7", task}, 1, "InputType is 7: it must be 1, 2, 3 or 4"},
        {{"run", "--set", "LinkURL_Pattern=[a-", task}, 1, "is an invalid mask"},
        {{"run", "--resume", dir.Write("two.batch", "t.lvt\r\nt.lvt\r\n")},
         2,
         "--resume takes a task file, not a batch list"},
        {{"run", task, "--failed"}, 2, "'--failed' needs a value"},
        {{"run", "--resume", task}, 1, "Nothing to resume: no interrupted run of '"},
    };
    for (const auto& c : cases) {
        const TResult r = RunCli(c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.back() << " " << r.Err;
        EXPECT_NE(r.Err.find(c.message), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
}

TEST_F(RunCommandTest, OptionValuesAfterAnEqualsSign) {
    const TResult r =
        RunCli({"run", "--quiet", "--engine=static", "--set=LayoutType=2", Task("t.lvt", "")});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "Task Finished! Got 3 Records.\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), "one\r\ntwo\r\nthree\r\n");
}

} // namespace
} // namespace linkvane
