// linkvane-cli run killed outright (or stopped by a signal) at moments in
// different phases of a run that fetches ahead and follows next pages, then
// resumed each time with --resume: the result files end up byte for byte as
// those of a run that was never interrupted, in every layout.
#include "testlib/CliProcess.h"
#include "testlib/HoldingServer.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace linkvane {
namespace {

using namespace std::chrono_literals;

constexpr int Entries = 6;

/// The entries, each with 40 links; entry 2 has a next page.
void ServeEntries(test::THoldingServer& Server) {
    for (int i = 1; i <= Entries; ++i) {
        const std::string n = std::to_string(i);
        std::string page;
        for (int k = 1; k <= 40; ++k) {
            const std::string id = n + "-" + std::to_string(k);
            page += "<a href='http://h/" + id + "'>link \"" + id + "\", x</a>";
        }
        if (i == 2) {
            page += "<a href='/e" + n + "n'>Next</a>";
        }
        Server.Serve("/e" + n, page);
        Server.Serve("/e" + n + "n", "<a href='http://h/" + n + "-next'>after " + n + "</a>");
    }
    Server.Start();
}

std::string TaskText(int Layout, const std::string& Output, int Prefetch = 4) {
    return test::RunnableTaskText({{"NextPageNodeKeyword", "Next"},
                                   {"LinkURL_Pattern", "http://h/*"},
                                   {"LayoutType", std::to_string(Layout)},
                                   {"OutputTextFileName", Output},
                                   {"MaxWaitSeconds", "20"},
                                   {"PrefetchCount", std::to_string(Prefetch)}});
}

std::string Results(const test::TempDir& Dir, const std::string& Stem) {
    std::string text = test::ReadFileBytes(Dir.File(Stem + ".txt"));
    if (std::filesystem::exists(Dir.File(Stem + "_URL.txt")))
        text += "\n--- second file ---\n" + test::ReadFileBytes(Dir.File(Stem + "_URL.txt"));
    return test::WithoutRecordTimes(text);
}

/// One layout's runs: an uninterrupted one, then one interrupted at each
/// step and resumed, to the end.
void KillAndResumeChain(int Layout) {
    SCOPED_TRACE(Layout);
    test::THoldingServer server;
    ServeEntries(server);
    test::TempDir dir;
    std::string list;
    for (int i = 1; i <= Entries; ++i)
        list += server.Url("/e" + std::to_string(i)) + "\r\n";
    dir.Write("list.txt", list);

    // Each interruption as the run meets it: the page it waits for, the
    // signal, and a pause before it (to land in the writing of a page).
    struct TStep {
        const char* Path;
        int Signal;
        std::chrono::milliseconds Delay;
    };
    const TStep steps[] = {
        {"/e1", SIGKILL, 0ms},  // before anything is stored
        {"/e2n", SIGKILL, 0ms}, // an entry's first page stored, its next page not
        {"/e2n", SIGTERM, 0ms}, // stopped in the middle of that entry (twice: see below)
        {"/e4", SIGKILL, 3ms},  // while pages are read and written
        {"/e6", SIGKILL, 1ms},
    };
    const std::string reference = dir.Write("ref.lvt", TaskText(Layout, "ref.txt"));
    const std::string task = dir.Write("task.lvt", TaskText(Layout, "out.txt"));
    {
        test::TCliProcess run({"run", "--quiet", reference});
        ASSERT_TRUE(run.Finish());
        ASSERT_EQ(run.ExitCode(), 0) << run.Err();
    }
    bool first = true;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Path);
        server.Arm(step.Path);
        std::vector<std::string> args = {"run", "--quiet", task};
        if (!first)
            args.insert(args.begin() + 1, "--resume");
        first = false;
        test::TCliProcess run(args);
        ASSERT_TRUE(server.WaitForArrival());
        if (step.Signal == SIGKILL) {
            QThread::msleep(static_cast<unsigned long>(step.Delay.count()));
            run.Signal(SIGKILL);
            server.Release();
            ASSERT_TRUE(run.Finish());
        } else {
            // Stop, and a second one (of another kind, so that the two
            // are not merged into one) ends the page that is held.
            run.Signal(step.Signal);
            run.Signal(SIGINT);
            ASSERT_TRUE(run.Finish());
            // A stopped run says by which signal: the first it handled. When
            // both are pending at once the kernel hands over the lower
            // number first, so either may be it.
            EXPECT_TRUE(run.ExitCode() == 128 + step.Signal || run.ExitCode() == 128 + SIGINT)
                << run.ExitCode() << " " << run.Err();
            server.Release();
        }
    }
    test::TCliProcess last({"run", "--quiet", "--resume", task});
    ASSERT_TRUE(last.Finish());
    EXPECT_EQ(last.ExitCode(), 0) << last.Err();
    EXPECT_EQ(Results(dir, "out"), Results(dir, "ref"));
    // Done: nothing is left to resume.
    test::TCliProcess again({"run", "--quiet", "--resume", task});
    ASSERT_TRUE(again.Finish());
    EXPECT_EQ(again.ExitCode(), 1);
    EXPECT_NE(again.Err().find("Nothing to resume"), std::string::npos) << again.Err();
}

TEST(ResumeProcessTest, RunsKilledAtAnyMomentAndResumedWriteEveryPageExactlyOnce) {
    // The layouts side by side: most of a run is the second that each
    // next-page click waits.
    std::vector<std::thread> chains;
    for (int layout = 1; layout <= 8; ++layout)
        chains.emplace_back(KillAndResumeChain, layout);
    for (std::thread& chain : chains)
        chain.join();
}

TEST(ResumeProcessTest, APlainRunOverAnInterruptedOneSaysSoAndStartsOver) {
    test::THoldingServer server;
    ServeEntries(server);
    test::TempDir dir;
    dir.Write("list.txt", server.Url("/e1") + "\r\n" + server.Url("/e3") + "\r\n");
    const std::string task = dir.Write("task.lvt", TaskText(1, "out.txt", 0));
    server.Arm("/e3");
    {
        test::TCliProcess run({"run", "--quiet", task});
        ASSERT_TRUE(server.WaitForArrival());
        run.Signal(SIGKILL);
        server.Release();
        ASSERT_TRUE(run.Finish());
    }
    // Starting over keeps the pages stored whole.
    const std::string whole = test::ReadFileBytes(dir.File("out.txt"));
    test::TCliProcess run({"run", "--quiet", task});
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_NE(run.Err().find("stopped before entry 2 of 2; --resume goes on from there. This "
                             "run starts over."),
              std::string::npos)
        << run.Err();
    const std::string after = test::ReadFileBytes(dir.File("out.txt"));
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(after.rfind(whole, 0), 0u) << after;
    EXPECT_EQ(after.substr(after.size() - 2), "\r\n");
}

} // namespace
} // namespace linkvane
