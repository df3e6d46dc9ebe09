// NodePath proposals for a picked element, and the check that a next-page path paginates.
#pragma once

#include "browser/Dom.h"
#include "workbench/PathWorkbench.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace linkvane {

class TCoreDataExtractor;
class TWebBrowser;

/// A NodePath that selects a picked element, as a task would hold it.
struct TPathProposal {
    enum TKind : uint8_t {
        Exact,   ///< selects the picked element alone
        General, ///< selects the picked element and its kind among its siblings
        ByClass, ///< selects the picked element and its kind by the class of its items
        ByText,  ///< names a next-page link by its text, wherever the link stands
    };
    TKind Kind = Exact;
    /// The path from the document's body (LinkCollectionNodePath).
    std::string CollectionPath;
    /// The path from each collected element to the wanted one
    /// (LinkRelativeNodePath); empty when the collected elements are the
    /// wanted ones.
    std::string RelativePath;
    /// The elements the two select, evaluated as a run does.
    int32_t Count = 0;
    /// The CSS twin: selectors ("css:...") that select the picked element
    /// as these paths do; CssCollectionPath is empty when there is none.
    std::string CssCollectionPath;
    std::string CssRelativePath;
    int32_t CssCount = 0;
    /// A row of ProposalRows that stands for a CSS twin: its paths and count
    /// are the twin's.
    bool Css = false;
};

/// The proposals as rows to show and try: each one, then its CSS twin as a
/// row of its own (Css set).
std::vector<TPathProposal> ProposalRows(const std::vector<TPathProposal>& Proposals);

/// Paths in the NodePath language that select Picked, an element of the
/// engine's current document or of one of its frames' documents:
/// - the exact path: tag steps with indexes from the nearest ancestor (or
///   the element itself) whose id the language can name, else from the
///   body, through the frames that hold the element;
/// - the general path: the items of the nearest repeating ancestor (list
///   items, table rows) as the collection, and the way from such an item
///   down to the element as the relative path; of the repeating levels the
///   one that selects the most elements is taken (rows over cells, so a
///   table cell gives its column);
/// - the path by class, before the general path: where the items of the
///   nearest repeating level share a class attribute, those items wherever
///   they stand in the page (a tag step with a PosProperty condition on the
///   class), and the way down to the element.
/// Every proposal is evaluated with the engine and kept only when it
/// selects Picked. None for an element outside a body, a frame element, or
/// one whose tag the language does not know. Each proposal gets its CSS
/// twin where one selects what it selects: the exact
/// path by ids and places (":nth-of-type"), the general one as the
/// repeating parent's children, the one by class as the class's items, and
/// the way down to the element from each as ":scope > ..." (CSS does not
/// reach into frames, so elements of frames get none).
std::vector<TPathProposal> ProposeNodePaths(TCoreDataExtractor& Engine, const TNode& Picked);

/// Proposals for a path in Role. A next-page path names the one element a
/// run clicks, so for NextPage only such paths come, for the link that is
/// Picked or holds it: first the text form ".A(PosText('text')>0)[1#]" with
/// the link's own text (its first line), which survives a page whose
/// numbered links shift; then the link's exact path. Each is kept only when
/// it names the link, or a link to the same address, as a run evaluates it.
/// The other roles get the proposals above.
std::vector<TPathProposal> ProposeNodePaths(TCoreDataExtractor& Engine, const TNode& Picked,
                                            TPathRole Role);

/// What clicking a next-page path does on a fresh load of the page.
struct TNextPageCheck {
    /// The click reached a page other than the one loaded, and a second
    /// click (where the path still names a link there) did not lead back.
    bool Paginates = false;
    /// Why not; or the address reached.
    std::string Message;
};

/// Loads PageURL in Scratch (a browser of its own, so that the page the
/// user looks at stays), clicks Path as a run does and compares the pages.
TNextPageCheck CheckNextPagePath(TWebBrowser& Scratch, const QString& PageURL,
                                 const std::string& Path);

} // namespace linkvane
