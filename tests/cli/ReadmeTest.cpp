// The README's shell examples, run as a reader runs them: from the top of a
// checkout after `make demo`, each command as written.
#include "cli/Cli.h"
#include "testlib/TestUtil.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace linkvane {
namespace {

namespace fs = std::filesystem;

/// One "$ command" line of a fenced block and the lines shown after it.
struct TExample {
    int Line = 0;
    std::string Command;
    std::vector<std::string> Output;
};

/// Every "$ " line inside the fenced blocks of Text, with the lines up to the
/// next one or the block's end as its output (without the block's indent).
std::vector<TExample> ShellExamples(const std::string& Text) {
    std::vector<TExample> examples;
    bool inBlock = false;
    bool commandInBlock = false;
    size_t indent = 0;
    int lineNo = 0;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        const size_t first = line.find_first_not_of(' ');
        const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
        if (fence) {
            inBlock = !inBlock;
            commandInBlock = false;
            indent = first;
            continue;
        }
        if (!inBlock)
            continue;
        const std::string body = line.size() >= indent ? line.substr(indent) : std::string();
        if (body.rfind("$ ", 0) == 0) {
            examples.push_back({lineNo, body.substr(2), {}});
            commandInBlock = true;
        } else if (commandInBlock) {
            examples.back().Output.push_back(body);
        }
    }
    return examples;
}

/// Whether the line Actual matches the line Expected, where "..." at the end
/// of Expected stands for any rest.
bool LineMatches(const std::string& Expected, const std::string& Actual) {
    const size_t n = Expected.size();
    if (n > 3 && Expected.compare(n - 3, 3, "...") == 0)
        return Actual.compare(0, n - 3, Expected, 0, n - 3) == 0;
    return Expected == Actual;
}

/// Whether Actual matches Expected, where a line "..." stands for any
/// number of lines.
bool LinesMatch(const std::vector<std::string>& Expected, size_t e,
                const std::vector<std::string>& Actual, size_t a) {
    if (e == Expected.size())
        return a == Actual.size();
    if (Expected[e] == "...") {
        for (size_t skip = a; skip <= Actual.size(); ++skip)
            if (LinesMatch(Expected, e + 1, Actual, skip))
                return true;
        return false;
    }
    return a < Actual.size() && LineMatches(Expected[e], Actual[a]) &&
           LinesMatch(Expected, e + 1, Actual, a + 1);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(ReadmeTest, ParsesCommandsAndTheirOutput) {
    const std::vector<TExample> examples = ShellExamples("text $ not a command\n"
                                                         "  ```\n"
                                                         "  $ one\n"
                                                         "  out 1\n"
                                                         "  $ two\n"
                                                         "  ```\n"
                                                         "```\n"
                                                         "not output\n"
                                                         "```\n");
    ASSERT_EQ(examples.size(), 2u);
    EXPECT_EQ(examples[0].Command, "one");
    EXPECT_EQ(examples[0].Output, std::vector<std::string>{"out 1"});
    EXPECT_EQ(examples[1].Command, "two");
    EXPECT_TRUE(examples[1].Output.empty());
    const struct {
        std::vector<std::string> expected, actual;
        bool match;
    } cases[] = {
        {{"a", "...", "d"}, {"a", "b", "c", "d"}, true},
        {{"a", "...", "d"}, {"a", "d"}, true},
        {{"a", "..."}, {"a"}, true},
        {{"a", "...", "d"}, {"a", "b"}, false},
        {{"a"}, {"a", "b"}, false},
        {{"50% ...", "b"}, {"50% (1/2) x", "b"}, true},
        {{"50% ..."}, {"40% (1/2) x"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinesMatch(c.expected, 0, c.actual, 0), c.match);
}

TEST(ReadmeTest, EveryShellExampleRunsAsWritten) {
    const std::string source = test::SourceDir();
    const std::vector<TExample> examples =
        ShellExamples(test::ReadFileBytes(source + "/README.md"));
    ASSERT_GE(examples.size(), 5u);

    // A checkout as `make demo` leaves it: the sources the examples read,
    // the programs in build/bin, and the demo's task in build/demo. The
    // install and package tests put an installed linkvane-cli there instead.
    const char* installed = std::getenv("LINKVANE_README_BIN_DIR");
    const std::string binDir = installed && *installed ? installed : test::BinDir();
    test::TempDir dir;
    const fs::path top = dir.Path();
    fs::create_directories(top / "data");
    fs::create_directories(top / "scripts");
    fs::create_directories(top / "build");
    fs::copy(source + "/data/demo", top / "data/demo", fs::copy_options::recursive);
    fs::copy(source + "/scripts/demo.sh", top / "scripts/demo.sh");
    fs::create_directory_symlink(binDir, top / "build/bin");
    const bool hasWindow = fs::exists(top / "build/bin/linkvane");

    const auto run = [&](const std::string& Command, std::string& Output) {
        QProcess shell;
        shell.setWorkingDirectory(QString::fromStdString(top.string()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        shell.setProcessEnvironment(env);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"),
                     QString::fromStdString(Command)});
        shell.closeWriteChannel();
        if (!shell.waitForFinished(120000)) {
            shell.kill();
            shell.waitForFinished();
            Output = "(did not end)";
            return -1;
        }
        Output = shell.readAll().toStdString();
        return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    };
    std::string output;
    // What `make demo` does after building.
    ASSERT_EQ(run("bash scripts/demo.sh build", output), 0) << output;

    for (const TExample& example : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(example.Line) + ": " + example.Command);
        // The fixture did what these do.
        if (example.Command == "make demo")
            continue;
        if (example.Command.rfind("build/bin/linkvane ", 0) == 0 && !hasWindow)
            continue;
        const int status = run(example.Command, output);
        if (example.Output.empty())
            EXPECT_EQ(status, 0) << output;
        else
            EXPECT_TRUE(LinesMatch(example.Output, 0, Lines(output), 0)) << output;
    }
}

TEST(ReadmeTest, ShowsTheUsageOfEveryCommandAsTheProgramDoes) {
    const std::string readme = test::ReadFileBytes(test::SourceDir() + "/README.md");
    std::istringstream usage(cli::UsageText());
    for (std::string line; std::getline(usage, line);) {
        if (line.rfind("  linkvane-cli ", 0) == 0) {
            EXPECT_NE(readme.find("\n" + line.substr(2) + "\n"), std::string::npos)
                << "the README lacks: " << line.substr(2);
        }
    }
}

} // namespace
} // namespace linkvane
