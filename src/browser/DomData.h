// The storage behind TNode. Only the document model's own files use it.
//
// A document keeps everything in a few large blocks: nodes in a node store,
// attribute tables and all strings in one arena. Nothing is freed before the
// document; a page of a million links is a few hundred allocations, not
// millions. Tag names are small integers into a name table.
#pragma once

#include "browser/Dom.h"

#include "browser/BrowserUrl.h"
#include "browser/TagTable.h"

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace linkvane::dom {

enum class TNamespace : uint8_t { Html, Svg, MathML };

/// HTML's white space: blank, tab, LF, CR and form feed.
inline bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// One block-allocated store for a document's strings and attribute tables.
/// What it hands out stays where it is until the arena goes; blocks grow
/// with use, so a small document stays small.
class TArena {
public:
    TArena() = default;
    TArena(const TArena&) = delete;
    TArena& operator=(const TArena&) = delete;

    /// Size bytes aligned to Align (a power of two).
    void* Allocate(size_t Size, size_t Align) {
        const size_t pad = (0 - reinterpret_cast<uintptr_t>(m_next)) & (Align - 1);
        if (m_next && pad + Size <= m_left) {
            char* p = m_next + pad;
            m_next = p + Size;
            m_left -= pad + Size;
            return p;
        }
        return AllocateInNewBlock(Size, Align);
    }
    /// A copy of Text that lives as long as the arena.
    std::string_view Copy(std::string_view Text) {
        if (Text.empty())
            return {};
        char* p = static_cast<char*>(Allocate(Text.size(), 1));
        std::memcpy(p, Text.data(), Text.size());
        return {p, Text.size()};
    }
    /// Bytes taken from the system so far.
    size_t Reserved() const { return m_reserved; }

private:
    void* AllocateInNewBlock(size_t Size, size_t Align);

    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
    size_t m_blockSize = 0;
    size_t m_reserved = 0;
};

/// An attribute: views of its name (lower case for HTML elements) and value
/// in the document's arena.
struct TAttribute {
    const char* NameData;
    const char* ValueData;
    uint32_t NameSize;
    uint32_t ValueSize;

    std::string_view Name() const { return {NameData, NameSize}; }
    std::string_view Value() const { return {ValueData, ValueSize}; }
};

struct TNodeData {
    TNodeValueKind Kind = TNodeValueKind::Element; ///< Element, Text, Comment or Document
    TNamespace Namespace = TNamespace::Html;
    bool TemplateContentSkipped = false;
    uint32_t Tag = tagDocument; ///< a TTag, or a number of the document's own
    TNodeData* Parent = nullptr;
    TNodeData* FirstChild = nullptr;
    /// The previous sibling; for the first child, the last child of the
    /// parent (so the last child needs no field of its own). Read through
    /// PreviousSiblingOf and LastChildOf.
    TNodeData* PrevCyclic = nullptr;
    TNodeData* Next = nullptr;

private:
    const void* m_data = nullptr; ///< text bytes, or the attribute table of an element
    uint32_t m_size = 0;          ///< text length, or the number of attributes

public:
    int32_t SourceIndex = -1; ///< valid while Doc->AllVersion == Doc->Version

    bool IsElement() const { return Kind == TNodeValueKind::Element; }
    bool Is(TTag T) const { return Tag == T; }

    /// Text and comment data, in the document's arena.
    std::string_view Text() const {
        return IsElement() ? std::string_view()
                           : std::string_view(static_cast<const char*>(m_data), m_size);
    }
    void SetText(std::string_view Text) {
        m_data = Text.data();
        m_size = static_cast<uint32_t>(Text.size());
    }
    /// An element's attributes, in the document's arena.
    const TAttribute* AttributesBegin() const {
        return IsElement() ? static_cast<const TAttribute*>(m_data) : nullptr;
    }
    const TAttribute* AttributesEnd() const { return AttributesBegin() + AttributeCount(); }
    uint32_t AttributeCount() const { return IsElement() ? m_size : 0; }
    void SetAttributes(const TAttribute* Table, uint32_t Count) {
        m_data = Table;
        m_size = Count;
    }
    const TAttribute* FindAttribute(std::string_view Name) const;
};
// A page of a million links has four million nodes: the size counts.
static_assert(sizeof(void*) != 8 || sizeof(TNodeData) == 56);

inline TNodeData* PreviousSiblingOf(const TNodeData* Node) {
    return Node->Parent && Node->Parent->FirstChild == Node ? nullptr : Node->PrevCyclic;
}
inline TNodeData* LastChildOf(const TNodeData* Node) {
    return Node->FirstChild ? Node->FirstChild->PrevCyclic : nullptr;
}

/// The nodes of a document, in blocks that never move (node addresses stay
/// valid; detached nodes stay here too). Blocks grow with the document, so a
/// small fragment stays small and a large page needs few allocations.
class TNodeStore {
public:
    TNodeStore() = default;
    TNodeStore(const TNodeStore&) = delete;
    TNodeStore& operator=(const TNodeStore&) = delete;
    ~TNodeStore();
    TNodeData& Add() {
        if (m_blocks.empty() || m_blocks.back().Used == m_blocks.back().Size)
            AddBlock();
        TBlock& b = m_blocks.back();
        return *new (b.Nodes + b.Used++) TNodeData();
    }
    /// The node's number in the order of making (0 for the first).
    uint64_t OrdinalOf(const TNodeData* Node) const;
    /// Bytes taken from the system so far.
    size_t Reserved() const { return m_reserved; }

private:
    struct TBlock {
        TNodeData* Nodes;
        size_t Used;
        size_t Size;
        uint64_t FirstOrdinal;
    };
    void AddBlock();

    std::vector<TBlock> m_blocks;
    /// Block indexes in the order of their addresses, to find a node's block.
    std::vector<uint32_t> m_byAddress;
    size_t m_reserved = 0;
};

struct TDocumentData : std::enable_shared_from_this<TDocumentData> {
    TDocumentData();
    TDocumentData(const TDocumentData&) = delete;
    TDocumentData& operator=(const TDocumentData&) = delete;

    TNodeStore Nodes;
    TArena Strings;
    TNodeData* Root = nullptr; ///< the document node
    std::string URL;
    /// See TDocumentOptions::FallbackBaseURL.
    std::string FallbackBaseURL;
    std::string Charset = "UTF-8";
    /// Read as a browser that runs scripts reads it (NOSCRIPT content is
    /// text that is not rendered).
    bool Scripting = false;
    std::weak_ptr<TDocumentOwner> Owner;
    /// Unique ids of this document's nodes are IdBase + their ordinal.
    uint64_t IdBase = 0;
    /// The numbers an engine attached to elements (only snapshots have any).
    std::unordered_map<const TNodeData*, int64_t> ExternalIds;

    /// Bumped by every change of the tree or of an attribute.
    uint64_t Version = 0;
    /// Elements of the tree in document order, with SourceIndex set;
    /// rebuilt on demand after a change.
    std::vector<TNodeData*> All;
    uint64_t AllVersion = ~uint64_t(0);
    /// The base URL, parsed once per version (Scheme empty when none).
    TUrlParts Base;
    uint64_t BaseVersion = ~uint64_t(0);
    /// How many BASE, and FRAME or IFRAME, elements were made: most pages
    /// have none, and then need no search for them.
    uint32_t BaseElementsMade = 0;
    uint32_t FrameElementsMade = 0;
    /// The documents of FRAME and IFRAME elements (few, so kept aside).
    std::unordered_map<const TNodeData*, std::shared_ptr<TDocumentData>> ContentDocuments;

    TNodeData* NewNode(TNodeValueKind Kind) {
        TNodeData& n = Nodes.Add();
        n.Kind = Kind;
        n.Tag = Kind == TNodeValueKind::Text      ? tagText
                : Kind == TNodeValueKind::Comment ? tagComment
                                                  : tagDocument;
        return &n;
    }
    TNodeData* NewElement(std::string_view LocalName, TNamespace Ns = TNamespace::Html);
    TNodeData* NewText(std::string_view Text) {
        TNodeData* n = NewNode(TNodeValueKind::Text);
        n->SetText(Strings.Copy(Text));
        return n;
    }
    /// Gives an element its tag (see BaseElementsMade).
    void SetTag(TNodeData* Element, uint32_t Tag);

    /// The number of the tag with this local name (as serialized), made the
    /// first time a name of the document's own is met.
    uint32_t TagOf(std::string_view LocalName);
    /// How many tag numbers the document uses (known ones included).
    uint32_t TagCount() const { return static_cast<uint32_t>(tagKnownCount + m_ownTags.size()); }
    const TTagNames& NamesOf(uint32_t Tag) const {
        return Tag < tagKnownCount ? KnownTag(Tag) : m_ownTags[Tag - tagKnownCount];
    }
    std::string_view LocalNameOf(const TNodeData* Node) const { return NamesOf(Node->Tag).Local; }
    std::string_view TagNameOf(const TNodeData* Node) const { return NamesOf(Node->Tag).Upper; }

    using TAttributeViews = std::vector<std::pair<std::string_view, std::string_view>>;
    /// Gives an element a copy of these attributes (names and values) in
    /// the arena, replacing its table.
    void SetAttributes(TNodeData* Element, const TAttributeViews& Attributes);
    /// Sets one attribute's value, adding the attribute (its name lower
    /// case) when it is absent.
    void SetAttribute(TNodeData* Element, std::string_view Name, std::string_view Value);

    void Changed() { ++Version; }
    /// The memory the document holds: its nodes, strings and lists.
    size_t MemoryBytes() const;
    const std::vector<TNodeData*>& EnsureAll();
    /// The All index one past the last element below Element, an element
    /// of the tree (EnsureAll first).
    int32_t SubtreeEnd(const TNodeData* Element) const;
    const TUrlParts& EnsureBase();
    std::string ResolveAddress(std::string_view Reference);
    /// ResolveAddress into Out, reusing its storage.
    void ResolveAddressInto(std::string& Out, std::string_view Reference);

    /// An attribute name in the arena, each name once (equal names are one
    /// view).
    std::string_view AttributeName(std::string_view Name);

private:
    std::vector<TTagNames> m_ownTags;
    std::unordered_map<std::string_view, uint32_t> m_ownTagsByLocal;
    std::unordered_set<std::string_view> m_attributeNames;
    std::string_view m_lastAttributeName;
};

/// A live collection: what it is over and the items it had at Version.
struct TCollectionData {
    enum class TSource : uint8_t {
        DocumentAll,   ///< all elements of Doc
        ElementAll,    ///< elements below Root
        Children,      ///< child elements of Root
        ChildNodes,    ///< child nodes of Root
        Tags,          ///< items of Base with tag TagFilter
        Frames,        ///< FRAME and IFRAME elements of Doc (items answer their documents)
        FrameElements, ///< FRAME and IFRAME elements of Doc
        Fixed,         ///< FixedItems, not live
    };
    TSource Source = TSource::Fixed;
    std::shared_ptr<TDocumentData> Doc;
    TNodeData* Root = nullptr;
    std::shared_ptr<TCollectionData> Base;
    std::string TagFilter; ///< upper case
    std::vector<TNode> FixedItems;

    uint64_t Version = ~uint64_t(0);
    std::vector<TNodeData*> Items;

    void Refresh();
    /// The items (of a collection that is not Fixed), brought up to date.
    std::span<TNodeData* const> Current();
    int32_t Length();
    TNode Item(int32_t Index);

private:
    /// All elements of Doc, or of Root: a stretch of Doc's own list when it
    /// has one, else gathered into Items.
    void ViewAll();
    /// The items of Base with tag TagFilter, into Items.
    void GatherTags();

    /// The items as of Version: Items, or a stretch of Doc->All.
    TNodeData* const* m_view = nullptr;
    size_t m_viewSize = 0;
};

/// Tree helpers shared by the model's files.
inline void AppendChild(TNodeData* Parent, TNodeData* Child) {
    Child->Parent = Parent;
    Child->Next = nullptr;
    if (TNodeData* last = LastChildOf(Parent)) {
        last->Next = Child;
        Child->PrevCyclic = last;
        Parent->FirstChild->PrevCyclic = Child;
    } else {
        Parent->FirstChild = Child;
        Child->PrevCyclic = Child;
    }
}
void InsertChildBefore(TNodeData* Parent, TNodeData* Child, TNodeData* Ref);
void Detach(TNodeData* Node);
/// The next node in pre-order below Root (nullptr at the end).
inline TNodeData* NextInTree(TNodeData* Node, const TNodeData* Root) {
    if (Node->FirstChild)
        return Node->FirstChild;
    while (Node && Node != Root) {
        if (Node->Next)
            return Node->Next;
        Node = Node->Parent;
    }
    return nullptr;
}
/// The next node in pre-order below Root, skipping Node's children.
inline TNodeData* NextSkippingChildren(TNodeData* Node, const TNodeData* Root) {
    while (Node && Node != Root) {
        if (Node->Next)
            return Node->Next;
        Node = Node->Parent;
    }
    return nullptr;
}

bool IsVoidElement(const TNodeData* Node);
/// Scripting: the document was read as a browser that runs scripts reads it.
std::string InnerTextOf(const TNodeData* Node, bool Scripting = false);
std::string TextContentOf(const TNodeData* Node);
void SerializeNode(const TDocumentData& Doc, const TNodeData* Node, bool IncludeSelf,
                   std::string& Out);
/// Parses Html in the context of Context (an element) into new nodes of Doc,
/// answered in order, detached.
std::vector<TNodeData*> ParseFragment(TDocumentData& Doc, const TNodeData* Context,
                                      std::string_view Html);

} // namespace linkvane::dom
