// UTF-8 coding: where characters begin and end, one character decoded and encoded, counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace linkvane {

/// A character begins at every byte that is not a continuation byte
/// (10xxxxxx), so any byte string has a definite length in characters;
/// continuation bytes before the first such byte belong to no character.

inline bool IsUtf8Continuation(uint8_t B) {
    return (B & 0xC0) == 0x80;
}

/// The end of the character that begins at byte I of the N bytes at S: the
/// next byte that is no continuation byte, or N.
inline size_t Utf8CharEnd(const uint8_t* S, size_t I, size_t N) {
    ++I;
    while (I < N && IsUtf8Continuation(S[I])) {
        ++I;
    }
    return I;
}

struct TUtf8Char {
    char32_t Value = 0;
    bool Valid = false;
};

/// The code point that the Len bytes of one character encode; not Valid for
/// a malformed, overlong or surrogate sequence.
inline TUtf8Char DecodeUtf8Char(const uint8_t* S, size_t Len) {
    const uint8_t b0 = S[0];
    if (Len == 1) {
        return {b0, b0 < 0x80};
    }
    char32_t c = 0;
    char32_t least = 0;
    if (Len == 2 && (b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1Fu;
        least = 0x80;
    } else if (Len == 3 && (b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0Fu;
        least = 0x800;
    } else if (Len == 4 && (b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07u;
        least = 0x10000;
    } else {
        return {};
    }
    for (size_t k = 1; k < Len; ++k) {
        c = (c << 6) | (S[k] & 0x3Fu);
    }
    const bool valid = c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    return {c, valid};
}

/// The UTF-8 encoding of code point C in Out; the number of bytes written.
size_t EncodeUtf8Char(char32_t C, uint8_t (&Out)[4]);

/// The number of characters of Text.
size_t CharCount(std::string_view Text);
/// The byte where character Chars + 1 of Text begins: Text.size() when Text
/// has no more than Chars characters. Text.substr(0, CharOffset(Text, n)) is
/// the first n characters of Text.
size_t CharOffset(std::string_view Text, size_t Chars);

/// Whether S is valid UTF-8 throughout.
bool IsValidUtf8(std::string_view S);
/// Makes S valid UTF-8: each malformed sequence becomes U+FFFD, as a browser
/// shows it (and as a QString made of S holds it). Valid text stays as it is.
void MakeValidUtf8(std::string& S);

/// At most MaxBytes bytes of S, cut so that no UTF-8 character is split.
std::string Utf8Prefix(std::string_view S, size_t MaxBytes);

} // namespace linkvane
