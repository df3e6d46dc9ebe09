// Runs that meet faults and bad input: pages that bring nothing, result files
// that cannot be written, paths that do not parse, list files cut short. What
// they must never do is store a page twice, in part, or under another entry,
// or lose data without a word.
#include "RunnerFixture.h"
#include "testlib/TaskKeysText.h"

#include "control/TaskControl.h"
#include "query/ExpressParse.h"
#include "runner/RunTexts.h"
#include "support/LogFile.h"
#include "support/ShowMsg.h"
#include "task/TaskFile.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

namespace linkvane {
namespace {

// Listener events fill the three vectors: entries with each entry's text before it runs, notLoaded
// with each failure message, and warnings with each warning. Log output goes to a temporary
// directory of its own for the length of each test.
class RunnerFaultsTest : public RunnerTest {
protected:
    void SetUp() override {
        RunnerTest::SetUp();
        // The trailing slash is kept, and Log reads the file that LogFileName names for the
        // current time.
        SetLogDir(logs.Path() + "/");
        events.BeforeExectuteOneEntry = [this](const QString& entry, int, int) {
            entries.push_back(entry.toStdString());
        };
        events.EntryNotLoaded = [this](const QString&, const std::string& m) {
            notLoaded.push_back(m);
        };
        events.Warning = [this](const std::string& m) { warnings.push_back(m); };
    }
    // Sets the log directory back to empty, so logging does not stay pointed at this fixture's
    // temporary directory.
    void TearDown() override { SetLogDir(""); }
    std::string Log() const { return test::ReadFileBytes(LogFileName(std::time(nullptr))); }

    test::TempDir logs;
    std::vector<std::string> entries;
    std::vector<std::string> notLoaded;
    std::vector<std::string> warnings;
};

// Six entries, and only /a and the 404 page yield links. The other four must report zero records
// of their own, not the page of the entry before them again.
TEST_F(RunnerFaultsTest, AnEntryThatBringsNothingNeverStoresThePageBefore) {
    server.Page("/a", "<a href='http://h/1'>one</a><a href='http://h/2'>two</a>");
    server.NeverAnswering("/silent");
    server.HeadersOnly("/headers");
    server.ErrorPage("/missing", 404, "<a href='http://h/home'>home</a>");
    server.Start();
    const std::string gone = test::TestHttpServer::RefusedUrl("/gone");
    const std::string a = server.Url("/a");
    List(a + "\r\n" + server.Url("/silent") + "\r\njavascript:void(0)\r\n" + gone + "\r\n" +
         server.Url("/headers") + "\r\n" + server.Url("/missing") + "\r\n");
    // The page waits give up at their 101st poll.
    LoadTask({{"MaxWaitSeconds", "0"}, {"LinkText_Length_Min", "0"}});
    std::vector<int> records;
    events.ExtractedOnePage = [&](const QString&, int, int, int, int n) { records.push_back(n); };
    // Three records: two from /a and one from the server's 404 page.
    EXPECT_EQ(runner.Execute(), 3);
    // The page of /a once, the server's own 404 page as any other page.
    EXPECT_EQ(Output(), "http://h/1\r\nhttp://h/2\r\nhttp://h/home\r\n");
    // One count per entry in list order: /a, /silent, the javascript address, the refused one,
    // /headers, then /missing.
    EXPECT_EQ(records, (std::vector<int>{2, 0, 0, 0, 0, 1}));
    // A server that never answers and one that sends only headers both end with this same failure
    // text.
    const std::string noAnswer = TWebBrowser::NoAnswerFailure().toStdString();
    // Only the start of each message is checked. For the refused address the system's text after
    // ": " is left open.
    const std::string expected[] = {
        "Cannot open " + server.Url("/silent") + ": " + noAnswer,
        "Cannot open javascript:void(0): Unsupported address scheme: javascript",
        "Cannot open " + gone + ": ",
        "Cannot open " + server.Url("/headers") + ": " + noAnswer,
        "Cannot open " + server.Url("/missing") + ": HTTP 404 Not Found",
    };
    ASSERT_EQ(notLoaded.size(), std::size(expected));
    const std::string log = Log();
    for (size_t i = 0; i < std::size(expected); ++i) {
        // rfind with position 0 tests that the message starts with the expected text. Each full
        // message must also appear in the log.
        EXPECT_EQ(notLoaded[i].rfind(expected[i], 0), 0u) << notLoaded[i];
        EXPECT_NE(log.find(notLoaded[i]), std::string::npos) << log;
    }
    EXPECT_EQ(runner.NotLoadedCount(), 5);
    // The report uses the singular for one entry and the plural otherwise.
    EXPECT_EQ(NotLoadedReport(5), "5 entries could not be loaded");
    EXPECT_EQ(NotLoadedReport(1), "1 entry could not be loaded");

    // "." loads nothing, so it is never counted; the next run counts afresh.
    List(".\r\n");
    // The count is per run: the five from before do not carry over into this one.
    LoadTask({{"LinkText_Length_Min", "0"}});
    EXPECT_EQ(runner.Execute(), 1);
    EXPECT_EQ(runner.NotLoadedCount(), 0);
}

// A page that keeps sending is stored with what came before the wait gave up. It goes to the cut
// list, not the failed list, whether it was fetched ahead or not.
TEST_F(RunnerFaultsTest, APageCutOffIsStoredAsItCameAndListedAsCutNotAsFailed) {
    server.NeverEnding("/endless", "<a href='http://h/first'>first</a>");
    server.Page("/b", "<a href='http://h/b'>b</a>");
    server.Start();
    // Fetched ahead while /b is read, or loaded in its turn: the same.
    List(server.Url("/b") + "\r\n" + server.Url("/endless") + "\r\n");
    // The run is made with no prefetch, then with four. The output, failed and cut files are
    // emptied each pass, so each pass is checked from nothing.
    for (const int prefetch : {0, 4}) {
        SCOPED_TRACE(prefetch);
        notLoaded.clear();
        std::vector<std::string> cut;
        // The handler is set for each pass and cleared at its end, so later runs report cuts to no
        // one.
        events.PageCut = [&](const QString&, const std::string& m) { cut.push_back(m); };
        dir.Write("out.txt", "");
        dir.Write("failed.txt", "");
        dir.Write("cut.txt", "");
        // The wait gives up at its 101st poll; a cut page is not tried
        // again, since what came of it is stored.
        LoadTask({{"MaxWaitSeconds", "0"},
                  {"RetryCount", "2"},
                  {"RetryDelayMs", "0"},
                  {"PrefetchCount", std::to_string(prefetch)},
                  {"FailedListFileName", "failed.txt"},
                  {"CutListFileName", "cut.txt"}});
        EXPECT_EQ(runner.Execute(), 2);
        EXPECT_EQ(Output(), "http://h/b\r\nhttp://h/first\r\n");
        EXPECT_TRUE(notLoaded.empty());
        ASSERT_EQ(cut.size(), 1u);
        // The seconds are not fixed, since they depend on the poll timing, so only their digits
        // are matched.
        EXPECT_TRUE(std::regex_match(
            cut[0], std::regex("Page cut off after [0-9]+ s: " + server.Url("/endless"))))
            << cut[0];
        EXPECT_NE(Log().find(cut[0]), std::string::npos);
        // Its links are stored: listed as failed, a rerun of that list
        // would store them twice.
        EXPECT_EQ(runner.NotLoadedCount(), 0);
        EXPECT_EQ(test::ReadFileBytes(dir.File("failed.txt")), "");
        // The cut list holds the entry's URL, ended by CRLF.
        EXPECT_EQ(test::ReadFileBytes(dir.File("cut.txt")), server.Url("/endless") + "\r\n");
        events.PageCut = nullptr;
    }
}

// Each of the four path keys in turn gets a path that does not parse. The run must throw before
// any entry is visited and before the output file is created.
TEST_F(RunnerFaultsTest, APathThatDoesNotParseEndsTheRunBeforeTheFirstEntry) {
    Page("p.html", "<table><tr><td><a href='http://h/1'>one</a></td></tr></table>");
    List(Url("p.html"));
    const char* const keys[] = {"LinkCollectionNodePath", "LinkRelativeNodePath",
                                "ExtraDataRelativeNodePath", "NextPageNodePath"};
    const std::string bad = ".TD.FOO";
    // The expected wording comes from the parser itself, so the test follows it; the run's message
    // only adds the key name and ": ".
    const std::string parserMessage = test::ErrorOf([&] {
        TNodePath path;
        ParseNodePath(path, bad);
    });
    ASSERT_FALSE(parserMessage.empty());
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        entries.clear();
        // The output file is removed first, so the existence check shows whether the run created
        // it.
        std::remove(dir.File("out.txt").c_str());
        LoadTask({{key, bad}});
        EXPECT_EQ(test::ErrorOf([&] { runner.Execute(); }),
                  std::string(key) + ": " + parserMessage);
        EXPECT_TRUE(entries.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.txt")));
    }
    // Paths that parse, blank ones included, run as before.
    LoadTask({{"LinkRelativeNodePath", ""}, {"NextPageNodePath", "  "}});
    EXPECT_EQ(runner.Execute(), 1);
}

TEST_F(RunnerFaultsTest, AListFileEndedByANulCharacterIsReported) {
    Page("p.html", "<a href='http://h/1'>one</a>");
    // The length 13 is needed because the literal holds a NUL: the NUL, "rest\r\n" and "more\r\n"
    // make 1 + 6 + 6 bytes. Without the length the string would end at the NUL.
    const std::string list = dir.Write("list.txt", Url("p.html") + "\r\n" + Url("p.html") +
                                                       std::string("\0rest\r\nmore\r\n", 13));
    LoadTask({});
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Warning: the list file '" + list +
                                                  "' holds a NUL character in line 2: the list "
                                                  "ends there"}));
    // Without a handler the warning goes to the error log.
    runner.SetListener(nullptr);
    EXPECT_EQ(runner.Execute(), 2);
    EXPECT_NE(Log().find("holds a NUL character in line 2"), std::string::npos);
}

TEST_F(RunnerFaultsTest, LoadingATaskReportsWhatItChanged) {
    // Twelve characters before the x's and five after make 2117, past the 2047 that are read.
    const std::string longPath = ".A(PosText('" + std::string(2100, 'x') + "')>0)";
    dir.Write("task.lvt", test::TaskKeysText({{"URLMidListFileName", "list.txt"},
                                              {"LinkCollectionNodePath", longPath},
                                              {"MaxWaitSeconds", "ninety"},
                                              {"MinRepeatTimes", "$10"}}));
    // The task is loaded straight into the runner's own task, and its warnings reach the fixture's
    // handler.
    ASSERT_TRUE(runner.Task().LoadParam(dir.File("task.lvt")));
    const std::string prefix = "Warning: " + dir.File("task.lvt") + ": ";
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  prefix + "the value of LinkCollectionNodePath is longer than 2047 characters: "
                           "only its first 2047 are read",
                  prefix + "the value of MaxWaitSeconds, 'ninety', is not an integer: the default "
                           "90 is used"}));
    // 'ninety' falls back to the default 90, and '$10' is read as hexadecimal, 16, without a
    // warning.
    EXPECT_EQ(runner.Task().MaxWaitSeconds(), 90);
    EXPECT_EQ(runner.Task().MinRepeatTimes(), 16);
}

TEST_F(RunnerFaultsTest, AFullDiskTakesThePageBackAndNamesTheFile) {
    // A disk of 256 KiB. When it cannot be mounted here, the test is skipped with the reason.
    test::TSmallDisk disk(256 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    std::string links;
    // Two thousand links, far more text than the filled disk can take.
    for (int i = 0; i < 2000; ++i) {
        links += "<a href='http://h/" + std::to_string(i) + "'>link number " + std::to_string(i) +
                 "</a>";
    }
    Page("p.html", links);
    List(Url("p.html"));
    const std::string out = disk.File("out.txt");
    // A line a run cut short long ago: the next page starts after it.
    test::WriteFileBytes(out, "http://old/1\r\nhttp://old/2");
    // The old file is written before the disk is filled, so it exists and the page is all that
    // does not fit.
    disk.Fill();
    LoadTask({{"OutputTextFileName", out}});
    // The failure names the file and the system's reason, and the file keeps exactly its old
    // bytes.
    EXPECT_EQ(test::ErrorOf([&] { runner.Execute(); }),
              "Cannot write '" + out + "': No space left on device");
    EXPECT_EQ(test::ReadFileBytes(out), "http://old/1\r\nhttp://old/2");

    disk.Free();
    EXPECT_EQ(runner.Execute(), 2000);
    const std::string text = test::ReadFileBytes(out);
    // The old unterminated line gets its CRLF before the first new link.
    EXPECT_EQ(text.rfind("http://old/1\r\nhttp://old/2\r\nhttp://h/0\r\nhttp://h/1\r\n", 0), 0u);
    // Two old lines plus two thousand new ones.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2002);
    EXPECT_EQ(text.substr(text.size() - 15), "http://h/1999\r\n");
}

/// The pre-run check of a task whose types are outside what a run knows.
TEST_F(RunnerFaultsTest, ThePreRunCheckRefusesTypesARunDoesNotKnow) {
    // Messages go through a stderr-style handler into this stream, so each refusal can be compared
    // as printed text.
    std::ostringstream messages;
    const TMessageHandlerScope handler{std::make_shared<TStderrMessageHandler>(messages)};
    TTaskControl control(runner);
    control.SetBrowser(browser.get());
    Page("p.html", "<a href='http://h/1'>one</a>");
    List(Url("p.html"));
    const struct {
        std::map<std::string, std::string> keys;
        std::string refusal; // empty: the run goes ahead
    } cases[] = {
        {{{"InputType", "0"}}, "InputType is 0: it must be 1, 2, 3 or 4"},
        {{{"InputType", "5"}}, "InputType is 5: it must be 1, 2, 3 or 4"},
        {{{"OutputType", "0"}}, "OutputType is 0: it must be 1 or 2"},
        {{{"OutputType", "3"}}, "OutputType is 3: it must be 1 or 2"},
        {{{"LayoutType", "0"}}, "LayoutType is 0: it must be 1, 2, 3, 4, 5, 6, 7 or 8"},
        {{{"LayoutType", "9"}}, "LayoutType is 9: it must be 1, 2, 3, 4, 5, 6, 7 or 8"},
        {{{"LayoutType", "6"}}, ""},
        {{{"Scroll", "sometimes"}}, "Scroll is sometimes: it must be always, auto or never"},
        {{{"Scroll", "NEVER"}}, ""},
    };
    // Upper-case NEVER goes ahead, so this Scroll word is matched whatever its case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.begin()->first + "=" + c.keys.begin()->second);
        messages.str("");
        entries.clear();
        const std::string task = dir.Write("typed.lvt", TaskText(c.keys));
        ASSERT_TRUE(control.OpenTaskOrBatch(task));
        // The loader keeps the value as the file has it.
        EXPECT_EQ(TaskKeyValueText(*FindTaskKey(c.keys.begin()->first), runner.Task().TaskParams()),
                  c.keys.begin()->second);
        if (c.refusal.empty()) {
            EXPECT_EQ(control.RunOneTask(), 1);
            continue;
        }
        // A refused task returns -1 and visits no entry; one that goes ahead returns its one
        // record.
        EXPECT_EQ(control.RunOneTask(), -1);
        EXPECT_EQ(messages.str(), "Linkvane: " + c.refusal + "\n");
        EXPECT_TRUE(entries.empty());
    }
    // A layout means nothing to a run into the link table.
    TTaskParams params;
    // Layout 10 is outside the eight layouts, yet TypeRefusal gives no refusal, because the output
    // is the link table.
    params.OutputParam.OutputType = TOutputType::LinkTable;
    params.OutputParam.LayoutType = TypeFromFileNumber<TLayoutType>(10);
    EXPECT_EQ(TTaskControl::TypeRefusal(params), "");
}

} // namespace
} // namespace linkvane
