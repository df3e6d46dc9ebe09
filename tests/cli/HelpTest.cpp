/*
 * Runs linkvane-cli through RunCli and checks what it prints for help, usage errors and its
 * version. The overall usage must name every command. "help NAME" and a command's own -h or --help
 * must print the same text. A bad command line must exit with status 2 and end its error output
 * with that command's usage line. Status, stdout and stderr are checked separately, so output on
 * the wrong stream fails even when the text is right.
 */
#include "CliTestUtil.h"

#include "support/Version.h"

#include <gtest/gtest.h>
#include <regex>

namespace linkvane {
namespace {

using test::RunCli;

TEST(HelpTest, UsageListsEveryCommandAndHelpDescribesEach) {
    const auto usage = RunCli({"--help"});
    EXPECT_EQ(usage.Status, 0);
    EXPECT_EQ(usage.Err, "");
    // "help" without a name prints the same text as --help.
    EXPECT_EQ(RunCli({"help"}).Out, usage.Out);
    EXPECT_NE(usage.Out.find("linkvane-cli --help | --version | -V\n"), std::string::npos);
    for (const std::string name : {"run", "query", "check", "show", "new", "queue", "help"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(usage.Out.find("\n  linkvane-cli " + name + " "), std::string::npos) << usage.Out;
        const auto help = RunCli({"help", name});
        EXPECT_EQ(help.Status, 0);
        EXPECT_EQ(help.Err, "");
        // The usage line, a blank line, then the description.
        const size_t lineEnd = help.Out.find("\n\n");
        ASSERT_NE(lineEnd, std::string::npos) << help.Out;
        const std::string usageLine = help.Out.substr(0, lineEnd + 1);
        EXPECT_EQ(usageLine.rfind("usage: linkvane-cli " + name + " ", 0), 0u) << help.Out;
        // At least 40 bytes after the usage line, so the description is not empty.
        EXPECT_GT(help.Out.size(), lineEnd + 40) << help.Out;
        EXPECT_NE(help.Out.find("Exit status: 0"), std::string::npos);
        if (name != "help") {
            // A usage error of the command shows the same line.
            const auto wrong = RunCli({name, "--no-such-option", "a", "b", "c"});
            EXPECT_EQ(wrong.Status, 2);
            // std::min keeps substr in range when stderr is shorter than the usage line.
            EXPECT_EQ(
                wrong.Err.substr(wrong.Err.size() - std::min(wrong.Err.size(), usageLine.size())),
                usageLine);
        }
    }
    // Every option of a command is described in its help.
    const auto run = RunCli({"help", "run"}).Out;
    for (const char* option :
         {"-e static|browser, --engine", "-s KEY=VALUE, --set KEY=VALUE", "-q, --quiet",
          "-o FILE|-, --output", "-f tsv|jsonl|csv", "-v, --verbose", "--urls FILE|-"}) {
        EXPECT_NE(run.find(std::string("\n  ") + option), std::string::npos) << option;
    }
    const auto query = RunCli({"help", "query"}).Out;
    for (const char* option : {"-e static|browser, --engine", "--base-url", "-f tsv|jsonl"}) {
        EXPECT_NE(query.find(std::string("\n  ") + option), std::string::npos) << option;
    }
}

TEST(HelpTest, HelpOptionOfACommandAndShortOptions) {
    for (const std::string name : {"run", "query", "check", "show", "new", "queue"}) {
        for (const char* option : {"-h", "--help"}) {
            // A help option anywhere on the line wins, even among stray words like "x" and "y".
            const auto r = RunCli({name, "x", option, "y"});
            EXPECT_EQ(r.Status, 0) << name << option;
            EXPECT_EQ(r.Out, RunCli({"help", name}).Out);
            EXPECT_EQ(r.Err, "");
        }
    }
    // After "--" it is an argument.
    EXPECT_EQ(RunCli({"query", "--", "-h", "A"}).Status, 3);
    EXPECT_EQ(RunCli({"run", "--", "-h"}).Err, "linkvane-cli: task file \"-h\" does not exist\n");
    // Two task files after "--" is a usage error.
    EXPECT_EQ(RunCli({"run", "--", "a.lvt", "b.lvt"}).Status, 2);
    // Short -q and -s are accepted, and the unknown key is named in the error.
    const auto quiet = RunCli({"run", "-q", "-s", "NoSuchKey=1", "x.lvt"});
    EXPECT_NE(quiet.Err.find("NoSuchKey"), std::string::npos);
    const auto engine = RunCli({"run", "-e", "warp", "x.lvt"});
    EXPECT_NE(engine.Err.find("Unknown browser engine: warp"), std::string::npos);
    EXPECT_NE(RunCli({"query", "-e", "warp", "p.html", "A"}).Err.find("engine: warp"),
              std::string::npos);
}

TEST(HelpTest, UnknownCommandsAndStrayArgumentsAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"help", "nosuch"}, "linkvane-cli help: unknown command 'nosuch'\nusage:\n"},
        {{"help", "run", "show"}, "usage:\n"},
        // One line and where to look, not the whole usage.
        {{"nosuch"},
         "linkvane-cli: unknown command 'nosuch'; 'linkvane-cli --help' lists the commands\n"},
        {{}, "usage:\n"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli(c.args);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(r.Out, "");
        // Only the start of stderr is checked, because some messages go on with the usage text.
        EXPECT_EQ(r.Err.rfind(c.message, 0), 0u) << r.Err;
    }
}

TEST(HelpTest, VersionIsTheProgramVersion) {
    const auto r = RunCli({"--version"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.Out, std::string("linkvane-cli ") + ProgramVersion() + "\n");
    // The version must be three dot-separated numbers.
    EXPECT_TRUE(std::regex_match(ProgramVersion(), std::regex(R"(\d+\.\d+\.\d+)")))
        << ProgramVersion();
}

} // namespace
} // namespace linkvane
