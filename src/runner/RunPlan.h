// What a run readies once before its first entry: the parsed NodePaths and the link filter.
#pragma once

#include "browser/Dom.h"
#include "query/ExpressParse.h"
#include "runner/LinkFilter.h"
#include "runner/LinkSink.h"
#include "task/TaskParams.h"

namespace linkvane {

class TCoreDataExtractor;

/// What a run makes ready once, before its first entry: the task's four
/// NodePaths parsed, and its link filter.
struct TRunPlan {
    /// Raises, for a path that does not parse, the parser's message after
    /// the name of its key; then the mask's error for an invalid
    /// LinkURL_Pattern. Options, when given, say whether addresses are put
    /// in canonical form.
    TRunPlan(const TURLExtractParam& Extract, const TURLOutputParam& Output,
             const TRunOptions* Options = nullptr);

    TNodePath LinkCollection;
    TNodePath LinkRelative;
    TNodePath ExtraDataRelative;
    TNodePath NextPage;
    /// ExtraDataRelativeNodePath is set: even a path of blanks reads the
    /// collected element's own text.
    bool ReadsExtraData = false;
    TLinkFilter Filter;

    /// Reads the link of a collected element as a run does: the extra data
    /// found from Collected, the link element by LinkRelative (answered in
    /// Element when given). False, with Link untouched but for its extra
    /// data, when the relative path answers nothing.
    bool ReadLink(TCoreDataExtractor& Engine, const TNode& Collected, TLinkToStore& Link,
                  TNode* Element = nullptr) const;
};

} // namespace linkvane
