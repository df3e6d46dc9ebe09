// Where a run stores its links, a page at a time.
#pragma once

#include <memory>
#include <string>

namespace linkvane {

/// One link on its way to the results: the values after every filter, the
/// host's check, the URLDataPattern cut and the duplicate test (UTF-8).
struct TLinkToStore {
    std::string URL;
    std::string Text;
    std::string ExtraData;
};

/// Where a run stores its links, a page at a time: the result text files,
/// the link table, or any other format. BeginPage readies one page; its
/// links go in one by one and are made to last when the page is finished.
class TLinkSink {
public:
    /// The links of one page on their way.
    class TPage {
    public:
        virtual ~TPage() = default;
        /// Stores one link; false when the sink did not take it. An error
        /// raised here costs that link only.
        virtual bool Store(const TLinkToStore& Link) = 0;
        /// The page is done: its links are made to last, or an error is
        /// raised and the run ends.
        virtual void Finish() = 0;
    };

    virtual ~TLinkSink() = default;
    /// PageLevel: the level of the page (0 for an entry's own page and for
    /// next pages of a list run); ParentID: the link-table row it was
    /// reached from, 0 when none. Raises when nothing of the page could be
    /// stored (a result file or table that cannot be opened), which ends
    /// the run.
    virtual std::unique_ptr<TPage> BeginPage(int PageLevel, int64_t ParentID) = 0;
};

} // namespace linkvane
