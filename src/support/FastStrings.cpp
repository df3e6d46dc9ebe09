#include "support/FastStrings.h"

#include "support/Exception.h"
#include "support/TextTrim.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace linkvane {
namespace {

constexpr std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<uint8_t>(UpperAsciiChar(static_cast<char>(b)));
    }
    return table;
}

const uint8_t* Bytes(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}

inline bool IsContinuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// ---------------------------------------------------------------------------
// Byte-level search. Bytes are compared exactly or, with NoCase, through the
// ASCII case table; the callers below decide when that equals comparing
// characters.

template <bool NoCase> inline bool Same(uint8_t x, uint8_t y) {
    if constexpr (NoCase) {
        return Fold[x] == Fold[y];
    } else {
        return x == y;
    }
}

/// Whether the bytes between the first and the last of a window equal the
/// pattern's.
template <bool NoCase>
inline bool MiddleEqual(const uint8_t* window, const uint8_t* p, int64_t patLen) {
    if constexpr (!NoCase) {
        return patLen < 3 || std::memcmp(window + 1, p + 1, static_cast<size_t>(patLen - 2)) == 0;
    } else {
        for (int64_t k = 1; k < patLen - 1; ++k) {
            if (Fold[window[k]] != Fold[p[k]]) {
                return false;
            }
        }
        return true;
    }
}

#if defined(__SSE2__)
inline __m128i Broadcast(uint8_t c) {
    return _mm_set1_epi8(static_cast<char>(c));
}

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/// The bytes of a block that equal one byte of the pattern (with NoCase, in
/// either case): a letter is compared with bit 5 set on both sides, which
/// makes both cases one and leaves no other byte equal to it.
template <bool NoCase> struct TByteTest {
    __m128i Bit5;
    __m128i Target;

    explicit TByteTest(uint8_t c) {
        const bool letter = NoCase && Fold[c] >= 'A' && Fold[c] <= 'Z';
        Bit5 = Broadcast(letter ? 0x20 : 0);
        Target = Broadcast(letter ? static_cast<uint8_t>(c | 0x20) : c);
    }

    __m128i Equal(__m128i block) const {
        if constexpr (NoCase) {
            return _mm_cmpeq_epi8(_mm_or_si128(block, Bit5), Target);
        } else {
            return _mm_cmpeq_epi8(block, Target);
        }
    }
};

#endif

/// The first window at or after byte start (0-based) whose bytes equal the
/// pattern's within the first textLen bytes, or -1. asciiEnd receives a byte
/// such that every byte from start up to it is known to be ASCII (start when
/// nothing is known), which spares the caller counting characters there.
template <bool NoCase>
int64_t ForwardBytes(const uint8_t* t, int64_t textLen, const uint8_t* p, int64_t patLen,
                     int64_t start, int64_t& asciiEnd) {
    asciiEnd = start;
    if (patLen < 1 || textLen < patLen || start > textLen - patLen) {
        return -1;
    }
    const int64_t last = patLen - 1;
    const int64_t lastStart = textLen - patLen;

#if defined(__SSE2__)
    // Over long stretches, sixteen windows are tested at once: only a window
    // whose first and last bytes fit can match, and the rest of the pattern
    // is compared for those alone. This finds the same first match as the
    // Horspool loop below, which does the remainder and short texts; a
    // Horspool loop is bound by the latency of its two dependent loads per
    // shift and so stays well below what the block test reaches. The blocks
    // of window starts cover every byte from start on, so they also tell
    // whether those bytes are ASCII, at the cost of one OR a block.
    {
        const TByteTest<NoCase> first(p[0]);
        const TByteTest<NoCase> lastByte(p[last]);
        __m128i seen = _mm_setzero_si128();
        // The windows of a block whose first and last bytes fit.
        const auto candidates = [&first, &lastByte](__m128i heads, __m128i tails) {
            return static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_and_si128(first.Equal(heads), lastByte.Equal(tails))));
        };
        // The first candidate whose middle fits too, or -1.
        const auto firstMatch = [t, p, patLen](uint32_t mask, int64_t at) -> int64_t {
            for (; mask != 0; mask &= mask - 1) {
                const int64_t window = at + std::countr_zero(mask);
                if (MiddleEqual<NoCase>(t + window, p, patLen)) {
                    return window;
                }
            }
            return -1;
        };
        // Two blocks a round while they fit: the loop's own work is shared,
        // which pays for the OR.
        for (; start + 31 <= lastStart; start += 32) {
            const __m128i heads0 = Load(t + start);
            const __m128i heads1 = Load(t + start + 16);
            seen = _mm_or_si128(seen, _mm_or_si128(heads0, heads1));
            const uint32_t mask = candidates(heads0, Load(t + start + last)) |
                                  (candidates(heads1, Load(t + start + 16 + last)) << 16);
            if (mask != 0) {
                if (const int64_t found = firstMatch(mask, start); found >= 0) {
                    asciiEnd = _mm_movemask_epi8(seen) == 0 ? start + 32 : asciiEnd;
                    return found;
                }
            }
        }
        for (; start + 15 <= lastStart; start += 16) {
            const __m128i heads = Load(t + start);
            seen = _mm_or_si128(seen, heads);
            const uint32_t mask = candidates(heads, Load(t + start + last));
            if (mask != 0) {
                if (const int64_t found = firstMatch(mask, start); found >= 0) {
                    asciiEnd = _mm_movemask_epi8(seen) == 0 ? start + 16 : asciiEnd;
                    return found;
                }
            }
        }
        if (_mm_movemask_epi8(seen) == 0) {
            asciiEnd = start;
        }
        if (start > lastStart) {
            return -1;
        }
    }
#endif

    // Boyer-Moore-Horspool. For NoCase the table is re-indexed by the raw
    // text byte (both cases of a letter carry the folded byte's shift), so
    // each shift takes one lookup. The entries of the pattern's last byte
    // become 0, which lets the skip loop run without comparing; the real
    // shift for that byte is kept in lastShift.
    int32_t skip[256];
    MakeSkipTable(reinterpret_cast<const char*>(p), static_cast<int32_t>(patLen), NoCase, skip);
    const uint8_t lastFolded = NoCase ? Fold[p[last]] : p[last];
    const int32_t lastShift = skip[lastFolded];
    if constexpr (NoCase) {
        for (int b = 'a'; b <= 'z'; ++b) {
            skip[b] = skip[Fold[b]];
        }
    }
    skip[lastFolded] = 0;
    if (NoCase && lastFolded >= 'A' && lastFolded <= 'Z') {
        skip[lastFolded + ('a' - 'A')] = 0;
    }

    // 0-based index of the text byte under the pattern's last byte.
    int64_t end = start + last;
    for (;;) {
        int32_t s;
        while ((s = skip[t[end]]) != 0) {
            end += s;
            if (end >= textLen) {
                return -1;
            }
        }
        const uint8_t* window = t + (end - last);
        int64_t k = last - 1;
        while (k >= 0 && Same<NoCase>(window[k], p[k])) {
            --k;
        }
        if (k < 0) {
            return end - last;
        }
        end += lastShift;
        if (end >= textLen) {
            return -1;
        }
    }
}

/// ForwardBytes, taking only windows that end where a character ends (the
/// pattern's first byte is no continuation byte, so a window always begins
/// where one begins).
template <bool NoCase>
int64_t ForwardWhole(const uint8_t* t, int64_t textLen, const uint8_t* p, int64_t patLen,
                     int64_t start, int64_t& asciiEnd) {
    int64_t found = ForwardBytes<NoCase>(t, textLen, p, patLen, start, asciiEnd);
    while (found >= 0 && found + patLen < textLen && IsContinuation(t[found + patLen])) {
        // A continuation byte follows: no byte before it counts as ASCII any
        // more than asciiEnd already says.
        int64_t ignored;
        found = ForwardBytes<NoCase>(t, textLen, p, patLen, found + 1, ignored);
    }
    return found;
}

/// The last window beginning at or before byte start whose bytes equal the
/// pattern's and that ends where a character ends, or -1.
template <bool NoCase>
int64_t BackwardWhole(const uint8_t* t, int64_t textLen, const uint8_t* p, int64_t patLen,
                      int64_t start) {
    if (patLen < 1 || textLen < patLen) {
        return -1;
    }
    start = std::min(start, textLen - patLen);
    for (int64_t pos = start; pos >= 0; --pos) {
        const uint8_t* window = t + pos;
        if (!Same<NoCase>(window[0], p[0])) {
            continue;
        }
        int64_t k = patLen - 1;
        while (k >= 1 && Same<NoCase>(window[k], p[k])) {
            --k;
        }
        if (k < 1 && (pos + patLen == textLen || !IsContinuation(t[pos + patLen]))) {
            return pos;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Characters.

/// The end of the character that begins at byte i: the next byte that is no
/// continuation byte, or n.
inline size_t CharEnd(const uint8_t* s, size_t i, size_t n) {
    ++i;
    while (i < n && IsContinuation(s[i])) {
        ++i;
    }
    return i;
}

struct TDecoded {
    char32_t Value = 0;
    bool Valid = false;
};

/// The code point that the len bytes of one character encode; not Valid for
/// a malformed, overlong or surrogate sequence.
inline TDecoded Decode(const uint8_t* s, size_t len) {
    const uint8_t b0 = s[0];
    if (len == 1) {
        return {b0, b0 < 0x80};
    }
    char32_t c = 0;
    char32_t least = 0;
    if (len == 2 && (b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1Fu;
        least = 0x80;
    } else if (len == 3 && (b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0Fu;
        least = 0x800;
    } else if (len == 4 && (b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07u;
        least = 0x10000;
    } else {
        return {};
    }
    for (size_t k = 1; k < len; ++k) {
        c = (c << 6) | (s[k] & 0x3Fu);
    }
    const bool valid = c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    return {c, valid};
}

/// UTF-8 encoding of a code point; the number of bytes written.
size_t Encode(char32_t c, uint8_t (&out)[4]) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

/// Characters from byte from up to byte to, where the bytes up to asciiEnd
/// are known to be ASCII.
size_t CharsBetween(std::string_view text, size_t from, size_t to, size_t asciiEnd) {
    if (to <= asciiEnd) {
        return to - from;
    }
    asciiEnd = std::max(asciiEnd, from);
    return (asciiEnd - from) + CharCount(text.substr(asciiEnd, to - asciiEnd));
}

// ---------------------------------------------------------------------------
// Case folding.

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

/// Whether no other character folds like C: then only C itself matches C.
bool IsCaseless(char32_t c) {
    if (FoldCase(c) != c) {
        return false;
    }
    const auto& t = FoldedFrom();
    const auto at = std::lower_bound(t.begin(), t.end(), std::make_pair(c, char32_t(0)));
    return at == t.end() || at->first != c;
}

/// The characters that fold like C (C among them); at most 8 are kept, more
/// than any folding class has.
size_t FoldingClass(char32_t c, char32_t (&out)[8]) {
    const char32_t f = FoldCase(c);
    size_t n = 0;
    out[n++] = f;
    const auto& t = FoldedFrom();
    for (auto at = std::lower_bound(t.begin(), t.end(), std::make_pair(f, char32_t(0)));
         at != t.end() && at->first == f && n < 8; ++at) {
        out[n++] = at->second;
    }
    return n;
}

/// Whether two characters match ignoring case: valid ones by their folding,
/// malformed ones byte by byte through the ASCII case table.
inline bool SameCharNoCase(const uint8_t* a, size_t aLen, const uint8_t* b, size_t bLen) {
    if (aLen == 1 && bLen == 1 && a[0] < 0x80 && b[0] < 0x80) {
        return Fold[a[0]] == Fold[b[0]];
    }
    const TDecoded x = Decode(a, aLen);
    const TDecoded y = Decode(b, bLen);
    if (x.Valid != y.Valid) {
        return false;
    }
    if (x.Valid) {
        return x.Value == y.Value || FoldCase(x.Value) == FoldCase(y.Value);
    }
    if (aLen != bLen) {
        return false;
    }
    for (size_t k = 0; k < aLen; ++k) {
        if (Fold[a[k]] != Fold[b[k]]) {
            return false;
        }
    }
    return true;
}

/// Whether the pattern's characters match the text's from byte i (a
/// character start) on, ignoring case; end receives the byte after the match.
bool MatchesAtNoCase(const uint8_t* t, size_t n, size_t i, const uint8_t* p, size_t m,
                     size_t& end) {
    size_t pi = 0;
    while (pi < m) {
        if (i >= n) {
            return false;
        }
        const size_t ti = CharEnd(t, i, n);
        const size_t pj = CharEnd(p, pi, m);
        if (!SameCharNoCase(t + i, ti - i, p + pi, pj - pi)) {
            return false;
        }
        i = ti;
        pi = pj;
    }
    end = i;
    return true;
}

/// How far comparing bytes through the ASCII case table can stand in for
/// comparing characters by their folding.
enum class TPatternKind {
    /// Every character matches only itself or its ASCII other case: bytes
    /// compare exactly as characters do.
    Bytes,
    /// As Bytes, except that the pattern holds k or s, which the Kelvin sign
    /// and the long s (the only characters outside ASCII that fold into it)
    /// also match.
    BytesUnlessFoldsToAscii,
    /// Characters outside ASCII with other cases: compared by their folding.
    Folding,
};

TPatternKind Classify(const uint8_t* p, size_t m) {
    TPatternKind kind = TPatternKind::Bytes;
    for (size_t i = 0; i < m;) {
        const size_t j = CharEnd(p, i, m);
        const TDecoded c = Decode(p + i, j - i);
        if (c.Valid) {
            if (c.Value < 0x80) {
                const char lower = LowerAsciiChar(static_cast<char>(c.Value));
                if (lower == 'k' || lower == 's') {
                    kind = TPatternKind::BytesUnlessFoldsToAscii;
                }
            } else if (!IsCaseless(c.Value)) {
                return TPatternKind::Folding;
            }
        }
        i = j;
    }
    return kind;
}

bool HoldsCharFoldingToAscii(std::string_view s) {
    return s.find("\xE2\x84\xAA") != std::string_view::npos || // KELVIN SIGN
           s.find("\xC5\xBF") != std::string_view::npos;       // LATIN SMALL LETTER LONG S
}

/// The first one or two bytes of every way the pattern's first character
/// can be written, to find the places where a match may begin.
struct TFirstChar {
    size_t Count = 0;
    uint8_t First[8] = {};
    uint8_t Second[8] = {};
    bool HasSecond[8] = {};

    void Add(uint8_t first, int second) {
        for (size_t k = 0; k < Count; ++k) {
            if (First[k] == first && (HasSecond[k] ? Second[k] == second : second < 0)) {
                return;
            }
        }
        if (Count < 8) {
            First[Count] = first;
            HasSecond[Count] = second >= 0;
            Second[Count] = static_cast<uint8_t>(second < 0 ? 0 : second);
            ++Count;
        }
    }

    TFirstChar(const uint8_t* p, size_t m) {
        const size_t len = CharEnd(p, 0, m);
        const TDecoded c = Decode(p, len);
        if (!c.Valid) {
            // Compared byte by byte, ASCII letters in either case.
            Add(Fold[p[0]], -1);
            Add(static_cast<uint8_t>(LowerAsciiChar(static_cast<char>(p[0]))), -1);
            return;
        }
        char32_t members[8];
        const size_t n = FoldingClass(c.Value, members);
        for (size_t k = 0; k < n; ++k) {
            uint8_t bytes[4];
            const size_t b = Encode(members[k], bytes);
            Add(bytes[0], b > 1 ? bytes[1] : -1);
        }
    }

    bool At(const uint8_t* t, size_t n, size_t i) const {
        for (size_t k = 0; k < Count; ++k) {
            if (t[i] == First[k] && (!HasSecond[k] || (i + 1 < n && t[i + 1] == Second[k]))) {
                return true;
            }
        }
        return false;
    }
};

std::optional<TMatchSpan> ForwardFolding(const uint8_t* t, size_t n, const uint8_t* p, size_t m,
                                         size_t i) {
    const TFirstChar first(p, m);
    size_t end = 0;
#if defined(__SSE2__)
    __m128i firsts[8];
    __m128i seconds[8];
    for (size_t k = 0; k < first.Count; ++k) {
        firsts[k] = Broadcast(first.First[k]);
        seconds[k] = Broadcast(first.Second[k]);
    }
    while (i + 17 <= n) {
        const __m128i at0 = Load(t + i);
        const __m128i at1 = Load(t + i + 1);
        __m128i any = _mm_setzero_si128();
        for (size_t k = 0; k < first.Count; ++k) {
            __m128i hit = _mm_cmpeq_epi8(at0, firsts[k]);
            if (first.HasSecond[k]) {
                hit = _mm_and_si128(hit, _mm_cmpeq_epi8(at1, seconds[k]));
            }
            any = _mm_or_si128(any, hit);
        }
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(any));
        while (mask != 0) {
            const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
            if (!IsContinuation(t[at]) && MatchesAtNoCase(t, n, at, p, m, end)) {
                return TMatchSpan{at, end};
            }
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        if (first.At(t, n, i) && !IsContinuation(t[i]) && MatchesAtNoCase(t, n, i, p, m, end)) {
            return TMatchSpan{i, end};
        }
    }
    return std::nullopt;
}

std::optional<TMatchSpan> BackwardFolding(const uint8_t* t, size_t n, const uint8_t* p, size_t m,
                                          size_t at) {
    if (n == 0) {
        return std::nullopt;
    }
    const TFirstChar first(p, m);
    size_t end = 0;
    for (size_t i = std::min(at, n - 1) + 1; i-- > 0;) {
        if (first.At(t, n, i) && !IsContinuation(t[i]) && MatchesAtNoCase(t, n, i, p, m, end)) {
            return TMatchSpan{i, end};
        }
    }
    return std::nullopt;
}

/// Where a search over the whole of a text with a 1-based character start
/// position leads; TextLen and PatLen have cut text and pattern already.
int32_t SearchChars(std::string_view text, std::string_view pattern, int32_t startPos, bool forward,
                    bool caseSensitive) {
    if (forward) {
        startPos = std::max(startPos, 1);
        const size_t from = CharOffset(text, static_cast<size_t>(startPos - 1));
        size_t before = 0;
        const auto found = FindForward(text, pattern, from, caseSensitive, &before);
        return found ? static_cast<int32_t>(startPos + static_cast<int64_t>(before)) : 0;
    }
    if (startPos < 0) {
        return 0;
    }
    // A start where the pattern no longer fits finds the last match that
    // fits, as starting anywhere does.
    const size_t at = startPos == 0 ? std::string_view::npos
                                    : CharOffset(text, static_cast<size_t>(startPos - 1));
    const auto found = FindBackward(text, pattern, at, caseSensitive);
    if (!found) {
        return 0;
    }
    if (at < text.size()) {
        return static_cast<int32_t>(startPos - static_cast<int64_t>(CharCount(
                                                   text.substr(found->Begin, at - found->Begin))));
    }
    return static_cast<int32_t>(CharCount(text.substr(0, found->Begin)) + 1);
}

int32_t SearchLimited(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                      int32_t PatLen, int32_t StartPos, bool forward, bool caseSensitive) {
    if (PatLen < 1 || TextLen < PatLen) {
        return 0;
    }
    const std::string_view text = Text.substr(0, CharOffset(Text, static_cast<size_t>(TextLen)));
    const std::string_view pattern =
        Pattern.substr(0, CharOffset(Pattern, static_cast<size_t>(PatLen)));
    return SearchChars(text, pattern, StartPos, forward, caseSensitive);
}

} // namespace

constinit const std::array<uint8_t, 256> Fold = MakeFoldTable();

char32_t FoldCase(char32_t C) {
    if (C < 0x80) {
        return static_cast<char32_t>(LowerAsciiChar(static_cast<char>(C)));
    }
    return QChar::toCaseFolded(C);
}

size_t CharCount(std::string_view Text) {
    const uint8_t* s = Bytes(Text.data());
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
            lanes = _mm_sub_epi8(lanes, _mm_cmpgt_epi8(Load(s + i), below));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < n; ++i) {
        count += IsContinuation(s[i]) ? 0 : 1;
    }
    return count;
}

size_t CharOffset(std::string_view Text, size_t Chars) {
    const uint8_t* s = Bytes(Text.data());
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
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(Load(s + i), below)));
        const size_t here = static_cast<size_t>(std::popcount(starts));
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
        if (!IsContinuation(s[i])) {
            if (left == 0) {
                return i;
            }
            --left;
        }
    }
    return n;
}

void MakeSkipTable(const char* Pattern, int32_t PatLen, bool NoCase, int32_t (&Skip)[256]) {
    if (PatLen < 1) {
        throw Exception("BufferLen is 0");
    }
    for (int32_t& s : Skip) {
        s = PatLen;
    }
    const uint8_t* p = Bytes(Pattern);
    for (int32_t k = 0; k < PatLen - 1; ++k) {
        Skip[NoCase ? Fold[p[k]] : p[k]] = PatLen - 1 - k;
    }
}

std::optional<TMatchSpan> FindForward(std::string_view Text, std::string_view Pattern, size_t From,
                                      bool CaseSensitive, size_t* CharsBefore) {
    if (Pattern.empty() || IsContinuation(static_cast<uint8_t>(Pattern[0])) ||
        From >= Text.size()) {
        return std::nullopt;
    }
    const uint8_t* t = Bytes(Text.data());
    const uint8_t* p = Bytes(Pattern.data());
    const int64_t n = static_cast<int64_t>(Text.size());
    const int64_t m = static_cast<int64_t>(Pattern.size());
    const int64_t from = static_cast<int64_t>(From);
    int64_t asciiEnd = from;
    std::optional<TMatchSpan> found;
    const auto bytes = [&](int64_t at) {
        if (at >= 0) {
            found = TMatchSpan{static_cast<size_t>(at), static_cast<size_t>(at + m)};
        }
    };
    const TPatternKind kind =
        CaseSensitive ? TPatternKind::Bytes : Classify(p, static_cast<size_t>(m));
    if (CaseSensitive) {
        bytes(ForwardWhole<false>(t, n, p, m, from, asciiEnd));
    } else if (kind != TPatternKind::Folding) {
        bytes(ForwardWhole<true>(t, n, p, m, from, asciiEnd));
        if (kind == TPatternKind::BytesUnlessFoldsToAscii) {
            // A match that the byte search missed holds one of the two
            // characters, each at most two bytes longer than the letter it
            // folds to, and begins before the match found.
            const int64_t reach = found ? std::min(n, static_cast<int64_t>(found->End) + 2 * m) : n;
            if (asciiEnd < reach &&
                HoldsCharFoldingToAscii(Text.substr(static_cast<size_t>(asciiEnd),
                                                    static_cast<size_t>(reach - asciiEnd)))) {
                found = ForwardFolding(t, static_cast<size_t>(n), p, static_cast<size_t>(m), From);
                asciiEnd = from;
            }
        }
    } else {
        found = ForwardFolding(t, static_cast<size_t>(n), p, static_cast<size_t>(m), From);
    }
    if (found && CharsBefore) {
        *CharsBefore = CharsBetween(Text, From, found->Begin, static_cast<size_t>(asciiEnd));
    }
    return found;
}

std::optional<TMatchSpan> FindBackward(std::string_view Text, std::string_view Pattern, size_t At,
                                       bool CaseSensitive) {
    if (Pattern.empty() || IsContinuation(static_cast<uint8_t>(Pattern[0])) || Text.empty()) {
        return std::nullopt;
    }
    const uint8_t* t = Bytes(Text.data());
    const uint8_t* p = Bytes(Pattern.data());
    const int64_t n = static_cast<int64_t>(Text.size());
    const int64_t m = static_cast<int64_t>(Pattern.size());
    const int64_t at = static_cast<int64_t>(std::min(At, Text.size()));
    int64_t pos = -1;
    if (CaseSensitive) {
        pos = BackwardWhole<false>(t, n, p, m, at);
    } else if (Classify(p, static_cast<size_t>(m)) == TPatternKind::Bytes) {
        pos = BackwardWhole<true>(t, n, p, m, at);
    } else {
        return BackwardFolding(t, static_cast<size_t>(n), p, static_cast<size_t>(m),
                               static_cast<size_t>(at));
    }
    if (pos < 0) {
        return std::nullopt;
    }
    return TMatchSpan{static_cast<size_t>(pos), static_cast<size_t>(pos + m)};
}

int32_t SearchForward(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                      int32_t PatLen, int32_t StartPos) {
    return SearchLimited(Text, Pattern, TextLen, PatLen, StartPos, true, true);
}

int32_t SearchForwardNoCase(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                            int32_t PatLen, int32_t StartPos) {
    return SearchLimited(Text, Pattern, TextLen, PatLen, StartPos, true, false);
}

int32_t SearchBackward(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                       int32_t PatLen, int32_t StartPos) {
    return SearchLimited(Text, Pattern, TextLen, PatLen, StartPos, false, true);
}

int32_t SearchBackwardNoCase(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                             int32_t PatLen, int32_t StartPos) {
    return SearchLimited(Text, Pattern, TextLen, PatLen, StartPos, false, false);
}

} // namespace linkvane
