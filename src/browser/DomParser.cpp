// Builds our documents from MyHTML's HTML5 tree. MyHTML is used here and
// nowhere else.

#include "browser/DeclarativeShadow.h"
#include "browser/Dom.h"
#include "browser/DomData.h"

#include <myencoding/encoding.h>
#include <myhtml/callback.h>
#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_set>

namespace linkvane {
namespace dom {
namespace {

/// One MyHTML instance per thread (the parser state is not shared).
class TMyHtml {
public:
    TMyHtml() {
        m_handle = myhtml_create();
        myhtml_init(m_handle, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    }
    ~TMyHtml() { myhtml_destroy(m_handle); }
    TMyHtml(const TMyHtml&) = delete;
    TMyHtml& operator=(const TMyHtml&) = delete;
    myhtml_t* Handle() const { return m_handle; }

private:
    myhtml_t* m_handle;
};

myhtml_t* MyHtml() {
    thread_local TMyHtml instance;
    return instance.Handle();
}

/// Keeps the stack of open elements at most MaxTreeDepth deep. Tree
/// construction checks element scope by walking that stack for every tag,
/// which makes deep nesting quadratic; browsers cap the depth the same way.
/// A start tag that would open an element below the cap is handed to the
/// tree builder as a void element (so nothing is pushed) and gets its own
/// tag back as soon as its node is inserted: the element is kept, its
/// content becomes its following siblings.
///
/// The same callbacks give an end tag's token back to the parser's pool once
/// the tree has taken it in (see AfterToken).
struct TDepthGuard {
    myhtml_token_node_t* Pending = nullptr;
    myhtml_tag_id_t OriginalTag = 0;
    /// The token being taken in, and whether a node was made of it.
    myhtml_token_node_t* Current = nullptr;
    bool CurrentMadeANode = false;
};

bool KeepsItsTag(myhtml_tag_id_t Tag) {
    switch (Tag) {
    // These switch the tokenizer to raw text and close right after it.
    case MyHTML_TAG_SCRIPT:
    case MyHTML_TAG_STYLE:
    case MyHTML_TAG_TEXTAREA:
    case MyHTML_TAG_TITLE:
    case MyHTML_TAG_XMP:
    case MyHTML_TAG_IFRAME:
    case MyHTML_TAG_NOEMBED:
    case MyHTML_TAG_NOFRAMES:
    case MyHTML_TAG_NOSCRIPT:
    case MyHTML_TAG_PLAINTEXT:
    // These never nest below the body.
    case MyHTML_TAG_HTML:
    case MyHTML_TAG_HEAD:
    case MyHTML_TAG_BODY:
    case MyHTML_TAG_FRAMESET:
        return true;
    default:
        return false;
    }
}

void* BeforeToken(myhtml_tree_t* Tree, myhtml_token_node_t* Token, void* Ctx) {
    auto* guard = static_cast<TDepthGuard*>(Ctx);
    guard->Pending = nullptr;
    guard->Current = Token;
    guard->CurrentMadeANode = false;
    if ((Token->type & MyHTML_TOKEN_TYPE_CLOSE) || Token->tag_id < MyHTML_TAG_A ||
        Token->tag_id == MyHTML_TAG__END_OF_FILE || KeepsItsTag(Token->tag_id))
        return Ctx;
    if (Tree->open_elements && Tree->open_elements->length >= static_cast<size_t>(MaxTreeDepth)) {
        guard->Pending = Token;
        guard->OriginalTag = Token->tag_id;
        Token->tag_id = MyHTML_TAG_WBR;
        Token->type = static_cast<myhtml_token_type>(Token->type | MyHTML_TOKEN_TYPE_CLOSE_SELF);
    }
    return Ctx;
}

void NodeInserted(myhtml_tree_t*, myhtml_tree_node_t* Node, void* Ctx) {
    auto* guard = static_cast<TDepthGuard*>(Ctx);
    if (Node->token && Node->token == guard->Current)
        guard->CurrentMadeANode = true;
    if (guard->Pending && Node->token == guard->Pending) {
        Node->tag_id = guard->OriginalTag;
        guard->Pending = nullptr;
    }
}

/// Gives an end tag's token back to the parser's pool once the tree has
/// taken it in: the tree keeps every token to the end otherwise, and on a
/// page of links a third of them are end tags no node needs. Kept are the
/// tokens a node was made of, and those of BR and P, whose end tags can
/// make elements of their own.
void* AfterToken(myhtml_tree_t* Tree, myhtml_token_node_t* Token, void* Ctx) {
    const auto* guard = static_cast<const TDepthGuard*>(Ctx);
    if (Token == guard->Current && !guard->CurrentMadeANode &&
        (Token->type & MyHTML_TOKEN_TYPE_CLOSE) && !(Token->type & MyHTML_TOKEN_TYPE_CLOSE_SELF) &&
        Token->tag_id != MyHTML_TAG_BR && Token->tag_id != MyHTML_TAG_P)
        myhtml_token_delete(Tree->token, Token);
    return Ctx;
}

/// A MyHTML tree for one parse.
class TTree {
public:
    TTree() {
        m_tree = myhtml_tree_create();
        m_ok = m_tree && myhtml_tree_init(m_tree, MyHtml()) == MyHTML_STATUS_OK;
        if (m_ok) {
            myhtml_callback_before_token_done_set(m_tree, BeforeToken, &m_guard);
            myhtml_callback_after_token_done_set(m_tree, AfterToken, &m_guard);
            myhtml_callback_tree_node_insert_set(m_tree, NodeInserted, &m_guard);
        }
    }
    ~TTree() {
        if (m_tree)
            myhtml_tree_destroy(m_tree);
    }
    TTree(const TTree&) = delete;
    TTree& operator=(const TTree&) = delete;
    bool Ok() const { return m_ok; }
    myhtml_tree_t* Get() const { return m_tree; }

private:
    myhtml_tree_t* m_tree = nullptr;
    bool m_ok = false;
    TDepthGuard m_guard;
};

/// The bytes one of MyHTML's pools holds: its chunks of UnitBytes-sized
/// units (objects of one size, or bytes of texts).
template <typename TPool> size_t PoolBytes(const TPool* Pool, size_t UnitBytes) {
    size_t bytes = 0;
    for (size_t p = 0; Pool && p < Pool->chunks_pos_length; ++p) {
        const size_t used =
            p + 1 == Pool->chunks_pos_length ? Pool->chunks_length : Pool->chunks_size;
        for (size_t i = 0; i < used; ++i)
            if (Pool->chunks[p][i].begin)
                bytes += Pool->chunks[p][i].size * UnitBytes;
    }
    return bytes;
}
size_t PoolBytes(const mcobject_async_t* Pool) {
    return Pool ? PoolBytes(Pool, Pool->struct_size_sn) : 0;
}
size_t PoolBytes(const mchar_async_t* Pool) {
    return PoolBytes(Pool, 1);
}

/// What a MyHTML tree holds, and what the document made of it will hold
/// at most: a node of ours for each of its nodes, an attribute entry for
/// each of its attributes, and its texts once more.
struct TTreeBytes {
    size_t Tree = 0;
    size_t DocumentToBe = 0;

    explicit TTreeBytes(myhtml_tree_t* Tree) {
        const size_t nodes = PoolBytes(Tree->tree_obj);
        const size_t tokens = Tree->token ? PoolBytes(Tree->token->nodes_obj) : 0;
        const size_t attributes = Tree->token ? PoolBytes(Tree->token->attr_obj) : 0;
        const size_t texts = PoolBytes(Tree->mchar);
        this->Tree = nodes + tokens + attributes + texts;
        const auto share = [](size_t Bytes, const mcobject_async_t* Pool, size_t Ours) {
            return Pool && Pool->struct_size_sn ? Bytes / Pool->struct_size_sn * Ours : 0;
        };
        DocumentToBe =
            share(nodes, Tree->tree_obj, sizeof(TNodeData)) +
            (Tree->token ? share(attributes, Tree->token->attr_obj, sizeof(TAttribute)) : 0) +
            texts;
    }
};

/// Holds one parse within its bounds: the memory of the parser's tree and
/// the document made of it together, and the time.
class TParseGuard {
public:
    explicit TParseGuard(const TDocumentOptions& Options)
        : m_limit(Options.MemoryBytes), m_timeUp(Options.TimeUp) {}

    /// After a chunk (BytesFed of the input parsed so far): whether parsing
    /// ends here. The next chunk is taken
    /// only when it may grow the tree as much as the last one did and
    /// still fit.
    bool StopParsing(myhtml_tree_t* Tree, size_t BytesFed) {
        const TTreeBytes now(Tree);
        // A text still open lies in the input only; once it ends, the tree
        // and the document hold a copy each.
        const size_t spent = std::max(now.Tree + now.DocumentToBe, 2 * BytesFed);
        const size_t growth = spent > m_lastSpent ? spent - m_lastSpent : 0;
        m_lastSpent = spent;
        m_treeBytes = now.Tree;
        if (m_limit && spent + growth > m_limit)
            return Stop(TParseReport::TCut::Memory);
        return m_timeUp && m_timeUp() && Stop(TParseReport::TCut::Time);
    }
    /// While the document is built: whether building ends here.
    bool StopBuilding(const TDocumentData& Doc) {
        const size_t spent = m_treeBytes + Doc.MemoryBytes();
        m_peak = std::max(m_peak, spent);
        if (m_limit && spent > m_limit)
            return Stop(TParseReport::TCut::Memory);
        return m_timeUp && m_timeUp() && Stop(TParseReport::TCut::Time);
    }
    bool Stopped() const { return m_cut != TParseReport::TCut::None; }
    /// After a page parsed in one go: what the parser's tree holds, for the
    /// bound while the document is built and for the report.
    void Measure(myhtml_tree_t* Tree) { m_treeBytes = TTreeBytes(Tree).Tree; }
    /// Whether a page of Bytes certainly fits the bound: parsed in one go,
    /// it need not be watched chunk by chunk (the parser's trees take some
    /// 30 times a page's bytes, with room to spare here).
    bool FitsWhole(size_t Bytes) const {
        constexpr size_t MostBytesPerByte = 48;
        constexpr size_t MostWholeBytes = size_t(64) << 20;
        return Bytes <= MostWholeBytes && (!m_limit || Bytes * MostBytesPerByte <= m_limit);
    }
    /// The parse starts again (in another encoding): its tree is new.
    void Restart() {
        m_cut = TParseReport::TCut::None;
        m_lastSpent = 0;
    }
    void Report(TParseReport& Report, const TDocumentData& Doc) const {
        Report.Cut = m_cut;
        Report.DocumentBytes = Doc.MemoryBytes();
        Report.PeakBytes = std::max(m_peak, m_treeBytes + Report.DocumentBytes);
    }

private:
    bool Stop(TParseReport::TCut Cut) {
        m_cut = Cut;
        return true;
    }

    size_t m_limit;
    const std::function<bool()>& m_timeUp;
    size_t m_lastSpent = 0;
    size_t m_treeBytes = 0;
    size_t m_peak = 0;
    TParseReport::TCut m_cut = TParseReport::TCut::None;
};

/// Copies MyHTML nodes into a document: texts and attributes into its
/// arena, tag names as numbers (MyHTML's tag id mapped once per parse).
class TConverter {
public:
    TConverter(TDocumentData& Doc, myhtml_tree_t* Tree, const std::string& ExternalIdAttribute,
               TParseGuard* Guard = nullptr)
        : m_doc(Doc), m_tree(Tree), m_externalId(ExternalIdAttribute), m_guard(Guard) {}

    /// Templates that declare shadow roots are listed into Templates (a
    /// document's parse; a fragment attaches none).
    void ListShadowTemplates(std::vector<TNodeData*>* Templates) { m_shadowTemplates = Templates; }

    /// Converts the children of Source (not Source itself) and appends them
    /// to Target. The walk is a loop, whatever the depth.
    void ConvertChildren(myhtml_tree_node_t* Source, TNodeData* Target) {
        myhtml_tree_node_t* s = Source->child;
        TNodeData* parent = Target;
        // The bounds are looked at every so many nodes, not at each.
        constexpr uint32_t GuardEvery = 4096;
        uint32_t sinceGuard = 0;
        while (s) {
            if (m_guard && ++sinceGuard == GuardEvery) {
                sinceGuard = 0;
                if (m_guard->StopBuilding(m_doc))
                    return;
            }
            // Each node's token (its text or attributes) lies apart from
            // the node: the next nodes' tokens are fetched while this one
            // is converted.
            if (s->child)
                __builtin_prefetch(s->child->token);
            if (s->next)
                __builtin_prefetch(s->next->token);
            TNodeData* d = Convert(s);
            if (d)
                AppendChild(parent, d);
            // A template that declares a shadow root keeps its content until
            // AttachDeclarativeShadowRoots places it.
            const bool shadow =
                m_shadowTemplates && d && s->tag_id == MyHTML_TAG_TEMPLATE && DeclaresShadowRoot(d);
            if (shadow)
                m_shadowTemplates->push_back(d);
            if (d && d->IsElement() && s->child) {
                if (s->tag_id != MyHTML_TAG_TEMPLATE || shadow) {
                    parent = d;
                    s = s->child;
                    continue;
                }
                d->TemplateContentSkipped = true;
            }
            // Up until a node with a next sibling; our parent follows along.
            for (;;) {
                if (s->next) {
                    s = s->next;
                    break;
                }
                s = s->parent;
                if (!s || s == Source) {
                    s = nullptr;
                    break;
                }
                parent = parent->Parent;
            }
        }
    }

private:
    static std::string_view TextOf(myhtml_tree_node_t* s) {
        size_t len = 0;
        const char* text = myhtml_node_text(s, &len);
        return text ? std::string_view(text, len) : std::string_view();
    }

    TNodeData* Convert(myhtml_tree_node_t* s) {
        switch (s->tag_id) {
        case MyHTML_TAG__TEXT:
            return m_doc.NewText(TextOf(s));
        case MyHTML_TAG__COMMENT: {
            TNodeData* d = m_doc.NewNode(TNodeValueKind::Comment);
            d->SetText(m_doc.Strings.Copy(TextOf(s)));
            return d;
        }
        case MyHTML_TAG__DOCTYPE:
        case MyHTML_TAG__UNDEF:
        case MyHTML_TAG__END_OF_FILE:
            return nullptr;
        default:
            return NewElement(s);
        }
    }

    TNodeData* NewElement(myhtml_tree_node_t* s) {
        TNodeData* d = m_doc.NewNode(TNodeValueKind::Element);
        m_doc.SetTag(d, TagOf(s->tag_id));
        switch (s->ns) {
        case MyHTML_NAMESPACE_SVG:
            d->Namespace = TNamespace::Svg;
            break;
        case MyHTML_NAMESPACE_MATHML:
            d->Namespace = TNamespace::MathML;
            break;
        default:
            break;
        }
        myhtml_tree_attr_t* first = myhtml_node_attribute_first(s);
        if (!first || (m_externalId.empty() && SetFewAttributes(d, first)))
            return d;
        m_attributes.clear();
        // Only an element with many attributes needs a set to find
        // duplicates; it gets a fresh one, since clearing a set that once
        // held thousands costs that much again for every later element.
        std::unique_ptr<std::unordered_set<std::string_view>> seen;
        for (myhtml_tree_attr_t* a = first; a; a = myhtml_attribute_next(a)) {
            const std::string_view name = KeyOf(a);
            const std::string_view val = ValueOf(a);
            if (name.empty())
                continue;
            if (!m_externalId.empty() && name == m_externalId) {
                int64_t id = -1;
                std::from_chars(val.data(), val.data() + val.size(), id);
                m_doc.ExternalIds[d] = id;
                continue;
            }
            if (IsDuplicate(name, seen))
                continue;
            m_attributes.emplace_back(name, val);
        }
        m_doc.SetAttributes(d, m_attributes);
        return d;
    }

    static std::string_view KeyOf(myhtml_tree_attr_t* a) {
        size_t length = 0;
        const char* text = myhtml_attribute_key(a, &length);
        return text ? std::string_view(text, length) : std::string_view();
    }
    static std::string_view ValueOf(myhtml_tree_attr_t* a) {
        size_t length = 0;
        const char* text = myhtml_attribute_value(a, &length);
        return text ? std::string_view(text, length) : std::string_view();
    }

    /// A few attributes (the usual case) go straight into the arena, names
    /// shared; the first of duplicates wins, as in tree construction. False
    /// (nothing set) for more.
    bool SetFewAttributes(TNodeData* d, myhtml_tree_attr_t* first) {
        constexpr size_t Few = 8;
        size_t count = 0;
        for (myhtml_tree_attr_t* a = first; a; a = myhtml_attribute_next(a))
            if (++count > Few)
                return false;
        TAttribute few[Few];
        size_t n = 0;
        for (myhtml_tree_attr_t* a = first; a; a = myhtml_attribute_next(a)) {
            const std::string_view key = KeyOf(a);
            if (key.empty())
                continue;
            const std::string_view name = m_doc.AttributeName(key);
            bool duplicate = false;
            for (size_t i = 0; i < n && !duplicate; ++i)
                duplicate = few[i].NameData == name.data();
            if (duplicate)
                continue;
            const std::string_view value = m_doc.Strings.Copy(ValueOf(a));
            few[n++] = {name.data(), value.data(), static_cast<uint32_t>(name.size()),
                        static_cast<uint32_t>(value.size())};
        }
        auto* table = n == 0 ? nullptr
                             : static_cast<TAttribute*>(m_doc.Strings.Allocate(
                                   sizeof(TAttribute) * n, alignof(TAttribute)));
        std::copy_n(few, n, table);
        d->SetAttributes(table, static_cast<uint32_t>(n));
        return true;
    }

    // The first of duplicate attributes wins, as in tree construction.
    bool IsDuplicate(std::string_view name,
                     std::unique_ptr<std::unordered_set<std::string_view>>& seen) {
        if (m_attributes.size() < 16) {
            for (const auto& a : m_attributes)
                if (a.first == name)
                    return true;
            return false;
        }
        if (!seen) {
            seen = std::make_unique<std::unordered_set<std::string_view>>();
            for (const auto& a : m_attributes)
                seen->insert(a.first);
        }
        return !seen->insert(name).second;
    }

    uint32_t TagOf(myhtml_tag_id_t tag) {
        if (tag >= m_tags.size())
            m_tags.resize(tag + 1, ~uint32_t(0));
        uint32_t& entry = m_tags[tag];
        if (entry == ~uint32_t(0)) {
            size_t len = 0;
            const char* name = myhtml_tag_name_by_id(m_tree, tag, &len);
            entry = m_doc.TagOf(std::string_view(name ? name : "unknown", name ? len : 7));
        }
        return entry;
    }

    TDocumentData& m_doc;
    myhtml_tree_t* m_tree;
    const std::string& m_externalId;
    TParseGuard* m_guard;
    std::vector<TNodeData*>* m_shadowTemplates = nullptr;
    std::vector<uint32_t> m_tags;
    TDocumentData::TAttributeViews m_attributes;
};

std::string_view TrimmedLabel(std::string_view s) {
    while (!s.empty() && IsHtmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsHtmlSpace(s.back()))
        s.remove_suffix(1);
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

/// Whether Bytes are well-formed UTF-8 with at least one non-ASCII
/// character; a sequence cut off at the very end (a partial load) counts as
/// well-formed.
/// The end of the run of ASCII bytes of Bytes from At on, read eight bytes
/// at a time (a page is mostly ASCII, and is scanned whole).
size_t AsciiRunEnd(std::string_view Bytes, size_t At) {
    const size_t n = Bytes.size();
    while (At + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, Bytes.data() + At, 8);
        if (word & 0x8080808080808080ULL)
            break;
        At += 8;
    }
    while (At < n && static_cast<unsigned char>(Bytes[At]) < 0x80)
        ++At;
    return At;
}

bool LooksLikeUtf8(std::string_view Bytes) {
    bool nonAscii = false;
    size_t i = 0;
    const size_t n = Bytes.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(Bytes[i]);
        if (c < 0x80) {
            i = AsciiRunEnd(Bytes, i);
            continue;
        }
        nonAscii = true;
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else
            return false;
        for (size_t k = 1; k < len; ++k) {
            if (i + k >= n)
                return true;
            auto t = static_cast<unsigned char>(Bytes[i + k]);
            if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
                return false;
        }
        i += len;
    }
    return nonAscii;
}

struct TEncodingChoice {
    myencoding_t Encoding = MyENCODING_WINDOWS_1252;
    size_t BomLength = 0;
    /// Chosen by a byte order mark or the transport: a META element of the
    /// page cannot change it.
    bool Certain = false;
};

/// An encoding a page names for itself: UTF-16 means UTF-8 (the bytes read
/// as ASCII to name it), x-user-defined means windows-1252.
myencoding_t PageDeclared(myencoding_t e) {
    if (e == MyENCODING_UTF_16LE || e == MyENCODING_UTF_16BE)
        return MyENCODING_UTF_8;
    if (e == MyENCODING_X_USER_DEFINED)
        return MyENCODING_WINDOWS_1252;
    return e;
}

/// The encoding the first META element of a parsed page that declares one
/// names (its charset, or the charset in an http-equiv Content-Type's
/// content), as the tree builder meets it; MyENCODING_NOT_DETERMINED when
/// none does.
myencoding_t DeclaredByMeta(myhtml_tree_t* Tree) {
    const auto value = [](myhtml_tree_node_t* Node, const char* Key) -> std::string_view {
        myhtml_tree_attr_t* attr = myhtml_attribute_by_key(Node, Key, std::strlen(Key));
        size_t length = 0;
        const char* text = attr ? myhtml_attribute_value(attr, &length) : nullptr;
        return text ? std::string_view(text, length) : std::string_view();
    };
    // In document order, up to the first META that declares an encoding
    // (on most pages one near the top: the rest of the tree is not walked).
    myhtml_tree_node_t* root = myhtml_tree_get_document(Tree);
    for (myhtml_tree_node_t* n = root ? root->child : nullptr; n;) {
        if (n->tag_id == MyHTML_TAG_META) {
            myencoding_t e = MyENCODING_NOT_DETERMINED;
            if (const std::string_view charset = TrimmedLabel(value(n, "charset"));
                !charset.empty()) {
                if (myencoding_by_name(charset.data(), charset.size(), &e))
                    return PageDeclared(e);
            } else if (const std::string_view equiv = TrimmedLabel(value(n, "http-equiv"));
                       equiv.size() == 12 && strncasecmp(equiv.data(), "content-type", 12) == 0) {
                const std::string_view content = value(n, "content");
                if (myencoding_extracting_character_encoding_from_charset(content.data(),
                                                                          content.size(), &e))
                    return PageDeclared(e);
            }
        }
        if (n->child) {
            n = n->child;
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        n = n && n != root ? n->next : nullptr;
    }
    return MyENCODING_NOT_DETERMINED;
}

TEncodingChoice ChooseEncoding(std::string_view Bytes, std::string_view HttpCharset) {
    TEncodingChoice choice;
    myencoding_t e = MyENCODING_DEFAULT;
    const char* rest = nullptr;
    size_t restSize = 0;
    // 1. A byte order mark.
    if (myencoding_detect_and_cut_bom(Bytes.data(), Bytes.size(), &e, &rest, &restSize)) {
        choice.Encoding = e;
        choice.BomLength = Bytes.size() - restSize;
        choice.Certain = true;
        return choice;
    }
    // 2. The transport's charset.
    std::string_view label = TrimmedLabel(HttpCharset);
    if (!label.empty() && myencoding_by_name(label.data(), label.size(), &e)) {
        choice.Encoding = e;
        choice.Certain = true;
        return choice;
    }
    // 3. The meta prescan of the first 1024 bytes. UTF-16 named in the page
    // itself means UTF-8, x-user-defined means windows-1252.
    e = myencoding_prescan_stream_to_determine_encoding(Bytes.data(),
                                                        std::min<size_t>(Bytes.size(), 1024));
    if (e != MyENCODING_NOT_DETERMINED) {
        choice.Encoding = PageDeclared(e);
        return choice;
    }
    // 4. Unlabelled: UTF-8 when the bytes are UTF-8, else windows-1252.
    choice.Encoding = LooksLikeUtf8(Bytes) ? MyENCODING_UTF_8 : MyENCODING_WINDOWS_1252;
    return choice;
}

std::string EncodingName(myencoding_t e) {
    size_t len = 0;
    const char* name = myencoding_name_by_id(e, &len);
    return name ? std::string(name, len) : std::string("UTF-8");
}

myhtml_tag_id_t ContextTag(myhtml_tree_t* Tree, const TDocumentData& Doc,
                           const TNodeData* Context) {
    if (!Context || !Context->IsElement() || Context->Namespace != TNamespace::Html)
        return MyHTML_TAG_BODY;
    const std::string_view local = Doc.LocalNameOf(Context);
    myhtml_tag_id_t id = myhtml_tag_id_by_name(Tree, local.data(), local.size());
    if (id == MyHTML_TAG__UNDEF || id >= MyHTML_TAG_LAST_ENTRY)
        return MyHTML_TAG_DIV;
    return id;
}

} // namespace

std::vector<TNodeData*> ParseFragment(TDocumentData& Doc, const TNodeData* Context,
                                      std::string_view Html) {
    TTree tree;
    if (!tree.Ok())
        return {};
    myhtml_tag_id_t context = ContextTag(tree.Get(), Doc, Context);
    if (myhtml_parse_fragment(tree.Get(), MyENCODING_UTF_8, Html.data(), Html.size(), context,
                              MyHTML_NAMESPACE_HTML) != MyHTML_STATUS_OK)
        return {};
    myhtml_tree_node_t* root = myhtml_tree_get_node_html(tree.Get());
    if (!root)
        return {};
    // The fragment's nodes are built under a holder element so that the
    // walk can append to a parent, then taken out of it.
    TNodeData* holder = Doc.NewNode(TNodeValueKind::Element);
    holder->Tag = tagFragment;
    static const std::string noExternalId;
    TConverter converter(Doc, tree.Get(), noExternalId);
    converter.ConvertChildren(root, holder);
    std::vector<TNodeData*> nodes;
    while (holder->FirstChild) {
        nodes.push_back(holder->FirstChild);
        Detach(holder->FirstChild);
    }
    return nodes;
}

} // namespace dom

std::string DetectHtmlCharset(std::string_view Bytes, const std::string& HttpCharset) {
    return dom::EncodingName(dom::ChooseEncoding(Bytes, HttpCharset).Encoding);
}

namespace dom {
namespace {

/// Encodings of one byte a character (x-user-defined among them).
bool IsSingleByte(myencoding_t e) {
    return e == MyENCODING_X_USER_DEFINED ||
           (e >= MyENCODING_IBM866 && e <= MyENCODING_X_MAC_CYRILLIC &&
            e != MyENCODING_ISO_2022_JP && e != MyENCODING_SHIFT_JIS);
}

/// Bytes of a single-byte encoding as UTF-8, by MyHTML's own table for the
/// encoding (the characters its tokenizer makes of them); a byte the
/// encoding leaves unassigned is U+FFFD, as browsers show it (MyHTML's own
/// path made it a NUL). ASCII runs are copied whole.
std::string DecodeSingleByte(myencoding_t Encoding, std::string_view Bytes) {
    struct TChar {
        char Bytes[4];
        size_t Length;
    } high[128];
    const myencoding_custom_f decode = myencoding_get_function_by_id(Encoding);
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        myencoding_result_t result;
        myencoding_result_clean(&result);
        decode(static_cast<unsigned char>(b), &result);
        const size_t codePoint = result.result ? result.result : 0xFFFD;
        high[b - 0x80].Length =
            myencoding_codepoint_to_ascii_utf_8(codePoint, high[b - 0x80].Bytes);
    }
    std::string out;
    out.reserve(Bytes.size() + Bytes.size() / 8);
    const auto* at = reinterpret_cast<const unsigned char*>(Bytes.data());
    const auto* end = at + Bytes.size();
    while (at < end) {
        const auto* ascii = at;
        while (at < end && *at < 0x80)
            ++at;
        out.append(reinterpret_cast<const char*>(ascii), static_cast<size_t>(at - ascii));
        if (at < end) {
            const TChar& c = high[*at++ - 0x80];
            out.append(c.Bytes, c.Length);
        }
    }
    return out;
}

/// Parses Bytes (without their byte order mark) in Encoding into Tree, in
/// chunks, as far as Guard lets it.
bool ParseInto(TTree& Tree, myencoding_t Encoding, std::string_view Bytes, TParseGuard& Guard) {
    // MyHTML's Shift_JIS decoder keeps the first lead byte for every later
    // character, its GB18030 decoder gets four-byte sequences wrong, and its
    // UTF-16 tokenizer crashes at the end of some short or odd-length
    // inputs (an empty page among them); Qt's decoders are used for these.
    QByteArray decoded;
    if (Encoding == MyENCODING_SHIFT_JIS || Encoding == MyENCODING_GB18030 ||
        Encoding == MyENCODING_UTF_16LE || Encoding == MyENCODING_UTF_16BE) {
        const bool utf16 = Encoding == MyENCODING_UTF_16LE || Encoding == MyENCODING_UTF_16BE;
        // A byte left over at the end of UTF-16 is U+FFFD, as browsers show it.
        QStringDecoder decoder(EncodingName(Encoding).c_str(),
                               utf16 ? QStringConverter::Flag::Stateless
                                     : QStringConverter::Flag::Default);
        if (decoder.isValid()) {
            decoded = QString(decoder.decode(QByteArrayView(Bytes.data(),
                                                            static_cast<qsizetype>(Bytes.size()))))
                          .toUtf8();
            Bytes = std::string_view(decoded.constData(), static_cast<size_t>(decoded.size()));
            Encoding = MyENCODING_UTF_8;
        }
    }
    // MyHTML's legacy-encoding path grows every string a character at a
    // time through an allocator whose free-block search grows with the page:
    // a large unlabelled page took several times the UTF-8 parse. The same
    // characters decoded first go the UTF-8 path; ASCII is the same bytes.
    std::string singleByte;
    if (IsSingleByte(Encoding)) {
        if (AsciiRunEnd(Bytes, 0) < Bytes.size()) {
            singleByte = DecodeSingleByte(Encoding, Bytes);
            Bytes = singleByte;
        }
        Encoding = MyENCODING_UTF_8;
    }
    if (!Tree.Ok())
        return false;
    myhtml_encoding_set(Tree.Get(), Encoding);
    // Chunks grow with the page: each chunk costs the parser time that grows
    // with the tree made so far, so a page gets a few dozen of them; each
    // grows the tree by a quarter at most, which the bound looks ahead for.
    constexpr size_t FirstChunkBytes = 64 * 1024;
    // Each chunk's lookups walk the chunks before it: a page that fits the
    // bound whatever it holds goes in one.
    const bool whole = Guard.FitsWhole(Bytes.size());
    size_t at = 0;
    do {
        size_t size = whole ? Bytes.size() - at
                            : std::min(std::max(FirstChunkBytes, at / 4), Bytes.size() - at);
        // A chunk ends before a tag, so that a page cut after it ends with
        // whole tags (no link with half its address).
        if (at + size < Bytes.size())
            if (const size_t tag = Bytes.substr(at, size).rfind('<');
                tag != 0 && tag != std::string_view::npos)
                size = tag;
        if (myhtml_parse_chunk(Tree.Get(), Bytes.data() + at, size) != MyHTML_STATUS_OK)
            return false;
        at += size;
    } while (at < Bytes.size() && !Guard.StopParsing(Tree.Get(), at));
    if (whole)
        Guard.Measure(Tree.Get());
    return myhtml_parse_chunk_end(Tree.Get()) == MyHTML_STATUS_OK;
}

} // namespace
} // namespace dom

TNode ParseHtmlDocument(std::string_view Bytes, const TDocumentOptions& Options) {
    auto doc = std::make_shared<dom::TDocumentData>();
    doc->URL = Options.URL;
    doc->FallbackBaseURL = Options.FallbackBaseURL;
    doc->Scripting = Options.Scripting;
    dom::TEncodingChoice choice;
    myencoding_t standsFor = MyENCODING_UTF_8;
    if (Options.ForceUtf8) {
        choice.Encoding = MyENCODING_UTF_8;
        choice.Certain = true;
        const std::string_view label = dom::TrimmedLabel(Options.Charset);
        if (!label.empty() && !myencoding_by_name(label.data(), label.size(), &standsFor))
            standsFor = MyENCODING_UTF_8;
        if (Bytes.size() >= 3 && std::memcmp(Bytes.data(), "\xEF\xBB\xBF", 3) == 0)
            choice.BomLength = 3;
    } else {
        choice = dom::ChooseEncoding(Bytes, Options.HttpCharset);
    }
    Bytes.remove_prefix(choice.BomLength);

    dom::TParseGuard guard(Options);
    auto tree = std::make_unique<dom::TTree>();
    bool parsed = dom::ParseInto(*tree, choice.Encoding, Bytes, guard);
    if (parsed && !choice.Certain) {
        // A META element past the prescan's reach changes the encoding: the
        // page is read again, once, in the encoding it names.
        const myencoding_t declared = dom::DeclaredByMeta(tree->Get());
        if (declared != MyENCODING_NOT_DETERMINED && declared != choice.Encoding) {
            choice.Encoding = declared;
            tree.reset();
            tree = std::make_unique<dom::TTree>();
            guard.Restart();
            parsed = dom::ParseInto(*tree, choice.Encoding, Bytes, guard);
        }
    }
    doc->Charset = dom::EncodingName(Options.ForceUtf8 ? standsFor : choice.Encoding);
    if (parsed) {
        if (myhtml_tree_node_t* root = myhtml_tree_get_document(tree->Get())) {
            dom::TConverter converter(*doc, tree->Get(), Options.ExternalIdAttribute, &guard);
            // The document's list of all elements is made on first use,
            // once the parser's tree is gone: built here it would add to the
            // peak of the two trees.
            std::vector<dom::TNodeData*> shadowTemplates;
            converter.ListShadowTemplates(&shadowTemplates);
            converter.ConvertChildren(root, doc->Root);
            dom::AttachDeclarativeShadowRoots(*doc, shadowTemplates);
        }
    }
    tree.reset();
    if (!doc->Root->FirstChild) {
        // A parser failure still gives a document.
        dom::TNodeData* html = doc->NewElement("html");
        dom::AppendChild(doc->Root, html);
        dom::AppendChild(html, doc->NewElement("head"));
        dom::AppendChild(html, doc->NewElement("body"));
        doc->Changed();
    }
    if (Options.Report)
        guard.Report(*Options.Report, *doc);
    return TNode::FromData(doc, doc->Root);
}

TNode BlankDocument(const std::string& URL) {
    TDocumentOptions options;
    options.URL = URL;
    options.ForceUtf8 = true;
    return ParseHtmlDocument("", options);
}

} // namespace linkvane
