#pragma once

#include "query/ExpressParse.h"
#include "runner/LinkFilter.h"
#include "task/TaskParams.h"

namespace linkvane {

/// What a run makes ready once, before its first entry: the task's four
/// NodePaths parsed, and its link filter.
struct TRunPlan {
    /// Raises, for a path that does not parse, the parser's message after
    /// the name of its key; then the mask's error for an invalid
    /// LinkURL_Pattern.
    TRunPlan(const TURLExtractParam& Extract, const TURLOutputParam& Output);

    TNodePath LinkCollection;
    TNodePath LinkRelative;
    TNodePath ExtraDataRelative;
    TNodePath NextPage;
    /// ExtraDataRelativeNodePath is set: even a path of blanks reads the
    /// collected element's own text.
    bool ReadsExtraData = false;
    TLinkFilter Filter;
};

} // namespace linkvane
