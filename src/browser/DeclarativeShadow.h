// Shadow roots declared in markup: TEMPLATE elements with shadowrootmode (or the older shadowroot).
#pragma once

#include <vector>

namespace linkvane::dom {

class TDocumentData;
struct TNodeData;

/// Whether Template (a TEMPLATE element) declares a shadow root of its
/// parent: its shadowrootmode (or else shadowroot) attribute is "open" or
/// "closed", in any case.
bool DeclaresShadowRoot(const TNodeData* Template);

/// Attaches the shadow roots that Templates (TEMPLATE elements of Doc that
/// declare one, in document order, their content converted as their
/// children) declare, as a browser does while it parses: the first such
/// template of an element that can host a shadow root becomes its shadow
/// tree. An open tree is read before the host's own children, as it is
/// rendered; a closed one is no part of the document. Either way the
/// template goes. A template that attaches nothing stays a template, its
/// content left out as every template's is.
void AttachDeclarativeShadowRoots(TDocumentData& Doc, const std::vector<TNodeData*>& Templates);

} // namespace linkvane::dom
