// UTF-8 coding: counting characters, finding their bytes, cutting at a character boundary.
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace linkvane {
namespace {

// The text has five characters of 1, 2, 3, 4 and 1 bytes, 11 bytes in all: character 2 (the euro
// sign) starts at byte 3 and character 4 (the final b) at byte 10.
TEST(CharCountTest, CountsCharactersAndFindsTheirBytes) {
    const std::string text = "a\u00e9\u20ac\U0001f600b";
    EXPECT_EQ(CharCount(text), 5u);
    EXPECT_EQ(CharOffset(text, 0), 0u);
    EXPECT_EQ(CharOffset(text, 2), 3u);
    EXPECT_EQ(CharOffset(text, 4), 10u);
    // The offset of the character just past the last one is the size of the text.
    EXPECT_EQ(CharOffset(text, 5), text.size());
    // Long texts take the block loops.
    std::string german;
    for (int i = 0; i < 300; ++i) {
        german += "\u00fcber ";
    }
    // Each "über " is five characters in six bytes, since ü takes two, so 300 of them give 1500
    // characters in 1800 bytes.
    EXPECT_EQ(CharCount(german), 1500u);
    EXPECT_EQ(CharOffset(german, 1000), 1200u); // 200 words of 5 characters in 6 bytes
    // Character 1001 follows the two-byte ü of word 201, so it starts at 1200 + 2 = 1202.
    EXPECT_EQ(CharOffset(german, 1001), 1202u);
    EXPECT_EQ(CharCount("\x80\x80x"), 1u) << "continuation bytes before the first character";
}

TEST(Utf8PrefixTest, NeverSplitsACharacter) {
    EXPECT_EQ(Utf8Prefix("abc", 5), "abc");
    EXPECT_EQ(Utf8Prefix("abc", 2), "ab");
    // A limit of 2 falls inside é, which takes bytes 1 and 2, so the cut goes back to the end of
    // "a".
    EXPECT_EQ(Utf8Prefix("a\xC3\xA9", 2), "a");
    EXPECT_EQ(Utf8Prefix("a\xC3\xA9", 3), "a\xC3\xA9");
    // Two three-byte euro signs: a limit of 5 holds only the first whole one.
    EXPECT_EQ(Utf8Prefix("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
}

TEST(Utf8CharTest, DecodesOnlyShortestFormsOfCodePoints) {
    // Value is checked only for the valid rows, so the 0 of the invalid ones is never compared.
    const struct {
        const char* Name;
        std::string Bytes;
        bool Valid;
        char32_t Value;
    } cases[] = {
        {"Ascii", "A", true, U'A'},
        {"LoneContinuation", "\x80", false, 0},
        {"TwoBytes", "\xC3\xA9", true, U'\u00e9'},
        {"ThreeBytes", "\xE2\x82\xAC", true, U'\u20ac'},
        {"FourBytes", "\xF0\x9F\x98\x80", true, U'\U0001f600'},
        {"OverlongTwo", "\xC1\xBF", false, 0},
        {"OverlongThree", "\xE0\x9F\xBF", false, 0},
        {"Surrogate", "\xED\xA0\x80", false, 0},
        {"BeyondUnicode", "\xF4\x90\x80\x80", false, 0},
        {"LeadSaysOtherLength", "\xE2\x82", false, 0},
    };
    for (const auto& c : cases) {
        const TUtf8Char d =
            DecodeUtf8Char(reinterpret_cast<const uint8_t*>(c.Bytes.data()), c.Bytes.size());
        EXPECT_EQ(d.Valid, c.Valid) << c.Name;
        if (c.Valid) {
            EXPECT_EQ(d.Value, c.Value) << c.Name;
        }
    }
}

TEST(Utf8CharTest, EncodingDecodesBackAtEveryLengthBoundary) {
    // These are the first and last code points of each encoded length, 1, 2, 3 and 4 bytes.
    for (const char32_t c :
         {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
        uint8_t bytes[4];
        const size_t n = EncodeUtf8Char(c, bytes);
        // Utf8CharEnd from position 0 must reach n, so the length the written lead byte gives
        // agrees with the count EncodeUtf8Char returns.
        EXPECT_EQ(Utf8CharEnd(bytes, 0, n), n) << std::hex << static_cast<uint32_t>(c);
        const TUtf8Char d = DecodeUtf8Char(bytes, n);
        EXPECT_TRUE(d.Valid) << std::hex << static_cast<uint32_t>(c);
        EXPECT_EQ(d.Value, c) << std::hex << static_cast<uint32_t>(c);
    }
}

TEST(Utf8TextTest, MalformedBytesBecomeReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    // In these cases an overlong form and a surrogate give one replacement per byte, a lead byte
    // cut off at the end gives a single one, and a NUL byte counts as valid.
    const struct {
        std::string Text;
        std::string Valid;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"end \xC3", "end " + fffd},
        {"\x80\x80", fffd + fffd},
        {"\xC0\xAF", fffd + fffd},            // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd}, // a surrogate
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const auto& c : cases) {
        // MakeValidUtf8 changes its argument in place, so it works on a copy and c.Text stays as
        // it was for the check below.
        std::string text = c.Text;
        MakeValidUtf8(text);
        EXPECT_EQ(text, c.Valid) << c.Text;
        // A text is valid exactly when repairing it leaves it unchanged.
        EXPECT_EQ(IsValidUtf8(c.Text), c.Text == c.Valid) << c.Text;
    }
}

} // namespace
} // namespace linkvane
