#include "runner/RunPlan.h"

#include "support/Exception.h"

namespace linkvane {
namespace {

TNodePath Parsed(const char* Key, const std::string& Text) {
    TNodePath path;
    try {
        ParseNodePath(path, Text);
    } catch (const Exception& e) {
        throw Exception(std::string(Key) + ": " + e.Message());
    }
    return path;
}

} // namespace

TRunPlan::TRunPlan(const TURLExtractParam& Extract, const TURLOutputParam& Output)
    : LinkCollection(Parsed("LinkCollectionNodePath", Extract.LinkCollectionNodePath)),
      LinkRelative(Parsed("LinkRelativeNodePath", Extract.LinkRelativeNodePath)),
      ExtraDataRelative(Parsed("ExtraDataRelativeNodePath", Extract.ExtraDataRelativeNodePath)),
      NextPage(Parsed("NextPageNodePath", Extract.NextPageNodePath)),
      ReadsExtraData(!Extract.ExtraDataRelativeNodePath.empty()),
      Filter(Extract, Output.URLDataPattern) {}

} // namespace linkvane
