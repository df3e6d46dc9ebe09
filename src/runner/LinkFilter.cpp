#include "runner/LinkFilter.h"

#include "support/FastStringUtils.h"
#include "support/KeywordList.h"
#include "support/Mask.h"

namespace linkvane {
namespace {

/// Characters (code points) of a UTF-8 text.
int64_t CharLength(const std::string& s) {
    int64_t n = 0;
    for (const char c : s) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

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
    return {};
}

TLinkFilter::TLinkFilter(const TURLExtractParam& Extract, const std::string& URLDataPattern)
    : m_mask(std::make_unique<TMask>(Extract.LinkURL_Pattern.empty() ? std::string("*")
                                                                     : Extract.LinkURL_Pattern)),
      m_textMin(Extract.LinkText_Length_Min), m_textMax(Extract.LinkText_Length_Max),
      m_urlInclude(KeywordList(Extract.LinkURL_Keywords_Include)),
      m_urlExclude(KeywordList(Extract.LinkURL_Keywords_Exclude)),
      m_textInclude(KeywordList(Extract.LinkText_Keywords_Include)),
      m_textExclude(KeywordList(Extract.LinkText_Keywords_Exclude)),
      m_urlDataPattern(URLDataPattern) {}

TLinkFilter::~TLinkFilter() = default;
TLinkFilter::TLinkFilter(TLinkFilter&&) noexcept = default;
TLinkFilter& TLinkFilter::operator=(TLinkFilter&&) noexcept = default;

bool TLinkFilter::MatchesURLMask(const std::string& URL) const {
    return m_mask->Matches(URL);
}

TLinkVerdict TLinkFilter::Check(const std::string& URL, const std::string& Text) const {
    if (URL.empty()) {
        return TLinkVerdict::NoAddress;
    }
    const int64_t textLength = CharLength(Text);
    if (textLength < m_textMin || textLength > m_textMax) {
        return TLinkVerdict::TextLength;
    }
    if (!MatchesURLMask(URL)) {
        return TLinkVerdict::URLMask;
    }
    if (!m_urlInclude.isEmpty() || !m_urlExclude.isEmpty()) {
        const QString url = QString::fromStdString(URL);
        if (!ContainsAnyKeyword(url, m_urlInclude)) {
            return TLinkVerdict::URLInclude;
        }
        if (!m_urlExclude.isEmpty() && ContainsAnyKeyword(url, m_urlExclude)) {
            return TLinkVerdict::URLExclude;
        }
    }
    if (!m_textInclude.isEmpty() || !m_textExclude.isEmpty()) {
        const QString text = QString::fromStdString(Text);
        if (!ContainsAnyKeyword(text, m_textInclude)) {
            return TLinkVerdict::TextInclude;
        }
        if (!m_textExclude.isEmpty() && ContainsAnyKeyword(text, m_textExclude)) {
            return TLinkVerdict::TextExclude;
        }
    }
    return TLinkVerdict::Accepted;
}

TLinkVerdict TLinkFilter::Admit(std::string& URL) {
    if (!m_urlDataPattern.empty()) {
        URL = TextByStarPattern(URL, m_urlDataPattern, false);
    }
    if (!m_seen.insert(QString::fromStdString(URL).toLower().toStdString()).second) {
        return TLinkVerdict::Duplicate;
    }
    return TLinkVerdict::Accepted;
}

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
