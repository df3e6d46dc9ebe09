/*
 * Tests TIniFile's rules on text given through SetText: how a value is trimmed and unquoted,
 * section and key lookup without regard to case where the first match wins, the 2047-character
 * cut, integer parsing with a fallback default, where writes land, and that a failed save leaves
 * the old file in place.
 */
#include "support/IniFile.h"

#include "support/Exception.h"
#include "testlib/TestUtil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace linkvane {
namespace {

struct ValueCase {
    const char* line; // the text after "key="
    const char* expected;
};

TEST(IniFileTest, ReadsValuesByTheReadingRule) {
    // Blanks around the value are removed, then one pair of matching outer quotes; unmatched or
    // lone quotes stay. So a quoted a, a semicolon and a quoted b lose only the first and last
    // quote, giving a";"b.
    const ValueCase cases[] = {
        {"plain", "plain"},
        {"  blanks around  ", "blanks around"},
        {"\"double quoted\"", "double quoted"},
        {"'single quoted'", "single quoted"},
        {"\" inner blanks kept \"", " inner blanks kept "},
        {"\"mixed'", "\"mixed'"},
        {"\"", "\""},
        {"\"\"", ""},
        {"\"a\";\"b\"", "a\";\"b"},
        {"a=b=c", "a=b=c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        TIniFile ini;
        ini.SetText(std::string("[S]\r\nkey=") + c.line + "\r\n");
        EXPECT_EQ(ini.ReadString("S", "key", "default"), c.expected) << c.line;
    }
}

TEST(IniFileTest, SectionsAndKeysMatchWithoutCaseFirstOneWins) {
    TIniFile ini;
    // [input] and [INPUT] are the same section and KEY comes before key, so the first of each
    // wins; the blanks around the equals sign are dropped.
    ini.SetText("; comment\n[input]\nKEY = one\nkey=two\n[Other]\nkey=three\n[INPUT]\nkey=four\n");
    EXPECT_EQ(ini.ReadString("Input", "Key", "x"), "one");
    EXPECT_EQ(ini.ReadString("other", "KEY", "x"), "three");
    EXPECT_EQ(ini.ReadString("Missing", "key", "x"), "x");
    EXPECT_EQ(ini.ReadString("Input", "nokey", "x"), "x");
    // A comment line is not a key, even when looked up by its full text.
    EXPECT_FALSE(ini.ValueExists("Input", "; comment"));
}

TEST(IniFileTest, LongValuesAreCutTo2047Characters) {
    TIniFile ini;
    ini.SetText("[S]\nk=" + std::string(3000, 'v') + "\n");
    EXPECT_EQ(ini.ReadString("S", "k", "").size(), 2047u);
    // Characters are counted, not bytes.
    ini.SetText("[S]\nk=" + std::string(2046, 'v') + "\xC3\xA4" + "\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(2046, 'v') + "\xC3\xA4");
    EXPECT_FALSE(ini.ValueCut("S", "k"));
    std::string umlauts;
    for (int i = 0; i < 2047; ++i)
        umlauts += "\xC3\xA4";
    // 2047 two-byte characters plus one three-byte character inside quotes make 2048 characters
    // after unquoting, which are cut to the 2047 umlauts. The quotes are removed before the cut;
    // cutting first would have let the leading quote take one of the 2047 places.
    ini.SetText("[S]\nk=\"" + umlauts + "\xE2\x82\xAC\"\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), umlauts);
    EXPECT_TRUE(ini.ValueCut("S", "k"));
}

TEST(IniFileTest, IntegersDecimalHexadecimalOrDefault) {
    // $FFFFFFFF wraps to -1 as a 32-bit pattern, while decimal 2147483648 is out of range and
    // gives the default. Blanks and quotes are removed before parsing, just as they are for
    // strings.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"42", 42},          {"-7", -7},    {"+5", 5},         {"0x3", 3},
        {"0X1f", 31},        {"$10", 16},   {"$FFFFFFFF", -1}, {"2147483647", 2147483647},
        {"2147483648", -99}, {"word", -99}, {"", -99},         {"12abc", -99},
        {"0x", -99},         {"-", -99},    {" 8 ", 8},        {"\"9\"", 9},
    };
    for (const auto& c : cases) {
        TIniFile ini;
        ini.SetText(std::string("[S]\nn=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "n", -99), c.expected) << c.text;
    }
}

TEST(IniFileTest, WritesReplaceInPlaceAddToSectionOrAddSection) {
    TIniFile ini;
    ini.SetText("; head comment\r\n[A]\r\nx=1\r\n; keep me\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    // Section and key match without regard to case, and the line is rewritten in place with the
    // key's new spelling Y, keeping the comment above it. A new key goes after A's last entry and
    // before the blank line, and a new section C is appended at the end, all with CRLF line ends.
    ini.WriteString("a", "Y", "22");
    ini.WriteString("A", "new", "n");
    ini.WriteString("C", "c", "v");
    ini.WriteInteger("B", "z", -4);
    EXPECT_EQ(ini.Text(), "; head comment\r\n[A]\r\nx=1\r\n; keep me\r\nY=22\r\nnew=n\r\n\r\n"
                          "[B]\r\nz=-4\r\n[C]\r\nc=v\r\n");
}

TEST(IniFileTest, WrittenValuesReadBackUnchanged) {
    const std::string values[] = {
        "\"next page\"", "'quoted'",           "\"a\";\"b\"", "  lead", "trail  ", " both ",
        "semi;colon",    "a \"quote\" inside", "\"",          "''",     "",        "plain",
    };
    for (const auto& v : values) {
        TIniFile ini;
        // Reading trims and unquotes, so values with blanks or quotes at their edges come back
        // only if writing stores them in a form that survives that rule.
        ini.WriteString("S", "k", v);
        TIniFile back;
        back.SetText(ini.Text());
        EXPECT_EQ(back.ReadString("S", "k", "default"), v) << v;
    }
}

TEST(IniFileTest, SaveKeepsOldFileWhenItCannotBeWritten) {
    test::TempDir dir;
    TIniFile ini;
    ini.WriteString("S", "k", "new");

    const std::string readOnly = dir.Write("ro.lvt", "[S]\r\nk=old\r\n");
    ::chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(test::ErrorOf([&] { ini.SaveToFile(readOnly); }), "Unable to write to " + readOnly);
    EXPECT_EQ(test::ReadFileBytes(readOnly), "[S]\r\nk=old\r\n");

    const std::string missingFolder = dir.File("no/such/folder/t.lvt");
    // A save into a folder that does not exist throws.
    EXPECT_THROW(ini.SaveToFile(missingFolder), Exception);

    const std::string fine = dir.File("fine.lvt");
    ini.SaveToFile(fine);
    EXPECT_EQ(test::ReadFileBytes(fine), "[S]\r\nk=new\r\n");
}

} // namespace
} // namespace linkvane
