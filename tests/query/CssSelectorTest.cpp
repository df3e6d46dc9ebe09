// CSS selectors as paths: parse errors and where they point, the relative
// queries from a collected element (:scope), and what browsers do not
// decide for us (the "s" flag, pseudo-elements, very deep nesting).
#include "testlib/QueryTestUtil.h"

#include "support/Exception.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using test::Describe;

// Returns the exception message when ParseNodePath throws, and otherwise "css" or "nodepath" by
// the parsed path's Css flag, so one string covers both success and failure. For example,
// "css:a[href" parses and yields "css".
std::string ParseMessage(const std::string& Text) {
    TNodePath path;
    try {
        ParseNodePath(path, Text);
    } catch (const Exception& e) {
        return e.Message();
    }
    return path.Css ? "css" : "nodepath";
}

// Positions are 1-based characters within the selector after the "css:" prefix. In 'div..a'
// position 5 is the second dot, and in 'a >' position 4 lies one past the end, where the missing
// selector would begin. In the 'ü…' case the ü counts as one position, so the stray 'z' lands at
// 17.
TEST(CssSelectorTest, ParseErrorsNameThePosition) {
    const struct {
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"css:div.card a.title", "css"},
        {"  CSS: a  ", "css"},
        {"css:a[href", "css"}, // an open block closes at the end, as in style sheets
        {".A", "nodepath"},
        {"css:", "CSS selector '' is invalid at position 1: a selector is missing"},
        {"css:div..a",
         "CSS selector 'div..a' is invalid at position 5: a class name must follow '.'"},
        {"css:a >", "CSS selector 'a >' is invalid at position 4: a selector is missing"},
        {"css:> a", "CSS selector '> a' is invalid at position 1: a selector must come before '>'"},
        {"css:a,", "CSS selector 'a,' is invalid at position 3: a selector is missing"},
        {"css:a::before",
         "CSS selector 'a::before' is invalid at position 2: pseudo-elements select no element"},
        {"css:a:nope",
         "CSS selector 'a:nope' is invalid at position 3: unknown pseudo-class ':nope'"},
        {"css:li:nth-child(2n+)",
         "CSS selector 'li:nth-child(2n+)' is invalid at position 17: an integer without sign is "
         "expected"},
        {"css:ü:is(a) b c[x=y z]",
         "CSS selector 'ü:is(a) b c[x=y z]' is invalid at position 17: unexpected name 'z'"},
        {"css::has(:has(a))", "CSS selector ':has(:has(a))' is invalid at position 6: ':has' "
                              "cannot stand inside ':has'"},
        {"css:#1a", "CSS selector '#1a' is invalid at position 1: '#1a' is no valid id"},
        {"css:ns|a",
         "CSS selector 'ns|a' is invalid at position 1: namespace 'ns' is not declared"},
        {"css:a b:not()",
         "CSS selector 'a b:not()' is invalid at position 9: a selector is missing"},
    };
    // Streaming the input makes a failure name the case that broke.
    for (const auto& c : cases)
        EXPECT_EQ(ParseMessage(c.Text), c.Expected) << c.Text;
}

// Parses one fixed document. Its .list holds card c1 (a1 inside an h3, b1, p1 and the nested card
// inner with a2), card c2 (p2) and p#after (a3, a4).
class CssQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        document = ParseHtmlDocument(
            "<!DOCTYPE html><body><div class=list>"
            "<div class=card id=c1><h3><a id=a1 href=/1>One</a></h3><a id=b1 href=/b>Buy</a>"
            "<span class=price id=p1>1</span><div class=card id=inner><a id=a2 href=/2>In</a>"
            "</div></div>"
            "<div class=card id=c2><span class=price id=p2>2</span></div>"
            "<p id=after><a id=a3 HREF=/X.Pdf>PDF</a><a id=a4 href=/y.pdf lang=EN>pdf</a></p>"
            "</div></body>");
        engine.SetDocument(document);
    }
    std::string Relative(const std::string& From, const std::string& Path) {
        // The start element is looked up by id, and Describe gives "-" when no node comes back.
        return Describe(engine.GetRelativeNode(test::ById(document, From), Path));
    }
    std::string Collection(const std::string& Path) {
        std::vector<int32_t> positions;
        // GetNodeCollection fills positions, which are paired with the items in the described
        // result.
        return test::DescribePositions(engine.GetNodeCollection(Path, positions), positions);
    }

    TNode document;
    TCoreDataExtractor engine;
};

// ":scope > a" from c1 gives b1 because a1 sits inside the h3. ".list > :scope a" fails from
// inner, whose parent is c1 and not .list. c2 is nth-last-child(2) among c1, c2 and p#after.
// "div:not(:scope) > a" reaches a2 through inner, and the empty path returns the start itself.
TEST_F(CssQueryTest, RelativePathsStartBelowTheCollectedElement) {
    const struct {
        const char* From;
        std::string Path;
        std::string Expected;
    } cases[] = {
        {"c1", "css:a", "a1"},
        {"c1", "css::scope > a", "b1"},
        {"c1", "css::scope a", "a1"},
        {"c1", "css::scope > div > a", "a2"},
        {"c1", "css:.price", "p1"},
        {"c2", "css:a", "-"},
        {"c1", "css::scope", "-"},            // never the element itself
        {"c1", "css::scope + div span", "-"}, // never beside it
        {"inner", "css:.card :scope a", "a2"},
        {"inner", "css:.list > :scope a", "-"},
        {"c1", "css:.list > :scope a", "a1"},
        {"c2", "css::scope:nth-last-child(2) > .price", "p2"},
        {"c1", "css:div:not(:scope) > a", "a2"},
        {"c1", "css:a:is(:scope > *)", "b1"},
        {"a1", "", "a1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Relative(c.From, c.Path), c.Expected) << c.From << " " << c.Path;
}

TEST_F(CssQueryTest, ScopeOfTheDocumentIsItsRootElement) {
    // At document level :scope is the HTML root. The value flag i lets a3's "/X.Pdf" match, and
    // its HREF attribute name in upper case still counts.
    EXPECT_EQ(Collection("css::scope > body a[href$='.pdf' i]"), "0=a3 1=a4");
    EXPECT_EQ(Collection("css::scope"), "0=HTML");
    // GetNodeByPath answers the first match in document order, or "-" when nothing matches.
    EXPECT_EQ(Describe(engine.GetNodeByPath("css:.card .price")), "p1");
    EXPECT_EQ(Describe(engine.GetNodeByPath("css:.none")), "-");
}

// a3 drops out of the plain [href$='.pdf'] because its value differs in case. The flag letter
// itself may be upper case, as "S" shows.
TEST_F(CssQueryTest, CaseOfAttributeValues) {
    // "s" compares exactly even where HTML ignores case (lang); "i" ignores
    // it anywhere; attribute names ignore it always.
    const struct {
        std::string Path;
        std::string Expected;
    } cases[] = {
        {"css:[href$='.pdf']", "0=a4"}, {"css:[HREF$='.pdf' i]", "0=a3 1=a4"},
        {"css:[href$='.PDF' s]", ""},   {"css:[lang=en]", "0=a4"},
        {"css:[lang=en s]", ""},        {"css:[lang=EN S]", "0=a4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Collection(c.Path), c.Expected) << c.Path;
}

TEST_F(CssQueryTest, DeepNestingNeedsNoDeepStack) {
    // Even levels add ":not(:not(" and odd levels ":is(", each with matching closers. The doubled
    // negation and :is leave the match unchanged, so the 100000 levels must still find exactly a1.
    constexpr int Depth = 100000;
    std::string nested;
    for (int i = 0; i < Depth; ++i)
        nested += i % 2 ? ":is(" : ":not(:not(";
    nested += "#a1";
    for (int i = 0; i < Depth; ++i)
        nested += i % 2 ? ")" : "))";
    EXPECT_EQ(Collection("css:a" + nested), "0=a1");
    std::string open(Depth, '(');
    // 100000 unclosed '(' after :not must not parse as a selector, unlike the open '[' that closes
    // at the end.
    EXPECT_NE(ParseMessage("css:a:not" + open), "css");
}

} // namespace
} // namespace linkvane
