// The document model's nodes, collections and tree edits over the shared node data.
#include "browser/Dom.h"

#include "browser/BrowserUrl.h"
#include "browser/DomData.h"
#include "support/Exception.h"
#include "support/TextTrim.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

namespace linkvane {
namespace dom {
namespace {

/// Each document takes a range of 2^32 unique ids (its nodes count within
/// it); 0 is never an id.
std::atomic<uint64_t> g_nextIdBase{1};

} // namespace

// Grows the arena by one block. The block size doubles on every call, from 4096 up to 1 MB, even
// when the request gets a block of its own. A request whose Size + Align exceeds a quarter of that
// size gets a dedicated block, and m_next and m_left are left alone, so the current block keeps
// serving small pieces. For example, on the first call the size becomes 4096 and the limit 1024,
// so Size 2000 with Align 8 gets its own 2008 bytes. Any other request starts a fresh current
// block.
void* TArena::AllocateInNewBlock(size_t Size, size_t Align) {
    // Blocks double from 4 KB to 1 MB; a large piece gets a block of its
    // own, so the current block's rest is not wasted.
    m_blockSize = m_blockSize == 0 ? 4096 : std::min<size_t>(m_blockSize * 2, 1 << 20);
    if (Size + Align > m_blockSize / 4) {
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(Size + Align));
        m_reserved += Size + Align;
        char* p = m_blocks.back().get();
        // (0 - p) & (Align - 1) is the distance up to the next multiple of Align, which needs
        // Align to be a power of two. For an address ending in 0x13 and Align 8 it is 5, giving
        // 0x18. At most Align - 1 bytes are skipped, so Size + Align bytes always cover the piece.
        return p + ((0 - reinterpret_cast<uintptr_t>(p)) & (Align - 1));
    }
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
    m_reserved += m_blockSize;
    m_next = m_blocks.back().get();
    m_left = m_blockSize;
    // The request is at most a quarter of the fresh block, so the retry on the new m_next and
    // m_left is served from it.
    return Allocate(Size, Align);
}

// Returns the first attribute whose name matches. The length test comes first and is cheap, then
// an exact byte compare, and then an ASCII case-insensitive compare, so "HREF" also finds "href".
// Returns null when nothing matches, including when the element has no attributes.
const TAttribute* TNodeData::FindAttribute(std::string_view Name) const {
    // Names of HTML elements are kept in lower case, as callers mostly ask.
    for (const TAttribute *a = AttributesBegin(), *end = AttributesEnd(); a != end; ++a)
        if (a->NameSize == Name.size() &&
            (std::memcmp(a->NameData, Name.data(), Name.size()) == 0 ||
             SameTextAscii(a->Name(), Name)))
            return a;
    return nullptr;
}

// Only the first Used slots of each block hold constructed nodes, so only those are destroyed.
// Each whole block of Size slots is then returned to the allocator it came from.
TNodeStore::~TNodeStore() {
    for (const TBlock& b : m_blocks) {
        std::destroy_n(b.Nodes, b.Used);
        std::allocator<TNodeData>().deallocate(b.Nodes, b.Size);
    }
}

// Block sizes run 16, 32, 64 and so on, up to 4096 nodes. Ordinals continue across blocks: after
// blocks of 16 and 32, the third block starts at ordinal 48. m_byAddress keeps the block indices
// sorted by the address of their storage, which OrdinalOf needs for its binary search.
void TNodeStore::AddBlock() {
    const size_t size = m_blocks.empty() ? 16 : std::min<size_t>(m_blocks.back().Size * 2, 4096);
    const uint64_t first =
        m_blocks.empty() ? 0 : m_blocks.back().FirstOrdinal + m_blocks.back().Size;
    m_blocks.push_back({std::allocator<TNodeData>().allocate(size), 0, size, first});
    m_reserved += size * sizeof(TNodeData);
    const auto index = static_cast<uint32_t>(m_blocks.size() - 1);
    m_byAddress.insert(std::upper_bound(m_byAddress.begin(), m_byAddress.end(), index,
                                        [this](uint32_t a, uint32_t b) {
                                            // std::less gives a total order on pointers even
                                            // across separate allocations, which the built-in <
                                            // does not promise.
                                            return std::less<const TNodeData*>()(m_blocks[a].Nodes,
                                                                                 m_blocks[b].Nodes);
                                        }),
                       index);
}

// Precondition: Node lies in one of this store's blocks. The binary search finds the first block
// starting above Node, and the one before it holds the node. The ordinal is that block's first
// ordinal plus the node's offset in it, so slot 5 of the block that starts at 48 gives 53.
uint64_t TNodeStore::OrdinalOf(const TNodeData* Node) const {
    // The last block whose start is not above the node holds it.
    auto it = std::upper_bound(m_byAddress.begin(), m_byAddress.end(), Node,
                               [this](const TNodeData* n, uint32_t block) {
                                   return std::less<const TNodeData*>()(n, m_blocks[block].Nodes);
                               });
    // it - 1 is valid only because some block starts at or below Node, which the precondition
    // guarantees.
    const TBlock& b = m_blocks[*(it - 1)];
    return b.FirstOrdinal + static_cast<uint64_t>(Node - b.Nodes);
}

TDocumentData::TDocumentData() {
    // Each document reserves 2^32 ids from the shared counter, so the first document gets base 1
    // and the second gets 4294967297. Relaxed ordering is enough because only the uniqueness of
    // each value matters.
    IdBase = g_nextIdBase.fetch_add(uint64_t(1) << 32, std::memory_order_relaxed);
    Root = NewNode(TNodeValueKind::Document);
}

TNodeData* TDocumentData::NewElement(std::string_view LocalName, TNamespace Ns) {
    TNodeData* n = NewNode(TNodeValueKind::Element);
    n->Namespace = Ns;
    SetTag(n, TagOf(LocalName));
    return n;
}

// The counters only ever grow; removing elements does not lower them. EnsureBase and the frame
// collections use a count of zero to skip scanning the tree.
void TDocumentData::SetTag(TNodeData* Element, uint32_t Tag) {
    Element->Tag = Tag;
    if (Tag == tagBASE)
        ++BaseElementsMade;
    else if (Tag == tagFRAME || Tag == tagIFRAME)
        ++FrameElementsMade;
}

// Known tags keep their fixed numbers. Other local names are numbered from tagKnownCount up, in
// order of first use. The lookup is exact, so "x-a" and "X-A" get two numbers, and GatherTags
// matches both through their upper-case forms.
uint32_t TDocumentData::TagOf(std::string_view LocalName) {
    if (const uint32_t known = KnownTagOf(LocalName); known != tagKnownCount)
        return known;
    if (auto it = m_ownTagsByLocal.find(LocalName); it != m_ownTagsByLocal.end())
        return it->second;
    // Both spellings are copied into the document's strings first, so the map key and the name
    // table view storage that lives as long as the document, not the caller's buffer.
    const std::string_view local = Strings.Copy(LocalName);
    const std::string_view upper = Strings.Copy(UpperAscii(LocalName));
    const auto tag = static_cast<uint32_t>(tagKnownCount + m_ownTags.size());
    m_ownTags.push_back({local, upper});
    m_ownTagsByLocal.emplace(local, tag);
    return tag;
}

// Interns attribute names, so equal names share one copy in the document's strings and the
// returned view stays valid as long as the document does.
std::string_view TDocumentData::AttributeName(std::string_view Name) {
    // Pages repeat the same few names: the last one is tried first.
    if (Name == m_lastAttributeName)
        return m_lastAttributeName;
    auto it = m_attributeNames.find(Name);
    if (it == m_attributeNames.end())
        it = m_attributeNames.insert(Strings.Copy(Name)).first;
    m_lastAttributeName = *it;
    return *it;
}

// Builds a fresh attribute table in the document's string arena on every call; the old table is
// simply no longer referenced. Names are interned, values are copied, and both lengths are
// narrowed to 32 bits. An empty list leaves the element with a null table and a count of zero.
void TDocumentData::SetAttributes(TNodeData* Element, const TAttributeViews& Attributes) {
    if (Attributes.empty()) {
        Element->SetAttributes(nullptr, 0);
        return;
    }
    auto* table = static_cast<TAttribute*>(
        Strings.Allocate(sizeof(TAttribute) * Attributes.size(), alignof(TAttribute)));
    for (size_t i = 0; i < Attributes.size(); ++i) {
        const std::string_view name = AttributeName(Attributes[i].first);
        const std::string_view value = Strings.Copy(Attributes[i].second);
        table[i] = {name.data(), value.data(), static_cast<uint32_t>(name.size()),
                    static_cast<uint32_t>(value.size())};
    }
    Element->SetAttributes(table, static_cast<uint32_t>(Attributes.size()));
}

// Rebuilds the whole list. The first case-insensitive match keeps its original spelling and
// position and takes the new value; every other attribute, including later duplicates, is kept as
// it is. A new name is appended in lower case.
void TDocumentData::SetAttribute(TNodeData* Element, std::string_view Name,
                                 std::string_view Value) {
    TAttributeViews attributes;
    bool found = false;
    for (const TAttribute *a = Element->AttributesBegin(), *end = Element->AttributesEnd();
         a != end; ++a) {
        if (!found && SameTextAscii(a->Name(), Name)) {
            attributes.emplace_back(a->Name(), Value);
            found = true;
        } else {
            attributes.emplace_back(a->Name(), a->Value());
        }
    }
    // lower is declared outside the if so that the entry built from it is still valid when
    // SetAttributes copies the list into the arena.
    const std::string lower = found ? std::string() : LowerAscii(Name);
    if (!found)
        attributes.emplace_back(lower, Value);
    SetAttributes(Element, attributes);
}

// An estimate, not an exact count. Nodes and strings are counted by what they have reserved, and
// each hash-map entry is counted at a flat 48 bytes.
size_t TDocumentData::MemoryBytes() const {
    // A map entry is about a node of the hash table plus its bucket.
    constexpr size_t MapEntry = 48;
    return sizeof(*this) + Nodes.Reserved() + Strings.Reserved() +
           All.capacity() * sizeof(TNodeData*) + ExternalIds.size() * MapEntry +
           ContentDocuments.size() * MapEntry;
}

// Returns every element in document order, rebuilt only when Version has moved since the last
// build. The document node itself is not in the list. First, the elements of the old list get
// SourceIndex -1, so that an element removed since then does not keep a stale index.
const std::vector<TNodeData*>& TDocumentData::EnsureAll() {
    if (AllVersion == Version)
        return All;
    for (TNodeData* n : All)
        n->SourceIndex = -1;
    All.clear();
    TNodeData* n = Root->FirstChild;
    while (n) {
        if (n->IsElement()) {
            n->SourceIndex = static_cast<int32_t>(All.size());
            All.push_back(n);
        }
        if (n->FirstChild) {
            n = n->FirstChild;
            continue;
        }
        // After a node with no children, the walk moves to the next sibling or climbs parent by
        // parent until one has a next sibling. Reaching Root ends the walk.
        while (n) {
            if (n->Next) {
                n = n->Next;
                break;
            }
            n = n->Parent;
            if (n == Root)
                n = nullptr;
        }
    }
    AllVersion = Version;
    return All;
}

// Precondition: All and the SourceIndex values are current. The result is one past the last
// element inside Element's subtree. For an element at 3 with two descendant elements, the next
// element is at 5, so ViewAll sees 5 - 3 - 1 = 2 items. If no element follows the subtree, the
// result is the end of the list.
int32_t TDocumentData::SubtreeEnd(const TNodeData* Element) const {
    // The first element after the subtree in document order; what lies
    // between is text and comments (no children) or the way up.
    for (TNodeData* n = NextSkippingChildren(const_cast<TNodeData*>(Element), Root); n;
         n = NextInTree(n, Root))
        if (n->IsElement())
            return n->SourceIndex;
    return static_cast<int32_t>(All.size());
}

// The base starts as the document URL, or FallbackBaseURL when one is set; if that does not parse,
// the base has empty parts. The first HTML BASE element with an href, in document order, decides
// the result: its href is resolved against the document URL. If the result does not parse, the
// document URL stays the base, but the search still stops. BASE elements without an href are
// skipped.
const TUrlParts& TDocumentData::EnsureBase() {
    if (BaseVersion == Version)
        return Base;
    TUrlParts docUrl;
    if (!ParseAbsoluteURL(FallbackBaseURL.empty() ? URL : FallbackBaseURL, docUrl))
        docUrl = TUrlParts();
    Base = docUrl;
    static const std::vector<TNodeData*> none;
    // Both branches are const lvalues, so the conditional binds a reference to the list and copies
    // nothing. When no BASE element was ever made, the empty none vector skips EnsureAll
    // altogether.
    for (TNodeData* n : BaseElementsMade == 0 ? none : EnsureAll()) {
        if (n->Is(tagBASE) && n->Namespace == TNamespace::Html) {
            if (const TAttribute* href = n->FindAttribute("href")) {
                TUrlParts resolved;
                if (ParseAbsoluteURL(
                        ResolveURL(docUrl.Scheme.empty() ? nullptr : &docUrl, href->Value()),
                        resolved))
                    Base = resolved;
                break;
            }
        }
    }
    BaseVersion = Version;
    return Base;
}

std::string TDocumentData::ResolveAddress(std::string_view Reference) {
    std::string out;
    ResolveAddressInto(out, Reference);
    return out;
}

void TDocumentData::ResolveAddressInto(std::string& Out, std::string_view Reference) {
    const TUrlParts& base = EnsureBase();
    // A base with an empty scheme counts as no base, so a null pointer is passed and only absolute
    // references can resolve.
    ResolveURLInto(Out, base.Scheme.empty() ? nullptr : &base, Reference, Charset);
}

// Sibling links: Next runs forward and ends in null. PrevCyclic runs back, and the first child's
// PrevCyclic points to the last child. Precondition: Child has no parent, and Ref, when given, is
// a child of Parent. A null Ref appends Child at the end.
void InsertChildBefore(TNodeData* Parent, TNodeData* Child, TNodeData* Ref) {
    if (!Ref) {
        AppendChild(Parent, Child);
        return;
    }
    Child->Parent = Parent;
    Child->Next = Ref;
    // Ref's PrevCyclic is its previous sibling, or the last child when Ref
    // is the first: either way what Child's must become.
    Child->PrevCyclic = Ref->PrevCyclic;
    if (Parent->FirstChild == Ref)
        Parent->FirstChild = Child;
    else
        Ref->PrevCyclic->Next = Child;
    Ref->PrevCyclic = Child;
}

// Unlinks Node and keeps the PrevCyclic cycle intact. Its children stay with it, and a node with
// no parent is left as it is. last is read before any link changes, because LastChildOf depends on
// them.
void Detach(TNodeData* Node) {
    TNodeData* p = Node->Parent;
    if (!p)
        return;
    TNodeData* last = LastChildOf(p);
    // Removing the first child makes its successor the first, and that successor must point back
    // to the last child. If Node was the only child, FirstChild becomes null.
    if (p->FirstChild == Node) {
        p->FirstChild = Node->Next;
        if (Node->Next)
            Node->Next->PrevCyclic = last;
    } else {
        TNodeData* prev = Node->PrevCyclic;
        prev->Next = Node->Next;
        if (Node->Next)
            Node->Next->PrevCyclic = prev;
        else
            p->FirstChild->PrevCyclic = prev;
    }
    Node->Parent = Node->PrevCyclic = Node->Next = nullptr;
}

// Rebuilds lazily, only when the document's Version differs from the one seen at the last build.
// Fixed collections never rebuild, since their items live in FixedItems. The view is reset each
// time and then points either into the document's All list, set by ViewAll, or into Items.
void TCollectionData::Refresh() {
    if (Source == TSource::Fixed || Version == Doc->Version)
        return;
    Items.clear();
    m_view = nullptr;
    m_viewSize = 0;
    switch (Source) {
    case TSource::DocumentAll:
    case TSource::ElementAll:
        ViewAll();
        break;
    case TSource::Children:
        for (TNodeData* n = Root->FirstChild; n; n = n->Next)
            if (n->IsElement())
                Items.push_back(n);
        break;
    case TSource::ChildNodes:
        for (TNodeData* n = Root->FirstChild; n; n = n->Next)
            Items.push_back(n);
        break;
    case TSource::Tags:
        GatherTags();
        break;
    case TSource::Frames:
    case TSource::FrameElements:
        // Frames and FrameElements gather the same FRAME and IFRAME elements. Item turns entries
        // of Frames into their content documents. With no frame elements ever made, the collection
        // is empty and the tree walk is skipped.
        if (Doc->FrameElementsMade == 0)
            break;
        for (TNodeData* n = Doc->Root; n; n = NextInTree(n, Doc->Root))
            if (n->Is(tagFRAME) || n->Is(tagIFRAME))
                Items.push_back(n);
        break;
    case TSource::Fixed:
        break;
    }
    // A view into All stays valid until the next rebuild of All. That rebuild happens only after
    // Version moves, and a moved Version also makes this collection refresh.
    if (!m_view) {
        m_view = Items.data();
        m_viewSize = Items.size();
    }
    Version = Doc->Version;
}

// A subtree's view starts just after Root, so Root itself is left out. Its length comes from
// SubtreeEnd: for Root at index 3 with the next element outside it at 5, the view covers index 4
// only. A Root that is not in the list (SourceIndex -1, for example because it is detached) has
// its elements gathered by walking.
void TCollectionData::ViewAll() {
    // All elements of the document, or of a subtree in it, are a stretch of
    // the document's own list, seen without copying it.
    const auto& all = Doc->EnsureAll();
    if (Source == TSource::DocumentAll) {
        m_view = all.data();
        m_viewSize = all.size();
    } else if (Root->SourceIndex >= 0) {
        m_view = all.data() + Root->SourceIndex + 1;
        m_viewSize = static_cast<size_t>(Doc->SubtreeEnd(Root) - Root->SourceIndex - 1);
    } else {
        for (TNodeData* n = NextInTree(Root, Root); n; n = NextInTree(n, Root))
            if (n->IsElement())
                Items.push_back(n);
    }
}

// Matches by comparing each tag's upper-case name with TagFilter, which Tags upper-cased, so the
// match ignores case. wanted is sized from the tag count at refresh time, so every tag an element
// can carry has a slot.
void TCollectionData::GatherTags() {
    // The numbers of the tags so named (one, or none; two local names
    // of one document may differ in case only).
    std::vector<bool> wanted(Doc->TagCount());
    for (uint32_t tag = 0; tag < wanted.size(); ++tag)
        wanted[tag] = Doc->NamesOf(tag).Upper == TagFilter;
    if (Base->Source == TSource::DocumentAll || Base->Source == TSource::ElementAll) {
        // All elements below a node are the tree below it: walked
        // directly, the document's list of all elements is not needed.
        TNodeData* root = Base->Source == TSource::DocumentAll ? Doc->Root : Base->Root;
        for (TNodeData* n = NextInTree(root, root); n; n = NextInTree(n, root))
            if (n->IsElement() && wanted[n->Tag])
                Items.push_back(n);
        return;
    }
    // For any other base, its current items are filtered, and Current refreshes that base first.
    for (TNodeData* n : Base->Current())
        if (n->IsElement() && wanted[n->Tag])
            Items.push_back(n);
}

// The span is valid until the document changes again.
std::span<TNodeData* const> TCollectionData::Current() {
    Refresh();
    return {m_view, m_viewSize};
}

// Fixed collections are answered from FixedItems, because Refresh never sets their view.
int32_t TCollectionData::Length() {
    if (Source == TSource::Fixed)
        return static_cast<int32_t>(FixedItems.size());
    return static_cast<int32_t>(Current().size());
}

// Out-of-range indices give Nothing. In Frames, an entry that has no content document also gives
// Nothing, though Length still counts it.
TNode TCollectionData::Item(int32_t Index) {
    if (Source == TSource::Fixed) {
        if (Index < 0 || Index >= static_cast<int32_t>(FixedItems.size()))
            return {};
        return FixedItems[Index];
    }
    const std::span<TNodeData* const> items = Current();
    if (Index < 0 || Index >= static_cast<int32_t>(items.size()))
        return {};
    TNodeData* n = items[static_cast<size_t>(Index)];
    if (Source == TSource::Frames) {
        auto it = Doc->ContentDocuments.find(n);
        if (it == Doc->ContentDocuments.end() || !it->second)
            return {};
        return TNode::FromData(it->second, it->second->Root);
    }
    return TNode::FromData(Doc, n);
}

// True only for HTML-namespace elements carrying one of the listed tags; every other node,
// including elements in other namespaces, gives false.
bool IsVoidElement(const TNodeData* Node) {
    if (!Node->IsElement() || Node->Namespace != TNamespace::Html)
        return false;
    switch (Node->Tag) {
    case tagAREA:
    case tagBASE:
    case tagBASEFONT:
    case tagBGSOUND:
    case tagBR:
    case tagCOL:
    case tagEMBED:
    case tagFRAME:
    case tagHR:
    case tagIMG:
    case tagINPUT:
    case tagKEYGEN:
    case tagLINK:
    case tagMETA:
    case tagPARAM:
    case tagSOURCE:
    case tagTRACK:
    case tagWBR:
        return true;
    default:
        return false;
    }
}

} // namespace dom

using dom::TCollectionData;
using dom::TDocumentData;
using dom::TNodeData;

namespace {

// Describes a value kind for error messages. The return after the switch covers values outside the
// enum.
const char* KindText(TNodeValueKind Kind) {
    switch (Kind) {
    case TNodeValueKind::Nothing:
        return "nothing";
    case TNodeValueKind::Element:
        return "an element";
    case TNodeValueKind::Text:
        return "a text node";
    case TNodeValueKind::Comment:
        return "a comment";
    case TNodeValueKind::Document:
        return "a document";
    case TNodeValueKind::Collection:
        return "a collection";
    case TNodeValueKind::Number:
        return "a number";
    }
    return "nothing";
}

// The collection holds a shared pointer to Doc, so the document lives as long as the collection.
// Root stays null for document-wide sources.
std::shared_ptr<TCollectionData> NewCollection(const std::shared_ptr<TDocumentData>& Doc,
                                               TCollectionData::TSource Source,
                                               TNodeData* Root = nullptr) {
    auto c = std::make_shared<TCollectionData>();
    c->Source = Source;
    c->Doc = Doc;
    c->Root = Root;
    return c;
}

// True when Candidate is Node itself or one of its ancestors, found by following Parent links up
// from Node.
bool IsAncestorOrSelf(const TNodeData* Candidate, const TNodeData* Node) {
    for (const TNodeData* n = Node; n; n = n->Parent)
        if (n == Candidate)
            return true;
    return false;
}

// Collapses each run of HTML whitespace to one space and drops leading and trailing runs. A space
// is written only before the next visible character and only once out is non-empty, so "  a \n b
// " becomes "a b".
std::string CollapsedText(std::string_view Text) {
    std::string out;
    bool space = false;
    for (char c : Text) {
        if (dom::IsHtmlSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace

// A null document or node gives a Nothing value. Otherwise the kind is taken from the node.
TNode TNode::FromData(const std::shared_ptr<TDocumentData>& Doc, TNodeData* Node) {
    TNode r;
    if (!Doc || !Node)
        return r;
    r.m_doc = Doc;
    r.m_node = Node;
    r.m_kind = Node->Kind;
    return r;
}

TNode TNode::Number(int32_t Value) {
    TNode r;
    r.m_kind = TNodeValueKind::Number;
    r.m_number = Value;
    return r;
}

TNode TNode::MakeCollection(const std::vector<TNode>& Items) {
    return MakeCollection(std::vector<TNode>(Items));
}

// Entries without a value are dropped, so FixedItems holds only real values. A fixed collection
// has no document of its own.
TNode TNode::MakeCollection(std::vector<TNode>&& Items) {
    std::erase_if(Items, [](const TNode& n) { return !VarHasValue(n); });
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll = std::make_shared<TCollectionData>();
    r.m_coll->Source = TCollectionData::TSource::Fixed;
    r.m_coll->FixedItems = std::move(Items);
    return r;
}

bool TNode::IsTreeNode() const {
    return m_node != nullptr;
}

int32_t TNode::NumberValue() const {
    Require(m_kind == TNodeValueKind::Number, "NumberValue");
    return m_number;
}

// Collections compare by the identity of their shared data and tree values by node pointer, so two
// handles to one node are equal. Two Nothing values are always equal.
bool TNode::operator==(const TNode& Other) const {
    if (m_kind != Other.m_kind)
        return false;
    switch (m_kind) {
    case TNodeValueKind::Nothing:
        return true;
    case TNodeValueKind::Number:
        return m_number == Other.m_number;
    case TNodeValueKind::Collection:
        return m_coll == Other.m_coll;
    default:
        return m_node == Other.m_node;
    }
}

// Always throws, naming the member and the kind of this value.
void TNode::NotAMember(const char* Member) const {
    throw Exception(FormatMessage("'%s' is not a member of %s", {Member, KindText(m_kind)}));
}

// --- document --------------------------------------------------------------

TNode TNode::DocumentElement() const {
    // The first element child of the document node. Comments, text and any other node kinds before
    // it are skipped, and a document with no element child gives Nothing.
    Require(m_kind == TNodeValueKind::Document, "DocumentElement");
    for (TNodeData* n = m_node->FirstChild; n; n = n->Next)
        if (n->IsElement())
            return FromData(m_doc, n);
    return {};
}

// Looks only among the document element's direct children and takes the first BODY or FRAMESET.
TNode TNode::Body() const {
    Require(m_kind == TNodeValueKind::Document, "Body");
    TNode html = DocumentElement();
    if (!html.m_node)
        return {};
    for (TNodeData* n = html.m_node->FirstChild; n; n = n->Next)
        if (n->IsElement() && (n->Is(dom::tagBODY) || n->Is(dom::tagFRAMESET)))
            return FromData(m_doc, n);
    return {};
}

// A live collection: for a document it covers every element, and for an element it covers that
// element's descendants.
TNode TNode::All() const {
    Require(m_kind == TNodeValueKind::Document || m_kind == TNodeValueKind::Element, "All");
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll = m_kind == TNodeValueKind::Document
                   ? NewCollection(m_doc, TCollectionData::TSource::DocumentAll)
                   : NewCollection(m_doc, TCollectionData::TSource::ElementAll, m_node);
    return r;
}

TNode TNode::Frames() const {
    Require(m_kind == TNodeValueKind::Document, "Frames");
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll = NewCollection(m_doc, TCollectionData::TSource::Frames);
    return r;
}

TNode TNode::FrameElements() const {
    Require(m_kind == TNodeValueKind::Document, "FrameElements");
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll = NewCollection(m_doc, TCollectionData::TSource::FrameElements);
    return r;
}

TNode TNode::Embeds() const {
    Require(m_kind == TNodeValueKind::Document, "Embeds");
    // A live Tags collection over all of the document's elements, filtered to EMBED.
    return All().Tags("EMBED");
}

// Takes either markup or a bare name. Trimmed markup that starts with '<' is parsed as a fragment
// with no context element, and its first top-level element is returned. A bare name made of ASCII
// letters, digits, '-', '_' and ':' makes a new element with the lower-cased name, so " Div "
// gives "div". Anything else, or markup with no element at top level, throws.
TNode TNode::createElement(const std::string& Html) const {
    Require(m_kind == TNodeValueKind::Document, "createElement");
    std::string_view text = Html;
    while (!text.empty() && dom::IsHtmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && dom::IsHtmlSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '<') {
        for (TNodeData* n : dom::ParseFragment(*m_doc, nullptr, text))
            if (n->IsElement())
                return FromData(m_doc, n);
    } else if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
               })) {
        return FromData(m_doc, m_doc->NewElement(LowerAscii(std::string(text))));
    }
    throw Exception(FormatMessage("Invalid argument to createElement: %s", {Html}));
}

std::string TNode::URL() const {
    Require(m_kind == TNodeValueKind::Document, "URL");
    return m_doc->URL;
}

std::string TNode::BaseURL() const {
    Require(m_kind == TNodeValueKind::Document, "BaseURL");
    const TUrlParts& base = m_doc->EnsureBase();
    // When there is no usable base (its scheme is empty), the document's URL string is returned
    // exactly as stored.
    return base.Scheme.empty() ? m_doc->URL : base.Serialize();
}

std::string TNode::Charset() const {
    Require(m_kind == TNodeValueKind::Document, "Charset");
    return m_doc->Charset;
}

// The first TITLE element anywhere in document order, its text with whitespace collapsed. With no
// TITLE the result is an empty string.
std::string TNode::Title() const {
    Require(m_kind == TNodeValueKind::Document, "Title");
    for (TNodeData* n : m_doc->EnsureAll())
        if (n->Is(dom::tagTITLE))
            return CollapsedText(dom::TextContentOf(n));
    return {};
}

void TNode::SetOwner(const std::shared_ptr<TDocumentOwner>& Owner) const {
    Require(m_kind == TNodeValueKind::Document, "SetOwner");
    // Owner is held weakly, as Click's lock shows, so this does not keep the owner alive.
    m_doc->Owner = Owner;
}

TNode TNode::OwnerDocument() const {
    RequireTreeNode("OwnerDocument");
    // For the document node itself this returns the same document.
    return FromData(m_doc, m_doc->Root);
}

// --- collection --------------------------------------------------------------

int32_t TNode::Length() const {
    return RequireCollection("Length")->Length();
}

TNode TNode::Item(int32_t Index) const {
    return RequireCollection("Item")->Item(Index);
}

// From a document or an element, this filters all the elements below it. On a live collection it
// makes a live Tags collection layered on that collection, and on a fixed one it makes a filtered
// copy made once. In both cases the wanted name is upper-cased first.
TNode TNode::Tags(const std::string& TagName) const {
    if (m_kind == TNodeValueKind::Document || m_kind == TNodeValueKind::Element)
        return All().Tags(TagName);
    const auto& base = RequireCollection("Tags");
    std::string want = UpperAscii(TagName);
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    if (base->Source == TCollectionData::TSource::Fixed) {
        r.m_coll = std::make_shared<TCollectionData>();
        for (const TNode& n : base->FixedItems)
            if (n.m_kind == TNodeValueKind::Element && n.m_doc->TagNameOf(n.m_node) == want)
                r.m_coll->FixedItems.push_back(n);
        return r;
    }
    r.m_coll = NewCollection(base->Doc, TCollectionData::TSource::Tags);
    r.m_coll->Base = base;
    r.m_coll->TagFilter = std::move(want);
    return r;
}

// --- node and element --------------------------------------------------------

std::string TNode::TagName() const {
    const TNodeData* n = RequireTreeNode("TagName");
    return std::string(m_doc->TagNameOf(n));
}

// Gives the same result as TagName.
std::string TNode::NodeName() const {
    const TNodeData* n = RequireTreeNode("NodeName");
    return std::string(m_doc->TagNameOf(n));
}

std::string TNode::NodeValue() const {
    TNodeData* n = RequireTreeNode("NodeValue");
    return std::string(n->Text());
}

TNode TNode::ParentNode() const {
    return FromData(m_doc, RequireTreeNode("ParentNode")->Parent);
}

TNode TNode::ParentElement() const {
    TNodeData* p = RequireTreeNode("ParentElement")->Parent;
    // A parent that is the document node, or no parent at all, gives Nothing.
    return (p && p->IsElement()) ? FromData(m_doc, p) : TNode();
}

TNode TNode::PreviousSibling() const {
    return FromData(m_doc, dom::PreviousSiblingOf(RequireTreeNode("PreviousSibling")));
}

TNode TNode::NextSibling() const {
    return FromData(m_doc, RequireTreeNode("NextSibling")->Next);
}

TNode TNode::FirstChild() const {
    return FromData(m_doc, RequireTreeNode("FirstChild")->FirstChild);
}

TNode TNode::LastChild() const {
    return FromData(m_doc, dom::LastChildOf(RequireTreeNode("LastChild")));
}

// A live collection of this node's element children; ChildNodes below also includes text and
// comments.
TNode TNode::Children() const {
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll =
        NewCollection(m_doc, TCollectionData::TSource::Children, RequireTreeNode("Children"));
    return r;
}

TNode TNode::ChildNodes() const {
    TNode r;
    r.m_kind = TNodeValueKind::Collection;
    r.m_coll =
        NewCollection(m_doc, TCollectionData::TSource::ChildNodes, RequireTreeNode("ChildNodes"));
    return r;
}

// Text nodes give their own text and comments give an empty string. Other nodes are rendered by
// InnerTextOf, which is told whether scripting is on for the document.
std::string TNode::InnerText() const {
    TNodeData* n = RequireTreeNode("InnerText");
    if (n->Kind == TNodeValueKind::Text)
        return std::string(n->Text());
    if (n->Kind == TNodeValueKind::Comment)
        return {};
    return dom::InnerTextOf(n, m_doc && m_doc->Scripting);
}

std::string TNode::OuterText() const {
    RequireTreeNode("OuterText");
    return InnerText();
}

// The node itself is included except for a document node, where only its children are written.
std::string TNode::OuterHTML() const {
    TNodeData* n = RequireTreeNode("OuterHTML");
    std::string out;
    dom::SerializeNode(*m_doc, n, n->Kind != TNodeValueKind::Document, out);
    return out;
}

std::string TNode::InnerHTML() const {
    TNodeData* n = RequireTreeNode("InnerHTML");
    std::string out;
    dom::SerializeNode(*m_doc, n, false, out);
    return out;
}

// The fragment is parsed with n as its context before the old children are detached. The parsed
// nodes are then appended in order.
void TNode::SetInnerHTML(const std::string& Html) const {
    TNodeData* n = RequireElement("InnerHTML");
    std::vector<TNodeData*> parsed = dom::ParseFragment(*m_doc, n, Html);
    while (n->FirstChild)
        dom::Detach(n->FirstChild);
    for (TNodeData* c : parsed)
        dom::AppendChild(n, c);
    // Every tree or attribute edit in this code ends with Changed(). The lists and collections
    // here rebuild only when the document's Version moves.
    m_doc->Changed();
}

std::string TNode::GetAttribute(const std::string& Name) const {
    TNodeData* n = RequireElement("GetAttribute");
    const dom::TAttribute* a = n->FindAttribute(Name);
    if (!a)
        return {};
    // Only href and src, matched case-insensitively, are resolved against the document's base. All
    // other values, and GetRawAttribute for every name, return the stored text unchanged.
    if (SameTextAscii(Name, "href") || SameTextAscii(Name, "src"))
        return m_doc->ResolveAddress(a->Value());
    return std::string(a->Value());
}

std::string TNode::GetRawAttribute(const std::string& Name) const {
    const dom::TAttribute* a = RequireElement("GetRawAttribute")->FindAttribute(Name);
    return a ? std::string(a->Value()) : std::string();
}

bool TNode::HasAttribute(const std::string& Name) const {
    return RequireElement("HasAttribute")->FindAttribute(Name) != nullptr;
}

void TNode::SetAttribute(const std::string& Name, const std::string& Value) const {
    TNodeData* n = RequireElement("SetAttribute");
    m_doc->SetAttribute(n, Name, Value);
    m_doc->Changed();
}

std::string TNode::Href() const {
    std::string out;
    HrefInto(out);
    return out;
}

// Out is cleared when there is no href, so a reused buffer never keeps an old address.
void TNode::HrefInto(std::string& Out) const {
    const dom::TAttribute* a = RequireElement("Href")->FindAttribute("href");
    if (a)
        m_doc->ResolveAddressInto(Out, a->Value());
    else
        Out.clear();
}

std::string TNode::Src() const {
    std::string out;
    SrcInto(out);
    return out;
}

void TNode::SrcInto(std::string& Out) const {
    const dom::TAttribute* a = RequireElement("Src")->FindAttribute("src");
    if (a)
        m_doc->ResolveAddressInto(Out, a->Value());
    else
        Out.clear();
}

std::string TNode::Name() const {
    const dom::TAttribute* a = RequireElement("Name")->FindAttribute("name");
    return a ? std::string(a->Value()) : std::string();
}

// TEXTAREA gives its text content. OPTION gives its value attribute, or else its collapsed text.
// SELECT takes the first option that has a selected attribute, or else the first option. For
// options A, B (selected) and C, A is taken first, then replaced by B, and the loop stops. A
// SELECT with no options gives an empty string. The options are all OPTION descendants, so options
// nested deeper are counted too.
std::string TNode::Value() const {
    TNodeData* n = RequireElement("Value");
    if (n->Is(dom::tagTEXTAREA))
        return dom::TextContentOf(n);
    if (n->Is(dom::tagOPTION)) {
        const dom::TAttribute* a = n->FindAttribute("value");
        return a ? std::string(a->Value()) : CollapsedText(dom::TextContentOf(n));
    }
    if (n->Is(dom::tagSELECT)) {
        TNode options = Tags("OPTION");
        TNode chosen;
        for (int32_t i = 0, count = options.Length(); i < count; ++i) {
            TNode o = options.Item(i);
            if (!chosen.m_node || o.m_node->FindAttribute("selected")) {
                chosen = o;
                if (o.m_node->FindAttribute("selected"))
                    break;
            }
        }
        return chosen.m_node ? chosen.Value() : std::string();
    }
    const dom::TAttribute* a = n->FindAttribute("value");
    return a ? std::string(a->Value()) : std::string();
}

int32_t TNode::SourceIndex() const {
    TNodeData* n = RequireTreeNode("SourceIndex");
    if (!n->IsElement())
        return -1;
    // Rebuilds the list if needed, so the index reflects the current tree.
    m_doc->EnsureAll();
    return n->SourceIndex;
}

std::string TNode::uniqueID() const {
    return "lvid" + std::to_string(UniqueNumber());
}

// The document's id base plus the node's slot ordinal, so the number is fixed for the node's
// lifetime. In the second document, ordinal 53 gives 4294967297 + 53 = 4294967350.
uint64_t TNode::UniqueNumber() const {
    const TNodeData* n = RequireTreeNode("UniqueNumber");
    return m_doc->IdBase + m_doc->Nodes.OrdinalOf(n);
}

void TNode::Click() const {
    RequireElement("Click");
    // Does nothing once the owner is gone.
    if (auto owner = m_doc->Owner.lock())
        owner->ClickElement(*this);
}

// Throws for a missing node, a document node, or a node from another document. It also throws when
// the new child is this node or one of its ancestors, and when the reference node is not a child
// of this node. Inserting a node before itself changes nothing. The child is detached first, so
// moving it within the same parent keeps the sibling links consistent.
TNode TNode::InsertBefore(const TNode& NewChild, const TNode& RefChild) const {
    Require(m_kind == TNodeValueKind::Element || m_kind == TNodeValueKind::Document,
            "InsertBefore");
    TNodeData* child = NewChild.m_node;
    if (!child || child->Kind == TNodeValueKind::Document || NewChild.m_doc != m_doc)
        throw Exception("Invalid argument to InsertBefore");
    if (IsAncestorOrSelf(child, m_node))
        throw Exception("InsertBefore would put a node inside itself");
    TNodeData* ref = RefChild.m_node;
    if (ref && ref->Parent != m_node)
        throw Exception("The reference node of InsertBefore is not a child of this node");
    if (ref == child)
        return NewChild;
    dom::Detach(child);
    dom::InsertChildBefore(m_node, child, ref);
    m_doc->Changed();
    return NewChild;
}

TNode TNode::InsertBefore(const TNode& NewChild) const {
    return InsertBefore(NewChild, TNode());
}

// The node is unlinked but stays in the document's store, so the returned handle can still be
// inserted again. A node with no parent changes nothing.
TNode TNode::RemoveNode() const {
    TNodeData* n = RequireTreeNode("RemoveNode");
    if (n->Parent) {
        dom::Detach(n);
        m_doc->Changed();
    }
    return *this;
}

TNode TNode::ContentDocument() const {
    TNodeData* n = RequireElement("ContentDocument");
    auto it = m_doc->ContentDocuments.find(n);
    // A missing entry and an entry that holds a null document both give Nothing.
    if (it == m_doc->ContentDocuments.end() || !it->second)
        return {};
    return FromData(it->second, it->second->Root);
}

void TNode::SetContentDocument(const TNode& Document) const {
    TNodeData* n = RequireElement("SetContentDocument");
    if (Document.m_kind != TNodeValueKind::Document && Document.m_kind != TNodeValueKind::Nothing)
        throw Exception("Invalid argument to SetContentDocument");
    // A Nothing argument has no document, so it removes the mapping.
    if (Document.m_doc)
        m_doc->ContentDocuments[n] = Document.m_doc;
    else
        m_doc->ContentDocuments.erase(n);
}

int64_t TNode::ExternalId() const {
    const TNodeData* n = RequireElement("ExternalId");
    auto it = m_doc->ExternalIds.find(n);
    // -1 means the element has no external id.
    return it == m_doc->ExternalIds.end() ? -1 : it->second;
}

bool VarHasValue(const TNode& V) {
    return !V.IsNothing();
}

} // namespace linkvane
