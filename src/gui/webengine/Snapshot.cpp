// The page shown as documents of our model (its snapshot), and its elements found by live index.
#include "gui/webengine/Snapshot.h"

#include "browser/BrowserUrl.h"
#include "browser/SnapshotCheck.h"
#include "browser/TWebBrowser.h"
#include "gui/webengine/PageScriptRunner.h"

#include <QPointer>
#include <QVariantList>

namespace linkvane {
namespace {

/// The attribute that carries each element's index in a numbered snapshot.
const QString IdAttribute = QStringLiteral("data-linkvane-index");

std::string_view ViewOf(const QByteArray& Bytes) {
    return std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

} // namespace

TSnapshot::TSnapshot(const std::shared_ptr<TDocumentOwner>& Owner) : m_owner(Owner) {}

QJsonObject TSnapshot::Named(QJsonObject Args) const {
    Args.insert(QStringLiteral("token"), m_token);
    Args.insert(QStringLiteral("generation"), m_generation);
    return Args;
}

QJsonObject TSnapshot::ScriptArgs(bool Numbered) const {
    QJsonObject args{{QStringLiteral("force"), Numbered},
                     {QStringLiteral("numbered"), Numbered},
                     {QStringLiteral("idAttribute"), IdAttribute}};
    // A character of the texts is two bytes here, and up to three once
    // parsed: a quarter of the budget for the texts at the most.
    if (m_memoryBudget > 0)
        args.insert(QStringLiteral("maxChars"), double(m_memoryBudget / 4 / 3));
    return Named(args);
}

bool TSnapshot::Take(TPageScriptRunner& Scripts, const QSet<QString>& RefusedFrames,
                     const int& PageSerial) {
    QPointer<TPageScriptRunner> alive(&Scripts);
    bool numbered = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QVariant result;
        const TScriptExit exit =
            Scripts.Run(QStringLiteral("snapshot"), ScriptArgs(numbered), result);
        if (!alive)
            return false;
        // A new document is asked next. Stop ends the wait (a page may hang),
        // but the page under way is still read: it is finished, not dropped.
        if (exit == TScriptExit::Navigated || exit == TScriptExit::Stopped)
            continue;
        if (exit != TScriptExit::Result)
            return false;
        const QVariantMap map = result.toMap();
        if (map.isEmpty())
            return false; // the script failed: the page holds no document it can read
        if (map.contains(QStringLiteral("unchanged")) || Parse(map, RefusedFrames, PageSerial))
            return true;
        // The parser built the page's elements differently than the browser
        // holds them; number every element instead.
        numbered = true;
    }
    return false;
}

bool TSnapshot::Parse(const QVariantMap& Snapshot, const QSet<QString>& RefusedFrames,
                      int PageSerial) {
    const QVariantList docs = Snapshot.value(QStringLiteral("docs")).toList();
    if (docs.isEmpty())
        return false;
    std::vector<TDoc> parsed;
    parsed.reserve(static_cast<size_t>(docs.size()));
    // The texts and the documents made of them share the budget.
    size_t spent = 0;
    bool cut = false;
    for (const QVariant& entry : docs) {
        const QVariantMap d = entry.toMap();
        const QByteArray html = d.value(QStringLiteral("html")).toString().toUtf8();
        spent += static_cast<size_t>(html.size());
        const size_t left = m_memoryBudget == 0      ? 0
                            : spent < m_memoryBudget ? m_memoryBudget - spent
                                                     : 1;
        TParseReport report;
        std::optional<TDoc> doc = ParseDoc(d, html, left, report);
        if (!doc)
            return false;
        spent += report.DocumentBytes;
        cut = cut || report.Cut != TParseReport::TCut::None ||
              d.value(QStringLiteral("cut")).toBool();
        PlaceInFrame(parsed, d, doc->Document);
        parsed.push_back(std::move(*doc));
    }
    m_docs = std::move(parsed);
    m_cut = cut;
    MarkRefusedFrames(RefusedFrames);
    m_document = m_docs.front().Document;
    m_token = Snapshot.value(QStringLiteral("token")).toString();
    m_generation = Snapshot.value(QStringLiteral("generation")).toInt();
    m_serial = PageSerial;
    return true;
}

std::optional<TSnapshot::TDoc> TSnapshot::ParseDoc(const QVariantMap& Doc, const QByteArray& html,
                                                   size_t MemoryBytes, TParseReport& Report) const {
    TDoc doc;
    doc.Numbered = Doc.value(QStringLiteral("numbered")).toBool();
    TDocumentOptions options;
    options.MemoryBytes = MemoryBytes;
    options.Report = &Report;
    options.URL = NormalizeURL(Doc.value(QStringLiteral("url")).toString().toStdString());
    options.FallbackBaseURL =
        NormalizeURL(Doc.value(QStringLiteral("fallbackBase")).toString().toStdString());
    options.ForceUtf8 = true;
    // The page's own encoding, which its links' queries are written in.
    options.Charset = Doc.value(QStringLiteral("charset")).toString().toStdString();
    options.Scripting = true;
    if (doc.Numbered)
        options.ExternalIdAttribute = IdAttribute.toStdString();
    doc.Document = ParseHtmlDocument(ViewOf(html), options);
    // Clicks reach live elements by their index: the parsed document
    // must hold exactly the page's elements, in the page's order.
    if (!doc.Numbered &&
        (doc.Document.All().Length() != Doc.value(QStringLiteral("count")).toInt() ||
         !ElementsMatchSerialization(doc.Document, ViewOf(html))))
        return std::nullopt;
    doc.Document.SetOwner(m_owner);
    return doc;
}

void TSnapshot::PlaceInFrame(const std::vector<TDoc>& Parsed, const QVariantMap& Entry,
                             const TNode& Document) {
    const int parent = Entry.value(QStringLiteral("parent")).toInt();
    const int frameIndex = Entry.value(QStringLiteral("frameIndex")).toInt();
    if (parent < 0 || static_cast<size_t>(parent) >= Parsed.size())
        return;
    const TNode frame = ElementAt(Parsed[static_cast<size_t>(parent)], frameIndex);
    const std::string tag = frame.IsElement() ? frame.TagName() : std::string();
    if (tag == "IFRAME" || tag == "FRAME")
        frame.SetContentDocument(Document);
}

void TSnapshot::MarkRefusedFrames(const QSet<QString>& RefusedFrames) {
    if (RefusedFrames.isEmpty())
        return;
    for (const TDoc& doc : m_docs) {
        for (const char* tag : {"IFRAME", "FRAME"}) {
            const TNode frames = doc.Document.All().Tags(tag);
            for (int32_t i = 0, n = frames.Length(); i < n; ++i) {
                const TNode frame = frames.Item(i);
                const QString src = QString::fromStdString(frame.Src());
                if (!RefusedFrames.contains(src))
                    continue;
                TNode error = ErrorPageDocument(src, TWebBrowser::LocalFileRefusal());
                error.SetOwner(m_owner);
                frame.SetContentDocument(error);
            }
        }
    }
}

TNode TSnapshot::ElementAt(const TDoc& Doc, int Index) {
    if (Index < 0)
        return {};
    if (!Doc.Numbered)
        return Doc.Document.All().Item(Index);
    for (const char* tag : {"IFRAME", "FRAME"}) {
        const TNode frames = Doc.Document.All().Tags(tag);
        for (int32_t i = 0, n = frames.Length(); i < n; ++i)
            if (frames.Item(i).ExternalId() == Index)
                return frames.Item(i);
    }
    return {};
}

void TSnapshot::Show(TNode Document) {
    m_cut = false;
    m_document = std::move(Document);
    m_document.SetOwner(m_owner);
    m_docs.clear();
}

void TSnapshot::ShowPlaceholder(const QString& Url) {
    Show(BlankDocument(Url.isEmpty() ? std::string("about:blank") : Url.toStdString()));
    m_token.clear();
    m_generation = 0;
}

void TSnapshot::ShowError(const QString& Url, const QString& Failure, int PageSerial) {
    Show(ErrorPageDocument(Url, Failure));
    m_serial = PageSerial;
}

void TSnapshot::ShowUnreadable(const QString& Url, int PageSerial) {
    if (m_serial == PageSerial && VarHasValue(m_document))
        return;
    Show(BlankDocument(Url.isEmpty() ? "about:blank" : Url.toStdString()));
    m_serial = PageSerial;
}

int64_t TSnapshot::LiveIndex(const TNode& Element, size_t& DocIndex) const {
    if (!Element.IsElement())
        return -1;
    const TNode doc = Element.OwnerDocument();
    DocIndex = 0;
    while (DocIndex < m_docs.size() && m_docs[DocIndex].Document != doc)
        ++DocIndex;
    // An element of an earlier snapshot, or one the query engine made, has
    // no live element behind it.
    if (DocIndex == m_docs.size())
        return -1;
    return m_docs[DocIndex].Numbered ? Element.ExternalId() : Element.SourceIndex();
}

TNode TSnapshot::Element(size_t DocIndex, int64_t Index) const {
    if (DocIndex >= m_docs.size() || Index < 0)
        return {};
    const TDoc& doc = m_docs[DocIndex];
    const TNode all = doc.Document.All();
    if (!doc.Numbered)
        return Index < all.Length() ? all.Item(static_cast<int32_t>(Index)) : TNode();
    for (int32_t i = 0, n = all.Length(); i < n; ++i)
        if (all.Item(i).ExternalId() == Index)
            return all.Item(i);
    return {};
}

} // namespace linkvane
