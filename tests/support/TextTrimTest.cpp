#include "support/TextTrim.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

TEST(TextTrimTest, TwoTrimRules) {
    const std::string text = "\r\n\t x y \t\x01";
    EXPECT_EQ(TrimTextView(text), "x y");
    EXPECT_EQ(TrimText(text), "x y");
    // Only blanks and tabs: the line break and the control character stay.
    EXPECT_EQ(TrimBlanksView(" \t a\tb \t"), "a\tb");
    EXPECT_EQ(TrimBlanksView(text), text);
    // Views point into the text itself.
    EXPECT_EQ(TrimTextView(text).data(), text.data() + 4);
    EXPECT_EQ(TrimTextView(" \t"), "");
}

TEST(TextTrimTest, AsciiCaseLeavesOtherBytes) {
    // "Ä" in UTF-8 (C3 84) and a Latin-1 byte must not change.
    const std::string mixed = "aZ\xC3\x84\xE4-";
    EXPECT_EQ(UpperAscii(mixed), "AZ\xC3\x84\xE4-");
    EXPECT_EQ(LowerAscii(mixed), "az\xC3\x84\xE4-");
    EXPECT_TRUE(SameTextAscii("Href", "hREF"));
    EXPECT_FALSE(SameTextAscii("\xC3\x84", "\xC3\xA4"));
    EXPECT_FALSE(SameTextAscii("ab", "abc"));

    const struct {
        const char* text;
        const char* suffix;
        bool ends;
    } cases[] = {
        {"tasks.BATCH", ".batch", true},      {"tasks.batch", ".Batch", true},
        {".batch", ".batch", true},           {"batch", ".batch", false},
        {"tasks.batch.lvt", ".batch", false}, {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EndsWithNoCaseAscii(c.text, c.suffix), c.ends) << c.text << " " << c.suffix;
    }
}

} // namespace
} // namespace linkvane
