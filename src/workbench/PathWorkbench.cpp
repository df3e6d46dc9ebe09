// The path workbench: checking a path, trying it in a task role, previewing a page's links.
#include "workbench/PathWorkbench.h"

#include "query/LinkElement.h"
#include "query/uCoreDataExtractor.h"
#include "runner/RunPlan.h"
#include "support/EscapedText.h"
#include "support/Exception.h"

namespace linkvane {

// Builds the line from the step number, then the fields in a fixed order: field appends names of
// enums and numbers as they are, while text escapes the step's own strings (names, tags, masks,
// arguments), which could hold a TAB or line break.
std::string NodePathStepLine(int Number, const TNodePathStep& Step) {
    const TSelectCondition& c = Step.Condition;
    std::string line = std::to_string(Number);
    const auto field = [&line](std::string_view Name, std::string_view Value) {
        line += '\t';
        line += Name;
        line += '=';
        line += Value;
    };
    const auto text = [&line](std::string_view Name, const std::string& Value) {
        line += '\t';
        line += Name;
        line += '=';
        AppendEscaped(line, Value);
    };
    field("Kind", NodeKindName(Step.Kind));
    text("Name", Step.Name);
    field("Index", std::to_string(Step.Index));
    field("ChildrenOnly", Step.ChildrenOnly ? "1" : "0");
    field("AllMatches", Step.AllMatches ? "1" : "0");
    field("Func", SelectFunctionName(c.Func));
    text("Tag", c.Tag);
    text("MaskText", c.MaskText);
    text("Argument", c.Argument);
    field("LeftOp", CompareOpName(c.LeftOp));
    field("LeftValue", std::to_string(c.LeftValue));
    field("RightOp", CompareOpName(c.RightOp));
    field("RightValue", std::to_string(c.RightValue));
    return line;
}

// Only the parser's Exception is caught: then Valid stays false, StepLines stays empty and Message
// holds the parser's text; any other exception reaches the caller.
TNodePathCheck CheckNodePath(std::string_view Text) {
    TNodePathCheck check;
    TNodePath path;
    try {
        ParseNodePath(path, Text);
    } catch (const Exception& e) {
        check.Message = e.what();
        return check;
    }
    check.Valid = true;
    // A CSS path has no steps to list, so its whole selector text becomes the single line.
    if (path.Css) {
        // A selector is one line: as read, after its prefix.
        std::string line = "1\tKind=css\tSelector=";
        AppendEscaped(line, path.Css->Text);
        check.StepLines.push_back(std::move(line));
        return check;
    }
    // Steps are numbered from 1 in the order the parser put them in Steps.
    for (int i = 0, count = CountSteps(path); i < count; ++i)
        check.StepLines.push_back(NodePathStepLine(i + 1, path.Steps[i]));
    return check;
}

void ReadCollectedLinks(TCoreDataExtractor& Engine, const std::string& Path,
                        const TCollectedLinkRow& Row) {
    // GetNodeCollection fills positions, and each position is used as the index into the
    // collection. url and text are reused for every element and handed to Row by reference, so Row
    // must copy them if it keeps them.
    std::vector<int32_t> positions;
    const TNode collection = Engine.GetNodeCollection(Path, positions);
    std::string url;
    std::string text;
    for (const int32_t position : positions) {
        const TNode element = collection.Item(position);
        ReadLinkElement(element, url, text);
        Row(position, element, url, text);
    }
}

void ForEachRelativeNode(TCoreDataExtractor& Engine, const std::string& CollectionPath,
                         const std::string& Path,
                         const std::function<void(int32_t Position, const TNode& Node)>& Node) {
    std::vector<int32_t> positions;
    const TNode collection = Engine.GetNodeCollection(CollectionPath, positions);
    for (const int32_t position : positions) {
        // A collected element whose relative path answers nothing is skipped, so the positions
        // passed to Node can have gaps.
        const TNode node = Engine.GetRelativeNode(collection.Item(position), Path);
        if (VarHasValue(node))
            Node(position, node);
    }
}

namespace {

// ExtraData rows carry only the text read by ReadExtraData and leave URL empty; LinkRelative rows
// read both address and text from the answered node.
void TestRelative(TCoreDataExtractor& Engine, TPathRole Role, const std::string& Path,
                  const std::string& CollectionPath, TPathTestResult& Result) {
    ForEachRelativeNode(Engine, CollectionPath, Path, [&](int32_t Position, const TNode& Node) {
        TPathRow row;
        row.Position = Position;
        row.Element = Node;
        if (Role == TPathRole::ExtraData) {
            row.Text = ReadExtraData(Node);
        } else {
            ReadLinkElement(Node, row.URL, row.Text);
        }
        Result.Rows.push_back(std::move(row));
    });
}

} // namespace

TPathTestResult TestNodePath(TCoreDataExtractor& Engine, TPathRole Role, const std::string& Path,
                             const std::string& CollectionPath) {
    TPathTestResult result;
    try {
        // The parser's message comes first, whatever the page holds.
        TNodePath parsed;
        ParseNodePath(parsed, Path);
        switch (Role) {
        case TPathRole::Collection:
            ReadCollectedLinks(Engine, Path,
                               [&result](int32_t Position, const TNode& Element,
                                         const std::string& URL, const std::string& Text) {
                                   // The braces fill TPathRow in its field order: Position, URL,
                                   // Text, Element.
                                   result.Rows.push_back({Position, URL, Text, Element});
                               });
            break;
        case TPathRole::LinkRelative:
        case TPathRole::ExtraData:
            TestRelative(Engine, Role, Path, CollectionPath, result);
            break;
        case TPathRole::NextPage: {
            // A next-page path gives at most one row, and its Position stays 0.
            const TNode node = Engine.GetNodeByPath(Path);
            if (VarHasValue(node)) {
                TPathRow row;
                row.Element = node;
                ReadLinkElement(node, row.URL, row.Text);
                result.Rows.push_back(std::move(row));
            }
            break;
        }
        }
    } catch (const std::exception& e) {
        // Rows gathered before the error are dropped, so a failure always reports Error with Count
        // 0.
        result.Error = e.what();
        result.Rows.clear();
    }
    // Count is set after the try block, so it equals the number of rows on success and on failure.
    result.Count = static_cast<int32_t>(result.Rows.size());
    return result;
}

TPagePreview PreviewPage(TCoreDataExtractor& Engine, const TURLExtractParam& Extract,
                         const TURLOutputParam& Output) {
    TPagePreview preview;
    try {
        TRunPlan plan(Extract, Output);
        // The filter's page is begun before any link is checked, as a run does for each page it
        // reads.
        plan.Filter.BeginPage();
        std::vector<int32_t> positions;
        const TNode collection = Engine.GetNodeCollection(plan.LinkCollection, positions);
        for (const int32_t position : positions) {
            TPreviewRow row;
            row.Position = position;
            try {
                TLinkToStore link;
                // A link that ReadLink declines gets no row at all; a row is kept only where it
                // answers, with row.Element filled through the pointer.
                if (!plan.ReadLink(Engine, collection.Item(position), link, &row.Element))
                    continue;
                row.URL = link.URL;
                row.Text = link.Text;
                row.ExtraData = link.ExtraData;
                // Links without an address are counted whatever their verdict, dropped ones
                // included.
                if (!HasLinkAddress(row.Element))
                    ++preview.WithoutAddress;
                row.Verdict = plan.Filter.Check(link.URL, link.Text);
                if (row.Verdict == TLinkVerdict::Accepted) {
                    // Admit runs only for links that passed Check. row.URL is taken again
                    // afterwards, so an accepted row shows the address as it will be stored.
                    // Example: three links, where Check drops one and Admit drops one as a
                    // duplicate, give Stored = 1.
                    row.Verdict = plan.Filter.Admit(link.URL);
                    row.URL = link.URL;
                    if (row.Verdict == TLinkVerdict::Accepted)
                        ++preview.Stored;
                }
            } catch (const std::exception& e) {
                // A failing link keeps its row with Error set and the loop goes on. Verdict then
                // holds whatever was set before the throw.
                row.Error = e.what();
            }
            preview.Rows.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        // An error outside a single link, such as the plan or the collection failing, empties Rows
        // and zeroes Stored.
        preview.Error = e.what();
        preview.Rows.clear();
        preview.Stored = 0;
    }
    return preview;
}

} // namespace linkvane
