// Wildcard masks: compiling a mask into steps and matching whole texts against them.
#include "support/Mask.h"

#include "support/CaseFold.h"
#include "support/TextTrim.h"

namespace linkvane {
namespace {

[[noreturn]] void InvalidMask(std::string_view mask, size_t position) {
    throw EMaskException(FormatMessage("'%s' is an invalid mask at (%d)",
                                       {std::string(mask), std::to_string(position)}));
}

void AddChar(std::bitset<256>& chars, uint8_t c) {
    const char ch = static_cast<char>(c);
    chars.set(c);
    chars.set(static_cast<uint8_t>(UpperAsciiChar(ch)));
    chars.set(static_cast<uint8_t>(LowerAsciiChar(ch)));
}

/// A "[...]" set of a mask.
struct TCharSet {
    bool Negate = false;
    std::bitset<256> Chars;
    /// The byte of the closing "]".
    size_t Close = 0;
};

/// Reads the set whose "[" stands at byte open of mask; raises for an
/// invalid set.
TCharSet ReadCharSet(std::string_view mask, size_t open) {
    const size_t n = mask.size();
    auto at = [&](size_t i) { return static_cast<uint8_t>(mask[i]); };
    TCharSet set;
    size_t j = open + 1;
    if (j < n && at(j) == '!') {
        set.Negate = true;
        ++j;
    }
    bool any = false;
    for (;;) {
        if (j >= n) {
            InvalidMask(mask, n + 1);
        }
        const uint8_t x = at(j);
        if (x == ']') {
            if (!any) {
                InvalidMask(mask, j + 1);
            }
            break;
        }
        if (x == '-') {
            InvalidMask(mask, j + 1);
        }
        if (j + 1 < n && at(j + 1) == '-') {
            if (j + 2 >= n) {
                InvalidMask(mask, n + 1);
            }
            const uint8_t y = at(j + 2);
            if (y == ']') {
                InvalidMask(mask, j + 2);
            }
            for (unsigned r = x; r <= y; ++r) {
                AddChar(set.Chars, static_cast<uint8_t>(r));
            }
            j += 3;
        } else {
            AddChar(set.Chars, x);
            ++j;
        }
        any = true;
    }
    set.Close = j;
    return set;
}

} // namespace

TMask::TMask(std::string_view MaskValue) {
    const size_t n = MaskValue.size();
    bool skipTo = false;
    int skipSteps = 0;
    // position: 1-based place of the character that completes the step.
    auto addStep = [&](TStep step, size_t position) {
        if (skipTo && ++skipSteps > MaxSkipSteps) {
            InvalidMask(MaskValue, position);
        }
        step.SkipTo = skipTo;
        skipTo = false;
        m_steps.push_back(step);
    };

    size_t i = 0;
    while (i < n) {
        const uint8_t c = static_cast<uint8_t>(MaskValue[i]);
        if (c == '*') {
            skipTo = true;
            ++i;
        } else if (c == '?') {
            if (!skipTo) {
                addStep(TStep(TStepKind::AnyChar), i + 1);
            }
            ++i;
        } else if (c == '[') {
            const TCharSet set = ReadCharSet(MaskValue, i);
            TStep step(TStepKind::Set);
            step.Negate = set.Negate;
            step.Chars = set.Chars;
            addStep(step, set.Close + 1);
            i = set.Close + 1;
        } else {
            TStep step(TStepKind::Literal);
            step.Literal = Fold[c];
            addStep(step, i + 1);
            ++i;
        }
    }
    addStep(TStep(TStepKind::End), n + 1);
}

bool TMask::MatchesStep(const TStep& step, uint8_t c) const {
    switch (step.Kind) {
    case TStepKind::Literal:
        return Fold[c] == step.Literal;
    case TStepKind::AnyChar:
        return true;
    case TStepKind::Set:
        return step.Chars.test(c) != step.Negate;
    case TStepKind::End:
        break;
    }
    return false;
}

bool TMask::Matches(std::string_view Text) const {
    const size_t len = Text.size();
    size_t si = 0;
    size_t ti = 0;
    // The latest skip: every step consumes exactly one byte, so retrying from
    // the latest "*" one byte further is enough; earlier skips never need to
    // move again.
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
        } else if (ti < len && MatchesStep(step, static_cast<uint8_t>(Text[ti]))) {
            ++si;
            ++ti;
            continue;
        }
        if (!haveSkip || skipText >= len) {
            return false;
        }
        si = skipStep;
        ti = skipText + 1;
    }
}

} // namespace linkvane
