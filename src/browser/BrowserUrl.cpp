// Address resolution and serialization following the WHATWG URL Standard
// (its parsing and serializing sections), which is how browsers report element
// addresses; QUrl alone writes about one link in three hundred differently.

#include "browser/BrowserUrl.h"

#include "support/TextTrim.h"

#include <QString>
#include <QStringEncoder>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace linkvane {
namespace {

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Default ports of the special schemes; -1 for any other scheme. "file" also gets -1 but still
// counts as special below.
int DefaultPort(std::string_view Scheme) {
    if (Scheme == "http" || Scheme == "ws")
        return 80;
    if (Scheme == "https" || Scheme == "wss")
        return 443;
    if (Scheme == "ftp")
        return 21;
    return -1;
}

bool IsSpecial(std::string_view Scheme) {
    return DefaultPort(Scheme) > 0 || Scheme == "file";
}

/// Leading and trailing C0 controls and blanks go, tabs and line breaks
/// anywhere go. Answers a view of Text itself when nothing goes, else of Storage.
std::string_view CleanView(std::string_view Text, std::string& Storage) {
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 0x20)
        --e;
    std::string_view inner = Text.substr(b, e - b);
    bool clean = true;
    for (char c : inner)
        if (c == '\t' || c == '\n' || c == '\r') {
            clean = false;
            break;
        }
    if (clean)
        return inner;
    Storage.clear();
    for (char c : inner)
        if (c != '\t' && c != '\n' && c != '\r')
            Storage += c;
    return Storage;
}

// The same trimming as CleanView, but the answer is always a new string.
std::string Clean(std::string_view Text) {
    size_t b = 0, e = Text.size();
    while (b < e && static_cast<unsigned char>(Text[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 0x20)
        --e;
    std::string out;
    out.reserve(e - b);
    for (size_t i = b; i < e; ++i)
        if (Text[i] != '\t' && Text[i] != '\n' && Text[i] != '\r')
            out += Text[i];
    return out;
}

/// The length of a leading scheme ("http" in "http:..."), 0 when none.
size_t SchemeLength(std::string_view Text) {
    // A scheme starts with a letter and ends at the first ':'. "1a:b", "a b:c", ":x" and
    // "page.html" all answer 0.
    if (Text.empty() || !IsAlpha(Text[0]))
        return 0;
    for (size_t i = 1; i < Text.size(); ++i) {
        char c = Text[i];
        if (c == ':')
            return i;
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

// The order matters: TEscapeTable indexes its rows by these values, 0 to 5.
enum class TSet { Fragment, Query, SpecialQuery, Path, UserInfo, OpaquePath };

// Controls and bytes from 0x7F up always escape, so every byte of a multi-byte UTF-8 character
// does. '%' falls to the default and never escapes, which keeps existing escapes as written. For
// example, '#' escapes everywhere but in fragments, and '\'' only in special queries.
constexpr bool NeedsEscape(unsigned char c, TSet Set) {
    if (c < 0x20 || c >= 0x7F)
        return true;
    // The path of mailto:, javascript: and the like keeps every other byte.
    if (Set == TSet::OpaquePath)
        return false;
    switch (c) {
    case ' ':
    case '"':
    case '<':
    case '>':
        return true;
    case '`':
        return Set != TSet::Query && Set != TSet::SpecialQuery;
    case '#':
        return Set != TSet::Fragment;
    case '\'':
        return Set == TSet::SpecialQuery;
    case '?':
    case '^':
    case '{':
    case '}':
        return Set == TSet::Path || Set == TSet::UserInfo;
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '|':
        return Set == TSet::UserInfo;
    default:
        return false;
    }
}

/// For each set, which bytes need escaping.
struct TEscapeTable {
    bool Escape[6][256];
    // The constructor is constexpr, so the table is filled at compile time where it is declared
    // static constexpr in AppendEncoded.
    constexpr TEscapeTable() : Escape() {
        for (int set = 0; set < 6; ++set)
            for (int c = 0; c < 256; ++c)
                Escape[set][c] = NeedsEscape(static_cast<unsigned char>(c), static_cast<TSet>(set));
    }
};

/// Escapes what the set asks for; "%" and existing escapes are kept as written.
/// The legacy encoding the queries of special addresses are written in
/// while a document of that encoding resolves its links (none: UTF-8).
thread_local QStringEncoder* t_queryEncoder = nullptr;

/// Query text (UTF-8) in the bytes of the query encoding; a character the
/// encoding lacks becomes "&#N;" as browsers write it, already escaped.
std::string InQueryEncoding(std::string_view Text) {
    // ASCII is copied as is. Each other code point is encoded alone with the encoder's state
    // reset. A character the encoding lacks, such as U+20AC (8364), becomes "%26%23" "8364" "%3B",
    // which AppendEncoded leaves alone because '%' never escapes. Expects t_queryEncoder to be
    // set; only AppendEncoded calls it, after that check.
    std::string out;
    const QString text = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate with no unit after it is taken alone, as one unit.
        const char32_t c = text.at(i).isHighSurrogate() && i + 1 < text.size()
                               ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const qsizetype units = c > 0xFFFF ? 2 : 1;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            t_queryEncoder->resetState();
            const QByteArray bytes = t_queryEncoder->encode(text.mid(i, units));
            if (t_queryEncoder->hasError() || bytes.isEmpty()) {
                out += "%26%23" + std::to_string(static_cast<uint32_t>(c)) + "%3B";
            } else {
                out.append(bytes.constData(), static_cast<size_t>(bytes.size()));
            }
        }
        i += units;
    }
    return out;
}

void AppendEncoded(std::string& Out, std::string_view Text, TSet Set) {
    // The second pass runs with the encoder cleared, so it takes the escaping path below instead
    // of encoding again. It then writes each legacy byte from 0x80 up as %XX. The encoder is
    // restored afterwards for later parts.
    if (Set == TSet::SpecialQuery && t_queryEncoder) {
        // The legacy bytes are escaped as they are, not encoded again.
        const std::string legacy = InQueryEncoding(Text);
        QStringEncoder* encoder = std::exchange(t_queryEncoder, nullptr);
        AppendEncoded(Out, legacy, Set);
        t_queryEncoder = encoder;
        return;
    }
    static constexpr TEscapeTable table;
    static const char hex[] = "0123456789ABCDEF";
    const bool* escape = table.Escape[static_cast<int>(Set)];
    size_t start = 0;
    // Runs of bytes that need no escape are appended in one piece. For example, "a b" in a path
    // gives "a", "%20", "b".
    for (size_t i = 0; i < Text.size(); ++i) {
        auto c = static_cast<unsigned char>(Text[i]);
        if (!escape[c])
            continue;
        Out.append(Text.data() + start, i - start);
        Out += '%';
        Out += hex[c >> 4];
        Out += hex[c & 15];
        start = i + 1;
    }
    Out.append(Text.data() + start, Text.size() - start);
}

// Only these three spellings; a mixed spelling is not possible for one character.
bool IsSingleDot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}

// Compared after ASCII folding; lengths 2 to 6 cover ".." up to "%2e%2e", so ".%2E" matches.
bool IsDoubleDot(std::string_view s) {
    if (s.size() < 2 || s.size() > 6)
        return false;
    std::string l;
    for (char c : s)
        l += LowerAsciiChar(c);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

/// Removes "." and ".." segments of an absolute path ("/a/b/../c" → "/a/c").
std::string RemoveDotSegments(std::string_view Path) {
    // Expects Path to start with '/', since scanning begins after it. "/a/b/../c" collects a and
    // b, then ".." drops b, and c is added, giving "/a/c". A ".." at the root drops nothing.
    std::vector<std::string_view> segments;
    size_t i = 1; // after the leading "/"
    bool trailing = false;
    // Scanning up to size() makes a trailing '/' yield a final empty segment. "/a/" keeps "a" and
    // "", and is written back as "/a/".
    while (i <= Path.size()) {
        size_t j = Path.find('/', i);
        if (j == std::string_view::npos)
            j = Path.size();
        std::string_view seg = Path.substr(i, j - i);
        bool last = j == Path.size();
        if (IsDoubleDot(seg)) {
            if (!segments.empty())
                segments.pop_back();
            trailing = last;
        } else if (IsSingleDot(seg)) {
            trailing = last;
        } else {
            segments.push_back(seg);
            trailing = false;
        }
        i = j + 1;
    }
    std::string out;
    for (std::string_view s : segments) {
        out += '/';
        out += s;
    }
    // "/." and "/a/.." leave no segments and answer "/". A dot segment at the end keeps the
    // trailing slash.
    if (trailing || out.empty())
        out += '/';
    return out;
}

/// Host: lower case; non-ASCII names as punycode; IPv6 kept in brackets.
bool SerializeHost(std::string_view Raw, std::string& Out) {
    // A bracketed host is only lower-cased; its inside is not checked. A '[' with no closing ']'
    // fails.
    if (!Raw.empty() && Raw.front() == '[') {
        if (Raw.back() != ']')
            return false;
        for (char c : Raw)
            Out += LowerAsciiChar(c);
        return true;
    }
    // Plain ASCII hosts are only lower-cased. Any other host is percent-decoded and converted by
    // QUrl::toAce, and fails when that answers empty. An empty Raw counts as simple and adds
    // nothing.
    bool simple = true;
    for (char c : Raw) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == '%' || c == ' ' || c == '<' || c == '>' || c == '^' || c == '|')
            simple = false;
    }
    if (simple) {
        for (char c : Raw)
            Out += LowerAsciiChar(c);
        return true;
    }
    QString decoded =
        QUrl::fromPercentEncoding(QByteArray(Raw.data(), static_cast<qsizetype>(Raw.size())));
    QByteArray ace = QUrl::toAce(decoded);
    if (ace.isEmpty())
        return false;
    Out += ace.toLower().toStdString();
    return true;
}

/// Splits "path?query#fragment" into its parts.
void SplitTail(std::string_view Tail, std::string_view& Path,
               std::optional<std::string_view>& Query, std::optional<std::string_view>& Fragment) {
    // The fragment is split off first, so a '?' inside it stays there: "p#a?b" gives path "p" and
    // fragment "a?b". A bare "?" still sets Query to an empty view, so "p?" keeps its "?".
    size_t hash = Tail.find('#');
    if (hash != std::string_view::npos) {
        Fragment = Tail.substr(hash + 1);
        Tail = Tail.substr(0, hash);
    }
    size_t q = Tail.find('?');
    if (q != std::string_view::npos) {
        Query = Tail.substr(q + 1);
        Tail = Tail.substr(0, q);
    }
    Path = Tail;
}

/// Fills path, query and fragment of Parts from Tail; Path is made absolute
/// by the caller.
void SetTail(TUrlParts& Parts, std::string_view RawPath, std::optional<std::string_view> Query,
             std::optional<std::string_view> Fragment) {
    std::string path;
    AppendEncoded(path, RawPath, TSet::Path);
    Parts.Path = path.empty() || path[0] != '/' ? path : RemoveDotSegments(path);
    if (Parts.HasAuthority && Parts.Path.empty() && IsSpecial(Parts.Scheme))
        Parts.Path = "/";
    Parts.HasQuery = Query.has_value();
    // Cleared because Parts may be a copy of a base, whose query and fragment must not survive.
    Parts.Query.clear();
    if (Query)
        AppendEncoded(Parts.Query, *Query,
                      IsSpecial(Parts.Scheme) ? TSet::SpecialQuery : TSet::Query);
    Parts.HasFragment = Fragment.has_value();
    Parts.Fragment.clear();
    if (Fragment)
        AppendEncoded(Parts.Fragment, *Fragment, TSet::Fragment);
}

/// Text after "//": authority, then the rest.
bool ParseAuthorityAndTail(std::string_view Text, TUrlParts& Parts) {
    // The authority ends at the first '/', '?' or '#', and for special schemes also at '\'.
    const bool special = IsSpecial(Parts.Scheme);
    size_t end = 0;
    while (end < Text.size() && Text[end] != '/' && Text[end] != '?' && Text[end] != '#' &&
           !(special && Text[end] == '\\'))
        ++end;
    std::string_view authority = Text.substr(0, end);
    std::string_view tail = Text.substr(end);
    Parts.HasAuthority = true;
    Parts.UserInfo.clear();
    // The last '@' separates, so in "a@b@host" the user info is "a@b", written "a%40b". The
    // password starts after the first ':' of the user info.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const size_t colon = info.find(':');
        AppendEncoded(Parts.UserInfo, info.substr(0, colon), TSet::UserInfo);
        if (colon != std::string_view::npos) {
            Parts.UserInfo += ':';
            AppendEncoded(Parts.UserInfo, info.substr(colon + 1), TSet::UserInfo);
        }
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority, port;
    // The port's colon is the last one after any ']'. "[::1]:8080" gives host "[::1]" and port
    // "8080", while "[::1]" alone has no port.
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    Parts.Host.clear();
    if (!SerializeHost(host, Parts.Host))
        return false;
    if (Parts.Host.empty() && special && Parts.Scheme != "file")
        return false;
    Parts.Port.clear();
    if (!port.empty()) {
        // Only digits are accepted, and parsing stops once the value passes 65535. The scheme's
        // default port is dropped, so ":80" and ":080" on http both leave Port empty, as does a
        // bare ':'.
        uint32_t value = 0;
        for (char c : port) {
            if (!IsDigit(c))
                return false;
            value = value * 10 + static_cast<uint32_t>(c - '0');
            if (value > 65535)
                return false;
        }
        if (static_cast<int>(value) != DefaultPort(Parts.Scheme))
            Parts.Port = std::to_string(value);
    }
    std::string_view path;
    std::optional<std::string_view> query, fragment;
    SplitTail(tail, path, query, fragment);
    std::string absolute(path);
    if (absolute.empty() || absolute[0] != '/')
        absolute.insert(absolute.begin(), '/');
    if (path.empty() && !special)
        absolute.clear();
    SetTail(Parts, absolute, query, fragment);
    return true;
}

/// "\" counts as "/" in the path and authority of special addresses.
std::string SlashesFixed(std::string_view Text) {
    // Only the part before the first '?' or '#' is rewritten; backslashes in the query or fragment
    // stay.
    std::string out(Text);
    for (char& c : out) {
        if (c == '?' || c == '#')
            break;
        if (c == '\\')
            c = '/';
    }
    return out;
}

// Scheme, ':' and, with an authority, "//", user info, host and port; the path is left to the
// caller.
void AppendOrigin(std::string& Out, const TUrlParts& Base) {
    Out += Base.Scheme;
    Out += ':';
    if (Base.HasAuthority) {
        Out += "//";
        if (!Base.UserInfo.empty()) {
            Out += Base.UserInfo;
            Out += '@';
        }
        Out += Base.Host;
        if (!Base.Port.empty()) {
            Out += ':';
            Out += Base.Port;
        }
    }
}

// A cheap pre-check: a dot segment needs "/." or an escape starting "%2". A false alarm only costs
// one RemoveDotSegments pass.
bool MayHaveDotSegment(std::string_view Path) {
    return Path.find("/.") != std::string_view::npos || Path.find("%2") != std::string_view::npos;
}

/// Appends Dir (written as is) and Path (escaped) and removes dot segments.
void AppendPath(std::string& Out, std::string_view Dir, std::string_view Path) {
    // Dot removal runs over Dir and Path together, so ".." can climb into Dir: "/a/b/" with "../x"
    // gives "/a/x". Dir is taken as already escaped, being a base's path.
    const size_t start = Out.size();
    Out += Dir;
    AppendEncoded(Out, Path, TSet::Path);
    std::string_view appended(Out.data() + start, Out.size() - start);
    if (!appended.empty() && appended.front() == '/' && MayHaveDotSegment(appended)) {
        std::string fixed = RemoveDotSegments(appended);
        Out.resize(start);
        Out += fixed;
    }
}

/// Bytes that every part of an address keeps as written and that mean
/// nothing to resolution beyond "/", "?", "#" and ":": no blanks, controls,
/// escapes, backslashes, quotes or non-ASCII.
struct TPlainTable {
    // Other keeps a reference off the quick path; End marks the '?' or '#' where the path ends.
    enum : uint8_t { Other, Plain, Slash, Dot, End };
    uint8_t Class[256];
    // Every class starts at zero, which is Other. So '%', '\\', blanks, quotes and bytes from 0x80
    // up are all Other.
    constexpr TPlainTable() : Class() {
        for (int c = '0'; c <= '9'; ++c)
            Class[c] = Plain;
        for (int c = 'a'; c <= 'z'; ++c)
            Class[c] = Class[c - 'a' + 'A'] = Plain;
        for (const char c : std::string_view("-_~!$&()*+,;=:@"))
            Class[static_cast<unsigned char>(c)] = Plain;
        Class['/'] = Slash;
        Class['.'] = Dot;
        Class['?'] = Class['#'] = End;
    }
};

/// Whether Ref is written in plain bytes and its path (up to "?" or "#")
/// has no segment that begins with a dot.
bool IsPlainReference(std::string_view Ref) {
    static constexpr TPlainTable table;
    const char* p = Ref.data();
    const char* const end = p + Ref.size();
    // previous starts as Slash, so a leading dot ("./x", ".hidden") is refused too. "a/.b" is
    // refused, while "a.b/c" passes.
    uint8_t previous = TPlainTable::Slash;
    for (; p != end; ++p) {
        const uint8_t c = table.Class[static_cast<unsigned char>(*p)];
        if (c == TPlainTable::Other || (c == TPlainTable::Dot && previous == TPlainTable::Slash))
            return false;
        if (c == TPlainTable::End)
            break;
        previous = c;
    }
    // After '?' or '#', dots are allowed anywhere, but every byte must still be plain.
    for (; p != end; ++p)
        if (table.Class[static_cast<unsigned char>(*p)] == TPlainTable::Other)
            return false;
    return true;
}

/// The usual links (a path from the root, a path relative to the base's
/// folder, a query or a fragment) written in plain bytes and without dot
/// segments resolve to the base's parts and the reference as written,
/// which the general way below also answers for them. False for any other
/// reference, and without a hierarchical base.
bool ResolvePlain(const TUrlParts* Base, std::string_view Ref, std::string& Out) {
    if (!Base || Base->Opaque || Base->Scheme.empty())
        return false;
    // Network-path references ("//host/...") take the general way.
    if (Ref.empty() || (Ref[0] == '/' && Ref.size() > 1 && Ref[1] == '/') || !IsPlainReference(Ref))
        return false;
    // A reference with a scheme, such as "mailto:x", takes the general way, since ':' alone counts
    // as plain.
    if (Ref[0] != '/' && Ref[0] != '?' && Ref[0] != '#' && SchemeLength(Ref) > 0)
        return false;
    const TUrlParts& base = *Base;
    std::string_view middle;
    if (Ref[0] == '?' || Ref[0] == '#') {
        middle = base.Path;
    } else if (Ref[0] != '/') {
        const size_t slash = base.Path.rfind('/');
        middle = slash == std::string::npos ? std::string_view("/")
                                            : std::string_view(base.Path).substr(0, slash + 1);
    }
    Out.reserve(base.Scheme.size() + base.UserInfo.size() + base.Host.size() + base.Port.size() +
                middle.size() + base.Query.size() + Ref.size() + 8);
    AppendOrigin(Out, base);
    Out += middle;
    // The base's query survives only under a fragment-only reference.
    if (Ref[0] == '#' && base.HasQuery) {
        Out += '?';
        Out += base.Query;
    }
    Out += Ref;
    return true;
}

} // namespace

// An opaque address has no authority; its path follows the ':' directly. A query or fragment is
// written whenever present, even empty, so an empty query still gives a trailing "?".
std::string TUrlParts::Serialize() const {
    std::string out = Scheme;
    out += ':';
    if (Opaque) {
        out += Path;
    } else {
        if (HasAuthority) {
            out += "//";
            if (!UserInfo.empty()) {
                out += UserInfo;
                out += '@';
            }
            out += Host;
            if (!Port.empty()) {
                out += ':';
                out += Port;
            }
        }
        out += Path;
    }
    if (HasQuery) {
        out += '?';
        out += Query;
    }
    if (HasFragment) {
        out += '#';
        out += Fragment;
    }
    return out;
}

bool ParseAbsoluteURL(std::string_view Text, TUrlParts& Parts) {
    // Parts is reset only once a scheme is found, so text without one leaves Parts untouched. A
    // later failure in ParseAuthorityAndTail leaves it partly filled.
    std::string clean = Clean(Text);
    size_t schemeLen = SchemeLength(clean);
    if (schemeLen == 0)
        return false;
    Parts = TUrlParts();
    for (size_t i = 0; i < schemeLen; ++i)
        Parts.Scheme += LowerAsciiChar(clean[i]);
    std::string_view rest = std::string_view(clean).substr(schemeLen + 1);
    // For special schemes, backslashes become slashes and any number of leading slashes is
    // skipped. So "http:\\\\h/p" and "http:h/p" both have host "h".
    if (IsSpecial(Parts.Scheme)) {
        std::string fixed = SlashesFixed(rest);
        std::string_view r = fixed;
        if (Parts.Scheme == "file") {
            if (r.substr(0, 2) == "//")
                return ParseAuthorityAndTail(r.substr(2), Parts);
            Parts.HasAuthority = true;
            std::string_view path;
            std::optional<std::string_view> query, fragment;
            SplitTail(r, path, query, fragment);
            std::string absolute(path);
            if (absolute.empty() || absolute[0] != '/')
                absolute.insert(absolute.begin(), '/');
            SetTail(Parts, absolute, query, fragment);
            return true;
        }
        while (!r.empty() && r.front() == '/')
            r.remove_prefix(1);
        return ParseAuthorityAndTail(r, Parts);
    }
    // A non-special scheme has an authority only after "//" and a plain path only after "/";
    // anything else is opaque.
    if (rest.substr(0, 2) == "//")
        return ParseAuthorityAndTail(rest.substr(2), Parts);
    if (!rest.empty() && rest.front() == '/') {
        std::string_view path;
        std::optional<std::string_view> query, fragment;
        SplitTail(rest, path, query, fragment);
        SetTail(Parts, path, query, fragment);
        return true;
    }
    // javascript:, mailto:, data: ... keep their path as written but for
    // controls and non-ASCII; query and fragment are escaped as any
    // address's (blanks, quotes, "<" and ">" too).
    Parts.Opaque = true;
    std::string_view path;
    std::optional<std::string_view> query, fragment;
    SplitTail(rest, path, query, fragment);
    AppendEncoded(Parts.Path, path, TSet::OpaquePath);
    if (query) {
        Parts.HasQuery = true;
        AppendEncoded(Parts.Query, *query, TSet::Query);
    }
    if (fragment) {
        Parts.HasFragment = true;
        AppendEncoded(Parts.Fragment, *fragment, TSet::Fragment);
    }
    return true;
}

std::string ResolveURL(const TUrlParts* Base, std::string_view Reference) {
    // ResolvePlain writes nothing unless it succeeds, so out is still empty for the general way
    // below.
    std::string out;
    if (ResolvePlain(Base, Reference, out))
        return out;
    std::string storage;
    std::string_view ref = CleanView(Reference, storage);
    size_t schemeLen = SchemeLength(ref);
    if (schemeLen > 0) {
        std::string scheme;
        for (size_t i = 0; i < schemeLen; ++i)
            scheme += LowerAsciiChar(ref[i]);
        std::string_view rest = ref.substr(schemeLen + 1);
        // "http:page.html" on an http page is relative.
        bool relative = Base && !Base->Opaque && IsSpecial(scheme) && scheme == Base->Scheme &&
                        (rest.empty() || (rest.front() != '/' && rest.front() != '\\'));
        // An absolute reference is parsed on its own. When parsing fails, the cleaned text comes
        // back as written.
        if (!relative) {
            TUrlParts parts;
            return ParseAbsoluteURL(ref, parts) ? parts.Serialize() : std::string(ref);
        }
        // Only the part after "http:" is resolved against the base.
        ref = rest;
    }
    // Without a usable base, a relative reference comes back only cleaned; NormalizeURL relies on
    // this.
    if (!Base || Base->Scheme.empty())
        return std::string(ref);
    // Against an opaque base, only a fragment-only reference resolves, replacing the base's
    // fragment; anything else comes back as written.
    if (Base->Opaque) {
        if (ref.empty() || ref[0] != '#')
            return std::string(ref);
        TUrlParts parts = *Base;
        parts.HasFragment = true;
        parts.Fragment.clear();
        AppendEncoded(parts.Fragment, ref.substr(1), TSet::Fragment);
        return parts.Serialize();
    }
    const bool special = IsSpecial(Base->Scheme);
    std::string fixed;
    // The slash rewrite copies the text only when a backslash is there.
    if (special && ref.find('\\') != std::string_view::npos) {
        fixed = SlashesFixed(ref);
        ref = fixed;
    }
    // The copy of the base keeps its scheme. ParseAuthorityAndTail replaces the authority, path,
    // query and fragment. If it fails, the reference comes back as written.
    if (ref.substr(0, 2) == "//") {
        TUrlParts parts = *Base;
        return ParseAuthorityAndTail(ref.substr(2), parts) ? parts.Serialize() : std::string(ref);
    }
    std::string_view path;
    std::optional<std::string_view> query, fragment;
    SplitTail(ref, path, query, fragment);
    out.reserve(Base->Scheme.size() + Base->Host.size() + Base->Path.size() + ref.size() + 16);
    AppendOrigin(out, *Base);
    if (path.empty()) {
        // Only a query and/or a fragment (or nothing): the base path stays.
        out += Base->Path;
        if (query) {
            out += '?';
            AppendEncoded(out, *query, special ? TSet::SpecialQuery : TSet::Query);
        } else if (Base->HasQuery) {
            out += '?';
            out += Base->Query;
        }
    } else {
        if (path.front() == '/') {
            AppendPath(out, {}, path);
        } else {
            // A relative path joins the base's folder, through its last '/', or "/" when the base
            // path has none.
            const std::string& basePath = Base->Path;
            const size_t slash = basePath.rfind('/');
            AppendPath(out,
                       slash == std::string::npos ? std::string_view("/")
                                                  : std::string_view(basePath).substr(0, slash + 1),
                       path);
        }
        // A new path drops the base's query.
        if (query) {
            out += '?';
            AppendEncoded(out, *query, special ? TSet::SpecialQuery : TSet::Query);
        }
    }
    if (fragment) {
        out += '#';
        AppendEncoded(out, *fragment, TSet::Fragment);
    }
    return out;
}

std::string ResolveURL(std::string_view Base, std::string_view Reference) {
    TUrlParts base;
    // A base that does not parse counts as none, so relative references come back as written.
    return ResolveURL(ParseAbsoluteURL(Base, base) ? &base : nullptr, Reference);
}

std::string NormalizeURL(std::string_view Url) {
    return ResolveURL(nullptr, Url);
}

// Names are split on commas and trimmed, and empty names are dropped: " a, ,b* " gives "a" and
// "b*".
std::vector<std::string> CanonicalDropList(std::string_view Text) {
    std::vector<std::string> names;
    while (!Text.empty()) {
        const size_t comma = Text.find(',');
        const std::string_view name = TrimTextView(Text.substr(0, comma));
        if (!name.empty())
            names.emplace_back(name);
        Text.remove_prefix(comma == std::string_view::npos ? Text.size() : comma + 1);
    }
    return names;
}

namespace {

/// Whether Name (a query parameter's name as written) matches Pattern, a
/// name or a prefix ending in "*", without regard to ASCII case.
bool ParamNameMatches(std::string_view Name, std::string_view Pattern) {
    // A trailing '*' makes a prefix, so "utm_*" matches "UTM_source" and "utm_" itself. No other
    // wildcard is recognized.
    if (!Pattern.empty() && Pattern.back() == '*') {
        Pattern.remove_suffix(1);
        return Name.size() >= Pattern.size() &&
               SameTextAscii(Name.substr(0, Pattern.size()), Pattern);
    }
    return SameTextAscii(Name, Pattern);
}

/// The tracking parameters every canonical address loses.
bool DroppedParam(std::string_view Name, const std::vector<std::string>& DropParams) {
    // The built-in names are checked before DropParams, so DropParams can add names but not keep
    // these.
    static constexpr std::string_view kTracking[] = {"utm_*", "gclid", "fbclid"};
    for (const std::string_view pattern : kTracking)
        if (ParamNameMatches(Name, pattern))
            return true;
    for (const std::string& pattern : DropParams)
        if (ParamNameMatches(Name, pattern))
            return true;
    return false;
}

} // namespace

std::string CanonicalURL(std::string_view Url, const std::vector<std::string>& DropParams) {
    TUrlParts parts;
    // Only http and https addresses that parse are made canonical; any other text is only
    // normalized.
    if (!ParseAbsoluteURL(Url, parts) || parts.Opaque ||
        (parts.Scheme != "http" && parts.Scheme != "https"))
        return NormalizeURL(Url);
    parts.HasFragment = false;
    parts.Fragment.clear();
    if (parts.HasQuery) {
        std::string kept;
        std::string_view query = parts.Query;
        // Pairs split on '&', and each name is the text before its first '='. Empty pairs vanish,
        // and kept pairs keep their order and spelling. "utm_source=x&id=3&&gclid=y" becomes
        // "id=3"; if nothing is kept, the "?" goes too.
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            query.remove_prefix(amp == std::string_view::npos ? query.size() : amp + 1);
            if (pair.empty() || DroppedParam(pair.substr(0, pair.find('=')), DropParams))
                continue;
            if (!kept.empty())
                kept += '&';
            kept += pair;
        }
        parts.Query = std::move(kept);
        parts.HasQuery = !parts.Query.empty();
    }
    return parts.Serialize();
}

QString NormalizedUrlText(const QUrl& Url) {
    return QString::fromStdString(NormalizeURL(Url.toString(QUrl::FullyEncoded).toStdString()));
}

QUrl UrlFromUserInput(const QString& Text) {
    // Blank input opens about:blank.
    QString t = Text.trimmed();
    if (t.isEmpty())
        return QUrl(QStringLiteral("about:blank"));
    QByteArray utf8 = t.toUtf8();
    std::string_view view(utf8.constData(), static_cast<size_t>(utf8.size()));
    size_t schemeLen = SchemeLength(view);
    // "c:..." is a drive letter, "localhost:8080" a host and port.
    bool hasScheme =
        schemeLen > 1 && !(schemeLen + 1 < view.size() && IsDigit(view[schemeLen + 1]));
    if (hasScheme)
        return QUrl(QString::fromStdString(NormalizeURL(view)));
    if (t.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(t);
    return QUrl(QString::fromStdString(NormalizeURL("http://" + utf8.toStdString())));
}

} // namespace linkvane

namespace linkvane {

void ResolveURLInto(std::string& Out, const TUrlParts* Base, std::string_view Reference,
                    const std::string& QueryCharset) {
    // Out is cleared first, because ResolvePlain appends and writes only on success.
    Out.clear();
    // The plain references are all ASCII: the query charset changes none.
    if (!ResolvePlain(Base, Reference, Out))
        Out = ResolveURL(Base, Reference, QueryCharset);
}

std::string ResolveURL(const TUrlParts* Base, std::string_view Reference,
                       const std::string& QueryCharset) {
    // An empty charset, or one whose name starts with "UTF-" (case-sensitive), resolves as UTF-8,
    // as does a name the encoder does not know.
    if (QueryCharset.empty() || QueryCharset.rfind("UTF-", 0) == 0) {
        return ResolveURL(Base, Reference);
    }
    QStringEncoder encoder(QueryCharset.c_str(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) {
        return ResolveURL(Base, Reference);
    }
    // The encoder lives in this frame, so the previous pointer is restored on every exit, a thrown
    // exception included. Nested calls each see their own charset.
    struct TScope {
        QStringEncoder* Previous;
        ~TScope() { t_queryEncoder = Previous; }
    } scope{std::exchange(t_queryEncoder, &encoder)};
    return ResolveURL(Base, Reference);
}

} // namespace linkvane
