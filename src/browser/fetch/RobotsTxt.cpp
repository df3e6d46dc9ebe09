// robots.txt parsing and matching (RFC 9309).
#include "browser/fetch/RobotsTxt.h"

#include "support/TextTrim.h"

namespace linkvane {
namespace {

/// Whether Pattern ("*" any text, "$" at the end for the end of the path)
/// matches the start of Path. Greedy matching with one backtrack point per
/// star, so hostile patterns cannot make it slow.
bool PatternMatches(std::string_view Pattern, std::string_view Path) {
    // Example: the pattern /a*b$ against /axb: the star first takes nothing, b fails on x, then
    // the star takes x, b matches and the path ends with the pattern, so the result is true.
    // Without the $, /a matches /abc, because only a prefix is needed.
    bool anchored = !Pattern.empty() && Pattern.back() == '$';
    if (anchored)
        Pattern.remove_suffix(1);
    size_t p = 0, s = 0;
    size_t starP = std::string_view::npos, starS = 0;
    while (true) {
        if (p == Pattern.size()) {
            if (!anchored || s == Path.size())
                return true;
        } else if (Pattern[p] == '*') {
            starP = p++;
            starS = s;
            continue;
        } else if (s < Path.size() && Pattern[p] == Path[s]) {
            ++p;
            ++s;
            continue;
        }
        // Backtracking gives the last star one more byte; with no star, or no byte left for it to
        // take, the match fails.
        if (starP == std::string_view::npos || starS >= Path.size())
            return false;
        p = starP + 1;
        s = ++starS;
    }
}

bool IsUnreserved(unsigned char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
           C == '.' || C == '_' || C == '~';
}

/// Calls Line with the key (lower case) and the value (trimmed) of each
/// "key: value" line of a robots.txt, comments cut off.
template <typename TLine> void ForEachRobotsLine(std::string_view Text, TLine&& Line) {
    // Lines end at CR or LF alone, so CR LF leaves an empty line between them, which has no colon
    // and is skipped; the comment is cut before the colon is sought, so "# Disallow: /" names
    // nothing.
    size_t pos = 0;
    while (pos <= Text.size()) {
        size_t end = Text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = Text.substr(pos, end - pos);
        pos = end + 1;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        Line(LowerAscii(TrimText(line.substr(0, colon))), TrimText(line.substr(colon + 1)));
    }
}

int HexValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

} // namespace

// Examples: %7e becomes ~, %2f becomes %2F, a space becomes %20 and the two UTF-8 bytes of é
// become %C3%A9; a lone % or %4 stays as written.
std::string RobotsComparable(std::string_view Path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Path.size());
    for (size_t i = 0; i < Path.size(); ++i) {
        const auto c = static_cast<unsigned char>(Path[i]);
        if (c == '%' && i + 2 < Path.size() && HexValue(Path[i + 1]) >= 0 &&
            HexValue(Path[i + 2]) >= 0) {
            const auto value =
                static_cast<unsigned char>(HexValue(Path[i + 1]) * 16 + HexValue(Path[i + 2]));
            i += 2;
            if (IsUnreserved(value)) {
                out += static_cast<char>(value);
                continue;
            }
            out += '%';
            out += hex[value >> 4];
            out += hex[value & 15];
        } else if (c >= 0x80 || c <= 0x20 || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Consecutive user-agent lines open one group, and any other line ends that run, so the next
// user-agent starts a new group. A name is compared up to its '/', so Linkvane/1.2 counts as
// linkvane. Rules before any user-agent line belong to no group.
TRobotsRules::TRobotsRules(std::string_view Text, std::string_view Agent) {
    const std::string agent = LowerAscii(std::string(Agent));
    std::vector<TRule> mine, anyone;
    bool groupIsMine = false, groupIsAnyone = false;
    // A group naming us applies even when it forbids nothing.
    bool named = false;
    bool inAgents = false; // consecutive user-agent lines open one group
    ForEachRobotsLine(Text, [&](const std::string& key, const std::string& value) {
        if (key == "user-agent") {
            if (!inAgents)
                groupIsMine = groupIsAnyone = false;
            inAgents = true;
            std::string name = LowerAscii(value.substr(0, value.find('/')));
            if (name == "*")
                groupIsAnyone = true;
            else if (!name.empty() && name == agent)
                groupIsMine = named = true;
            return;
        }
        inAgents = false;
        if (key != "allow" && key != "disallow")
            return;
        // An empty Disallow allows everything: it adds no rule.
        if (value.empty())
            return;
        // Patterns are stored in the same encoded form that Allows gives the path.
        const TRule rule{RobotsComparable(value), key == "allow"};
        if (groupIsMine)
            mine.push_back(rule);
        if (groupIsAnyone)
            anyone.push_back(rule);
    });
    m_rules = named ? std::move(mine) : std::move(anyone);
}

TRobotsRules TRobotsRules::DisallowAll() {
    TRobotsRules rules;
    // One Disallow of / matches every path, since every path starts with /.
    rules.m_rules.push_back({"/", false});
    return rules;
}

bool TRobotsRules::Allows(std::string_view PathAndQuery) const {
    // Only the exact path /robots.txt is always allowed; with a query it goes through the rules.
    if (PathAndQuery == "/robots.txt")
        return true;
    const std::string path = RobotsComparable(PathAndQuery);
    const TRule* best = nullptr;
    for (const TRule& rule : m_rules) {
        if (!PatternMatches(rule.Pattern, path))
            continue;
        // Example: Disallow /shop and Allow /shop/free both match /shop/free/x, and the longer
        // Allow wins; /shop/paid matches only the Disallow and is refused; a path that no rule
        // matches is allowed. The length counts '*' and '$' as written.
        if (!best || rule.Pattern.size() > best->Pattern.size() ||
            (rule.Pattern.size() == best->Pattern.size() && rule.Allow))
            best = &rule;
    }
    return !best || best->Allow;
}

std::vector<std::string> RobotsSitemaps(std::string_view Text) {
    std::vector<std::string> sitemaps;
    // Sitemap lines are taken wherever they stand, inside a group or not.
    ForEachRobotsLine(Text, [&](const std::string& key, const std::string& value) {
        if (key == "sitemap" && !value.empty())
            sitemaps.push_back(value);
    });
    return sitemaps;
}

std::string RobotsAgentToken(std::string_view UserAgent) {
    std::string token;
    size_t pos = 0;
    // Words are split at spaces; each word with a name before a '/' that does not open with '('
    // replaces the token, so the last such word wins, and with none the token is empty.
    while (pos < UserAgent.size()) {
        size_t end = UserAgent.find(' ', pos);
        if (end == std::string_view::npos)
            end = UserAgent.size();
        const std::string_view word = UserAgent.substr(pos, end - pos);
        const size_t slash = word.find('/');
        if (slash != std::string_view::npos && slash > 0 && word.front() != '(')
            token = std::string(word.substr(0, slash));
        pos = end + 1;
    }
    return token;
}

} // namespace linkvane
