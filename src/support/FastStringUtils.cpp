#include "support/FastStringUtils.h"

#include "support/FastStrings.h"

#include <algorithm>
#include <limits>

namespace linkvane {
namespace {

/// TextLen and PatLen that take the whole text and the whole pattern.
constexpr int32_t Whole = std::numeric_limits<int32_t>::max();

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

    std::vector<std::string_view> segments;
    for (size_t at = 0; at <= Pattern.size();) {
        size_t star = Pattern.find('*', at);
        if (star == std::string_view::npos) {
            star = Pattern.size();
        }
        if (star > at) {
            segments.push_back(Pattern.substr(at, star - at));
        }
        at = star + 1;
    }
    if (segments.empty()) {
        return false;
    }

    const size_t n = segments.size();
    TSubStrPosArray localPositions;
    TSubStrPosArray& pos = Positions ? *Positions : localPositions;
    pos.resize(n);
    std::vector<TMatchSpan> spans(n);
    // Each segment is sought after the one before; the character position
    // of the byte where the search goes on is carried along.
    size_t cursor = from;
    int64_t cursorPos = StartPos;
    for (size_t i = 0; i < n; ++i) {
        size_t before = 0;
        const auto found = FindForward(text, segments[i], cursor, CaseSensitive, &before);
        if (!found) {
            pos.clear();
            return false;
        }
        spans[i] = *found;
        pos[i] = {static_cast<int32_t>(cursorPos + static_cast<int64_t>(before)),
                  static_cast<int32_t>(CharCount(segments[i]))};
        cursor = found->End;
        cursorPos = pos[i].Position + pos[i].Length;
    }
    FirstPos = pos[0].Position;
    LastPos = pos[n - 1].Position + pos[n - 1].Length - 1;

    // Tightening: when the first segment occurs again before the last one,
    // move every segment but the last to its latest place before the next
    // segment. Each segment must end before the next one begins; the matched
    // stretch then still holds every segment in order.
    if (n >= 2 &&
        FindForward(text.substr(0, spans[n - 1].Begin), segments[0], spans[0].End, CaseSensitive)) {
        for (size_t i = n - 1; i-- > 0;) {
            const size_t limit = spans[i + 1].Begin;
            const auto latest = FindBackward(text.substr(0, limit), segments[i],
                                             std::string_view::npos, CaseSensitive);
            if (!latest) {
                break; // cannot happen: the segment's first place qualifies
            }
            spans[i] = *latest;
            pos[i].Position = static_cast<int32_t>(
                pos[i + 1].Position -
                static_cast<int64_t>(CharCount(text.substr(latest->Begin, limit - latest->Begin))));
        }
        FirstPos = pos[0].Position;
    }
    return true;
}

std::string Utf8Prefix(std::string_view S, size_t MaxBytes) {
    if (S.size() <= MaxBytes) {
        return std::string(S);
    }
    size_t end = MaxBytes;
    while (end > 0 && (static_cast<unsigned char>(S[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(S.substr(0, end));
}

} // namespace linkvane
