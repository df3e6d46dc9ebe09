// The NodePath parser: path text into steps, select conditions and arguments.
#include "query/ExpressParse.h"

#include "support/Exception.h"
#include "support/IntegerText.h"
#include "support/TextTrim.h"
#include "support/Utf8.h"

#include <algorithm>
#include <optional>

namespace linkvane {
namespace {

/// Element names by number (see KnownTagNames in the header).
constexpr std::array<std::string_view, 146> TagNames = {
    // The names the language has always known.
    "A", "ACRONYM", "ADDRESS", "APPLET", "AREA", "B", "BASE", "BASEFONT", "BDO", "BGSOUND", "BIG",
    "BLOCKQUOTE", "BODY", "BR", "BUTTON", "CAPTION", "CENTER", "CITE", "CODE", "COL", "COLGROUP",
    "CUSTOM", "DD", "DEL", "DFN", "DIR", "DIV", "DL", "DT", "EM", "EMBED", "FIELDSET", "FONT",
    "FORM", "FRAME", "FRAMESET", "HEAD", "H1", "H2", "H3", "H4", "H5", "H6", "HR", "HTML", "I",
    "IFRAME", "IMG", "INPUT", "INS", "KBD", "LABEL", "LEGEND", "LI", "LINK", "LISTING", "MAP",
    "MARQUEE", "MENU", "NOBR", "OBJECT", "OL", "OPTION", "P", "PLAINTEXT", "PRE", "Q", "S", "SAMP",
    "SCRIPT", "SELECT", "SMALL", "SPAN", "STRIKE", "STRONG", "SUB", "SUP", "TABLE", "TBODY", "TD",
    "TEXTAREA", "TFOOT", "TH", "THEAD", "TITLE", "TR", "TT", "U", "UL", "VAR", "WBR", "XML", "XMP",
    // The other elements of the HTML standard (WHATWG, index of elements),
    // the SVG and MathML roots included.
    "ABBR", "ARTICLE", "ASIDE", "AUDIO", "BDI", "CANVAS", "DATA", "DATALIST", "DETAILS", "DIALOG",
    "FIGCAPTION", "FIGURE", "FOOTER", "HEADER", "HGROUP", "MAIN", "MARK", "MATH", "META", "METER",
    "NAV", "NOSCRIPT", "OPTGROUP", "OUTPUT", "PICTURE", "PROGRESS", "RP", "RT", "RUBY", "SEARCH",
    "SECTION", "SELECTEDCONTENT", "SLOT", "SOURCE", "STYLE", "SUMMARY", "SVG", "TEMPLATE", "TIME",
    "TRACK", "VIDEO",
    // Obsolete elements (HTML standard, non-conforming features) that
    // browsers still parse into elements of that name.
    "BLINK", "ISINDEX", "KEYGEN", "MENUITEM", "MULTICOL", "NEXTID", "NOEMBED", "NOFRAMES", "PARAM",
    "RB", "RTC", "SPACER"};

/// Names with a hyphen that the HTML standard keeps from custom elements
/// (they name SVG and MathML elements).
constexpr std::array<std::string_view, 8> ReservedCustomNames = {
    "annotation-xml", "color-profile",    "font-face",      "font-face-src",
    "font-face-uri",  "font-face-format", "font-face-name", "missing-glyph"};

// Pairs a collection word with the element tag it gathers; CollectionTag searches it by upper-case
// word.
struct TCollectionWord {
    std::string_view Word;
    std::string_view Tag;
};
constexpr std::array<TCollectionWord, 4> CollectionWords = {
    {{"IMAGES", "IMG"}, {"LINKS", "A"}, {"OBJECTS", "OBJECT"}, {"EMBEDS", "EMBED"}}};

struct TKindWord {
    std::string_view Word;
    TNodeKind Kind;
};
// NodeKindOf checks these words before collection words and tag names, so "SOURCE", though also in
// TagNames, reads as nkSource.
constexpr std::array<TKindWord, 9> KindWords = {{{"DOCUMENT", nkDocument},
                                                 {"SOURCE", nkSource},
                                                 {"PARENTNODE", nkParentNode},
                                                 {"PREVIOUSNODE", nkPreviousNode},
                                                 {"NEXTNODE", nkNextNode},
                                                 {"FIRSTCHILDNODE", nkFirstChildNode},
                                                 {"LASTCHILDNODE", nkLastChildNode},
                                                 {"TEXTNODE", nkTextNode},
                                                 {"PATTERNSTRINGS", nkPatternStrings}}};

// Indexed by enum value; NodeKindName, SelectFunctionName and CompareOpName give "?" for values
// past the end of these arrays.
constexpr std::array<std::string_view, 13> NodeKindNames = {
    "nkNone",         "nkDocument",       "nkSource",         "nkReference",     "nkParentNode",
    "nkPreviousNode", "nkNextNode",       "nkFirstChildNode", "nkLastChildNode", "nkTextNode",
    "nkTag",          "nkPatternStrings", "nkCollection"};
constexpr std::array<std::string_view, 8> SelectFunctionEnumNames = {
    "sfNone",    "sfTagName", "sfPosProperty", "sfPosHTML",
    "sfPosText", "sfDepth",   "sfURLMask",     "sfPattern"};
constexpr std::array<std::string_view, 6> CompareOpNames = {"opGE", "opLE", "opGT",
                                                            "opLT", "opEQ", "opNE"};

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// Every text kept in a step or condition passes through Utf8Prefix with NodePathTextMax.
std::string Stored(std::string_view s) {
    return Utf8Prefix(s, NodePathTextMax);
}

/// The value of a navigation word's, TEXTNODE's, PATTERNSTRINGS' or a
/// collection word's argument: at least 3 characters, the text after "=" when
/// it is not quoted, then one leading and one trailing quote removed.
std::string ArgumentValue(std::string_view argument) {
    // Example: "tag = 'IMG'" has no leading quote, so the text after "=" is taken, trimmed to
    // "'IMG'", and its quotes are removed to give "IMG"; a text under three characters after
    // trimming gives an empty value.
    std::string_view t = TrimTextView(argument);
    if (t.size() < 3) {
        return {};
    }
    if (!IsQuote(t.front())) {
        const size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            t = TrimTextView(t.substr(eq + 1));
        }
    }
    if (!t.empty() && IsQuote(t.front())) {
        t.remove_prefix(1);
    }
    // The two quotes are removed independently, so they need not match: "'ab" yields "ab".
    if (!t.empty() && IsQuote(t.back())) {
        t.remove_suffix(1);
    }
    return Stored(t);
}

/// Where the first step of Rest ends: its first "." unless a single quote
/// comes first; then the first "." after the ")" that follows the closing
/// quote. npos when Rest is one step.
size_t FindStepEnd(std::string_view rest) {
    // Example: in "TD(PosText('a.b')>1).TR" a quote comes before the first ".", so the search
    // resumes after the ")" that follows the closing quote and finds the "." before "TR".
    constexpr auto npos = std::string_view::npos;
    size_t dot = rest.find('.');
    const size_t quote = rest.find('\'');
    if (quote != npos && dot != npos && quote < dot) {
        const size_t closeQuote = rest.find('\'', quote + 1);
        const size_t closeParen = rest.find(')', closeQuote == npos ? 0 : closeQuote + 1);
        dot = rest.find('.', closeParen == npos ? 0 : closeParen + 1);
    }
    return dot;
}

/// The function of a select condition: Depth, or a function name with a
/// quoted argument.
bool ReadConditionFunction(TSelectCondition& condition, std::string_view func) {
    // "Depth", in any ASCII case, is the only function written without an argument.
    if (SameTextAscii(func, "Depth")) {
        condition.Func = sfDepth;
        return true;
    }
    if (func.empty() || func.back() != ')') {
        return false;
    }
    const size_t open = func.find('(');
    if (open == std::string_view::npos) {
        return false;
    }
    const std::string_view name = TrimTextView(func.substr(0, open));
    const std::string_view inside = TrimTextView(func.substr(open + 1, func.size() - open - 2));
    // The argument must carry the same quote at both ends: "PosText('x')" gives Argument "x",
    // while "PosText(x)" fails.
    if (inside.size() < 2 || !IsQuote(inside.front()) || inside.back() != inside.front()) {
        return false;
    }
    condition.Argument = Stored(inside.substr(1, inside.size() - 2));
    // TagName (code 1) marks a navigation word's argument and is no
    // function of a condition.
    for (size_t code = sfPosProperty; code < SelectFunctionNames.size(); ++code) {
        if (SameTextAscii(name, SelectFunctionNames[code])) {
            condition.Func = static_cast<TSelectFunction>(code);
            return true;
        }
    }
    return false;
}

std::optional<TCompareOp> CompareOpOf(std::string_view text) {
    // Exact, case-sensitive match against CompareOpTexts; the position in that array is the
    // operator's code.
    for (size_t code = 0; code < CompareOpTexts.size(); ++code) {
        if (text == CompareOpTexts[code]) {
            return static_cast<TCompareOp>(code);
        }
    }
    return std::nullopt;
}

/// The two bounds of a select condition, "L < F op R"; the left one must be
/// "<" or "<=".
bool ReadConditionBounds(TSelectCondition& condition, const std::string& leftText,
                         const std::string& leftOpText, const std::string& rightOpText,
                         const std::string& rightText) {
    const auto leftOp = CompareOpOf(leftOpText);
    const auto rightOp = CompareOpOf(rightOpText);
    // Only "<" or "<=" may stand on the left, as the left value is a lower bound.
    if (!leftOp || !rightOp || (*leftOp != opLE && *leftOp != opLT)) {
        return false;
    }
    // Both bounds must read as integers with no trailing blanks.
    const auto leftValue = ParseInteger(leftText, TTrailingBlanks::Refused);
    const auto rightValue = ParseInteger(rightText, TTrailingBlanks::Refused);
    if (!leftValue || !rightValue) {
        return false;
    }
    // Stored mirrored: "L < F" is kept as "F > L".
    condition.LeftOp = *leftOp == opLE ? opGE : opGT;
    condition.LeftValue = *leftValue;
    condition.RightOp = *rightOp;
    condition.RightValue = *rightValue;
    return true;
}

/// A step's text in its parts: "WORD(argument)[index]", all trimmed.
struct TStepParts {
    std::string_view Word;
    std::string_view Argument;
    std::string_view IndexText;
};

/// Splits a step's text (a leading "." is dropped); false for an empty step
/// or unmatched brackets.
bool SplitStep(std::string_view stepText, TStepParts& parts) {
    std::string_view s = TrimTextView(stepText);
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    constexpr auto npos = std::string_view::npos;
    // Example: "TD(Depth<3)[2]" splits into Word "TD", Argument "Depth<3" and IndexText "2";
    // "TD[2]" has no argument.
    const size_t open = s.find('(');
    const size_t close = s.rfind(')');
    parts.Word = s;
    if (s.back() == ']') {
        // The "[" is searched for before the final "]"; a "[" at position 0 would leave no word,
        // so the step fails.
        const size_t bracket = s.size() >= 2 ? s.rfind('[', s.size() - 2) : npos;
        if (bracket == npos || bracket == 0) {
            return false;
        }
        parts.IndexText = TrimTextView(s.substr(bracket + 1, s.size() - bracket - 2));
        if (open != npos) {
            // With an index, a "(" needs a ")" after it; the argument runs to the last ")".
            if (close == npos || close <= open) {
                return false;
            }
            parts.Argument = TrimTextView(s.substr(open + 1, close - open - 1));
            parts.Word = s.substr(0, open);
        } else {
            parts.Word = s.substr(0, bracket);
        }
    } else if (open != npos && s.back() == ')') {
        // Without an index, an argument needs the step to end in ")"; otherwise the whole text is
        // the word.
        parts.Argument = TrimTextView(s.substr(open + 1, s.size() - open - 2));
        parts.Word = s.substr(0, open);
    }
    parts.Word = TrimTextView(parts.Word);
    return true;
}

/// The argument of a step by the step's kind; false when the kind takes no
/// such argument.
bool ReadStepArgument(TNodePathStep& step, std::string_view word, std::string_view argument) {
    // Each kind accepts its own form of argument; false here makes ParseStep reject the step.
    TSelectCondition& cond = step.Condition;
    switch (step.Kind) {
    case nkNone:
        return false;
    case nkDocument:
    case nkSource:
        // Document and source steps take no argument.
        return argument.empty();
    case nkReference:
        // A reference keeps the word as written, replacing the upper-case Name that ParseStep set;
        // ParseNodePath rejects such steps afterwards.
        step.Name = Stored(word);
        return true;
    case nkParentNode:
    case nkPreviousNode:
    case nkNextNode:
    case nkFirstChildNode:
    case nkLastChildNode:
    case nkTextNode:
        // Navigation words need an argument naming a known tag, except TEXTNODE, which takes any
        // text; IsKnownTagName accepts the empty name, so an argument too short for ArgumentValue
        // passes.
        if (argument.empty()) {
            cond.Func = sfNone;
            return true;
        }
        cond.Tag = ArgumentValue(argument);
        cond.Func = sfTagName;
        return step.Kind == nkTextNode || IsKnownTagName(cond.Tag);
    case nkTag:
        // A tag step's argument is a select condition such as "Depth<3".
        return argument.empty() || ParseSelectCondition(cond, argument);
    case nkPatternStrings:
        cond.Func = sfPattern;
        cond.MaskText = ArgumentValue(argument);
        return !cond.MaskText.empty();
    // A collection word sets the tag it gathers ("A" for LINKS) and needs a non-empty mask.
    case nkCollection:
        cond.Func = sfURLMask;
        cond.Tag = CollectionTag(word);
        cond.MaskText = ArgumentValue(argument);
        return !cond.MaskText.empty();
    }
    return false;
}

/// The index of a tag, TEXTNODE or unrecognised step: "[n]" searches the
/// children, "[n#]" all descendants, none asks for every match.
bool ReadStepIndex(TNodePathStep& step, std::string_view word, std::string_view indexText) {
    if (indexText.empty()) {
        // Written exactly "HEAD" or "BODY", the last step still means one
        // element; any other spelling asks for every match.
        step.AllMatches = word != "HEAD" && word != "BODY";
        step.Index = 0;
        return true;
    }
    step.AllMatches = false;
    std::string_view number = indexText;
    // Example: "[3]" gives Index 2 among the children and "[3#]" Index 2 among all descendants;
    // "[#]" leaves Index unchanged; zero, negative and non-numeric values fail.
    if (number.back() == '#') {
        step.ChildrenOnly = false;
        number = TrimTextView(number.substr(0, number.size() - 1));
    } else {
        step.ChildrenOnly = true;
    }
    if (!number.empty()) {
        const auto n = ParseInteger(number, TTrailingBlanks::Refused);
        if (!n || static_cast<int64_t>(*n) - 1 < 0) {
            return false;
        }
        step.Index = *n - 1;
    }
    return true;
}

// FormatMessage fills "%s" with the step's text; the exception ends parsing.
[[noreturn]] void Fail(const char* format, std::string_view stepText) {
    throw Exception(FormatMessage(format, {std::string(stepText)}));
}

} // namespace

// Finds the last "<", "=" or ">" not between the first "(" and the first ")", then joins it with
// the character before into "<=", ">=" or "<>". Example: "Depth<=3" gives Left "Depth", Op "<="
// and Right "3".
bool SplitCompare(std::string_view Text, std::string& Left, std::string& Op, std::string& Right) {
    const std::string_view t = TrimTextView(Text);
    // 1-based positions of the first "(" and the first ")", 0 when absent.
    const size_t open = t.find('(') == std::string_view::npos ? 0 : t.find('(') + 1;
    const size_t close = t.find(')') == std::string_view::npos ? 0 : t.find(')') + 1;
    size_t pos = 0; // 1-based position of the operator character
    for (size_t p = t.size(); p >= 1; --p) {
        const char c = t[p - 1];
        if ((c == '<' || c == '=' || c == '>') && (p > close || p < open)) {
            pos = p;
            break;
        }
    }
    // pos 0 means no operator was found; pos 1 would leave nothing on the left.
    if (pos <= 1) {
        return false;
    }
    const char c = t[pos - 1];
    Right = std::string(TrimTextView(t.substr(pos)));
    const char before = t[pos - 2];
    if ((c == '=' && (before == '<' || before == '>')) || (c == '>' && before == '<')) {
        --pos;
        Op = std::string(t.substr(pos - 1, 2));
    } else {
        Op = std::string(1, c);
    }
    Left = std::string(t.substr(0, pos - 1));
    return true;
}

// Reads "F op R" or "L op F op R" by splitting at the rightmost operator, then again in the left
// part. With one bound the lower bound is "0 <", or "-1 <" when the right value is written "0" so
// "Depth=0" can hold; "Depth<=3" becomes Depth > 0 and Depth <= 3.
bool ParseSelectCondition(TSelectCondition& Condition, std::string_view Text) {
    // Reset first, so nothing of the condition's earlier value survives.
    Condition = TSelectCondition();
    if (TrimTextView(Text).empty()) {
        return false;
    }
    std::string left, rightOpText, rightText;
    if (!SplitCompare(Text, left, rightOpText, rightText)) {
        return false;
    }
    std::string leftText, leftOpText, funcText;
    if (!SplitCompare(left, leftText, leftOpText, funcText)) {
        funcText = left;
        leftOpText = "<";
        leftText = rightText == "0" ? "-1" : "0";
    }
    return ReadConditionFunction(Condition, TrimTextView(funcText)) &&
           ReadConditionBounds(Condition, leftText, leftOpText, rightOpText, rightText);
}

// The word is trimmed and upper-cased first, so "img" and " IMG " are both nkTag; custom element
// names count as tags, and any other word becomes nkReference.
TNodeKind NodeKindOf(std::string_view Word) {
    const std::string w = UpperAscii(TrimTextView(Word));
    for (const TKindWord& k : KindWords) {
        if (w == k.Word) {
            return k.Kind;
        }
    }
    if (!CollectionTag(w).empty()) {
        return nkCollection;
    }
    return IsKnownTagName(w) ? nkTag : nkReference;
}

// Step is overwritten only after the text splits; TagKey keeps the condition's tag in upper case,
// and an index is read only for tag, TEXTNODE and reference steps, so other kinds ignore one.
bool ParseStep(TNodePathStep& Step, std::string_view StepText) {
    TStepParts parts;
    if (!SplitStep(StepText, parts)) {
        return false;
    }
    Step = TNodePathStep();
    Step.Kind = NodeKindOf(parts.Word);
    Step.Name = Stored(UpperAscii(parts.Word));
    if (!ReadStepArgument(Step, parts.Word, parts.Argument)) {
        return false;
    }
    Step.Condition.TagKey = UpperAscii(Step.Condition.Tag);
    if (Step.Kind == nkTag || Step.Kind == nkTextNode || Step.Kind == nkReference) {
        return ReadStepIndex(Step, parts.Word, parts.IndexText);
    }
    return true;
}

// The prefix is compared ignoring ASCII case, after trimming.
bool IsCssPath(std::string_view Text) {
    const std::string_view t = TrimTextView(Text);
    return t.size() >= CssPathPrefix.size() &&
           SameTextAscii(t.substr(0, CssPathPrefix.size()), CssPathPrefix);
}

// A CSS path is compiled whole and ParseCssSelector throws on a bad selector; otherwise the text
// is cut at "." into at most MaxNodePathSteps steps, each read by ParseStep. Every failure throws,
// so true is the only value returned.
bool ParseNodePath(TNodePath& Path, std::string_view Text) {
    TNodePath parsed;
    std::string_view rest = TrimTextView(Text);
    if (IsCssPath(rest)) {
        parsed.Css = ParseCssSelector(TrimTextView(rest.substr(CssPathPrefix.size())));
        // The CSS path's text is kept whole, without Stored's limit.
        parsed.Text = std::string(rest);
        Path = std::move(parsed);
        return true;
    }
    parsed.Text = Stored(rest);
    int count = 0;
    for (int i = 0; i < MaxNodePathSteps; ++i) {
        if (rest.empty()) {
            break;
        }
        // A "." that begins the rest is dropped; a "." at the very end ends the path.
        if (rest.front() == '.') {
            rest.remove_prefix(1);
            if (rest.empty()) {
                break;
            }
        }
        const size_t end = FindStepEnd(rest);
        std::string_view stepText;
        if (end != std::string_view::npos) {
            stepText = TrimTextView(rest.substr(0, end));
            rest = rest.substr(end + 1);
        } else {
            stepText = rest;
            rest = {};
        }
        TNodePathStep step;
        if (!ParseStep(step, stepText)) {
            Fail("NodePath express is invalid in '%s'", stepText);
        }
        if (!rest.empty() && step.AllMatches) {
            // Only the last step answers every match.
            step.AllMatches = false;
            step.Index = 0;
        }
        // A reference step always throws; the first step and later steps get different messages.
        if (step.Kind == nkReference) {
            if (count > 0) {
                Fail("Unknown TagName : %s !", stepText);
            }
            Fail("NodePath express '%s' does not exist or it is not a middle node, or the TAG is "
                 "not correct!",
                 stepText);
        }
        // Steps is a fixed array; CountSteps counts the filled slots up to the first one whose
        // Kind is nkNone.
        parsed.Steps[count] = std::move(step);
        ++count;
    }
    // Text left after MaxNodePathSteps steps means the path is too long.
    if (!rest.empty()) {
        throw Exception("The NodePath express is too long(exceed10 nodeds)!");
    }
    Path = std::move(parsed);
    return true;
}

int CountSteps(const TNodePath& Path) {
    int n = 0;
    // Stops at the first slot of kind nkNone or at the end of the array.
    while (n < static_cast<int>(Path.Steps.size()) && Path.Steps[n].Kind != nkNone) {
        ++n;
    }
    return n;
}

std::span<const std::string_view> KnownTagNames() {
    return TagNames;
}

// Lower-cases first; the name must start with a-z, contain "-", hold only a-z, 0-9 and "-", and
// not be reserved: "my-el" passes, "my_el-x" fails on "_", "font-face" is reserved.
bool IsCustomElementName(std::string_view Name) {
    const std::string n = LowerAscii(Name);
    if (n.empty() || n[0] < 'a' || n[0] > 'z' || n.find('-') == std::string::npos) {
        return false;
    }
    for (const char c : n) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return std::find(ReservedCustomNames.begin(), ReservedCustomNames.end(), n) ==
           ReservedCustomNames.end();
}

bool IsKnownTagName(std::string_view Name) {
    const std::string n = UpperAscii(Name);
    // An empty name counts as known, as do collection words such as "LINKS", the listed names and
    // custom element names.
    return n.empty() || !CollectionTag(n).empty() ||
           std::find(TagNames.begin(), TagNames.end(), n) != TagNames.end() ||
           IsCustomElementName(n);
}

bool IsFrameTag(std::string_view Name) {
    const std::string n = UpperAscii(Name);
    return n == "FRAME" || n == "IFRAME";
}

// An empty result means the word is not a collection word; NodeKindOf and IsKnownTagName test it
// that way.
std::string CollectionTag(std::string_view Word) {
    const std::string w = UpperAscii(Word);
    for (const TCollectionWord& c : CollectionWords) {
        if (w == c.Word) {
            return std::string(c.Tag);
        }
    }
    return {};
}

std::string_view NodeKindName(TNodeKind Kind) {
    // Values outside the array give "?" rather than reading past its end.
    return Kind < NodeKindNames.size() ? NodeKindNames[Kind] : std::string_view("?");
}

std::string_view SelectFunctionName(TSelectFunction Func) {
    return Func < SelectFunctionEnumNames.size() ? SelectFunctionEnumNames[Func]
                                                 : std::string_view("?");
}

std::string_view CompareOpName(TCompareOp Op) {
    return Op < CompareOpNames.size() ? CompareOpNames[Op] : std::string_view("?");
}

} // namespace linkvane
