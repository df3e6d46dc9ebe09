// Substring search over UTF-8 text: the SIMD and Horspool byte search, the searches by character.
#include "support/FastStrings.h"

#include "support/ByteBlocks.h"
#include "support/CaseFold.h"
#include "support/Exception.h"
#include "support/TextTrim.h"
#include "support/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace linkvane {
namespace {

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
/// The bytes of a block that equal one byte of the pattern (with NoCase, in
/// either case): a letter is compared with bit 5 set on both sides, which
/// makes both cases one and leaves no other byte equal to it.
template <bool NoCase> struct TByteTest {
    __m128i Bit5;
    __m128i Target;

    explicit TByteTest(uint8_t c) {
        const bool letter = NoCase && Fold[c] >= 'A' && Fold[c] <= 'Z';
        Bit5 = BroadcastByte(letter ? 0x20 : 0);
        Target = BroadcastByte(letter ? static_cast<uint8_t>(c | 0x20) : c);
    }

    __m128i Equal(__m128i block) const {
        if constexpr (NoCase) {
            return _mm_cmpeq_epi8(_mm_or_si128(block, Bit5), Target);
        } else {
            return _mm_cmpeq_epi8(block, Target);
        }
    }
};

/// The windows of sixteen starts at once whose first and last bytes equal the
/// pattern's: only they can match, and the rest of the pattern is compared
/// for those alone.
template <bool NoCase> struct TBlockSearch {
    const uint8_t* T;
    const uint8_t* P;
    int64_t PatLen;
    TByteTest<NoCase> First;
    TByteTest<NoCase> Last;

    TBlockSearch(const uint8_t* t, const uint8_t* p, int64_t patLen)
        : T(t), P(p), PatLen(patLen), First(p[0]), Last(p[patLen - 1]) {}

    /// The windows of a block whose first and last bytes fit, as a bit mask.
    uint32_t Candidates(__m128i heads, int64_t at) const {
        const __m128i tails = LoadBlock(T + at + PatLen - 1);
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(First.Equal(heads), Last.Equal(tails))));
    }

    /// The first candidate of Mask (windows from At on) whose middle fits
    /// too, or -1.
    int64_t FirstMatch(uint32_t mask, int64_t at) const {
        for (; mask != 0; mask &= mask - 1) {
            const int64_t window = at + std::countr_zero(mask);
            if (MiddleEqual<NoCase>(T + window, P, PatLen)) {
                return window;
            }
        }
        return -1;
    }
};

/// The block part of ForwardBytes: tests the windows from start on while a
/// whole block of them fits below lastStart, and leaves start at the first
/// window it did not test. The first match, or -1. The blocks of window
/// starts cover every byte they pass, so they also tell whether those bytes
/// are ASCII, at the cost of one OR a block: asciiEnd moves past them when
/// they are. Forced inline, as is ForwardHorspool: as functions of their
/// own, the searches measured 3 to 8% slower.
template <bool NoCase>
[[gnu::always_inline]] inline int64_t ForwardBlocks(const uint8_t* t, const uint8_t* p,
                                                    int64_t patLen, int64_t lastStart,
                                                    int64_t& start, int64_t& asciiEnd) {
    const TBlockSearch<NoCase> search(t, p, patLen);
    __m128i seen = _mm_setzero_si128();
    // Two blocks a round while they fit: the loop's own work is shared,
    // which pays for the OR.
    for (; start + 31 <= lastStart; start += 32) {
        const __m128i heads0 = LoadBlock(t + start);
        const __m128i heads1 = LoadBlock(t + start + 16);
        seen = _mm_or_si128(seen, _mm_or_si128(heads0, heads1));
        const uint32_t mask =
            search.Candidates(heads0, start) | (search.Candidates(heads1, start + 16) << 16);
        if (mask != 0) {
            if (const int64_t found = search.FirstMatch(mask, start); found >= 0) {
                asciiEnd = _mm_movemask_epi8(seen) == 0 ? start + 32 : asciiEnd;
                return found;
            }
        }
    }
    for (; start + 15 <= lastStart; start += 16) {
        const __m128i heads = LoadBlock(t + start);
        seen = _mm_or_si128(seen, heads);
        const uint32_t mask = search.Candidates(heads, start);
        if (mask != 0) {
            if (const int64_t found = search.FirstMatch(mask, start); found >= 0) {
                asciiEnd = _mm_movemask_epi8(seen) == 0 ? start + 16 : asciiEnd;
                return found;
            }
        }
    }
    if (_mm_movemask_epi8(seen) == 0) {
        asciiEnd = start;
    }
    return -1;
}
#endif

/// The Horspool shifts of ForwardHorspool, indexed by the raw text byte. For
/// NoCase both cases of a letter carry the folded byte's shift, so each
/// shift takes one lookup. The entries of the pattern's last byte become 0,
/// which lets the skip loop run without comparing; the real shift for that
/// byte is answered.
template <bool NoCase>
int32_t MakeTextSkipTable(const uint8_t* p, int64_t patLen, int32_t (&skip)[256]) {
    MakeSkipTable(reinterpret_cast<const char*>(p), static_cast<int32_t>(patLen), NoCase, skip);
    const uint8_t lastFolded = NoCase ? Fold[p[patLen - 1]] : p[patLen - 1];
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
    return lastShift;
}

/// Boyer-Moore-Horspool: the first window at or after byte start whose bytes
/// equal the pattern's within the first textLen bytes, or -1. The pattern
/// must fit from start on.
template <bool NoCase>
[[gnu::always_inline]] inline int64_t ForwardHorspool(const uint8_t* t, int64_t textLen,
                                                      const uint8_t* p, int64_t patLen,
                                                      int64_t start) {
    int32_t skip[256];
    const int32_t lastShift = MakeTextSkipTable<NoCase>(p, patLen, skip);
    const int64_t last = patLen - 1;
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
    const int64_t lastStart = textLen - patLen;
#if defined(__SSE2__)
    // Over long stretches, sixteen windows are tested at once. This finds the
    // same first match as the Horspool loop, which does the remainder and
    // short texts; a Horspool loop is bound by the latency of its two
    // dependent loads per shift and so stays well below what the block test
    // reaches.
    if (const int64_t found = ForwardBlocks<NoCase>(t, p, patLen, lastStart, start, asciiEnd);
        found >= 0 || start > lastStart) {
        return found;
    }
#endif
    return ForwardHorspool<NoCase>(t, textLen, p, patLen, start);
}

/// ForwardBytes, taking only windows that end where a character ends (the
/// pattern's first byte is no continuation byte, so a window always begins
/// where one begins).
template <bool NoCase>
int64_t ForwardWhole(const uint8_t* t, int64_t textLen, const uint8_t* p, int64_t patLen,
                     int64_t start, int64_t& asciiEnd) {
    int64_t found = ForwardBytes<NoCase>(t, textLen, p, patLen, start, asciiEnd);
    while (found >= 0 && found + patLen < textLen && IsUtf8Continuation(t[found + patLen])) {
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
        if (k < 1 && (pos + patLen == textLen || !IsUtf8Continuation(t[pos + patLen]))) {
            return pos;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Searches by character: where the byte search cannot stand in, characters
// are compared by their folding.

/// Characters from byte from up to byte to, where the bytes up to asciiEnd
/// are known to be ASCII.
size_t CharsBetween(std::string_view text, size_t from, size_t to, size_t asciiEnd) {
    if (to <= asciiEnd) {
        return to - from;
    }
    asciiEnd = std::max(asciiEnd, from);
    return (asciiEnd - from) + CharCount(text.substr(asciiEnd, to - asciiEnd));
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
        const size_t ti = Utf8CharEnd(t, i, n);
        const size_t pj = Utf8CharEnd(p, pi, m);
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
        const size_t j = Utf8CharEnd(p, i, m);
        const TUtf8Char c = DecodeUtf8Char(p + i, j - i);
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
        const size_t len = Utf8CharEnd(p, 0, m);
        const TUtf8Char c = DecodeUtf8Char(p, len);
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
            const size_t b = EncodeUtf8Char(members[k], bytes);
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
        firsts[k] = BroadcastByte(first.First[k]);
        seconds[k] = BroadcastByte(first.Second[k]);
    }
    while (i + 17 <= n) {
        const __m128i at0 = LoadBlock(t + i);
        const __m128i at1 = LoadBlock(t + i + 1);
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
            if (!IsUtf8Continuation(t[at]) && MatchesAtNoCase(t, n, at, p, m, end)) {
                return TMatchSpan{at, end};
            }
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        if (first.At(t, n, i) && !IsUtf8Continuation(t[i]) && MatchesAtNoCase(t, n, i, p, m, end)) {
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
        if (first.At(t, n, i) && !IsUtf8Continuation(t[i]) && MatchesAtNoCase(t, n, i, p, m, end)) {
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

void MakeSkipTable(const char* Pattern, int32_t PatLen, bool NoCase, int32_t (&Skip)[256]) {
    if (PatLen < 1) {
        throw Exception("BufferLen is 0");
    }
    for (int32_t& s : Skip) {
        s = PatLen;
    }
    const uint8_t* p = AsBytes(Pattern);
    for (int32_t k = 0; k < PatLen - 1; ++k) {
        Skip[NoCase ? Fold[p[k]] : p[k]] = PatLen - 1 - k;
    }
}

std::optional<TMatchSpan> FindForward(std::string_view Text, std::string_view Pattern, size_t From,
                                      bool CaseSensitive, size_t* CharsBefore) {
    if (Pattern.empty() || IsUtf8Continuation(static_cast<uint8_t>(Pattern[0])) ||
        From >= Text.size()) {
        return std::nullopt;
    }
    const uint8_t* t = AsBytes(Text.data());
    const uint8_t* p = AsBytes(Pattern.data());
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
    if (Pattern.empty() || IsUtf8Continuation(static_cast<uint8_t>(Pattern[0])) || Text.empty()) {
        return std::nullopt;
    }
    const uint8_t* t = AsBytes(Text.data());
    const uint8_t* p = AsBytes(Pattern.data());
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
