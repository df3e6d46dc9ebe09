#include "support/EscapedText.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

using namespace std::string_literals;

TEST(EscapedTextTest, EscapesOnlyTheFourCharactersWhereverTheyStand) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"\tlead", "\\tlead"},
        {"trail\n", "trail\\n"},
        {"a\\b\tc\rd\ne", "a\\\\b\\tc\\rd\\ne"},
        {"\\\\\t\t", "\\\\\\\\\\t\\t"},
        {"nul\0byte \xC3\x84"s, "nul\0byte \xC3\x84"s},
    };
    for (const auto& c : cases) {
        std::string out = "kept|";
        AppendEscaped(out, c.text);
        EXPECT_EQ(out, "kept|" + c.escaped) << c.text;
    }
}

// Long values are scanned several bytes at a time: each of the four is found
// at every place in a long value, and the bytes near them (other controls,
// DEL, non-ASCII, "[" and "]" beside the backslash) stay as they are.
TEST(EscapedTextTest, FindsTheFourAtEveryPlaceOfALongValue) {
    const std::string filler = "\x01\x1F []\x7F\x80\xC3\x84\xFF ab\x1F\x1B~0123456789xyz"s;
    for (const auto& [c, written] : {std::pair{'\\', "\\\\"}, std::pair{'\t', "\\t"},
                                     std::pair{'\r', "\\r"}, std::pair{'\n', "\\n"}}) {
        for (size_t at = 0; at <= filler.size(); ++at) {
            std::string out;
            AppendEscaped(out, filler.substr(0, at) + c + filler.substr(at));
            EXPECT_EQ(out, filler.substr(0, at) + written + filler.substr(at)) << at;
        }
    }
    std::string out;
    AppendEscaped(out, filler);
    EXPECT_EQ(out, filler);
}

} // namespace
} // namespace linkvane
