#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace linkvane {

/// The rules of one host's robots.txt that apply to one user agent.
class TRobotsRules {
public:
    /// No rules: everything is allowed (a missing or unreadable file).
    TRobotsRules() = default;
    /// Reads Text for the crawler whose product token is Agent ("Linkvane"):
    /// the groups naming that token (letter case ignored) or, when none
    /// does, the groups for "*".
    TRobotsRules(std::string_view Text, std::string_view Agent);

    /// Whether PathAndQuery ("/a/b?c=d", percent-encoded as sent) may be
    /// fetched: the longest matching rule decides, Allow on a tie; "*"
    /// matches any text and "$" at the end anchors the pattern.
    bool Allows(std::string_view PathAndQuery) const;

private:
    struct TRule {
        std::string Pattern;
        bool Allow = false;
    };
    std::vector<TRule> m_rules;
};

/// The product token of a User-Agent header: "Mozilla/5.0 (X11) Linkvane/1.2"
/// → "Linkvane" (the last token with a version).
std::string RobotsAgentToken(std::string_view UserAgent);

} // namespace linkvane
