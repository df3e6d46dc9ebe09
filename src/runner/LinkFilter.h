// The link filter of a run: the task's tests on each link read from a page.
#pragma once

#include "task/TaskParams.h"

#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace linkvane {

class TMask;

/// What the link filter made of a link: accepted, or the test that dropped it.
enum class TLinkVerdict : uint8_t {
    Accepted,
    NoAddress,   ///< the address is empty
    TextLength,  ///< the text is outside LinkText_Length_Min..LinkText_Length_Max
    URLMask,     ///< LinkURL_Pattern does not match the whole address
    URLInclude,  ///< no keyword of LinkURL_Keywords_Include in the address
    URLExclude,  ///< a keyword of LinkURL_Keywords_Exclude in the address
    TextInclude, ///< no keyword of LinkText_Keywords_Include in the text
    TextExclude, ///< a keyword of LinkText_Keywords_Exclude in the text
    Duplicate,   ///< the page has stored that address already
};

/// The filter a verdict names, as the task dialog calls it ("URL mask",
/// ...); empty for Accepted.
std::string LinkVerdictName(TLinkVerdict Verdict);

/// The filters a run applies to each link read from a page. Check tests the
/// address and text as read; the host may then veto or rewrite the link;
/// Admit cuts the address with URLDataPattern, puts it in canonical form
/// when the run asks for it, and drops the addresses a page has already
/// stored (letter case ignored). Addresses and texts are UTF-8; lengths
/// count characters.
class TLinkFilter {
public:
    /// Raises the mask's error for an invalid LinkURL_Pattern. CanonicalDrops:
    /// set when addresses are put in canonical form, with the parameters
    /// they lose besides the tracking ones (see CanonicalURL).
    TLinkFilter(const TURLExtractParam& Extract, const std::string& URLDataPattern,
                std::optional<std::vector<std::string>> CanonicalDrops = std::nullopt);
    ~TLinkFilter();
    TLinkFilter(TLinkFilter&&) noexcept;
    TLinkFilter& operator=(TLinkFilter&&) noexcept;

    /// The tests before the host's check, in their order: the first that
    /// fails is answered.
    TLinkVerdict Check(const std::string& URL, const std::string& Text) const;
    /// The tests of the address alone (an address of a sitemap has no
    /// text): empty, mask, URL keywords.
    TLinkVerdict CheckURL(const std::string& URL) const;
    /// URL in canonical form when the run asks for it; otherwise as it is.
    std::string Canonical(const std::string& URL) const;
    bool MakesCanonical() const { return m_CanonicalDrops.has_value(); }
    /// The whole address matches LinkURL_Pattern ("*" when empty), letter
    /// case ignored.
    bool MatchesURLMask(const std::string& URL) const;

    /// A new page: no address stored yet.
    void BeginPage() { m_Seen.clear(); }
    /// After the host's check: URL becomes the address to store (cut by
    /// URLDataPattern when one is set, even to nothing); Duplicate when the
    /// page has it already, otherwise it counts as stored from now on.
    TLinkVerdict Admit(std::string& URL);

    /// True when List is empty or one of its keywords occurs in Text (letter
    /// case significant; an empty keyword never occurs).
    static bool ContainsAnyKeyword(const QString& Text, const QStringList& List);

private:
    std::unique_ptr<TMask> m_Mask;
    int32_t m_TextMin = 0;
    int32_t m_TextMax = 0;
    QStringList m_UrlInclude;
    QStringList m_UrlExclude;
    QStringList m_TextInclude;
    QStringList m_TextExclude;
    std::string m_UrlDataPattern;
    std::optional<std::vector<std::string>> m_CanonicalDrops;
    std::unordered_set<std::string> m_Seen;
};

} // namespace linkvane
