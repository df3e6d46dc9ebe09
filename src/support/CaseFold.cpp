// Case folding: the ASCII case table and the folding classes of Unicode characters.
#include "support/CaseFold.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace linkvane {
namespace {

constexpr std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<uint8_t>(UpperAsciiChar(static_cast<char>(b)));
    }
    return table;
}

/// Every code point that folds to another, as (folded, code point), sorted:
/// the other members of a folding class are looked up here.
const std::vector<std::pair<char32_t, char32_t>>& FoldedFrom() {
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> t;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            const char32_t f = FoldCase(c);
            if (f != c) {
                t.emplace_back(f, c);
            }
        }
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

} // namespace

constinit const std::array<uint8_t, 256> Fold = MakeFoldTable();

bool IsCaseless(char32_t C) {
    if (FoldCase(C) != C) {
        return false;
    }
    const auto& t = FoldedFrom();
    const auto at = std::lower_bound(t.begin(), t.end(), std::make_pair(C, char32_t(0)));
    return at == t.end() || at->first != C;
}

size_t FoldingClass(char32_t C, char32_t (&Out)[8]) {
    const char32_t f = FoldCase(C);
    size_t n = 0;
    Out[n++] = f;
    const auto& t = FoldedFrom();
    for (auto at = std::lower_bound(t.begin(), t.end(), std::make_pair(f, char32_t(0)));
         at != t.end() && at->first == f && n < 8; ++at) {
        Out[n++] = at->second;
    }
    return n;
}

bool HoldsCharFoldingToAscii(std::string_view S) {
    return S.find("\xE2\x84\xAA") != std::string_view::npos || // KELVIN SIGN
           S.find("\xC5\xBF") != std::string_view::npos;       // LATIN SMALL LETTER LONG S
}

} // namespace linkvane
