// linkvane-cli run as a process of its own, stopped by signals and killed
// outright: what it leaves behind must be whole pages.
#include "testlib/CliProcess.h"
#include "testlib/RecordReaders.h"
#include "testlib/TaskKeysText.h"
#include "testlib/TestHttpServer.h"
#include "testlib/TestUtil.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linkvane {
namespace {

/// linkvane-cli run TASK as a child process.
class TRunProcess : public test::TCliProcess {
public:
    explicit TRunProcess(const std::string& Task) : TCliProcess({"run", Task}) {}
};

TEST(RunProcessTest, ASecondStopSignalEndsAPageThatNeverAnswers) {
    test::TestHttpServer server;
    server.NeverAnswering("/silent");
    server.Start();
    test::TempDir dir;
    const std::string url = server.Url("/silent");
    dir.Write("list.txt", url + "\r\n");
    // Without the second signal the run would wait ten minutes for the page.
    const std::string task =
        dir.Write("t.lvt", test::RunnableTaskText({{"MaxWaitSeconds", "600"}}));
    const std::pair<int, int> signals[] = {{SIGTERM, SIGTERM}, {SIGHUP, SIGINT}};
    for (const auto& [first, second] : signals) {
        SCOPED_TRACE(std::to_string(first) + " " + std::to_string(second));
        TRunProcess run(task);
        ASSERT_TRUE(run.WaitForError("(1/1)  " + url)) << run.Err();
        QThread::msleep(300);
        run.Signal(first);
        QThread::msleep(300);
        run.Signal(second);
        ASSERT_TRUE(run.Finish()) << run.Err();
        // The first signal names the status.
        EXPECT_EQ(run.ExitCode(), 128 + first) << run.Err();
        EXPECT_EQ(run.Out(), "Task Stopped! Got 0 Records.\n1 entry could not be loaded\n");
        EXPECT_NE(run.Err().find("Cannot open " + url +
                                 ": Loading was stopped before the page answered\n"),
                  std::string::npos)
            << run.Err();
    }
}

// Started with the stop signals ignored (`nohup`, a script's background
// job), a run hears none of them and goes on to its end.
TEST(RunProcessTest, SignalsIgnoredAtStartStayIgnored) {
    test::TestHttpServer server;
    server.Page("/a", "<a href=/x>x</a>");
    server.Page("/b", "<a href=/y>y</a>");
    server.SetLatency(std::chrono::milliseconds(300));
    server.Start();
    test::TempDir dir;
    dir.Write("list.txt", server.Url("/a") + "\r\n" + server.Url("/b") + "\r\n");
    const std::string task = dir.Write("t.lvt", test::RunnableTaskText({}));
    test::TCliProcess run({"run", task}, "", "", {SIGHUP, SIGINT, SIGTERM});
    ASSERT_TRUE(run.WaitForError("(1/2)")) << run.Err();
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        run.Signal(signal);
    }
    ASSERT_TRUE(run.Finish()) << run.Err();
    EXPECT_EQ(run.ExitCode(), 0) << run.Err();
    EXPECT_EQ(run.Out(), "Task Finished! Got 2 Records.\n");
}

/// Whether linkvane-cli holds Path open: the event a test waits for before
/// it signals a process blocked on that file (at most 30 seconds).
bool WaitUntilOpened(const std::string& Path) {
    namespace fs = std::filesystem;
    for (int round = 0; round < 3000; ++round) {
        std::error_code ec;
        for (const auto& process : fs::directory_iterator("/proc", ec)) {
            // Not a child between its fork and its start, which may hold
            // the test's own descriptors.
            if (test::ReadFileBytes((process.path() / "comm").string()) != "linkvane-cli\n")
                continue;
            std::error_code fdError;
            for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
                std::error_code linkError;
                if (fs::read_symlink(fd.path(), linkError) == Path)
                    return true;
            }
        }
        QThread::msleep(10);
    }
    return false;
}

// A list awaited on a pipe that nobody writes gives way to a stop signal,
// and the status tells the signal as for any stopped run.
TEST(RunProcessTest, AStopWhileTheListIsAwaitedOnAPipeTellsTheSignal) {
    test::TempDir dir;
    const std::string fifo = dir.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing (and never written), so the run's open does not
    // wait for a writer but its read waits for lines.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    test::TCliProcess run({"run", "--urls", fifo, "-o", dir.File("out.txt")});
    ASSERT_TRUE(WaitUntilOpened(fifo));
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Finish()) << run.Err();
    ::close(writer);
    EXPECT_EQ(run.ExitCode(), 128 + SIGTERM) << run.Err();
    EXPECT_NE(run.Err().find("Reading the URL list \"" + fifo + "\" was stopped"),
              std::string::npos)
        << run.Err();
}

TEST(RunProcessTest, AKilledRunLeavesWholePagesOnly) {
    test::TempDir dir;
    constexpr int Links = 30000;
    std::string page = "<html><body>";
    for (int i = 0; i < Links; ++i) {
        page += "<a href=\"http://h/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>";
    }
    const std::string pageUrl = "file://" + dir.Write("page.html", page + "</body></html>");
    std::string list;
    for (int i = 0; i < 5; ++i) {
        list += pageUrl + "\r\n";
    }
    dir.Write("list.txt", list);
    const std::string task = dir.Write("t.lvt", test::RunnableTaskText({}));
    const std::string out = dir.File("out.txt");
    // The whole pages at the start of Text but the last LeaveOut of them. A kill in the middle of a
    // large write leaves the part of the page written so far (the system ends a write at a memory
    // page when the process is killed), which the next run takes out before it begins, with the one
    // whole page the killed run may have written after its last record: every page is written again
    // anyway.
    const auto wholePages = [](const std::string& Text, size_t LeaveOut) {
        std::vector<size_t> ends = {0};
        for (size_t at = 0, lines = 0; (at = Text.find('\n', at)) != std::string::npos; ++at) {
            if (++lines % Links == 0)
                ends.push_back(at + 1);
        }
        return Text.substr(0, ends[ends.size() - 1 - std::min(LeaveOut, ends.size() - 1)]);
    };
    // Kills spread over the run, whose pages take some tens of milliseconds
    // each; whatever each one hits, the pages stored before stay as they are.
    std::string text;
    for (const int delayMs : {0, 5, 10, 20, 30, 45, 60, 80, 100, 130, 170, 220}) {
        SCOPED_TRACE(delayMs);
        const std::string kept = wholePages(text, 1);
        TRunProcess run(task);
        ASSERT_TRUE(run.WaitForError("(1/5)")) << run.Err();
        QThread::msleep(static_cast<unsigned long>(delayMs));
        run.Signal(SIGKILL);
        run.Finish();
        text = test::ReadFileBytes(out);
        EXPECT_EQ(text.rfind(kept, 0), 0u);
    }
    // A run to the end adds its five pages after whole pages only.
    const std::string kept = wholePages(text, 1);
    const std::string whole = wholePages(text, 0);
    TRunProcess run(task);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.ExitCode(), 0) << run.Err();
    text = test::ReadFileBytes(out);
    EXPECT_EQ(text.rfind(kept, 0), 0u);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines % Links, 0u) << lines;
    EXPECT_GE(lines, static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')) + 5 * Links);
    EXPECT_LE(lines, static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n')) + 5 * Links);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(lines));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

} // namespace
} // namespace linkvane

namespace linkvane {
namespace {

TEST(RunProcessTest, ListFromStdinAndResultsToStdoutKeepDiagnosticsOnStderr) {
    test::TempDir dir;
    const std::string page =
        dir.Write("p.html", "<html><body><a href=\"http://h/1\">one</a><a href=\"http://h/2\">"
                            "two, \"2\"</a></body></html>");
    const std::string missing = "file://" + dir.File("missing.html");
    const std::string task = dir.Write("t.lvt", test::RunnableTaskText({}));
    const struct {
        const char* layout;
        std::string out;
    } cases[] = {
        {"3", "http://h/1\tone\r\nhttp://h/2\ttwo, \"2\"\r\n"},
        {"8", "url,text,extra,source,entry,page,status,time\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        test::TCliProcess run({"run", "--set", "URLMidListFileName=-", "--set",
                               "OutputTextFileName=-", "--set",
                               std::string("LayoutType=") + c.layout, task},
                              "", "file://" + page + "\n" + missing + "\n");
        ASSERT_TRUE(run.Finish()) << run.Err();
        EXPECT_EQ(run.ExitCode(), 3) << run.Err();
        EXPECT_EQ(run.Out().substr(0, c.out.size()), c.out);
        EXPECT_EQ(run.Out().find("Task"), std::string::npos) << run.Out();
        EXPECT_NE(run.Err().find("Task Finished! Got 2 Records.\n1 entry could not be loaded\n"),
                  std::string::npos)
            << run.Err();
        EXPECT_NE(run.Err().find("(1/2)  file://" + page), std::string::npos) << run.Err();
        EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
    }
}

} // namespace
} // namespace linkvane

namespace linkvane {
namespace {

TEST(RunProcessTest, QueryReadsAPageFromStdin) {
    const std::string page = "<p><a href=\"x.html\">x</a> <a href=\"/y\">y</a></p>";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"query", "--base-url", "http://e.com/d/", "-", "A"},
         "0\thttp://e.com/d/x.html\tx\n1\thttp://e.com/y\ty\n"},
        // Without an address the relative links stay as written.
        {{"query", "-", "A"}, "0\tx.html\tx\n1\t/y\ty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        test::TCliProcess query(c.args, "", page);
        ASSERT_TRUE(query.Finish()) << query.Err();
        EXPECT_EQ(query.ExitCode(), 0) << query.Err();
        EXPECT_EQ(query.Out(), c.out);
        EXPECT_EQ(query.Err(), "");
    }
}

} // namespace
} // namespace linkvane

namespace linkvane {
namespace {

TEST(RunProcessTest, AListFromStdinGivesJsonLinesOnStdoutAndNothingElse) {
    test::TempDir dir;
    const std::string a = dir.Write("a.html", "<a href=\"http://h/1\">one</a><a href=\"x\">no</a>");
    const std::string b = dir.Write("b.html", "<a href=\"http://h/2\">two, \"2\"</a>");
    const std::string list = "file://" + a + "\nfile://" + b + "\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"run", "--urls", "-", "-o", "-", "-f", "jsonl", "--mask", "http://h/*"},
         "Task Finished! Got 2 Records.\n"},
        // The progress lines and the closing line go to stderr with a task too.
        {{"run", "--urls=-", "--output=-", "--format=jsonl", "--set", "LinkURL_Pattern=http://h/*",
          dir.Write("t.lvt", test::TaskKeysText({{"URLMidListFileName", "x.txt"}}))},
         "100.00% (2/2)  file://" + b + "\nTask Finished! Got 2 Records.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        test::TCliProcess run(c.args, dir.Path(), list);
        ASSERT_TRUE(run.Finish()) << run.Err();
        EXPECT_EQ(run.ExitCode(), 0) << run.Err();
        const std::vector<QJsonObject> records = test::ReadJsonLines(run.Out());
        ASSERT_EQ(records.size(), 2u) << run.Out();
        EXPECT_EQ(records[0]["url"].toString(), "http://h/1");
        EXPECT_EQ(records[1]["text"].toString(), "two, \"2\"");
        EXPECT_EQ(records[1]["entry"].toString().toStdString(), "file://" + b);
        EXPECT_NE(run.Err().find(c.err), std::string::npos) << run.Err();
        EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
    }
}

TEST(RunProcessTest, QueryPrintsJsonLines) {
    test::TempDir dir;
    const std::string page = dir.Write("p.html", "<a href=\"http://h/1\">a \"q\"\tb</a>");
    test::TCliProcess query({"query", "--format", "jsonl", page, "A[]"});
    ASSERT_TRUE(query.Finish());
    EXPECT_EQ(query.ExitCode(), 0) << query.Err();
    const std::vector<QJsonObject> records = test::ReadJsonLines(query.Out());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["position"].toInt(), 0);
    EXPECT_EQ(records[0]["url"].toString(), "http://h/1");
    EXPECT_EQ(records[0]["text"].toString(), "a \"q\" b");
}

TEST(RunProcessTest, OnADumbTerminalTheProgressLineHasNoEscapeCodes) {
    // A terminal of its own: script(1) runs the program on a pseudo-terminal.
    test::TempDir dir;
    dir.Write("a.html", "<a href=\"http://h/1\">one</a>");
    const std::string page = "file://" + dir.File("a.html");
    dir.Write("list.txt", page + "\n" + page + "\n");
    const auto onTerminal = [&](const char* Term) {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERM"), QString::fromLatin1(Term));
        script.setProcessEnvironment(env);
        script.setWorkingDirectory(QString::fromStdString(dir.Path()));
        const std::string command = test::BinDir() + "/linkvane-cli run --urls list.txt -o out.txt";
        script.start(
            QStringLiteral("script"),
            {QStringLiteral("-qec"), QString::fromStdString(command), QStringLiteral("/dev/null")});
        EXPECT_TRUE(script.waitForFinished(120000));
        return script.readAllStandardOutput().toStdString();
    };
    const std::string dumb = onTerminal("dumb");
    EXPECT_NE(dumb.find("Task Finished! Got 2 Records."), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find('\033'), std::string::npos) << dumb;
    const std::string xterm = onTerminal("xterm");
    EXPECT_NE(xterm.find("\033[K"), std::string::npos) << xterm;
}

} // namespace
} // namespace linkvane
