// The HTML tags the document model tells apart: the name table and the lookup by name.
#include "browser/TagTable.h"

#include "support/TextTrim.h"

#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

namespace linkvane::dom {
namespace {

/// Local names of the known tags, in TTag's order.
constexpr std::string_view KnownTagLocal[] = {
    "#document",  "#text",    "#comment", "#fragment", "a",          "address",  "area",
    "article",    "aside",    "audio",    "b",         "base",       "basefont", "bgsound",
    "blockquote", "body",     "br",       "button",    "canvas",     "caption",  "center",
    "col",        "datalist", "dd",       "details",   "dialog",     "dir",      "div",
    "dl",         "dt",       "embed",    "fieldset",  "figcaption", "figure",   "font",
    "footer",     "form",     "frame",    "frameset",  "h1",         "h2",       "h3",
    "h4",         "h5",       "h6",       "head",      "header",     "hgroup",   "hr",
    "html",       "i",        "iframe",   "img",       "input",      "keygen",   "label",
    "legend",     "li",       "link",     "listing",   "main",       "menu",     "meta",
    "nav",        "noembed",  "noframes", "noscript",  "object",     "ol",       "optgroup",
    "option",     "p",        "param",    "plaintext", "pre",        "rp",       "script",
    "search",     "section",  "select",   "small",     "source",     "span",     "strong",
    "style",      "summary",  "table",    "tbody",     "td",         "template", "textarea",
    "tfoot",      "th",       "thead",    "title",     "tr",         "track",    "u",
    "ul",         "video",    "wbr",      "xmp",
};
// The table's order is the enum's: index i holds the name of TTag value i, and this check fails
// the build when the two lengths differ.
static_assert(std::size(KnownTagLocal) == tagKnownCount);

// Built once: Upper owns the upper-case strings, Names pairs views into the static table and into
// Upper, and ByLocal maps each local name to its index.
struct TKnownTags {
    std::vector<std::string> Upper;
    std::vector<TTagNames> Names;
    std::unordered_map<std::string_view, uint32_t> ByLocal;

    TKnownTags() {
        Upper.reserve(tagKnownCount);
        // "#text" and the other names of nodes without tags stay as they are.
        for (std::string_view local : KnownTagLocal)
            Upper.push_back(local.front() == '#' ? std::string(local) : UpperAscii(local));
        // Names is filled only after Upper is complete, because its Upper views point into those
        // strings, which must not move afterwards.
        for (uint32_t i = 0; i < tagKnownCount; ++i) {
            Names.push_back({KnownTagLocal[i], Upper[i]});
            ByLocal.emplace(KnownTagLocal[i], i);
        }
    }
};

// A function-local static, built on the first call from any of the lookups below and initialized
// only once even when first calls run concurrently.
const TKnownTags& KnownTags() {
    static const TKnownTags tags;
    return tags;
}

} // namespace

// Tag must be below tagKnownCount: operator[] does no range check.
const TTagNames& KnownTag(uint32_t Tag) {
    return KnownTags().Names[Tag];
}

// The match is exact and case-sensitive: "div" gives tagDIV, while "DIV" gives tagKnownCount.
uint32_t KnownTagOf(std::string_view LocalName) {
    const TKnownTags& known = KnownTags();
    const auto it = known.ByLocal.find(LocalName);
    return it != known.ByLocal.end() ? it->second : tagKnownCount;
}

} // namespace linkvane::dom
