#include "browser/fetch/RobotsTxt.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

struct TRobotsRuleCase {
    const char* Name;
    const char* Text;
    const char* Path;
    bool Allowed;
};

class RobotsRulesTest : public ::testing::TestWithParam<TRobotsRuleCase> {};

TEST_P(RobotsRulesTest, LongestRuleDecides) {
    const TRobotsRuleCase& c = GetParam();
    EXPECT_EQ(TRobotsRules(c.Text, "Linkvane").Allows(c.Path), c.Allowed);
}

const TRobotsRuleCase kRuleCases[] = {
    {"EmptyFileAllows", "", "/a", true},
    {"PrefixDisallows", "User-agent: *\nDisallow: /a\n", "/ab/c", false},
    {"OtherPrefixAllows", "User-agent: *\nDisallow: /a\n", "/b", true},
    {"EmptyDisallowAllows", "User-agent: *\nDisallow:\n", "/a", true},
    {"LongerAllowWins", "User-agent: *\nDisallow: /a\nAllow: /a/ok\n", "/a/ok/1", true},
    {"LongerDisallowWins", "User-agent: *\nAllow: /a\nDisallow: /a/no\n", "/a/no", false},
    {"AllowWinsATie", "User-agent: *\nDisallow: /a\nAllow: /a\n", "/a", true},
    {"StarInThePattern", "User-agent: *\nDisallow: /*/secret\n", "/x/y/secret/z", false},
    {"EndAnchor", "User-agent: *\nDisallow: /*.pdf$\n", "/doc.pdf?x=1", true},
    {"EndAnchorMatchesTheEnd", "User-agent: *\nDisallow: /*.pdf$\n", "/d/doc.pdf", false},
    {"QueryIsPartOfThePath", "User-agent: *\nDisallow: /s?q=\n", "/s?q=1", false},
    {"CaseOfTheAgentIgnored", "User-agent: LINKVANE/2.0\nDisallow: /\n", "/a", false},
    {"OurGroupReplacesTheStar",
     "User-agent: *\nDisallow: /a\n\nUser-agent: linkvane\nDisallow: /b\n", "/a", true},
    {"GroupOfSeveralAgents", "User-agent: other\nUser-agent: linkvane\nDisallow: /a\n", "/a",
     false},
    {"CommentsAndCrLf", "# rules\r\nUser-agent: * # all\r\nDisallow: /a # no\r\n", "/a", false},
    {"RobotsTxtItselfAlwaysAllowed", "User-agent: *\nDisallow: /\n", "/robots.txt", true},
    {"LinesWithoutColonIgnored", "User-agent *\nDisallow /\n", "/a", true},
    {"OurGroupWinsAlsoWhenItForbidsNothing",
     "User-agent: *\nDisallow: /\n\nUser-agent: Linkvane\nDisallow:\n", "/a", true},
    {"NonAsciiRuleMeetsTheEncodedPath", "User-agent: *\nDisallow: /caf\xC3\xA9\n",
     "/caf%C3%A9.html", false},
    {"HexDigitsOfEitherCase", "User-agent: *\nDisallow: /caf%c3%a9\n", "/caf%C3%A9.html", false},
    {"EscapedUnreservedIsTheCharacter", "User-agent: *\nDisallow: /%7Euser\n", "/~user/x", false},
    {"EscapedReservedStaysEscaped", "User-agent: *\nDisallow: /a%2Fb\n", "/a/b", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RobotsRulesTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RobotsRulesTest, DisallowAllLeavesOnlyTheFileItself) {
    const TRobotsRules rules = TRobotsRules::DisallowAll();
    EXPECT_FALSE(rules.Allows("/"));
    EXPECT_FALSE(rules.Allows("/a?b"));
    EXPECT_TRUE(rules.Allows("/robots.txt"));
}

TEST(RobotsAgentTokenTest, TheLastProductWithAVersion) {
    EXPECT_EQ(RobotsAgentToken("Mozilla/5.0 (X11; Linux x86_64) Linkvane/1.2.3"), "Linkvane");
    EXPECT_EQ(RobotsAgentToken("plain"), "");
}

TEST(RobotsRulesTest, ManyStarsStayFast) {
    // A pattern built to make naive matching explode.
    const std::string text = "User-agent: *\nDisallow: /" + std::string(60, '*') + "b$\n";
    const std::string path = "/" + std::string(5000, 'a');
    EXPECT_TRUE(TRobotsRules(text, "Linkvane").Allows(path));
}

} // namespace
} // namespace linkvane
