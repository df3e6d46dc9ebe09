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

} // namespace
} // namespace linkvane
