// The query engine (TCoreDataExtractor): NodePath evaluated over a document it is given.
#pragma once

#include "browser/Dom.h"
#include "query/CssMatcher.h"
#include "query/ExpressParse.h"

#include <cstdint>
#include <string>
#include <vector>

namespace linkvane {

/// The query engine: evaluates NodePath expressions over a document and
/// answers elements, element collections or nothing. It knows no browser:
/// its queries run on the document it was given (SetDocument; a browser's
/// side of this lives in TPageQuery beside it, which overrides the three
/// queries that take the document afresh).
///
/// A query takes its path parsed (a run parses its paths once) or as text,
/// which it parses, letting the parser's exception out unchanged. Without a
/// document a query answers nothing. Errors of the document model in the
/// guarded places (TEXTNODE, the tag lookup of a plain tag step, the search
/// of a conditional tag step) are written to the error log and answer
/// nothing; other errors of the document model leave the query as
/// exceptions.
class TCoreDataExtractor {
public:
    /// Makes "yyyy/mm/dd" and "hh:mm:ss" the process-wide default date and
    /// time formats (see DateTimeFormat.h).
    TCoreDataExtractor();
    virtual ~TCoreDataExtractor() = default;
    TCoreDataExtractor(const TCoreDataExtractor&) = delete;
    TCoreDataExtractor& operator=(const TCoreDataExtractor&) = delete;

    /// The document the queries run on (DOCUMENT answers it, PATTERNSTRINGS
    /// builds its elements in it).
    void SetDocument(const TNode& Document) { m_currentDocument = Document; }
    TNode CurrentDocument() const { return m_currentDocument; }
    /// The top document of the page the queries are about: the current
    /// document here.
    virtual TNode PageDocument() { return m_currentDocument; }
    /// The container made by the most recent PATTERNSTRINGS step.
    TNode PatternContainer() const { return m_patternContainer; }

    /// Evaluates NodePath from the document's body and answers the
    /// collection of the last step with, in ItemIndexes, the ascending
    /// positions of the items that the last step's condition selects
    /// (collection words: whose address matches the URL mask). A path that
    /// answers a single node answers it as a one-item collection. No
    /// positions: Collection is nothing. A CSS selector answers the elements
    /// it matches, in document order, all selected.
    virtual TNode GetNodeCollection(const TNodePath& Path, std::vector<int32_t>& ItemIndexes);
    TNode GetNodeCollection(const std::string& NodePath, std::vector<int32_t>& ItemIndexes);
    /// Evaluates Path from StartNode; an empty path answers StartNode. A CSS
    /// selector answers the first element below StartNode that it matches,
    /// with StartNode as :scope.
    virtual TNode GetRelativeNode(const TNode& StartNode, const TNodePath& Path);
    TNode GetRelativeNode(const TNode& StartNode, const std::string& NodePath);
    /// Evaluates Path from the document's body; an empty path answers the
    /// body. A CSS selector answers the first element it matches.
    virtual TNode GetNodeByPath(const TNodePath& Path);
    TNode GetNodeByPath(const std::string& NodePath);

    /// Runs the steps of Path from StartNode. ContextNode receives the node
    /// the last step started from (nothing for a path without steps).
    TNode EvaluateNodePath(const TNodePath& Path, const TNode& StartNode, TNode& ContextNode);
    /// One step from CurrentNode.
    TNode GetPathNodeVariant(const TNode& CurrentNode, const TNodePathStep& Step, bool IsFirst,
                             bool IsLast);
    /// Whether Node passes Condition; ContextNode is the search root of Depth.
    bool CheckSelectCondition(const TNode& Node, const TNode& ContextNode,
                              const TSelectCondition& Condition);
    /// The Index-th (0-based) element with TagName that passes Condition, in
    /// post-order below and including StartNode (nested matches before the
    /// element that holds them, StartNode last); nothing when there are fewer.
    TNode FindNthMatch(const TNode& StartNode, const std::string& TagName, int32_t Index,
                       const TSelectCondition& Condition);
    /// Tests the position of the star pattern Argument in Text (1-based, not
    /// case-sensitive). A condition that can only hold for a missing text
    /// (RightOp <, <= or = with RightValue <= 0, or < 1) holds exactly when
    /// Argument is not found.
    static bool CheckTextPosition(const std::string& Text, const std::string& Argument,
                                  int32_t RightValue, TCompareOp RightOp, int32_t LeftValue,
                                  TCompareOp LeftOp);
    /// The address a URL mask is tested against: Src of IMG and EMBED, Href
    /// of A, the MOVIE (or else SRC) parameter of OBJECT, empty otherwise.
    std::string ElementURL(const TNode& Node);
    /// The PATTERNSTRINGS step: appends a new pattern container to the body
    /// and, when Pattern matches in Current's HTML, a match element holding
    /// the matched piece, which is answered.
    TNode BuildPatternStrings(const TNode& Current, const std::string& Pattern);

private:
    /// The parsed form of NodePath. Parsing is a pure function of the text,
    /// so the last path parsed is kept: a caller that asks by text asks the
    /// same path again and again. Parse errors are raised every time.
    const TNodePath& ParsedPath(const std::string& NodePath);
    TNode DocumentBody() const;
    TNode TagStep(const TNode& Current, const TNodePathStep& Step, bool IsFirst, bool IsLast);

    TNode m_currentDocument;
    TCssMatcher m_css;
    TNode m_patternContainer;
    std::string m_parsedText;
    TNodePath m_parsedPath;
    bool m_hasParsedPath = false;
};

} // namespace linkvane
