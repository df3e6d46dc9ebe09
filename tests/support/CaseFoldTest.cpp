// Case folding: the ASCII case table and Unicode simple case folding.
#include "support/CaseFold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace linkvane {
namespace {

TEST(CaseFoldingTest, FoldsByUnicodeSimpleCaseFolding) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'A', U'a'},           {U'z', U'z'},           {U'\u00c4', U'\u00e4'},
        {U'\u1e9e', U'\u00df'}, {U'\u00df', U'\u00df'}, {U'\u03a3', U'\u03c3'},
        {U'\u03c2', U'\u03c3'}, {U'\u0414', U'\u0434'}, {U'\u0130', U'\u0130'},
        {U'\u0131', U'\u0131'}, {U'\u212a', U'k'},      {U'\u017f', U's'},
        {U'\u2126', U'\u03c9'}, {U'\u4e2d', U'\u4e2d'}, {U'\U00010400', U'\U00010428'}};
    for (const auto& [c, folded] : cases) {
        EXPECT_EQ(FoldCase(c), folded) << "U+" << std::hex << static_cast<uint32_t>(c);
    }
}

// The byte search stands in for folding wherever a pattern holds no k or s:
// that holds only while no other character outside ASCII folds into ASCII.
TEST(CaseFoldingTest, OnlyKelvinSignAndLongSFoldIntoAscii) {
    std::vector<char32_t> intoAscii;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (FoldCase(c) < 0x80) {
            intoAscii.push_back(c);
        }
    }
    EXPECT_EQ(intoAscii, (std::vector<char32_t>{U'\u017f', U'\u212a'}));
}

TEST(FoldTableTest, UpperCasesAsciiLettersOnly) {
    for (int b = 0; b < 256; ++b) {
        const int expected = b >= 'a' && b <= 'z' ? b - 32 : b;
        EXPECT_EQ(Fold[b], expected) << "byte " << b;
    }
}

// The search finds where a match may begin from every member of the first
// character's class, so a class must be complete.
TEST(CaseFoldingTest, FoldingClassHoldsEveryCharacterThatFoldsAlike) {
    const struct {
        char32_t C;
        std::vector<char32_t> Class; // sorted
    } cases[] = {
        {U'K', {U'K', U'k', U'\u212a'}},
        {U'\u212a', {U'K', U'k', U'\u212a'}},
        {U'\u03c2', {U'\u03a3', U'\u03c2', U'\u03c3'}},
        {U'\u00df', {U'\u00df', U'\u1e9e'}},
        {U'1', {U'1'}},
    };
    for (const auto& c : cases) {
        char32_t out[8];
        const size_t n = FoldingClass(c.C, out);
        std::vector<char32_t> members(out, out + n);
        std::sort(members.begin(), members.end());
        EXPECT_EQ(members, c.Class) << "U+" << std::hex << static_cast<uint32_t>(c.C);
        EXPECT_EQ(IsCaseless(c.C), n == 1) << "U+" << std::hex << static_cast<uint32_t>(c.C);
    }
}

TEST(CaseFoldingTest, SameCharNoCaseComparesValidByFoldingAndMalformedByBytes) {
    const struct {
        const char* A;
        const char* B;
        bool Same;
    } cases[] = {
        {"a", "A", true},
        {"\xC3\xA4", "\xC3\x84", true},  // a umlaut, both cases
        {"\xE2\x84\xAA", "k", true},     // Kelvin sign
        {"\xC0\x80", "\xC0\x80", true},  // malformed, same bytes
        {"\xC0\x80", "\xC1\x80", false}, // malformed, other bytes
        {"\xC0\x81", "\x01", false},     // overlong form is no character
        {"b", "\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        const auto* a = reinterpret_cast<const uint8_t*>(c.A);
        const auto* b = reinterpret_cast<const uint8_t*>(c.B);
        EXPECT_EQ(SameCharNoCase(a, std::strlen(c.A), b, std::strlen(c.B)), c.Same)
            << c.A << " / " << c.B;
    }
}

TEST(CaseFoldingTest, FindsTheCharactersThatFoldIntoAscii) {
    EXPECT_TRUE(HoldsCharFoldingToAscii("x\xE2\x84\xAAy"));
    EXPECT_TRUE(HoldsCharFoldingToAscii("\xC5\xBF"));
    EXPECT_FALSE(HoldsCharFoldingToAscii("ks KS \xC3\xA4"));
}

} // namespace
} // namespace linkvane
