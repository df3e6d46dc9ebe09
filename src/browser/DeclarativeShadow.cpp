// Shadow roots declared in markup, attached once the document is built.
#include "browser/DeclarativeShadow.h"

#include "browser/DomData.h"
#include "support/TextTrim.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace linkvane::dom {
namespace {

enum class TMode { None, Open, Closed };

TMode ModeOf(const TNodeData* Template) {
    const TAttribute* mode = Template->FindAttribute("shadowrootmode");
    if (!mode)
        mode = Template->FindAttribute("shadowroot");
    if (!mode)
        return TMode::None;
    if (SameTextAscii(mode->Value(), "open"))
        return TMode::Open;
    if (SameTextAscii(mode->Value(), "closed"))
        return TMode::Closed;
    return TMode::None;
}

/// The HTML elements that may have a shadow root: custom elements (a name
/// with a hyphen) and a few of the standard ones.
bool CanHostShadowRoot(const TDocumentData& Doc, const TNodeData* Host) {
    if (!Host || !Host->IsElement() || Host->Namespace != TNamespace::Html)
        return false;
    static constexpr std::string_view hosts[] = {
        "article", "aside", "blockquote", "body",   "div",  "footer", "h1", "h2",      "h3",
        "h4",      "h5",    "h6",         "header", "main", "nav",    "p",  "section", "span"};
    const std::string_view name = Doc.LocalNameOf(Host);
    return name.find('-') != std::string_view::npos ||
           std::find(std::begin(hosts), std::end(hosts), name) != std::end(hosts);
}

} // namespace

bool DeclaresShadowRoot(const TNodeData* Template) {
    return ModeOf(Template) != TMode::None;
}

void AttachDeclarativeShadowRoots(TDocumentData& Doc, const std::vector<TNodeData*>& Templates) {
    std::unordered_set<const TNodeData*> hosts;
    for (TNodeData* t : Templates) {
        TNodeData* host = t->Parent;
        if (!CanHostShadowRoot(Doc, host) || !hosts.insert(host).second) {
            // A plain template: its content is no part of the document.
            while (t->FirstChild)
                Detach(t->FirstChild);
            t->TemplateContentSkipped = true;
            continue;
        }
        if (ModeOf(t) == TMode::Open) {
            TNodeData* first = host->FirstChild;
            while (TNodeData* child = t->FirstChild) {
                Detach(child);
                InsertChildBefore(host, child, first);
            }
        }
        Detach(t);
    }
    if (!Templates.empty())
        Doc.Changed();
}

} // namespace linkvane::dom
