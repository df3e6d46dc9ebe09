// The coming entries of a run that an engine may load ahead, and the claim cursor over them.
#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace linkvane {

/// The coming entries of a run that an engine may load ahead, numbered
/// from the first one told. A navigation claims its entry (and passes over
/// those before it); the entries not yet claimed are those worth loading
/// ahead. Entries already claimed are let go when more are told.
class TComingEntries {
public:
    /// The addresses navigations to Entries go to.
    static QList<QUrl> UrlsOf(const QStringList& Entries);

    /// A new list: nothing claimed.
    void Set(QList<QUrl> Urls) {
        m_urls = std::move(Urls);
        m_base = 0;
        m_cursor = 0;
    }
    /// More entries, after those told before.
    void Add(const QList<QUrl>& Urls) {
        m_urls.remove(0, m_cursor - m_base);
        m_base = m_cursor;
        m_urls.append(Urls);
    }
    void Clear() { Set({}); }

    /// The number of the first entry not yet claimed.
    qsizetype Cursor() const { return m_cursor; }
    /// One past the number of the last entry told.
    qsizetype End() const { return m_base + m_urls.size(); }
    /// The entry numbered Index, from Cursor() to End().
    const QUrl& At(qsizetype Index) const { return m_urls[Index - m_base]; }
    /// The number of the first entry not yet claimed that is Url; -1 for
    /// none.
    qsizetype Find(const QUrl& Url) const {
        for (qsizetype k = m_cursor; k < End(); ++k)
            if (At(k) == Url)
                return k;
        return -1;
    }
    /// The entries up to Index are claimed (or passed over).
    void ClaimThrough(qsizetype Index) { m_cursor = Index + 1; }

private:
    QList<QUrl> m_urls;
    qsizetype m_base = 0;
    qsizetype m_cursor = 0;
};

} // namespace linkvane
