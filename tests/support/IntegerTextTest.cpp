#include "support/IntegerText.h"

#include <gtest/gtest.h>

namespace linkvane {
namespace {

// The INI reading of integers is tested through TIniFile; here the range
// edges and what each blank rule lets through.
TEST(IntegerTextTest, RangeEdgesAndBlankRules) {
    constexpr auto Refused = TTrailingBlanks::Refused;
    const struct {
        const char* text;
        std::optional<int32_t> allowed; // blanks after the number allowed
        std::optional<int32_t> refused;
    } cases[] = {
        {"-2147483648", INT32_MIN, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"$FFFFFFFF", -1, -1},
        {"0x80000000", INT32_MIN, INT32_MIN},
        {"$100000000", std::nullopt, std::nullopt},
        {"-$1", std::nullopt, std::nullopt},
        {"0x-1", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {" \t12", 12, 12},
        {"12 ", 12, std::nullopt},
        {"12\t", 12, std::nullopt},
        {"12\n", std::nullopt, std::nullopt},
        {"\n12", std::nullopt, std::nullopt},
        {" \t ", std::nullopt, std::nullopt},
        {"- 1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInteger(c.text), c.allowed) << '"' << c.text << '"';
        EXPECT_EQ(ParseInteger(c.text, Refused), c.refused) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace linkvane
