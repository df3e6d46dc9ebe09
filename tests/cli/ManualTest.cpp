// The user's manual against the command-line tool: every command's synopsis
// and every option the tool knows are described, and so are the messages a
// run reports.
#include "cli/Cli.h"
#include "runner/RunTexts.h"

#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace linkvane {
namespace {

/// The manual's text with its character references for <, >, & and the
/// non-breaking space read, so that code in it reads as typed.
std::string ManualText() {
    std::string text = test::ReadFileBytes(test::SourceDir() + "/data/Help/Linkvane.htm");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                   {"&gt;", ">"},
                                   {"&nbsp;", " "},
                                   {"&amp;", "&"}}) {
        for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size())
            text.replace(p, from.size(), to);
    }
    return text;
}

/// The usage lines of `linkvane-cli --help`, without their indent.
std::vector<std::string> UsageLines() {
    std::vector<std::string> lines;
    std::istringstream in(cli::UsageText());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("  linkvane-cli ", 0) == 0)
            lines.push_back(line.substr(2));
    return lines;
}

TEST(ManualTest, DescribesEveryCommandAndOption) {
    const std::string manual = ManualText();
    ASSERT_FALSE(manual.empty());
    const std::vector<std::string> usage = UsageLines();
    ASSERT_GE(usage.size(), 4u);
    const std::regex option(R"((--[a-z][a-z-]*))");
    std::set<std::string> options;
    for (const std::string& line : usage) {
        // The manual's synopsis of the tool shows each line as the tool does.
        const size_t at = manual.find(line);
        EXPECT_TRUE(at != std::string::npos &&
                    (manual[at + line.size()] == '\n' || manual[at + line.size()] == '<'))
            << "the manual's synopsis lacks: " << line;
        std::istringstream words(line);
        std::string program, command;
        words >> program >> command;
        const auto help = cli::CommandHelpText(command);
        if (!help || command == "help")
            continue;
        EXPECT_NE(manual.find("<h3 id=\"cli-" + command + "\">"), std::string::npos)
            << "no section for the command " << command;
        for (std::sregex_iterator it(help->begin(), help->end(), option), end; it != end; ++it)
            options.insert((*it)[1]);
    }
    EXPECT_GE(options.size(), 5u);
    for (const std::string& name : options)
        EXPECT_NE(manual.find("<code>" + name), std::string::npos)
            << "the manual does not describe the option " << name;
}

TEST(ManualTest, ExplainsTheMessagesOfARun) {
    const std::string manual = ManualText();
    const std::string notLoaded = NotLoadedReport(2);
    ASSERT_EQ(notLoaded.rfind("2 ", 0), 0u);
    for (const std::string& text :
         {std::string("Task Finished! Got N Records."), "N" + notLoaded.substr(1),
          std::string("Cannot open URL: reason"), std::string("Disallowed by robots.txt"),
          std::string("no such table"), std::string("Held by another worker"),
          LostClaimMessage("N", "WORKER"), std::string("Unknown browser engine: browser"),
          std::string("Cannot read the CA file"), std::string("install that package"),
          std::string("SIGTERM"), std::string("SIGHUP")})
        EXPECT_NE(manual.find(text), std::string::npos) << "the manual never mentions: " << text;
}

} // namespace
} // namespace linkvane
