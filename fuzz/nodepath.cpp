// ParseNodePath on any text, then the parsed path evaluated against a small fixed page.
//
// The parser raises only its own messages and a parsed path keeps the shape
// the query engine relies on. A path that parses is then run the three ways
// a run uses (a collection from the body, one node from the body, a relative
// path from each collected element): the engine may raise only the document
// model's errors, answers only nodes of the page, positions in ascending order
// inside its collection, the same answer for the path as text and as parsed,
// and leaves the page as it was unless the path builds PATTERNSTRINGS elements.
#include "browser/Dom.h"
#include "query/ExpressParse.h"
#include "query/uCoreDataExtractor.h"
#include "support/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace linkvane;

namespace {

/// Every kind of step finds something here: nested tables and lists, links
/// with text and pictures, the four collection words' elements, a frame,
/// text nodes beside elements and a class shared by repeating items.
constexpr std::string_view kPage = R"(<html><head><title>Fuzz</title></head><body>
<div id="top" class="nav"><a href="/a1">First</a> between <a href="/next?p=2">Next &raquo;</a></div>
<table><tr><td><a href="/r1">Row 1</a></td><td>1.50</td></tr>
<tr><td><a href="/r2"><img src="/i.png" alt="two">Row 2</a></td><td><table><tr><td>in</td></tr></table></td></tr></table>
<ul><li class="item"><span>one</span></li><li class="item"><span>two</span><div><div>deep</div></div></li></ul>
<object data="/o.swf"><param name="movie" value="/m.swf"></object><embed src="/e.swf">
<iframe src="/f.html"></iframe><p>tail <b>bold</b> text<!-- note --></p>
</body></html>)";

/// Items of a collection that are looked at; the page has fewer elements.
constexpr int32_t kItemLimit = 256;

void Check(bool Holds) {
    if (!Holds) {
        std::abort();
    }
}

/// An answer holds nothing, SOURCE's number, the page itself, one of its
/// nodes, or a collection of its nodes.
void CheckAnswer(const TNode& Answer, const TNode& Page) {
    if (Answer.IsNothing() || Answer.IsNumber()) {
        return;
    }
    if (Answer.IsDocument()) {
        Check(Answer == Page);
        return;
    }
    if (Answer.IsCollection()) {
        const int32_t length = Answer.Length();
        Check(length >= 0);
        for (int32_t i = 0; i < length && i < kItemLimit; ++i) {
            const TNode item = Answer.Item(i);
            Check(item.IsTreeNode() && item.OwnerDocument() == Page);
        }
        return;
    }
    Check(Answer.IsTreeNode() && Answer.OwnerDocument() == Page);
}

/// Two evaluations of one path: the same node, or collections of the same
/// items (a collection is made anew each time).
bool SameAnswer(const TNode& A, const TNode& B) {
    if (!A.IsCollection() || !B.IsCollection()) {
        return A == B;
    }
    const int32_t length = A.Length();
    if (B.Length() != length) {
        return false;
    }
    for (int32_t i = 0; i < length && i < kItemLimit; ++i) {
        if (!(A.Item(i) == B.Item(i))) {
            return false;
        }
    }
    return true;
}

bool BuildsElements(const TNodePath& Path) {
    for (int i = 0; i < CountSteps(Path); ++i) {
        if (Path.Steps[i].Kind == nkPatternStrings) {
            return true;
        }
    }
    return false;
}

/// A parse either succeeds or raises one of the parser's messages.
bool Parse(TNodePath& Path, const std::string& Text) {
    try {
        ParseNodePath(Path, Text);
        return true;
    } catch (const Exception& e) {
        const std::string m = e.Message();
        Check(m.rfind("NodePath express ", 0) == 0 || m.rfind("Unknown TagName : ", 0) == 0 ||
              m == "The NodePath express is too long(exceed10 nodeds)!" ||
              (IsCssPath(Text) && m.rfind("CSS selector '", 0) == 0));
        return false;
    }
}

/// The steps keep the shape the query engine relies on.
void CheckShape(const TNodePath& Path) {
    const int count = CountSteps(Path);
    Check(count <= MaxNodePathSteps && Path.Steps[MaxNodePathSteps].Kind == nkNone);
    for (int i = 0; i < count; ++i) {
        const TNodePathStep& step = Path.Steps[i];
        const TSelectCondition& c = step.Condition;
        Check(step.Kind != nkReference && step.Kind <= nkCollection && step.Index >= 0 &&
              c.Func <= sfPattern && c.LeftOp <= opNE && c.RightOp <= opNE &&
              step.Name.size() <= NodePathTextMax && c.Tag.size() <= NodePathTextMax &&
              c.MaskText.size() <= NodePathTextMax && c.Argument.size() <= NodePathTextMax);
        // Only the last step may answer every match.
        Check(!step.AllMatches || i == count - 1);
        // A condition's left bound is stored mirrored.
        Check(step.Kind != nkTag || c.Func == sfNone || c.LeftOp == opGT || c.LeftOp == opGE);
    }
    for (int i = count; i <= MaxNodePathSteps; ++i) {
        Check(Path.Steps[i] == TNodePathStep());
    }
}

/// The collection of the path from the body: positions ascend inside it,
/// and a collection without positions is nothing.
TNode CheckCollection(TCoreDataExtractor& Engine, const TNodePath& Path, const TNode& Page,
                      std::vector<int32_t>& Positions) {
    const TNode collection = Engine.GetNodeCollection(Path, Positions);
    Check(Positions.empty() == collection.IsNothing());
    if (Positions.empty()) {
        return collection;
    }
    Check(collection.IsCollection());
    CheckAnswer(collection, Page);
    const int32_t length = collection.Length();
    for (size_t i = 0; i < Positions.size(); ++i) {
        Check(Positions[i] >= 0 && Positions[i] < length);
        Check(i == 0 || Positions[i - 1] < Positions[i]);
    }
    return collection;
}

void Evaluate(const TNodePath& Path, const std::string& Text) {
    TDocumentOptions options;
    options.URL = "http://example.com/dir/page.html";
    const TNode page = ParseHtmlDocument(kPage, options);
    const int32_t elements = page.All().Length();
    const bool builds = BuildsElements(Path);
    TCoreDataExtractor engine;
    engine.SetDocument(page);
    try {
        std::vector<int32_t> positions;
        const TNode collection = CheckCollection(engine, Path, page, positions);
        const TNode node = engine.GetNodeByPath(Path);
        CheckAnswer(node, page);
        if (!builds) {
            Check(SameAnswer(engine.GetNodeByPath(Text), node));
        }
        for (size_t i = 0; i < positions.size() && i < 8; ++i) {
            CheckAnswer(engine.GetRelativeNode(collection.Item(positions[i]), Path), page);
        }
    } catch (const Exception&) {
        // The document model's errors outside the guarded places leave the
        // query as they are.
    }
    Check(builds || page.All().Length() == elements);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TNodePath path;
    if (!Parse(path, text)) {
        return 0;
    }
    CheckShape(path);
    Evaluate(path, text);
    return 0;
}
