// Substring search over UTF-8 text, by character or by byte, exactly or ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace linkvane {

/// Substring search over UTF-8 text (characters as Utf8.h counts them,
/// case as CaseFold.h folds it).
///
/// Positions and lengths count characters (code points): positions are
/// 1-based and 0 means not found. A character begins at every byte that is
/// not a UTF-8 continuation byte (10xxxxxx), so any byte string has a definite
/// length; continuation bytes before the first such byte belong to no
/// character and never match, and a pattern that begins with one matches
/// nothing.
///
/// Case-insensitive searches compare characters by Unicode simple case
/// folding. It folds each character to one character, so a match has as
/// many characters as its pattern, though not always as many bytes (the
/// Kelvin sign "K", three bytes, matches "k"). A malformed character (a byte
/// sequence that is no UTF-8 encoding of a code point) compares byte by byte,
/// ASCII letters ignoring case.
///
/// Every search takes explicit lengths and a start position, so callers
/// search a prefix or a suffix of a text without copying it: TextLen limits
/// the search to the first TextLen characters of Text, PatLen the pattern to
/// its first PatLen characters. The searches allocate nothing.

/// Fills Skip with the Boyer-Moore-Horspool shifts of Pattern's bytes: every
/// entry is PatLen, then for k = 1 .. PatLen-1 in order Skip[Pattern[k]] =
/// PatLen - k (the pattern's last byte takes no part). With NoCase the table
/// is indexed by the ASCII-folded byte. Raises "BufferLen is 0" when
/// PatLen < 1.
void MakeSkipTable(const char* Pattern, int32_t PatLen, bool NoCase, int32_t (&Skip)[256]);

/// Forward search of Pattern[1..PatLen] in Text[StartPos..TextLen]: the first
/// position at or after StartPos where the whole match lies within the first
/// TextLen characters, or 0. PatLen < 1, TextLen < PatLen or a StartPos past
/// the last place where the pattern fits give 0; a StartPos below 1 counts as
/// 1.
int32_t SearchForward(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                      int32_t PatLen, int32_t StartPos);
/// SearchForward comparing characters by their case folding.
int32_t SearchForwardNoCase(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                            int32_t PatLen, int32_t StartPos);

/// Backward search: the last position at or before StartPos where the whole
/// match lies within the first TextLen characters, or 0. A StartPos of 0, or
/// one where the pattern would run past TextLen, starts at the last position
/// where the pattern fits. A negative StartPos gives 0.
int32_t SearchBackward(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                       int32_t PatLen, int32_t StartPos);
/// SearchBackward comparing characters by their case folding.
int32_t SearchBackwardNoCase(std::string_view Text, std::string_view Pattern, int32_t TextLen,
                             int32_t PatLen, int32_t StartPos);

/// Where a match lies, in bytes of the text searched: [Begin, End).
struct TMatchSpan {
    size_t Begin = 0;
    size_t End = 0;
};

/// The searches in byte terms, for callers that go on from a match without
/// counting characters again. Text is the whole stretch searched (cut at a
/// character boundary); From is the byte of the character where a match may
/// begin at the earliest. The first match that begins there or later, or
/// nothing (an empty pattern finds nothing). CharsBefore, when given,
/// receives the number of characters from From to the match.
std::optional<TMatchSpan> FindForward(std::string_view Text, std::string_view Pattern, size_t From,
                                      bool CaseSensitive, size_t* CharsBefore = nullptr);
/// The last match that begins at or before byte At (anywhere when At is
/// past the text), or nothing.
std::optional<TMatchSpan> FindBackward(std::string_view Text, std::string_view Pattern, size_t At,
                                       bool CaseSensitive);

} // namespace linkvane
