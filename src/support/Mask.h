// Wildcard masks ("*", "?", "[set]"), compiled once and matched against whole texts.
#pragma once

#include "support/Exception.h"

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// Raised for a mask text that cannot be compiled:
/// "'%s' is an invalid mask at (%d)" with the mask and the 1-based position
/// where compiling stopped.
class EMaskException : public Exception {
public:
    using Exception::Exception;
};

/// A wildcard mask, compiled once and matched against whole texts.
///
/// - "*" lets the next step skip any number of characters (zero or more);
/// - "?" is exactly one character; a "?" after a "*" (with only further "?"
///   between) adds nothing, so "a*?b" behaves as "a*b";
/// - "[...]" is one character from a set, "[!...]" one outside it; "x-y" adds
///   the range from x to y. A "-" that does not stand between two characters,
///   an empty set or a missing "]" make the mask invalid;
/// - any other character stands for itself.
/// Characters are those of UTF-8 text (a byte that is no part of a valid one
/// counts as a character of its own) and match ignoring case with the
/// Unicode case folding of the text search. The mask must match the whole
/// text. At most 30 steps may follow a "*" (the end of the mask counts as a
/// step). Positions in the error message count characters.
class TMask {
public:
    /// Compiles the mask; raises EMaskException when it is invalid.
    explicit TMask(std::string_view MaskValue);

    bool Matches(std::string_view Text) const;

    static constexpr int MaxSkipSteps = 30;

private:
    enum class TStepKind : uint8_t { Literal, AnyChar, Set, End };
    /// A range of code points of a set, both ends included.
    struct TRange {
        char32_t First;
        char32_t Last;
    };
    struct TStep {
        explicit TStep(TStepKind kind) : Kind(kind) {}
        TStepKind Kind;
        bool SkipTo = false;  ///< preceded by "*"
        char32_t Literal = 0; ///< folded
        bool Negate = false;
        std::bitset<128> Ascii;     ///< the ASCII characters the set holds, in either case
        std::vector<TRange> Ranges; ///< the set as written, for the others
    };

    bool MatchesStep(const TStep& step, char32_t c) const;
    static size_t ReadCharSet(std::string_view Mask, const std::vector<char32_t>& Chars,
                              size_t open, TStep& Step);
    /// Whether the set holds C or a character that folds like it.
    static bool InRanges(const TStep& Step, char32_t C);

    std::vector<TStep> m_steps;
};

} // namespace linkvane
