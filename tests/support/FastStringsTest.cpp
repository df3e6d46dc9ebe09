// Substring searches, the text helpers built on them and the star pattern
// matcher.
#include "support/FastStrings.h"
#include "support/CaseFold.h"
#include "support/Exception.h"
#include "support/FastStringUtils.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QChar>
#include <QList>
#include <QString>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace linkvane {
namespace {

using SearchFn = int32_t (*)(std::string_view, std::string_view, int32_t, int32_t, int32_t);

struct SearchCase {
    const char* Name;
    SearchFn Fn;
    std::string Text;
    std::string Pattern;
    int32_t TextLen; // -1: the whole text
    int32_t StartPos;
    int32_t Expected;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.Name;
}

// Returns the character count of a UTF-8 text as the int32_t the searches take. Positions and
// lengths are in characters, so a two-byte "é" counts once.
int32_t Chars(std::string_view s) {
    return static_cast<int32_t>(CharCount(s));
}

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsExpectedPosition) {
    const SearchCase& c = GetParam();
    // A TextLen of -1 stands for the whole text in characters. Any other value is passed through
    // unchanged, so it can end the text before a match: in "xxabcabc" with TextLen 7, the "abc" at
    // 6 would end at 8 and is not found.
    const int32_t textLen = c.TextLen < 0 ? Chars(c.Text) : c.TextLen;
    // The pattern length is always computed from the pattern itself. The arguments go in the order
    // text, pattern, text length, pattern length and 1-based start position; 0 means no match.
    EXPECT_EQ(c.Fn(c.Text, c.Pattern, textLen, Chars(c.Pattern), c.StartPos), c.Expected);
}

// The name generator takes each case's Name, so every name must be unique and made only of
// letters, digits and underscores. In "BackwardStartPastFit", the start 7 with a 3-character
// pattern would run past 8, so the search begins at the last fitting position, 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    ::testing::Values(
        SearchCase{"ForwardFrom1", SearchForward, "xxabcabc", "abc", -1, 1, 3},
        SearchCase{"ForwardFrom4", SearchForward, "xxabcabc", "abc", -1, 4, 6},
        SearchCase{"ForwardFromLastFit", SearchForward, "xxabcabc", "abc", -1, 6, 6},
        SearchCase{"ForwardPastLastFit", SearchForward, "xxabcabc", "abc", -1, 7, 0},
        SearchCase{"ForwardStartBelow1", SearchForward, "abc", "abc", -1, -5, 1},
        SearchCase{"ForwardTextLenCutsMatch", SearchForward, "xxabcabc", "abc", 7, 4, 0},
        SearchCase{"ForwardTextLenKeepsMatch", SearchForward, "xxabcabc", "abc", 5, 1, 3},
        SearchCase{"ForwardOverlappingRepeats", SearchForward, "aaaab", "aab", -1, 1, 3},
        SearchCase{"ForwardSkipOnRepeatedLastByte", SearchForward, "abbabbab", "bab", -1, 1, 3},
        SearchCase{"ForwardCaseMatters", SearchForward, "xxabc", "ABC", -1, 1, 0},
        SearchCase{"ForwardEmptyPattern", SearchForward, "abc", "", -1, 1, 0},
        SearchCase{"ForwardPatternLonger", SearchForward, "ab", "abc", -1, 1, 0},
        SearchCase{"ForwardOneByte", SearchForward, "abc", "c", -1, 1, 3},
        SearchCase{"NoCaseUpperPattern", SearchForwardNoCase, "xxabc", "ABC", -1, 1, 3},
        SearchCase{"NoCaseMixed", SearchForwardNoCase, "xxAbCaBc", "aBc", -1, 4, 6},
        // The last byte of the pattern occurs earlier in it in the other case:
        // its shift must come from the folded byte.
        SearchCase{"NoCaseShiftOfFoldedLastByte", SearchForwardNoCase, "xAxa", "axA", -1, 1, 2},
        SearchCase{"NoCaseNotLetters", SearchForwardNoCase, "[{", "{", -1, 1, 2},
        SearchCase{"BackwardFromEnd", SearchBackward, "xxabcabc", "abc", -1, 0, 6},
        SearchCase{"BackwardFrom5", SearchBackward, "xxabcabc", "abc", -1, 5, 3},
        SearchCase{"BackwardStartPastFit", SearchBackward, "xxabcabc", "abc", -1, 7, 6},
        SearchCase{"BackwardNegativeStart", SearchBackward, "xxabcabc", "abc", -1, -1, 0},
        SearchCase{"BackwardTextLen", SearchBackward, "xxabcabc", "abc", 7, 0, 3},
        SearchCase{"BackwardNone", SearchBackward, "xxabcabc", "abd", -1, 0, 0},
        SearchCase{"BackwardEmptyPattern", SearchBackward, "abc", "", -1, 0, 0},
        SearchCase{"BackwardPatternLonger", SearchBackward, "ab", "abc", -1, 0, 0},
        SearchCase{"BackwardCaseMatters", SearchBackward, "xxabc", "ABC", -1, 0, 0},
        SearchCase{"BackwardNoCase", SearchBackwardNoCase, "xxABCabc", "abc", -1, 5, 3},
        // Positions and lengths count characters, not UTF-8 bytes.
        SearchCase{"ForwardCountsCharacters", SearchForward, "a\u00e9t\u00e9", "\u00e9", -1, 3, 4},
        SearchCase{"GermanAfterUmlauts", SearchForwardNoCase, "\u00c4\u00c4\u00c4\u00c4 next",
                   "NEXT", -1, 1, 6},
        SearchCase{"GermanUmlautFolds", SearchForwardNoCase, "Weiter \u00bb \u00dcBERSICHT",
                   "\u00fcbersicht", -1, 1, 10},
        SearchCase{"GermanCapitalSharpS", SearchForwardNoCase, "GRO\u1e9eE", "gro\u00dfe", -1, 1,
                   1},
        // Simple folding maps one character to one: "ß" is no "ss".
        SearchCase{"GermanSharpSIsNoDoubleS", SearchForwardNoCase, "Stra\u00dfe", "STRASSE", -1, 1,
                   0},
        SearchCase{"GreekFinalSigma", SearchForwardNoCase, "\u0398\u0395\u039f\u03a3",
                   "\u03b8\u03b5\u03bf\u03c2", -1, 1, 1},
        SearchCase{"CyrillicPosition", SearchForwardNoCase,
                   "\u0421\u0442\u0440. 2 \u0414\u0410\u041b\u0415\u0415",
                   "\u0434\u0430\u043b\u0435\u0435", -1, 1, 8},
        SearchCase{"CyrillicTextLenCutsMatch", SearchForwardNoCase,
                   "\u0421\u0442\u0440. 2 \u0414\u0410\u041b\u0415\u0415",
                   "\u0434\u0430\u043b\u0435\u0435", 11, 1, 0},
        SearchCase{"TurkishLettersFold", SearchForwardNoCase, "\u00c7\u011e\u00d6\u015e\u00dc",
                   "\u00e7\u011f\u00f6\u015f\u00fc", -1, 1, 1},
        // Without the Turkish rules the dotted capital I folds to itself and
        // the dotless i stays apart from I.
        SearchCase{"TurkishDottedCapitalI", SearchForwardNoCase, "\u0130stanbul", "istanbul", -1, 1,
                   0},
        SearchCase{"TurkishDotlessI", SearchForwardNoCase, "\u0131rmak", "IRMAK", -1, 1, 0},
        SearchCase{"CjkPosition", SearchForwardNoCase, "\u6b21\u306e\u30da\u30fc\u30b8 \u00bb",
                   "\u30da\u30fc\u30b8", -1, 1, 3},
        SearchCase{"FullWidthLatin", SearchForwardNoCase, "\uff2e\uff45\uff58\uff54",
                   "\uff4e\uff25\uff38\uff34", -1, 1, 1},
        // A match may have other byte lengths than its pattern.
        SearchCase{"KelvinSignMatchesK", SearchForwardNoCase, "10 \u212a", "k", -1, 1, 4},
        SearchCase{"LongSMatchesS", SearchForwardNoCase, "Me\u017f\u017fe", "MESSE", -1, 1, 1},
        SearchCase{"OhmSignMatchesOmega", SearchForwardNoCase, "x\u2126y", "\u03c9Y", -1, 1, 2},
        SearchCase{"CaseSensitiveKeepsKelvinApart", SearchForward, "10 \u212a", "K", -1, 1, 0},
        SearchCase{"BackwardNoCaseFromEnd", SearchBackwardNoCase, "\u00c4x\u00e4x\u00c4", "\u00e4",
                   -1, 0, 5},
        SearchCase{"BackwardNoCaseFrom4", SearchBackwardNoCase, "\u00c4x\u00e4x\u00c4", "\u00e4",
                   -1, 4, 3},
        SearchCase{"BackwardNoCaseKelvin", SearchBackwardNoCase, "k\u212ax", "K", -1, 0, 2},
        SearchCase{"BackwardCountsCharacters", SearchBackward, "\u00e9a\u00e9a", "a", -1, 3, 2},
        // A malformed byte is one character of its own and only matches itself.
        SearchCase{"MalformedByteIsACharacter", SearchForwardNoCase, "\xC3x\xC3X", "x\xC3x", -1, 1,
                   2},
        SearchCase{"PatternEndsInsideCharacter", SearchForward, "\u00e9", "\xC3", -1, 1, 0},
        SearchCase{"PatternStartsWithContinuation", SearchForward, "\u00e9", "\xA9", -1, 1, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

/// The characters of a text as the searches see them: a character begins at
/// every byte that is no continuation byte.
std::vector<std::string> SplitChars(const std::string& s) {
    // Splits a text the way the searches see it. A stray continuation byte at the very start is
    // dropped, and a lead byte with too few continuation bytes, such as a lone "\xC3", stands as a
    // character of its own.
    std::vector<std::string> out;
    for (const char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            out.emplace_back(1, c);
        } else if (!out.empty()) {
            out.back() += c;
        }
    }
    return out;
}

/// Reference comparison of two characters, through Qt's own decoding: a
/// character that does not come back whole from a round trip is malformed.
bool SameChar(const std::string& x, const std::string& y, bool noCase) {
    // Without folding, two characters match only when their bytes are equal, including malformed
    // ones.
    if (!noCase) {
        return x == y;
    }
    // Decodes a piece to a single code point. It gives nothing when the UTF-8 re-encoding differs
    // from the input bytes or when more than one code point comes out, and then the piece is
    // treated as malformed.
    const auto decode = [](const std::string& s) -> std::optional<char32_t> {
        const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
        if (q.toUtf8().toStdString() != s) {
            return std::nullopt;
        }
        const QList<uint> u = q.toUcs4();
        return u.size() == 1 ? std::optional<char32_t>(u[0]) : std::nullopt;
    };
    const auto a = decode(x);
    const auto b = decode(y);
    if (a && b) {
        // Qt folds one code point to one, so "ß" never equals "ss", matching the simple folding
        // under test.
        return QChar::toCaseFolded(*a) == QChar::toCaseFolded(*b);
    }
    // A valid character never matches a malformed piece, and two malformed pieces of different
    // byte lengths never match.
    if (a || b || x.size() != y.size()) {
        return false;
    }
    // Two malformed pieces of equal length are compared byte by byte through Fold. Fold changes
    // only ASCII letters, so every other byte must be identical.
    for (size_t k = 0; k < x.size(); ++k) {
        if (Fold[static_cast<uint8_t>(x[k])] != Fold[static_cast<uint8_t>(y[k])]) {
            return false;
        }
    }
    return true;
}

/// Reference: the plain definition of the searches, character by character.
int32_t NaiveSearch(const std::string& textBytes, const std::string& patBytes, int32_t textLen,
                    int32_t startPos, bool forward, bool noCase) {
    // The reference works on whole characters: position p in the text is the vector element p-1.
    const std::vector<std::string> text = SplitChars(textBytes);
    const std::vector<std::string> pat = SplitChars(patBytes);
    // This is checked on the raw bytes because SplitChars drops a leading continuation byte.
    // Without the check, a pattern "\xA9a" would shrink to "a" and find matches.
    if (!patBytes.empty() && (static_cast<unsigned char>(patBytes[0]) & 0xC0) == 0x80) {
        return 0; // a pattern beginning with a continuation byte matches nothing
    }
    // A textLen beyond the text is clamped to the text's character count.
    textLen = std::min(textLen, static_cast<int32_t>(text.size()));
    const int32_t m = static_cast<int32_t>(pat.size());
    // An empty pattern, or a stretch shorter than the pattern, never matches.
    if (m < 1 || textLen < m) {
        return 0;
    }
    // Tests whether the whole pattern matches at the 1-based position p. The callers keep p + m -
    // 1 within textLen.
    const auto at = [&](int32_t p) {
        for (int32_t k = 0; k < m; ++k) {
            if (!SameChar(text[p - 1 + k], pat[k], noCase)) {
                return false;
            }
        }
        return true;
    };
    if (forward) {
        // A start below 1 is treated as 1. The last start tried is textLen - m + 1, so a match
        // never runs past textLen; in "xxabcabc" with "abc", a start of 7 gives 0.
        for (int32_t p = std::max(startPos, 1); p + m - 1 <= textLen; ++p) {
            if (at(p)) {
                return p;
            }
        }
        return 0;
    }
    // A negative start means no backward search at all.
    if (startPos < 0) {
        return 0;
    }
    int32_t start = startPos;
    // A start of 0, or a start from which the match would not fit, moves to the last fitting
    // position. With textLen 8 and m 3, a start of 7 becomes 6, while a start of 5 stays and finds
    // the "abc" at 3.
    if (startPos == 0 || startPos + m > textLen) {
        start = textLen - m + 1;
    }
    for (int32_t p = start; p >= 1; --p) {
        if (at(p)) {
            return p;
        }
    }
    return 0;
}

// Random texts over a small alphabet give many near matches, where faults
// of the skip table, of the block test and of the choice between comparing
// bytes and comparing folded characters show. The alphabet holds both cases
// of ASCII letters, the two characters outside ASCII that fold into it
// (Kelvin sign, long s), characters whose cases differ in byte length (ß and
// ẞ, Ω and the Ohm sign), a caseless character, malformed bytes and a stray
// continuation byte; texts longer than 16 bytes plus the pattern also take
// the block tests.
TEST(SearchTest, AgreesWithPlainDefinitionOnRandomTexts) {
    // The generator is seeded with a fixed value, so every run draws the same texts and a failure
    // can be reproduced.
    std::mt19937 rng(20240131);
    const std::vector<std::string> alphabet = {"a",      "A",      "b",      "k",      "K",
                                               "\u212a", "s",      "S",      "\u017f", "\u00df",
                                               "\u1e9e", "\u03c9", "\u2126", "\u00e4", "\u00c4",
                                               "-",      "\u4e2d", "\xC3",   "\x80",   "\xE2\x84"};
    // Draws 0 to maxTokens tokens, so empty texts and empty patterns occur too. Neighbouring
    // tokens can join: "\xC3" followed by "\x80" forms a valid two-byte character.
    auto randomText = [&](int maxTokens) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(0, maxTokens)(rng);
        for (int i = 0; i < n; ++i) {
            s += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        }
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Short and long texts alternate between rounds.
        const std::string text = randomText(round % 2 == 0 ? 12 : 60);
        const std::string pat = randomText(4);
        const int32_t len = Chars(text);
        // textLen goes from 0 to the full length so that it can cut a match. start goes from 0 to
        // one past the end, covering "from the end" (0) for the backward searches and starts
        // beyond the text.
        const int32_t textLen = std::uniform_int_distribution<int32_t>(0, len)(rng);
        const int32_t start = std::uniform_int_distribution<int32_t>(0, len + 1)(rng);
        const int32_t m = Chars(pat);
        // SCOPED_TRACE attaches the inputs to any failure message in this scope.
        SCOPED_TRACE("text '" + text + "' pattern '" + pat + "' textLen " +
                     std::to_string(textLen) + " start " + std::to_string(start));
        // ASSERT stops the test at the first disagreement, instead of reporting thousands of
        // follow-on failures.
        ASSERT_EQ(SearchForward(text, pat, textLen, m, start),
                  NaiveSearch(text, pat, textLen, start, true, false));
        ASSERT_EQ(SearchForwardNoCase(text, pat, textLen, m, start),
                  NaiveSearch(text, pat, textLen, start, true, true));
        ASSERT_EQ(SearchBackward(text, pat, textLen, m, start),
                  NaiveSearch(text, pat, textLen, start, false, false));
        ASSERT_EQ(SearchBackwardNoCase(text, pat, textLen, m, start),
                  NaiveSearch(text, pat, textLen, start, false, true));
    }
}

// Each byte's skip is the distance from its last occurrence before the final byte to the end of
// the pattern. For "abcab": 'a' at index 3 gives 5-1-3=1, 'b' at 1 gives 3, and 'c' at 2 gives 2.
// Bytes not in the pattern get the pattern length, 5.
TEST(SkipTableTest, LaterOccurrenceWinsAndLastByteTakesNoPart) {
    int32_t skip[256];
    MakeSkipTable("abcab", 5, false, skip);
    EXPECT_EQ(skip[static_cast<uint8_t>('a')], 1);
    EXPECT_EQ(skip[static_cast<uint8_t>('b')], 3);
    EXPECT_EQ(skip[static_cast<uint8_t>('c')], 2);
    EXPECT_EQ(skip[static_cast<uint8_t>('x')], 5);
    EXPECT_EQ(skip[static_cast<uint8_t>('A')], 5);

    // With folding, Fold maps the pattern's 'a' to 'A', so 'A' gets 1 and the unfolded 'a' keeps
    // the default of 5.
    MakeSkipTable("abcab", 5, true, skip);
    EXPECT_EQ(skip[static_cast<uint8_t>('A')], 1);
    EXPECT_EQ(skip[static_cast<uint8_t>('a')], 5) << "no-case tables are indexed by folded bytes";
}

// The empty pattern must raise Exception carrying this exact message.
TEST(SkipTableTest, EmptyPatternRaises) {
    int32_t skip[256];
    try {
        MakeSkipTable("", 0, false, skip);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "BufferLen is 0");
    }
}

// The arguments are pattern, text, case-sensitive, start and forward. A backward search from 0
// starts at the end, and a case-insensitive "ABC" searched forward from 4 finds the lower-case
// "abc" at 6.
TEST(SearchTextTest, ChoosesDirectionAndCase) {
    EXPECT_EQ(SearchText("abc", "xxabcabc", true, 1, true), 3);
    EXPECT_EQ(SearchText("abc", "xxabcabc", true, 0, false), 6);
    EXPECT_EQ(SearchText("ABC", "xxabcabc", true, 1, true), 0);
    EXPECT_EQ(SearchText("ABC", "xxabcabc", false, 4, true), 6);
    EXPECT_EQ(SearchText("ABC", "xxabcabc", false, 5, false), 3);
    EXPECT_EQ(SearchText("", "abc", true, 1, true), 0);
    EXPECT_EQ(SearchText("a", "", true, 1, true), 0);
}

// Gives the 1-based character position of the first occurrence at or after the start, or 0. A NUL
// in the text is found. In "ä>ö>" the second '>' is at 4, because "ä" counts as one character.
TEST(CharPosFromTest, Cases) {
    EXPECT_EQ(CharPosFrom("a>b>", '>', 1), 2);
    EXPECT_EQ(CharPosFrom("a>b>", '>', 3), 4);
    EXPECT_EQ(CharPosFrom("a>b>", '>', 4), 4);
    EXPECT_EQ(CharPosFrom("a>b>", '>', 5), 0);
    EXPECT_EQ(CharPosFrom("a>b>", '<', 1), 0);
    EXPECT_EQ(CharPosFrom("", '>', 1), 0);
    EXPECT_EQ(CharPosFrom(std::string("a\0>", 3), '\0', 1), 2);
    EXPECT_EQ(CharPosFrom("\u00e4>\u00f6>", '>', 3), 4);
    // The second byte of "ä" is part of a character, so it is not found as a character of its own.
    EXPECT_EQ(CharPosFrom("\u00e4>", '\xA4', 1), 0) << "a byte of a character is no character";
}

// Copies count characters starting at the 1-based start, clipped at the end of the text. A start
// of 0, a start past the end, or a count of 0 or less gives an empty string.
TEST(CopyClippedTest, Cases) {
    EXPECT_EQ(CopyClipped("abcdef", 4, 10), "def");
    EXPECT_EQ(CopyClipped("abcdef", 7, 1), "");
    EXPECT_EQ(CopyClipped("abcdef", 1, 3), "abc");
    EXPECT_EQ(CopyClipped("abcdef", 6, 1), "f");
    EXPECT_EQ(CopyClipped("abcdef", 0, 3), "");
    EXPECT_EQ(CopyClipped("abcdef", 2, 0), "");
    EXPECT_EQ(CopyClipped("abcdef", 2, -1), "");
    EXPECT_EQ(CopyClipped("", 1, 1), "");
    EXPECT_EQ(CopyClipped("\u0434\u0430\u043b\u0435\u0435", 2, 3), "\u0430\u043b\u0435");
    EXPECT_EQ(CopyClipped("\u00e4\u00f6", 3, 1), "");
    // The start tag of an element, as the query engine takes it.
    const std::string html = "<a title=\"\u00dcber\">text</a>";
    // A start position of 1 makes the position of '>' equal to the count of characters up to and
    // including it. So the copy is exactly the start tag, "Ü" included as one character.
    EXPECT_EQ(CopyClipped(html, 1, CharPosFrom(html, '>', 1)), "<a title=\"\u00dcber\">");
}

struct BetweenCase {
    const char* Name;
    std::string Text, StartMark, EndMark;
    bool CaseSensitive;
    std::string Expected;
};

void PrintTo(const BetweenCase& c, std::ostream* os) {
    *os << c.Name;
}

class TextBetweenTest : public ::testing::TestWithParam<BetweenCase> {};

// An empty mark stands for the start or the end of the text, and a mark that is absent gives an
// empty result. The search for the end mark begins one character after the start mark, which is
// why "[][x]" gives "][x".
TEST_P(TextBetweenTest, Cuts) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(TextBetween(c.Text, c.StartMark, c.EndMark, c.CaseSensitive), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    ::testing::Values(
        BetweenCase{"EndMarkRightAfterStartIsPassedOver", "[][x]", "[", "]", true, "][x"},
        BetweenCase{"Plain", "a<b>c", "<", ">", true, "b"},
        BetweenCase{"NoStartMark", "abc&def", "", "&", true, "abc"},
        BetweenCase{"NoEndMark", "abc&def", "&", "", true, "def"},
        BetweenCase{"NoMarks", "abc", "", "", true, "abc"},
        BetweenCase{"StartMarkMissing", "abc", "x", "c", true, ""},
        BetweenCase{"EndMarkMissing", "abc", "a", "x", true, ""},
        BetweenCase{"StartMarkAtEnd", "abc", "c", "", true, ""},
        BetweenCase{"EndMarkAtStart", "&abc", "", "&", true, ""},
        BetweenCase{"CaseInsensitive", "xID=5&Y", "id=", "&y", false, "5"},
        BetweenCase{"CaseSensitiveMisses", "xID=5&", "id=", "&", true, ""},
        BetweenCase{"PassesOverOneCharacter", "[]\u00e4]", "[", "]", true, "]\u00e4"},
        BetweenCase{"FoldedMarks", "\u212aEY=\u00c4\u00d6&", "key=", "&", false, "\u00c4\u00d6"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TextByStarPatternTest, Cases) {
    EXPECT_EQ(TextByStarPattern("a.php?id=42&p=1", "id=*&", true), "42");
    EXPECT_EQ(TextByStarPattern("a.php?id=42&p=1", "id=*", true), "42&p=1");
    EXPECT_EQ(TextByStarPattern("a.php?id=42&p=1", "*&", true), "a.php?id=42");
    EXPECT_EQ(TextByStarPattern("a.php?id=42&p=1", "id=", true), "");
    EXPECT_EQ(TextByStarPattern("a.php?ID=42&p=1", "id=*&", false), "42");
    // Further stars belong to the end mark as plain characters.
    EXPECT_EQ(TextByStarPattern("a=1*b*c", "a=*b*", true), "1*");
    // The end mark is cut to 255 characters.
    const std::string tail(300, 'z');
    // The end mark is cut to 255 "z"s. The text holds only 254 after "v", so the end mark is not
    // found. With 255, as in the next line, the result is "v".
    EXPECT_EQ(TextByStarPattern("k=v" + std::string(254, 'z'), "k=*" + tail, true), "");
    EXPECT_EQ(TextByStarPattern("k=v" + std::string(255, 'z'), "k=*" + tail, true), "v");
    std::string wide;
    for (int i = 0; i < 300; ++i) {
        wide += "\u00e9";
    }
    // The 255-character limit counts characters: 255 "é"s take 510 bytes and still make a complete
    // end mark.
    EXPECT_EQ(TextByStarPattern("k=v" + wide.substr(0, 2 * 255), "k=*" + wide, true), "v");
}

struct StarCase {
    const char* Name;
    std::string Text, Pattern;
    int32_t TextLen; // -1: the whole text
    int32_t StartPos;
    bool CaseSensitive;
    bool Found;
    int32_t FirstPos, LastPos;
};

void PrintTo(const StarCase& c, std::ostream* os) {
    *os << c.Name;
}

class MatchStarPatternTest : public ::testing::TestWithParam<StarCase> {};

// MatchStarPattern takes text, pattern, text length, start and case sensitivity. It reports
// whether a match exists and writes the first and last character positions of the match.
TEST_P(MatchStarPatternTest, Matches) {
    const StarCase& c = GetParam();
    // Both outputs start at -1, so the expected 0 and 0 on a miss show that the function writes
    // them even when it fails.
    int32_t first = -1;
    int32_t last = -1;
    // For -1 this passes the byte count, which is never below the character count. A textLen past
    // the end behaves like the whole text, as "TextLenLongerThanText" shows.
    const int32_t textLen = c.TextLen < 0 ? static_cast<int32_t>(c.Text.size()) : c.TextLen;
    EXPECT_EQ(
        MatchStarPattern(c.Text, c.Pattern, textLen, c.StartPos, c.CaseSensitive, first, last),
        c.Found);
    EXPECT_EQ(first, c.FirstPos);
    EXPECT_EQ(last, c.LastPos);
}

// A pattern of one "*" spans from the start to textLen, while "**" matches nothing. The match ends
// at the first completion and is tightened to the last occurrence of the first segment before it:
// "<a><a>x</a>y</a>" gives 4..11.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchStarPatternTest,
    ::testing::Values(
        StarCase{"OneStarIsWholeStretch", "0123456789", "*", -1, 1, false, true, 1, 10},
        StarCase{"OneStarFromStart", "0123456789", "*", 8, 3, false, true, 3, 8},
        StarCase{"TwoStarsNothing", "0123456789", "**", -1, 1, false, false, 0, 0},
        StarCase{"EmptyPattern", "abc", "", -1, 1, false, false, 0, 0},
        StarCase{"EmptyText", "", "*", 0, 1, false, false, 0, 0},
        StarCase{"StartPastTextLen", "abc", "c", 2, 3, false, false, 0, 0},
        StarCase{"PlainWord", "a next b", "next", -1, 1, false, true, 3, 6},
        StarCase{"NoCase", "xAbCx", "abc", -1, 1, false, true, 2, 4},
        StarCase{"CaseSensitiveMiss", "xAbCx", "abc", -1, 1, true, false, 0, 0},
        StarCase{"NotAnchored", "abc", "*b*", -1, 1, false, true, 2, 2},
        StarCase{"TightenedToLastFirstSegment", "((x)", "(*)", -1, 1, false, true, 2, 4},
        StarCase{"EndsAtFirstCompletion", "<a><a>x</a>y</a>", "<a>*</a>", -1, 1, false, true, 4,
                 11},
        StarCase{"ThreeSegmentsEndAtFirstCompletion", "a1b2a3c4b5c", "a*b*c", -1, 1, false, true, 1,
                 7},
        StarCase{"ThreeSegmentsTightened", "a1a2b3c", "a*b*c", -1, 1, false, true, 3, 7},
        // "ab" may not overlap the "b" after it: "abab" holds "ab...b" only
        // from position 1.
        StarCase{"SegmentsNeverOverlap", "abab", "ab*b", -1, 1, false, true, 1, 4},
        StarCase{"OrderMatters", "ba", "a*b", -1, 1, false, false, 0, 0},
        StarCase{"TextLenLimits", "abcdef", "d*f", 5, 1, false, false, 0, 0},
        StarCase{"StartPosSkips", "abcabc", "abc", -1, 2, false, true, 4, 6},
        StarCase{"TextLenLongerThanText", "abc", "c", 99, 1, false, true, 3, 3},
        StarCase{"CountsCharacters", "\u00c4\u00c4\u00c4\u00c4 next \u00bb", "NEXT*\u00bb", -1, 1,
                 false, true, 6, 11},
        StarCase{"OneStarCountsCharacters", "\u0434\u0430\u043b\u0435\u0435", "*", -1, 2, false,
                 true, 2, 5},
        StarCase{"TextLenInCharacters", "\u00e4\u00e4b", "b", 2, 1, false, false, 0, 0},
        StarCase{"StartPosInCharacters", "\u00e4b\u00e4b", "b", -1, 3, false, true, 4, 4},
        StarCase{"TightenedOverFoldedSegments", "\u00c4\u00e4x\u00d6", "\u00e4*\u00f6", -1, 1,
                 false, true, 2, 4},
        StarCase{"SegmentsOfOtherByteLengths", "\u212a=\u017f", "k*S", -1, 1, false, true, 1, 3}),
    [](const auto& info) { return std::string(info.param.Name); });

// The optional array receives each segment's 1-based character Position and Length. For "((x)"
// with "(*)" these are (2,1) and (4,1).
TEST(MatchStarPatternTest, ReportsSegmentPositions) {
    int32_t first = 0;
    int32_t last = 0;
    TSubStrPosArray positions;
    ASSERT_TRUE(MatchStarPattern("((x)", "(*)", 4, 1, false, first, last, &positions));
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].Position, 2);
    EXPECT_EQ(positions[0].Length, 1);
    EXPECT_EQ(positions[1].Position, 4);
    EXPECT_EQ(positions[1].Length, 1);

    // After a failed match the array is left empty, not holding earlier results.
    EXPECT_FALSE(MatchStarPattern("abc", "x*c", 3, 1, false, first, last, &positions));
    EXPECT_TRUE(positions.empty());
}

// Whatever the text and pattern, a reported match holds every segment in
// order inside FirstPos..LastPos, and a match is reported whenever one exists.
TEST(MatchStarPatternTest, MatchesAreSoundOnRandomTexts) {
    // The seed is fixed, so every run draws the same texts.
    std::mt19937 rng(7);
    const std::vector<std::string> alphabet = {"a",      "b",      "A", "B",
                                               "\u00e4", "\u00c4", "s", "\u017f"};
    auto randomText = [&](int minLen, int maxLen, const std::vector<std::string>& chars) {
        std::string s;
        const int n = std::uniform_int_distribution<int>(minLen, maxLen)(rng);
        for (int i = 0; i < n; ++i) {
            s += chars[std::uniform_int_distribution<size_t>(0, chars.size() - 1)(rng)];
        }
        return s;
    };
    // Three extra star tokens make stars common, and neighbouring stars produce empty segments.
    std::vector<std::string> withStars = alphabet;
    withStars.insert(withStars.end(), {"*", "*", "*"});
    for (int round = 0; round < 20000; ++round) {
        const std::string text = randomText(0, 16, alphabet);
        const std::string pattern = randomText(1, 7, withStars);
        // Case-sensitive and case-insensitive matching alternate between rounds.
        const bool caseSensitive = round % 2 == 0;
        SCOPED_TRACE("text '" + text + "' pattern '" + pattern + "'");
        int32_t first = 0;
        int32_t last = 0;
        TSubStrPosArray pos;
        const int32_t len = Chars(text);
        const bool found =
            MatchStarPattern(text, pattern, len, 1, caseSensitive, first, last, &pos);

        // Greedy leftmost placement decides whether a match exists.
        std::vector<std::string> segments;
        std::string cur;
        // The "*" appended to the pattern flushes the last segment. Empty segments between
        // neighbouring stars are dropped.
        for (char c : pattern + "*") {
            if (c == '*') {
                if (!cur.empty()) {
                    segments.push_back(cur);
                }
                cur.clear();
            } else {
                cur += c;
            }
        }
        // A lone "*" needs only a non-empty text. Any other pattern also needs at least one
        // segment, which is why "**" matches nothing.
        bool exists = pattern == "*" ? len > 0 : !segments.empty() && len > 0;
        int32_t from = 1;
        // Placing each segment at its leftmost occurrence after the previous one leaves the most
        // room for the rest. So this chain succeeds exactly when some match exists.
        for (const std::string& s : segments) {
            const int32_t at = SearchText(s, text, caseSensitive, from, true);
            if (at == 0) {
                exists = false;
                break;
            }
            // The next segment is searched for only after this one's last character, so placements
            // never overlap.
            from = at + Chars(s);
        }
        ASSERT_EQ(found, exists);
        // A lone "*" has no segments to check.
        if (!found || pattern == "*") {
            continue;
        }
        ASSERT_EQ(pos.size(), segments.size());
        // first must be the start of the first segment, and last the final character of the last
        // segment.
        ASSERT_EQ(first, pos.front().Position);
        ASSERT_EQ(last, pos.back().Position + pos.back().Length - 1);
        int32_t end = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            ASSERT_GT(pos[i].Position, end) << "segment " << i << " overlaps";
            ASSERT_EQ(pos[i].Length, Chars(segments[i]));
            const std::string piece = CopyClipped(text, pos[i].Position, pos[i].Length);
            // The piece is compared through SearchText rather than with ==, so a folded match such
            // as "ſ" for "s" still counts.
            ASSERT_EQ(SearchText(segments[i], piece, caseSensitive, 1, true), 1);
            end = pos[i].Position + pos[i].Length - 1;
        }
    }
}

} // namespace
} // namespace linkvane
