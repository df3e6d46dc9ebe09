// NodePath proposals and their CSS twins for a picked element, and the check that a next-page path
// paginates.
#include "workbench/PathProposal.h"

#include "browser/TWebBrowser.h"
#include "browser/WebTools.h"
#include "query/CssSelector.h"
#include "query/ExpressParse.h"
#include "query/LinkElement.h"
#include "query/PageQuery.h"
#include "query/uCoreDataExtractor.h"
#include "support/TextTrim.h"
#include "workbench/PathWorkbench.h"

#include <optional>

namespace linkvane {
namespace {

using TSteps = std::vector<std::string>;

/// Documents searched for the picked element's frame (as the snapshot of a
/// page holds at most this many).
constexpr size_t MaxDocuments = 64;
/// Ancestor levels tried for the general path.
constexpr int MaxGeneralLevels = 8;
/// Characters of a link text that the text form names (a next-page link
/// says little; a long text is no button).
constexpr size_t MaxLinkTextForm = 40;

/// Whether an element's tag can be written as a plain tag step that
/// selects the element itself (BODY and the frame tags mean other things).
bool UsableTag(const std::string& Tag) {
    return !Tag.empty() && Tag != "BODY" && !IsFrameTag(Tag) && NodeKindOf(Tag) == nkTag;
}

/// An id the PosProperty search can name exactly: no quote, blank or star.
bool UsableId(const std::string& Id) {
    if (Id.empty() || Id.size() > 100)
        return false;
    for (const char c : Id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

/// A class attribute that a PosProperty search can name exactly: written
/// the same in the page's HTML (nothing to escape), and no quote or star.
bool UsableClass(const std::string& Class) {
    if (TrimText(Class).empty() || Class.size() > 100)
        return false;
    for (const char c : Class) {
        if (c == '"' || c == '\'' || c == '&' || c == '<' || c == '>' || c == '*' ||
            static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::string Join(const TSteps& Steps) {
    std::string text;
    for (const std::string& step : Steps) {
        if (!text.empty())
            text += '.';
        text += step;
    }
    return text;
}

/// "TAG[k]": Node's place among its parent's child elements of its tag.
std::string ChildStep(const TNode& Node) {
    const std::string tag = Node.TagName();
    int k = 1;
    for (TNode s = Node.PreviousSibling(); VarHasValue(s); s = s.PreviousSibling())
        if (s.IsElement() && s.TagName() == tag)
            ++k;
    return tag + "[" + std::to_string(k) + "]";
}

/// "TAG[k#]": Node's place among the elements of its tag below Base, in
/// document order.
std::string DescendantStep(const TNode& Base, const TNode& Node) {
    const std::string tag = Node.TagName();
    const TNode matches = Base.All().Tags(tag);
    for (int32_t i = 0, n = matches.Length(); i < n; ++i)
        if (matches.Item(i) == Node)
            return tag + "[" + std::to_string(i + 1) + "#]";
    return {};
}

/// The steps from Base down to Node (a descendant of Base): a child step
/// for each element whose tag can be written, a descendant step past the
/// ones that cannot. Nothing when Node is not below Base or has no tag
/// step; when the chain would be longer than Room steps, one descendant
/// step from Base.
std::optional<TSteps> StepsBelow(const TNode& Base, const TNode& Node, int Room) {
    if (!UsableTag(Node.TagName()))
        return std::nullopt;
    std::vector<TNode> chain;
    TNode n = Node;
    while (VarHasValue(n) && n != Base) {
        chain.push_back(n);
        n = n.ParentElement();
    }
    if (n != Base)
        return std::nullopt;
    TSteps steps;
    TNode base = Base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!UsableTag(it->TagName()))
            continue;
        steps.push_back(it->ParentElement() == base ? ChildStep(*it) : DescendantStep(base, *it));
        base = *it;
    }
    if (static_cast<int>(steps.size()) > Room)
        steps = {DescendantStep(Base, Node)};
    if (steps.empty() || steps.back().empty() || static_cast<int>(steps.size()) > Room)
        return std::nullopt;
    return steps;
}

/// The frame steps from the top document down to Document ("FRAME[2]..."
/// then "BODY"); empty for the top document, nothing when Document is not
/// reached through frames.
std::optional<TSteps> FrameSteps(const TNode& Top, const TNode& Document) {
    struct TEntry {
        TNode Doc;
        TSteps Steps;
    };
    std::vector<TEntry> found{{Top, {}}};
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].Doc == Document) {
            TSteps steps = found[i].Steps;
            if (!steps.empty())
                steps.push_back("BODY");
            return steps;
        }
        const TNode frames = found[i].Doc.Frames();
        for (int32_t f = 0, n = frames.Length(); f < n && found.size() < MaxDocuments; ++f) {
            const TNode doc = frames.Item(f);
            if (!doc.IsDocument())
                continue;
            TSteps steps = found[i].Steps;
            steps.push_back("FRAME[" + std::to_string(f + 1) + "]");
            found.push_back({doc, std::move(steps)});
        }
    }
    return std::nullopt;
}

/// "tag", or "tag:nth-of-type(k)" when Node's parent has other child
/// elements of its tag.
std::string CssChildStep(const TNode& Node) {
    const std::string tag = Node.TagName();
    int place = 1;
    int count = 1;
    for (TNode s = Node.PreviousSibling(); VarHasValue(s); s = s.PreviousSibling())
        if (s.IsElement() && s.TagName() == tag)
            ++place, ++count;
    for (TNode s = Node.NextSibling(); VarHasValue(s); s = s.NextSibling())
        if (s.IsElement() && s.TagName() == tag)
            ++count;
    const std::string step = CssIdentifier(LowerAscii(tag));
    return count == 1 ? step : step + ":nth-of-type(" + std::to_string(place) + ")";
}

/// The child steps from Base down to Node, joined by " > "; nothing when
/// Node is not below Base.
std::optional<std::string> CssStepsBelow(const TNode& Base, const TNode& Node) {
    std::vector<std::string> steps;
    TNode n = Node;
    for (; VarHasValue(n) && n != Base; n = n.ParentElement())
        steps.push_back(CssChildStep(n));
    if (n != Base || steps.empty())
        return std::nullopt;
    std::string text;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        text += (text.empty() ? "" : " > ") + *it;
    return text;
}

/// Builds and checks paths for the elements of one document.
class TProposer {
public:
    TProposer(TCoreDataExtractor& Engine, TSteps Prefix, TNode Body)
        : m_engine(Engine), m_prefix(std::move(Prefix)), m_body(std::move(Body)) {}

    /// The exact path of Node (Node or an ancestor below the body), checked
    /// with the engine: from the nearest ancestor with a usable id, else
    /// from the body.
    std::optional<std::string> ExactPath(const TNode& Node) {
        if (Node == m_body)
            return m_prefix.empty() ? std::string("BODY") : Join(m_prefix);
        for (TNode a = Node; VarHasValue(a) && a != m_body; a = a.ParentElement()) {
            const std::string id = a.GetRawAttribute("id");
            if (!UsableTag(a.TagName()) || !UsableId(id))
                continue;
            TSteps steps = m_prefix;
            steps.push_back(a.TagName() + "(PosProperty(' id=\"" + id + "\"')>0)[1#]");
            if (a != Node) {
                const auto below =
                    StepsBelow(a, Node, MaxNodePathSteps - static_cast<int>(steps.size()));
                if (!below)
                    break;
                steps.insert(steps.end(), below->begin(), below->end());
            }
            if (Selects(Join(steps), Node))
                return Join(steps);
            break; // the id is not unique: from the body
        }
        const auto below =
            StepsBelow(m_body, Node, MaxNodePathSteps - static_cast<int>(m_prefix.size()));
        if (!below)
            return std::nullopt;
        TSteps steps = m_prefix;
        steps.insert(steps.end(), below->begin(), below->end());
        if (!Selects(Join(steps), Node))
            return std::nullopt;
        return Join(steps);
    }

    /// The general path of Node: the best repeating level above it.
    std::optional<TPathProposal> GeneralPath(const TNode& Node, TNode& Item) {
        std::optional<TPathProposal> best;
        TNode item = Node;
        for (int level = 0; level < MaxGeneralLevels && VarHasValue(item) && item != m_body;
             ++level, item = item.ParentElement()) {
            const TNode parent = item.ParentElement();
            const std::string tag = item.TagName();
            if (!VarHasValue(parent) || !UsableTag(tag) || parent.Children().Tags(tag).Length() < 2)
                continue;
            const auto parentPath = ExactPath(parent);
            if (!parentPath)
                continue;
            TPathProposal p;
            p.Kind = TPathProposal::General;
            // Items nested in an item of the same tag (a list in a list
            // item, a table in a cell) are not of the same kind.
            p.CollectionPath = *parentPath;
            if (parent != m_body || !m_prefix.empty())
                p.CollectionPath += '.';
            else
                p.CollectionPath.clear();
            p.CollectionPath += tag + "(Depth=1)";
            if (Complete(p, item, Node) && (!best || p.Count > best->Count)) {
                best = p;
                Item = item;
            }
        }
        return best;
    }

    /// The path by class of Node: the nearest repeating level above it
    /// (or Node itself) whose items, at least two beside each other, share
    /// their class attribute; the items of that tag and class anywhere in the
    /// document are the collection.
    std::optional<TPathProposal> ClassPath(const TNode& Node, TNode& Item) {
        TNode item = Node;
        for (int level = 0; level < MaxGeneralLevels && VarHasValue(item) && item != m_body;
             ++level, item = item.ParentElement()) {
            const TNode parent = item.ParentElement();
            const std::string tag = item.TagName();
            const std::string cls = item.GetRawAttribute("class");
            if (!VarHasValue(parent) || !UsableTag(tag) || !UsableClass(cls) ||
                SameClassChildren(parent, tag, cls) < 2)
                continue;
            TSteps steps = m_prefix;
            steps.push_back(tag + "(PosProperty(' class=\"" + cls + "\"')>0)");
            TPathProposal p;
            p.Kind = TPathProposal::ByClass;
            p.CollectionPath = Join(steps);
            Item = item;
            if (Complete(p, item, Node))
                return p;
        }
        return std::nullopt;
    }

    /// The number of elements the pair selects as a run does; Picked tells
    /// whether Node is among them.
    int32_t Evaluate(const std::string& Collection, const std::string& Relative, const TNode& Node,
                     bool& Picked) {
        Picked = false;
        int32_t count = 0;
        ForEachRelativeNode(m_engine, Collection, Relative, [&](int32_t, const TNode& N) {
            ++count;
            Picked = Picked || N == Node;
        });
        return count;
    }

    /// The CSS twin of P, a proposal for Node whose collected element is
    /// Item: kept when it selects Node as P does (alone for the exact path).
    void AddCssTwin(TPathProposal& P, const TNode& Item, const TNode& Node) {
        if (auto twin = CssTwin(P, Item, Node)) {
            P.CssCollectionPath = twin->CollectionPath;
            P.CssRelativePath = twin->RelativePath;
            P.CssCount = twin->Count;
        }
    }

private:
    std::optional<TPathProposal> CssTwin(const TPathProposal& P, const TNode& Item,
                                         const TNode& Node) {
        if (!m_prefix.empty())
            return std::nullopt; // the element is in a frame
        TPathProposal twin = P;
        twin.RelativePath.clear();
        if (P.Kind == TPathProposal::Exact) {
            const auto exact = CssExact(Node);
            if (!exact)
                return std::nullopt;
            twin.CollectionPath = "css:" + *exact;
        } else {
            const std::string tag = CssIdentifier(LowerAscii(Item.TagName()));
            std::string items = tag;
            if (P.Kind == TPathProposal::ByClass) {
                for (const std::string& c : SplitClasses(Item.GetRawAttribute("class")))
                    items += "." + CssIdentifier(c);
            } else {
                const auto parent = CssExact(Item.ParentElement());
                if (!parent)
                    return std::nullopt;
                items = *parent + " > " + tag;
            }
            twin.CollectionPath = "css:" + items;
            if (Item != Node) {
                const auto below = CssStepsBelow(Item, Node);
                if (!below)
                    return std::nullopt;
                twin.RelativePath = "css::scope > " + *below;
            }
        }
        bool picked = false;
        twin.Count = Evaluate(twin.CollectionPath, twin.RelativePath, Node, picked);
        const bool kept =
            picked && (P.Kind == TPathProposal::Exact ? twin.Count == 1 : twin.Count >= 2);
        return kept ? std::optional<TPathProposal>(twin) : std::nullopt;
    }

    /// A selector of Node alone: from the nearest ancestor (or Node) with an
    /// id, when the id names one element, else from the body.
    std::optional<std::string> CssExact(const TNode& Node) {
        if (Node == m_body)
            return std::string("body");
        for (TNode a = Node; VarHasValue(a) && a != m_body; a = a.ParentElement()) {
            const std::string id = a.GetRawAttribute("id");
            if (id.empty())
                continue;
            const auto below = a == Node ? std::optional<std::string>() : CssStepsBelow(a, Node);
            const std::string path = "#" + CssIdentifier(id) + (below ? " > " + *below : "");
            if (m_engine.GetNodeByPath("css:" + path) == Node)
                return path;
            break; // the id is not unique: from the body
        }
        const auto below = CssStepsBelow(m_body, Node);
        if (!below || m_engine.GetNodeByPath("css:body > " + *below) != Node)
            return std::nullopt;
        return "body > " + *below;
    }

    static std::vector<std::string> SplitClasses(const std::string& Classes) {
        return SplitWords(Classes, [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        });
    }

    /// Fills in the way from Item (a collected element) down to Node and
    /// what the pair selects: true when that is Node among others.
    bool Complete(TPathProposal& p, const TNode& Item, const TNode& Node) {
        if (Item != Node) {
            const auto below = StepsBelow(Item, Node, MaxNodePathSteps);
            if (!below)
                return false;
            p.RelativePath = Join(*below);
        }
        bool picked = false;
        p.Count = Evaluate(p.CollectionPath, p.RelativePath, Node, picked);
        return picked && p.Count >= 2;
    }

    static int SameClassChildren(const TNode& Parent, const std::string& Tag,
                                 const std::string& Class) {
        int n = 0;
        for (TNode c = Parent.FirstChild(); VarHasValue(c); c = c.NextSibling())
            if (c.IsElement() && c.TagName() == Tag && c.GetRawAttribute("class") == Class)
                ++n;
        return n;
    }

    bool Selects(const std::string& Path, const TNode& Node) {
        return m_engine.GetNodeByPath(Path) == Node;
    }

    TCoreDataExtractor& m_engine;
    TSteps m_prefix;
    TNode m_body;
};

} // namespace

std::vector<TPathProposal> ProposeNodePaths(TCoreDataExtractor& Engine, const TNode& Picked) {
    std::vector<TPathProposal> proposals;
    if (!Picked.IsElement())
        return proposals;
    try {
        const TNode top = Engine.PageDocument();
        if (!VarHasValue(top))
            return proposals;
        const TNode document = Picked.OwnerDocument();
        const auto prefix = FrameSteps(top, document);
        if (!prefix)
            return proposals;
        TProposer proposer(Engine, *prefix, document.Body());
        const auto add = [&](TPathProposal P, const TNode& Item) {
            proposer.AddCssTwin(P, Item, Picked);
            proposals.push_back(std::move(P));
        };
        if (const auto exact = proposer.ExactPath(Picked)) {
            TPathProposal p;
            p.CollectionPath = *exact;
            bool picked = false;
            p.Count = proposer.Evaluate(p.CollectionPath, {}, Picked, picked);
            if (picked)
                add(p, Picked);
        }
        TNode item;
        if (auto byClass = proposer.ClassPath(Picked, item))
            add(*byClass, item);
        if (auto general = proposer.GeneralPath(Picked, item))
            add(*general, item);
    } catch (const std::exception&) {
        // A document error while building: whatever was proposed so far.
    }
    return proposals;
}

namespace {

/// The A element that is Node or holds it; Node itself when none does.
TNode ClickedLink(const TNode& Node) {
    for (TNode a = Node; VarHasValue(a) && a.IsElement(); a = a.ParentElement())
        if (a.TagName() == "A")
            return a;
    return Node;
}

/// The first line of the link's text, trimmed, when a PosText argument can
/// hold it as written: no quote (it would end the argument) and no star (a
/// wildcard there).
std::string TextFormText(const TNode& Link) {
    std::string url;
    std::string text;
    ReadLinkElement(Link, url, text);
    const size_t end = text.find_first_of("\r\n");
    text = TrimText(std::string_view(text).substr(0, end));
    if (text.empty() || text.size() > MaxLinkTextForm ||
        text.find_first_of("'*") != std::string::npos)
        return {};
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            return {};
    return text;
}

/// Whether Path, evaluated as a run evaluates a next-page path, names Link
/// or another link to the same address.
bool NamesLink(TCoreDataExtractor& Engine, const std::string& Path, const TNode& Link) {
    try {
        const TNode node = Engine.GetNodeByPath(Path);
        if (node == Link)
            return true;
        if (!node.IsElement() || node.TagName() != "A" || Link.TagName() != "A")
            return false;
        const std::string href = Link.GetRawAttribute("href");
        return !TrimText(href).empty() && node.GetRawAttribute("href") == href;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<TPathProposal> NextPageProposals(TCoreDataExtractor& Engine, const TNode& Picked) {
    std::vector<TPathProposal> proposals;
    const TNode link = ClickedLink(Picked);
    const auto add = [&](TPathProposal::TKind Kind, const std::string& Path,
                         const std::string& CssPath) {
        for (const TPathProposal& p : proposals)
            if (p.CollectionPath == Path)
                return;
        if (!NamesLink(Engine, Path, link))
            return;
        TPathProposal p;
        p.Kind = Kind;
        p.CollectionPath = Path;
        p.Count = 1;
        if (!CssPath.empty() && NamesLink(Engine, CssPath, link)) {
            p.CssCollectionPath = CssPath;
            p.CssCount = 1;
        }
        proposals.push_back(std::move(p));
    };
    if (const std::string text = TextFormText(link); !text.empty())
        add(TPathProposal::ByText, ".A(PosText('" + text + "')>0)[1#]", {});
    for (const TPathProposal& p : ProposeNodePaths(Engine, link))
        if (p.Kind == TPathProposal::Exact)
            add(TPathProposal::Exact, p.CollectionPath, p.CssCollectionPath);
    return proposals;
}

} // namespace

std::vector<TPathProposal> ProposeNodePaths(TCoreDataExtractor& Engine, const TNode& Picked,
                                            TPathRole Role) {
    if (Role != TPathRole::NextPage)
        return ProposeNodePaths(Engine, Picked);
    if (!Picked.IsElement())
        return {};
    return NextPageProposals(Engine, Picked);
}

std::vector<TPathProposal> ProposalRows(const std::vector<TPathProposal>& Proposals) {
    std::vector<TPathProposal> rows;
    for (const TPathProposal& p : Proposals) {
        rows.push_back(p);
        if (p.CssCollectionPath.empty())
            continue;
        TPathProposal twin = p;
        twin.CollectionPath = p.CssCollectionPath;
        twin.RelativePath = p.CssRelativePath;
        twin.Count = p.CssCount;
        twin.Css = true;
        rows.push_back(std::move(twin));
    }
    return rows;
}

TNextPageCheck CheckNextPagePath(TWebBrowser& Scratch, const QString& PageURL,
                                 const std::string& Path) {
    TNextPageCheck check;
    Scratch.Navigate(PageURL);
    if (!WaitPageReady(Scratch) || Scratch.PageFailure()) {
        check.Message = "The page did not load again for the check";
        return check;
    }
    TPageQuery engine;
    engine.SetMainWB(&Scratch);
    const std::string first = PageFingerprint(Scratch);
    try {
        const int32_t clicked = engine.ClickNode(Path);
        if (clicked < 0) {
            check.Message = "Names nothing on the page loaded afresh";
            return check;
        }
        if (clicked == 0) {
            check.Message = "The page did not get ready after the click";
            return check;
        }
        if (const auto failure = Scratch.PageFailure()) {
            check.Message = "The click leads to a page that could not be shown: " +
                            failure->Reason.toStdString();
            return check;
        }
        const std::string second = PageFingerprint(Scratch);
        if (second == first) {
            check.Message = "The click stays on the same page";
            return check;
        }
        const QString reached = Scratch.LocationURL();
        // A path that names another link once the page has moved on (a
        // numbered link whose place shifted) may lead back; staying put on
        // the second page is how a last page may end the sequence.
        if (engine.ClickNode(Path) > 0 && PageFingerprint(Scratch) == first) {
            check.Message = "The second click leads back to the first page";
            return check;
        }
        check.Paginates = true;
        check.Message = "Reaches " + reached.toStdString();
    } catch (const std::exception& e) {
        check.Message = e.what();
    }
    return check;
}

} // namespace linkvane
