/*
 * Checks the robots.txt reader against a table of rule cases, each parsed for the agent token
 * "Linkvane" and asked whether one path is allowed. The same table also goes through a Python
 * child process running the protego reader. Each comparison of the two verdicts must match the
 * case's OracleAgrees flag, so a disagreement is accepted only where the table marks it. Further
 * tests cover the disallow-everything rules, the Sitemap line extractor, the agent token taken
 * from a User-Agent string, and a star-heavy pattern that must still be matched quickly.
 */
#include "browser/fetch/RobotsTxt.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// One robots text, the path asked about, and the verdict expected for the agent "Linkvane". Name
// becomes the suffix of the generated test's name.
struct TRobotsRuleCase {
    const char* Name;
    const char* Text;
    const char* Path;
    bool Allowed;
    /// Whether the other reader of robots files that the tests ask (see
    /// OtherReaderAgrees) reads it alike; where it does not, it departs
    /// from RFC 9309 and we do not.
    bool OracleAgrees = true;
};

class RobotsRulesTest : public ::testing::TestWithParam<TRobotsRuleCase> {};

// Builds a fresh rules object for every case, so no case sees state left by another.
TEST_P(RobotsRulesTest, LongestRuleDecides) {
    const TRobotsRuleCase& c = GetParam();
    EXPECT_EQ(TRobotsRules(c.Text, "Linkvane").Allows(c.Path), c.Allowed);
}

// The table feeds both the parameterised test and OtherReaderAgrees, so a new case needs its last
// field set to false wherever the other reader decides differently. Example of the longest-match
// rule in LongerAllowWins: for "/a/ok/1", "Disallow: /a" matches 2 characters and "Allow: /a/ok"
// matches 5, so the allow decides.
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
    // The other reader takes "LINKVANE/2.0" as the whole token.
    {"CaseOfTheAgentIgnored", "User-agent: LINKVANE/2.0\nDisallow: /\n", "/a", false, false},
    {"CaseOfTheAgentIgnoredWithoutVersion", "User-agent: LinkVane\nDisallow: /\n", "/a", false},
    {"OurGroupReplacesTheStar",
     "User-agent: *\nDisallow: /a\n\nUser-agent: linkvane\nDisallow: /b\n", "/a", true},
    {"GroupOfSeveralAgents", "User-agent: other\nUser-agent: linkvane\nDisallow: /a\n", "/a",
     false},
    {"CommentsAndCrLf", "# rules\r\nUser-agent: * # all\r\nDisallow: /a # no\r\n", "/a", false},
    // RFC 9309, 2.2.2: the file itself is implicitly allowed; the other
    // reader does not know that.
    {"RobotsTxtItselfAlwaysAllowed", "User-agent: *\nDisallow: /\n", "/robots.txt", true, false},
    {"LinesWithoutColonIgnored", "User-agent *\nDisallow /\n", "/a", true},
    {"OurGroupWinsAlsoWhenItForbidsNothing",
     "User-agent: *\nDisallow: /\n\nUser-agent: Linkvane\nDisallow:\n", "/a", true},
    {"NonAsciiRuleMeetsTheEncodedPath", "User-agent: *\nDisallow: /caf\xC3\xA9\n",
     "/caf%C3%A9.html", false},
    {"HexDigitsOfEitherCase", "User-agent: *\nDisallow: /caf%c3%a9\n", "/caf%C3%A9.html", false},
    {"EscapedUnreservedIsTheCharacter", "User-agent: *\nDisallow: /%7Euser\n", "/~user/x", false},
    {"EscapedReservedStaysEscaped", "User-agent: *\nDisallow: /a%2Fb\n", "/a/b", true},
    {"EncodedRuleMeetsTheEncodedPath", "User-agent: *\nDisallow: /%E2%82%AC\n", "/%E2%82%AC/x",
     false},
    {"PathsAreCaseSensitive", "User-agent: *\nDisallow: /fish*\n", "/Fish.asp", true},
    {"StarAtTheEndIsAPrefix", "User-agent: *\nDisallow: /fish*\n", "/fish.html", false},
    {"AnchorRefusesMore", "User-agent: *\nDisallow: /*.php$\n", "/filename.php/", true},
    {"OnlyTheRootAllowed", "User-agent: *\nAllow: /$\nDisallow: /\n", "/", true},
    {"OnlyTheRootAllowedNotBelow", "User-agent: *\nAllow: /$\nDisallow: /\n", "/a", false},
    {"GroupsOfOneAgentCombine",
     "User-agent: Linkvane\nDisallow: /x\n\nUser-agent: *\nDisallow: /\n\nUser-agent: "
     "Linkvane\nDisallow: /y\n",
     "/x", false},
    {"GroupsOfOneAgentCombineBoth",
     "User-agent: Linkvane\nDisallow: /x\n\nUser-agent: *\nDisallow: /\n\nUser-agent: "
     "Linkvane\nDisallow: /y\n",
     "/y", false},
    {"OtherLinesInAGroupIgnored",
     "User-agent: *\nSitemap: http://h/s.xml\nCrawl-delay: 5\nDisallow: /a\n", "/a", false},
    {"RulesBeforeAnyAgentIgnored", "Disallow: /a\nUser-agent: *\nDisallow: /b\n", "/a", true},
    {"DirectivesInAnyCase", "user-agent: *\ndisallow: /a\n", "/a/b", false},
    {"OtherAgentsGroupIsNotOurs", "User-agent: otherbot\nDisallow: /\n", "/a", true},
};

// The case names must stay unique and valid as identifiers, since gtest turns each one into a test
// name.
INSTANTIATE_TEST_SUITE_P(Cases, RobotsRulesTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every case of the table as another reader of robots files reads it: the
// Python package the crawl benchmarks bring (python3-protego).
TEST(RobotsRulesTest, OtherReaderAgrees) {
    // Uses the absolute interpreter path when it exists; otherwise python3 is looked up on PATH.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    // The cases go to the script on stdin as a JSON array of {text, path} objects in table order,
    // so the i-th verdict that comes back belongs to kRuleCases[i].
    QJsonArray cases;
    for (const TRobotsRuleCase& c : kRuleCases) {
        cases.append(QJsonObject{{QStringLiteral("text"), QString::fromUtf8(c.Text)},
                                 {QStringLiteral("path"), QString::fromUtf8(c.Path)}});
    }
    QProcess oracle;
    // The script turns each path into a full address on host h and prints a JSON list with one
    // boolean per case.
    oracle.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import json, sys
from protego import Protego
verdicts = [Protego.parse(c["text"]).can_fetch("http://h" + c["path"], "Linkvane")
            for c in json.load(sys.stdin)]
print(json.dumps(verdicts))
)")});
    // If the process does not start, no interpreter was found.
    ASSERT_TRUE(oracle.waitForStarted()) << "python3 is needed (scripts/install-deps.sh)";
    oracle.write(QJsonDocument(cases).toJson());
    // Closing stdin ends the input that json.load reads. Without it the script would wait forever
    // and the 60 s wait below would fail.
    oracle.closeWriteChannel();
    ASSERT_TRUE(oracle.waitForFinished(60000));
    // A missing protego module shows up as a nonzero exit, so stderr is printed with the failure.
    ASSERT_EQ(oracle.exitCode(), 0) << "python3-protego is needed (scripts/install-deps.sh): "
                                    << oracle.readAllStandardError().toStdString();
    const QJsonArray verdicts = QJsonDocument::fromJson(oracle.readAllStandardOutput()).array();
    // A count mismatch would pair verdicts with the wrong cases, so the test stops here instead of
    // comparing.
    ASSERT_EQ(verdicts.size(), static_cast<qsizetype>(std::size(kRuleCases)));
    for (size_t i = 0; i < std::size(kRuleCases); ++i) {
        const TRobotsRuleCase& c = kRuleCases[i];
        const bool ours = TRobotsRules(c.Text, "Linkvane").Allows(c.Path);
        const bool theirs = verdicts[static_cast<qsizetype>(i)].toBool();
        // A case marked false must disagree. If the other reader ever starts agreeing with it,
        // this fails until the flag is changed.
        EXPECT_EQ(ours == theirs, c.OracleAgrees) << c.Name << ": ours " << ours;
    }
}

// Even with everything disallowed, /robots.txt stays allowed, as in the
// RobotsTxtItselfAlwaysAllowed case. The "/a?b" check shows that a query does not slip past the
// "/" rule.
TEST(RobotsRulesTest, DisallowAllLeavesOnlyTheFileItself) {
    const TRobotsRules rules = TRobotsRules::DisallowAll();
    EXPECT_FALSE(rules.Allows("/"));
    EXPECT_FALSE(rules.Allows("/a?b"));
    EXPECT_TRUE(rules.Allows("/robots.txt"));
}

// Each Sitemap value comes back in file order whatever group it sits in. "Sitemap:" with no value
// and the "sitemap-index" key add nothing.
TEST(RobotsSitemapsTest, EverySitemapLineInItsOrder) {
    // Sitemap lines stand outside the groups, in any letter case, with
    // comments cut off; other keys and empty values name none.
    EXPECT_EQ(RobotsSitemaps("User-agent: *\nSitemap: http://a.example/s1.xml # main\r\n"
                             "Disallow: /x\nSITEMAP:http://b.example/s2.xml.gz\n"
                             "Sitemap:\nsitemap-index: http://c.example/no\nAllow: /"),
              (std::vector<std::string>{"http://a.example/s1.xml", "http://b.example/s2.xml.gz"}));
    // Text with no lines gives an empty list rather than a failure.
    EXPECT_TRUE(RobotsSitemaps("").empty());
}

// The token is the product name of the last name/version pair in the string. "plain" has no such
// pair, so the result is empty.
TEST(RobotsAgentTokenTest, TheLastProductWithAVersion) {
    EXPECT_EQ(RobotsAgentToken("Mozilla/5.0 (X11; Linux x86_64) Linkvane/1.2.3"), "Linkvane");
    EXPECT_EQ(RobotsAgentToken("plain"), "");
}

// A backtracking matcher would try a number of splits that grows with each of the 60 stars. The
// path lacks the final "b", so the answer must be allowed. There is no timing assertion: a slow
// matcher shows up only as a hung or timed-out run.
TEST(RobotsRulesTest, ManyStarsStayFast) {
    // A pattern built to make naive matching explode.
    const std::string text = "User-agent: *\nDisallow: /" + std::string(60, '*') + "b$\n";
    const std::string path = "/" + std::string(5000, 'a');
    EXPECT_TRUE(TRobotsRules(text, "Linkvane").Allows(path));
}

} // namespace
} // namespace linkvane
