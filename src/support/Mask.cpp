// Wildcard masks: compiling a mask into steps and matching whole texts against them.
#include "support/Mask.h"

#include "support/CaseFold.h"
#include "support/TextTrim.h"
#include "support/Utf8.h"

#include <algorithm>

namespace linkvane {
namespace {

/// A byte that is no part of a valid character is a character of its own,
/// above every code point, so that only the same byte matches it.
constexpr char32_t StrayByteBase = 0x110000;

struct TMaskChar {
    char32_t Value;
    size_t Len; ///< in bytes
};

/// The character that begins at byte I of S (I < size).
inline TMaskChar CharAt(std::string_view S, size_t I) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(S.data());
    if (bytes[I] < 0x80) [[likely]] {
        return {bytes[I], 1};
    }
    const size_t end = Utf8CharEnd(bytes, I, S.size());
    const TUtf8Char c = DecodeUtf8Char(bytes + I, end - I);
    if (c.Valid) {
        return {c.Value, end - I};
    }
    return {StrayByteBase + bytes[I], 1};
}

inline char32_t Folded(char32_t C) {
    return C < StrayByteBase ? FoldCase(C) : C;
}

[[noreturn]] void InvalidMask(std::string_view mask, size_t position) {
    throw EMaskException(FormatMessage("'%s' is an invalid mask at (%d)",
                                       {std::string(mask), std::to_string(position)}));
}

} // namespace

/// Reads the set whose "[" is character open of Chars (the characters of
/// Mask); raises for an invalid set. Answers the index of the closing "]".
size_t TMask::ReadCharSet(std::string_view Mask, const std::vector<char32_t>& Chars, size_t open,
                          TStep& Step) {
    const size_t n = Chars.size();
    size_t j = open + 1;
    if (j < n && Chars[j] == '!') {
        Step.Negate = true;
        ++j;
    }
    for (;;) {
        if (j >= n) {
            InvalidMask(Mask, n + 1);
        }
        const char32_t x = Chars[j];
        if (x == ']') {
            if (Step.Ranges.empty()) {
                InvalidMask(Mask, j + 1);
            }
            break;
        }
        if (x == '-') {
            InvalidMask(Mask, j + 1);
        }
        if (j + 1 < n && Chars[j + 1] == '-') {
            if (j + 2 >= n) {
                InvalidMask(Mask, n + 1);
            }
            if (Chars[j + 2] == ']') {
                InvalidMask(Mask, j + 2);
            }
            Step.Ranges.push_back({x, Chars[j + 2]});
            j += 3;
        } else {
            Step.Ranges.push_back({x, x});
            ++j;
        }
    }
    // The ASCII characters looked up at once, in either case; outside ASCII
    // only the Kelvin sign and the long s fold into it.
    const bool beyondAscii = std::any_of(Step.Ranges.begin(), Step.Ranges.end(),
                                         [](const TRange& r) { return r.Last >= 0x80; });
    for (char32_t a = 0; a < 0x80; ++a) {
        Step.Ascii[a] = beyondAscii ? InRanges(Step, a) : false;
    }
    if (!beyondAscii) {
        for (const TRange& r : Step.Ranges) {
            for (char32_t a = r.First; a <= r.Last; ++a) {
                const char c = static_cast<char>(a);
                Step.Ascii.set(static_cast<uint8_t>(UpperAsciiChar(c)));
                Step.Ascii.set(static_cast<uint8_t>(LowerAsciiChar(c)));
            }
        }
    }
    return j;
}

bool TMask::InRanges(const TStep& Step, char32_t C) {
    const auto holds = [&Step](char32_t x) {
        return std::any_of(Step.Ranges.begin(), Step.Ranges.end(),
                           [x](const TRange& r) { return r.First <= x && x <= r.Last; });
    };
    if (holds(C)) {
        return true;
    }
    if (C >= StrayByteBase) {
        return false;
    }
    char32_t alike[8];
    const size_t count = FoldingClass(C, alike);
    return std::any_of(alike, alike + count, holds);
}

TMask::TMask(std::string_view MaskValue) {
    std::vector<char32_t> chars;
    for (size_t at = 0; at < MaskValue.size();) {
        const TMaskChar c = CharAt(MaskValue, at);
        chars.push_back(c.Value);
        at += c.Len;
    }
    const size_t n = chars.size();
    bool skipTo = false;
    int skipSteps = 0;
    // position: 1-based place of the character that completes the step.
    auto addStep = [&](TStep step, size_t position) {
        if (skipTo && ++skipSteps > MaxSkipSteps) {
            InvalidMask(MaskValue, position);
        }
        step.SkipTo = skipTo;
        skipTo = false;
        m_steps.push_back(std::move(step));
    };

    size_t i = 0;
    while (i < n) {
        const char32_t c = chars[i];
        if (c == '*') {
            skipTo = true;
            ++i;
        } else if (c == '?') {
            if (!skipTo) {
                addStep(TStep(TStepKind::AnyChar), i + 1);
            }
            ++i;
        } else if (c == '[') {
            TStep step(TStepKind::Set);
            const size_t close = ReadCharSet(MaskValue, chars, i, step);
            addStep(std::move(step), close + 1);
            i = close + 1;
        } else {
            TStep step(TStepKind::Literal);
            step.Literal = Folded(c);
            addStep(std::move(step), i + 1);
            ++i;
        }
    }
    addStep(TStep(TStepKind::End), n + 1);
}

bool TMask::MatchesStep(const TStep& step, char32_t c) const {
    switch (step.Kind) {
    case TStepKind::Literal:
        return c == step.Literal || Folded(c) == step.Literal;
    case TStepKind::AnyChar:
        return true;
    case TStepKind::Set:
        return (c < 0x80 ? step.Ascii.test(c) : InRanges(step, c)) != step.Negate;
    case TStepKind::End:
        break;
    }
    return false;
}

bool TMask::Matches(std::string_view Text) const {
    const size_t len = Text.size();
    size_t si = 0;
    size_t ti = 0; // a byte offset, always at the start of a character
    // The latest skip: every step consumes exactly one character, so retrying
    // from the latest "*" one character further is enough; earlier skips
    // never need to move again.
    bool haveSkip = false;
    size_t skipStep = 0;
    size_t skipText = 0;
    for (;;) {
        const TStep& step = m_steps[si];
        if (step.SkipTo) {
            haveSkip = true;
            skipStep = si;
            skipText = ti;
        }
        if (step.Kind == TStepKind::End) {
            if (step.SkipTo || ti == len) {
                return true;
            }
        } else if (ti < len) {
            const TMaskChar c = CharAt(Text, ti);
            if (MatchesStep(step, c.Value)) {
                ++si;
                ti += c.Len;
                continue;
            }
        }
        if (!haveSkip || skipText >= len) {
            return false;
        }
        si = skipStep;
        ti = skipText + CharAt(Text, skipText).Len;
    }
}

} // namespace linkvane
