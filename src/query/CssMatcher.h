// Matching compiled CSS selectors over a document of the model, without recursion.
#pragma once

#include "browser/Dom.h"
#include "query/CssSelector.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace linkvane {

/// Evaluates selectors over documents as a browser's querySelectorAll and
/// querySelector do. A selector is evaluated a whole list at a time over the
/// document's elements in document order, each combinator one pass over
/// them, so the time grows with the document and the selector's length,
/// never with how deep or wide the tree is.
///
/// What does not depend on :scope is kept for the last selector and
/// document version asked: the elements below each of many scopes are then
/// found without evaluating the selector again.
class TCssMatcher {
public:
    TCssMatcher();
    ~TCssMatcher();
    TCssMatcher(const TCssMatcher&) = delete;
    TCssMatcher& operator=(const TCssMatcher&) = delete;

    /// The elements of Document's tree that Selector matches, in document
    /// order (:scope is the root element). Nothing but a document answers none.
    std::vector<TNode> SelectAll(const std::shared_ptr<const TCssSelector>& Selector,
                                 const TNode& Document);
    /// The first of them; nothing when none.
    TNode SelectFirst(const std::shared_ptr<const TCssSelector>& Selector, const TNode& Document);
    /// The first element below Scope (an element) that Selector matches,
    /// with Scope as :scope; nothing when none. A document as Scope answers
    /// SelectFirst.
    TNode SelectFirstBelow(const std::shared_ptr<const TCssSelector>& Selector, const TNode& Scope);

    /// What is kept between calls.
    struct TKept;

private:
    std::unique_ptr<TKept> m_kept;
};

} // namespace linkvane
