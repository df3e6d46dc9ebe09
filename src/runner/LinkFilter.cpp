// The link filter of a run: length, mask, keyword and duplicate tests.
#include "runner/LinkFilter.h"

#include "browser/BrowserUrl.h"
#include "support/FastStringUtils.h"
#include "support/KeywordList.h"
#include "support/Mask.h"

namespace linkvane {
namespace {

/// Characters (code points) of a UTF-8 text.
int64_t CharLength(const std::string& s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (0xC3 0xA9)
    // counts as one character and "aé" as two.
    int64_t n = 0;
    for (const char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// Keywords are converted to a QStringList once, at construction, so Check converts nothing per
// keyword for each link.
QStringList KeywordList(const std::string& text) {
    QStringList list;
    for (const auto& item : KeywordTextToList(text)) {
        list.append(QString::fromStdString(item));
    }
    return list;
}

} // namespace

std::string LinkVerdictName(TLinkVerdict Verdict) {
    switch (Verdict) {
    case TLinkVerdict::Accepted:
        return {};
    case TLinkVerdict::NoAddress:
        return "No address";
    case TLinkVerdict::TextLength:
        return "Length of link text";
    case TLinkVerdict::URLMask:
        return "URL mask";
    case TLinkVerdict::URLInclude:
        return "URL include keywords";
    case TLinkVerdict::URLExclude:
        return "URL exclude keywords";
    case TLinkVerdict::TextInclude:
        return "Text include keywords";
    case TLinkVerdict::TextExclude:
        return "Text exclude keywords";
    case TLinkVerdict::Duplicate:
        return "Duplicate on the page";
    }
    // Reached only by a value outside the enumerators listed above; it yields an empty name, like
    // Accepted.
    return {};
}

// An empty LinkURL_Pattern becomes "*", which matches every address; the keyword texts are split
// into lists here, once for the whole run.
TLinkFilter::TLinkFilter(const TURLExtractParam& Extract, const std::string& URLDataPattern,
                         std::optional<std::vector<std::string>> CanonicalDrops)
    : m_Mask(std::make_unique<TMask>(Extract.LinkURL_Pattern.empty() ? std::string("*")
                                                                     : Extract.LinkURL_Pattern)),
      m_TextMin(Extract.LinkText_Length_Min), m_TextMax(Extract.LinkText_Length_Max),
      m_UrlInclude(KeywordList(Extract.LinkURL_Keywords_Include)),
      m_UrlExclude(KeywordList(Extract.LinkURL_Keywords_Exclude)),
      m_TextInclude(KeywordList(Extract.LinkText_Keywords_Include)),
      m_TextExclude(KeywordList(Extract.LinkText_Keywords_Exclude)),
      m_UrlDataPattern(URLDataPattern), m_CanonicalDrops(std::move(CanonicalDrops)) {}

TLinkFilter::~TLinkFilter() = default;
TLinkFilter::TLinkFilter(TLinkFilter&&) noexcept = default;
TLinkFilter& TLinkFilter::operator=(TLinkFilter&&) noexcept = default;

bool TLinkFilter::MatchesURLMask(const std::string& URL) const {
    return m_Mask->Matches(URL);
}

TLinkVerdict TLinkFilter::Check(const std::string& URL, const std::string& Text) const {
    if (URL.empty()) {
        return TLinkVerdict::NoAddress;
    }
    // Length is in characters, so with LinkText_Length_Min 3 the text "ab" fails, and so does an
    // empty text whenever the minimum is above 0.
    const int64_t textLength = CharLength(Text);
    if (textLength < m_TextMin || textLength > m_TextMax) {
        return TLinkVerdict::TextLength;
    }
    if (const TLinkVerdict url = CheckURL(URL); url != TLinkVerdict::Accepted) {
        return url;
    }
    // The QString conversion is skipped when neither text list has keywords; an empty include list
    // passes every text, so only the exclude list can then drop it.
    if (!m_TextInclude.isEmpty() || !m_TextExclude.isEmpty()) {
        const QString text = QString::fromStdString(Text);
        if (!ContainsAnyKeyword(text, m_TextInclude)) {
            return TLinkVerdict::TextInclude;
        }
        // The explicit isEmpty test is needed because ContainsAnyKeyword answers true for an empty
        // list, which would otherwise exclude every link.
        if (!m_TextExclude.isEmpty() && ContainsAnyKeyword(text, m_TextExclude)) {
            return TLinkVerdict::TextExclude;
        }
    }
    return TLinkVerdict::Accepted;
}

TLinkVerdict TLinkFilter::CheckURL(const std::string& URL) const {
    // The empty test is repeated here because CheckURL is also called on its own, without Check.
    if (URL.empty()) {
        return TLinkVerdict::NoAddress;
    }
    if (!MatchesURLMask(URL)) {
        return TLinkVerdict::URLMask;
    }
    if (!m_UrlInclude.isEmpty() || !m_UrlExclude.isEmpty()) {
        const QString url = QString::fromStdString(URL);
        if (!ContainsAnyKeyword(url, m_UrlInclude)) {
            return TLinkVerdict::URLInclude;
        }
        if (!m_UrlExclude.isEmpty() && ContainsAnyKeyword(url, m_UrlExclude)) {
            return TLinkVerdict::URLExclude;
        }
    }
    return TLinkVerdict::Accepted;
}

std::string TLinkFilter::Canonical(const std::string& URL) const {
    return m_CanonicalDrops ? CanonicalURL(URL, *m_CanonicalDrops) : URL;
}

// The order matters: cut first, then canonical form, then the duplicate key. A URL cut to nothing
// skips the canonical step but is still recorded, so a second empty address on the page is a
// Duplicate.
TLinkVerdict TLinkFilter::Admit(std::string& URL) {
    if (!m_UrlDataPattern.empty()) {
        URL = TextByStarPattern(URL, m_UrlDataPattern, false);
    }
    // After the cut: the address stored is the one made canonical, and
    // its variants on one page are one address.
    if (m_CanonicalDrops && !URL.empty()) {
        URL = CanonicalURL(URL, *m_CanonicalDrops);
    }
    if (!m_Seen.insert(QString::fromStdString(URL).toLower().toStdString()).second) {
        return TLinkVerdict::Duplicate;
    }
    return TLinkVerdict::Accepted;
}

// An empty list passes any text, and empty keywords are skipped, so a list holding only empty
// keywords matches nothing.
bool TLinkFilter::ContainsAnyKeyword(const QString& Text, const QStringList& List) {
    if (List.isEmpty()) {
        return true;
    }
    for (const QString& keyword : List) {
        if (!keyword.isEmpty() && Text.contains(keyword, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace linkvane
