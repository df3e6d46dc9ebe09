// The path workbench: checking a path, trying it in a task role, previewing a page's links.
#pragma once

#include "browser/Dom.h"
#include "query/ExpressParse.h"
#include "runner/LinkFilter.h"
#include "task/TaskParams.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

class TCoreDataExtractor;

/// One parsed step as one line: its number from 1 and the fields,
/// TAB-separated (Kind=, Name=, Index=, ChildrenOnly=, AllMatches=, Func=,
/// Tag=, MaskText=, Argument=, LeftOp=, LeftValue=, RightOp=, RightValue=),
/// texts escaped so that a step is always one line; no line break at the end.
std::string NodePathStepLine(int Number, const TNodePathStep& Step);

/// A path text as the parser reads it: the step lines, or the parser's
/// message. A CSS selector is one line: "1", TAB, "Kind=css", TAB,
/// "Selector=" and the selector.
struct TNodePathCheck {
    bool Valid = false;
    std::string Message;
    std::vector<std::string> StepLines;
};
TNodePathCheck CheckNodePath(std::string_view Text);

/// Evaluates Path as a task's LinkCollectionNodePath and calls Row for each
/// selected position with the element and its address and text, read as
/// the link extraction reads them before its filters. Errors of the parser
/// and of the document model are raised.
using TCollectedLinkRow = std::function<void(int32_t Position, const TNode& Element,
                                             const std::string& URL, const std::string& Text)>;
void ReadCollectedLinks(TCoreDataExtractor& Engine, const std::string& Path,
                        const TCollectedLinkRow& Row);

/// Evaluates CollectionPath as a run's collection and Path from each
/// collected element, as a run evaluates a relative path; calls Node for
/// each position where Path answers something. Errors are raised.
void ForEachRelativeNode(TCoreDataExtractor& Engine, const std::string& CollectionPath,
                         const std::string& Path,
                         const std::function<void(int32_t Position, const TNode& Node)>& Node);

/// Which task path a path is tried as; each is evaluated as a run does.
enum class TPathRole {
    Collection,   ///< LinkCollectionNodePath: GetNodeCollection
    LinkRelative, ///< LinkRelativeNodePath: GetRelativeNode from each collected element
    ExtraData,    ///< ExtraDataRelativeNodePath: the same, its inner text is the extra data
    NextPage,     ///< NextPageNodePath: GetNodeByPath, the element a run clicks
};

/// One element a tried path selects.
struct TPathRow {
    /// The position in the collection (of the collection path for the
    /// relative roles); 0 for a next-page path.
    int32_t Position = 0;
    std::string URL;
    std::string Text;
    /// The node the path answered (for highlighting); may be a text node.
    TNode Element;
};

struct TPathTestResult {
    /// The parser's or the document model's message; empty on success.
    std::string Error;
    /// The number of elements the path selects (rows).
    int32_t Count = 0;
    std::vector<TPathRow> Rows;
};

/// Tries Path in Role on the engine's page. For the relative roles the
/// elements come from CollectionPath as in a run (an empty one collects
/// the body); a collected element whose relative path answers nothing is
/// left out. Rows of the link roles read address and text as the link
/// extraction does; extra-data rows have the trimmed inner text and no address.
TPathTestResult TestNodePath(TCoreDataExtractor& Engine, TPathRole Role, const std::string& Path,
                             const std::string& CollectionPath = {});

/// One link of the page as a run would take it.
struct TPreviewRow {
    /// The position in the collection.
    int32_t Position = 0;
    /// The address to be stored (cut by URLDataPattern), or as read for a
    /// dropped link.
    std::string URL;
    std::string Text;
    std::string ExtraData;
    /// Accepted, or the filter that drops the link.
    TLinkVerdict Verdict = TLinkVerdict::Accepted;
    /// The error that cost this link (a run drops it); Verdict is then
    /// meaningless.
    std::string Error;
    /// The link element (for highlighting).
    TNode Element;
};

struct TPagePreview {
    /// The message of a path that does not parse, an invalid mask or the
    /// collection's document error; empty on success.
    std::string Error;
    /// The rows a run would store.
    int32_t Stored = 0;
    /// Rows whose element is no link (see HasLinkAddress): a run would store
    /// its HTML as the address.
    int32_t WithoutAddress = 0;
    /// Every collected element whose link path answers an element, in the
    /// collection's order: stored and dropped ones.
    std::vector<TPreviewRow> Rows;
};

/// What a run of the task (Extract and Output) would take from the page
/// the engine shows: the links read through its paths and put through its
/// filters in their order (length, mask, keywords, the cut, duplicates).
TPagePreview PreviewPage(TCoreDataExtractor& Engine, const TURLExtractParam& Extract,
                         const TURLOutputParam& Output);

} // namespace linkvane
