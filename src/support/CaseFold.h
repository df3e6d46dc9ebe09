// Case folding: the ASCII case table and Unicode simple case folding of characters.
#pragma once

#include "support/TextTrim.h"
#include "support/Utf8.h"

#include <QChar>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace linkvane {

/// The ASCII case table: entry b is the upper-case form of byte b; only the
/// letters a-z have one. Wildcard masks and the byte-level search compare
/// through it.
extern const std::array<uint8_t, 256> Fold;

/// The Unicode simple case folding of a code point (CaseFolding.txt, status
/// C and S): "A" and "a" fold alike, so do "Ä" and "ä", "Σ", "σ" and "ς".
/// Inline: the searches that ignore case call it for every character.
inline char32_t FoldCase(char32_t C) {
    if (C < 0x80) {
        return static_cast<char32_t>(LowerAsciiChar(static_cast<char>(C)));
    }
    return QChar::toCaseFolded(C);
}

/// Whether no other character folds like C: then only C itself matches C.
bool IsCaseless(char32_t C);

/// The characters that fold like C (C among them) in Out; the number kept, at
/// most 8, more than any folding class has.
size_t FoldingClass(char32_t C, char32_t (&Out)[8]);

/// Whether S holds one of the two characters outside ASCII that fold into
/// ASCII: the Kelvin sign (into k) and the long s (into s).
bool HoldsCharFoldingToAscii(std::string_view S);

/// Whether two characters (the ALen bytes at A, the BLen bytes at B) match
/// ignoring case: valid ones by their folding, malformed ones byte by byte
/// through the ASCII case table.
inline bool SameCharNoCase(const uint8_t* A, size_t ALen, const uint8_t* B, size_t BLen) {
    if (ALen == 1 && BLen == 1 && A[0] < 0x80 && B[0] < 0x80) {
        return Fold[A[0]] == Fold[B[0]];
    }
    const TUtf8Char x = DecodeUtf8Char(A, ALen);
    const TUtf8Char y = DecodeUtf8Char(B, BLen);
    if (x.Valid != y.Valid) {
        return false;
    }
    if (x.Valid) {
        return x.Value == y.Value || FoldCase(x.Value) == FoldCase(y.Value);
    }
    if (ALen != BLen) {
        return false;
    }
    for (size_t k = 0; k < ALen; ++k) {
        if (Fold[A[k]] != Fold[B[k]]) {
            return false;
        }
    }
    return true;
}

} // namespace linkvane
