// What a run readies once before its first entry: the parsed NodePaths and the link filter.
#include "runner/RunPlan.h"

#include "browser/BrowserUrl.h"
#include "query/LinkElement.h"
#include "query/uCoreDataExtractor.h"
#include "support/Exception.h"

namespace linkvane {
namespace {

// Wraps the parser's error with the key's name, so a bad path raises e.g. "NextPageNodePath:
// <parser message>" and says which setting failed.
TNodePath Parsed(const char* Key, const std::string& Text) {
    TNodePath path;
    try {
        ParseNodePath(path, Text);
    } catch (const Exception& e) {
        throw Exception(std::string(Key) + ": " + e.Message());
    }
    return path;
}

// Gives no drop list when no options are given or CanonicalURLs is off; otherwise the list
// CanonicalDropList builds from CanonicalDropParams.
std::optional<std::vector<std::string>> CanonicalDropsOf(const TRunOptions* Options) {
    if (!Options || !Options->CanonicalURLs) {
        return std::nullopt;
    }
    return CanonicalDropList(Options->CanonicalDropParams);
}

} // namespace

// Members are built in declaration order, so the four paths parse first and a bad path raises
// before the filter checks its pattern.
TRunPlan::TRunPlan(const TURLExtractParam& Extract, const TURLOutputParam& Output,
                   const TRunOptions* Options)
    : LinkCollection(Parsed("LinkCollectionNodePath", Extract.LinkCollectionNodePath)),
      LinkRelative(Parsed("LinkRelativeNodePath", Extract.LinkRelativeNodePath)),
      ExtraDataRelative(Parsed("ExtraDataRelativeNodePath", Extract.ExtraDataRelativeNodePath)),
      NextPage(Parsed("NextPageNodePath", Extract.NextPageNodePath)),
      ReadsExtraData(!Extract.ExtraDataRelativeNodePath.empty()),
      Filter(Extract, Output.URLDataPattern, CanonicalDropsOf(Options)) {}

bool TRunPlan::ReadLink(TCoreDataExtractor& Engine, const TNode& Collected, TLinkToStore& Link,
                        TNode* Element) const {
    // The extra-data element is found from the collected element, before
    // the relative path leads away from it.
    TNode extraElement;
    if (ReadsExtraData) {
        extraElement = Engine.GetRelativeNode(Collected, ExtraDataRelative);
    }
    const TNode element = Engine.GetRelativeNode(Collected, LinkRelative);
    // Extra data is stored even when the link element is missing below.
    Link.ExtraData = ReadExtraData(extraElement);
    // With no link element, Element is left unwritten and Link keeps only the extra data.
    if (!VarHasValue(element)) {
        return false;
    }
    ReadLinkElement(element, Link.URL, Link.Text);
    if (Element) {
        *Element = element;
    }
    return true;
}

} // namespace linkvane
