// CSS selector matching: whole lists over a document's elements, a pass per combinator.
#include "query/CssMatcher.h"

#include "browser/DomData.h"
#include "support/TextTrim.h"

#include <algorithm>
#include <unordered_map>

namespace linkvane {

using dom::TNodeData;
using TSet = std::vector<uint8_t>;

namespace {

bool IsHtml(const TNodeData* N) {
    return N->Namespace == dom::TNamespace::Html;
}

// Found tells an absent attribute apart from one whose value is empty, since both return an empty
// view; callers such as the Id and Class tests read Found rather than the text.
std::string_view AttributeValue(const TNodeData* N, std::string_view Name, bool& Found) {
    const dom::TAttribute* a = N->FindAttribute(Name);
    Found = a != nullptr;
    return a ? a->Value() : std::string_view();
}

bool HasAttribute(const TNodeData* N, std::string_view Name) {
    return N->FindAttribute(Name) != nullptr;
}

bool EqualText(std::string_view A, std::string_view B, bool IgnoreCase) {
    return IgnoreCase ? SameTextAscii(A, B) : A == B;
}

/// Whether the white-space separated words of List hold Word.
bool HoldsWord(std::string_view List, std::string_view Word, bool IgnoreCase) {
    // Each round skips a run of HTML spaces and then takes the following run of other characters
    // as one word, so "a  b" yields the words "a" and "b" and no empty word between them.
    size_t i = 0;
    while (i < List.size()) {
        while (i < List.size() && dom::IsHtmlSpace(List[i]))
            ++i;
        size_t end = i;
        while (end < List.size() && !dom::IsHtmlSpace(List[end]))
            ++end;
        // The end > i test drops the empty word that trailing spaces leave at the end of List.
        if (end > i && EqualText(List.substr(i, end - i), Word, IgnoreCase))
            return true;
        i = end;
    }
    return false;
}

// Only an attribute that is present can match, even when its value is empty; the operator then
// decides how S.Value is compared with the attribute's text.
bool MatchAttribute(const TCssSimple& S, const TNodeData* N) {
    bool found = false;
    const std::string_view value = AttributeValue(N, S.Name, found);
    if (!found)
        return false;
    // The comparison ignores case when the selector asks for it, or when it asks for that only on
    // HTML elements and N is one.
    const bool ic = S.IgnoreCase || (S.IgnoreCaseOnHtml && IsHtml(N));
    const std::string_view v = S.Value;
    switch (S.Op) {
    case TCssAttrOp::Exists:
        return true;
    case TCssAttrOp::Equals:
        return EqualText(value, v, ic);
    // A value that is empty or holds a space can never be one word of the list, so it matches
    // nothing.
    case TCssAttrOp::Includes:
        return !v.empty() &&
               std::none_of(v.begin(), v.end(), [](char c) { return dom::IsHtmlSpace(c); }) &&
               HoldsWord(value, v, ic);
    case TCssAttrOp::DashMatch:
        // For example, "en" matches "en" and "en-US", but not "english", because the character
        // right after the prefix must be '-'.
        return EqualText(value, v, ic) || (value.size() > v.size() && value[v.size()] == '-' &&
                                           EqualText(value.substr(0, v.size()), v, ic));
    // The prefix, suffix and substring operators never match an empty S.Value, even though every
    // string starts with, ends with and contains one.
    case TCssAttrOp::Prefix:
        return !v.empty() && value.size() >= v.size() &&
               EqualText(value.substr(0, v.size()), v, ic);
    case TCssAttrOp::Suffix:
        return !v.empty() && value.size() >= v.size() &&
               EqualText(value.substr(value.size() - v.size()), v, ic);
    case TCssAttrOp::Substring:
        if (v.empty())
            return false;
        if (!ic)
            return value.find(v) != std::string_view::npos;
        return LowerAscii(value).find(v) != std::string::npos;
    }
    return false;
}

// Returns null when the parent is the document or any other node that is not an element.
TNodeData* ParentElement(const TNodeData* N) {
    return N->Parent && N->Parent->IsElement() ? N->Parent : nullptr;
}

TNodeData* PreviousElementSibling(const TNodeData* N) {
    for (TNodeData* s = dom::PreviousSiblingOf(N); s; s = dom::PreviousSiblingOf(s))
        if (s->IsElement())
            return s;
    return nullptr;
}

// Only child elements and non-empty text make an element non-empty; any other kind of child is
// passed over.
bool IsEmptyElement(const TNodeData* N) {
    for (const TNodeData* c = N->FirstChild; c; c = c->Next)
        if (c->IsElement() || (c->Kind == TNodeValueKind::Text && !c->Text().empty()))
            return false;
    return true;
}

bool IsHtmlTag(const TNodeData* N, dom::TTag Tag) {
    return N->Is(Tag) && IsHtml(N);
}

// Declared ahead because IsSelectedOption uses it to find the first enabled option before it is
// defined.
int DisabledState(const TNodeData* N);

/// The option a select without "multiple" shows: the last one marked
/// selected, else (for a drop-down list) the first that is not disabled.
bool IsSelectedOption(const TNodeData* Option) {
    // An option inside an optgroup belongs to the optgroup's parent, so one optgroup level is
    // stepped over to reach the select.
    const TNodeData* select = ParentElement(Option);
    if (select && IsHtmlTag(select, dom::tagOPTGROUP))
        select = ParentElement(select);
    // Outside a single-choice select, only the option's own "selected" attribute counts.
    if (!select || !IsHtmlTag(select, dom::tagSELECT) || HasAttribute(select, "multiple"))
        return HasAttribute(Option, "selected");
    const TNodeData* marked = nullptr;
    const TNodeData* firstEnabled = nullptr;
    // The walk covers every option in the select's subtree in document order, so marked ends as
    // the last one marked selected and firstEnabled as the first one that is enabled.
    for (const TNodeData* n = dom::NextInTree(const_cast<TNodeData*>(select), select); n;
         n = dom::NextInTree(const_cast<TNodeData*>(n), select)) {
        if (!IsHtmlTag(n, dom::tagOPTION))
            continue;
        if (HasAttribute(n, "selected"))
            marked = n;
        if (!firstEnabled && DisabledState(n) == 0)
            firstEnabled = n;
    }
    if (marked)
        return marked == Option;
    bool found = false;
    const std::string_view size = AttributeValue(select, "size", found);
    // A missing size, or for example size="1" or size="0", makes a drop-down list; with size="4"
    // no option is shown as chosen unless one is marked.
    const bool dropDown = !found || std::atoi(std::string(size).c_str()) <= 1;
    return dropDown && firstEnabled == Option;
}

// An input is checked only as a checkbox or radio with a "checked" attribute; an option is checked
// when it is the selected one.
bool IsChecked(const TNodeData* N) {
    if (IsHtmlTag(N, dom::tagINPUT)) {
        bool found = false;
        const std::string_view type = AttributeValue(N, "type", found);
        return (SameTextAscii(type, "checkbox") || SameTextAscii(type, "radio")) &&
               HasAttribute(N, "checked");
    }
    return IsHtmlTag(N, dom::tagOPTION) && IsSelectedOption(N);
}

/// Form controls and fieldsets that a disabled fieldset disables.
bool IsFieldsetDisabled(const TNodeData* N) {
    const TNodeData* child = N;
    // child always holds the ancestor one step below p, so that when p is a disabled fieldset it
    // can be compared with that fieldset's first legend.
    for (const TNodeData* p = ParentElement(N); p; child = p, p = ParentElement(p)) {
        if (!IsHtmlTag(p, dom::tagFIELDSET) || !HasAttribute(p, "disabled"))
            continue;
        // The first LEGEND of the fieldset and what it holds stay enabled.
        const TNodeData* legend = p->FirstChild;
        for (; legend; legend = legend->Next)
            if (legend->IsElement() && IsHtmlTag(legend, dom::tagLEGEND))
                break;
        // The element is disabled unless it sits inside that first legend; any further ancestor
        // fieldset is not looked at.
        if (legend != child)
            return true;
    }
    return false;
}

/// Disabled, enabled, or neither (-1: the element cannot be disabled).
int DisabledState(const TNodeData* N) {
    // Elements outside the HTML namespace can never be disabled or enabled.
    if (!IsHtml(N))
        return -1;
    switch (N->Tag) {
    case dom::tagBUTTON:
    case dom::tagINPUT:
    case dom::tagSELECT:
    case dom::tagTEXTAREA:
    case dom::tagFIELDSET:
        // The bool result turns into 1 for disabled and 0 for enabled.
        return HasAttribute(N, "disabled") || IsFieldsetDisabled(N);
    case dom::tagOPTGROUP:
        return HasAttribute(N, "disabled");
    case dom::tagOPTION: {
        const TNodeData* p = ParentElement(N);
        return HasAttribute(N, "disabled") ||
               (p && IsHtmlTag(p, dom::tagOPTGROUP) && HasAttribute(p, "disabled"));
    }
    default:
        return -1;
    }
}

// The nearest element, N itself first, that carries xml:lang or lang supplies the language;
// xml:lang wins on the same element, and an empty value found there still ends the search.
bool MatchLang(const TCssSimple& S, const TNodeData* N) {
    std::string_view lang;
    bool found = false;
    for (const TNodeData* e = N; e && !found; e = ParentElement(e)) {
        lang = AttributeValue(e, "xml:lang", found);
        if (!found)
            lang = AttributeValue(e, "lang", found);
    }
    if (!found)
        return false;
    std::string_view ranges = S.Name;
    // S.Name holds the ranges separated by commas; the loop's <= test lets the last range, after
    // the final comma, be checked too.
    for (size_t at = 0; at <= ranges.size();) {
        size_t comma = ranges.find(',', at);
        if (comma == std::string_view::npos)
            comma = ranges.size();
        const std::string_view range = ranges.substr(at, comma - at);
        // "*" matches any non-empty language; any other range matches the language in full or as
        // its prefix up to a '-', ignoring ASCII case, so "de" matches "DE-ch".
        if (range == "*" ? !lang.empty()
                         : (SameTextAscii(lang, range) ||
                            (lang.size() > range.size() && lang[range.size()] == '-' &&
                             SameTextAscii(lang.substr(0, range.size()), range))))
            return true;
        at = comma + 1;
    }
    return false;
}

// Whether Position equals A*n+B for some n >= 0; for example, with 2n+1, position 5 gives diff 4
// and n = 2, while with -n+3, position 4 gives n = -1 and fails.
bool Reaches(int64_t Position, int32_t A, int32_t B) {
    const int64_t diff = Position - B;
    if (A == 0)
        return diff == 0;
    // The remainder test alone would accept a negative n, so the quotient must not be negative
    // either.
    return diff % A == 0 && diff / A >= 0;
}

} // namespace

/// The sets and positions of a selector over one version of a document
/// that do not depend on :scope.
struct TCssMatcher::TKept {
    // Positions is keyed by the addresses of simple selectors inside Selector, and holding
    // Selector here keeps those keys pointing at live objects.
    std::shared_ptr<const TCssSelector> Selector;
    // A weak reference, so a kept result never keeps the document alive; an expired document
    // forces a reset.
    std::weak_ptr<dom::TDocumentData> Doc;
    // The document's Version when the sets were made; a different value means the tree may have
    // changed and every set is dropped.
    uint64_t Version = 0;
    // One set per list, each indexed by the All index; only lists that do not use :scope are
    // stored here.
    std::vector<TSet> Lists;
    std::vector<uint8_t> HasList;
    std::unordered_map<const TCssSimple*, std::vector<int32_t>> Positions;
    /// The list whose simple selector holds each list (-1 for the top).
    std::vector<int32_t> Parents;

    void Reset(const std::shared_ptr<const TCssSelector>& S,
               const std::shared_ptr<dom::TDocumentData>& D) {
        // The same selector over the same, unchanged document keeps every set and position
        // computed before.
        if (Selector == S && !Doc.owner_before(D) && !D.owner_before(Doc) && !Doc.expired() &&
            Version == D->Version)
            return;
        Selector = S;
        Doc = D;
        Version = D->Version;
        // Sets start empty and HasList starts at 0, so each list is evaluated only on first use.
        Lists.assign(S->Lists.size(), {});
        HasList.assign(S->Lists.size(), 0);
        Positions.clear();
        Parents.assign(S->Lists.size(), -1);
        // Parents[j] becomes the list whose simple selectors refer to list j, which Prepare uses
        // to tell when j's set can be let go.
        for (size_t i = 0; i < S->Lists.size(); ++i)
            for (const TCssComplex& c : S->Lists[i].Complexes)
                for (const TCssCompound& compound : c.Compounds)
                    for (const TCssSimple& simple : compound.Simples)
                        if (simple.List >= 0)
                            Parents[static_cast<size_t>(simple.List)] = static_cast<int32_t>(i);
    }
};

namespace {

/// Simple selectors that need nothing but the element.
bool MatchesAlone(const TCssSimple& S, const dom::TDocumentData& Doc, const TNodeData* N);

/// One evaluation: the document's elements, the scope, and the part of the
/// elements the selector itself is evaluated over ([Lo, Hi) of All).
class TEvaluation {
public:
    // Lists that use :scope get their sets in m_local, made fresh for each evaluation, since they
    // depend on which element the scope is.
    TEvaluation(const TCssSelector& Sel, dom::TDocumentData& Doc, TCssMatcher::TKept& Kept,
                int32_t Scope)
        : m_sel(Sel), m_all(Doc.EnsureAll()), m_doc(Doc), m_kept(Kept), m_scope(Scope),
          m_local(Sel.Lists.size()), m_hasLocal(Sel.Lists.size(), 0) {}

    int32_t Size() const { return static_cast<int32_t>(m_all.size()); }
    /// Evaluates the nested lists in their order, each after the lists it
    /// uses: matching then only looks their sets up, however deep they nest.
    /// A list's set is let go once the list that uses it is done, so a
    /// selector nested a thousand deep holds two sets at a time, not a
    /// thousand; a list whose user is done already is not evaluated.
    void Prepare() {
        // The last list is the top one and is left for the caller to evaluate, with its own range.
        for (size_t i = 0; i + 1 < m_sel.Lists.size(); ++i) {
            const int32_t parent = m_kept.Parents[i];
            // Once the using list has a set, possibly kept from an earlier call, this list will
            // never be read, so its evaluation is skipped.
            if (parent >= 0 && Has(parent))
                continue;
            ListSet(static_cast<int32_t>(i));
            // Nested lists come before their users, so every list that list i uses has a lower
            // index and is released here.
            for (size_t child = 0; child < i; ++child)
                if (m_kept.Parents[child] == static_cast<int32_t>(i))
                    Release(static_cast<int32_t>(child));
        }
    }
    /// The set of a list over the whole document, by All index.
    const TSet& ListSet(int32_t List);
    /// The list's set over [Lo, Hi), by index - Lo.
    TSet Evaluate(const TCssList& List, int32_t Lo, int32_t Hi);
    bool MatchCompound(const TCssCompound& C, int32_t I);

private:
    bool MatchSimple(const TCssSimple& S, int32_t I, const TNodeData* N);
    bool MatchNth(const TCssSimple& S, int32_t I);
    const std::vector<int32_t>& Positions(const TCssSimple& S);
    void Forward(TCssCombinator C, const TSet& From, TSet& To, int32_t Lo, int32_t Hi) const;
    void Backward(TCssCombinator C, const TSet& From, TSet& To) const;
    void Chain(const TCssComplex& C, TSet& Out, int32_t Lo, int32_t Hi);
    void RelativeChain(const TCssComplex& C, TSet& Out);
    // -1 stands for "no such element", which Forward and Backward treat as nothing to follow.
    int32_t IndexOf(const TNodeData* N) const { return N ? N->SourceIndex : -1; }
    bool UsesScope(int32_t List) const { return m_sel.Lists[static_cast<size_t>(List)].UsesScope; }
    bool Has(int32_t List) const {
        return (UsesScope(List) ? m_hasLocal : m_kept.HasList)[static_cast<size_t>(List)] != 0;
    }
    void Release(int32_t List) {
        (UsesScope(List) ? m_hasLocal : m_kept.HasList)[static_cast<size_t>(List)] = 0;
        // Swapping with an empty vector frees the set's memory, which clearing alone would not do.
        TSet().swap((UsesScope(List) ? m_local : m_kept.Lists)[static_cast<size_t>(List)]);
    }

    const TCssSelector& m_sel;
    const std::vector<TNodeData*>& m_all;
    dom::TDocumentData& m_doc;
    TCssMatcher::TKept& m_kept;
    int32_t m_scope;
    std::vector<TSet> m_local;
    std::vector<uint8_t> m_hasLocal;
    std::unordered_map<const TCssSimple*, std::vector<int32_t>> m_positions;
};

const TSet& TEvaluation::ListSet(int32_t List) {
    const TCssList& list = m_sel.Lists[static_cast<size_t>(List)];
    std::vector<TSet>& sets = list.UsesScope ? m_local : m_kept.Lists;
    std::vector<uint8_t>& has = list.UsesScope ? m_hasLocal : m_kept.HasList;
    if (!has[static_cast<size_t>(List)]) {
        // A list's set always covers the whole document, since other lists look it up at any All
        // index.
        sets[static_cast<size_t>(List)] = Evaluate(list, 0, Size());
        has[static_cast<size_t>(List)] = 1;
    }
    return sets[static_cast<size_t>(List)];
}

TSet TEvaluation::Evaluate(const TCssList& List, int32_t Lo, int32_t Hi) {
    // The complex selectors of a list are alternatives, so their matches are OR-ed into one set.
    TSet out(static_cast<size_t>(Hi - Lo), 0);
    for (const TCssComplex& c : List.Complexes) {
        if (List.Relative)
            RelativeChain(c, out);
        else
            Chain(c, out, Lo, Hi);
    }
    return out;
}

// Works left to right: current marks the elements that match compounds 0 to k-1 through their
// combinators, and each combinator step carries those marks forward to the elements it leads to.
void TEvaluation::Chain(const TCssComplex& C, TSet& Out, int32_t Lo, int32_t Hi) {
    const size_t n = static_cast<size_t>(Hi - Lo);
    TSet current(n);
    for (int32_t i = Lo; i < Hi; ++i)
        current[static_cast<size_t>(i - Lo)] = MatchCompound(C.Compounds[0], i);
    TSet reached(n);
    for (size_t k = 1; k < C.Compounds.size(); ++k) {
        // In a plain chain, Combinators[k - 1] joins compound k - 1 to compound k.
        Forward(C.Combinators[k - 1], current, reached, Lo, Hi);
        for (int32_t i = Lo; i < Hi; ++i) {
            uint8_t& r = reached[static_cast<size_t>(i - Lo)];
            // An element is reached only if the combinator leads to it from a match and it matches
            // compound k itself.
            r = r && MatchCompound(C.Compounds[k], i);
        }
        current.swap(reached);
    }
    for (size_t x = 0; x < n; ++x)
        Out[x] |= current[x];
}

// Out marks the anchor elements from which the relative selector reaches a match, as used by :has.
void TEvaluation::RelativeChain(const TCssComplex& C, TSet& Out) {
    // Right to left: the elements from which the rest of the chain leads to
    // an element, then the elements that lead to those.
    const int32_t size = Size();
    const size_t last = C.Compounds.size() - 1;
    TSet current(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i)
        current[static_cast<size_t>(i)] = MatchCompound(C.Compounds[last], i);
    TSet leading(static_cast<size_t>(size));
    for (size_t k = last; k > 0; --k) {
        // Relative selectors start with a combinator, so Combinators[0] joins the anchor to the
        // first compound and Combinators[k] joins compound k - 1 to compound k.
        Backward(C.Combinators[k], current, leading);
        for (int32_t i = 0; i < size; ++i) {
            uint8_t& r = leading[static_cast<size_t>(i)];
            r = r && MatchCompound(C.Compounds[k - 1], i);
        }
        current.swap(leading);
    }
    // The leading combinator finally moves the marks from the first compound's matches to their
    // anchors.
    Backward(C.Combinators[0], current, leading);
    for (size_t x = 0; x < Out.size(); ++x)
        Out[x] |= leading[x];
}

// For child and next-sibling, an element is reached when its parent or previous element sibling is
// in From; descendant and subsequent-sibling also take over what that element was reached by.
void TEvaluation::Forward(TCssCombinator C, const TSet& From, TSet& To, int32_t Lo,
                          int32_t Hi) const {
    // Parents and earlier siblings come before an element, so one pass in
    // document order sees each of them done.
    for (int32_t i = Lo; i < Hi; ++i) {
        const TNodeData* n = m_all[static_cast<size_t>(i)];
        const bool bySibling =
            C == TCssCombinator::NextSibling || C == TCssCombinator::SubsequentSibling;
        // Only the nearest element sibling or the parent element is followed; the transitive
        // combinators get the rest of their reach through To.
        const int32_t from =
            bySibling ? IndexOf(PreviousElementSibling(n)) : IndexOf(ParentElement(n));
        uint8_t reached = 0;
        // A parent or sibling before Lo, or none at all (-1), lies outside the sets, so the
        // element is not reached through it.
        if (from >= Lo) {
            const size_t f = static_cast<size_t>(from - Lo);
            reached = From[f];
            // To[f] is already final because f comes before i in document order; for example, a
            // descendant of a matched element two levels up inherits the mark through its parent.
            if (C == TCssCombinator::Descendant || C == TCssCombinator::SubsequentSibling)
                reached |= To[f];
        }
        To[static_cast<size_t>(i - Lo)] = reached;
    }
}

void TEvaluation::Backward(TCssCombinator C, const TSet& From, TSet& To) const {
    // Children and later siblings come after an element: one pass against
    // document order.
    std::fill(To.begin(), To.end(), 0);
    const bool bySibling =
        C == TCssCombinator::NextSibling || C == TCssCombinator::SubsequentSibling;
    const bool transitive =
        C == TCssCombinator::Descendant || C == TCssCombinator::SubsequentSibling;
    // Each element passes its mark back to its parent or previous element sibling; both have lower
    // indexes, so every element has received all its marks before it passes them on.
    for (int32_t i = Size() - 1; i >= 0; --i) {
        const TNodeData* n = m_all[static_cast<size_t>(i)];
        const int32_t to =
            bySibling ? IndexOf(PreviousElementSibling(n)) : IndexOf(ParentElement(n));
        // Elements with no parent element or previous element sibling have nothing to pass their
        // mark back to.
        if (to < 0)
            continue;
        const size_t x = static_cast<size_t>(i);
        // For the transitive combinators, an element also passes on the marks it has received
        // itself, so a match several levels down reaches every ancestor.
        To[static_cast<size_t>(to)] |= From[x] | (transitive ? To[x] : 0);
    }
}

// A compound matches only if every one of its simple selectors does; an empty compound matches
// every element.
bool TEvaluation::MatchCompound(const TCssCompound& C, int32_t I) {
    const TNodeData* n = m_all[static_cast<size_t>(I)];
    for (const TCssSimple& s : C.Simples)
        if (!MatchSimple(s, I, n))
            return false;
    return true;
}

bool TEvaluation::MatchSimple(const TCssSimple& S, int32_t I, const TNodeData* N) {
    switch (S.Kind) {
    case TCssSimpleKind::Nth:
        return MatchNth(S, I);
    case TCssSimpleKind::Scope:
        // :scope matches only the element at the scope index: the root element for a document
        // query, the scope element otherwise.
        return I == m_scope;
    case TCssSimpleKind::Is:
    case TCssSimpleKind::Has:
        // :is and :has read the set of their nested list, so deep nesting costs one lookup per
        // element here.
        return ListSet(S.List)[static_cast<size_t>(I)] != 0;
    case TCssSimpleKind::Not:
        // :not matches exactly the elements its nested list does not.
        return ListSet(S.List)[static_cast<size_t>(I)] == 0;
    default:
        return MatchesAlone(S, m_doc, N);
    }
}

bool MatchesAlone(const TCssSimple& S, const dom::TDocumentData& Doc, const TNodeData* N) {
    switch (S.Kind) {
    // A tag known to the parser is compared by tag id on HTML elements; other elements, and names
    // with no known tag, are compared by local name, ignoring ASCII case.
    case TCssSimpleKind::Type:
        // Names ignore case in a page, "foreignObject" of SVG included.
        if (S.Tag != dom::tagKnownCount && IsHtml(N))
            return N->Tag == S.Tag;
        return SameTextAscii(Doc.LocalNameOf(N), S.Name);
    case TCssSimpleKind::Universal:
        return true;
    case TCssSimpleKind::Id: {
        bool found = false;
        // The id is compared with its case kept, and a missing attribute never matches, even an
        // empty name.
        return AttributeValue(N, "id", found) == S.Name && found;
    }
    case TCssSimpleKind::Class: {
        bool found = false;
        const std::string_view classes = AttributeValue(N, "class", found);
        return found && HoldsWord(classes, S.Name, false);
    }
    case TCssSimpleKind::Attribute:
        return MatchAttribute(S, N);
    case TCssSimpleKind::Root:
        // The root element is the one whose parent is the document node itself.
        return N->Parent == Doc.Root;
    case TCssSimpleKind::Empty:
        return IsEmptyElement(N);
    case TCssSimpleKind::AnyLink:
        return (N->Is(dom::tagA) || IsHtmlTag(N, dom::tagAREA)) && HasAttribute(N, "href");
    case TCssSimpleKind::Checked:
        return IsChecked(N);
    case TCssSimpleKind::Disabled:
        // DisabledState gives -1 for elements that can be neither, so those match neither
        // :disabled nor :enabled.
        return DisabledState(N) == 1;
    case TCssSimpleKind::Enabled:
        return DisabledState(N) == 0;
    case TCssSimpleKind::Lang:
        return MatchLang(S, N);
    default:
        return false; // :hover and the like; the rest are TEvaluation's
    }
}

// A compound matches when each of its simple selectors matches on its own; used by SelectAll when
// no sets are needed.
bool MatchesAlone(const TCssCompound& C, const dom::TDocumentData& Doc, const TNodeData* N) {
    for (const TCssSimple& s : C.Simples)
        if (!MatchesAlone(s, Doc, N))
            return false;
    return true;
}

bool TEvaluation::MatchNth(const TCssSimple& S, int32_t I) {
    // With an "of" list, an element outside that list is never counted and so never matches.
    if (S.List >= 0 && !ListSet(S.List)[static_cast<size_t>(I)])
        return false;
    const int32_t position = Positions(S)[static_cast<size_t>(I)];
    // A position of 0 marks an element that was not counted.
    return position > 0 && Reaches(position, S.A, S.B);
}

const std::vector<int32_t>& TEvaluation::Positions(const TCssSimple& S) {
    // Positions that depend on a list using :scope are kept only for this evaluation; every other
    // position can be reused while the document is unchanged.
    const bool kept = S.List < 0 || !m_sel.Lists[static_cast<size_t>(S.List)].UsesScope;
    auto& positions = kept ? m_kept.Positions : m_positions;
    const auto found = positions.find(&S);
    if (found != positions.end())
        return found->second;
    // Each element's place among the siblings that count (all, those of
    // its type, or those in the "of" list), counted per parent (and type).
    const int32_t size = Size();
    // For an "of" list, only the elements in its set take a place among their siblings.
    const TSet* of = S.List >= 0 ? &ListSet(S.List) : nullptr;
    std::vector<int32_t> place(static_cast<size_t>(size), 0);
    std::unordered_map<uint64_t, int32_t> counts;
    const auto key = [&](const TNodeData* n) {
        // The parent's index plus one, so elements with no parent element share key 0; for
        // example, an element whose parent is at index 3 gets (4 << 32), OR-ed with its tag for
        // the of-type kinds.
        const uint64_t parent = static_cast<uint32_t>(IndexOf(ParentElement(n)) + 1);
        return (parent << 32) | (S.OfType ? n->Tag : 0);
    };
    // Siblings come in document order, so each counter hands out places 1, 2, 3 per parent and,
    // for the of-type kinds, per tag.
    for (int32_t i = 0; i < size; ++i) {
        if (of && !(*of)[static_cast<size_t>(i)])
            continue;
        place[static_cast<size_t>(i)] = ++counts[key(m_all[static_cast<size_t>(i)])];
    }
    // Once the counts are final, places are turned around: among three counted siblings, the first
    // becomes 3 and the last becomes 1.
    if (S.FromEnd)
        for (int32_t i = 0; i < size; ++i)
            if (int32_t& p = place[static_cast<size_t>(i)]; p > 0)
                p = counts[key(m_all[static_cast<size_t>(i)])] - p + 1;
    // The positions are stored under the simple selector's address, so later elements reuse them
    // instead of counting again.
    return positions.emplace(&S, std::move(place)).first->second;
}

/// Simple selectors that read the element alone (and its attributes,
/// children or ancestors), never its place among others or other lists.
bool ReadsTheElementOnly(const TCssList& List) {
    // Only the first compound is looked at, which covers the whole list when SelectAll has checked
    // it with OneCompoundEach first.
    for (const TCssComplex& c : List.Complexes)
        for (const TCssSimple& s : c.Compounds[0].Simples)
            if (s.Kind == TCssSimpleKind::Nth || s.Kind == TCssSimpleKind::Scope || s.List >= 0)
                return false;
    return true;
}

/// Whether the top list is ":scope" then ">" or " " in every selector, with
/// :scope nowhere else: what it selects is then below the scope, and found
/// by evaluating it over the scope's subtree alone.
bool StaysBelowScope(const TCssSelector& Sel) {
    for (const TCssComplex& c : Sel.Top().Complexes) {
        // Sibling combinators could reach elements beside or outside the scope, so only ">" and "
        // " after a lone :scope qualify.
        if (c.Compounds.size() < 2 || c.Compounds[0].Simples.size() != 1 ||
            c.Compounds[0].Simples[0].Kind != TCssSimpleKind::Scope ||
            c.Combinators[0] == TCssCombinator::NextSibling ||
            c.Combinators[0] == TCssCombinator::SubsequentSibling)
            return false;
        // :scope further right, directly or through a nested list, could match elements outside
        // the subtree, which rules the subtree evaluation out.
        for (size_t k = 1; k < c.Compounds.size(); ++k)
            for (const TCssSimple& s : c.Compounds[k].Simples)
                if (s.Kind == TCssSimpleKind::Scope ||
                    (s.List >= 0 && Sel.Lists[static_cast<size_t>(s.List)].UsesScope))
                    return false;
    }
    return true;
}

bool OneCompoundEach(const TCssList& List) {
    return std::all_of(List.Complexes.begin(), List.Complexes.end(),
                       [](const TCssComplex& c) { return c.Compounds.size() == 1; });
}

// The first element child of the document node, or -1 when the document has none.
int32_t RootElementIndex(const dom::TDocumentData& Doc) {
    for (const TNodeData* c = Doc.Root->FirstChild; c; c = c->Next)
        if (c->IsElement())
            return c->SourceIndex;
    return -1;
}

} // namespace

// The kept sets live as long as the matcher, so repeated queries with the same selector on an
// unchanged document reuse them.
TCssMatcher::TCssMatcher() : m_kept(std::make_unique<TKept>()) {}
TCssMatcher::~TCssMatcher() = default;

std::vector<TNode> TCssMatcher::SelectAll(const std::shared_ptr<const TCssSelector>& Selector,
                                          const TNode& Document) {
    std::vector<TNode> found;
    // An empty answer is returned for a node that is not a document, a null selector or a selector
    // with no lists.
    if (!Document.IsDocument() || !Selector || Selector->Lists.empty())
        return found;
    const std::shared_ptr<dom::TDocumentData>& doc = Document.DocumentData();
    const TCssList& top = Selector->Top();
    // Applies only when there is one list, every complex selector is a single compound, and none
    // of them needs positions, the scope or a nested list.
    if (Selector->Lists.size() == 1 && OneCompoundEach(top) && ReadsTheElementOnly(top)) {
        // Each element is tested on its own: the tree is walked, without
        // the document's list of all elements or any set; the matches are
        // gathered first, so the answer is made at its size.
        std::vector<TNodeData*> matches;
        for (TNodeData* n = dom::NextInTree(doc->Root, doc->Root); n;
             n = dom::NextInTree(n, doc->Root)) {
            if (!n->IsElement())
                continue;
            for (const TCssComplex& c : top.Complexes)
                if (MatchesAlone(c.Compounds[0], *doc, n)) {
                    matches.push_back(n);
                    break;
                }
        }
        found.reserve(matches.size());
        for (TNodeData* n : matches)
            found.push_back(TNode::FromData(doc, n));
        return found;
    }
    // The document's list of all elements is made before any set, since every set is indexed by
    // it.
    doc->EnsureAll();
    m_kept->Reset(Selector, doc);
    // For a document query, :scope is the root element.
    TEvaluation e(*Selector, *doc, *m_kept, RootElementIndex(*doc));
    e.Prepare();
    const int32_t size = e.Size();
    // The top list is evaluated over the whole document, and the matches are collected in document
    // order.
    const TSet set = e.Evaluate(top, 0, size);
    for (int32_t i = 0; i < size; ++i)
        if (set[static_cast<size_t>(i)])
            found.push_back(TNode::FromData(doc, doc->All[static_cast<size_t>(i)]));
    return found;
}

TNode TCssMatcher::SelectFirst(const std::shared_ptr<const TCssSelector>& Selector,
                               const TNode& Document) {
    // The whole match list is built and its first entry, in document order, is returned; an empty
    // list gives an empty node.
    const std::vector<TNode> found = SelectAll(Selector, Document);
    return found.empty() ? TNode() : found.front();
}

TNode TCssMatcher::SelectFirstBelow(const std::shared_ptr<const TCssSelector>& Selector,
                                    const TNode& Scope) {
    // A document scope is the same as a document-wide query.
    if (Scope.IsDocument())
        return SelectFirst(Selector, Scope);
    if (!Scope.IsElement() || !Selector || Selector->Lists.empty())
        return {};
    const std::shared_ptr<dom::TDocumentData>& doc = Scope.DocumentData();
    doc->EnsureAll();
    const int32_t scope = Scope.Data()->SourceIndex;
    // Elements detached from the tree have no index in All and cannot be searched below.
    if (scope < 0)
        return {}; // not in its document's tree
    m_kept->Reset(Selector, doc);
    // end is one past the last index of the scope's subtree, so [scope, end) is the scope and its
    // descendants.
    const int32_t end = doc->SubtreeEnd(Scope.Data());
    TEvaluation e(*Selector, *doc, *m_kept, scope);
    e.Prepare();
    const TCssList& top = Selector->Top();
    TSet own;
    const TSet* set = &own;
    int32_t lo = 0;
    // A top list that does not use :scope is the same for every scope, so its kept document-wide
    // set can be read directly.
    if (!top.UsesScope) {
        set = &e.ListSet(static_cast<int32_t>(Selector->Lists.size() - 1));
    } else if (StaysBelowScope(*Selector)) {
        // The set then starts at the scope, so it is indexed by i - scope.
        lo = scope;
        own = e.Evaluate(top, scope, end);
    } else {
        // Otherwise the top list must be evaluated over the whole document, since :scope may let
        // it reach elements anywhere.
        own = e.Evaluate(top, 0, e.Size());
    }
    // The scope itself is skipped, and the first match after it in document order is the answer.
    for (int32_t i = scope + 1; i < end; ++i)
        if ((*set)[static_cast<size_t>(i - lo)])
            return TNode::FromData(doc, doc->All[static_cast<size_t>(i)]);
    return {};
}

} // namespace linkvane
