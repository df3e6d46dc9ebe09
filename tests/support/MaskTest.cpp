// Wildcard masks: matching rules and the compile errors.
#include "support/Mask.h"

#include <gtest/gtest.h>

#include <string>

namespace linkvane {
namespace {

// One mask, one text, and whether the mask must match the whole text.
struct MatchCase {
    std::string Mask;
    std::string Text;
    bool Matches;
};

// Lets gtest print a failing case as its mask and text.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << "'" << c.Mask << "' on '" << c.Text << "'";
}

class MaskMatchTest : public ::testing::TestWithParam<MatchCase> {};

// Each case compiles its own mask; a compile error would escape as an exception and fail the case.
TEST_P(MaskMatchTest, Matches) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(TMask(c.Mask).Matches(c.Text), c.Matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaskMatchTest,
    ::testing::Values(
        // Whole-text matching, letters without case.
        MatchCase{"*.htm", "A.HTM", true}, MatchCase{"*.htm", "a.html", false},
        MatchCase{"abc", "ABC", true}, MatchCase{"abc", "abcd", false},
        MatchCase{"abc", "ab", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
        MatchCase{"*", "", true}, MatchCase{"*", "anything", true},
        // "?" is one byte; after "*" it adds nothing.
        MatchCase{"a?b", "axb", true}, MatchCase{"a?b", "ab", false}, MatchCase{"a*?b", "ab", true},
        MatchCase{"a*??b", "ab", true}, MatchCase{"*?", "", true}, MatchCase{"?", "", false},
        MatchCase{"??", "abc", false},
        // Skips and backtracking to the latest skip.
        MatchCase{"a*", "a", true}, MatchCase{"*a", "ba", true}, MatchCase{"*a", "ab", false},
        MatchCase{"*ab", "aab", true}, MatchCase{"*aab", "aaab", true},
        MatchCase{"*a*b", "xaxxb", true}, MatchCase{"*a*b", "xbxxa", false},
        MatchCase{"a*b*c", "abbbcbc", true}, MatchCase{"a*b?c", "abxbxc", true},
        MatchCase{"*x*x*x*y", "xxxxxxxxxxxxxxxxxxxxxxx", false},
        MatchCase{"http://*.example.com/*", "HTTP://www.Example.com/a/b.html", true},
        MatchCase{"http://*.example.com/*", "http://example.com/", false},
        // Sets.
        MatchCase{"[!0-9]*", "7up", false}, MatchCase{"[!0-9]*", "up7", true},
        MatchCase{"[a-c]x", "Bx", true}, MatchCase{"[a-c]x", "dx", false},
        MatchCase{"[A-C]x", "bx", true}, MatchCase{"[!a-c]x", "Bx", false},
        MatchCase{"[xyz]", "Y", true}, MatchCase{"[a-cx-z]", "y", true},
        MatchCase{"[*?]", "?", true}, MatchCase{"[*?]", "a", false},
        MatchCase{"*[0-9]", "page12", true}, MatchCase{"[z-a]", "m", false},
        // Characters, not bytes, folded as the text search folds them.
        MatchCase{"\xC3\xA9", "\xC3\x89", true},
        MatchCase{"a?b",
                  "a\xC3\xA4"
                  "b",
                  true},
        MatchCase{"??", "\xC3\xA4", false}, MatchCase{"*/?", "/\xE2\x82\xAC", true},
        MatchCase{"[\xC3\xA4]", "\xC3\x84", true}, MatchCase{"[!\xC3\xA4]", "\xC3\x84", false},
        MatchCase{"[\xC3\xA0-\xC3\xBF]", "\xC3\x89", true}, MatchCase{"[a-z]", "\xC3\xA4", false},
        MatchCase{"[\xCF\x83]", "\xCF\x82", true}, MatchCase{"k", "\xE2\x84\xAA", true},
        MatchCase{"*\xC3\xBC*", "M\xC3\x9CNCHEN", true},
        // A byte outside every valid character is one character of its own.
        MatchCase{"a?b",
                  "a\xFF"
                  "b",
                  true},
        MatchCase{"a\xFF", "a\xFF", true}, MatchCase{"?", "\xC3", true},
        MatchCase{"\xC3\xA4", "\xC3", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Position is counted in characters, starting at 1. [a is two characters long and reports 3, one
// past its end, and äö[ reports 4, where counting bytes would have given 6.
struct InvalidCase {
    const char* Name;
    std::string Mask;
    int Position;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    *os << c.Name;
}

class MaskInvalidTest : public ::testing::TestWithParam<InvalidCase> {};

// Only EMaskException is caught, and its message must name the mask and the position in this fixed
// wording.
TEST_P(MaskInvalidTest, RaisesWithPosition) {
    const InvalidCase& c = GetParam();
    try {
        TMask mask(c.Mask);
        // Reached only when the constructor accepted a mask it should have refused.
        FAIL() << "compiled";
    } catch (const EMaskException& e) {
        EXPECT_EQ(e.Message(),
                  "'" + c.Mask + "' is an invalid mask at (" + std::to_string(c.Position) + ")");
    }
}

// Returns s repeated n times; an n of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// DashAfterRange reports 5, the second dash of [a-c-e]. EndCountsAsSkipStep is thirty *a pairs
// plus a star, 61 characters, and reports 62 because the end of the mask also counts as a skip
// step.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskInvalidTest,
    ::testing::Values(InvalidCase{"MissingClose", "[a", 3}, InvalidCase{"OnlyOpen", "x[", 3},
                      InvalidCase{"EmptySet", "[]", 2}, InvalidCase{"EmptyNegatedSet", "[!]", 3},
                      InvalidCase{"DashFirst", "[-a]", 2}, InvalidCase{"DashAfterNot", "[!-a]", 3},
                      InvalidCase{"DashLast", "[a-]", 3},
                      InvalidCase{"DashAfterRange", "[a-c-e]", 5},
                      InvalidCase{"RangeWithoutEnd", "[a-", 4},
                      InvalidCase{"PositionInCharacters", "\xC3\xA4\xC3\xB6[", 4},
                      InvalidCase{"ThirtyOneSkipSteps", Repeat("*a", 31), 62},
                      InvalidCase{"EndCountsAsSkipStep", Repeat("*a", 30) + "*", 62}),
    [](const auto& info) { return std::string(info.param.Name); });

// Thirty *a pairs is the most these cases allow, while a long mask without a star has no skip
// steps and so is not held back by that limit.
TEST(MaskTest, ThirtySkipStepsAndLongMasksWithoutStarsCompile) {
    EXPECT_TRUE(TMask(Repeat("*a", 30)).Matches(Repeat("xa", 30)));
    const std::string longUrl = "http://" + Repeat("sub.", 50) + "example.com/index.html";
    EXPECT_TRUE(TMask(longUrl).Matches(longUrl));
    // The hundred question marks after the star need no characters, so x alone matches.
    EXPECT_TRUE(TMask("*" + Repeat("?", 100) + "x").Matches("x"));
}

TEST(MaskTest, MasksMatchBinaryTexts) {
    // The length is passed so the string keeps the zero byte instead of stopping at it; the
    // question mark and the star step over that byte like any other character.
    const std::string text("a\0b", 3);
    EXPECT_TRUE(TMask("a?b").Matches(text));
    EXPECT_TRUE(TMask(std::string("*\0*", 3)).Matches(text));
    EXPECT_FALSE(TMask("ab").Matches(text));
}

} // namespace
} // namespace linkvane
