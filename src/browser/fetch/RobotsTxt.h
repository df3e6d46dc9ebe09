// robots.txt parsing and matching (RFC 9309).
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
    /// the groups naming that token (letter case ignored), even when they
    /// forbid nothing, or, when none does, the groups for "*" (RFC 9309).
    TRobotsRules(std::string_view Text, std::string_view Agent);
    /// Everything is disallowed (a server error answered for the file).
    static TRobotsRules DisallowAll();

    /// Whether PathAndQuery ("/a/b?c=d", percent-encoded as sent) may be
    /// fetched: the longest matching rule decides, Allow on a tie; "*"
    /// matches any text and "$" at the end anchors the pattern. Rules and
    /// path are compared encoded alike (see RobotsComparable).
    bool Allows(std::string_view PathAndQuery) const;

private:
    struct TRule {
        std::string Pattern;
        bool Allow = false;
    };
    std::vector<TRule> m_rules;
};

/// Path as robots.txt rules and paths are compared (RFC 9309, 2.2.2):
/// octets outside printable US-ASCII percent-encoded, escapes of unreserved
/// characters decoded, the others written with upper-case hex digits.
std::string RobotsComparable(std::string_view Path);

/// The addresses of the "Sitemap:" lines of a robots.txt, in their order
/// (they stand outside the groups and apply to every crawler).
std::vector<std::string> RobotsSitemaps(std::string_view Text);

/// The product token of a User-Agent header: "Mozilla/5.0 (X11) Linkvane/1.2"
/// → "Linkvane" (the last token with a version).
std::string RobotsAgentToken(std::string_view UserAgent);

} // namespace linkvane
