// Text of a subtree as a browser renders it, and HTML serialization.

#include "browser/DomData.h"

namespace linkvane::dom {
namespace {

/// Pre-order walk with a leave step, without recursion. Enter answers
/// whether to go into the node's children; Leave runs after the children of
/// each node that Enter went into.
template <class TEnter, class TLeave>
void Walk(const TNodeData* Root, bool IncludeRoot, TEnter Enter, TLeave Leave) {
    const TNodeData* n = IncludeRoot ? Root : Root->FirstChild;
    if (!n)
        return;
    for (;;) {
        if (Enter(n)) {
            if (n->FirstChild) {
                n = n->FirstChild;
                continue;
            }
            Leave(n);
        }
        for (;;) {
            if (n == Root)
                return;
            if (n->Next) {
                n = n->Next;
                break;
            }
            n = n->Parent;
            if (n == Root && !IncludeRoot)
                return;
            Leave(n);
        }
    }
}

enum class TRender : uint8_t { Inline, Block, Paragraph, Cell, Row, Break, Pre, Hidden };

/// Elements whose content is never rendered: the head's, scripts and style
/// sheets, and embedded things that draw no text.
bool IsHiddenTag(uint32_t Tag) {
    switch (Tag) {
    case tagHEAD:
    case tagTITLE:
    case tagMETA:
    case tagLINK:
    case tagBASE:
    case tagSTYLE:
    case tagSCRIPT:
    case tagTEMPLATE:
    case tagNOEMBED:
    case tagNOFRAMES:
    case tagPARAM:
    case tagSOURCE:
    case tagTRACK:
    case tagDATALIST:
    case tagAREA:
    case tagRP:
    case tagIFRAME:
    case tagCANVAS:
    case tagVIDEO:
    case tagAUDIO:
    case tagOBJECT:
    case tagEMBED:
        return true;
    default:
        return false;
    }
}

/// Elements that lay out a block of their own (a line break before and after).
bool IsBlockTag(uint32_t Tag) {
    switch (Tag) {
    case tagHTML:
    case tagBODY:
    case tagADDRESS:
    case tagBLOCKQUOTE:
    case tagCENTER:
    case tagDIALOG:
    case tagDIV:
    case tagFIGURE:
    case tagFIGCAPTION:
    case tagFOOTER:
    case tagFORM:
    case tagHEADER:
    case tagHR:
    case tagLEGEND:
    case tagMAIN:
    case tagSEARCH:
    case tagARTICLE:
    case tagASIDE:
    case tagH1:
    case tagH2:
    case tagH3:
    case tagH4:
    case tagH5:
    case tagH6:
    case tagHGROUP:
    case tagNAV:
    case tagSECTION:
    case tagDIR:
    case tagDD:
    case tagDL:
    case tagDT:
    case tagMENU:
    case tagOL:
    case tagUL:
    case tagLI:
    case tagFIELDSET:
    case tagTABLE:
    case tagCAPTION:
    case tagDETAILS:
    case tagSUMMARY:
    case tagOPTION:
    case tagOPTGROUP:
    case tagFRAMESET:
    case tagFRAME:
        return true;
    default:
        return false;
    }
}

TRender RenderOfTag(uint32_t Tag) {
    if (IsHiddenTag(Tag))
        return TRender::Hidden;
    switch (Tag) {
    case tagBR:
        return TRender::Break;
    case tagP:
        return TRender::Paragraph;
    case tagTD:
    case tagTH:
        return TRender::Cell;
    case tagTR:
        return TRender::Row;
    case tagPRE:
    case tagLISTING:
    case tagXMP:
    case tagPLAINTEXT:
    case tagTEXTAREA:
        return TRender::Pre;
    default:
        return IsBlockTag(Tag) ? TRender::Block : TRender::Inline;
    }
}

TRender RenderOf(const TNodeData* n) {
    TRender render = RenderOfTag(n->Tag);
    // Drawings (SVG, MathML) lay out no blocks of their own, but their
    // style sheets and scripts are never text either.
    if (n->Namespace != TNamespace::Html && !n->Is(tagSTYLE) && !n->Is(tagSCRIPT))
        render = TRender::Inline;
    if (n->AttributeCount() != 0 && n->FindAttribute("hidden"))
        return TRender::Hidden;
    return render;
}

/// Collects rendered text: white space runs collapse to one blank, blanks
/// at line starts and ends go, block boundaries ask for line breaks that
/// are written only between pieces of text.
class TTextBuilder {
public:
    void Text(std::string_view t, bool Pre) {
        if (Pre) {
            if (t.empty())
                return;
            StartPiece();
            m_out += t;
            m_lineStart = !m_out.empty() && m_out.back() == '\n';
            return;
        }
        // Runs of non-blank characters are copied whole.
        const size_t n = t.size();
        size_t i = 0;
        while (i < n) {
            if (IsHtmlSpace(t[i])) {
                m_space = true;
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < n && !IsHtmlSpace(t[end]))
                ++end;
            StartPiece();
            m_out.append(t.substr(i, end - i));
            m_lineStart = false;
            i = end;
        }
    }
    void RequireBreaks(int Count) {
        if (Count > m_breaks)
            m_breaks = Count;
        m_space = false;
    }
    /// A character of its own (BR's line feed, a cell's tab): written even at
    /// the very start; blanks before and after it go.
    void Literal(char c) {
        if (!m_out.empty() && m_breaks > 0)
            m_out.append(static_cast<size_t>(m_breaks), '\n');
        m_breaks = 0;
        m_space = false;
        m_out += c;
        m_lineStart = true;
    }
    std::string Take() { return std::move(m_out); }

private:
    void StartPiece() {
        if (m_breaks > 0) {
            if (!m_out.empty())
                m_out.append(static_cast<size_t>(m_breaks), '\n');
            m_breaks = 0;
            m_space = false;
            m_lineStart = true;
        }
        if (m_space && !m_lineStart && !m_out.empty())
            m_out += ' ';
        m_space = false;
    }

    std::string m_out;
    int m_breaks = 0;
    bool m_space = false;
    bool m_lineStart = true;
};

/// Whether Text reads the same with its white space collapsed: no blank at
/// either end, no two in a row, and no white space but blanks.
bool IsCollapsed(std::string_view Text) {
    if (!Text.empty() && (Text.front() == ' ' || Text.back() == ' '))
        return false;
    char previous = 0;
    for (const char c : Text) {
        if ((c == ' ' && previous == ' ') || (c != ' ' && IsHtmlSpace(c)))
            return false;
        previous = c;
    }
    return true;
}

bool HasFollowingCell(const TNodeData* Cell) {
    for (const TNodeData* n = Cell->Next; n; n = n->Next)
        if (n->IsElement() && (n->Is(tagTD) || n->Is(tagTH)))
            return true;
    return false;
}

bool IsRawTextParent(const TNodeData* n) {
    if (!n || !n->IsElement() || n->Namespace != TNamespace::Html)
        return false;
    switch (n->Tag) {
    case tagSTYLE:
    case tagSCRIPT:
    case tagXMP:
    case tagIFRAME:
    case tagNOEMBED:
    case tagNOFRAMES:
    case tagPLAINTEXT:
        return true;
    default:
        return false;
    }
}

void AppendEscaped(std::string& Out, std::string_view Text, bool Attribute) {
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        const char* rep = nullptr;
        size_t skip = 1;
        if (c == '&')
            rep = "&amp;";
        else if (c == '"' && Attribute)
            rep = "&quot;";
        else if (c == '<' && !Attribute)
            rep = "&lt;";
        else if (c == '>' && !Attribute)
            rep = "&gt;";
        else if (c == '\xC2' && i + 1 < Text.size() && Text[i + 1] == '\xA0') {
            rep = "&nbsp;";
            skip = 2;
        }
        if (rep) {
            Out.append(Text.substr(start, i - start));
            Out += rep;
            i += skip - 1;
            start = i + 1;
        }
    }
    Out.append(Text.substr(start));
}

/// How n renders with scripts on or off: with scripts on, a browser
/// renders no NOSCRIPT content.
TRender RenderWith(const TNodeData* n, bool Scripting) {
    if (Scripting && n->Namespace == TNamespace::Html && n->Is(tagNOSCRIPT))
        return TRender::Hidden;
    return RenderOf(n);
}

/// Writes the rendered text of a walk over a subtree: line breaks around
/// blocks and paragraphs, tabs between cells, white space kept as it is
/// inside pre-formatted elements.
class TInnerTextWriter {
public:
    TInnerTextWriter(bool Scripting, bool InPre) : m_scripting(Scripting), m_pre(InPre ? 1 : 0) {}

    /// Answers whether the walk goes into n's children.
    bool Enter(const TNodeData* n) {
        if (n->Kind == TNodeValueKind::Text) {
            m_text.Text(n->Text(), m_pre > 0);
            return false;
        }
        if (!n->IsElement())
            return false;
        const TRender render = RenderWith(n, m_scripting);
        if (render == TRender::Hidden)
            return false;
        if (render == TRender::Break) {
            m_text.Literal('\n');
            return false;
        }
        RequireBreaksAround(render, n);
        if (render == TRender::Pre)
            ++m_pre;
        return true;
    }

    void Leave(const TNodeData* n) {
        const TRender render = RenderWith(n, m_scripting);
        if (render == TRender::Pre)
            --m_pre;
        RequireBreaksAround(render, n);
        if (render == TRender::Cell && HasFollowingCell(n))
            m_text.Literal('\t');
    }

    std::string Take() { return m_text.Take(); }

private:
    /// The line breaks a block, a row, a paragraph or a pre-formatted
    /// element asks for before and after it.
    void RequireBreaksAround(TRender Render, const TNodeData* n) {
        switch (Render) {
        case TRender::Block:
        case TRender::Row:
            m_text.RequireBreaks(1);
            break;
        case TRender::Paragraph:
            m_text.RequireBreaks(2);
            break;
        case TRender::Pre:
            m_text.RequireBreaks(n->Is(tagTEXTAREA) ? 0 : 1);
            break;
        default:
            break;
        }
    }

    bool m_scripting;
    TTextBuilder m_text;
    /// Pre-formatted elements the walk is inside.
    int m_pre;
};

} // namespace

std::string TextContentOf(const TNodeData* Node) {
    if (Node->Kind == TNodeValueKind::Text || Node->Kind == TNodeValueKind::Comment)
        return std::string(Node->Text());
    std::string out;
    for (const TNodeData* n = Node->FirstChild; n; n = NextInTree(const_cast<TNodeData*>(n), Node))
        if (n->Kind == TNodeValueKind::Text)
            out += n->Text();
    return out;
}

std::string InnerTextOf(const TNodeData* Node, bool Scripting) {
    const TRender own = Node->IsElement() ? RenderWith(Node, Scripting) : TRender::Inline;
    if (own == TRender::Hidden)
        return TextContentOf(Node);
    const TNodeData* only = Node->FirstChild;
    if (own != TRender::Pre && only && !only->Next && only->Kind == TNodeValueKind::Text &&
        IsCollapsed(only->Text()))
        return std::string(only->Text());
    TInnerTextWriter writer(Scripting, own == TRender::Pre);
    Walk(
        Node, false, [&writer](const TNodeData* n) { return writer.Enter(n); },
        [&writer](const TNodeData* n) { writer.Leave(n); });
    return writer.Take();
}

void SerializeNode(const TDocumentData& Doc, const TNodeData* Node, bool IncludeSelf,
                   std::string& Out) {
    Walk(
        Node, IncludeSelf,
        [&](const TNodeData* n) {
            switch (n->Kind) {
            case TNodeValueKind::Text:
                if (IsRawTextParent(n->Parent))
                    Out += n->Text();
                else
                    AppendEscaped(Out, n->Text(), false);
                return false;
            case TNodeValueKind::Comment:
                Out += "<!--";
                Out += n->Text();
                Out += "-->";
                return false;
            case TNodeValueKind::Element:
                Out += '<';
                Out += Doc.LocalNameOf(n);
                for (const TAttribute *a = n->AttributesBegin(), *end = n->AttributesEnd();
                     a != end; ++a) {
                    Out += ' ';
                    Out += a->Name();
                    Out += "=\"";
                    AppendEscaped(Out, a->Value(), true);
                    Out += '"';
                }
                Out += '>';
                return !IsVoidElement(n);
            default:
                return true;
            }
        },
        [&](const TNodeData* n) {
            if (n->IsElement()) {
                Out += "</";
                Out += Doc.LocalNameOf(n);
                Out += '>';
            }
        });
}

} // namespace linkvane::dom
