#pragma once

#include "browser/Dom.h"

#include <vector>

namespace linkvane::test {

/// A document's engine that records clicks instead of acting on them.
class TRecordingOwner final : public TDocumentOwner {
public:
    void ClickElement(const TNode& Element) override { Clicked.push_back(Element); }
    std::vector<TNode> Clicked;
};

} // namespace linkvane::test
