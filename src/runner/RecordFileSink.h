// The record layouts of the result file (JSON Lines, CSV) as a sink.
#pragma once

#include "runner/LinkSink.h"
#include "support/EscapedText.h"
#include "task/TaskTypes.h"

#include <functional>
#include <string>
#include <vector>

namespace linkvane {

class TAppendWatch;

/// Where the page being stored came from, asked once per page.
struct TPageOrigin {
    std::string Source; ///< the address of the page shown
    std::string Entry;  ///< the entry (list line or table row) the page belongs to
    int Page = 1;       ///< 1 for the entry's own page, 2 for its first next page, ...
    int Status = 0;     ///< the page's HTTP status; 0 when it came from no HTTP answer
};

/// The names of a record's fields in their order; `level` and `parent` only
/// in link-table runs.
std::vector<std::string> RecordFieldNames(bool LinkTableRun);

/// The result file in one of the record layouts: JSON Lines (one compact
/// object per link, LF) or CSV (CR LF, a header line when the file is new).
/// A page goes into the file whole when it is finished, or not at all.
class TRecordFileSink final : public TLinkSink {
public:
    /// Watch hears every append (see TAppendWatch); none when null.
    TRecordFileSink(std::string FileName, TLayoutType LayoutType, bool LinkTableRun,
                    std::function<TPageOrigin()> Origin, TAppendWatch* Watch = nullptr);
    std::unique_ptr<TPage> BeginPage(int PageLevel, int64_t ParentID) override;

private:
    class TFilePage;

    std::string m_FileName;
    TLayoutType m_Layout;
    bool m_LinkTableRun;
    std::function<TPageOrigin()> m_Origin;
    TAppendWatch* m_Watch;
};

} // namespace linkvane
