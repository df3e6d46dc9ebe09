// Text helpers over the searches: finding a character, cutting, text between marks, star patterns.
#include "support/FastStringUtils.h"

#include "support/FastStrings.h"
#include "support/Utf8.h"

#include <algorithm>
#include <limits>

namespace linkvane {
namespace {

/// TextLen and PatLen that take the whole text and the whole pattern.
constexpr int32_t Whole = std::numeric_limits<int32_t>::max();

/// The segments of a star pattern: the texts between its stars, empty ones
/// left out.
std::vector<std::string_view> StarSegments(std::string_view pattern) {
    std::vector<std::string_view> segments;
    for (size_t at = 0; at <= pattern.size();) {
        size_t star = pattern.find('*', at);
        if (star == std::string_view::npos) {
            star = pattern.size();
        }
        if (star > at) {
            segments.push_back(pattern.substr(at, star - at));
        }
        at = star + 1;
    }
    return segments;
}

/// Where each segment of a star pattern lies: in characters and in bytes.
struct TSegmentMatch {
    TSubStrPosArray& Positions;
    std::vector<TMatchSpan> Spans;
};

/// Finds each segment after the one before, from byte from (character
/// startPos) on; on failure Match's positions are left empty.
bool FindSegmentsInOrder(std::string_view text, const std::vector<std::string_view>& segments,
                         size_t from, int32_t startPos, bool caseSensitive, TSegmentMatch& match) {
    const size_t n = segments.size();
    TSubStrPosArray& pos = match.Positions;
    pos.resize(n);
    match.Spans.resize(n);
    // The character position of the byte where the search goes on is
    // carried along.
    size_t cursor = from;
    int64_t cursorPos = startPos;
    for (size_t i = 0; i < n; ++i) {
        size_t before = 0;
        const auto found = FindForward(text, segments[i], cursor, caseSensitive, &before);
        if (!found) {
            pos.clear();
            return false;
        }
        match.Spans[i] = *found;
        pos[i] = {static_cast<int32_t>(cursorPos + static_cast<int64_t>(before)),
                  static_cast<int32_t>(CharCount(segments[i]))};
        cursor = found->End;
        cursorPos = pos[i].Position + pos[i].Length;
    }
    return true;
}

/// Tightening: when the first segment occurs again before the last one, moves
/// every segment but the last to its latest place before the next segment.
/// Each segment must end before the next one begins; the matched stretch then
/// still holds every segment in order.
void TightenSegments(std::string_view text, const std::vector<std::string_view>& segments,
                     bool caseSensitive, TSegmentMatch& match) {
    const size_t n = segments.size();
    std::vector<TMatchSpan>& spans = match.Spans;
    TSubStrPosArray& pos = match.Positions;
    if (n < 2 || !FindForward(text.substr(0, spans[n - 1].Begin), segments[0], spans[0].End,
                              caseSensitive)) {
        return;
    }
    for (size_t i = n - 1; i-- > 0;) {
        const size_t limit = spans[i + 1].Begin;
        const auto latest =
            FindBackward(text.substr(0, limit), segments[i], std::string_view::npos, caseSensitive);
        if (!latest) {
            break; // cannot happen: the segment's first place qualifies
        }
        spans[i] = *latest;
        pos[i].Position = static_cast<int32_t>(
            pos[i + 1].Position -
            static_cast<int64_t>(CharCount(text.substr(latest->Begin, limit - latest->Begin))));
    }
}

} // namespace

int32_t SearchText(std::string_view Pattern, std::string_view Text, bool CaseSensitive,
                   int32_t StartPos, bool Forward) {
    if (Pattern.empty() || Text.empty()) {
        return 0;
    }
    if (Forward) {
        return CaseSensitive ? SearchForward(Text, Pattern, Whole, Whole, StartPos)
                             : SearchForwardNoCase(Text, Pattern, Whole, Whole, StartPos);
    }
    return CaseSensitive ? SearchBackward(Text, Pattern, Whole, Whole, StartPos)
                         : SearchBackwardNoCase(Text, Pattern, Whole, Whole, StartPos);
}

int32_t CharPosFrom(std::string_view S, char Ch, int32_t StartPos) {
    if (S.empty() || static_cast<unsigned char>(Ch) >= 0x80) {
        return 0;
    }
    StartPos = std::max(StartPos, 1);
    const size_t from = CharOffset(S, static_cast<size_t>(StartPos - 1));
    const size_t at = from < S.size() ? S.find(Ch, from) : std::string_view::npos;
    if (at == std::string_view::npos) {
        return 0;
    }
    return static_cast<int32_t>(StartPos + CharCount(S.substr(from, at - from)));
}

std::string CopyClipped(std::string_view S, int32_t Index, int32_t Count) {
    if (S.empty() || Index < 1 || Count < 1) {
        return {};
    }
    const size_t from = CharOffset(S, static_cast<size_t>(Index - 1));
    if (from >= S.size()) {
        return {};
    }
    const std::string_view rest = S.substr(from);
    return std::string(rest.substr(0, CharOffset(rest, static_cast<size_t>(Count))));
}

std::string TextBetween(std::string_view Text, std::string_view StartMark, std::string_view EndMark,
                        bool CaseSensitive) {
    // Byte offsets: the text wanted is [from, to).
    size_t from = 0;
    size_t to = Text.size();
    size_t endSearch = 0;
    if (!StartMark.empty()) {
        const auto start = FindForward(Text, StartMark, 0, CaseSensitive);
        if (!start) {
            return {};
        }
        from = start->End;
        // The end mark is sought from the character after the first one.
        endSearch = from < Text.size() ? from + CharOffset(Text.substr(from), 1) : Text.size();
    }
    if (!EndMark.empty()) {
        const auto end = FindForward(Text, EndMark, endSearch, CaseSensitive);
        if (!end) {
            return {};
        }
        to = end->Begin;
    }
    if (to <= from) {
        return {};
    }
    return std::string(Text.substr(from, to - from));
}

std::string TextByStarPattern(std::string_view Text, std::string_view Pattern, bool CaseSensitive) {
    const size_t star = Pattern.find('*');
    if (star == std::string_view::npos) {
        return {};
    }
    const std::string_view tail = Pattern.substr(star + 1);
    return TextBetween(Text, Pattern.substr(0, star), tail.substr(0, CharOffset(tail, 255)),
                       CaseSensitive);
}

bool MatchStarPattern(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                      int32_t StartPos, bool CaseSensitive, int32_t& FirstPos, int32_t& LastPos,
                      TSubStrPosArray* Positions) {
    FirstPos = 0;
    LastPos = 0;
    if (Positions) {
        Positions->clear();
    }
    if (TextLen <= 0 || Pattern.empty()) {
        return false;
    }
    StartPos = std::max(StartPos, 1);
    // The stretch searched, and the byte where its character StartPos begins.
    const std::string_view text = Text.substr(0, CharOffset(Text, static_cast<size_t>(TextLen)));
    const size_t from = CharOffset(text, static_cast<size_t>(StartPos - 1));
    if (from >= text.size()) {
        return false;
    }
    if (Pattern == "*") {
        FirstPos = StartPos;
        LastPos = static_cast<int32_t>(StartPos - 1 + CharCount(text.substr(from)));
        return true;
    }
    const std::vector<std::string_view> segments = StarSegments(Pattern);
    if (segments.empty()) {
        return false;
    }
    TSubStrPosArray localPositions;
    TSegmentMatch match{Positions ? *Positions : localPositions, {}};
    if (!FindSegmentsInOrder(text, segments, from, StartPos, CaseSensitive, match)) {
        return false;
    }
    const TSubStrPosArray& pos = match.Positions;
    LastPos = pos.back().Position + pos.back().Length - 1;
    TightenSegments(text, segments, CaseSensitive, match);
    FirstPos = pos.front().Position;
    return true;
}

} // namespace linkvane
