// The shell completions made from the option tables, run in bash as the
// shell runs them.
#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "testlib/TestUtil.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

namespace linkvane {
namespace {

/// What the bash completion offers for the words of a command line whose
/// last word is being typed.
std::string Complete(const std::string& Folder, const std::string& Words) {
    // The command line is pasted unquoted into a bash array, so a trailing '' stands for an empty
    // word being typed. COMP_CWORD is the index of the last word, _linkvane_cli from the sourced
    // script fills COMPREPLY, and echo joins the offers with spaces. The working directory is
    // Folder, so file-name offers list its files.
    QProcess bash;
    bash.setWorkingDirectory(QString::fromStdString(Folder));
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"),
                QString::fromStdString("source '" + test::BinDir() +
                                       "/../completions/linkvane-cli'; COMP_WORDS=(" + Words +
                                       "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                       "_linkvane_cli; echo \"${COMPREPLY[*]}\"")});
    bash.waitForFinished();
    // Trimming drops echo's newline, so an empty offer compares equal to "".
    return bash.readAllStandardOutput().trimmed().toStdString();
}

TEST(CompletionTest, BashOffersCommandsOptionsAndValues) {
    const std::string bashFile = test::BinDir() + "/../completions/linkvane-cli";
    ASSERT_TRUE(std::filesystem::exists(bashFile));
    test::TempDir dir;
    // Two empty files give file-name completion something to match: "t" and "ta" match both.
    dir.Write("task.lvt", "");
    dir.Write("tasks.batch", "");
    const struct {
        std::string words, offered;
    } cases[] = {
        {"linkvane-cli ''", "check help new query queue run show --help --version"},
        {"linkvane-cli q", "query queue"},
        {"linkvane-cli queue --j", "--json"},
        {"linkvane-cli run --e", "--engine"},
        {"linkvane-cli run -e ''", "static browser"},
        {"linkvane-cli run --format j", "jsonl"},
        {"linkvane-cli query -f ''", "tsv jsonl csv"},
        {"linkvane-cli run --set ''", ""},
        {"linkvane-cli run --ur", "--urls"},
        {"linkvane-cli run --urls t", "task.lvt tasks.batch"},
        {"linkvane-cli run -o task.lvt ta", "task.lvt tasks.batch"},
        {"linkvane-cli help s", "show"},
        {"linkvane-cli show --he", "--help"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(dir.Path(), c.words), c.offered) << c.words;
}

TEST(CompletionTest, EveryOptionOfTheHelpTextsIsOffered) {
    const std::string bash = test::ReadFileBytes(test::BinDir() + "/../completions/linkvane-cli");
    const std::string zsh = test::ReadFileBytes(test::BinDir() + "/../completions/_linkvane-cli");
    EXPECT_EQ(zsh.rfind("#compdef linkvane-cli\n", 0), 0u);
    for (const char* command : {"run", "query"}) {
        const std::string help = *cli::CommandHelpText(command);
        // Each help line starting with a newline and two spaces then "-" describes an option. at +
        // 3 skips those three characters, and the name ends at the first space, comma or newline.
        // For example "\n  -q, --quiet" yields "-q", so only the first name on a line is checked.
        for (size_t at = help.find("\n  -"); at != std::string::npos;
             at = help.find("\n  -", at + 1)) {
            const size_t end = help.find_first_of(" ,\n", at + 3);
            const std::string option = help.substr(at + 3, end - at - 3);
            // In the bash file the name must stand as a whole word, after a space or an opening
            // quote. In the zsh file it must appear as 'name[ with its description in brackets.
            const bool inList = bash.find(" " + option + " ") != std::string::npos ||
                                bash.find("\"" + option + " ") != std::string::npos;
            EXPECT_TRUE(inList) << option;
            EXPECT_NE(zsh.find("'" + option + "["), std::string::npos) << option;
        }
    }
}

TEST(CompletionTest, BothFilesOfferEveryOptionOfEveryCommand) {
    const std::string bash = test::ReadFileBytes(test::BinDir() + "/../completions/linkvane-cli");
    const std::string zsh = test::ReadFileBytes(test::BinDir() + "/../completions/_linkvane-cli");
    // The build writes the files the program writes.
    EXPECT_EQ(bash, cli::CompletionScript("bash", cli::CommandNames()));
    EXPECT_EQ(zsh, cli::CompletionScript("zsh", cli::CommandNames()));
    size_t seen = 0;
    for (const std::string& command : cli::CommandNames()) {
        // Each command has a case branch: "    run)" then a newline in bash, "    run) " in zsh.
        const size_t bashAt = bash.find("\n    " + command + ")\n");
        const size_t zshAt = zsh.find("\n    " + command + ") ");
        ASSERT_NE(bashAt, std::string::npos) << command;
        ASSERT_NE(zshAt, std::string::npos) << command;
        // The words bash offers after a "-".
        const size_t opts = bash.find("opts=\"", bashAt) + 6;
        const std::string bashCase = " " + bash.substr(opts, bash.find('"', opts) - opts) + " ";
        // The zsh branch runs up to its ";;" line, so names are only found inside that command's
        // branch.
        const std::string zshCase = zsh.substr(zshAt, zsh.find(";;\n", zshAt) - zshAt);
        for (const cli::TOptionInfo& option : cli::CommandOptions(command)) {
            for (const std::string& name : option.Names) {
                EXPECT_NE(bashCase.find(" " + name + " "), std::string::npos) << command << name;
                EXPECT_NE(zshCase.find("'" + name + "["), std::string::npos) << command << name;
                ++seen;
            }
        }
    }
    // A lower bound so the check fails if the loops find almost no options.
    EXPECT_GT(seen, 30u);
}

TEST(CompletionTest, ZshReadsItsFile) {
    // Texts from the tables are quoted into the file: a quote or bracket
    // left bare would break the whole file.
    QProcess zsh;
    // zsh -n parses the file without running it. A non-zero exit means a syntax error.
    zsh.start(QStringLiteral("zsh"),
              {QStringLiteral("-n"),
               QString::fromStdString(test::BinDir() + "/../completions/_linkvane-cli")});
    ASSERT_TRUE(zsh.waitForFinished()) << "zsh is needed (scripts/install-deps.sh)";
    EXPECT_EQ(zsh.exitCode(), 0) << zsh.readAllStandardError().toStdString();
}

} // namespace
} // namespace linkvane
