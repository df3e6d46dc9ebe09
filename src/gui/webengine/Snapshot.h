// The page shown as documents of our model (its snapshot), and its elements found by live index.
#pragma once

#include "browser/Dom.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace linkvane {

class TPageScriptRunner;

/// The documents the snapshot page script made of the page shown and its
/// readable frames, parsed into our model. Each element keeps the index of
/// the live element behind it (its place in the document, or an index the
/// page numbered it with when the parser builds the page differently than
/// the browser holds it), so that clicks, outlines and picks find it.
class TSnapshot {
public:
    /// Owner: the owner every document of the snapshot is given (clicks go to it).
    explicit TSnapshot(const std::shared_ptr<TDocumentOwner>& Owner);

    /// The document of the page shown, as far as it was read.
    const TNode& Document() const { return m_document; }
    /// The memory the snapshot's texts and the documents made of them may
    /// take together (0: no bound); the texts take a quarter at most.
    void SetMemoryBudget(size_t Bytes) { m_memoryBudget = Bytes; }
    /// Whether the last snapshot taken holds the page only as far as the
    /// budget let it be read.
    bool Cut() const { return m_cut; }
    /// The counter of the page whose document Document is (see Parse).
    int Serial() const { return m_serial; }

    /// Args with the token and generation of this snapshot, by which the page
    /// scripts tell whether the page still holds the elements it numbered.
    QJsonObject Named(QJsonObject Args) const;
    /// The arguments of the snapshot page script: Numbered numbers every
    /// element (and forces a new snapshot); otherwise the page answers
    /// "unchanged" when nothing changed since this snapshot.
    QJsonObject ScriptArgs(bool Numbered) const;

    /// Brings the snapshot up to date with the page through Scripts: the page
    /// answers "unchanged", or its documents are parsed (numbered when the
    /// parser builds the page differently than the browser holds it; a new
    /// document is asked again). RefusedFrames and PageSerial are read when
    /// the answer comes. False when the page cannot be read, or Scripts went
    /// meanwhile (with the browser).
    bool Take(TPageScriptRunner& Scripts, const QSet<QString>& RefusedFrames,
              const int& PageSerial);
    /// Makes the documents of the snapshot script's answer, the page of
    /// counter PageSerial; frames whose load was refused get an error
    /// document. False when a parsed document does not hold the page's
    /// elements one for one (the snapshot is then to be taken numbered).
    bool Parse(const QVariantMap& Snapshot, const QSet<QString>& RefusedFrames, int PageSerial);
    /// Until the new page is read, an empty document at its address stands
    /// for it: the page before must never do.
    void ShowPlaceholder(const QString& Url);
    /// A small error document at Url stands for the page of counter
    /// PageSerial, which did not load.
    void ShowError(const QString& Url, const QString& Failure, int PageSerial);
    /// The page of counter PageSerial cannot be read: the snapshot of an
    /// earlier page must not stand for it, so an empty document at Url does
    /// unless the snapshot already shows that page.
    void ShowUnreadable(const QString& Url, int PageSerial);

    /// Where the live element behind Element is found: the position of its
    /// document in the snapshot (DocIndex) and its index there; -1 for an
    /// element without one (of an earlier snapshot, made by the query engine).
    int64_t LiveIndex(const TNode& Element, size_t& DocIndex) const;
    /// The element of the snapshot at a live index, or nothing.
    TNode Element(size_t DocIndex, int64_t Index) const;

private:
    struct TDoc {
        TNode Document;
        bool Numbered = false;
    };
    /// One document of the snapshot script's answer; nothing when it does
    /// not hold the page's elements one for one.
    std::optional<TDoc> ParseDoc(const QVariantMap& Doc, const QByteArray& Html, size_t MemoryBytes,
                                 TParseReport& Report) const;
    /// Puts Doc's document into the frame element of its parent document.
    static void PlaceInFrame(const std::vector<TDoc>& Parsed, const QVariantMap& Entry,
                             const TNode& Document);
    /// The element of Doc whose index in the live page is Index (FRAME or
    /// IFRAME elements only for numbered documents).
    static TNode ElementAt(const TDoc& Doc, int Index);
    /// Frames whose load was refused get an error document.
    void MarkRefusedFrames(const QSet<QString>& RefusedFrames);
    /// Makes Document the document, of no snapshot the page scripts know.
    void Show(TNode Document);

    const std::shared_ptr<TDocumentOwner>& m_owner;
    TNode m_document;
    std::vector<TDoc> m_docs;
    QString m_token;
    int m_generation = 0;
    int m_serial = -1;
    size_t m_memoryBudget = 0;
    bool m_cut = false;
};

} // namespace linkvane
