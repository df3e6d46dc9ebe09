// A list run that is stopped, or dies, goes on later from where it stood:
// its result files are cut back to what it recorded, so each page ends up
// in them exactly once, as after a run that was never interrupted.
#include "RunnerFixture.h"
#include "testlib/FastClock.h"

#include "browser/WebTools.h"
#include "control/TaskControl.h"
#include "runner/OutputFiles.h"
#include "runner/RunJournal.h"
#include "support/Exception.h"
#include "support/LogFile.h"
#include "support/SystemTools.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace linkvane {
namespace {

class ResumeTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        SetProgramDir(state.Path());
        // Four entries, each with a next page.
        std::string list;
        for (int i = 1; i <= 4; ++i) {
            const std::string n = std::to_string(i);
            Page("p" + n + ".html",
                 "<a href='http://h/" + n + "a'>a, " + n + "</a><a href='http://h/" + n + "b'>b\"" +
                     n + "</a><a class='next' href='" + Url("q" + n + ".html") + "'>next</a>");
            Page("q" + n + ".html", "<a href='http://h/" + n + "c'>c" + n + "</a>");
            list += Url("p" + n + ".html") + "\r\n";
        }
        List(list);
    }
    void TearDown() override { SetProgramDir(""); }

    void LoadLayout(int Layout, const std::string& Output = "out.txt") {
        LoadTask({{"LayoutType", std::to_string(Layout)},
                  {"OutputTextFileName", Output},
                  {"LinkURL_Pattern", "http://h/*"},
                  {"NextPageNodePath", ".A(PosHTML('class=\"next\"')>0)[1#]"}});
    }
    std::string Second(const std::string& Output = "out.txt") {
        const std::string name = dir.File(Output.substr(0, Output.size() - 4) + "_URL.txt");
        return std::filesystem::exists(name) ? test::ReadFileBytes(name) : std::string();
    }
    /// Runs the task, raising Stop as entry StopAt's first page is stored
    /// (so its next page is not visited).
    void RunStoppedAt(int StopAt) {
        events.ExtractedOnePage = [&, StopAt](const QString&, int no, int, int page, int) {
            if (no == StopAt && page == 0)
                runner.Stop();
        };
        runner.Execute();
        events.ExtractedOnePage = nullptr;
    }

    std::string JournalName() {
        return RunJournalFileName(dir.File("task.lvt"), dir.File("list.txt"));
    }
    /// A page of lines long enough to span file blocks.
    static std::string TornPage() {
        std::string page;
        for (int i = 0; page.size() < 3 * TailBytes; ++i)
            page += "http://h/torn/" + std::to_string(i) + "\r\n";
        return page;
    }
    /// What a kill in the middle of this run's next append leaves: the
    /// journal announces Bytes, and Blocks whole file blocks of them went in
    /// (all of them when 0).
    void CrashInAppend(const std::string& File, const std::string& Bytes, int Blocks) {
        std::optional<TRunJournal> journal = ReadRunJournal(JournalName());
        ASSERT_TRUE(journal);
        const int64_t start = FileLength(File);
        for (TRunJournal::TFile& file : journal->Files) {
            if (file.Name != File)
                continue;
            file.NextStart = start;
            file.NextLength = static_cast<int64_t>(Bytes.size());
            file.NextDigest = BytesDigest(Bytes);
            file.NextBlocks = AppendBlockDigests(start, Bytes);
        }
        WriteRunJournal(JournalName(), *journal);
        const int64_t cut = Blocks == 0 ? static_cast<int64_t>(Bytes.size())
                                        : (start / TailBytes + Blocks) * TailBytes - start;
        std::ofstream(File, std::ios::app | std::ios::binary) << Bytes.substr(0, cut);
    }

    test::TempDir state;
    /// The pages here are local files, which load while events are served,
    /// so no wait needs real time.
    test::TFastClock clock{test::TFastClock::TSleep::ServeEvents};
};

TEST_F(ResumeTest, ABatchGoesOnFromTheTaskItWasIn) {
    // Two tasks over the same list into files of their own.
    const auto taskFile = [&](const std::string& name, const std::string& output) {
        return dir.Write(name,
                         TaskText({{"OutputTextFileName", output},
                                   {"LinkURL_Pattern", "http://h/*"},
                                   {"NextPageNodePath", ".A(PosHTML('class=\"next\"')>0)[1#]"}}));
    };
    taskFile("one.lvt", "one.txt");
    taskFile("two.lvt", "two.txt");
    const std::string batch = dir.Write("all.batch", "one.lvt\r\ntwo.lvt\r\n");
    runner.SetWebBrowser(browser.get());
    TTaskControl control(runner);
    control.SetBrowser(browser.get());
    ASSERT_TRUE(control.LoadTaskList(batch));
    EXPECT_THROW(control.RunTaskList(true), Exception);
    EXPECT_FALSE(std::filesystem::exists(dir.File("one.txt")));

    ASSERT_TRUE(control.RunTaskList());
    const std::string reference = test::ReadFileBytes(dir.File("two.txt"));
    std::filesystem::remove(dir.File("one.txt"));
    std::filesystem::remove(dir.File("two.txt"));
    // Stopped in the second task's third entry.
    std::vector<std::string> started;
    events.BeforeExectuteOneEntry = [&](const QString&, int no, int) {
        started.push_back(runner.Task().TaskFileName().substr(dir.Path().size() + 1) + ":" +
                          std::to_string(no));
        if (runner.Task().TaskFileName().ends_with("two.lvt") && no == 3)
            runner.Stop();
    };
    control.RunTaskList();
    const std::string firstTask = test::ReadFileBytes(dir.File("one.txt"));
    started.clear();
    events.BeforeExectuteOneEntry = [&](const QString&, int no, int) {
        started.push_back(runner.Task().TaskFileName().substr(dir.Path().size() + 1) + ":" +
                          std::to_string(no));
    };
    ASSERT_TRUE(control.RunTaskList(true));
    // The first task ended before: it is not run again.
    EXPECT_EQ(started, (std::vector<std::string>{"two.lvt:3", "two.lvt:4"}));
    EXPECT_EQ(test::ReadFileBytes(dir.File("one.txt")), firstTask);
    EXPECT_EQ(test::WithoutRecordTimes(test::ReadFileBytes(dir.File("two.txt"))),
              test::WithoutRecordTimes(reference));
    EXPECT_FALSE(runner.InterruptedRun());
}

TEST_F(ResumeTest, AStoppedAndTornRunResumedGivesTheFilesOfAnUninterruptedRun) {
    for (int layout = 1; layout <= 8; ++layout) {
        SCOPED_TRACE(layout);
        for (const char* name : {"ref.txt", "ref_URL.txt", "out.txt", "out_URL.txt"})
            std::filesystem::remove(dir.File(name));
        LoadLayout(layout, "ref.txt");
        runner.Execute();
        const std::string reference = test::ReadFileBytes(dir.File("ref.txt"));
        const std::string referenceSecond = Second("ref.txt");
        ASSERT_FALSE(runner.InterruptedRun());

        LoadLayout(layout);
        RunStoppedAt(2);
        ASSERT_TRUE(runner.InterruptedRun());
        EXPECT_EQ(runner.InterruptedRun()->NextEntry, 2);
        EXPECT_EQ(runner.InterruptedRun()->EntryCount, 4);
        // A second stop after resuming, and then a page torn by a crash
        // after the last record: both are written again exactly once.
        runner.RequestResume();
        RunStoppedAt(3);
        EXPECT_EQ(runner.InterruptedRun()->NextEntry, 3);
        CrashInAppend(dir.File("out.txt"), TornPage(), 2);
        if (layout == 5)
            CrashInAppend(dir.File("out_URL.txt"), "http://h/torn\r\n", 0);
        runner.RequestResume();
        runner.Execute();
        EXPECT_FALSE(runner.InterruptedRun());
        EXPECT_EQ(test::WithoutRecordTimes(Output()), test::WithoutRecordTimes(reference));
        EXPECT_EQ(Second(), referenceSecond);
    }
}

TEST_F(ResumeTest, ResumingIsRefusedWhereItIsNotSafeAndNothingIsCut) {
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        std::string Refusal;
    } cases[] = {
        {"list changed", [&] { List(Url("p1.html") + "\r\n"); }, "the list file '"},
        {"list edited in place",
         [&] {
             std::string list = test::ReadFileBytes(dir.File("list.txt"));
             list[list.size() - 3] = 'x';
             dir.Write("list.txt", list);
         },
         "the list file '"},
        {"result shorter", [&] { dir.Write("out.txt", "http://h/1a\r\n"); }, "is shorter"},
        {"task changed", [&] { LoadLayout(3); }, "the task '"},
        {"nothing recorded", [&] { runner.Execute(); }, "Nothing to resume"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        LoadLayout(1);
        RunStoppedAt(3);
        ASSERT_TRUE(runner.InterruptedRun());
        c.Change();
        // Not offered either (Start asks nothing, the hint says nothing).
        EXPECT_FALSE(runner.InterruptedRun());
        const std::string before = Output();
        runner.RequestResume();
        try {
            runner.Execute();
            ADD_FAILURE() << "resumed";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.Refusal), std::string::npos) << e.Message();
        }
        EXPECT_EQ(Output(), before);
        std::filesystem::remove(dir.File("out.txt"));
    }
}

TEST_F(ResumeTest, AnotherRunsLinesAfterAnInterruptedRunAreNeverTakenOut) {
    LoadLayout(1, "ref.txt");
    runner.Execute();
    const std::string reference = test::ReadFileBytes(dir.File("ref.txt"));
    struct TCase {
        const char* Name;
        /// What comes after the interrupted run's bytes.
        std::function<void()> After;
    } cases[] = {
        {"another task's lines", [&] { AppendLineToFile(dir.File("out.txt"), "http://u/1"); }},
        // Its own page, then another run's lines after it: the page can no
        // longer be told from what follows.
        {"another run after a page of its own",
         [&] {
             CrashInAppend(dir.File("out.txt"), "http://h/own\r\n", 0);
             AppendLineToFile(dir.File("out.txt"), "http://u/1");
         }},
        {"the file edited at its end",
         [&] {
             std::string text = Output();
             text[text.size() - 3] = 'x';
             dir.Write("out.txt", text);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(dir.File("out.txt"));
        LoadLayout(1);
        RunStoppedAt(3);
        c.After();
        const std::string before = Output();
        // Going on would cut the file back: refused, naming the file.
        EXPECT_FALSE(runner.InterruptedRun());
        runner.RequestResume();
        try {
            runner.Execute();
            ADD_FAILURE() << "resumed";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("the file '" + dir.File("out.txt") + "'"), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(Output(), before);
        // Starting over leaves the file as it is, appends after it, and says so.
        std::vector<std::string> warnings;
        events.Warning = [&](const std::string& m) { warnings.push_back(m); };
        runner.Execute();
        events.Warning = nullptr;
        EXPECT_EQ(test::WithoutRecordTimes(Output()), test::WithoutRecordTimes(before + reference));
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("out.txt' "), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("this run appends after it"), std::string::npos);
    }
}

TEST_F(ResumeTest, ARunKilledInTheMiddleOfALongAppendIsCutBackToItsLastRecord) {
    LoadLayout(1, "ref.txt");
    runner.Execute();
    const std::string reference = test::ReadFileBytes(dir.File("ref.txt"));
    for (const bool resume : {true, false}) {
        SCOPED_TRACE(resume);
        std::filesystem::remove(dir.File("out.txt"));
        LoadLayout(1);
        RunStoppedAt(3);
        const std::string stopped = Output();
        CrashInAppend(dir.File("out.txt"), TornPage(), 1);
        ASSERT_GT(Output().size(), stopped.size());
        runner.RequestResume(resume);
        runner.Execute();
        // Nothing of the torn page is left, whether resumed or started over.
        EXPECT_EQ(Output().find("torn"), std::string::npos);
        if (resume) {
            EXPECT_EQ(test::WithoutRecordTimes(Output()), test::WithoutRecordTimes(reference));
        }
    }
}

TEST_F(ResumeTest, ARunThatFailsBeforeStoringAnythingLeavesNoJournal) {
    // Every write fails with a full disk.
    LoadLayout(1, "/dev/full");
    try {
        runner.Execute();
        ADD_FAILURE() << "ran";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Cannot write '/dev/full'"), std::string::npos) << e.Message();
        // Logged as well.
        EXPECT_NE(test::ReadFileBytes(LogFileName(std::time(nullptr))).find(e.Message()),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(JournalName()));
    EXPECT_FALSE(runner.InterruptedRun());
}

TEST_F(ResumeTest, ASecondRunOfATaskWhileTheFirstLivesIsRefused) {
    LoadLayout(1);
    TURLExtractor second;
    ASSERT_TRUE(second.Task().LoadParam(dir.File("task.lvt")));
    second.SetWebBrowser(browser.get());
    std::string refusal;
    events.ExtractedOnePage = [&](const QString&, int no, int, int page, int) {
        if (no != 2 || page != 0)
            return;
        try {
            second.Execute();
        } catch (const Exception& e) {
            refusal = e.Message();
        }
    };
    runner.Execute();
    events.ExtractedOnePage = nullptr;
    EXPECT_EQ(refusal, "Another run of " + dir.File("task.lvt") + " is in progress (process " +
                           std::to_string(::getpid()) + ")");
    // The first run's files are whole, and once it ended the task runs again.
    const std::string first = Output();
    EXPECT_EQ(second.Execute(), runner.Execute());
    EXPECT_EQ(test::WithoutRecordTimes(Output()).size(),
              3 * test::WithoutRecordTimes(first).size());
}

TEST(RunJournalTest, TextRoundTripsAndBrokenTextIsNoJournal) {
    TRunJournal journal;
    journal.TaskFile = "/t/a b.lvt";
    journal.TaskDigest = "d1";
    journal.ListFile = "/t/l=1.txt";
    journal.ListDigest = "d2";
    journal.EntryCount = 500;
    journal.EntriesDone = 37;
    journal.Files = {TRunJournal::TFile::At("/t/out\t1.txt", 1234),
                     TRunJournal::TFile::At("/t/out_URL.txt", 0)};
    // What the run knows of its own bytes at the first file's end.
    journal.Files[0].End = 1300;
    journal.Files[0].EndTail = "e1";
    journal.Files[0].NextStart = 1300;
    journal.Files[0].NextLength = 66;
    journal.Files[0].NextDigest = "n1";
    journal.Files[0].Mixed = true;
    journal.Pages = {{"ab12", {{-3, -1}, {4, 4}}}, {"cd34", {{9, 12}}}};
    EXPECT_EQ(TRunJournal::FromText(journal.Text()), journal);
    const std::string text = journal.Text();
    // A file's state added at the end replaces what was known of it; a
    // last line a kill cut short is left out.
    TRunJournal later = journal;
    later.Files[1] = TRunJournal::TFile::At("/t/out_URL.txt", 7);
    later.Files[1].End = 9;
    later.Files[1].EndTail = "t9";
    later.Files[1].NextStart = 9;
    later.Files[1].NextLength = 5000;
    later.Files[1].NextBlocks = {"b1", "b2"};
    const std::string added = FileStateText(1, later.Files[1]);
    EXPECT_EQ(TRunJournal::FromText(text + added), later);
    const std::optional<TRunJournal> cut = TRunJournal::FromText(text + added.substr(0, 40));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->Files[0], journal.Files[0]);
    EXPECT_EQ(cut->Files[1].NextStart, -1);
    for (const std::string& broken :
         {std::string(), text.substr(0, text.find("Done=")),
          std::string("Linkvane run journal 2\n"), text + "File=x\t/t/y\n", text + "Done=-1\n",
          text + "Done=501\n", text + "Page=ab\t5:3\n", text + "Page=\t1:2\n",
          text + "Page=ab\t1:2,\n", text + "Page=ab\t1-2\n", text + "Page=ab\n",
          text + "FileEnd=12\n", text + "FileNext=1\tab\n", text + "FileNext=a:1\tab\n",
          text + "At=2\n", text + "FileMixed=2\n",
          std::string("Linkvane run journal 1\nFileEnd=1\tx\n") + text.substr(23)}) {
        EXPECT_FALSE(TRunJournal::FromText(broken)) << broken;
    }
}

TEST(RunJournalTest, APagesRowsAreRecordedAsRangesOfIDsAndTheDigestOfTheirAddressesByID) {
    const TRunJournal::TPageRows page =
        PageRowsOf({{7, "http://b/"}, {5, "http://a/"}, {6, "http://c/"}, {9, "http://d/"}});
    EXPECT_EQ(page.Ranges, (std::vector<std::pair<int64_t, int64_t>>{{5, 7}, {9, 9}}));
    EXPECT_EQ(page.Digest, LinkURLsDigest({"http://a/", "http://c/", "http://b/", "http://d/"}));
    // Addresses joined differently are another digest.
    EXPECT_NE(LinkURLsDigest({"ab", "c"}), LinkURLsDigest({"a", "bc"}));
    EXPECT_NE(page.Digest, LinkURLsDigest({"http://a/", "http://b/", "http://c/", "http://d/"}));
}

} // namespace
} // namespace linkvane
