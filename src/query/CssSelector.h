// CSS selectors: the compiled form and the parser that makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// A selector is compiled once into lists of complex selectors. A pseudo-class
/// that takes selectors (:is, :where, :not, :has, :nth-child(… of S)) refers
/// to a list by number; nested lists come before the lists that use them,
/// so evaluating the lists in order evaluates each before it is needed.

enum class TCssCombinator : uint8_t {
    Descendant,        ///< " "
    Child,             ///< ">"
    NextSibling,       ///< "+"
    SubsequentSibling, ///< "~"
};

enum class TCssAttrOp : uint8_t {
    Exists,    ///< [a]
    Equals,    ///< [a=v]
    Includes,  ///< [a~=v]: one of the white-space separated words
    DashMatch, ///< [a|=v]: v, or v followed by "-"
    Prefix,    ///< [a^=v]
    Suffix,    ///< [a$=v]
    Substring, ///< [a*=v]
};

enum class TCssSimpleKind : uint8_t {
    Type,      ///< a tag name (Tag, Name)
    Universal, ///< "*"
    Id,
    Class,
    Attribute,
    Root,
    Empty,
    Nth, ///< :nth-child and its kin (A, B, OfType, FromEnd, List for "of S")
    AnyLink,
    Checked,
    Disabled,
    Enabled,
    Lang,
    Scope,
    Never, ///< states a document that is not shown never has (:hover, :visited)
    Is,    ///< :is and :where
    Not,
    Has,
};

struct TCssSimple {
    TCssSimpleKind Kind = TCssSimpleKind::Universal;
    TCssAttrOp Op = TCssAttrOp::Exists;
    /// The attribute value is compared ignoring ASCII case: written with
    /// "i", or an attribute whose values HTML compares so and no "s".
    bool IgnoreCase = false;
    /// Not written with a flag, and one of HTML's attributes whose values
    /// ignore case: they do on elements of HTML only.
    bool IgnoreCaseOnHtml = false;
    bool OfType = false;
    bool FromEnd = false;
    /// The tag of a type selector, when the model knows its name.
    uint32_t Tag = 0;
    /// Type and attribute names in lower case (as HTML elements have them);
    /// the id; the class; the language ranges of :lang joined by commas.
    std::string Name;
    /// The attribute value (in lower case when IgnoreCase).
    std::string Value;
    int32_t A = 0;
    int32_t B = 0;
    /// The list of :is, :not, :has or "of S"; -1 when none.
    int32_t List = -1;
};

struct TCssCompound {
    std::vector<TCssSimple> Simples;
};

/// Compounds joined by combinators: Combinators[i] stands between
/// Compounds[i] and Compounds[i + 1]. In a relative selector (the argument of
/// :has) Combinators[0] leads from the element :has tests to Compounds[0],
/// and the rest follow one place later.
struct TCssComplex {
    std::vector<TCssCompound> Compounds;
    std::vector<TCssCombinator> Combinators;
};

struct TCssList {
    std::vector<TCssComplex> Complexes;
    /// Relative selectors: an element is in the list when one of them leads
    /// from it to an element.
    bool Relative = false;
    /// :scope is in the list or in a list it uses.
    bool UsesScope = false;
};

struct TCssSelector {
    /// The selector as written.
    std::string Text;
    /// The selector itself is the last list.
    std::vector<TCssList> Lists;

    const TCssList& Top() const { return Lists.back(); }
};

/// Compiles a selector list (Selectors Level 4 as browsers match static
/// documents). A selector that does not parse raises linkvane::Exception
/// with "CSS selector '<text>' is invalid at position <n>: <reason>", n
/// counting characters of Text from 1.
std::shared_ptr<const TCssSelector> ParseCssSelector(std::string_view Text);

/// Text written as a CSS identifier (escaped where it must be), to name an
/// id, a class or a tag in a selector.
std::string CssIdentifier(std::string_view Text);

} // namespace linkvane
