#include "runner/RunnerFixture.h"

#include "control/TaskControl.h"
#include "support/Exception.h"
#include "support/ShowMsg.h"

#include <sstream>

namespace linkvane {
namespace {

/// Two tasks over one page with the links h/1 and h/2: "first.lvt" keeps
/// h/1, "second.lvt" h/2. The control's and the runner's events are logged,
/// with Running() as each one sees it.
class TaskControlTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        Page("p.html", "<a href=\"http://h/1\">one</a><a href=\"http://h/2\">two</a>");
        List(Url("p.html"));
        dir.Write("first.lvt", TaskText({{"LinkURL_Keywords_Include", "1"}}));
        dir.Write("second.lvt", TaskText({{"LinkURL_Keywords_Include", "2"}}));
        control.SetBrowser(browser.get());
        control.OnTaskLoaded = [this](const std::string& file, bool asNew) {
            Log("loaded " + file.substr(dir.Path().size() + 1) + (asNew ? " as new" : ""));
        };
        control.OnTaskStarted = [this] { Log("started"); };
        events.BeforeExectuteOneEntry = [this](const QString&, int, int) { Log("entry"); };
        control.OnTaskFinished = [this](int records) {
            Log("finished " + std::to_string(records));
        };
    }
    void Log(const std::string& line) {
        log.push_back(line + (control.Running() ? " (running)" : ""));
    }

    TTaskControl control{runner};
    std::vector<std::string> log;
    std::ostringstream messages;
    const TMessageHandlerScope handler{std::make_shared<TStderrMessageHandler>(messages)};
};

TEST_F(TaskControlTest, StartRunsTheBatchOfTwoOrTheLoadedTask) {
    dir.Write("two.batch", "first.lvt\r\nsecond.lvt\r\n");
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("two.batch")));
    EXPECT_EQ(control.TaskCount(), 2);
    EXPECT_TRUE(log.empty()); // reading the list loads no task
    EXPECT_TRUE(control.Start());
    EXPECT_FALSE(control.Running());
    EXPECT_EQ(control.TaskNo(), 2);
    EXPECT_EQ(control.CurrentTaskFile(), dir.File("second.lvt"));
    const std::vector<std::string> batch = {
        // The batch is under way between its tasks too.
        "loaded first.lvt (running)",
        "started (running)",
        "entry (running)",
        "finished 1 (running)",
        "loaded second.lvt (running)",
        "started (running)",
        "entry (running)",
        "finished 1 (running)",
    };
    EXPECT_EQ(log, batch);
    EXPECT_EQ(Output(), "http://h/1\r\nhttp://h/2\r\n");
    // The closing report comes once, after the last task of the batch.
    const std::string report = "Task Finished! Got 1 Records.";
    const std::string shown = messages.str();
    EXPECT_NE(shown.find(report), std::string::npos) << shown;
    EXPECT_EQ(shown.find(report), shown.rfind(report)) << shown;

    // A list of one name: Start runs the task loaded before, not the one named.
    log.clear();
    dir.Write("one.batch", "second.lvt\r\n");
    ASSERT_TRUE(control.LoadTask(dir.File("first.lvt"), false));
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("one.batch")));
    EXPECT_TRUE(control.Start());
    EXPECT_EQ(log, (std::vector<std::string>{"loaded first.lvt", "started (running)",
                                             "entry (running)", "finished 1"}));
    EXPECT_EQ(Output(), "http://h/1\r\nhttp://h/2\r\nhttp://h/1\r\n");

    // A task file opened alone runs on Start.
    log.clear();
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("second.lvt")));
    EXPECT_TRUE(control.Start());
    EXPECT_EQ(log, (std::vector<std::string>{"loaded second.lvt", "started (running)",
                                             "entry (running)", "finished 1"}));
}

TEST_F(TaskControlTest, RunningEndsWithARunThatFailsOrIsRefused) {
    dir.Write("broken.lvt", TaskText({{"LinkCollectionNodePath", ".A((("}}));
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("broken.lvt")));
    EXPECT_THROW(control.Start(), Exception);
    EXPECT_FALSE(control.Running());
    // The paths are parsed before the first entry; no "finished" after an error.
    EXPECT_EQ(log.back(), "started (running)");

    dir.Write("nolist.lvt", TaskText({{"URLMidListFileName", "missing.txt"}}));
    dir.Write("both.batch", "nolist.lvt\r\nfirst.lvt\r\n");
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("both.batch")));
    log.clear();
    // The refused task does not end the batch, but the batch answers false.
    EXPECT_FALSE(control.Start());
    EXPECT_FALSE(control.Running());
    EXPECT_NE(messages.str().find("File '" + dir.File("missing.txt") + "' does not exist!"),
              std::string::npos);
    EXPECT_EQ(log, (std::vector<std::string>{"loaded nolist.lvt (running)",
                                             "loaded first.lvt (running)", "started (running)",
                                             "entry (running)", "finished 1 (running)"}));
}

TEST_F(TaskControlTest, ThePreRunCheckLooksForAListFileOnlyWhereTheRunReadsOne) {
    struct TCase {
        const char* InputType;
        bool Passes;
    };
    // A list that exists nowhere: refused for the two list types only.
    for (const TCase& c :
         {TCase{"1", false}, TCase{"3", false}, TCase{"2", true}, TCase{"4", true}}) {
        dir.Write("t.lvt", TaskText({{"InputType", c.InputType},
                                     {"URLMidListFileName", "URLList.txt"},
                                     {"PostTargetURL", "http://h/post"}}));
        ASSERT_TRUE(control.LoadTask(dir.File("t.lvt"), false));
        EXPECT_EQ(control.CheckInputFiles(), c.Passes) << c.InputType;
    }
}

TEST_F(TaskControlTest, FilesThatCannotBeLoadedChangeNothing) {
    dir.Write("two.batch", "first.lvt\r\nsecond.lvt\r\n");
    ASSERT_TRUE(control.OpenTaskOrBatch(dir.File("two.batch")));
    ASSERT_TRUE(control.LoadTask(dir.File("first.lvt"), false));
    const std::string notThere = dir.File("missing.batch");
    for (const std::string& name : {notThere, dir.Path()}) {
        messages.str("");
        EXPECT_FALSE(control.LoadTaskList(name)) << name;
        EXPECT_EQ(messages.str(), "Load Task: File does not exists:\n" + name + "\n");
    }
    EXPECT_EQ(control.BatchFileName(), dir.File("two.batch"));
    EXPECT_EQ(control.TaskList(), (std::vector<std::string>{"first.lvt", "second.lvt"}));

    messages.str("");
    EXPECT_FALSE(control.LoadTask(dir.File("missing.lvt"), false));
    EXPECT_EQ(messages.str(),
              "Load Task: File does not exists:\n" + dir.File("missing.lvt") + "\n");
    EXPECT_EQ(control.CurrentTaskFile(), dir.File("first.lvt"));

    // Loaded as new (a template), the task belongs to no file yet.
    ASSERT_TRUE(control.LoadTask(dir.File("second.lvt"), true));
    EXPECT_EQ(control.CurrentTaskFile(), "");
    EXPECT_EQ(log.back(), "loaded second.lvt as new");

    // An empty list is a list of no tasks, not a failure.
    dir.Write("empty.batch", "");
    EXPECT_TRUE(control.OpenTaskOrBatch(dir.File("empty.batch")));
    EXPECT_EQ(control.TaskCount(), 0);
}

} // namespace
} // namespace linkvane
