// ParseCssSelector on any text, then the selector matched over a small fixed page.
//
// The parser raises only its own message and compiles lists that use only
// lists before them. A selector that parses is then matched the three ways
// paths are evaluated (all matches, the first, the first below each element
// as :scope): matches are elements of the page in document order, the first
// is the first of all, and what a selector without :scope finds below an
// element is the first of all its matches there. Where the text can be
// wrapped safely, :is(S) matches what S matches and :not(S) the rest.
#include "browser/Dom.h"
#include "query/CssMatcher.h"
#include "query/CssSelector.h"
#include "support/Exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace linkvane;

namespace {

/// Siblings of several kinds, nesting, forms, languages, SVG and a custom
/// element, so every pseudo-class has something to find and to miss.
constexpr std::string_view kPage = R"(<!DOCTYPE html><html lang="en"><body>
<nav id="top" class="nav main"><a href="/a1">First</a> <a href="/n?p=2" rel="next">Next</a><a>none</a></nav>
<main><article class="post" data-x="a b"><h2 lang="fr-CA">T</h2><p>x <a href="f.PDF">pdf</a></p><p></p><p><!--c--></p></article>
<ul><li>1</li><li class="x">2</li><li>3</li><li class="x"><span>4</span><span>5</span></li></ul></main>
<form><fieldset disabled><legend><input></legend><input type="checkbox" checked></fieldset>
<select><option disabled>a</option><option>b</option><optgroup disabled><option selected>c</option></optgroup></select></form>
<svg viewBox="0 0 1 1"><a href="#s"><rect/></a><foreignObject><div>in</div></foreignObject></svg>
<product-card sku="A-1"><a class="title" href="/p">P</a></product-card><map><area href="/m"></map>
</body></html>)";

void Check(bool Holds) {
    if (!Holds) {
        std::abort();
    }
}

std::shared_ptr<const TCssSelector> Parse(const std::string& Text) {
    try {
        return ParseCssSelector(Text);
    } catch (const Exception& e) {
        Check(e.Message().rfind("CSS selector '", 0) == 0);
        return nullptr;
    }
}

/// Nested lists come before the lists that use them.
void CheckShape(const TCssSelector& Selector) {
    Check(!Selector.Lists.empty());
    for (size_t i = 0; i < Selector.Lists.size(); ++i)
        for (const TCssComplex& c : Selector.Lists[i].Complexes) {
            Check(!c.Compounds.empty());
            Check(c.Combinators.size() ==
                  c.Compounds.size() - (Selector.Lists[i].Relative ? 0 : 1));
            for (const TCssCompound& compound : c.Compounds) {
                Check(!compound.Simples.empty());
                for (const TCssSimple& s : compound.Simples)
                    Check(s.List < static_cast<int32_t>(i));
            }
        }
}

std::vector<int32_t> Places(const std::vector<TNode>& Nodes, const TNode& Page) {
    std::vector<int32_t> places;
    for (const TNode& n : Nodes) {
        Check(n.IsElement() && n.OwnerDocument() == Page);
        places.push_back(n.SourceIndex());
        Check(places.size() == 1 || places[places.size() - 2] < places.back());
    }
    return places;
}

bool UsesScope(const TCssSelector& Selector) {
    return Selector.Top().UsesScope;
}

void CheckBelow(TCssMatcher& Matcher, const std::shared_ptr<const TCssSelector>& Selector,
                const TNode& Page, const std::vector<int32_t>& All) {
    const TNode elements = Page.All();
    for (int32_t i = 0; i < elements.Length(); ++i) {
        const TNode scope = elements.Item(i);
        const TNode below = Matcher.SelectFirstBelow(Selector, scope);
        if (below.IsNothing())
            continue;
        Check(below.IsElement() && below.SourceIndex() > i);
        TNode up = below.ParentNode();
        while (up.IsElement() && up != scope)
            up = up.ParentNode();
        Check(up == scope);
        if (!UsesScope(*Selector))
            Check(std::find(All.begin(), All.end(), below.SourceIndex()) != All.end());
    }
}

/// :is(S) and :not(S) where S cannot reach past the parenthesis (an open
/// parenthesis of S closes at the end either way).
void CheckWrapped(TCssMatcher& Matcher, const std::string& Text, const std::vector<int32_t>& All,
                  const TNode& Page) {
    if (Text.find_first_of("\"'\\/[]") != std::string::npos)
        return;
    const auto is = Parse(":is(" + Text + ")");
    const auto isNot = Parse(":not(" + Text + ")");
    if (!is || !isNot)
        return;
    Check(Places(Matcher.SelectAll(is, Page), Page) == All);
    const size_t rest = Matcher.SelectAll(isNot, Page).size();
    Check(rest + All.size() == static_cast<size_t>(Page.All().Length()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::shared_ptr<const TCssSelector> selector = Parse(text);
    if (!selector) {
        return 0;
    }
    CheckShape(*selector);
    const TNode page = ParseHtmlDocument(kPage);
    TCssMatcher matcher;
    const std::vector<int32_t> all = Places(matcher.SelectAll(selector, page), page);
    const TNode first = matcher.SelectFirst(selector, page);
    Check(all.empty() ? first.IsNothing() : first.SourceIndex() == all.front());
    CheckBelow(matcher, selector, page, all);
    CheckWrapped(matcher, text, all, page);
    return 0;
}
