// What a run into or out of a link table records, so that a run killed or
// stopped at any moment and run again stores each page exactly once: a list
// run into the table that is resumed, and a crawl whose result text files
// follow the rows' marks. On SQLite and on a real PostgreSQL server.

#include "testlib/DBTestSupport.h"

#include "LinkTableFixture.h"
#include "support/Exception.h"
#include "support/SystemTools.h"
#include "testlib/CliProcess.h"

#include <QThread>

#include <csignal>
#include <filesystem>
#include <functional>

namespace linkvane::test {
namespace {

class LinkTableJournalTest : public LinkTableRunTest {};

INSTANTIATE_TEST_SUITE_P(Providers, LinkTableJournalTest,
                         ::testing::Values(TDBProvider::SQLite, TDBProvider::PostgreSQL),
                         ProviderName);

TEST_P(LinkTableJournalTest, TextLinesOfARowWhoseMarkWasNotCommittedAreWrittenOnce) {
    TempDir state;
    SetProgramDir(state.Path());
    for (const char* n : {"1", "2", "3"}) {
        Page(std::string("t") + n + ".html", Link(std::string("x") + n + ".html", n));
        AddRow(Url(std::string("t") + n + ".html"), 0);
    }
    LoadTask({{"OutputType", "1"}, {"OutputTextFileName", "out.txt"}});
    dir.Write("out.txt", "");
    // The run dies after the lines of row 2 are written, before its mark is.
    events.AfterExectuteOneEntry = [](const QString&, int no, int) {
        if (no == 2)
            throw Exception("died");
    };
    EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "died");
    EXPECT_EQ(Summary(),
              (std::vector<std::string>{"t1.html:0:done", "t2.html:0:todo", "t3.html:0:todo"}));
    events.AfterExectuteOneEntry = nullptr;
    runner.Execute();
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")),
              Url("x1.html") + "\r\n" + Url("x2.html") + "\r\n" + Url("x3.html") + "\r\n");
    SetProgramDir("");
}

TEST_P(LinkTableJournalTest, AListRunInterruptedInAnEntryAndResumedStoresEachPageOnce) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList();
    runner.Execute();
    ASSERT_EQ(Stored(), kPagedListRows);
    EXPECT_FALSE(runner.InterruptedRun());
    const std::string failed = ReadFileBytes(dir.File("failed.txt"));
    EXPECT_EQ(failed, Url("missing.html") + "\r\n");

    const struct {
        const char* name;
        std::function<void()> interrupt;
        int nextEntry;
    } cases[] = {
        {"stopped after a next page", [&] { RunStoppedInSecondEntry(); }, 2},
        // A kill after the journal recorded a page and before the page was
        // committed leaves the record of rows that never reached the table.
        {"the last page recorded, not committed",
         [&] {
             RunStoppedInSecondEntry();
             const std::optional<TRunJournal> journal = Journal();
             ASSERT_TRUE(journal && !journal->Pages.empty());
             for (const auto& [from, to] : journal->Pages.back().Ranges)
                 table.Exec("DELETE FROM Links WHERE ID BETWEEN " + std::to_string(from) + " AND " +
                            std::to_string(to));
         },
         2},
        // A kill after the entry's last page was committed, before the
        // entry was recorded as done.
        {"every page stored, the entry not recorded",
         [&] {
             events.AfterExectuteOneEntry = [](const QString&, int no, int) {
                 if (no == 2)
                     throw Exception("died");
             };
             EXPECT_EQ(ErrorOf([&] { runner.Execute(); }), "died");
             events.AfterExectuteOneEntry = nullptr;
         },
         2},
        // In an entry that stores no row (the failed one): no page of it
        // records where the run stands.
        {"stopped in an entry without rows",
         [&] {
             events.BeforeExectuteOneEntry = [&](const QString&, int no, int) {
                 if (no == 3)
                     runner.Stop();
             };
             runner.Execute();
             events.BeforeExectuteOneEntry = nullptr;
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.Exec("DELETE FROM Links");
        std::filesystem::remove(dir.File("failed.txt"));
        c.interrupt();
        ASSERT_TRUE(runner.InterruptedRun());
        EXPECT_EQ(runner.InterruptedRun()->NextEntry, c.nextEntry);
        EXPECT_NE(Stored(), kPagedListRows);
        RecordEntries();
        runner.RequestResume();
        runner.Execute();
        std::vector<std::string> visited;
        for (int no = c.nextEntry; no <= 4; ++no)
            visited.push_back(std::to_string(no) + "/4");
        EXPECT_EQ(entries, visited);
        EXPECT_EQ(Stored(), kPagedListRows);
        EXPECT_EQ(ReadFileBytes(dir.File("failed.txt")), failed);
        EXPECT_FALSE(runner.InterruptedRun());
    }
    SetProgramDir("");
}

TEST_P(LinkTableJournalTest, AListRunKilledAtAnyMomentAndResumedStoresEachPageOnce) {
    // Entries of many links, so that kills land in the storing of pages
    // too; the fifth has two next pages.
    constexpr int Entries = 8;
    constexpr int Links = 1000;
    std::vector<std::string> expected;
    const auto page = [&](const std::string& id, const std::string& next) {
        std::string body;
        for (int k = 0; k < Links; ++k) {
            const std::string url = "http://h/" + id + "/" + std::to_string(k);
            const std::string text = id + " " + std::to_string(k);
            body += "<a href='" + url + "'>" + text + "</a>";
            expected.push_back(url + "|" + text + "|1|0");
        }
        if (!next.empty())
            body += "<a class='next' href='" + Url("e" + next + ".html") + "'>Next</a>";
        Page("e" + id + ".html", body);
    };
    std::string list;
    for (int i = 1; i <= Entries; ++i) {
        const std::string n = std::to_string(i);
        page(n, i == 5 ? "5b" : "");
        if (i == 5) {
            page("5b", "5c");
            page("5c", "");
        }
        list += Url("e" + n + ".html") + "\n";
    }
    dir.Write("list.txt", list);
    LoadTask({{"InputType", "1"},
              {"URLMidListFileName", "list.txt"},
              {"LinkURL_Pattern", "http://h/*"},
              {"NextPageNodePath", ".A(PosHTML('class=\"next\"')>0)[1#]"}});
    const std::string task = dir.File("task.lvt");
    bool finished = false;
    bool first = true;
    for (const int delayMs : {0, 2, 5, 10, 20, 40, 80, 160}) {
        SCOPED_TRACE(delayMs);
        std::vector<std::string> args = {"run", task};
        if (!first)
            args.insert(args.begin() + 1, "--resume");
        first = false;
        TCliProcess run(args, dir.Path());
        ASSERT_TRUE(run.WaitForError("/" + std::to_string(Entries) + ")")) << run.Err();
        QThread::msleep(static_cast<unsigned long>(delayMs));
        run.Signal(SIGKILL);
        ASSERT_TRUE(run.Finish());
        // A run the kill came too late for ended by itself.
        if (run.Out().find("Task Finished!") != std::string::npos) {
            finished = true;
            break;
        }
    }
    if (!finished) {
        TCliProcess run({"run", "--quiet", "--resume", task}, dir.Path());
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.ExitCode(), 0) << run.Err();
    }
    EXPECT_EQ(Stored(), expected);
}

TEST_P(LinkTableJournalTest, AListRunIsNotResumedOverRowsChangedSinceAndARerunStartsOver) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList();
    const struct {
        const char* name;
        const char* change; // SQL; FIRST stands for the first row the entry stored
    } cases[] = {
        {"an address changed", "UPDATE Links SET LinkURL='http://h/other' WHERE ID=FIRST"},
        {"a row of a page deleted", "DELETE FROM Links WHERE ID=FIRST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.Exec("DELETE FROM Links");
        RunStoppedInSecondEntry();
        const std::optional<TRunJournal> journal = Journal();
        ASSERT_TRUE(journal && !journal->Pages.empty());
        std::string change = c.change;
        change.replace(change.find("FIRST"), 5,
                       std::to_string(journal->Pages.front().Ranges.front().first));
        table.Exec(change);
        const std::vector<std::string> before = Stored();
        runner.RequestResume();
        EXPECT_NE(ErrorOf([&] { runner.Execute(); })
                      .find("Cannot resume the interrupted run: the link table changed since it "
                            "was interrupted (the rows of page 1 of entry 2"),
                  std::string::npos);
        EXPECT_EQ(Stored(), before);
        EXPECT_EQ(Journal(), journal);

        // Without --resume the run starts over and leaves the rows it finds.
        runner.Execute();
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), kPagedListRows.begin(), kPagedListRows.end());
        EXPECT_EQ(Stored(), expected);
        EXPECT_FALSE(Journal());
    }
    SetProgramDir("");
}

TEST_P(LinkTableJournalTest, AListRunIntoATableWhoseQueryGivesNoIDsBackKeepsNoJournal) {
    TempDir state;
    SetProgramDir(state.Path());
    LoadPagedList(
        {{"TableSQL",
          "SELECT LinkURL, LinkText, PageLevel, ParentID, Processed, ExtractTime FROM Links"}});
    std::vector<std::string> warnings;
    events.Warning = [&](const std::string& m) { warnings.push_back(m); };
    RunStoppedInSecondEntry();
    // Its rows could not be found again: a resumed run would store them twice.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Warning: the run cannot record where it stands, so it cannot be "
                            "resumed: the link table's query gives no ID field back"}));
    EXPECT_FALSE(Journal());
    EXPECT_FALSE(runner.InterruptedRun());
    runner.RequestResume();
    EXPECT_NE(ErrorOf([&] { runner.Execute(); }).find("Nothing to resume"), std::string::npos);
    SetProgramDir("");
}

TEST_P(LinkTableJournalTest, AKilledCrawlStoresAPageWholeOrNotAtAll) {
    // One page of many links, and a query that visits the seed only.
    constexpr int Links = 30000;
    std::string body;
    for (int i = 0; i < Links; ++i) {
        body += Link("http://h/" + std::to_string(i), "link " + std::to_string(i));
    }
    Page("index.html", body);
    LoadTask({{"URLSQL", "SELECT ID, LinkURL, PageLevel, Processed FROM Links "
                         "WHERE Processed=False AND PageLevel=0 ORDER BY ID"},
              {"LinkURL_Pattern", "*"}});
    // Kills spread over the page's extraction and storing; each finds the
    // seed unvisited with no row of its page, or visited with all of them.
    for (const int delayMs : {0, 20, 50, 100, 200, 350, 500, 800, 1200, 2000}) {
        if (table.Count("Processed=True") > 0) {
            break;
        }
        SCOPED_TRACE(delayMs);
        TCliProcess run({"run", dir.File("task.lvt")}, dir.Path());
        ASSERT_TRUE(run.WaitForError("(1/1)")) << run.Err();
        QThread::msleep(static_cast<unsigned long>(delayMs));
        run.Signal(SIGKILL);
        run.Finish();
        const int64_t rows = table.Count();
        const int64_t done = table.Count("Processed=True");
        EXPECT_TRUE((rows <= 1 && done == 0) || (rows == Links + 1 && done == 1))
            << rows << " rows, " << done << " visited";
    }
    // A run to the end stores the page once, whatever the killed runs left.
    if (table.Count("Processed=True") == 0) {
        TCliProcess run({"run", "--quiet", dir.File("task.lvt")}, dir.Path());
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.ExitCode(), 0) << run.Err();
        EXPECT_EQ(run.Out(), "Task Finished! Got " + std::to_string(Links) + " Records.\n");
    }
    EXPECT_EQ(table.Count(), Links + 1);
    EXPECT_EQ(table.Count("PageLevel=1"), Links);
    EXPECT_EQ(table.Count("PageLevel=0 AND Processed=True"), 1);
}

} // namespace
} // namespace linkvane::test
