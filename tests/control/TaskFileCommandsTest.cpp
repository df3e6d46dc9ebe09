// The task file commands without the window: New from the template, Save
// and Save As with the pre-run check, Reopen, and the recent files they feed.
#include "runner/RunnerFixture.h"
#include "testlib/RecordingHandler.h"
#include "testlib/TaskKeysText.h"

#include "control/TaskControl.h"
#include "control/TaskEditing.h"
#include "control/TaskFileCommands.h"
#include "support/ShowMsg.h"
#include "support/SystemTools.h"
#include "task/RecentFilesList.h"

#include <QDir>
#include <filesystem>

namespace linkvane {
namespace {

// SetUp points the program folder at a temporary folder so TemplateFile() lies inside it. It also
// forwards every task load done by the control to the commands object, which feeds the recent
// list.
class TaskFileCommandsTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetProgramDir(program.Path());
        control.OnTaskLoaded = [this](const std::string& FileName, bool AsNew) {
            commands.TaskLoaded(FileName, AsNew);
        };
        // List gives the default runnable task a list file to find, so the "both there" case
        // passes.
        List("http://h/\r\n");
    }
    void TearDown() override { SetProgramDir(""); }

    // Taking the texts also empties the recorder, so a bare call discards the messages that came
    // before.
    std::vector<std::string> Messages() { return recorder->TakeTexts(); }

    test::TempDir program;
    test::TempDir config;
    TTaskControl control{runner};
    // The recent list keeps its file in a separate config folder, apart from the task files and
    // the program folder.
    TRecentFilesList recent{config.Path() + "/"};
    // This is declared after control and recent, which it takes, so both exist before it is built.
    TTaskFileCommands commands{control, recent};
    std::shared_ptr<test::TRecordingHandler> recorder = std::make_shared<test::TRecordingHandler>();
    // The recorder is created before the scope that installs it, so every message reaches it.
    const TMessageHandlerScope handler{recorder};
};

TEST_F(TaskFileCommandsTest, ThePreRunCheckTestsTheListFileThenTheResultFolder) {
    struct TCase {
        const char* What;
        std::map<std::string, std::string> Keys;
        bool Passes;
        std::string Warning;
    };
    // With no list name the check is skipped entirely, even though the output folder is missing.
    // Relative names in the warnings are expanded against the task's folder.
    const TCase cases[] = {
        {"both there", {}, true, ""},
        {"no list file: no test at all",
         {{"URLMidListFileName", ""}, {"OutputTextFileName", "missing-folder/out.txt"}},
         true,
         ""},
        {"a list file that is not there",
         {{"URLMidListFileName", "missing.txt"}},
         false,
         "File '" + dir.File("missing.txt") + "' does not exist!"},
        {"no result file name",
         {{"OutputTextFileName", ""}},
         false,
         "Directory in '' does not exist!"},
        {"a result folder that is not there",
         {{"OutputTextFileName", "missing-folder/out.txt"}},
         false,
         "Directory in '" + dir.File("missing-folder/out.txt") + "' does not exist!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(control.LoadTask(dir.Write("task.lvt", test::RunnableTaskText(c.Keys)), false));
        // Discards whatever loading reported, so only the check's own warning is compared.
        Messages();
        EXPECT_EQ(control.CheckInputFiles(), c.Passes);
        EXPECT_EQ(Messages(),
                  c.Passes ? std::vector<std::string>{} : std::vector<std::string>{c.Warning});
    }

    // An untitled task counts a relative list name from the work folder
    // (the current folder while none is set), never from the template's.
    test::TempDir work;
    // The second argument true loads the task as an untitled task, so its relative list name has
    // no task folder to count from.
    ASSERT_TRUE(control.LoadTask(dir.Write("task.lvt", test::RunnableTaskText({})), true));
    // The current folder is saved here and restored at the end, since it is process-wide.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(program.Path())));
    EXPECT_FALSE(control.CheckInputFiles());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"File '" + program.Path() + "/list.txt' does not exist!"});
    // Once a work folder is set, it replaces the current folder as the base for relative names.
    runner.Task().SetWorkFolder(work.Path());
    EXPECT_FALSE(control.CheckInputFiles());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"File '" + work.File("list.txt") + "' does not exist!"});
    work.Write("list.txt", "http://h/\r\n");
    EXPECT_TRUE(control.CheckInputFiles());
    // Lines typed for it are its list until it is saved.
    std::filesystem::remove(work.File("list.txt"));
    // The typed lines stand in for the removed file, so the check passes without it.
    runner.Task().SetTypedList("http://h/1");
    EXPECT_TRUE(control.CheckInputFiles());
    QDir::setCurrent(previous);
}

TEST_F(TaskFileCommandsTest, NewLoadsTheTemplateAsAnUntitledTask) {
    const std::string templateFile = program.Path() + "/Template/NewTask.lvt";
    EXPECT_EQ(TTaskFileCommands::TemplateFile(), templateFile);
    ASSERT_TRUE(control.LoadTask(
        dir.Write("shop.lvt", test::RunnableTaskText({{"TaskName", "Shop"}})), false));
    Messages();

    // With the template missing, New fails, and the open task and its file name stay as they were.
    EXPECT_FALSE(commands.NewTask());
    EXPECT_EQ(Messages(), std::vector<std::string>{"File not found: '" + templateFile + "'"});
    EXPECT_EQ(control.CurrentTaskFile(), dir.File("shop.lvt"));
    EXPECT_EQ(runner.Task().InputParam().TaskName, "Shop");

    program.Write("Template/NewTask.lvt", test::TaskKeysText({{"TaskName", "New"}}));
    EXPECT_TRUE(commands.NewTask());
    // The loaded template becomes an untitled task with no current file name.
    EXPECT_EQ(control.CurrentTaskFile(), "");
    // Nothing of the task counts from the template's folder.
    EXPECT_EQ(runner.Task().TaskFileName(), "");
    EXPECT_EQ(runner.Task().InputParam().TaskName, "New");
    // The template is no recent file.
    EXPECT_EQ(recent.Files(), std::vector<std::string>{dir.File("shop.lvt")});
}

TEST_F(TaskFileCommandsTest, SaveWritesTheCurrentFileOrHandsOverToSaveAs) {
    using TResult = TTaskFileCommands::TSaveResult;
    const std::string shop = dir.Write("shop.lvt", test::RunnableTaskText({}));
    struct TCase {
        const char* What;
        std::string CurrentTaskFile;
        std::string ListFile;
        TResult Result;
    };
    // An untitled task, or a current file that no longer exists, hands over to Save As without
    // writing anything. A list name the check cannot find refuses the save, and the file stays as
    // it was.
    const TCase cases[] = {
        {"the task's file", shop, "list.txt", TResult::Saved},
        // Untitled, the list file counts from the current folder.
        {"an untitled task", "", dir.File("list.txt"), TResult::SaveAs},
        {"a file that is gone", dir.File("gone.lvt"), "list.txt", TResult::SaveAs},
        {"the check refuses", shop, "missing.txt", TResult::Refused},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ASSERT_TRUE(control.LoadTask(shop, false));
        // The task name is set to the case text, so the saved bytes show whether this case wrote
        // the file.
        control.SetCurrentTaskFile(c.CurrentTaskFile);
        TURLInputParam input = runner.Task().InputParam();
        input.TaskName = c.What;
        input.URLMidListFileName = c.ListFile;
        runner.Task().SetInputParam(input);
        const std::string before = test::ReadFileBytes(shop);
        EXPECT_EQ(commands.Save(), c.Result);
        const std::string after = test::ReadFileBytes(shop);
        EXPECT_EQ(after.find(std::string("TaskName=") + c.What) != std::string::npos,
                  c.Result == TResult::Saved)
            << after;
        if (c.Result != TResult::Saved) {
            EXPECT_EQ(after, before);
        }
        // Save never creates the vanished file, even when it hands over to Save As.
        EXPECT_FALSE(std::filesystem::exists(dir.File("gone.lvt")));
    }
    // Saving into the task's own file adds no recent file.
    EXPECT_EQ(recent.Files(), std::vector<std::string>{shop});
}

TEST_F(TaskFileCommandsTest, SaveAsMakesTheNewFileTheTasksOrChangesNothingWhenItFails) {
    const std::string shop = dir.Write("shop.lvt", test::RunnableTaskText({}));
    ASSERT_TRUE(control.LoadTask(shop, false));
    EXPECT_TRUE(commands.CheckSaveAs());

    // Into another folder: the task's relative names count from there now,
    // for the run as for the check, as when the file is opened again.
    dir.Write("sub/list.txt", "http://h/\r\n");
    const std::string copy = dir.File("sub/copy.lvt");
    // list.txt is written as it is, so after the save it counts from sub, both for the run and for
    // the check.
    commands.SaveAs(copy);
    EXPECT_NE(test::ReadFileBytes(copy).find("URLMidListFileName=list.txt"), std::string::npos);
    EXPECT_EQ(control.CurrentTaskFile(), copy);
    // The new file goes first, ahead of the file saved before it.
    EXPECT_EQ(recent.Files(), (std::vector<std::string>{copy, shop}));
    EXPECT_EQ(runner.Task().TaskFileName(), copy);
    EXPECT_EQ(runner.Task().OutputFileName(), dir.File("sub/out.txt"));
    EXPECT_EQ(runner.Task().ExpandTaskPath("list.txt"), dir.File("sub/list.txt"));
    EXPECT_TRUE(control.CheckInputFiles());

    const std::string nowhere = dir.File("no-such-folder/task.lvt");
    // A failed write raises its error and leaves the current file and the recent list as they
    // were.
    EXPECT_EQ(test::ErrorOf([&] { commands.SaveAs(nowhere); }), "Unable to write to " + nowhere);
    EXPECT_EQ(control.CurrentTaskFile(), copy);
    EXPECT_EQ(recent.Files(), (std::vector<std::string>{copy, shop}));

    // The check comes first.
    TURLInputParam input = runner.Task().InputParam();
    input.URLMidListFileName = "missing.txt";
    runner.Task().SetInputParam(input);
    Messages();
    // The check counts the missing name from the folder of the file saved last, sub.
    EXPECT_FALSE(commands.CheckSaveAs());
    EXPECT_EQ(Messages(), std::vector<std::string>{"File '" + dir.File("sub/missing.txt") +
                                                   "' does not exist!"});
}

TEST_F(TaskFileCommandsTest, EachNewTaskKeepsItsTypedLinesAndSavesThemBesideItsFile) {
    // The template names a list, as the shipped one does.
    program.Write("Template/NewTask.lvt",
                  test::RunnableTaskText(
                      {{"URLMidListFileName", "URLList.txt"}, {"OutputTextFileName", "out.txt"}}));
    Page("a.html", "<a href='http://a/x'>from a</a>");
    Page("b.html", "<a href='http://b/y'>from b</a>");
    test::TempDir work;
    // The work folder is where URLList.txt would land if typed lines were written before any save.
    runner.Task().SetWorkFolder(work.Path());
    control.SetBrowser(browser.get());
    const auto newTask = [&](const std::string& Lines, const std::string& FileName) {
        ASSERT_TRUE(commands.NewTask());
        // Untitled is set on both sets of values, so only the typed list lines differ between
        // them.
        TParamFormValues shown = FillParamForm(runner.Task().TaskParams());
        shown.Untitled = true;
        TParamFormValues typed = shown;
        typed.URLListText = Lines;
        typed.URLListEdited = true;
        ApplyParamForm(runner.Task(), shown, typed);
        // Until saved, the lines are the task's alone: no file is written.
        EXPECT_TRUE(control.CheckInputFiles());
        EXPECT_FALSE(std::filesystem::exists(work.File("URLList.txt")));
        commands.SaveAs(FileName);
    };
    // Each task is saved with its own list, written beside it as <name>.urls.txt, and the saved
    // task file names that list.
    newTask(Url("a.html"), dir.File("a.lvt"));
    newTask(Url("b.html"), dir.File("b.lvt"));

    EXPECT_EQ(test::ReadFileBytes(dir.File("a.urls.txt")), Url("a.html") + "\r\n");
    EXPECT_EQ(test::ReadFileBytes(dir.File("b.urls.txt")), Url("b.html") + "\r\n");
    EXPECT_NE(test::ReadFileBytes(dir.File("a.lvt")).find("URLMidListFileName=a.urls.txt"),
              std::string::npos);
    // Neither the program folder nor the work folder receives the template's list name.
    for (const std::string& folder : {program.Path(), work.Path()})
        EXPECT_FALSE(std::filesystem::exists(folder + "/URLList.txt")) << folder;

    // Reopened and run, each visits its own page.
    for (const char* task : {"a", "b"}) {
        SCOPED_TRACE(task);
        ASSERT_TRUE(control.LoadTask(dir.File(std::string(task) + ".lvt"), false));
        EXPECT_EQ(control.RunOneTask(), 1);
        EXPECT_NE(
            test::ReadFileBytes(dir.File("out.txt")).find("http://" + std::string(task) + "/"),
            std::string::npos);
        // The output is removed so the second task's output is judged on its own.
        std::filesystem::remove(dir.File("out.txt"));
    }
}

TEST_F(TaskFileCommandsTest, ReopenLoadsATaskFileAndEndsBatchMode) {
    dir.Write("a.lvt", test::RunnableTaskText({{"TaskName", "A"}}));
    const std::string b = dir.Write("b.lvt", test::RunnableTaskText({{"TaskName", "B"}}));
    // The batch list names its tasks relative to its own folder.
    const std::string batch = dir.Write("two.batch", "a.lvt\r\nb.lvt\r\n");
    ASSERT_TRUE(control.OpenTaskOrBatch(batch));
    ASSERT_EQ(control.TaskCount(), 2);

    EXPECT_TRUE(commands.Reopen(b));
    // Reopening a single file ends batch mode: one task and an empty task list.
    EXPECT_EQ(control.TaskCount(), 1);
    EXPECT_TRUE(control.TaskList().empty());
    EXPECT_EQ(control.CurrentTaskFile(), b);
    EXPECT_EQ(runner.Task().InputParam().TaskName, "B");
    // Only b is on the recent list afterwards. Opening the batch added nothing to it.
    EXPECT_EQ(recent.Files(), std::vector<std::string>{b});

    // A batch list on the recent list is read as a task file there.
    EXPECT_TRUE(commands.Reopen(batch));
    // Read as a task file, the batch list gives no task name.
    EXPECT_EQ(runner.Task().TaskFileName(), batch);
    EXPECT_EQ(runner.Task().InputParam().TaskName, "");
    EXPECT_EQ(recent.Files(), (std::vector<std::string>{batch, b}));

    // A file that is gone: the message, and the list stays as it is.
    Messages();
    EXPECT_FALSE(commands.Reopen(dir.File("gone.lvt")));
    // The failed reopen leaves the recent list and the current file as they were.
    EXPECT_EQ(Messages(), std::vector<std::string>{"Load Task: File does not exists:\r\n" +
                                                   dir.File("gone.lvt")});
    EXPECT_EQ(recent.Files(), (std::vector<std::string>{batch, b}));
    EXPECT_EQ(control.CurrentTaskFile(), batch);
}

} // namespace
} // namespace linkvane
