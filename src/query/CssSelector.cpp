// The CSS selector parser: tokens to compiled selector lists, nested lists on a stack of its own.
#include "query/CssSelector.h"

#include "browser/TagTable.h"
#include "query/CssTokenizer.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace linkvane {
namespace {

using TType = TCssTokenType;

/// Attributes whose values HTML compares ignoring ASCII case.
constexpr std::array<std::string_view, 46> CaseInsensitiveAttributes = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink"};

/// Pseudo-classes of states that a document nobody looks at never is in.
constexpr std::array<std::string_view, 9> NeverStates = {
    "hover",   "active", "focus",         "focus-visible", "focus-within",
    "visited", "target", "target-within", "current"};

// Thrown by Fail with the index of the offending token. Run catches it and passes it to Recover,
// which either drops the current complex selector of an enclosing :is or :where or turns the error
// into an Exception through Raise.
struct TParseError {
    size_t Token;
    std::string Reason;
};

// Is serves both :is and :where, since ReadFunction opens the same kind for each, and it is the
// only forgiving kind. Has marks its list Relative and lets a complex selector begin with a
// combinator. NthOf holds the "of S" list of :nth-child and :nth-last-child.
enum class TFrameKind : uint8_t { Top, Is, Not, Has, NthOf };

/// A selector list being read: the top one, or the argument of a
/// pseudo-class (then the compound that holds it is its parent frame's last).
struct TFrame {
    TFrameKind Kind = TFrameKind::Top;
    size_t End = 0; ///< the token that closes the list
    // Complex selectors finished so far; CloseFrame moves the list into m_lists.
    TCssList List;
    // The complex selector being read; CloseComplex moves it into List at a comma or at End.
    TCssComplex Complex;
    size_t ComplexStart = 0; ///< the token where the current complex selector began
    size_t ListsAtStart = 0; ///< lists made before it (a dropped selector drops its lists)
    bool InCompound = false; ///< reading simple selectors
    // Set by EndCompound: white space or a combinator that comes next is read as a combinator, and
    // CloseComplex accepts the complex selector only while this is set.
    bool AfterCompound = false;
    bool Forgiving() const { return Kind == TFrameKind::Is; }
};

// The descendant combinator is white space, which StepBetween tracks through SkipSpace's result
// rather than here.
bool IsCombinatorDelim(const TCssToken& T) {
    return T.Type == TType::Delim && (T.Value == ">" || T.Value == "+" || T.Value == "~");
}
bool IsDelim(const TCssToken& T, std::string_view C) {
    return T.Type == TType::Delim && T.Value == C;
}
// Saturates a number to the int32 range, so "3e10" in An+B becomes 2147483647 instead of
// overflowing the cast.
int32_t ClampInt(double Value) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(Value, lo, hi));
}
// False on empty text, so a bare "-" after "n" is not taken as a B value.
bool AllDigits(std::string_view Text) {
    return !Text.empty() &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TCssSimple MakeSimple(TCssSimpleKind Kind, std::string Name = {}) {
    TCssSimple s;
    s.Kind = Kind;
    s.Name = std::move(Name);
    return s;
}

// Text of the message that Fail passes on for a token that cannot stand where it was found.
std::string Describe(const TCssToken& T) {
    switch (T.Type) {
    case TType::End:
        return "the selector ends";
    case TType::Whitespace:
        return "unexpected white space";
    case TType::Ident:
        return "unexpected name '" + T.Value + "'";
    case TType::Function:
        return "unexpected '" + T.Value + "('";
    case TType::String:
    case TType::BadString:
        return "unexpected string";
    case TType::Number:
    case TType::Percentage:
    case TType::Dimension:
        return "unexpected number";
    case TType::Delim:
        return "unexpected '" + T.Value + "'";
    case TType::Comma:
        return "unexpected ','";
    case TType::RightParen:
        return "unexpected ')'";
    case TType::RightBracket:
        return "unexpected ']'";
    default:
        return "unexpected token";
    }
}

// Used once per selector. The constructor tokenizes and pairs blocks, then Run steps until the
// frame stack is empty. Each nested pseudo-class argument is a frame on m_frames, not a recursive
// call, so deep nesting does not deepen the C++ call stack.
class TParser {
public:
    // The code treats the last token as End: the top frame, After, Tok and m_close all use index
    // m_tokens.size() - 1.
    explicit TParser(std::string_view Text) : m_text(Text), m_tokens(TokenizeCss(Text)) {
        MatchBlocks();
    }
    std::shared_ptr<const TCssSelector> Run();

private:
    /// m_close[i]: for a token that opens a block, the token that closes it
    /// (the End token when none does).
    void MatchBlocks();
    // Caught only in Run, which hands the error to Recover.
    [[noreturn]] void Fail(size_t Token, std::string Reason) const {
        throw TParseError{Token, std::move(Reason)};
    }
    [[noreturn]] void Raise(const TParseError& E) const;
    // The token after a closing one, clamped to End, so a block left open at End does not resume
    // past the token list.
    size_t After(size_t Close) const { return std::min(Close + 1, m_tokens.size() - 1); }
    // Lookahead such as Tok(m_pos + 2) past the end reads the End token instead of going out of
    // range.
    const TCssToken& Tok(size_t I) const { return m_tokens[std::min(I, m_tokens.size() - 1)]; }
    // Never moves past End. The result tells StepBetween whether white space separated two
    // compounds, that is, whether a descendant combinator was written.
    bool SkipSpace(size_t& P, size_t End) const {
        const size_t start = P;
        while (P < End && m_tokens[P].Type == TType::Whitespace)
            ++P;
        return P != start;
    }

    void Step();
    void StepBetween(TFrame& F);
    void CloseComplex(TFrame& F);
    void CloseFrame();
    void BeginCompound(TFrame& F);
    void EndCompound(TFrame& F);
    void Recover(const TParseError& E);

    void ReadSimple(TFrame& F);
    void ReadType(TFrame& F);
    void ReadAttribute(TFrame& F);
    void ReadPseudoClass(TFrame& F);
    void ReadFunction(TFrame& F);
    void ReadNth(TFrame& F, TCssSimple& S, size_t End);
    void ReadAnB(TCssSimple& S, size_t& P, size_t End);
    void ReadB(TCssSimple& S, size_t& P, size_t End, const std::string& Rest, size_t At);
    void ReadLang(TCssSimple& S, size_t End);
    void OpenFrame(TFrameKind Kind, size_t End, TCssSimple Owner);

    // A view only. The text must outlive the parser, which ParseCssSelector ensures by calling Run
    // right away.
    std::string_view m_text;
    std::vector<TCssToken> m_tokens;
    std::vector<size_t> m_close;
    size_t m_pos = 0;
    // The innermost frame is back(), and only it is stepped.
    std::vector<TFrame> m_frames;
    // Every finished list, with inner lists before the outer ones. Simples refer to them by index
    // through List, and the top list is pushed last.
    std::vector<TCssList> m_lists;
};

// Keeps a stack of open blocks. A token closes only the innermost one, and only with its own
// closer (a function closes with ')'). Other closers are ignored: in "[a)]" the ')' is skipped and
// ']' closes the bracket.
void TParser::MatchBlocks() {
    m_close.assign(m_tokens.size(), m_tokens.size() - 1);
    std::vector<size_t> open;
    for (size_t i = 0; i < m_tokens.size(); ++i) {
        const TType t = m_tokens[i].Type;
        if (t == TType::LeftParen || t == TType::Function || t == TType::LeftBracket ||
            t == TType::LeftBrace) {
            open.push_back(i);
            continue;
        }
        if (open.empty())
            continue;
        const TType opener = m_tokens[open.back()].Type;
        const TType closer = opener == TType::LeftBracket ? TType::RightBracket
                             : opener == TType::LeftBrace ? TType::RightBrace
                                                          : TType::RightParen;
        if (t == closer) {
            m_close[open.back()] = i;
            open.pop_back();
        }
    }
}

// Turns the token's byte offset into a 1-based count of code points by counting bytes that are not
// UTF-8 continuation bytes. For "aéb" the 'b' is at byte 3, two bytes before it start a character,
// so the position is 3.
void TParser::Raise(const TParseError& E) const {
    const size_t offset = std::min<size_t>(Tok(E.Token).Offset, m_text.size());
    size_t chars = 0;
    for (size_t i = 0; i < offset; ++i)
        if ((static_cast<unsigned char>(m_text[i]) & 0xC0) != 0x80)
            ++chars;
    throw Exception(FormatMessage("CSS selector '%s' is invalid at position %d: %s",
                                  {std::string(m_text), std::to_string(chars + 1), E.Reason}));
}

// The top frame spans every token up to End. Each Step does one unit of work, so errors are caught
// one step at a time.
std::shared_ptr<const TCssSelector> TParser::Run() {
    TFrame top;
    top.End = m_tokens.size() - 1;
    m_frames.push_back(std::move(top));
    while (!m_frames.empty()) {
        try {
            Step();
        } catch (const TParseError& e) {
            Recover(e);
        }
    }
    // An invalid selector outside :is or :where has already left Run as an Exception. Here the top
    // list is the last of Lists.
    auto selector = std::make_shared<TCssSelector>();
    selector->Text = std::string(m_text);
    selector->Lists = std::move(m_lists);
    return selector;
}

// The forgiving frame itself stays, because base() points one past it, while every frame inside it
// is erased. The search then skips to the frame's next comma, jumping whole blocks through m_close
// so nested commas do not count. In ":is(a:foo(b, c), d)" reading resumes at " d".
void TParser::Recover(const TParseError& E) {
    // An invalid selector in :is or :where is dropped from its list; anywhere
    // else the whole selector is invalid.
    auto forgiving = std::find_if(m_frames.rbegin(), m_frames.rend(),
                                  [](const TFrame& f) { return f.Forgiving(); });
    if (forgiving == m_frames.rend())
        Raise(E);
    m_frames.erase(forgiving.base(), m_frames.end());
    TFrame& f = m_frames.back();
    // Drops the lists of nested :is, :not and similar written inside the dropped selector.
    m_lists.resize(f.ListsAtStart);
    f.Complex = {};
    f.InCompound = false;
    f.AfterCompound = false;
    size_t p = f.ComplexStart;
    while (p < f.End && Tok(p).Type != TType::Comma) {
        const TType t = Tok(p).Type;
        const bool opens = t == TType::LeftParen || t == TType::Function ||
                           t == TType::LeftBracket || t == TType::LeftBrace;
        // Clamped to End so that a block left open does not carry the skip past the frame.
        p = opens ? std::min(m_close[p], f.End) : p;
        if (p < f.End)
            ++p;
    }
    m_pos = p;
    // Without a comma m_pos stays at End, and the next Step closes the frame; CloseComplex drops
    // the empty complex there because the frame is forgiving.
    if (p < f.End) {
        ++m_pos;
        f.ComplexStart = m_pos;
        f.ListsAtStart = m_lists.size();
    }
}

void TParser::Step() {
    TFrame& f = m_frames.back();
    if (!f.InCompound)
        return StepBetween(f);
    const TCssToken& t = Tok(m_pos);
    // A compound ends at the frame's end, white space, a comma or a combinator; any other token
    // must begin a simple selector.
    if (m_pos >= f.End || t.Type == TType::Whitespace || t.Type == TType::Comma ||
        IsCombinatorDelim(t))
        return EndCompound(f);
    ReadSimple(f);
}

void TParser::StepBetween(TFrame& F) {
    const bool space = SkipSpace(m_pos, F.End);
    const TCssToken& t = Tok(m_pos);
    // A comma or the frame's end closes the complex selector, and at the end the frame closes too.
    if (m_pos >= F.End || t.Type == TType::Comma) {
        CloseComplex(F);
        if (m_pos >= F.End)
            return CloseFrame();
        ++m_pos;
        F.ComplexStart = m_pos;
        F.ListsAtStart = m_lists.size();
        return;
    }
    // Inside :has a combinator is also pushed before the first compound (Descendant when none is
    // written), so there a complex has as many combinators as compounds; elsewhere it has one
    // fewer.
    const bool relativeStart = !F.AfterCompound && F.Kind == TFrameKind::Has;
    if (F.AfterCompound || relativeStart) {
        TCssCombinator c = TCssCombinator::Descendant;
        if (IsCombinatorDelim(t)) {
            c = t.Value == ">"   ? TCssCombinator::Child
                : t.Value == "+" ? TCssCombinator::NextSibling
                                 : TCssCombinator::SubsequentSibling;
            ++m_pos;
            SkipSpace(m_pos, F.End);
        } else if (!space && !relativeStart) {
            // A compound followed directly by another token, with neither white space nor a
            // combinator, fails.
            Fail(m_pos, Describe(t));
        }
        F.Complex.Combinators.push_back(c);
    } else if (IsCombinatorDelim(t)) {
        // Outside :has, a complex selector cannot open with a combinator, so "> a" fails.
        Fail(m_pos, "a selector must come before '" + t.Value + "'");
    }
    BeginCompound(F);
}

// Keeps the rule that every combinator is followed by a compound: "a >" and "a > , b" fail here.
void TParser::BeginCompound(TFrame& F) {
    if (m_pos >= F.End || Tok(m_pos).Type == TType::Comma)
        Fail(m_pos, "a selector is missing");
    F.Complex.Compounds.emplace_back();
    F.InCompound = true;
    F.AfterCompound = false;
}

// A compound that ended before any simple selector, as after "a > > b" where the second '>' ends
// it, is an error at that token.
void TParser::EndCompound(TFrame& F) {
    if (F.Complex.Compounds.back().Simples.empty())
        Fail(m_pos, Describe(Tok(m_pos)));
    F.InCompound = false;
    F.AfterCompound = true;
}

void TParser::CloseComplex(TFrame& F) {
    if (!F.AfterCompound) {
        // Only an empty selector ends here (a combinator is always followed
        // by a compound); ":is()" and ":where()" drop it, nothing else may.
        if (F.Forgiving())
            return;
        Fail(m_pos, "a selector is missing");
    }
    F.List.Complexes.push_back(std::move(F.Complex));
    F.Complex = {};
    F.AfterCompound = false;
}

// A list uses :scope if any of its simples is :scope or points at a list that does. Inner frames
// close first, so their flags are already set.
void TParser::CloseFrame() {
    TFrame f = std::move(m_frames.back());
    m_frames.pop_back();
    f.List.Relative = f.Kind == TFrameKind::Has;
    for (const TCssComplex& c : f.List.Complexes)
        for (const TCssCompound& compound : c.Compounds)
            for (const TCssSimple& s : compound.Simples)
                if (s.Kind == TCssSimpleKind::Scope || (s.List >= 0 && m_lists[s.List].UsesScope))
                    f.List.UsesScope = true;
    // Only the top frame reaches this, and it must stop at End.
    if (m_frames.empty()) {
        if (Tok(m_pos).Type != TType::End)
            Fail(m_pos, Describe(Tok(m_pos)));
        m_lists.push_back(std::move(f.List));
        return;
    }
    m_lists.push_back(std::move(f.List));
    // The owner pushed by OpenFrame is still the last simple of the parent's last compound, so it
    // gets the index of this list.
    m_frames.back().Complex.Compounds.back().Simples.back().List =
        static_cast<int32_t>(m_lists.size() - 1);
    // Resumes after the closing ')' in the parent frame, which is still in its compound.
    m_pos = After(f.End);
}

// The owner simple goes into the parent's current compound before the child frame exists;
// CloseFrame later finds it as that compound's last simple.
void TParser::OpenFrame(TFrameKind Kind, size_t End, TCssSimple Owner) {
    m_frames.back().Complex.Compounds.back().Simples.push_back(std::move(Owner));
    TFrame f;
    f.Kind = Kind;
    f.End = End;
    f.ComplexStart = m_pos;
    f.ListsAtStart = m_lists.size();
    m_frames.push_back(std::move(f));
}

void TParser::ReadSimple(TFrame& F) {
    const TCssToken& t = Tok(m_pos);
    TCssCompound& compound = F.Complex.Compounds.back();
    // A leading '|' begins a type selector of no namespace.
    if (t.Type == TType::Ident || IsDelim(t, "*") || IsDelim(t, "|")) {
        if (!compound.Simples.empty())
            Fail(m_pos, "a type selector must come first in its compound");
        return ReadType(F);
    }
    if (t.Type == TType::Hash) {
        if (!t.HashIsId)
            Fail(m_pos, "'#" + t.Value + "' is no valid id");
        compound.Simples.push_back(MakeSimple(TCssSimpleKind::Id, t.Value));
        ++m_pos;
        return;
    }
    if (IsDelim(t, ".")) {
        // The class name must follow the dot directly, so ". a" fails.
        if (Tok(m_pos + 1).Type != TType::Ident)
            Fail(m_pos + 1, "a class name must follow '.'");
        compound.Simples.push_back(MakeSimple(TCssSimpleKind::Class, Tok(m_pos + 1).Value));
        m_pos += 2;
        return;
    }
    if (t.Type == TType::LeftBracket)
        return ReadAttribute(F);
    if (t.Type == TType::Colon)
        return ReadPseudoClass(F);
    Fail(m_pos, Describe(t));
}

// Three forms: no prefix, "|name" (anyNamespace false) and "*|name" (true). Any other prefix, as
// in "ns|a", fails.
void TParser::ReadType(TFrame& F) {
    // [namespace|] name: only "*|" (any) and "|" (none) can be meant
    // without declared namespaces.
    std::optional<bool> anyNamespace;
    if (IsDelim(Tok(m_pos), "|")) {
        anyNamespace = false;
        ++m_pos;
    } else if (IsDelim(Tok(m_pos + 1), "|") &&
               (Tok(m_pos + 2).Type == TType::Ident || IsDelim(Tok(m_pos + 2), "*"))) {
        if (!IsDelim(Tok(m_pos), "*"))
            Fail(m_pos, "namespace '" + Tok(m_pos).Value + "' is not declared");
        anyNamespace = true;
        m_pos += 2;
    }
    const TCssToken& t = Tok(m_pos);
    if (t.Type != TType::Ident && !IsDelim(t, "*"))
        Fail(m_pos, "a type name must follow '|'");
    TCssSimple s;
    // "|a" and "|*" both become Never, whatever the name.
    if (anyNamespace == false) {
        s.Kind = TCssSimpleKind::Never; // every element of a page has a namespace
    } else if (t.Type == TType::Ident) {
        s.Kind = TCssSimpleKind::Type;
        s.Name = LowerAscii(t.Value);
        s.Tag = dom::KnownTagOf(s.Name);
    }
    F.Complex.Compounds.back().Simples.push_back(std::move(s));
    ++m_pos;
}

void TParser::ReadAttribute(TFrame& F) {
    const size_t end = m_close[m_pos];
    // A block the selector leaves open is closed at its end, as in style sheets.
    size_t p = m_pos + 1;
    SkipSpace(p, end);
    // "*|name" is read as any namespace. "ns|name" fails, and "|name" fails below because '|' is
    // no attribute name.
    if (IsDelim(Tok(p), "*") && IsDelim(Tok(p + 1), "|"))
        p += 2;
    else if (Tok(p).Type == TType::Ident && IsDelim(Tok(p + 1), "|") &&
             Tok(p + 2).Type == TType::Ident)
        Fail(p, "namespace '" + Tok(p).Value + "' is not declared");
    if (Tok(p).Type != TType::Ident)
        Fail(p, "an attribute name must follow '['");
    TCssSimple s = MakeSimple(TCssSimpleKind::Attribute);
    s.Name = LowerAscii(Tok(p).Value);
    ++p;
    SkipSpace(p, end);
    // With no operator, Op stays at its default, as for "[href]".
    if (p < end) {
        static constexpr std::array<std::pair<std::string_view, TCssAttrOp>, 5> ops = {{
            {"~", TCssAttrOp::Includes},
            {"|", TCssAttrOp::DashMatch},
            {"^", TCssAttrOp::Prefix},
            {"$", TCssAttrOp::Suffix},
            {"*", TCssAttrOp::Substring},
        }};
        s.Op = TCssAttrOp::Equals;
        // Two-character operators are two tokens: "^=" is '^' then '='. The first is passed here
        // and the '=' just below.
        if (!IsDelim(Tok(p), "=")) {
            const auto op = std::find_if(ops.begin(), ops.end(), [&](const auto& o) {
                return IsDelim(Tok(p), o.first) && IsDelim(Tok(p + 1), "=");
            });
            if (op == ops.end())
                Fail(p, "an attribute operator ('=', '~=', '|=', '^=', '$=', '*=') is expected");
            s.Op = op->second;
            ++p;
        }
        ++p;
        SkipSpace(p, end);
        if (Tok(p).Type != TType::Ident && Tok(p).Type != TType::String)
            Fail(p, "an attribute value must follow the operator");
        s.Value = Tok(p).Value;
        ++p;
        SkipSpace(p, end);
        // Attributes in the list compare ignoring case on HTML, unless an explicit flag says
        // otherwise. "[type=TEXT]" stores "text"; "[type=TEXT s]" keeps "TEXT" with both modes
        // off.
        const bool listed =
            std::find(CaseInsensitiveAttributes.begin(), CaseInsensitiveAttributes.end(), s.Name) !=
            CaseInsensitiveAttributes.end();
        s.IgnoreCaseOnHtml = listed;
        if (Tok(p).Type == TType::Ident &&
            (SameTextAscii(Tok(p).Value, "i") || SameTextAscii(Tok(p).Value, "s"))) {
            s.IgnoreCase = SameTextAscii(Tok(p).Value, "i");
            s.IgnoreCaseOnHtml = false;
            ++p;
            SkipSpace(p, end);
        }
        // The value is lowered once here whenever either case-insensitive mode is on.
        if (s.IgnoreCase || s.IgnoreCaseOnHtml)
            s.Value = LowerAscii(s.Value);
    }
    // Anything left before ']' fails, as in "[a=b c]".
    if (p != end)
        Fail(p, Describe(Tok(p)));
    F.Complex.Compounds.back().Simples.push_back(std::move(s));
    m_pos = After(end);
}

// m_pos is at the colon; "::" pseudo-elements are rejected.
void TParser::ReadPseudoClass(TFrame& F) {
    const TCssToken& t = Tok(m_pos + 1);
    if (t.Type == TType::Colon)
        Fail(m_pos, "pseudo-elements select no element");
    if (t.Type == TType::Function) {
        ++m_pos;
        return ReadFunction(F);
    }
    if (t.Type != TType::Ident)
        Fail(m_pos + 1, "a pseudo-class name must follow ':'");
    const std::string name = LowerAscii(t.Value);
    TCssSimple s;
    // Single positions: :first-child is Nth with B 1 counted from the start, and :last-of-type is
    // B 1 counted from the end among elements of the same type.
    const auto nth = [&s](bool FromEnd, bool OfType) {
        s.Kind = TCssSimpleKind::Nth;
        s.B = 1;
        s.FromEnd = FromEnd;
        s.OfType = OfType;
    };
    std::vector<TCssSimple>& simples = F.Complex.Compounds.back().Simples;
    if (name == "root")
        s.Kind = TCssSimpleKind::Root;
    else if (name == "empty")
        s.Kind = TCssSimpleKind::Empty;
    else if (name == "first-child" || name == "last-child" || name == "first-of-type" ||
             name == "last-of-type")
        nth(name.starts_with("last"), name.ends_with("type"));
    else if (name == "only-child" || name == "only-of-type") {
        // Two simples that must both hold: first counted from the start, then first counted from
        // the end.
        nth(false, name == "only-of-type");
        simples.push_back(s);
        s.FromEnd = true;
    } else if (name == "link" || name == "any-link")
        s.Kind = TCssSimpleKind::AnyLink;
    else if (name == "checked")
        s.Kind = TCssSimpleKind::Checked;
    else if (name == "disabled")
        s.Kind = TCssSimpleKind::Disabled;
    else if (name == "enabled")
        s.Kind = TCssSimpleKind::Enabled;
    else if (name == "scope")
        s.Kind = TCssSimpleKind::Scope;
    else if (std::find(NeverStates.begin(), NeverStates.end(), name) != NeverStates.end())
        s.Kind = TCssSimpleKind::Never;
    else
        Fail(m_pos + 1, "unknown pseudo-class ':" + t.Value + "'");
    simples.push_back(std::move(s));
    // Skips the colon and the name.
    m_pos += 2;
}

// m_pos is at the Function token, so at - 1 is the colon used for error positions.
void TParser::ReadFunction(TFrame& F) {
    const std::string name = LowerAscii(Tok(m_pos).Value);
    const size_t end = m_close[m_pos];
    const size_t at = m_pos;
    ++m_pos;
    if (name == "is" || name == "where")
        return OpenFrame(TFrameKind::Is, end, MakeSimple(TCssSimpleKind::Is));
    if (name == "not")
        return OpenFrame(TFrameKind::Not, end, MakeSimple(TCssSimpleKind::Not));
    if (name == "has") {
        // A nested :has is rejected at any depth, including one reached through :is or :not.
        for (const TFrame& f : m_frames)
            if (f.Kind == TFrameKind::Has)
                Fail(at - 1, "':has' cannot stand inside ':has'");
        return OpenFrame(TFrameKind::Has, end, MakeSimple(TCssSimpleKind::Has));
    }
    TCssSimple s;
    if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" ||
        name == "nth-last-of-type") {
        s.Kind = TCssSimpleKind::Nth;
        s.FromEnd = name.starts_with("nth-last");
        s.OfType = name.ends_with("of-type");
        return ReadNth(F, s, end);
    }
    if (name == "lang") {
        s.Kind = TCssSimpleKind::Lang;
        ReadLang(s, end);
        F.Complex.Compounds.back().Simples.push_back(std::move(s));
        m_pos = After(end);
        return;
    }
    Fail(at - 1, "unknown pseudo-class ':" + Tok(at).Value + "()'");
}

// "of S" is read only for :nth-child and :nth-last-child. It needs white space after "of", and the
// rest up to ')' becomes an NthOf frame owned by S.
void TParser::ReadNth(TFrame& F, TCssSimple& S, size_t End) {
    size_t p = m_pos;
    SkipSpace(p, End);
    ReadAnB(S, p, End);
    SkipSpace(p, End);
    if (p < End && !S.OfType && Tok(p).Type == TType::Ident && SameTextAscii(Tok(p).Value, "of")) {
        ++p;
        if (!SkipSpace(p, End))
            Fail(p, "white space must follow 'of'");
        m_pos = p;
        return OpenFrame(TFrameKind::NthOf, End, std::move(S));
    }
    if (p != End)
        Fail(p, Describe(Tok(p)));
    F.Complex.Compounds.back().Simples.push_back(std::move(S));
    m_pos = After(End);
}

// Forms: "odd" is 2n+1, "even" is 2n+0, and a bare integer "3" is A 0, B 3. For "-2n+3" a
// dimension gives A -2 and unit "n", and ReadB takes "+3" as B. For "+n" the ident after '+' must
// not begin with '-', so "+-n" fails.
void TParser::ReadAnB(TCssSimple& S, size_t& P, size_t End) {
    const TCssToken& t = Tok(P);
    const size_t at = P;
    if (P >= End)
        Fail(P, "An+B is missing");
    if (t.Type == TType::Ident &&
        (SameTextAscii(t.Value, "odd") || SameTextAscii(t.Value, "even"))) {
        S.A = 2;
        S.B = SameTextAscii(t.Value, "odd") ? 1 : 0;
        ++P;
        return;
    }
    if (t.Type == TType::Number) {
        if (!t.IsInteger)
            Fail(P, "An+B takes integers");
        S.A = 0;
        S.B = ClampInt(t.Number);
        ++P;
        return;
    }
    // The "n" part: "2n…" (a dimension), "n…" or "-n…" (a name), "+n…".
    std::string unit;
    if (t.Type == TType::Dimension && t.IsInteger) {
        S.A = ClampInt(t.Number);
        unit = LowerAscii(t.Value);
    } else if (t.Type == TType::Ident) {
        unit = LowerAscii(t.Value);
        S.A = unit.starts_with("-") ? -1 : 1;
        if (unit.starts_with("-"))
            unit.erase(0, 1);
    } else if (IsDelim(t, "+") && Tok(P + 1).Type == TType::Ident &&
               !Tok(P + 1).Value.starts_with("-")) {
        ++P;
        S.A = 1;
        unit = LowerAscii(Tok(P).Value);
    } else {
        Fail(P, "An+B is expected");
    }
    ++P;
    // The unit must begin with 'n'; the text after it goes to ReadB.
    if (unit.empty() || unit[0] != 'n')
        Fail(at, "An+B is expected");
    ReadB(S, P, End, unit.substr(1), at);
}

// Examples: "n-7" gives B -7 from rest "-7". "n- 7" gives rest "-" and then an unsigned 7. "n +7"
// gives a signed number. "n + 7" gives a '+' and then an unsigned 7. A bare "n" gives B 0.
void TParser::ReadB(TCssSimple& S, size_t& P, size_t End, const std::string& rest, size_t at) {
    // What follows "n": nothing, "-7" in the same token, or a sign and a
    // number apart ("n- 7", "n + 7", "n +7").
    S.B = 0;
    if (rest.size() > 1 && rest[0] == '-' && AllDigits(rest.substr(1))) {
        // Negated before clamping, so "n-99999999999" gives B -2147483648.
        S.B = ClampInt(-std::strtod(rest.c_str() + 1, nullptr));
        return;
    }
    if (!rest.empty() && rest != "-")
        Fail(at, "An+B is expected");
    size_t p = P;
    SkipSpace(p, End);
    const TCssToken& next = Tok(p);
    // A signed number right after "n" is B. After a sign, as in "n- -7" or "n + +7", the check
    // below rejects it.
    if (rest.empty() && p < End && next.Type == TType::Number && next.IsInteger && next.HasSign) {
        S.B = ClampInt(next.Number);
        P = p + 1;
        return;
    }
    int sign = rest == "-" ? -1 : 0;
    if (sign == 0 && p < End && (IsDelim(next, "+") || IsDelim(next, "-"))) {
        sign = IsDelim(next, "+") ? 1 : -1;
        ++p;
        SkipSpace(p, End);
    }
    // No sign: B stays 0, and any token left over is rejected by ReadNth.
    if (sign == 0)
        return;
    if (p >= End || Tok(p).Type != TType::Number || !Tok(p).IsInteger || Tok(p).HasSign)
        Fail(p, "an integer without sign is expected");
    S.B = ClampInt(sign * Tok(p).Number);
    P = p + 1;
}

// Comma-separated names or strings, lowered and joined with ','. :lang(en, "DE-at") gives
// "en,de-at". An empty list and a trailing comma both fail.
void TParser::ReadLang(TCssSimple& S, size_t End) {
    size_t p = m_pos;
    for (bool first = true;; first = false) {
        SkipSpace(p, End);
        if (Tok(p).Type != TType::Ident && Tok(p).Type != TType::String)
            Fail(p, "a language is expected");
        if (!first)
            S.Name += ',';
        S.Name += LowerAscii(Tok(p).Value);
        ++p;
        SkipSpace(p, End);
        if (p >= End)
            return;
        if (Tok(p).Type != TType::Comma)
            Fail(p, Describe(Tok(p)));
        ++p;
    }
}

} // namespace

// Throws an Exception for an invalid selector. Otherwise the top list is the last of Lists.
std::shared_ptr<const TCssSelector> ParseCssSelector(std::string_view Text) {
    return TParser(Text).Run();
}

// Escapes text as a CSS identifier. Control bytes, DEL and a leading digit, also one after a
// leading '-', become hex escapes, so "1a" gives "\31 a". A lone "-" gives "\-", bytes from 0x80
// and name characters stay as they are, and other ASCII is backslash-escaped, so "a.b" gives
// "a\.b".
std::string CssIdentifier(std::string_view Text) {
    std::string out;
    const auto hex = [&out](unsigned char C) {
        static constexpr char digits[] = "0123456789abcdef";
        out += '\\';
        // Values below 16 take one hex digit, so a tab gives "\9 ".
        if (C >= 16)
            out += digits[C >> 4];
        out += digits[C & 15];
        // The space ends the escape, so a following hex-like character is not read as part of it.
        out += ' ';
    };
    for (size_t i = 0; i < Text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        const bool digit = c >= '0' && c <= '9';
        const bool leadingDigit = digit && (i == 0 || (i == 1 && Text[0] == '-'));
        if (c < 0x20 || c == 0x7F || leadingDigit)
            hex(c);
        else if (c == '-' && i == 0 && Text.size() == 1)
            out += "\\-";
        else if (c >= 0x80 || c == '-' || c == '_' || digit || (c >= 'a' && c <= 'z') ||
                 (c >= 'A' && c <= 'Z'))
            out += static_cast<char>(c);
        else {
            out += '\\';
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace linkvane
