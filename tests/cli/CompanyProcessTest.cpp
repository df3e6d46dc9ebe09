// linkvane-cli runs in company: a second run of the same task, another task
// appending to the same result file, two writers on a full disk, result
// files that cannot be written. Nothing another run wrote is ever lost.
#include "testlib/CliProcess.h"
#include "testlib/HoldingServer.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace linkvane {
namespace {

/// Serves /PREFIX1 ... /PREFIXn, each with Links links to
/// http://PREFIX/i-k, padded to make the lines Width bytes or so.
void ServeList(test::THoldingServer& Server, const std::string& Prefix, int Pages, int Links,
               size_t Width = 0) {
    // Page i is served at /Prefix followed by i (for example /e3), and its links are named i-k, so
    // every link is distinct: 4 pages of 5 links give 20 different URLs.
    for (int i = 1; i <= Pages; ++i) {
        std::string page;
        for (int k = 1; k <= Links; ++k) {
            std::string url =
                "http://" + Prefix + "/" + std::to_string(i) + "-" + std::to_string(k);
            if (url.size() < Width)
                url += "?" + std::string(Width - url.size(), 'p');
            page += "<a href='" + url + "'>x</a>";
        }
        Server.Serve("/" + Prefix + std::to_string(i), page);
    }
}

// One page URL per line, CRLF-terminated, numbered the same way ServeList numbered the pages.
std::string ListText(const test::THoldingServer& Server, const std::string& Prefix, int Pages) {
    std::string list;
    for (int i = 1; i <= Pages; ++i)
        list += Server.Url("/" + Prefix + std::to_string(i)) + "\r\n";
    return list;
}

/// A task over List writing the LinkURL layout into Output.
std::string TaskText(const std::string& List, const std::string& Output,
                     const std::string& Prefix) {
    return test::RunnableTaskText({{"URLMidListFileName", List},
                                   {"OutputTextFileName", Output},
                                   {"LinkURL_Pattern", "http://" + Prefix + "/*"},
                                   {"LayoutType", "1"}});
}

// Counts non-overlapping occurrences of Part anywhere in Text. After each match the search resumes
// just past it.
size_t LinesWith(const std::string& Text, const std::string& Part) {
    size_t count = 0;
    for (size_t at = 0; (at = Text.find(Part, at)) != std::string::npos; at += Part.size())
        ++count;
    return count;
}

TEST(CompanyProcessTest, ASecondRunOfATaskIsRefusedWhileTheFirstLivesAndWaitsWithWait) {
    test::THoldingServer server;
    ServeList(server, "e", 4, 5);
    server.Start();
    test::TempDir dir;
    dir.Write("list.txt", ListText(server, "e", 4));
    const std::string task = dir.Write("task.lvt", TaskText("list.txt", "out.txt", "e"));
    // The reference task reads the same list into ref.txt and runs uninterrupted. Its bytes are
    // what out.txt is later compared against.
    const std::string reference = dir.Write("ref.lvt", TaskText("list.txt", "ref.txt", "e"));
    {
        test::TCliProcess ref({"run", "--quiet", reference});
        ASSERT_TRUE(ref.Finish());
    }

    // Holding /e3 keeps the first run alive on its third page while the second starts.
    // WaitForArrival confirms it got there.
    server.Arm("/e3");
    test::TCliProcess first({"run", "--quiet", task});
    ASSERT_TRUE(server.WaitForArrival());
    {
        test::TCliProcess second({"run", "--quiet", task});
        ASSERT_TRUE(second.Finish());
        EXPECT_EQ(second.ExitCode(), 1);
        EXPECT_TRUE(std::regex_search(second.Err(), std::regex("Another run of " + task +
                                                               " is in progress \\(process [1-9]")))
            << second.Err();
    }
    // Killed, the first is resumed exactly once.
    first.Signal(SIGKILL);
    // The held request is released only after the kill, so the first run never receives page 3.
    server.Release();
    ASSERT_TRUE(first.Finish());
    {
        // The resume completes the killed run. The second resume finds nothing left, which is the
        // check that it is resumed only once.
        test::TCliProcess resumed({"run", "--quiet", "--resume", task});
        ASSERT_TRUE(resumed.Finish());
        EXPECT_EQ(resumed.ExitCode(), 0) << resumed.Err();
        test::TCliProcess again({"run", "--quiet", "--resume", task});
        ASSERT_TRUE(again.Finish());
        EXPECT_NE(again.Err().find("Nothing to resume"), std::string::npos) << again.Err();
    }
    const std::string ref = test::ReadFileBytes(dir.File("ref.txt"));
    // After the kill and the resume, out.txt must be byte-for-byte one full run: nothing
    // duplicated and nothing missing.
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), ref);

    // With --wait the second run waits for the first to end, then runs.
    server.Arm("/e2");
    test::TCliProcess runner({"run", "--quiet", task});
    ASSERT_TRUE(server.WaitForArrival());
    test::TCliProcess waiting({"run", "--quiet", "--wait", task});
    // Seeing the notice on stderr proves the --wait run blocked rather than being refused. Only
    // then is the runner released.
    ASSERT_TRUE(waiting.WaitForError("waiting for it to end"));
    server.Release();
    ASSERT_TRUE(runner.Finish());
    ASSERT_TRUE(waiting.Finish());
    EXPECT_EQ(runner.ExitCode(), 0) << runner.Err();
    EXPECT_EQ(waiting.ExitCode(), 0) << waiting.Err();
    // out.txt already held one run's output from the resume. The runner and the waiting run each
    // append a full run, giving three copies in order.
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), ref + ref + ref);
}

TEST(CompanyProcessTest, AnotherTasksRecordsOutliveARerunOrResumeOfAKilledTask) {
    test::THoldingServer server;
    // Task t has 4 pages of 5 links (20 records) and task u has 10 pages of 5 links (50 records).
    // Both write into the same out.txt.
    ServeList(server, "t", 4, 5);
    ServeList(server, "u", 10, 5);
    server.Start();
    test::TempDir dir;
    dir.Write("t.txt", ListText(server, "t", 4));
    dir.Write("u.txt", ListText(server, "u", 10));
    const std::string t = dir.Write("t.lvt", TaskText("t.txt", "out.txt", "t"));
    const std::string u = dir.Write("u.lvt", TaskText("u.txt", "out.txt", "u"));

    // t is killed while held on its third page, leaving it part-way through out.txt.
    server.Arm("/t3");
    {
        test::TCliProcess killed({"run", "--quiet", t});
        ASSERT_TRUE(server.WaitForArrival());
        killed.Signal(SIGKILL);
        server.Release();
        ASSERT_TRUE(killed.Finish());
    }
    {
        // u runs without --quiet so its summary appears on stdout.
        test::TCliProcess other({"run", u});
        ASSERT_TRUE(other.Finish());
        EXPECT_NE(other.Out().find("Got 50 Records"), std::string::npos) << other.Out();
    }
    const std::string withOther = test::ReadFileBytes(dir.File("out.txt"));
    ASSERT_EQ(LinesWith(withOther, "http://u/"), 50u);

    // The resume must refuse because out.txt grew with u's records after t stopped. It exits 1 and
    // leaves the file exactly as it was.
    test::TCliProcess resumed({"run", "--quiet", "--resume", t});
    ASSERT_TRUE(resumed.Finish());
    EXPECT_EQ(resumed.ExitCode(), 1);
    EXPECT_NE(resumed.Err().find("the file '" + dir.File("out.txt") + "' grew by"),
              std::string::npos)
        << resumed.Err();
    EXPECT_EQ(test::ReadFileBytes(dir.File("out.txt")), withOther);

    // A fresh run of t instead appends after the other task's data, says so on stderr, and
    // succeeds.
    test::TCliProcess rerun({"run", "--quiet", t});
    ASSERT_TRUE(rerun.Finish());
    EXPECT_EQ(rerun.ExitCode(), 0) << rerun.Err();
    EXPECT_NE(rerun.Err().find("this run appends after it"), std::string::npos) << rerun.Err();
    const std::string after = test::ReadFileBytes(dir.File("out.txt"));
    // rfind with position 0 checks that the earlier content is still an untouched prefix of the
    // file.
    EXPECT_EQ(after.rfind(withOther, 0), 0u);
    EXPECT_EQ(LinesWith(after, "http://u/"), 50u);
    // The rerun adds all 20 t links on top of whatever the killed run had already written.
    EXPECT_EQ(LinesWith(after, "http://t/"), LinesWith(withOther, "http://t/") + 20);
}

/// A small file system of its own (tmpfs) at Folder, taken away at the end.
class TSmallDisk {
public:
    // m_mounted is true only when the mount command exits 0. mount's stderr goes to /dev/null, so
    // a failure is silent here and callers must check Mounted().
    explicit TSmallDisk(const std::string& Folder) : m_folder(Folder) {
        std::filesystem::create_directories(Folder);
        const std::string command =
            "mount -t tmpfs -o size=256k tmpfs '" + Folder + "' 2>/dev/null";
        m_mounted = std::system(command.c_str()) == 0;
    }
    ~TSmallDisk() {
        // Unmounting is attempted only for a disk this object mounted. -l detaches it even while a
        // file in it is still open.
        if (m_mounted && std::system(("umount -l '" + m_folder + "'").c_str()) != 0) {
            // Nothing more to do: the test's folder goes anyway.
        }
    }
    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

TEST(CompanyProcessTest, TwoWritersOnAFullDiskLoseNothingEitherReportsAsStored) {
    test::TempDir dir;
    const TSmallDisk disk(dir.File("disk"));
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    test::THoldingServer server;
    // b has 150 pages of 5 small links, 750 records, enough to keep the writer busy across both
    // failing runs of a.
    ServeList(server, "b", 150, 5);
    // Pages of about 100 KB: the third no longer fits.
    ServeList(server, "a", 5, 1000, 100);
    server.Start();
    dir.Write("b.txt", ListText(server, "b", 150));
    dir.Write("a.txt", ListText(server, "a", 5));
    const std::string out = dir.File("disk/out.txt");
    const std::string b = dir.Write("b.lvt", TaskText("b.txt", out, "b"));
    const std::string a = dir.Write("a.lvt", TaskText("a.txt", out, "a"));

    // B writes its pages while A fails on the full disk, twice, with B's
    // pages in between.
    server.Arm("/b50");
    test::TCliProcess writer({"run", b});
    ASSERT_TRUE(server.WaitForArrival());
    // Two rounds of a failing run. After the first, B is released and held again at /b100, so the
    // second failure happens with more of B's pages on disk. The empty string ends the loop
    // without arming, letting B run to the end.
    for (const char* next : {"/b100", ""}) {
        test::TCliProcess failing({"run", "--quiet", a});
        ASSERT_TRUE(failing.Finish());
        EXPECT_EQ(failing.ExitCode(), 1) << failing.Err();
        EXPECT_NE(failing.Err().find("Cannot write '" + out + "': No space left on device"),
                  std::string::npos)
            << failing.Err();
        server.Release();
        if (*next) {
            server.Arm(next);
            ASSERT_TRUE(server.WaitForArrival());
        }
    }
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(writer.ExitCode(), 0) << writer.Err();
    // 150 pages × 5 links = 750.
    EXPECT_NE(writer.Out().find("Got 750 Records"), std::string::npos) << writer.Out();
    const std::string text = test::ReadFileBytes(out);
    EXPECT_EQ(LinesWith(text, "http://b/"), 750u);
    // A's pages went in whole or not at all.
    EXPECT_EQ(LinesWith(text, "http://a/") % 1000, 0u);
}

TEST(CompanyProcessTest, AResultFileThatCannotBeWrittenStopsTheRunBeforeItsFirstPage) {
    test::THoldingServer server;
    ServeList(server, "e", 2, 5);
    server.Start();
    test::TempDir dir;
    dir.Write("list.txt", ListText(server, "e", 2));
    // Each case names one place that cannot be written: the output path is an existing folder, or
    // the failed list lies under a path that is a regular file.
    struct TCase {
        const char* Name;
        std::string Output;
        std::string Failed;
        std::string Message;
    } cases[] = {
        {"result file is a folder", "folder", "", "Cannot write '" + dir.File("folder") + "'"},
        {"failed list in a folder that is a file", "out.txt", "file.txt/failed.txt",
         "Cannot write '" + dir.File("file.txt/failed.txt") + "'"},
    };
    // Both obstacles are made before the loop so each case finds them in place.
    std::filesystem::create_directories(dir.File("folder"));
    dir.Write("file.txt", "");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string task =
            dir.Write("task.lvt", test::RunnableTaskText({{"OutputTextFileName", c.Output},
                                                          {"FailedListFileName", c.Failed},
                                                          {"LinkURL_Pattern", "http://e/*"}}));
        // Arming /e1 lets Arrived report whether the run requested that page at all.
        server.Arm("/e1");
        test::TCliProcess run({"run", "--quiet", task});
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.ExitCode(), 1);
        EXPECT_NE(run.Err().find(c.Message), std::string::npos) << run.Err();
        // Nothing was fetched: the armed page never arrived.
        EXPECT_FALSE(server.Arrived());
        // The armed path is released before the next case arms it again.
        server.Release();
    }
}

TEST(CompanyProcessTest, AResultFolderRemovedDuringARunEndsItWithTheFailureStatus) {
    test::THoldingServer server;
    ServeList(server, "e", 3, 5);
    server.Start();
    test::TempDir dir;
    dir.Write("list.txt", ListText(server, "e", 3));
    std::filesystem::create_directories(dir.File("results"));
    const std::string task =
        dir.Write("task.lvt", TaskText("list.txt", dir.File("results/out.txt"), "e"));
    // The run is held on /e2 so the folder can be removed while it is still running.
    server.Arm("/e2");
    test::TCliProcess run({"run", "--quiet", task});
    ASSERT_TRUE(server.WaitForArrival());
    std::filesystem::remove_all(dir.File("results"));
    server.Release();
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.ExitCode(), 1) << run.Err();
    EXPECT_NE(run.Err().find("File not found"), std::string::npos) << run.Err();
    // The run must not have recreated the removed folder.
    EXPECT_FALSE(std::filesystem::exists(dir.File("results")));
}

} // namespace
} // namespace linkvane
