// UTF-8 coding: encoding one character, counting characters and finding their bytes.
#include "support/Utf8.h"

#include "support/ByteBlocks.h"

#include <QString>

#include <algorithm>
#include <bit>

namespace linkvane {

// The byte count follows the code point's range: U+00E9 gives 0xC0|(0xE9>>6)=0xC3 and
// 0x80|(0xE9&0x3F)=0xA9, two bytes.
size_t EncodeUtf8Char(char32_t C, uint8_t (&Out)[4]) {
    if (C < 0x80) {
        Out[0] = static_cast<uint8_t>(C);
        return 1;
    }
    if (C < 0x800) {
        Out[0] = static_cast<uint8_t>(0xC0 | (C >> 6));
        Out[1] = static_cast<uint8_t>(0x80 | (C & 0x3F));
        return 2;
    }
    if (C < 0x10000) {
        Out[0] = static_cast<uint8_t>(0xE0 | (C >> 12));
        Out[1] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
        Out[2] = static_cast<uint8_t>(0x80 | (C & 0x3F));
        return 3;
    }
    Out[0] = static_cast<uint8_t>(0xF0 | (C >> 18));
    Out[1] = static_cast<uint8_t>(0x80 | ((C >> 12) & 0x3F));
    Out[2] = static_cast<uint8_t>(0x80 | ((C >> 6) & 0x3F));
    Out[3] = static_cast<uint8_t>(0x80 | (C & 0x3F));
    return 4;
}

// Counts every byte that does not continue a character, so each byte of a broken sequence that is
// not 0x80..0xBF counts as one character.
size_t CharCount(std::string_view Text) {
    const uint8_t* s = AsBytes(Text.data());
    const size_t n = Text.size();
    size_t i = 0;
    size_t count = 0;
#if defined(__SSE2__)
    // A byte begins a character unless it is 0x80..0xBF, which as signed
    // bytes lie below -64. Each lane counts down by one per such byte for at
    // most 255 blocks, then the lanes are summed.
    const __m128i below = _mm_set1_epi8(-65);
    while (i + 16 <= n) {
        __m128i lanes = _mm_setzero_si128();
        const size_t blocks = std::min<size_t>((n - i) / 16, 255);
        for (size_t b = 0; b < blocks; ++b, i += 16) {
            lanes = _mm_sub_epi8(lanes, _mm_cmpgt_epi8(LoadBlock(s + i), below));
        }
        // Summing absolute differences against zero adds the eight counts of each half into its
        // low 64 bits; both halves are then added.
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i) {
        count += IsUtf8Continuation(s[i]) ? 0 : 1;
    }
    return count;
}

// Byte offset of the character with index Chars; n bytes hold at most n characters, so Chars >= n,
// or a text with too few characters, gives n. In "éa" (C3 A9 61), index 1 gives 2.
size_t CharOffset(std::string_view Text, size_t Chars) {
    const uint8_t* s = AsBytes(Text.data());
    const size_t n = Text.size();
    if (Chars >= n) {
        return n;
    }
    size_t i = 0;
    size_t left = Chars; // character starts still to pass
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(-65);
    while (i + 16 <= n) {
        unsigned starts =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(LoadBlock(s + i), below)));
        const size_t here = static_cast<size_t>(std::popcount(starts));
        // The wanted start lies in this block: clearing the lowest set bit left times leaves it
        // lowest, e.g. starts 0b1011 and left 2 give 0b1000, lane 3.
        if (here > left) {
            while (left-- > 0) {
                starts &= starts - 1;
            }
            return i + static_cast<size_t>(std::countr_zero(starts));
        }
        left -= here;
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        if (!IsUtf8Continuation(s[i])) {
            if (left == 0) {
                return i;
            }
            --left;
        }
    }
    return n;
}

bool IsValidUtf8(std::string_view S) {
    const uint8_t* s = AsBytes(S.data());
    const size_t n = S.size();
    // ASCII bytes are passed one at a time; the first multi-byte span DecodeUtf8Char rejects makes
    // the whole text invalid.
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t end = Utf8CharEnd(s, i, n);
        if (!DecodeUtf8Char(s + i, end - i).Valid) {
            return false;
        }
        i = end;
    }
    return true;
}

void MakeValidUtf8(std::string& S) {
    if (!IsValidUtf8(S)) {
        // QString::fromUtf8 puts U+FFFD in place of each broken sequence; valid text is never
        // re-coded.
        S = QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())).toStdString();
    }
}

std::string Utf8Prefix(std::string_view S, size_t MaxBytes) {
    if (S.size() <= MaxBytes) {
        return std::string(S);
    }
    size_t end = MaxBytes;
    // S[end] exists because S is longer than MaxBytes. Backing over continuation bytes drops a cut
    // character whole: "aé" (61 C3 A9) with MaxBytes 2 gives "a".
    while (end > 0 && IsUtf8Continuation(static_cast<uint8_t>(S[end]))) {
        --end;
    }
    return std::string(S.substr(0, end));
}

} // namespace linkvane
